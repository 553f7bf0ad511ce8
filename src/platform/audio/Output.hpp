#pragma once
// What the mixer's outputs share (internal to the mixer): the base of a running output, the line
// written for an error an output meets, and the request for real-time scheduling.

#include "platform/audio/Mixer.hpp"

#include <string>

namespace Platform::Audio {

// A running output stream; destroying it stops and closes the stream.
class Mixer::Output {
public:
    virtual ~Output() = default;
};

// Writes "<program>: audio: <text>" to standard error, <program> being the name the last mixer made
// was given.
void report(const std::string& text);

// Asks for round-robin real-time scheduling of the calling thread at the lowest priority; where the
// system refuses it (no privilege, no real-time budget), the thread keeps its normal scheduling.
void askForRealTime();

} // namespace Platform::Audio
