#include "SoundCheck.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>

namespace SoundCheck {

namespace {

using Complex = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kBlock = 441;      // frames followed at a time: 10 ms
constexpr double kWindow = 0.5;          // seconds judged whole
constexpr std::size_t kSearch = 22050;   // frames matched to find the lag at the start (0.5 s)
constexpr std::size_t kResearch = 11025; // ... and after a block that does not fit (0.25 s)
constexpr double kStartSearch = 2.0;     // seconds after the first sound in which the music must be found
constexpr double kEarliest = -1.0;       // the lags searched at the start: music this early ...
constexpr double kLatest = 2.0;          // ... to this late (later, a second either way of the lag)
constexpr double kQuiet = 20.0;          // rms below which a channel of the soundtrack is not judged
constexpr double kSilentShare = 1e-4;    // a block this far below the soundtrack's energy is silent
constexpr double kFirstDelay = 0;        // the fade's delay assumed before it is fitted: none
constexpr double kEarliestDelay = -0.1;  // the delays fitted: the fade heard this long before its lines ...
constexpr double kLatestDelay = 0.5;     // ... to this long after
constexpr double kLowestFade = 0.2;      // below this level the fade's error is too large a share of it
constexpr double kSameWakeUp = 0.001;    // reads closer than this come from one wake-up of the sink
constexpr double kEdgeStretch = 4.0;     // seconds of recording per early edge of its clock
constexpr double kEdgeShare = 0.02;      // the percentile that is the early edge
constexpr double kEdgeJump = 0.010;      // a larger step between two stretches is lost sound
constexpr double kJoin = 0.1;            // bad blocks closer than this make one disturbance
constexpr double kStallTrace = 1.0;      // seconds after the program was resumed that may show the stall

std::string format(const char* pattern, auto... values)
{
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// Complex products written out: the library's operator checks for infinities and not-a-numbers.
Complex times(Complex a, Complex b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// In place, size a power of two; the inverse is not scaled.
void fft(std::vector<Complex>& a, bool inverse)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    std::vector<Complex> turns(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) {
        const double angle = 2 * kPi * double(k) / double(n) * (inverse ? 1 : -1);
        turns[k] = {std::cos(angle), std::sin(angle)};
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::size_t stride = n / length;
        for (std::size_t start = 0; start < n; start += length) {
            for (std::size_t k = 0; k < length / 2; ++k) {
                const Complex u = a[start + k];
                const Complex v = times(a[start + k + length / 2], turns[k * stride]);
                a[start + k] = u + v;
                a[start + k + length / 2] = u - v;
            }
        }
    }
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const auto index = std::size_t(share * double(values.size() - 1));
    return values[index];
}

// Per channel: the recording x against a model y of it.
struct Sums {
    double xx[2] = {0, 0}, yy[2] = {0, 0}, xy[2] = {0, 0};

    void add(int channel, double x, double y)
    {
        xx[channel] += x * x;
        yy[channel] += y * y;
        xy[channel] += x * y;
    }
    void add(const Sums& other)
    {
        for (int c = 0; c < 2; ++c) {
            xx[c] += other.xx[c];
            yy[c] += other.yy[c];
            xy[c] += other.xy[c];
        }
    }
    double correlation(int c) const { return xx[c] > 0 && yy[c] > 0 ? xy[c] / std::sqrt(xx[c] * yy[c]) : 0; }
    double gain(int c) const { return yy[c] > 0 ? xy[c] / yy[c] : 0; }
};

// A stretch of the recording against the soundtrack (`plain`) and against the soundtrack scaled by
// the fade's level (`model`); `scaled` is the model's product with the plain soundtrack, so that
// scaled / plain.yy is the model's own level on the soundtrack.
struct Comparison {
    Sums plain, model;
    double scaled[2] = {0, 0};

    void add(const Comparison& other)
    {
        plain.add(other.plain);
        model.add(other.model);
        scaled[0] += other.scaled[0];
        scaled[1] += other.scaled[1];
    }
};

// The fade-out as its lines sample it: each line is a point, its frame's show time (which its level
// tells) and its level, and so is the fade's start, at 1; the fade between two neighbouring points is
// the straight line through them, 1 before the start and the last level after the last point. (The
// first line comes up to a frame after the start: at 1 until then, the model would step down there
// by as much as the fade falls in a frame, 0.05 at 4 frames per second, and the fit, which the loud
// start of the fade weighs most, would take that step for a delay of tens of milliseconds.)
class FadeModel {
public:
    FadeModel(const std::vector<FadeLine>& lines, const ShowTiming& timing)
    {
        for (const FadeLine& line : lines) {
            points_.push_back({timing.fadeStart + timing.fadeLength * (1 - line.level), line.level});
        }
        points_.push_back({timing.fadeStart, 1.0});
        std::sort(points_.begin(), points_.end());
    }

    // The level for sound mixed at show time t.
    double level(double t) const
    {
        // The first point after t; a point at t itself, or several at one time, come before it.
        const auto after = std::upper_bound(points_.begin(), points_.end(), std::pair{t, 2.0});
        if (after == points_.begin()) {
            return 1.0;
        }
        if (after == points_.end()) {
            return points_.back().second;
        }
        const auto before = std::prev(after);
        const double share = (t - before->first) / (after->first - before->first);
        return before->second + share * (after->second - before->second);
    }

private:
    std::vector<std::pair<double, double>> points_; // show time, level
};

enum class BlockKind { Match, Quiet, Silent, Mismatch };

// The best lag a search found, and how well it fits.
struct Found {
    long long lag = 0;
    double correlation[2] = {0, 0};
    bool fits = false;
};

struct Verdict {
    BlockKind kind = BlockKind::Quiet;
    double correlation = 1; // the lower of the judged channels'
};

struct Block {
    std::size_t first = 0; // recorded frame
    std::size_t count = 0;
    long long lag = 0; // music frame = recorded frame + lag
    Verdict verdict;
    bool bad = false;
};

class Analysis {
public:
    Analysis(const Input& input, const ShowTiming& timing, const Limits& limits, Report& report)
        : in_(input), timing_(timing), limits_(limits), report_(report), fade_(input.lines, timing)
    {
    }

    void run();

private:
    // Wall-clock time the recording's frame 0 would have been heard, as the reads near `frame` tell.
    double edge(double frame) const;
    double heard(double frame) const { return edge(frame) + frame / kRate - zero_; } // show time
    // Seconds the music is late at recorded frame `frame` when it plays music frame frame + lag.
    double late(long long lag, std::size_t frame) const
    {
        return edge(double(frame)) - zero_ - double(lag) / kRate;
    }
    double late(const Block& block) const { return late(block.lag, block.first); }
    long long lagFor(double lateness, std::size_t frame) const
    {
        return std::llround((edge(double(frame)) - zero_ - lateness) * kRate);
    }
    // The recorded frame heard at show time t.
    double frameAt(double t) const
    {
        double frame = (t + zero_ - edge(0)) * kRate;
        for (int i = 0; i < 3; ++i) {
            frame = (t + zero_ - edge(frame)) * kRate;
        }
        return frame;
    }
    double reference(long long frame, int channel) const
    {
        if (frame < 0 || std::size_t(frame) >= in_.reference.frames()) {
            return 0;
        }
        return in_.reference.data[2 * std::size_t(frame) + std::size_t(channel)];
    }
    double recorded(std::size_t frame, int channel) const
    {
        return in_.recording.data[2 * frame + std::size_t(channel)];
    }
    double gainAt(std::size_t frame, double delay) const { return fade_.level(heard(double(frame)) - delay); }

    bool placeRecording();
    bool findTimeZero();
    Found search(std::size_t first, std::size_t count, double earliest, double latest) const;
    Comparison compare(std::size_t first, std::size_t count, long long lag, double delay) const;
    Verdict classify(std::size_t first, std::size_t count, long long lag) const;
    bool track();
    std::pair<std::size_t, std::size_t> silentFrames(double first, std::size_t end) const;
    void gatherDisturbances();
    void fitFadeDelay();
    void checkWindows();
    void noteStall();

    const Input& in_;
    const ShowTiming timing_;
    const Limits limits_;
    Report& report_;
    FadeModel fade_;
    std::vector<std::pair<double, double>> edges_; // recorded frame, edge there
    double zero_ = 0;
    double lastLine_ = 0;            // show time of the last fade line
    double followed_ = 0;            // show time up to which the recording is followed
    double fadeDelay_ = kFirstDelay; // seconds from a fade line to its level being heard
    std::vector<Block> blocks_;
};

double Analysis::edge(double frame) const
{
    const auto after = std::upper_bound(edges_.begin(), edges_.end(), std::pair{frame, 0.0},
                                        [](const auto& a, const auto& b) { return a.first < b.first; });
    if (after == edges_.begin()) {
        return edges_.front().second;
    }
    if (after == edges_.end()) {
        return edges_.back().second;
    }
    const auto before = std::prev(after);
    const double share = (frame - before->first) / (after->first - before->first);
    return before->second + share * (after->second - before->second);
}

bool Analysis::placeRecording()
{
    // One edge per wake-up of the sink: reads that arrive within kSameWakeUp of the one before belong
    // to the block (or the blocks) it rendered then, and the first of them starts it.
    struct Edge {
        double frame, edge;
    };
    std::vector<Edge> found;
    std::uint64_t before = 0;
    double previous = -1e300;
    for (const ClockRead& read : in_.clock) {
        if (read.bytes <= before) {
            continue;
        }
        if (read.wall - previous >= kSameWakeUp) {
            const double frame = double(before / 4);
            found.push_back({frame, read.wall - frame / kRate});
        }
        previous = read.wall;
        before = read.bytes;
    }
    if (found.size() < 3) {
        report_.failures.push_back("the recorder's clock has fewer than three reads");
        return false;
    }
    // The early edge per stretch of the recording; the sink's clock may run a little fast or slow
    // against the wall clock, so the stretches are joined by straight lines.
    const double stretch = kEdgeStretch * kRate;
    std::vector<double> all;
    for (std::size_t i = 0; i < found.size();) {
        std::vector<double> values;
        std::size_t j = i;
        for (; j < found.size() && found[j].frame < found[i].frame + stretch; ++j) {
            values.push_back(found[j].edge);
            all.push_back(found[j].edge);
        }
        edges_.emplace_back((found[i].frame + found[j - 1].frame) / 2, percentile(values, kEdgeShare));
        i = j;
    }
    double drift = 0, jump = 0;
    for (std::size_t i = 1; i < edges_.size(); ++i) {
        const double step = edges_[i].second - edges_[i - 1].second;
        drift += step;
        jump = std::max(jump, std::fabs(step));
    }
    const double spread = percentile(all, 0.5) - percentile(all, kEdgeShare);
    report_.notes.push_back(
        format("recording clock: %zu reads in %zu wake-ups of the sink; the sink's clock moved by "
               "%.1f ms against the wall clock over the recording; wake-ups were read a median "
               "%.1f ms after their first frame was heard",
               in_.clock.size(), found.size(), 1000 * drift, 1000 * spread));
    if (jump > kEdgeJump) {
        report_.failures.push_back(
            format("the recording's clock jumped by %.0f ms (the recorder lost sound)", 1000 * jump));
        return false;
    }
    return true;
}

bool Analysis::findTimeZero()
{
    std::vector<double> zeros;
    for (const FadeLine& line : in_.lines) {
        if (line.level < 1) {
            zeros.push_back(line.wall - (timing_.fadeStart + timing_.fadeLength * (1 - line.level)));
        }
        lastLine_ = std::max(lastLine_, timing_.fadeStart + timing_.fadeLength * (1 - line.level));
    }
    if (zeros.size() < 5) {
        report_.failures.push_back(format("only %zu fade lines", in_.lines.size()));
        return false;
    }
    zero_ = *std::min_element(zeros.begin(), zeros.end());
    report_.timeZero = zero_;
    report_.notes.push_back(
        format("time zero at %.6f from %zu fade lines (their arrival after their show time: "
               "median %.1f ms more than the earliest); the last line at %.3f s",
               zero_, in_.lines.size(), 1000 * (percentile(zeros, 0.5) - zero_), lastLine_));
    return true;
}

// The lag at which `count` frames from `first` on match the soundtrack best, searched over the lags
// that make the music from `earliest` to `latest` seconds late; it fits when it correlates per channel
// to the limit.
Found Analysis::search(std::size_t first, std::size_t count, double earliest, double latest) const
{
    const long long lowest = lagFor(latest, first);
    const long long span = lagFor(earliest, first) - lowest;
    const std::size_t referenceCount = std::size_t(span) + count;
    std::size_t size = 1;
    while (size < referenceCount + count) {
        size <<= 1;
    }
    std::vector<Complex> x(size), y(size);
    double xEnergy = 0;
    for (std::size_t i = 0; i < count; ++i) {
        x[i] = Complex(recorded(first + i, 0), recorded(first + i, 1));
        xEnergy += std::norm(x[i]);
    }
    std::vector<double> energy(referenceCount + 1, 0); // running sums of the reference's energy
    for (std::size_t i = 0; i < referenceCount; ++i) {
        const long long frame = (long long)first + lowest + (long long)i;
        y[i] = Complex(reference(frame, 0), reference(frame, 1));
        energy[i + 1] = energy[i] + std::norm(y[i]);
    }
    Found found;
    if (xEnergy <= 0) {
        return found;
    }
    fft(x, false);
    fft(y, false);
    for (std::size_t i = 0; i < size; ++i) {
        y[i] = times(y[i], std::conj(x[i]));
    }
    fft(y, true);
    double best = -2;
    long long bestShift = 0;
    for (long long shift = 0; shift <= span; ++shift) {
        const double windowEnergy = energy[std::size_t(shift) + count] - energy[std::size_t(shift)];
        if (windowEnergy <= xEnergy * 1e-6) {
            continue;
        }
        const double r = y[std::size_t(shift)].real() / double(size) / std::sqrt(xEnergy * windowEnergy);
        if (r > best) {
            best = r;
            bestShift = shift;
        }
    }
    found.lag = lowest + bestShift;
    const Sums sums = compare(first, count, found.lag, fadeDelay_).plain;
    found.fits = true;
    for (int c = 0; c < 2; ++c) {
        found.correlation[c] = sums.correlation(c);
        if (std::sqrt(sums.yy[c] / double(count)) >= kQuiet && sums.correlation(c) < limits_.correlation) {
            found.fits = false;
        }
    }
    return found;
}

// The recording against the soundtrack at `lag`, the model scaled by the fade's level heard `delay`
// after its lines.
Comparison Analysis::compare(std::size_t first, std::size_t count, long long lag, double delay) const
{
    Comparison sums;
    for (std::size_t i = first; i < first + count; ++i) {
        const double gain = gainAt(i, delay);
        for (int c = 0; c < 2; ++c) {
            const double x = recorded(i, c);
            const double y = reference((long long)i + lag, c);
            sums.plain.add(c, x, y);
            sums.model.add(c, x, gain * y);
            sums.scaled[c] += gain * y * y;
        }
    }
    return sums;
}

Verdict Analysis::classify(std::size_t first, std::size_t count, long long lag) const
{
    const Sums sums = compare(first, count, lag, fadeDelay_).model;
    Verdict verdict;
    bool judged = false;
    for (int c = 0; c < 2; ++c) {
        if (std::sqrt(sums.yy[c] / double(count)) >= kQuiet) {
            judged = true;
            verdict.correlation = std::min(verdict.correlation, sums.correlation(c));
        }
    }
    if (!judged) {
        verdict.kind = BlockKind::Quiet;
    } else if (sums.xx[0] + sums.xx[1] < kSilentShare * (sums.yy[0] + sums.yy[1])) {
        verdict.kind = BlockKind::Silent;
    } else {
        verdict.kind = verdict.correlation >= limits_.correlation ? BlockKind::Match : BlockKind::Mismatch;
    }
    return verdict;
}

// Finds the lag at the start and follows the recording from time zero, block by block, until the
// fade has fallen to kLowestFade.
bool Analysis::track()
{
    const std::size_t frames = in_.recording.frames();
    const auto within = [&](double showTime) { return std::clamp(frameAt(showTime), 0.0, double(frames)); };
    followed_ = std::min(lastLine_, timing_.fadeStart + (1 - kLowestFade) * timing_.fadeLength);
    const std::size_t begin = std::size_t(std::ceil(within(0)));
    const std::size_t end = std::size_t(within(followed_));
    if (end < begin + kSearch) {
        report_.failures.push_back(format("the recording does not cover the show (it holds %.1f s of it)",
                                          double(end - begin) / kRate));
        return false;
    }

    if (heard(0) > limits_.startLag) {
        // The recorder listens from before the output plays the program's first sound.
        report_.failures.push_back(
            format("the output played nothing until show time %.3f s (the recording begins "
                   "with the first sound it played for the program)",
                   heard(0)));
    }
    // The first half second with sound that matches the soundtrack somewhere, looked for in the first
    // seconds with sound.
    std::optional<long long> lag;
    std::optional<std::pair<std::size_t, Found>> miss; // the first that did not match
    std::optional<std::size_t> sound;
    for (std::size_t first = begin; first + kSearch <= end && !lag; first += kSearch / 2) {
        if (sound && first > *sound + kStartSearch * kRate) {
            break;
        }
        double energy = 0;
        for (std::size_t i = first; i < first + kSearch; ++i) {
            energy += recorded(i, 0) * recorded(i, 0) + recorded(i, 1) * recorded(i, 1);
        }
        if (std::sqrt(energy / double(2 * kSearch)) < kQuiet) {
            continue;
        }
        sound = sound.value_or(first);
        const Found found = search(first, kSearch, kEarliest, kLatest);
        if (found.fits) {
            lag = found.lag;
        } else if (!miss) {
            miss = {first, found};
        }
    }
    if (!lag && miss) {
        const auto& [first, found] = *miss;
        report_.failures.push_back(
            format("at show time %.2f s the recording matches no part of the soundtrack "
                   "from %.0f s early to %.0f s late: at best the left channel correlates "
                   "%.3f and the right %.3f, with the music %.3f s late",
                   heard(double(first)), -kEarliest, kLatest, found.correlation[0], found.correlation[1],
                   late(found.lag, first)));
        return false;
    }
    if (!lag) {
        report_.failures.push_back("the recording holds no sound");
        return false;
    }
    const double startLag = late(*lag, begin);
    report_.startLag = startLag;
    report_.notes.push_back(
        format("start lag: the music was heard %.3f s after the show's clock at its start", startLag));
    if (std::fabs(startLag) > limits_.startLag) {
        report_.failures.push_back(
            format("start lag %.3f s: the music was heard that long after time zero (at most "
                   "%.3f s either way)",
                   startLag, limits_.startLag));
    }

    std::size_t searchFrom = begin; // no new search before this frame after one that failed
    for (std::size_t first = begin; first < end;) {
        const std::size_t count = std::min(kBlock, end - first);
        Block block{first, count, *lag, classify(first, count, *lag)};
        if (block.verdict.kind == BlockKind::Mismatch && first >= searchFrom) {
            // The music may have moved: find where the quarter second after this block is in it.
            const std::size_t from = first + count;
            const std::size_t searched = std::min(kResearch, frames - std::min(frames, from));
            const Found moved = searched >= kBlock
                                    ? search(from, searched, late(*lag, from) - 1, late(*lag, from) + 1)
                                    : Found{};
            if (!moved.fits) {
                searchFrom = first + kResearch / 2;
            } else if (moved.lag != *lag) {
                lag = moved.lag;
                block.lag = moved.lag;
                block.verdict = classify(first, count, moved.lag);
            }
        }
        block.bad = block.verdict.kind == BlockKind::Silent || block.verdict.kind == BlockKind::Mismatch ||
                    (block.verdict.kind == BlockKind::Match && std::fabs(late(block)) > limits_.inStep);
        blocks_.push_back(block);
        first += count;
    }

    // The music must be heard from its start, not come in later in step.
    const auto heardFirst = std::find_if(blocks_.begin(), blocks_.end(),
                                         [](const Block& b) { return b.verdict.kind == BlockKind::Match; });
    const bool silentStart = std::any_of(blocks_.begin(), heardFirst, [&](const Block& b) {
        return b.verdict.kind == BlockKind::Silent && heard(double(b.first)) >= limits_.startLag;
    });
    if (silentStart && heardFirst != blocks_.end()) {
        report_.failures.push_back(
            format("the music's start was not heard: silence up to show time %.3f s, where the "
                   "music was at %.3f s",
                   heard(double(heardFirst->first)), heard(double(heardFirst->first)) - late(*heardFirst)));
    }
    return true;
}

// The frames of a dropout whose silent blocks run from `first` to `end`: the blocks on either side
// are partly silent too.
std::pair<std::size_t, std::size_t> Analysis::silentFrames(double first, std::size_t end) const
{
    const auto silent = [&](std::size_t i) {
        return std::fabs(recorded(i, 0)) <= 2 && std::fabs(recorded(i, 1)) <= 2;
    };
    auto from = std::size_t(first);
    for (std::size_t n = 0; n < kBlock && from > 0 && silent(from - 1); ++n) {
        --from;
    }
    for (std::size_t n = 0; n < kBlock && end < in_.recording.frames() && silent(end); ++n) {
        ++end;
    }
    return {from, end};
}

// Every dropout and every move of the music, noted in order, and the disturbances: each judged by
// the time its bad blocks take, and all of them by the share of the followed time they take together.
void Analysis::gatherDisturbances()
{
    std::vector<Disturbance>& found = report_.disturbances;
    const Block* previous = nullptr;
    const Block* previousGood = nullptr;
    double silentStart = -1;
    int dropouts = 0, moves = 0;
    double dropped = 0;                      // seconds of silence in the dropouts
    double bad = 0, all = 0;                 // seconds of bad blocks, and of blocks
    std::vector<std::vector<double>> unlike; // per disturbance, its blocks' correlations
    for (const Block& block : blocks_) {
        const double start = heard(double(block.first));
        const double end = heard(double(block.first + block.count));
        const double length = end - start;
        all += length;
        // Dropouts, as they are heard, and where the music moved.
        if (block.verdict.kind == BlockKind::Silent && silentStart < 0) {
            silentStart = double(block.first);
        } else if (block.verdict.kind != BlockKind::Silent && silentStart >= 0) {
            const auto [from, to] = silentFrames(silentStart, block.first);
            const double seconds = double(to - from) / kRate;
            dropped += seconds;
            report_.notes.push_back(
                format("dropout %d: %.0f ms of silence at show time %.2f s (music time %.2f s)", ++dropouts,
                       1000 * seconds, heard(double(from)), heard(double(from)) - late(block)));
            found.back().silence += seconds - (block.first - std::size_t(silentStart)) / double(kRate);
            silentStart = -1;
        }
        if (previous && block.lag != previous->lag) {
            const long long later = previous->lag - block.lag; // frames
            report_.notes.push_back(format(
                "move %d: at show time %.2f s the music moved %.1f ms %s (%lld frames), now %.3f s late",
                ++moves, start, 1000.0 * double(std::llabs(later)) / kRate, later > 0 ? "later" : "earlier",
                std::llabs(later), late(block)));
        }
        previous = &block;
        if (!block.bad) {
            if (!found.empty() && !found.back().recovered && start >= found.back().end) {
                found.back().recovered = true;
                found.back().lateAfter = late(block);
            }
            previousGood = &block;
            continue;
        }
        if (found.empty() || start - found.back().end >= kJoin) {
            Disturbance next;
            next.start = start;
            next.lateBefore = late(previousGood ? *previousGood : block);
            found.push_back(next);
            unlike.emplace_back();
        }
        Disturbance& current = found.back();
        current.end = end;
        current.bad += length;
        bad += length;
        current.recovered = false;
        current.lateAfter = late(block);
        switch (block.verdict.kind) {
        case BlockKind::Silent:
            current.silence += length;
            break;
        case BlockKind::Mismatch:
            current.unlike += length;
            current.lowest = std::min(current.lowest, block.verdict.correlation);
            unlike.back().push_back(block.verdict.correlation);
            break;
        default:
            current.outOfStep += length;
        }
    }
    if (silentStart >= 0) {
        const auto [from, to] = silentFrames(silentStart, blocks_.back().first + blocks_.back().count);
        dropped += double(to - from) / kRate;
        report_.notes.push_back(
            format("dropout %d: silence from show time %.2f s on", ++dropouts, heard(double(from))));
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (!unlike[i].empty()) {
            found[i].typical = percentile(unlike[i], 0.5);
        }
    }
    for (const Disturbance& d : found) {
        std::string what;
        if (d.silence > 0) {
            what += format("; %.3f s silent", d.silence);
        }
        if (d.outOfStep > 0) {
            what += format("; %.3f s out of step", d.outOfStep);
        }
        if (d.unlike > 0) {
            what += format(
                "; %.3f s unlike the soundtrack (10 ms blocks correlating %.3f in the median, as low as "
                "%.3f)",
                d.unlike, d.typical, d.lowest);
        }
        const std::string text =
            format("from show time %.2f s to %.2f s (%.3f s of 10 ms blocks not the soundtrack in step)",
                   d.start, d.end, d.bad) +
            what +
            format("; the music %.3f s late before, %.3f s %s", d.lateBefore, d.lateAfter,
                   d.recovered ? "after" : "at the end, not followed by music in step");
        report_.notes.push_back("disturbance " + text);
        if (d.bad > limits_.longest) {
            report_.failures.push_back(format("the sound was not the soundtrack in step for %.3f s in one "
                                              "disturbance (at most %.2f s): ",
                                              d.bad, limits_.longest) +
                                       text);
        }
    }
    double silent = 0, outOfStep = 0, unlikeAll = 0;
    for (const Disturbance& d : found) {
        silent += d.silence;
        outOfStep += d.outOfStep;
        unlikeAll += d.unlike;
    }
    std::string tally = format("%d dropout%s (%.3f s of silence), %d move%s of the music, %zu disturbance%s",
                               dropouts, dropouts == 1 ? "" : "s", dropped, moves, moves == 1 ? "" : "s",
                               found.size(), found.size() == 1 ? "" : "s");
    if (!found.empty()) {
        tally += format(" from show time %.2f s on (%.3f s silent, %.3f s out of step, %.3f s unlike the "
                        "soundtrack)",
                        found.front().start, silent, outOfStep, unlikeAll);
    }
    const double share = all > 0 ? bad / all : 0;
    report_.notes.push_back(
        format("the sound was not the soundtrack in step for %.3f s of the %.1f s followed "
               "(%.2f %%): ",
               bad, all, 100 * share) +
        tally);
    if (share > limits_.missing) {
        report_.failures.push_back(
            format("the sound was not the soundtrack in step for %.3f s in all, %.2f %% of "
                   "the %.1f s followed (at most %.1f %%): ",
                   bad, 100 * share, all, 100 * limits_.missing) +
            tally);
    }
}

// The fade's delay that makes its lines explain the shape of the recorded fade best (its level is
// judged in the windows): the show means each level to be heard at its line's show time.
void Analysis::fitFadeDelay()
{
    // Per frame of the fade's good blocks: when it was heard, and its products with the soundtrack.
    struct Frame {
        double heard, xy, yy;
    };
    std::vector<Frame> frames;
    double xx = 0;
    for (const Block& block : blocks_) {
        if (block.verdict.kind != BlockKind::Match || heard(double(block.first)) < timing_.fadeStart) {
            continue;
        }
        for (std::size_t i = block.first; i < block.first + block.count; ++i) {
            Frame frame{heard(double(i)), 0, 0};
            for (int c = 0; c < 2; ++c) {
                const double x = recorded(i, c), y = reference((long long)i + block.lag, c);
                xx += x * x;
                frame.xy += x * y;
                frame.yy += y * y;
            }
            frames.push_back(frame);
        }
    }
    if (frames.empty()) {
        return;
    }
    // What is left of the recording after the best scaled copy of the model, for a delay.
    const auto residual = [&](double delay) {
        double xy = 0, yy = 0;
        for (const Frame& frame : frames) {
            const double gain = fade_.level(frame.heard - delay);
            xy += gain * frame.xy;
            yy += gain * gain * frame.yy;
        }
        return yy > 0 ? xx - xy * xy / yy : xx;
    };
    // Every 10 ms, then every millisecond around the best.
    const int earliest = int(std::lround(kEarliestDelay * 1000)),
              latest = int(std::lround(kLatestDelay * 1000));
    const auto best = [&](int from, int to, int step) {
        int found = from;
        double least = std::numeric_limits<double>::infinity();
        for (int ms = std::max(from, earliest); ms <= std::min(to, latest); ms += step) {
            const double r = residual(ms / 1000.0);
            if (r < least) {
                least = r;
                found = ms;
            }
        }
        return found;
    };
    const int coarse = best(earliest, latest, 10);
    const int ms = best(coarse - 10, coarse + 10, 1);
    fadeDelay_ = ms / 1000.0;
    report_.fadeDelay = fadeDelay_;
    const std::string text =
        format("the fade's levels were heard %.3f s %s their lines%s", std::fabs(fadeDelay_),
               fadeDelay_ < 0 ? "before" : "after",
               ms == earliest || ms == latest ? " (the end of the delays searched)" : "");
    report_.notes.push_back(text);
    if (std::fabs(fadeDelay_) > limits_.fadeDelay) {
        report_.failures.push_back(text + format(" (at most %.3f s either way)", limits_.fadeDelay));
    }
}

void Analysis::checkWindows()
{
    const double end = heard(double(in_.recording.frames()));
    struct Tally {
        int total = 0, checked = 0; // in the recording, judged
        std::vector<std::string> faults;
    };
    Tally steady, fade, after;
    std::size_t next = 0; // the first block not yet placed in a window
    for (double start = 0; start + kWindow <= end; start += kWindow) {
        Window w;
        w.showTime = start;
        if (start >= timing_.steadyFrom && start + kWindow <= timing_.fadeStart - kWindow) {
            w.kind = Window::Kind::Steady;
        } else if (start >= timing_.fadeStart && start + kWindow <= followed_) {
            w.kind = Window::Kind::Fade;
        } else if (start >= lastLine_ + 1) {
            w.kind = Window::Kind::After;
        } else {
            w.kind = Window::Kind::Between;
        }
        Tally* tally = w.kind == Window::Kind::Steady  ? &steady
                       : w.kind == Window::Kind::Fade  ? &fade
                       : w.kind == Window::Kind::After ? &after
                                                       : nullptr;
        if (tally) {
            ++tally->total;
        }

        if (w.kind == Window::Kind::After) {
            const long long lag = blocks_.empty() ? 0 : blocks_.back().lag;
            const auto first = std::size_t(frameAt(start));
            const std::size_t count = std::min(std::size_t(kWindow * kRate), in_.recording.frames() - first);
            const Sums sums = compare(first, count, lag, fadeDelay_).plain;
            const double recordedLevel = std::sqrt((sums.xx[0] + sums.xx[1]) / double(2 * count));
            const double referenceLevel = std::sqrt((sums.yy[0] + sums.yy[1]) / double(2 * count));
            w.late = late(lag, first);
            w.musicTime = start - w.late;
            w.gain[0] = w.gain[1] = referenceLevel > 0 ? recordedLevel / referenceLevel : recordedLevel;
            w.expected = 0;
            const bool silent = referenceLevel >= kQuiet ? recordedLevel < limits_.silence * referenceLevel
                                                         : recordedLevel < 3;
            w.state = silent ? Window::State::Good : Window::State::Failed;
            ++after.checked;
            if (!silent) {
                after.faults.push_back(
                    format("at show time %.1f s, after the end, the sound is at %.3f of the "
                           "soundtrack (at most %.2f)",
                           start, w.gain[0], limits_.silence));
            }
            report_.windows.push_back(w);
            continue;
        }

        // The blocks that start in this window.
        Comparison sums;
        bool disturbed = false, any = false, quiet = true;
        while (next < blocks_.size() && heard(double(blocks_[next].first)) < start) {
            ++next;
        }
        std::size_t i = next;
        for (; i < blocks_.size() && heard(double(blocks_[i].first)) < start + kWindow; ++i) {
            const Block& block = blocks_[i];
            if (!any) {
                w.late = late(block);
                w.musicTime = start - w.late;
            }
            any = true;
            disturbed = disturbed || block.bad;
            quiet = quiet && block.verdict.kind == BlockKind::Quiet;
            sums.add(compare(block.first, block.count, block.lag, fadeDelay_));
        }
        next = i;
        // The model's own gain on the unscaled soundtrack: 1 outside the fade.
        double modelGain = 0, referenceEnergy = 0;
        for (int c = 0; c < 2; ++c) {
            w.correlation[c] = sums.model.correlation(c);
            w.gain[c] = sums.plain.gain(c);
            modelGain += sums.scaled[c];
            referenceEnergy += sums.plain.yy[c];
        }
        w.expected = referenceEnergy > 0 ? modelGain / referenceEnergy : 1;
        if (!any) {
            w.state = Window::State::Missing;
        } else if (disturbed) {
            // Judged as part of a disturbance.
            w.state = Window::State::Disturbed;
            if (tally) {
                ++tally->checked;
            }
        } else if (quiet) {
            w.state = Window::State::Quiet;
        } else {
            w.state = Window::State::Good;
            if (tally) {
                ++tally->checked;
                const double tolerance = w.kind == Window::Kind::Fade ? limits_.fadeLevel : limits_.level;
                for (int c = 0; c < 2; ++c) {
                    const char* side = c == 0 ? "left" : "right";
                    if (std::sqrt(sums.plain.yy[c] / (kWindow * kRate)) < kQuiet) {
                        continue;
                    }
                    if (w.correlation[c] < limits_.correlation) {
                        tally->faults.push_back(
                            format("at show time %.1f s the %s channel correlates %.3f with the "
                                   "soundtrack (at least %.2f)",
                                   start, side, w.correlation[c], limits_.correlation));
                        w.state = Window::State::Failed;
                    } else if (std::fabs(w.gain[c] - w.expected) > tolerance) {
                        tally->faults.push_back(
                            format("at show time %.1f s the %s channel is at %.3f of the soundtrack, "
                                   "%s %.3f",
                                   start, side, w.gain[c],
                                   w.kind == Window::Kind::Fade ? "the fade lines say" : "not", w.expected));
                        w.state = Window::State::Failed;
                    }
                }
            }
        }
        report_.windows.push_back(w);
    }

    const auto judge = [&](const char* what, const Tally& tally, int total, int needed) {
        if (!tally.faults.empty()) {
            report_.failures.push_back(format("%zu fault(s) in the %s windows; the first: %s",
                                              tally.faults.size(), what, tally.faults.front().c_str()));
            for (std::size_t i = 1; i < std::min<std::size_t>(tally.faults.size(), 5); ++i) {
                report_.notes.push_back(tally.faults[i]);
            }
        }
        if (tally.checked < needed) {
            report_.failures.push_back(format("only %d of %d %s windows could be judged (at least %d)",
                                              tally.checked, total, what, needed));
        }
    };
    const int steadyTotal = int((timing_.fadeStart - kWindow - timing_.steadyFrom) / kWindow);
    const int fadeTotal = int((followed_ - timing_.fadeStart) / kWindow);
    judge("steady", steady, steadyTotal, int(std::ceil(limits_.coverage * steadyTotal)));
    judge("fade-out", fade, fadeTotal, (fadeTotal + 1) / 2);
    judge("after-the-end", after, std::max(after.total, 1), 1);
    report_.notes.push_back(
        format("windows judged: %d of %d steady, %d of %d in the fade-out, %d after the end", steady.checked,
               steadyTotal, fade.checked, fadeTotal, after.checked));
}

void Analysis::noteStall()
{
    if (!in_.stall) {
        return;
    }
    const double stopped = in_.stall->stopped - zero_;
    const double resumed = in_.stall->resumed - zero_;
    report_.notes.push_back(
        format("the program was stopped at show time %.3f s for %.3f s", stopped, resumed - stopped));
    // The disturbances it left: the sound the output held may play out first, so they can begin
    // after the program was resumed.
    const Disturbance* first = nullptr;
    const Disturbance* last = nullptr;
    double bad = 0;
    int count = 0;
    for (const Disturbance& d : report_.disturbances) {
        if (d.end >= stopped && d.start <= resumed + kStallTrace) {
            first = first ? first : &d;
            last = &d;
            bad += d.bad;
            ++count;
        }
    }
    if (!last) {
        report_.notes.push_back("the stall left no trace in the sound");
    } else if (last->recovered) {
        report_.notes.push_back(format(
            "after the stall the music was in step again at show time %.3f s: %.3f s "
            "after the program was resumed, %.3f s after the sound was first "
            "disturbed; %d disturbance%s with %.3f s not the soundtrack in step",
            last->end, last->end - resumed, last->end - first->start, count, count == 1 ? "" : "s", bad));
    } else {
        report_.notes.push_back(
            format("after the stall the music was not in step again, up to show time %.3f s", last->end));
    }
}

void Analysis::run()
{
    if (in_.reference.frames() == 0) {
        report_.failures.push_back("the soundtrack is empty");
        return;
    }
    if (!placeRecording() || !findTimeZero() || !track()) {
        return;
    }
    fitFadeDelay();
    gatherDisturbances();
    checkWindows();
    noteStall();
}

template <typename Parse> ReadResult readLines(const std::string& path, Parse parse)
{
    std::ifstream file(path);
    if (!file) {
        return {path + ": cannot be read"};
    }
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.empty()) {
            continue;
        }
        std::istringstream fields(line);
        if (!parse(fields)) {
            return {format("%s:%d: not understood: %s", path.c_str(), number, line.c_str())};
        }
    }
    return {};
}

} // namespace

