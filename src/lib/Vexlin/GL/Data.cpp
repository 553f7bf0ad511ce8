#include "Vexlin/GL/Data.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/GL/SourceLocation.hpp"
#include "Vexlin/GL/Util.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Vexlin::GL::Data {

namespace {

using Updates = std::vector<std::pair<std::int64_t, Type::Array>>;

// The elements, or entries of a level of maxima, that an `IndexRecord` takes as one block.
constexpr std::int64_t block = 64;

// Element `p` of an array of `T` at `bytes`, copied out: the memory need not be aligned.
template <class T> T elementAt(const unsigned char* bytes, std::int64_t p)
{
    T element;
    std::memcpy(&element, bytes + static_cast<std::size_t>(p) * sizeof(T), sizeof(T));
    return element;
}

// The largest of each block of 64 of the `n` values `at(0)` .. `at(n - 1)`. A whole block is
// taken in a loop of fixed length, which the compiler turns into vector code.
template <class T, class At> std::vector<std::uint32_t> blockMaxima(std::int64_t n, const At& at)
{
    std::vector<std::uint32_t> maxima(static_cast<std::size_t>((n + block - 1) / block));
    std::int64_t b = 0;
    for (; (b + 1) * block <= n; ++b) {
        T largest = 0;
        for (std::int64_t k = 0; k < block; ++k) {
            largest = std::max(largest, at(b * block + k));
        }
        maxima[static_cast<std::size_t>(b)] = largest;
    }
    if (b * block < n) {
        T largest = 0;
        for (std::int64_t p = b * block; p < n; ++p) {
            largest = std::max(largest, at(p));
        }
        maxima[static_cast<std::size_t>(b)] = largest;
    }
    return maxima;
}

// The record of the `length` unsigned `T` at `data`: the elements copied as they lie, then the
// levels of maxima, the first taken from the copy.
template <class T> Type::IndexRecord recordOf(const void* data, std::int64_t length)
{
    Type::IndexRecord record;
    if (length <= 0) {
        return record;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    record.indices.assign(bytes, bytes + static_cast<std::size_t>(length) * sizeof(T));
    const unsigned char* copy = record.indices.data();
    record.maxima.push_back(blockMaxima<T>(length, [copy](std::int64_t p) { return elementAt<T>(copy, p); }));
    while (record.maxima.back().size() > static_cast<std::size_t>(block)) {
        const std::uint32_t* below = record.maxima.back().data();
        const auto n = static_cast<std::int64_t>(record.maxima.back().size());
        record.maxima.push_back(blockMaxima<std::uint32_t>(n, [below](std::int64_t p) { return below[p]; }));
    }
    return record;
}

// The record an upload of `length` elements of `type` from `data` leaves: that of the indices
// for an unsigned type, none for another (no draw takes indices from it).
Type::IndexRecord recordOf(Type::ArrayType type, const void* data, std::int64_t length)
{
    switch (type) {
    case Type::ArrayType::ArrWord8:
        return recordOf<std::uint8_t>(data, length);
    case Type::ArrayType::ArrWord16:
        return recordOf<std::uint16_t>(data, length);
    case Type::ArrayType::ArrWord32:
        return recordOf<std::uint32_t>(data, length);
    default:
        return {};
    }
}

// An index a draw would read that names none of its vertices, and its position in the index array.
struct StrayIndex {
    std::uint32_t index;
    std::int64_t position;
};

// The search of an `IndexRecord` of unsigned `T` for the first index not below `limit`. Level -1
// is the indices themselves, level j the entries of `maxima[j]`; entry i of level j + 1 is the
// largest of entries 64 i .. 64 i + 63 of level j.
template <class T> struct StraySearch {
    const Type::IndexRecord& held;
    std::uint32_t limit;

    bool notBelow(std::int64_t level, std::int64_t i) const
    {
        return level < 0 ? elementAt<T>(held.indices.data(), i) >= limit
                         : held.maxima[static_cast<std::size_t>(level)][static_cast<std::size_t>(i)] >= limit;
    }

    // The first item of `level` from `from` up to `to` that is not below the limit, one by one.
    std::int64_t scan(std::int64_t level, std::int64_t from, std::int64_t to) const
    {
        while (from < to && !notBelow(level, from)) {
            ++from;
        }
        return from;
    }

    // The same (`to` if none), the whole blocks of the range passed by their entries on the level
    // above: only the items at the edges of the range are read on each level, and below the
    // first entry that is not below, its block (which holds an item not below before its end).
    std::int64_t first(std::int64_t level, std::int64_t from, std::int64_t to) const
    {
        const std::int64_t up = level + 1;
        if (up == static_cast<std::int64_t>(held.maxima.size()) || to - from < 2 * block) {
            return scan(level, from, to);
        }
        const std::int64_t wholeFrom = (from + block - 1) / block * block;
        const std::int64_t wholeTo = to / block * block;
        if (const std::int64_t i = scan(level, from, wholeFrom); i < wholeFrom) {
            return i;
        }
        if (const std::int64_t b = first(up, wholeFrom / block, wholeTo / block); b < wholeTo / block) {
            return scan(level, b * block, (b + 1) * block);
        }
        return scan(level, wholeTo, to);
    }
};

// The first element of `read`'s range that is not below its vertex count, among the indices the
// GL holds of an array of unsigned `T` (a range past what the record holds is read up to its end).
template <class T>
std::optional<StrayIndex> firstStray(const Type::IndexRecord& held, const Type::IndexRead& read)
{
    if (read.vertices > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        return std::nullopt; // every value of T names a vertex
    }
    const StraySearch<T> search{held, static_cast<std::uint32_t>(std::max<std::int64_t>(read.vertices, 0))};
    const std::int64_t first = std::max<std::int64_t>(read.first, 0);
    const std::int64_t end = std::min(read.first + std::max<std::int64_t>(read.count, 0),
                                      static_cast<std::int64_t>(held.indices.size() / sizeof(T)));
    const std::int64_t p = search.first(-1, first, end);
    if (p >= end) {
        return std::nullopt;
    }
    return StrayIndex{elementAt<T>(held.indices.data(), p), p};
}

// The same over an index array of type `type` (one of the unsigned types).
std::optional<StrayIndex> firstStrayIndex(Type::ArrayType type, const Type::IndexRecord& held,
                                          const Type::IndexRead& read)
{
    switch (type) {
    case Type::ArrayType::ArrWord8:
        return firstStray<std::uint8_t>(held, read);
    case Type::ArrayType::ArrWord16:
        return firstStray<std::uint16_t>(held, read);
    default:
        return firstStray<std::uint32_t>(held, read);
    }
}

// Drops from an array's list the reads no draw holds any more.
void dropReleased(Type::ArraySource& source)
{
    std::erase_if(source.indexReads,
                  [](const std::weak_ptr<const Type::IndexRead>& listed) { return listed.expired(); });
}

// Whether an update array fits the place recorded for it (same type alternative, same count):
// only then is it written.
bool fitsEntry(const Type::Array& array, const Type::ArrayDesc& entry)
{
    return array.type == entry.arrType && array.length == entry.arrLength;
}

// Writes the array at its recorded place from `data`, into the buffer bound to GL_ARRAY_BUFFER.
void subUpload(const Type::ArrayDesc& place, const void* data)
{
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(place.arrOffset),
                    static_cast<GLsizeiptr>(place.arrSize), data);
}

// A pair of an update that is written: its place, its array, the memory the array's provider
// handed out (valid while the update runs; none if the provider handed out nothing, and then the
// pair is not written) and the record of what the GL holds there once it is written.
struct Write {
    std::int64_t position;
    const Type::ArrayDesc* entry;
    const Type::Array* array;
    bool handed = false;
    const void* data = nullptr;
    Type::IndexRecord record;
};

// Runs the providers of writes[k..] one inside the other, each once, and `then` inside the last:
// every memory handed out stays valid while `then` runs. A second hand-out of one run is ignored.
template <class Then> void holdMemory(std::vector<Write>& writes, std::size_t k, const Then& then)
{
    if (k == writes.size()) {
        then();
        return;
    }
    Write& write = writes[k];
    write.array->provider([&](const void* data) {
        if (write.handed) {
            return;
        }
        write.handed = true;
        write.data = data;
        holdMemory(writes, k + 1, then);
    });
    if (!write.handed) {
        holdMemory(writes, k + 1, then);
    }
}

// Refuses, before any GL call, an update that would write an index some draw reads outside that
// draw's vertices: each write's record of what the GL would hold is read over the reads that
// draws hold on its array, in list order.
void checkIndexWrites(const Type::Buffer& buffer, const std::vector<Write>& writes)
{
    for (const Write& write : writes) {
        if (!write.handed) {
            continue;
        }
        std::optional<StrayIndex> stray;
        std::int64_t vertices = 0;
        buffer.bufSources->modify(write.position, [&](Type::ArraySource& source) {
            dropReleased(source);
            for (const std::weak_ptr<const Type::IndexRead>& listed : source.indexReads) {
                const auto read = listed.lock();
                stray = read ? firstStrayIndex(write.entry->arrType, write.record, *read) : std::nullopt;
                if (stray) {
                    vertices = read->vertices;
                    return;
                }
            }
        });
        if (stray) {
            userError("updateBuffer: index " + std::to_string(stray->index) + " at position " +
                      std::to_string(stray->position) + " of array " + std::to_string(write.position) +
                      " is outside the " + std::to_string(vertices) + " vertices of a draw that reads it");
        }
    }
}

// The pixel format of a bitmap's channel count: GL_RGB for 3, GL_RGBA for 4. Row padding is
// refused first, with the pattern failure of the calling operation's own span.
GLenum pixelFormat(const Platform::Bitmap& bitmap, std::string_view span)
{
    if (bitmap.rowPadding() != 0) {
        nonExhaustive(dataSource.at(span), "lambda");
    }
    switch (bitmap.channels()) {
    case 3:
        return GL_RGB;
    case 4:
        return GL_RGBA;
    default:
        fatal("unsupported texture format!");
    }
}

// The top mip level of a texture whose larger side is `side`: floor(ln side / ln 2), in double
// precision, which for sides up to 2^22 is the index of the highest set bit. A side of 0 has no
// logarithm and gets level 0.
GLint topMipLevel(int side)
{
    if (side <= 0) {
        return 0;
    }
    return static_cast<GLint>(std::floor(std::log(static_cast<double>(side)) / std::log(2.0)));
}

} // namespace

