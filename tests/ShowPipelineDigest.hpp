#pragma once
// Digests of what the show's pipelines (the main renderer's, the loading screen's and the font
// atlas's bake pipeline at the show's atlas options) become:
// the converted store listed node by node (id, type, node, use count), the graph dump the renderer
// compiler writes, and the GLSL of every stage. The tests compare them with values recorded once,
// so any change of ids, types, nodes, use counts or generated shader text shows up, however small.
//
// A digest alone says only that something changed, so each text is also kept whole, as it was
// when its digest was recorded, in tests/fixtures/pipelines/<name>.txt. On a mismatch `sameText`
// says what differs first (the line, so the node and id of a store listing, the recorded line and
// the line now, with the lines before it and the column where they part), then the two digests,
// and writes the text it got to the temporary directory (zintra-pipeline-texts/<name>.txt) for a
// whole diff; a change meant to be made records that file and its digest together.

#include "BrelvanVX.hpp"
#include "ZintraPasses.hpp"

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Font/CompositeDistanceField.hpp"
#include "Vexlin/GL.hpp"

#include "support/ScratchFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace ShowPipelineDigest {

// The bake pipeline of the show's two font atlases.
inline Vexlin::Language::HOAS::GPOutput bakePipeline()
{
    return Vexlin::Font::pipeline({1024, 72, 2});
}

// 64-bit FNV-1a.
inline std::uint64_t fnv1a(std::string_view text)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        h = (h ^ c) * 0x100000001b3ULL;
    }
    return h;
}

namespace detail {

inline std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        out.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return out;
}

// A line as the message shows it: whole up to 160 characters; a longer one as its first 20 (the
// id of a node's line) and 140 from 40 before `column` on.
inline std::string excerpt(std::string_view line, std::size_t column)
{
    if (line.size() <= 160) {
        return std::string(line);
    }
    const std::size_t from = column > 60 ? column - 40 : 0;
    std::string out(line.substr(0, from > 0 ? 20 : 0));
    out += from > 0 ? "..." : "";
    out += line.substr(from, 140);
    out += line.size() > from + 140 ? "..." : "";
    return out;
}

inline std::string hex(std::uint64_t v)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%016llx", static_cast<unsigned long long>(v));
    return buffer;
}

// Where `now` first differs from `recorded`, line by line.
inline std::string firstDifference(std::string_view recorded, std::string_view now)
{
    const std::vector<std::string_view> a = lines(recorded);
    const std::vector<std::string_view> b = lines(now);
    std::size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) {
        ++k;
    }
    std::ostringstream out;
    if (k == a.size() && k == b.size()) {
        out << "the text is the recorded text, line for line (only line ends differ)\n";
        return out.str();
    }
    out << "first difference at line " << k + 1 << " (of " << a.size() << " recorded, " << b.size()
        << " now)";
    std::size_t column = 0;
    if (k < a.size() && k < b.size()) {
        const auto [x, y] = std::mismatch(a[k].begin(), a[k].end(), b[k].begin(), b[k].end());
        column = static_cast<std::size_t>(x - a[k].begin());
        out << ", column " << column + 1;
    }
    out << ":\n";
    for (std::size_t j = k >= 2 ? k - 2 : 0; j < k; ++j) {
        out << "  both:     " << excerpt(a[j], 0) << '\n';
    }
    out << "  recorded: " << (k < a.size() ? excerpt(a[k], column) : "(the text has ended)") << '\n';
    out << "  now:      " << (k < b.size() ? excerpt(b[k], column) : "(the text has ended)") << '\n';
    return out.str();
}

} // namespace detail

// Whether `text` has the digest recorded for it; if not, what differs from the text recorded as
// tests/fixtures/pipelines/<name>.txt, then the digests.
inline testing::AssertionResult sameText(const std::string& name, const std::string& text,
                                         std::uint64_t recorded)
{
    const std::uint64_t digest = fnv1a(text);
    if (digest == recorded) {
        return testing::AssertionSuccess();
    }
    const std::string fixture = "tests/fixtures/pipelines/" + name + ".txt";
    const std::filesystem::path fixturePath = TestSupport::sourceFile(fixture);
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << name << " differs from what was recorded.\n";
    if (!std::filesystem::exists(fixturePath)) {
        failure << "There is no recorded text " << fixture << " to compare with.\n";
    } else {
        const std::vector<char> bytes = TestSupport::readFile<char>(fixturePath);
        const std::string_view before(bytes.data(), bytes.size());
        failure << detail::firstDifference(before, text);
        if (fnv1a(before) != recorded) {
            failure << "(" << fixture << " has the digest " << detail::hex(fnv1a(before))
                    << ", not the recorded one: it was not recorded with it)\n";
        }
    }
    failure << "digest " << detail::hex(digest) << ", recorded " << detail::hex(recorded) << '\n';
    std::error_code error;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(error) / "zintra-pipeline-texts";
    std::filesystem::create_directories(dir, error);
    const std::filesystem::path whole = dir / (name + ".txt");
    TestSupport::writeFile(whole, std::vector<char>(text.begin(), text.end()));
    failure << "the whole text now is in " << whole.string();
    return failure;
}

// A pipeline converted on an empty store, as the renderer compiler converts it.
struct Converted {
    Vexlin::Core::DAG dag = Vexlin::Core::emptyDAG();
    std::int64_t root = -1;

    explicit Converted(const Vexlin::Language::HOAS::GPOutput& pipeline)
        : root(Vexlin::Convert::ToDeBruijn::convertGPOutput(pipeline).unN(dag))
    {
    }

    // Every node in id order, one line each: id, type, node and use count, through the store's
    // queries.
    std::string listing() const
    {
        std::string out;
        for (std::int64_t id = 0; id < dag.dagExp.size(); ++id) {
            out += std::to_string(id) + '\t' + Vexlin::Core::show(Vexlin::Core::expIdType(dag, id)) + '\t' +
                   Vexlin::Core::show(Vexlin::Core::toExp(dag, id)) + '\t' +
                   std::to_string(Vexlin::Core::expIdCount(dag, id)) + '\n';
        }
        return out;
    }

    // The sum of all use counts: how many requests the conversion made.
    std::int64_t requests() const
    {
        std::int64_t sum = 0;
        for (std::int64_t id = 0; id < dag.dagExp.size(); ++id) {
            sum += Vexlin::Core::expIdCount(dag, id);
        }
        return sum;
    }
};

} // namespace ShowPipelineDigest
