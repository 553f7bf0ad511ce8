#pragma once
// Read by ThreadSanitizer in its builds, ignored otherwise; included by one source of each program
// that plays through PulseAudio under it (the audio tests and tone_player). libpulse, built without
// the sanitizer, hands a mutex it has just made to its event thread through its own atomics, which
// ThreadSanitizer does not see: the event thread's first lock of it is reported as a race with the
// mutex's allocation, at random, in a mixer made on any thread. The report's stack ends inside
// libpulse's own locking (pa_mutex_lock), which no code of ours calls, so only that is passed over.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:pa_mutex_lock\n";
}