Report check(const Input& input, const ShowTiming& timing, const Limits& limits)
{
    Report report;
    Analysis(input, timing, limits, report).run();
    return report;
}

std::string windowTable(const Report& report)
{
    static const char* kinds[] = {"steady", "fade", "after", "-"};
    static const char* states[] = {"good", "FAILED", "disturbed", "quiet", "missing"};
    std::string table =
        "# show time, music time, late (s), correlation left right, level left right, expected, "
        "kind, state\n";
    for (const Window& w : report.windows) {
        table += format("%7.2f %7.2f %7.3f  %.4f %.4f  %.3f %.3f  %.3f  %s %s\n", w.showTime, w.musicTime,
                        w.late, w.correlation[0], w.correlation[1], w.gain[0], w.gain[1], w.expected,
                        kinds[int(w.kind)], states[int(w.state)]);
    }
    return table;
}

ReadResult readRawSound(const std::string& path, Sound& sound)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {path + ": cannot be read"};
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    sound.data.resize(bytes.size() / 4 * 2);
    for (std::size_t i = 0; i < sound.data.size(); ++i) {
        const auto low = std::uint16_t(static_cast<unsigned char>(bytes[2 * i]));
        const auto high = std::uint16_t(static_cast<unsigned char>(bytes[2 * i + 1]));
        sound.data[i] = float(std::int16_t(std::uint16_t(low | high << 8)));
    }
    return {};
}

ReadResult readClock(const std::string& path, std::vector<ClockRead>& clock)
{
    return readLines(path, [&](std::istringstream& fields) {
        ClockRead read;
        if (!(fields >> read.wall >> read.bytes)) {
            return false;
        }
        clock.push_back(read);
        return true;
    });
}

ReadResult readFadeLines(const std::string& path, std::vector<FadeLine>& lines)
{
    return readLines(path, [&](std::istringstream& fields) {
        FadeLine line;
        if (!(fields >> line.wall >> line.level)) {
            return false;
        }
        lines.push_back(line);
        return true;
    });
}

ReadResult readStall(const std::string& path, std::optional<Stall>& stall)
{
    return readLines(path, [&](std::istringstream& fields) {
        Stall s;
        if (!(fields >> s.stopped >> s.resumed)) {
            return false;
        }
        stall = s;
        return true;
    });
}

} // namespace SoundCheck