Type::Buffer compileBuffer(const std::vector<Type::Array>& arrays)
{
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);

    std::vector<Type::ArrayDesc> descs;
    Type::MutableArray<Type::ArraySource> sources(arrays.size(), Type::ArraySource{});
    descs.reserve(arrays.size());
    // Counts are not checked: sizes and offsets wrap like 64-bit integers instead of overflowing,
    // and GL refuses what does not fit.
    std::uint64_t offset = 0;
    for (const Type::Array& array : arrays) {
        const std::uint64_t size = static_cast<std::uint64_t>(array.length) *
                                   static_cast<std::uint64_t>(Type::sizeOfArrayType(array.type));
        descs.push_back(Type::ArrayDesc{array.type, array.length, static_cast<std::int64_t>(offset),
                                        static_cast<std::int64_t>(size)});
        offset += size;
    }
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(static_cast<std::int64_t>(offset)), nullptr,
                 GL_STATIC_DRAW);

    // The last array first; the record of each from the memory it is uploaded from.
    for (std::size_t k = arrays.size(); k-- > 0;) {
        const Type::ArrayDesc& place = descs[k];
        Type::IndexRecord held;
        arrays[k].provider([&](const void* data) {
            subUpload(place, data);
            held = recordOf(place.arrType, data, place.arrLength);
        });
        sources.write(static_cast<std::int64_t>(k), Type::ArraySource{std::move(held), {}});
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return Type::Buffer{Core::Array<Type::ArrayDesc>{std::move(descs)}, name, std::move(sources)};
}

