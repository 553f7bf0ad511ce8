/*
 * Synthesises the soundtrack sample by sample and encodes a stereo sound as Ogg Vorbis.
 * `soundtrack` walks the bars in order, picks chord, drums, bass and lead for each, and has the
 * instrument functions add their notes to one shared Mix. Each note carries its own oscillator,
 * filter and noise state, started from fixed values, so the result does not depend on the run. The
 * sum is then saturated, faded and scaled to a common peak. `encodeVorbis` is separate: it takes a
 * finished Sound and returns the file's bytes.
 */
#include "Assets.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Assets {

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr double kStep = 0.125;     // a sixteenth note at 120 beats per minute
constexpr double kBar = 16 * kStep; // two seconds
// Sections are written as literal bar numbers in `soundtrack` and `inBridge`, with the ending at
// bar 40, so changing this count alone does not move them.
constexpr int kBars = 42;           // 84 seconds

// A small deterministic noise source.
struct Noise {
    std::uint32_t state;
    double next()
    {
        // Relies on unsigned arithmetic wrapping modulo 2^32.
        state = state * 1664525u + 1013904223u;
        // Drops the low eight bits, the least random ones of such a generator. The remaining 24
        // bits map to [-1, 1): 0 gives -1 and 2^23 gives 0.
        return (state >> 8) / double(1u << 23) - 1.0;
    }
};

double hz(int midiNote)
{
    // Equal temperament around A4: note 69 is 440 Hz, and 45, two octaves lower, is 110 Hz.
    return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
}

