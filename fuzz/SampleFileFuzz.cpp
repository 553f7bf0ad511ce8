// Fuzz target of the sound loaders (libFuzzer; clang only, built with -DZINTRA_FUZZ=ON):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZINTRA_FUZZ=ON -DZINTRA_BENCH=OFF
//   cmake --build build-fuzz -j3 --target sample_file_fuzz
//   build-fuzz/fuzz/sample_file_fuzz -rss_limit_mb=512 -malloc_limit_mb=128 -max_len=16384 -timeout=10 \
//       fuzz/corpus/sample_file_fuzz -max_total_time=600
//
// Every input is decoded from memory as Ogg Vorbis and as WAV, under AddressSanitizer and
// UndefinedBehaviorSanitizer. libvorbis and libogg are Debian's builds, not instrumented: coverage
// guides the mutations only through the loader's own code, and AddressSanitizer sees their memory
// accesses only through the C library calls it intercepts (memcpy and the like); a crash, a leak, a hang
// or an allocation past the memory limit inside them is still found. So that mutated pages reach the
// Vorbis decoder instead of failing their checksum in libogg, the Ogg decode gets a copy of the input
// whose complete pages have their checksums set to match (the WAV decode gets the input as it is).
//
// The sample bound is lowered to 2^20 frames, so that a stream of many tiny packets (a few kilobytes
// decode to minutes of silence) reaches the refusal within milliseconds instead of decoding an hour of
// silence per input; the code that refuses is the same at any bound, and the memory limit then holds
// the decoder's own setup allocations to what the input can justify. Besides not crashing and not
// leaking, the loaders must keep their contract: a result is either a sample (a rate above 0, whole
// stereo frames, at most the bound, no room kept past its values) or an error text with no sample.
// Sample values are not checked: hostile codebooks can decode to infinities, and the mixer turns what
// is not a number into silence and clamps the rest.

#include "platform/audio/Sample.hpp"

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

using namespace Platform::Audio;

namespace {

constexpr std::size_t kFuzzMaxFrames = std::size_t(1) << 20;

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void check(const DecodeResult& result)
{
    if (!result.ok()) {
        require(result.sample.data.empty());
        return;
    }
    require(result.sample.rate > 0);
    require(result.sample.data.size() % 2 == 0);
    require(result.sample.frames() <= kFuzzMaxFrames);
    require(result.sample.data.capacity() == result.sample.data.size());
}

// The input with the checksum of every complete Ogg page ("OggS", 27 header bytes, the segment table,
// the body it announces) set to match the page.
std::vector<unsigned char> withPageChecksums(std::span<const unsigned char> input)
{
    std::vector<unsigned char> bytes(input.begin(), input.end());
    std::size_t at = 0;
    while (at + 27 <= bytes.size()) {
        unsigned char* page = bytes.data() + at;
        const std::size_t segments = page[26];
        if (std::memcmp(page, "OggS", 4) != 0 || at + 27 + segments > bytes.size()) {
            ++at;
            continue;
        }
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += page[27 + i];
        const std::size_t header = 27 + segments;
        if (at + header + body > bytes.size()) {
            ++at;
            continue;
        }
        ogg_page view{page, long(header), page + header, long(body)};
        ogg_page_checksum_set(&view);
        at += header + body;
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const unsigned char> bytes(data, size);
    check(decodeOgg(withPageChecksums(bytes), 0.5f, kFuzzMaxFrames));
    check(decodeWav(bytes, 0.5f, kFuzzMaxFrames));
    return 0;
}