void updateBuffer(const Type::Buffer& buffer, const Updates& updates)
{
    // The pairs up to the first position outside the buffer, where the writes stop with the
    // bounds failure; of them, those that fit their place are written.
    std::vector<Write> writes;
    auto outside = updates.end();
    for (auto update = updates.begin(); update != updates.end(); ++update) {
        if (update->first < 0 || update->first >= bufferSize(buffer)) {
            outside = update;
            break;
        }
        const Type::ArrayDesc& entry = Util::arrayDescAt(buffer.bufArrays, update->first);
        if (fitsEntry(update->second, entry)) {
            writes.push_back(Write{update->first, &entry, &update->second, false, nullptr, {}});
        }
    }
    // Each provider runs once: the records are made and checked, and the arrays written, from the
    // memory that one run hands out.
    holdMemory(writes, 0, [&] {
        if (buffer.bufSources) {
            for (Write& write : writes) {
                if (write.handed) {
                    write.record = recordOf(write.entry->arrType, write.data, write.entry->arrLength);
                }
            }
            checkIndexWrites(buffer, writes);
        }
        glBindBuffer(GL_ARRAY_BUFFER, buffer.bufGLObj);
        for (Write& write : writes) {
            if (!write.handed) {
                continue;
            }
            subUpload(*write.entry, write.data);
            if (buffer.bufSources) {
                buffer.bufSources->modify(write.position, [&](Type::ArraySource& source) {
                    source.held = std::move(write.record);
                });
            }
        }
        if (outside != updates.end()) {
            Util::arrayDescAt(buffer.bufArrays, outside->first); // the bounds failure, the buffer left bound
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    });
}

std::shared_ptr<const Type::IndexRead> claimIndexRead(const Type::Buffer& buffer, std::int64_t position,
                                                      const Type::IndexRead& read)
{
    if (!buffer.bufSources) {
        return nullptr;
    }
    const Type::ArrayType type = Util::arrayDescAt(buffer.bufArrays, position).arrType;
    std::shared_ptr<const Type::IndexRead> claim;
    buffer.bufSources->modify(position, [&](Type::ArraySource& source) {
        // A read some draw already holds was checked then, and every update since.
        dropReleased(source);
        for (const std::weak_ptr<const Type::IndexRead>& listed : source.indexReads) {
            if (auto held = listed.lock(); held && *held == read) {
                claim = std::move(held);
                return;
            }
        }
        if (const auto stray = firstStrayIndex(type, source.held, read)) {
            userError("addObject: index " + std::to_string(stray->index) + " at position " +
                      std::to_string(stray->position) + " of the index array is outside the " +
                      std::to_string(read.vertices) + " vertices of the draw");
        }
        claim = std::make_shared<const Type::IndexRead>(read);
        source.indexReads.push_back(claim);
    });
    return claim;
}

std::int64_t bufferSize(const Type::Buffer& buffer)
{
    return buffer.bufArrays.size();
}

std::int64_t arraySize(const Type::Buffer& buffer, std::int64_t position)
{
    return Util::arrayDescAt(buffer.bufArrays, position).arrLength;
}

Type::ArrayType arrayType(const Type::Buffer& buffer, std::int64_t position)
{
    return Util::arrayDescAt(buffer.bufArrays, position).arrType;
}

Type::TextureData compileTexture2DRGBAF(bool mipmaps, bool clamp, const Platform::Bitmap& bitmap)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    const GLint wrap = clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL,
                    mipmaps ? topMipLevel(std::max(bitmap.width(), bitmap.height())) : 0);
    const GLenum format = pixelFormat(bitmap, "(98,5)-(113,55)");
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, bitmap.width(), bitmap.height(), 0, format, GL_UNSIGNED_BYTE,
                 bitmap.pixels());
    if (mipmaps) {
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    return Type::TextureData{name};
}

void updateTexture2DRGBAF(const Type::TextureData& texture, bool mipmaps, const Platform::Bitmap& bitmap)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture.textureObject);
    const GLenum format = pixelFormat(bitmap, "(121,5)-(127,55)");
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, bitmap.width(), bitmap.height(), format, GL_UNSIGNED_BYTE,
                    bitmap.pixels());
    if (mipmaps) {
        glGenerateMipmap(GL_TEXTURE_2D);
    }
}

} // namespace Vexlin::GL::Data
