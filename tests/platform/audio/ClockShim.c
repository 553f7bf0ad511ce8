// A library for LD_PRELOAD that sets the calendar clock of the process it is loaded into back or
// forward, as a step of the system clock would, without touching the machine's clock.
//
// The calendar time the process reads (clock_gettime of CLOCK_REALTIME, its coarse form and
// CLOCK_TAI, gettimeofday, time and timespec_get) is the true time plus an offset in nanoseconds: the
// 8 bytes at the start of the file named by ZINTRA_CLOCK_OFFSET_FILE, mapped shared, so every process
// that maps the same file (a sound server and its client) sees a new offset at the same moment, as
// they would see a real step. Without the variable, or when the file cannot be mapped, the offset is
// 0. The steady clocks (CLOCK_MONOTONIC, CLOCK_BOOTTIME, ...) are left as they are.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

typedef int (*ClockFunction)(clockid_t, struct timespec*);

static ClockFunction realClock(void)
{
    static ClockFunction real;
    ClockFunction found = __atomic_load_n(&real, __ATOMIC_ACQUIRE);
    if (!found) {
        found = (ClockFunction)dlsym(RTLD_NEXT, "clock_gettime");
        __atomic_store_n(&real, found, __ATOMIC_RELEASE);
    }
    return found;
}

// The shared offset; a mapping made twice by two threads at once only costs a page.
static int64_t offset(void)
{
    static const int64_t* mapped;
    static int tried;
    const int64_t* at = __atomic_load_n(&mapped, __ATOMIC_ACQUIRE);
    if (!at && !__atomic_load_n(&tried, __ATOMIC_ACQUIRE)) {
        const char* path = getenv("ZINTRA_CLOCK_OFFSET_FILE");
        const int file = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
        if (file >= 0) {
            void* page = mmap(NULL, sizeof(int64_t), PROT_READ, MAP_SHARED, file, 0);
            close(file);
            if (page != MAP_FAILED) at = (const int64_t*)page;
        }
        __atomic_store_n(&mapped, at, __ATOMIC_RELEASE);
        __atomic_store_n(&tried, 1, __ATOMIC_RELEASE);
    }
    return at ? __atomic_load_n(at, __ATOMIC_RELAXED) : 0;
}

static int calendar(clockid_t clock)
{
    return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE || clock == CLOCK_TAI;
}

int clock_gettime(clockid_t clock, struct timespec* time)
{
    const int result = realClock()(clock, time);
    if (result != 0 || !calendar(clock)) return result;
    const int64_t ns = (int64_t)time->tv_sec * 1000000000 + time->tv_nsec + offset();
    time->tv_sec = (time_t)(ns / 1000000000);
    time->tv_nsec = (long)(ns % 1000000000);
    if (time->tv_nsec < 0) {
        time->tv_nsec += 1000000000;
        time->tv_sec -= 1;
    }
    return 0;
}

int gettimeofday(struct timeval* restrict time, void* restrict zone)
{
    (void)zone;
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return -1;
    time->tv_sec = now.tv_sec;
    time->tv_usec = now.tv_nsec / 1000;
    return 0;
}

time_t time(time_t* out)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (out) *out = now.tv_sec;
    return now.tv_sec;
}

int timespec_get(struct timespec* time, int base)
{
    if (base != TIME_UTC || clock_gettime(CLOCK_REALTIME, time) != 0) return 0;
    return base;
}
