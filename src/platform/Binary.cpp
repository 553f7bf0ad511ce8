/*
 * Turns fields into bytes and bytes back into fields. On the writing side everything is appended
 * to one vector, which a separate function sends to disk. On the reading side all input, from
 * memory or from a file, comes through pull, which alone advances the position; take and skip turn
 * a short pull into a recorded failure, and the field readers build on them. Operating-system
 * errors stop through fileError, while malformed input is only recorded by failAt and left for the
 * caller to check.
 */
#include "platform/Binary.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace Platform {

namespace {

// "<path>: cannot <what> (<system reason>)", from the errno the failed call left.
[[noreturn]] void fileError(const std::string& path, const char* what, int error)
{
    Vexlin::userError(path + ": cannot " + what + " (" + std::strerror(error) + ")");
}

// c_str() ends at the first zero byte for the C library, so a path of "a", zero byte, "b" would
// open "a". Both fopen calls are therefore preceded by this check.
void refuseZeroByte(const std::string& path, const char* what)
{
    if (path.find('\0') != std::string::npos) {
        Vexlin::userError(path + ": cannot " + what + " (the file name contains a zero byte)");
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Writing

void BinaryWriter::tag(std::uint8_t value)
{
    bytes_.push_back(static_cast<std::byte>(value));
}

void BinaryWriter::count(std::int64_t value)
{
    // Shifting the unsigned form is well defined for negative values too: -1 becomes eight bytes
    // of 0xFF, and 258 becomes six zero bytes, then 1, then 2.
    const auto bits = static_cast<std::uint64_t>(value);
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes_.push_back(static_cast<std::byte>(bits >> shift));
    }
}

void BinaryWriter::raw(const void* data, std::size_t size)
{
    // An empty range may come with a null pointer, so it leaves before any pointer is formed. For
    // other sizes, data must not point into bytes_ itself, because the insert may reallocate it.
    if (size == 0) {
        return;
    }
    const auto* first = static_cast<const std::byte*>(data);
    bytes_.insert(bytes_.end(), first, first + size);
}

void BinaryWriter::block(const void* data, std::size_t size)
{
    count(static_cast<std::int64_t>(size));
    raw(data, size);
}

void writeBinaryFile(const std::string& path, std::span<const std::byte> bytes)
{
    refuseZeroByte(path, "open the file for writing");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        fileError(path, "open the file for writing", errno);
    }
    const std::size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    // The error is picked up before fclose, which may overwrite errno. EIO stands in when a short
    // write left no reason.
    const int writeError = written == bytes.size() ? 0 : (errno != 0 ? errno : EIO);
    // fclose flushes what stdio still buffers, so a full disk may show up only here; its result
    // counts as part of the write.
    const bool closed = std::fclose(file) == 0;
    if (writeError != 0) {
        fileError(path, "write the file", writeError);
    }
    if (!closed) {
        fileError(path, "write the file", errno);
    }
}

// ---------------------------------------------------------------------------------------------
// Reading

BinaryReader::BinaryReader(std::span<const std::byte> bytes)
    : next_(bytes.data()), end_(bytes.data() + bytes.size())
{
}

BinaryReader::BinaryReader(const std::string& path) : path_(path)
{
    refuseZeroByte(path, "open the file for reading");
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        fileError(path, "open the file for reading", errno);
    }
    struct stat info {};
    // fopen can succeed on a directory in read mode and fail only at the first read, so
    // directories are caught here. The file is closed by hand because the destructor does not run
    // for an object whose constructor never finishes. A failing fstat is tolerated and leaves the
    // size unknown.
    if (::fstat(::fileno(file_), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            std::fclose(file_);
            file_ = nullptr;
            fileError(path, "open the file for reading", EISDIR);
        }
        if (S_ISREG(info.st_mode) && info.st_size > 0) {
            fileSize_ = static_cast<std::uint64_t>(info.st_size);
        }
    }
}

BinaryReader::~BinaryReader()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

std::size_t BinaryReader::pull(void* into, std::size_t size)
{
    std::size_t got = 0;
    if (file_ != nullptr) {
        got = std::fread(into, 1, size, file_);
        // A short fread means either end of input or an error; only ferror tells them apart. End
        // of input is left to the caller.
        if (got < size && std::ferror(file_)) {
            fileError(path_, "read the file", errno != 0 ? errno : EIO);
        }
    } else {
        got = std::min(size, static_cast<std::size_t>(end_ - next_));
        if (got > 0) {
            std::memcpy(into, next_, got);
            next_ += got;
        }
    }
    // Partial reads count as well, so callers that report a field's start must save the position
    // before pulling.
    position_ += got;
    return got;
}

std::uint64_t BinaryReader::remainingAtMost() const
{
    if (file_ != nullptr) {
        // A file that grew after it was opened can push the position past the recorded size; the
        // comparison keeps the subtraction from wrapping.
        return fileSize_ > position_ ? fileSize_ - position_ : 0;
    }
    return static_cast<std::uint64_t>(end_ - next_);
}

void BinaryReader::failAt(std::uint64_t position, std::string reason)
{
    // Later failures are often consequences of the first one, so they must not replace it.
    if (!failure_) {
        failure_ = DecodeFailure{position, std::move(reason)};
    }
}

void BinaryReader::fail(std::string reason)
{
    failAt(position_, std::move(reason));
}

bool BinaryReader::take(void* into, std::size_t size)
{
    if (failed()) {
        return false;
    }
    const std::uint64_t start = position_;
    if (pull(into, size) != size) {
        failAt(start, notEnoughBytes);
        return false;
    }
    return true;
}

void BinaryReader::skip(std::uint64_t size, std::uint64_t start)
{
    std::byte scratch[4096];
    while (size > 0 && !failed()) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof scratch));
        if (pull(scratch, step) != step) {
            failAt(start, notEnoughBytes);
        }
        // step is never larger than size, so this cannot wrap; after a failed pull the loop ends
        // through failed().
        size -= step;
    }
}

std::uint8_t BinaryReader::tag()
{
    std::uint8_t value = 0;
    take(&value, 1);
    return value;
}

std::int64_t BinaryReader::count()
{
    unsigned char bytes[8] = {};
    // A short read may have filled part of the array, so 0 is returned instead of a number built
    // from fragments.
    if (!take(bytes, sizeof bytes)) {
        return 0;
    }
    std::uint64_t bits = 0;
    for (unsigned char b : bytes) {
        bits = bits << 8 | b;
    }
    return static_cast<std::int64_t>(bits);
}

std::uint64_t BinaryReader::blockLength()
{
    const std::int64_t n = count();
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

std::string BinaryReader::block()
{
    std::string out;
    const std::uint64_t length = blockLength();
    if (!failed()) {
        readBlockInto(out, length);
    }
    // Bytes that arrived before the failure are dropped, so a caller never sees a truncated block.
    if (failed()) {
        out.clear();
    }
    return out;
}

} // namespace Platform
