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
constexpr double kStallSettled = 2.0;    // the music's lateness is noted from this long after a stall ...
constexpr double kStallSettledTo = 7.0;  // ... to this long
constexpr std::size_t kScanWindow = 256; // frames matched at a time in a run of unlike blocks
constexpr std::size_t kScanHop = 64;     // ... one window this far after the one before
constexpr int kAgree = 3;                // windows in a row a lag found in the run needs to be a place
constexpr double kDistinct = 4;          // how much more any other lag must leave unexplained
constexpr long long kNear = 8;           // frames: lags this close are one place to the windows
constexpr std::size_t kSearchStride = 2; // one in this many windows in a row that fit no lag is searched
constexpr int kSearches = 150;           // windows searched in all (each takes milliseconds)
constexpr double kScanLongest = 0.3;     // seconds: longer runs are not scanned
constexpr std::size_t kFirstSound = 44;  // frames after a dropout that give its figures (1 ms)
constexpr double kStepSpan = 0.1;        // seconds of the soundtrack whose steps they are set against

// A move by `later` frames of the music (earlier when negative): its size in milliseconds, and its way.
double moveMilliseconds(long long later)
{
    return 1000.0 * double(std::llabs(later)) / kRate;
}

const char* moveWay(long long later)
{
    return later > 0 ? "later" : "earlier";
}