// Band-limited step correction for a sawtooth oscillator.
double polyBlep(double phase, double dt)
{
    // Nonzero within one sample of the wrap: -(1 - t)^2 just after it and (1 + t)^2 just before.
    // Subtracted from the saw, this turns the jump from 1 to -1 into a passage through 0, which
    // reduces aliasing. The two windows stay apart while dt is below 0.5.
    if (phase < dt) {
        double t = phase / dt;
        return t + t - t * t - 1.0;
    }
    if (phase > 1.0 - dt) {
        double t = (phase - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

struct Saw {
    // In cycles, not radians, kept within [0, 1) by `next`.
    double phase = 0;
    double next(double freq)
    {
        double dt = freq / kRate;
        double v = 2.0 * phase - 1.0 - polyBlep(phase, dt);
        phase += dt;
        // One subtraction is enough because dt is far below 1: at 110 Hz it is about 0.0025.
        if (phase >= 1.0) phase -= 1.0;
        return v;
    }
};

struct LowPass {
    double y = 0;
    double next(double x, double cutoff)
    {
        // One-pole smoothing factor: a cutoff of 1400 Hz gives about 0.18. It is worked out per
        // sample, so a caller may sweep the cutoff while `y` carries on without a jump.
        double a = 1.0 - std::exp(-2.0 * kPi * cutoff / kRate);
        y += a * (x - y);
        return y;
    }
};

// Attack, hold at one, release after `length` seconds.
double envelope(double t, double length, double attack, double release)
{
    // The release lies beyond `length`, so callers render for length plus release or the tail is
    // cut. With length 0.2 and release 0.03, t = 0.215 gives 0.5.
    if (t < attack) return t / attack;
    if (t < length) return 1.0;
    return std::max(0.0, 1.0 - (t - length) / release);
}

class Mix {
public:
    explicit Mix(double seconds) : left_(std::size_t(seconds * kRate)), right_(left_.size()) {}

    // Runs `voice(t)` from `start` for `seconds` and adds it to the mix, panned in [-1, 1].
    template <typename Voice> void add(double start, double seconds, double pan, Voice&& voice)
    {
        // Constant-power panning: the squared gains add up to 1. Pan 0 gives about 0.707 on both
        // sides, and pan -1 gives 1 on the left and 0 on the right.
        double angle = (pan + 1.0) * kPi / 4.0;
        double gl = std::cos(angle), gr = std::sin(angle);
        // The start must not be negative, as it becomes an unsigned index.
        std::size_t first = std::size_t(std::lround(start * kRate));
        std::size_t count = std::size_t(seconds * kRate);
        // Notes that run past the end of the mix are cut off there.
        for (std::size_t i = 0; i < count && first + i < left_.size(); ++i) {
            // Called once per sample in rising time, which voices with a running phase or filter
            // depend on.
            double v = voice(double(i) / kRate);
            left_[first + i] += float(v * gl);
            right_[first + i] += float(v * gr);
        }
    }

    std::vector<float>& left() { return left_; }
    std::vector<float>& right() { return right_; }

private:
    // `left_` must be declared first, since the constructor sizes `right_` from it.
    std::vector<float> left_, right_;
};

void kick(Mix& mix, double start, double velocity)
{
    double phase = 0;
    Noise noise{0x4b1du};
    // The closure copies the phase and noise and is mutable, so each hit advances its own state
    // and starts afresh.
    mix.add(start, 0.45, 0.0, [=](double t) mutable {
        double f = 45.0 + 110.0 * std::exp(-t * 28.0);
        // The pitch falls from 155 Hz towards 45 Hz, so the phase is summed step by step; the sine
        // of f times t would give the wrong pitch while f changes.
        phase += 2.0 * kPi * f / kRate;
        double click = 0.25 * std::exp(-t * 300.0) * noise.next();
        return velocity * (std::sin(phase) * std::exp(-t * 7.0) + click);
    });
}

void snare(Mix& mix, double start, double velocity)
{
    Noise noise{0x5a7eu};
    double previous = 0;
    mix.add(start, 0.3, 0.05, [=](double t) mutable {
        double n = noise.next();
        // The difference of neighbouring samples favours high frequencies, giving the noise a
        // brighter sound.
        double bright = n - previous;
        previous = n;
        double tone = 0.5 * std::sin(2.0 * kPi * 180.0 * t) * std::exp(-t * 30.0);
        return velocity * (tone + 0.55 * bright * std::exp(-t * 16.0));
    });
}

void hat(Mix& mix, double start, double velocity, bool open)
{
    Noise noise{open ? 0x0be7u : 0x4a7u};
    double p1 = 0, p2 = 0;
    double decay = open ? 13.0 : 70.0;
    // Duration and decay belong together: after 0.35 s at 13 or 0.07 s at 70 the level is down to
    // about 1%, so the cut is hardly heard.
    mix.add(start, open ? 0.35 : 0.07, 0.3, [=](double t) mutable {
        double n = noise.next();
        // A second difference, a steeper high-pass than the snare's. It can reach 4 in size, which
        // the factor 0.25 below brings back to 1.
        double high = n - 2.0 * p1 + p2;
        p2 = p1;
        p1 = n;
        return velocity * 0.25 * high * std::exp(-t * decay);
    });
}

void bass(Mix& mix, double start, double length, int note, double velocity)
{
    Saw saw;
    LowPass lp1, lp2;
    double f = hz(note);
    mix.add(start, length + 0.03, 0.0, [=](double t) mutable {
        double cutoff = 180.0 + 1100.0 * std::exp(-t * 14.0);
        // Two filters in series double the slope, while the cutoff falls from 1280 Hz towards 180
        // Hz for a plucked attack.
        double v = lp2.next(lp1.next(saw.next(f), cutoff), cutoff);
        double sub = 0.6 * std::sin(2.0 * kPi * f * t);
        return velocity * (v + sub) * envelope(t, length, 0.004, 0.03);
    });
}

void pad(Mix& mix, double start, double length, const std::vector<int>& notes, double velocity)
{
    for (std::size_t k = 0; k < notes.size(); ++k) {
        double f = hz(notes[k]);
        for (int side = 0; side < 2; ++side) {
            Saw saw;
            // Spreads the starting phases so that the saws do not all jump together. `Saw` needs a
            // phase of at most 1, which three notes just meet: k = 2 on side 1 gives 1.0, whose
            // first output is 0 before it wraps.
            saw.phase = 0.25 * double(k) + 0.5 * side;
            LowPass lp;
            // About 6 cents down on the left and up on the right; at 220 Hz the two differ by
            // about 1.5 Hz, a slow movement across the stereo field.
            double detuned = f * (side == 0 ? 0.9965 : 1.0035);
            mix.add(start, length + 0.5, side == 0 ? -0.6 : 0.6, [=](double t) mutable {
                double v = lp.next(saw.next(detuned), 1400.0);
                return velocity * 0.12 * v * envelope(t, length, 0.35, 0.5);
            });
        }
    }
}

void lead(Mix& mix, double start, double length, int note, double velocity)
{
    double f = hz(note);
    double phase = 0;
    mix.add(start, length + 0.1, -0.2, [=](double t) mutable {
        // The vibrato starts after 0.15 s and alters the phase step, not the phase, so its onset
        // makes no click.
        double vibrato = t > 0.15 ? 1.0 + 0.004 * std::sin(2.0 * kPi * 5.5 * t) : 1.0;
        phase += 2.0 * kPi * f * vibrato / kRate;
        double tone = std::sin(phase) + 0.35 * std::sin(2.0 * phase) + 0.15 * std::sin(3.0 * phase);
        double decay = 0.65 + 0.35 * std::exp(-t * 6.0);
        return velocity * 0.22 * tone * decay * envelope(t, length, 0.01, 0.1);
    });
}

struct Chord {
    int root;               // bass note
    std::vector<int> pad;   // voicing
    std::vector<int> tones; // lead notes that fit the chord
};

// A minor: Am F C G, and a second progression F G Em Am.
const std::array<Chord, 4> kVerse = {{
    {45, {57, 60, 64}, {69, 72, 76}},
    {41, {57, 60, 65}, {69, 72, 77}},
    {48, {55, 60, 64}, {67, 72, 76}},
    {43, {55, 59, 62}, {67, 71, 74}},
}};
const std::array<Chord, 4> kBridge = {{
    {41, {57, 60, 65}, {69, 72, 77}},
    {43, {55, 59, 62}, {67, 71, 74}},
    {40, {55, 59, 64}, {67, 71, 76}},
    {45, {57, 60, 64}, {69, 72, 76}},
}};

bool inBridge(int bar)
{
    // Each range starts at a multiple of four, so `bar % 4` begins the progression at its first
    // chord.
    return (bar >= 20 && bar < 24) || (bar >= 28 && bar < 32) || (bar >= 36 && bar < 40);
}

const Chord& chordOf(int bar)
{
    return inBridge(bar) ? kBridge[bar % 4] : kVerse[bar % 4];
}

// One bar of lead: (start step, length in steps, note).
struct LeadNote {
    int step, steps, note;
};

std::vector<LeadNote> phrase(std::uint32_t seed, int bar)
{
    static const int pentatonic[] = {69, 72, 74, 76, 79, 81, 84};
    // Note lengths in steps; zeros are skipped. The rows add up to 14, 16 and 16, so no phrase
    // runs past its bar.
    static const int rhythms[3][8] = {
        {4, 0, 2, 0, 2, 0, 6, 0},
        {2, 0, 2, 0, 4, 0, 8, 0},
        {6, 0, 2, 0, 4, 0, 4, 0},
    };
    // Seeded from the bar's place in a group of eight, while the rhythm row has a cycle of six
    // bars. Bars 16 and 24 therefore get the same pitches with rows 2 and 0.
    Noise choice{seed + std::uint32_t(bar % 8) * 7919u};
    const Chord& chord = chordOf(bar);
    const int* rhythm = rhythms[(bar / 2) % 3];
    std::vector<LeadNote> notes;
    int index = 2;
    int slot = 0;
    for (int i = 0; i < 8; ++i) {
        if (rhythm[i] == 0) continue;
        int note;
        if (i == 0) {
            // The first note comes from the chord, to set the harmony, and leaves `index` alone,
            // so the second is 72 or 76.
            note = chord.tones[std::size_t(choice.next() > 0 ? 1 : 0)];
        } else {
            // Moves one scale step at a time; the clamp keeps it inside the seven entries and
            // repeats a note at either end.
            index = std::clamp(index + (choice.next() > 0 ? 1 : -1), 0, 6);
            note = pentatonic[index];
        }
        notes.push_back({slot, rhythm[i], note});
        slot += rhythm[i];
    }
    return notes;
}

} // namespace

Sound soundtrack()
{
    const double seconds = kBars * kBar;
    Mix mix(seconds);

    auto drumsPlay = [](int bar) { return (bar >= 4 && bar < 28) || (bar >= 32 && bar < 40); };
    for (int bar = 0; bar < kBars; ++bar) {
        double t0 = bar * kBar;
        const Chord& chord = chordOf(bar);
        bool fill = bar % 8 == 7;

        // Chords all through; louder while the drums rest.
        double padLevel = bar < 4 ? 0.5 + 0.125 * bar : (drumsPlay(bar) ? 0.8 : 1.1);
        // The last chord holds 3.5 s and releases for 0.5 s, filling bars 40 and 41 exactly, so
        // bar 41 starts no pad of its own.
        double padLength = bar >= 40 ? 2 * kBar - 0.5 : kBar;
        if (bar <= 40) pad(mix, t0, padLength, bar >= 40 ? kVerse[0].pad : chord.pad, padLevel);

        // The hats enter two bars before the kick and bass.
        if ((bar >= 2 && bar < 28) || (bar >= 32 && bar < 40)) {
            for (int step = 0; step < 16; step += 2) {
                bool open = step == 14 && !fill;
                hat(mix, t0 + step * kStep, step % 4 == 0 ? 0.9 : 0.6, open);
            }
        }
        if (drumsPlay(bar)) {
            kick(mix, t0, 1.0);
            kick(mix, t0 + 8 * kStep, 0.95);
            if (bar % 4 == 3) kick(mix, t0 + 10 * kStep, 0.7);
            if (bar >= 8) {
                snare(mix, t0 + 4 * kStep, 0.8);
                snare(mix, t0 + 12 * kStep, 0.8);
                // Bars 15, 23 and 39 get this run into the next section; the drums rest in bar 31.
                if (fill) {
                    snare(mix, t0 + 13 * kStep, 0.45);
                    snare(mix, t0 + 14 * kStep, 0.6);
                    snare(mix, t0 + 15 * kStep, 0.75);
                }
            }
            // Semitones above the chord's root: 12 is the octave and 7 the fifth.
            static const int bassOffsets[8] = {0, 0, 12, 0, 0, 7, 12, 0};
            for (int i = 0; i < 8; ++i)
                bass(mix, t0 + i * 2 * kStep, 0.2, chord.root + bassOffsets[i], i % 2 == 0 ? 0.45 : 0.35);
        }
        // The drums have stopped by now, so the closing chord gets its own hit.
        if (bar == 40) kick(mix, t0, 1.0);

        if (bar >= 12 && bar < 40) {
            // The melody repeats every eight bars, with its own phrases over the second progression.
            std::uint32_t seed = inBridge(bar) ? 0x2b5u : 0x1a3u;
            double level = drumsPlay(bar) ? 0.8 : 0.6;
            for (const auto& n : phrase(seed, bar))
                lead(mix, t0 + n.step * kStep, n.steps * kStep * 0.9, n.note, level);
        }
    }

    Sound sound;
    sound.rate = kRate;
    // Takes the buffers without copying millions of samples; the mix is not used again.
    sound.left = std::move(mix.left());
    sound.right = std::move(mix.right());

    // Soft saturation, then a fade-out over the last three seconds and a common peak level.
    const std::size_t fadeStart = sound.left.size() - std::size_t(3 * kRate);
    float peak = 0;
    for (auto* channel : {&sound.left, &sound.right}) {
        for (std::size_t i = 0; i < channel->size(); ++i) {
            // Overlapping voices can add up to more than 1; tanh bends them smoothly below it, for
            // example 2 to about 0.96.
            double v = std::tanh(double((*channel)[i]));
            if (i >= fadeStart) v *= 1.0 - double(i - fadeStart) / double(channel->size() - fadeStart);
            (*channel)[i] = float(v);
            peak = std::max(peak, std::fabs(float(v)));
        }
    }
    // One gain for both channels keeps the stereo balance: a peak of 0.75 gives 1.2. Silence keeps
    // a gain of 1 instead of dividing by zero.
    float gain = peak > 0 ? 0.9f / peak : 1.0f;
    for (auto* channel : {&sound.left, &sound.right})
        for (float& v : *channel)
            v *= gain;
    return sound;
}

std::vector<std::uint8_t> encodeVorbis(const Sound& sound, float quality)
{
    vorbis_info info;
    vorbis_info_init(&info);
    // The channel count is fixed at two, matching the two buffers filled below.
    if (vorbis_encode_init_vbr(&info, 2, sound.rate, quality) != 0) {
        vorbis_info_clear(&info);
        Vexlin::fatal("the Vorbis encoder refused the stream settings");
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "TITLE", "Verannos");

    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // A fixed serial number, where a random one is usual, keeps the bytes equal between runs.
    ogg_stream_init(&stream, 0x5a17a);

    std::vector<std::uint8_t> out;
    auto writePage = [&](const ogg_page& page) {
        // The page points into the stream's own memory, which later calls reuse, so its bytes are
        // copied at once.
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };

    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    // Flushing forces out the three header packets, even on a part-filled page, because Vorbis
    // audio must begin on a new page.
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage(page);

    auto drain = [&] {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                // Hands out pages as they fill up; what is left waits for the flush at the end.
                while (ogg_stream_pageout(&stream, &page) != 0)
                    writePage(page);
            }
        }
    };

    const std::size_t chunk = 4096;
    // The shorter channel sets the length, so neither is read past its end.
    const std::size_t frames = std::min(sound.left.size(), sound.right.size());
    for (std::size_t at = 0; at < frames; at += chunk) {
        std::size_t n = std::min(chunk, frames - at);
        float** buffer = vorbis_analysis_buffer(&dsp, int(n));
        std::copy_n(sound.left.begin() + std::ptrdiff_t(at), n, buffer[0]);
        std::copy_n(sound.right.begin() + std::ptrdiff_t(at), n, buffer[1]);
        // Must report the count just copied. The 3704400 frames of the soundtrack make 904 full
        // chunks and one of 1616.
        vorbis_analysis_wrote(&dsp, int(n));
        drain();
    }
    // Zero samples mark the end of the stream; the drain after it then yields the remaining
    // blocks, the last one flagged as final.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage(page);

    // Released in reverse order of dependence: the block uses the analysis state, which uses
    // `info`, so `info` goes last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

} // namespace Assets
