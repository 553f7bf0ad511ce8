#pragma once
// Files a test writes and reads back: a scratch directory of its own per test program run, made
// when the directory object is made and removed with everything in it when it goes (a function-
// local static one lives until the program ends), and whole files written and read as bytes.
// The project's own files (assets, seed corpora, fixtures) are found through `sourceFile`, from the
// source root the build gives the tests, so a test passes from any working directory.

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace TestSupport {

// The file at `relative` (e.g. "fonts/Orbitron-Bold.ttf") in the checkout the tests were built from.
inline std::filesystem::path sourceFile(const std::string& relative)
{
    return std::filesystem::path(ZINTRA_SOURCE_ROOT) / relative;
}

class ScratchDir {
public:
    // The directory "<prefix>-<process id>" in the system's temporary directory.
    explicit ScratchDir(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Replaces the file's content with `bytes` (elements of one byte: char, std::uint8_t, std::byte).
template <class Byte> void writeFile(const std::filesystem::path& path, const std::vector<Byte>& bytes)
{
    static_assert(sizeof(Byte) == 1);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The whole content of a file (as std::byte unless asked otherwise); empty when it cannot be read.
template <class Byte = std::byte> std::vector<Byte> readFile(const std::filesystem::path& path)
{
    static_assert(sizeof(Byte) == 1);
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Byte> out(chars.size());
    if (!chars.empty()) {
        std::memcpy(out.data(), chars.data(), chars.size());
    }
    return out;
}

} // namespace TestSupport