std::string format(const char* pattern, auto... values)
{
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// A whole number with its thousands marked: 10,375.
std::string grouped(double value)
{
    const std::string digits = std::to_string(std::llabs(std::llround(value)));
    std::string text = std::llround(value) < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return text;
}

// Complex products written out: the library's operator checks for infinities and not-a-numbers.
Complex times(Complex a, Complex b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Fourier transforms of one size, a power of two, in place; the inverse is not scaled. The turns of
// each stage lie together: those of the stage that joins halves of `half` frames from `half` on.
class Transform {
public:
    explicit Transform(std::size_t size) : turns_(size)
    {
        for (std::size_t half = 1; half < size; half <<= 1) {
            for (std::size_t k = 0; k < half; ++k) {
                const double angle = -kPi * double(k) / double(half);
                turns_[half + k] = {std::cos(angle), std::sin(angle)};
            }
        }
    }

    void operator()(std::vector<Complex>& a, bool inverse) const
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
        for (std::size_t half = 1; half < n; half <<= 1) {
            const Complex* turns = &turns_[half];
            for (std::size_t start = 0; start < n; start += 2 * half) {
                for (std::size_t k = 0; k < half; ++k) {
                    Complex& u = a[start + k];
                    Complex& w = a[start + k + half];
                    const Complex v = times(w, inverse ? std::conj(turns[k]) : turns[k]);
                    w = u - v;
                    u = u + v;
                }
            }
        }
    }

private:
    std::vector<Complex> turns_;
};

std::size_t powerOfTwo(std::size_t atLeast)
{
    std::size_t size = 1;
    while (size < atLeast) {
        size <<= 1;
    }
    return size;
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
    // Whether the soundtrack is loud enough in channel `c`, over `frames`, for it to be judged.
    bool judged(int c, double frames) const { return std::sqrt(yy[c] / frames) >= kQuiet; }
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

// A stretch of the recording heard at one lag: recorded frames `first` to `end`.
struct Place {
    std::size_t first = 0, end = 0;
    long long lag = 0;
};

// A stretch across which the music is not followed from place to place: a silence (a dropout), or a
// run of blocks unlike the soundtrack that was not scanned.
struct Gap {
    std::size_t first = 0, end = 0;
};

// The soundtrack over the music that the recorded frames `first` to `first + count` may hold at lags
// `lowest` to `lowest + span`, transformed once for the short windows searched in them.
struct RunSearch {
    explicit RunSearch(std::size_t size) : fft(size), spectrum(size) {}

    Transform fft;
    std::vector<Complex> spectrum;
    std::vector<double> energy; // running sums of the soundtrack's energy
    std::size_t first = 0;
    long long lowest = 0, span = 0;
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
    bool fitsAt(std::size_t first, std::size_t count, long long lag) const;
    RunSearch prepareSearch(std::size_t first, std::size_t count, long long lowest, long long span) const;
    // Per lag of `run`, from its lowest on: how the `count` frames from `frame` on (inside the run)
    // correlate with the soundtrack there, -2 where the soundtrack is silent; none for silent frames.
    std::vector<double> correlations(const RunSearch& run, std::size_t frame, std::size_t count) const;
    Found searchWindow(const RunSearch& run, std::size_t frame) const;
    void addPlace(std::size_t first, std::size_t end, long long lag);
    void addGap(std::size_t first, std::size_t end);
    bool gapWithin(std::size_t first, std::size_t end) const;
    void scanRun(std::size_t firstBlock, std::size_t endBlock);
    void findPlaces();
    std::size_t blockAt(std::size_t frame) const;
    void findMoves();
    std::string moveText(std::size_t index) const;
    void checkExcursions();
    std::string restartFigures(std::size_t frame, long long lag) const;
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
    std::vector<Place> places_;      // in order; neighbours are at different lags
    std::vector<Gap> gaps_;          // in order
    std::vector<std::size_t> moves_; // per place after the first, the block in which the music moved there
    int searchesLeft_ = kSearches;
    std::optional<std::size_t> searchesEnded_; // the frame of the last search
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
    const std::vector<double> r = correlations(prepareSearch(first, count, lowest, span), first, count);
    Found found;
    if (r.empty()) {
        return found;
    }
    found.lag = lowest + (std::max_element(r.begin(), r.end()) - r.begin());
    const Sums sums = compare(first, count, found.lag, fadeDelay_).plain;
    found.fits = true;
    for (int c = 0; c < 2; ++c) {
        found.correlation[c] = sums.correlation(c);
        if (sums.judged(c, double(count)) && sums.correlation(c) < limits_.correlation) {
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
        if (sums.judged(c, double(count))) {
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

// Whether `count` frames from `first` on are the soundtrack at `lag`: each channel that the soundtrack
// is loud enough in correlates to the limit, and one is.
bool Analysis::fitsAt(std::size_t first, std::size_t count, long long lag) const
{
    const Sums sums = compare(first, count, lag, fadeDelay_).plain;
    bool judged = false;
    for (int c = 0; c < 2; ++c) {
        if (sums.judged(c, double(count))) {
            if (sums.correlation(c) < limits_.correlation) {
                return false;
            }
            judged = true;
        }
    }
    return judged;
}

RunSearch Analysis::prepareSearch(std::size_t first, std::size_t count, long long lowest,
                                  long long span) const
{
    const std::size_t length = count + std::size_t(span);
    RunSearch run(powerOfTwo(length));
    run.first = first;
    run.lowest = lowest;
    run.span = span;
    run.energy.assign(length + 1, 0);
    for (std::size_t i = 0; i < length; ++i) {
        const long long frame = (long long)(first + i) + lowest;
        run.spectrum[i] = Complex(reference(frame, 0), reference(frame, 1));
        run.energy[i + 1] = run.energy[i] + std::norm(run.spectrum[i]);
    }
    run.fft(run.spectrum, false);
    return run;
}

// The lag at which the window of kScanWindow frames from `frame` on matches the soundtrack best, over
// the run's lags. It fits when it correlates per channel to the limit and stands out: a short window
// of a tonal stretch can match the music a period or a beat away almost as well, so the lags around
// the best, down its slopes, are left out, and the best of the rest must leave kDistinct times the
// share of the window unexplained. (Sound that is the soundtrack leaves almost none.)
std::vector<double> Analysis::correlations(const RunSearch& run, std::size_t frame, std::size_t count) const
{
    const std::size_t size = run.spectrum.size();
    const std::size_t offset = frame - run.first;
    std::vector<Complex> x(size);
    double xEnergy = 0;
    for (std::size_t i = 0; i < count; ++i) {
        x[offset + i] = Complex(recorded(frame + i, 0), recorded(frame + i, 1));
        xEnergy += std::norm(x[offset + i]);
    }
    if (xEnergy <= 0) {
        return {};
    }
    run.fft(x, false);
    for (std::size_t i = 0; i < size; ++i) {
        x[i] = times(run.spectrum[i], std::conj(x[i]));
    }
    run.fft(x, true);
    std::vector<double> r(std::size_t(run.span) + 1, -2);
    for (std::size_t shift = 0; shift < r.size(); ++shift) {
        const double energy = run.energy[offset + shift + count] - run.energy[offset + shift];
        if (energy > xEnergy * 1e-6) {
            r[shift] = x[shift].real() / double(size) / std::sqrt(xEnergy * energy);
        }
    }
    return r;
}

Found Analysis::searchWindow(const RunSearch& run, std::size_t frame) const
{
    const std::vector<double> r = correlations(run, frame, kScanWindow);
    Found found;
    if (r.empty()) {
        return found;
    }
    const std::size_t shifts = r.size();
    const auto best = std::size_t(std::max_element(r.begin(), r.end()) - r.begin());
    std::size_t low = best, high = best;
    while (low > 0 && r[low - 1] <= r[low]) {
        --low;
    }
    while (high + 1 < shifts && r[high + 1] <= r[high]) {
        ++high;
    }
    double runnerUp = -2;
    for (std::size_t shift = 0; shift < shifts; ++shift) {
        if (shift < low || shift > high) {
            runnerUp = std::max(runnerUp, r[shift]);
        }
    }
    found.lag = run.lowest + (long long)best;
    const auto remainder = [](double correlation) { // the share of the window a lag leaves unexplained
        const double c = std::clamp(correlation, 0.0, 1.0);
        return 1 - c * c;
    };
    found.fits =
        remainder(runnerUp) >= kDistinct * remainder(r[best]) && fitsAt(frame, kScanWindow, found.lag);
    return found;
}

void Analysis::addPlace(std::size_t first, std::size_t end, long long lag)
{
    if (!places_.empty() && places_.back().lag == lag) {
        places_.back().end = std::max(places_.back().end, end);
    } else {
        places_.push_back({first, end, lag});
    }
}

void Analysis::addGap(std::size_t first, std::size_t end)
{
    if (!gaps_.empty() && gaps_.back().end >= first) {
        gaps_.back().end = std::max(gaps_.back().end, end);
    } else {
        gaps_.push_back({first, end});
    }
}

bool Analysis::gapWithin(std::size_t first, std::size_t end) const
{
    return std::any_of(gaps_.begin(), gaps_.end(),
                       [&](const Gap& gap) { return gap.first < end && gap.end > first; });
}

// The places in a run of blocks unlike the soundtrack, from short windows. Each window is matched
// first at the lags around the run: the place's before it and the block's after it. Of the windows in a
// row that fit neither, one in kSearchStride is searched a second either way, while searches are left;
// a lag found so is then matched at every window of the run. Windows in a row at one lag make a
// place, and a lag found in the run needs kAgree of them. A silent window is a dropout; sound too
// quiet to judge, or that fits no lag, lies between places.
void Analysis::scanRun(std::size_t firstBlock, std::size_t endBlock)
{
    const Block& head = blocks_[firstBlock];
    const Block& tail = blocks_[endBlock - 1];
    const std::size_t first = head.first, end = tail.first + tail.count;
    const long long before = places_.empty() ? head.lag : places_.back().lag;
    const long long after = endBlock < blocks_.size() && blocks_[endBlock].verdict.kind == BlockKind::Match
                                ? blocks_[endBlock].lag
                                : tail.lag;
    const long long around[] = {before, after};

    enum class State { Silent, Quiet, Open, Fits };
    struct Slot {
        std::size_t frame = 0;
        State state = State::Open;
        long long lag = 0;
    };
    std::vector<Slot> slots;
    for (std::size_t frame = first; frame + kScanWindow <= end; frame += kScanHop) {
        Slot slot{frame};
        const Sums sums = compare(frame, kScanWindow, before, fadeDelay_).plain;
        const double xx = sums.xx[0] + sums.xx[1], yy = sums.yy[0] + sums.yy[1];
        const bool judged = std::max(sums.yy[0], sums.yy[1]) >= kQuiet * kQuiet * double(kScanWindow);
        if (judged && xx < kSilentShare * yy) {
            slot.state = State::Silent;
        } else if (xx < kQuiet * kQuiet * double(2 * kScanWindow)) {
            slot.state = State::Quiet;
        } else {
            for (const long long lag : around) {
                if (fitsAt(frame, kScanWindow, lag)) {
                    slot.state = State::Fits;
                    slot.lag = lag;
                    break;
                }
            }
        }
        slots.push_back(slot);
    }

    std::optional<RunSearch> search; // made for the first window searched
    std::size_t inRow = 0;
    for (Slot& slot : slots) {
        if (slot.state != State::Open) {
            inRow = 0;
            continue;
        }
        if (inRow++ % kSearchStride != 0 || searchesLeft_ == 0) {
            continue;
        }
        if (--searchesLeft_ == 0) {
            searchesEnded_ = slot.frame;
        }
        if (!search) {
            const auto second = (long long)kRate;
            const long long lowest = std::min({before, after, head.lag}) - second;
            const long long highest = std::max({before, after, head.lag}) + second;
            search = prepareSearch(first, end - first, lowest, highest - lowest);
        }
        const Found found = searchWindow(*search, slot.frame);
        if (!found.fits) {
            continue;
        }
        const auto near = std::find_if(std::begin(around), std::end(around),
                                       [&](long long lag) { return std::llabs(lag - found.lag) <= kNear; });
        if (near != std::end(around)) {
            slot.state = State::Fits;
            slot.lag = *near;
            continue;
        }
        for (Slot& other : slots) {
            if (other.state == State::Open && fitsAt(other.frame, kScanWindow, found.lag)) {
                other.state = State::Fits;
                other.lag = found.lag;
            }
        }
    }

    struct Group {
        long long lag = 0;
        std::size_t first = 0, end = 0;
        int windows = 0;
    };
    std::optional<Group> group;
    const auto close = [&] {
        if (group && (group->lag == before || group->lag == after || group->windows >= kAgree)) {
            addPlace(group->first, group->end, group->lag);
        }
        group.reset();
    };
    for (const Slot& slot : slots) {
        if (slot.state == State::Fits && group && group->lag == slot.lag) {
            group->end = slot.frame + kScanWindow;
            ++group->windows;
            continue;
        }
        close();
        if (slot.state == State::Fits) {
            group = Group{slot.lag, slot.frame, slot.frame + kScanWindow, 1};
        } else if (slot.state == State::Silent) {
            addGap(slot.frame, slot.frame + kScanWindow);
        }
    }
    close();
}

// The places the music was heard at, in order: the matching blocks, and in each run of blocks unlike
// the soundtrack (of at most kScanLongest) what its windows find.
void Analysis::findPlaces()
{
    for (std::size_t i = 0; i < blocks_.size();) {
        const Block& block = blocks_[i];
        if (block.verdict.kind != BlockKind::Mismatch) {
            if (block.verdict.kind == BlockKind::Match) {
                addPlace(block.first, block.first + block.count, block.lag);
            } else if (block.verdict.kind == BlockKind::Silent) {
                addGap(block.first, block.first + block.count);
            }
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < blocks_.size() && blocks_[j].verdict.kind == BlockKind::Mismatch) {
            ++j;
        }
        const std::size_t end = blocks_[j - 1].first + blocks_[j - 1].count;
        if (double(end - block.first) <= kScanLongest * kRate) {
            scanRun(i, j);
        } else {
            addGap(block.first, end);
        }
        i = j;
    }
    if (searchesEnded_) {
        report_.notes.push_back(
            format("the %d searches of short windows ran out at show time %.2f s: after it, "
                   "the sound unlike the soundtrack was matched only at the lags around it",
                   kSearches, heard(double(*searchesEnded_))));
    }
}

std::size_t Analysis::blockAt(std::size_t frame) const
{
    const std::size_t first = blocks_.front().first;
    return frame < first ? 0 : std::min((frame - first) / kBlock, blocks_.size() - 1);
}

// Each move is placed in the block where the music left the place it was in, or, when it came back
// after a gap (a dropout, or a run not looked into), where the gap ended.
void Analysis::findMoves()
{
    for (std::size_t i = 1; i < places_.size(); ++i) {
        std::size_t left = places_[i - 1].end;
        for (const Gap& gap : gaps_) {
            if (gap.end > left && gap.first < places_[i].first) {
                left = std::min(gap.end, places_[i].first);
            }
        }
        moves_.push_back(blockAt(left));
    }
}

// Move `index`: from place `index` to the next.
std::string Analysis::moveText(std::size_t index) const
{
    const long long to = places_[index + 1].lag;
    const long long later = places_[index].lag - to; // frames
    const std::size_t frame = blocks_[moves_[index]].first;
    return format("move %zu: at show time %.2f s the music moved %.1f ms %s (%lld frames), now %.3f s late",
                  index + 1, heard(double(frame)), moveMilliseconds(later), moveWay(later), std::llabs(later),
                  late(to, frame));
}

// An excursion: sound heard at other places than the one before it, with no silence, until the music
// is back within half the farthest it went from that place.
void Analysis::checkExcursions()
{
    for (std::size_t i = 0; i + 2 < places_.size();) {
        const long long home = places_[i].lag;
        long long farthest = 0;
        std::size_t back = 0;
        for (std::size_t j = i + 1; j < places_.size(); ++j) {
            if (gapWithin(places_[j - 1].end, places_[j].first)) {
                break;
            }
            const long long away = std::llabs(places_[j].lag - home);
            if (j > i + 1 && 2 * away <= farthest) {
                back = j;
                break;
            }
            if (away <= kNear) {
                break;
            }
            farthest = std::max(farthest, away);
        }
        if (back == 0) {
            ++i;
            continue;
        }
        const Place& out = places_[i + 1];
        const Place& last = places_[back - 1];
        const long long went = home - out.lag, returned = last.lag - places_[back].lag;
        report_.failures.push_back(format(
            "excursion: at show time %.2f s the music moved %.1f ms %s for %.0f ms and back %.1f ms %s at "
            "show time %.2f s, to %.1f ms from where it was, with sound throughout (moves %zu to %zu)",
            heard(double(blocks_[moves_[i]].first)), moveMilliseconds(went), moveWay(went),
            1000 * (heard(double(last.end)) - heard(double(out.first))), moveMilliseconds(returned),
            moveWay(returned), heard(double(blocks_[moves_[back - 1]].first)),
            moveMilliseconds(places_[back].lag - home), i + 1, back));
        i = back;
    }
}

// The first millisecond of sound from `frame` on against the soundtrack at `lag`: its level, and its
// largest step from one frame to the next (from the silence into it too) against the soundtrack's
// own steps around there.
std::string Analysis::restartFigures(std::size_t frame, long long lag) const
{
    const std::size_t end = std::min(frame + kFirstSound, in_.recording.frames());
    double xy = 0, yy = 0, step = 0;
    for (std::size_t i = frame; i < end; ++i) {
        for (int c = 0; c < 2; ++c) {
            const double x = recorded(i, c), y = reference((long long)i + lag, c);
            xy += x * y;
            yy += y * y;
            if (i > 0) {
                step = std::max(step, std::fabs(x - recorded(i - 1, c)));
            }
        }
    }
    std::vector<double> steps;
    const long long music = (long long)frame + lag;
    const auto around = (long long)std::llround(kStepSpan / 2 * kRate);
    for (long long m = music - around; m < music + around; ++m) {
        for (int c = 0; c < 2; ++c) {
            steps.push_back(std::fabs(reference(m, c) - reference(m - 1, c)));
        }
    }
    if (yy <= 0) {
        return format("the sound came back where the soundtrack is silent, its largest step %s",
                      grouped(step).c_str());
    }
    const double fade = gainAt(frame, fadeDelay_);
    return format("the sound came back at gain %.2f in its first ms%s, its largest step %s (the music's p99 "
                  "step there: %s)",
                  xy / yy, fade < 1 ? format(" (the fade-out's level there: %.2f)", fade).c_str() : "",
                  grouped(step).c_str(), grouped(percentile(steps, 0.99)).c_str());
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
    const Block* previousGood = nullptr;
    std::size_t nextMove = 0;
    double silentStart = -1;
    int dropouts = 0;
    const std::size_t moves = moves_.size();
    double dropped = 0;                      // seconds of silence in the dropouts
    double bad = 0, all = 0;                 // seconds of bad blocks, and of blocks
    std::vector<std::vector<double>> unlike; // per disturbance, its blocks' correlations
    for (std::size_t index = 0; index < blocks_.size(); ++index) {
        const Block& block = blocks_[index];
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
            // Its figures at the lag the music has after it.
            const auto after = std::find_if(places_.begin(), places_.end(),
                                            [&](const Place& place) { return place.end > to; });
            report_.notes.push_back(format("dropout %d: ", dropouts) +
                                    restartFigures(to, after != places_.end() ? after->lag : block.lag));
        }
        for (; nextMove < moves_.size() && moves_[nextMove] <= index; ++nextMove) {
            report_.notes.push_back(moveText(nextMove));
        }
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
    std::string tally = format("%d dropout%s (%.3f s of silence), %zu move%s of the music, %zu disturbance%s",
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
                    if (!sums.plain.judged(c, kWindow * kRate)) {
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
    // How far from in step the music settled: the matching blocks from kStallSettled to
    // kStallSettledTo after the program was resumed, or to the end of the followed stretch.
    double earliest = std::numeric_limits<double>::infinity(), latest = -earliest, end = 0;
    for (const Block& block : blocks_) {
        const double start = heard(double(block.first));
        if (block.verdict.kind == BlockKind::Match && start >= resumed + kStallSettled &&
            start < resumed + kStallSettledTo) {
            earliest = std::min(earliest, late(block));
            latest = std::max(latest, late(block));
            end = heard(double(block.first + block.count)) - resumed;
        }
    }
    const std::string span = end >= kStallSettledTo - 0.05
                                 ? format("%.0f-%.0f", kStallSettled, kStallSettledTo)
                                 : format("%.0f-%.1f", kStallSettled, end);
    if (end > 0) {
        report_.notes.push_back(format("%s s after the stall the music was %.1f to %.1f ms late",
                                       span.c_str(), 1000 * earliest, 1000 * latest));
    } else if (resumed + kStallSettled >= followed_) {
        report_.notes.push_back(
            format("%.0f s after the stall the sound was no longer followed", kStallSettled));
    } else {
        report_.notes.push_back(format("%.0f-%.0f s after the stall no block matched the soundtrack",
                                       kStallSettled, kStallSettledTo));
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
    findPlaces();
    findMoves();
    gatherDisturbances();
    checkExcursions();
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
