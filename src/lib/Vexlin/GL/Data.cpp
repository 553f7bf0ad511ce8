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

// An index a draw would read that names none of its vertices, and its position in the index array.
struct StrayIndex {
    std::uint32_t index;
    std::int64_t position;
};

// The first element of `read`'s range of an array of unsigned `T` at `data` that is not below its
// vertex count. Elements are copied out one by one: the host array need not be aligned. The range
// is first taken in blocks of a fixed length, each only asked whether it holds a stray index (a
// loop the compiler turns into vector code); the block that does, and the rest after the last
// whole block, are then read element by element.
template <class T> std::optional<StrayIndex> firstStray(const void* data, const Type::IndexRead& read)
{
    if (read.vertices > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        return std::nullopt; // every value of T names a vertex
    }
    const auto limit = static_cast<T>(std::max<std::int64_t>(read.vertices, 0));
    const auto* bytes = static_cast<const unsigned char*>(data);
    auto at = [bytes](std::int64_t p) {
        T index;
        std::memcpy(&index, bytes + static_cast<std::size_t>(p) * sizeof(T), sizeof(T));
        return index;
    };
    constexpr std::int64_t block = 64;
    const std::int64_t end = read.first + read.count;
    std::int64_t p = read.first;
    for (; end - p >= block; p += block) {
        T stray = 0;
        for (std::int64_t k = 0; k < block; ++k) {
            stray |= static_cast<T>(at(p + k) >= limit);
        }
        if (stray != 0) {
            break;
        }
    }
    for (; p < end; ++p) {
        if (at(p) >= limit) {
            return StrayIndex{at(p), p};
        }
    }
    return std::nullopt;
}

// The same over an index array of type `type` (one of the unsigned types).
std::optional<StrayIndex> firstStrayIndex(Type::ArrayType type, const void* data, const Type::IndexRead& read)
{
    switch (type) {
    case Type::ArrayType::ArrWord8:
        return firstStray<std::uint8_t>(data, read);
    case Type::ArrayType::ArrWord16:
        return firstStray<std::uint16_t>(data, read);
    default:
        return firstStray<std::uint32_t>(data, read);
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

// Refuses, before any GL call, an update that would write an index some draw reads outside that
// draw's vertices. The pairs are taken as the writes take them: those that do not fit are passed
// over, and the first position outside the buffer ends the look (the writes stop there, with the
// bounds failure). Only arrays that draws read as indices are read on the host.
void checkIndexWrites(const Type::Buffer& buffer, const Updates& updates)
{
    if (!buffer.bufSources) {
        return;
    }
    for (const auto& update : updates) {
        const std::int64_t position = update.first;
        const Type::Array& array = update.second;
        if (position < 0 || position >= bufferSize(buffer)) {
            return;
        }
        const Type::ArrayDesc& entry = Util::arrayDescAt(buffer.bufArrays, position);
        if (!fitsEntry(array, entry)) {
            continue;
        }
        std::optional<StrayIndex> stray;
        std::int64_t vertices = 0;
        buffer.bufSources->modify(position, [&](Type::ArraySource& source) {
            dropReleased(source);
            if (source.indexReads.empty()) {
                return;
            }
            array.provider([&](const void* data) {
                for (const std::weak_ptr<const Type::IndexRead>& listed : source.indexReads) {
                    const auto read = listed.lock();
                    stray = read ? firstStrayIndex(entry.arrType, data, *read) : std::nullopt;
                    if (stray) {
                        vertices = read->vertices;
                        return;
                    }
                }
            });
        });
        if (stray) {
            userError("updateBuffer: index " + std::to_string(stray->index) + " at position " +
                      std::to_string(stray->position) + " of array " + std::to_string(position) +
                      " is outside the " + std::to_string(vertices) + " vertices of a draw that reads it");
        }
    }
}

// Runs the array's data provider with a sub-upload of `size` bytes at `offset` into the buffer
// bound to GL_ARRAY_BUFFER, straight from the provider's memory.
void subUpload(const Type::Array& array, std::int64_t offset, std::int64_t size)
{
    array.provider([offset, size](const void* data) {
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), data);
    });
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

    // The last array first.
    for (std::size_t k = arrays.size(); k-- > 0;) {
        sources.write(static_cast<std::int64_t>(k), Type::ArraySource{arrays[k].provider, {}});
        subUpload(arrays[k], descs[k].arrOffset, descs[k].arrSize);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return Type::Buffer{Core::Array<Type::ArrayDesc>{std::move(descs)}, name, std::move(sources)};
}

void updateBuffer(const Type::Buffer& buffer, const Updates& updates)
{
    checkIndexWrites(buffer, updates);
    glBindBuffer(GL_ARRAY_BUFFER, buffer.bufGLObj);
    for (const auto& update : updates) {
        const std::int64_t position = update.first;
        const Type::Array& array = update.second;
        const Type::ArrayDesc& entry = Util::arrayDescAt(buffer.bufArrays, position);
        // An array that does not fit its place is skipped; offset and size come from the entry.
        if (fitsEntry(array, entry)) {
            if (buffer.bufSources) {
                buffer.bufSources->modify(
                    position, [&](Type::ArraySource& source) { source.provider = array.provider; });
            }
            subUpload(array, entry.arrOffset, entry.arrSize);
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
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
        std::optional<StrayIndex> stray;
        if (source.provider && read.count > 0) {
            source.provider([&](const void* data) { stray = firstStrayIndex(type, data, read); });
        }
        if (stray) {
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
