#pragma once
// The mixer's output through a PulseAudio server (PipeWire's PulseAudio service too).
//
// PulseAudio is driven here, through libpulse's threaded main loop, rather than through RtAudio,
// because RtAudio's PulseAudio back end reports no latency and asks the server for no particular
// buffer. The stream goes to the server's default sink and is fed on the main loop's own thread, the
// one that reads the server's requests, so that one real-time thread does all of the output's work:
// each time the server asks for sound, the frames asked for are mixed (in pieces of at most one
// buffer) and written, which paces the mixing at the output's rate. Asked for 12 buffers of latency
// in all (279 ms for the show's), the server splits them between the stream's buffer and the sink;
// what the stream's buffer holds is how long the program or the server may stand still unheard.
//
// The server's timing reports (its time, the sink's latency, how far the sink has read the stream) tell
// when the next frame written will be heard: frames play one after the other from the read position.
// The stream is not pre-buffered, so that this holds for an old report too: a pre-buffered stream that
// runs dry stops, and starts again only once the server has taken enough of what is written next, at a
// time no report can tell beforehand, and the sink then rewinds what it had played ahead to play the
// new frames at once, which a recording of the sink (its monitor) loses the start of. Without
// pre-buffering the stream plays on through a run dry, its read position running past what was written,
// so every frame keeps its time. (A client's PULSE_LATENCY_MSEC makes libpulse ask the server for a
// buffer of its own, pre-buffered; the output copes with that too, only less exactly after a run dry.)
//
// That the stream ran dry is what the server tells: its underflow notice, or a report whose read
// position has passed every frame written. The mixer's own clock never decides it: on a small buffer
// the writes come late against it now and then by scheduling alone, and the stream plays on. After a
// run dry the next frames wait for a report asked for after the notice, which tells where the read
// position is and when: the frames it has passed are passed over (they are behind it: nothing written
// there, or left there by the server, can be heard), silence is written from it up to the first frame
// that a write can still reach in time (the sink's latency and `kWriteLead`, 10 ms, from now), and the
// sound comes back there, placed exactly and faded in (Mix.hpp); nothing is rewound, and a recording
// hears the fade whole. Exactly: the frames kept their times through the run dry, and the mixer's clock,
// which follows the reports smoothed, tells them better than one report can (PipeWire's tells the read
// position as of its graph's last cycle, up to 6 ms off); the report's own time is taken only where the
// two disagree by more than `kOutputJump`, as where the sink also stood still meanwhile. Frames the program did not write are never left for the server to fill: where
// PulseAudio plays silence for them, PipeWire's PulseAudio service plays what its ring buffer still
// holds there, sound written a ring (2^20 frames) before. When the sink stood still (it was suspended
// and resumed, or the stream moved to another sink) no old report tells where it plays: the next frames
// wait likewise for a report asked for after it, and are placed as that report says (a move, heard as a
// short fade, where the music was out of step by then), while what the stream held plays on.
//
// A report's time is put on the steady clock as it arrives: libpulse stamps it with the calendar clock,
// which is read then only to tell the report's age, and that age is kept between 0 and the time since
// the report was asked for. So a calendar clock set back or forward (by NTP, a user, a resume from
// suspend) moves no sound: read later, it would put a report an hour ahead after a step back of an
// hour, and the music would be moved past its end. (libpulse's own latency figure, as its simple API
// gives it, interpolates the play position through a stall and reads 0 for a quarter of a second after
// it; and before the sink has begun to take a new stream it leaves the sink's delay out.)
//
// Opening waits for the server's answers (the connection, then the stream) until a deadline the
// mixer gives, not libpulse's own 30 s: a server that accepts the connection and does not answer
// (stopped, or hung) then counts as none. A timer on the main loop ends the wait.

#include "platform/audio/Output.hpp"

#include <string>

namespace Platform::Audio {

// A stream of 2 channels of signed 16 bits at `rate`, mixed from `table` in buffers of `frames`
// frames; none when no server answers, it refuses the stream, or it has not answered by `deadline`.
OutputOpening openPulseOutput(const std::string& program, TrackTable& table, unsigned rate, unsigned frames,
                              Clock::time_point deadline);

} // namespace Platform::Audio
