#pragma once
// What the mixer's outputs share (internal to the mixer): the base of a running output, what opening
// one came to, the lines written for the errors an output meets, and the request for real-time
// scheduling.
//
// The mixer's lines (its own and its outputs') reach standard error through one writer: `report`
// queues a line and returns, and a thread of the writer's own writes the lines one at a time, in the
// order they came. So an audio thread never writes while it holds an audio lock (libpulse's main-loop
// lock, which its callbacks run under, or the track table's), and lines of two threads never mix. A
// line is written as soon as the writer's thread runs, unless standard error itself is blocked.

#include "platform/audio/Mixer.hpp"

#include <memory>
#include <string>

namespace Platform::Audio {

// A running output stream; destroying it stops and closes the stream.
class Mixer::Output {
public:
    virtual ~Output() = default;
};

// What opening an output came to: a running output, or none; then `timedOut` tells whether it was
// because the sound system had not answered by the deadline rather than because it refused.
struct OutputOpening {
    std::unique_ptr<Mixer::Output> output;
    bool timedOut = false;
};

// Queues "<program>: audio: <text>" for standard error.
void report(const std::string& program, const std::string& text);
// The same, <program> being the name the last mixer made was given (for RtAudio's error callback,
// which carries no user data).
void report(const std::string& text);
// Waits until every line reported before the call is written. The process's exit waits for them too.
void flushReports();

// Asks for round-robin real-time scheduling of the calling thread at the lowest priority; where the
// system refuses it (no privilege, no real-time budget), the thread keeps its normal scheduling.
void askForRealTime();

} // namespace Platform::Audio
