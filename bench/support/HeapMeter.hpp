#pragma once
// Heap accounting for a benchmark program: replaces the program's operator new and delete so that
// live and peak bytes (as malloc counts them) can be read around a step. Include it from exactly
// one source file of a program: the replacements are the program's own.

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace HeapMeter {

inline std::size_t liveBytes = 0;
inline std::size_t peakBytes = 0;

inline void* allocate(std::size_t n)
{
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    liveBytes += malloc_usable_size(p);
    peakBytes = std::max(peakBytes, liveBytes);
    return p;
}

inline void release(void* p) noexcept
{
    if (p != nullptr) {
        liveBytes -= malloc_usable_size(p);
        std::free(p);
    }
}

// Peak bytes above the level at construction.
class PeakMeter {
public:
    PeakMeter() : base_(liveBytes) { peakBytes = liveBytes; }
    double bytes() const { return static_cast<double>(peakBytes - base_); }

private:
    std::size_t base_;
};

} // namespace HeapMeter

void* operator new(std::size_t n)
{
    return HeapMeter::allocate(n);
}
void* operator new[](std::size_t n)
{
    return HeapMeter::allocate(n);
}
void operator delete(void* p) noexcept
{
    HeapMeter::release(p);
}
void operator delete[](void* p) noexcept
{
    HeapMeter::release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    HeapMeter::release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    HeapMeter::release(p);
}
