#include "platform/audio/Mix.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Platform::Audio {

namespace {

// One side of the sample at a fractional frame position; silence outside the sample.
float valueAt(const Sample& sample, int side, double position)
{
    if (!(position > -1.0) || position >= static_cast<double>(sample.frames())) return 0.0f;
    double whole = std::floor(position);
    auto frame = static_cast<long long>(whole);
    auto at = [&](long long i) {
        return i >= 0 && static_cast<std::size_t>(i) < sample.frames()
                   ? sample.data[2 * std::size_t(i) + side]
                   : 0.0f;
    };
    float a = at(frame), b = at(frame + 1);
    float fraction = static_cast<float>(position - whole);
    return a + (b - a) * fraction;
}

// A track in the middle of a move has not ended: it goes on where the clock puts it.
bool ended(const Track& track)
{
    if (track.moveLeft > 0) return false;
    double lastStart = track.position - std::max(track.leftLag, track.rightLag);
    return lastStart >= static_cast<double>(track.sample->frames());
}

std::int16_t toSample16(float value)
{
    float scaled = value * 32767.0f;
    if (scaled >= 32767.0f) return 32767;
    if (scaled > -32768.0f) return static_cast<std::int16_t>(std::lrint(scaled));
    if (scaled <= -32768.0f) return -32768;
    return 0; // not a number
}

// Starts `track` again after a silence: the second half of a move that lasts twice `kMoveFade`, so
// that it jumps to `to` on the next frame mixed, silent, and fades in over `kMoveFade` from there.
void fadeIn(Track& track, double to, unsigned outputRate)
{
    track.moveLeft = moveFadeFrames(outputRate);
    track.moveFrames = 2 * track.moveLeft;
    track.moveTo = to;
}

} // namespace

unsigned moveFadeFrames(unsigned outputRate)
{
    const long half = std::lround(std::chrono::duration<double>(kMoveFade).count() * outputRate / 2);
    return 2 * unsigned(std::max(half, 1L)); // at least the old place's frame and the silent middle
}

Clock::duration framesLength(std::int64_t frames, unsigned rate)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frames) / rate));
}

std::optional<Track> startTrack(std::shared_ptr<const Sample> sample, unsigned outputRate, float left,
                                float right, float disparity, float pitch)
{
    if (!(pitch > 0.0f) || !std::isfinite(pitch) || !std::isfinite(disparity)) return std::nullopt;
    if (sample->rate == 0 || outputRate == 0) return std::nullopt;
    Track track;
    track.step = double(pitch) * sample->rate / outputRate;
    // The delay is in output seconds; the clock counts sample frames.
    double lag = std::abs(double(disparity)) * outputRate * track.step;
    (disparity > 0.0f ? track.rightLag : track.leftLag) = lag;
    track.left = left;
    track.right = right;
    track.playing = true;
    track.sample = std::move(sample);
    return track;
}

Heard OutputClock::next(std::optional<OutputReport> reported, Clock::time_point now, Clock::duration length)
{
    const bool usable = reported && reported->heardAt >= now;
    Heard heard;
    if (ranDry_ || !following_) {
        heard = {usable ? reported->heardAt : now, ranDry_};
        far_.clear();
    } else if (!usable) {
        heard.at = *following_;
    } else if (const Clock::duration off = reported->heardAt - *following_;
               std::chrono::abs(off) < kOutputJump) {
        heard.at = *following_ + off / 16;
        far_.clear();
    } else if (const auto agrees = std::find_if(far_.begin(), far_.end(),
                                                [&](const Far& far) {
                                                    return far.report != reported->number &&
                                                           std::chrono::abs(off - far.off) <= kReportsAgree;
                                                });
               agrees != far_.end()) {
        heard.at = *following_ + agrees->off + (off - agrees->off) / 2; // another report agrees: a jump
        far_.clear();
    } else {
        if (far_.empty() || far_.back().report != reported->number) {
            if (far_.size() == kFarKept) far_.erase(far_.begin());
            far_.push_back({off, reported->number});
        }
        heard.at = *following_;
    }
    ranDry_ = false;
    following_ = heard.at + length;
    return heard;
}

void keepInStep(std::span<Track> tracks, Clock::time_point heardAt, unsigned outputRate, bool afterSilence)
{
    const double tolerance = std::chrono::duration<double>(kInStepTolerance).count() * outputRate;
    for (Track& track : tracks) {
        if (!track.playing) continue;
        if (!track.heardFrom) {
            if (afterSilence) fadeIn(track, track.position, outputRate);
            continue;
        }
        // Whole output frames since frame 0 was due, as the track's clock counts them: a track at
        // pitch 1 and the output's rate then plays its own samples, never values interpolated
        // between two of them (which would dull the top octave for as long as it plays).
        const double frames = std::round(std::chrono::duration<double>(heardAt - *track.heardFrom).count() * outputRate);
        const double due = frames * track.step;
        if (!track.placed) {
            track.position = due;
            track.placed = true;
        } else if (afterSilence) {
            fadeIn(track, due, outputRate);
        } else if (track.moveLeft == 0 && std::abs(track.position - due) > tolerance * track.step) {
            track.moveFrames = track.moveLeft = moveFadeFrames(outputRate);
            track.moveTo = (frames + track.moveFrames / 2) * track.step;
        }
    }
}

void MasterLevel::set(float left, float right)
{
    left_ = left;
    right_ = right;
    point_.reset();
}

void MasterLevel::glideTo(float left, float right, Clock::time_point at, std::optional<Clock::time_point> from)
{
    point_ = Point{left, right, at, from};
}

void MasterLevel::catchUp(Clock::time_point heardAt)
{
    if (!point_ || !levelFrom_) return;
    const Point& point = *point_;
    // The line starts where the volume is, or where it is held until; past the point it holds there.
    const Clock::time_point start = std::max(*levelFrom_, point.from.value_or(*levelFrom_));
    if (heardAt <= start) return;
    const bool finite = std::isfinite(left_) && std::isfinite(right_) && std::isfinite(point.left) &&
                        std::isfinite(point.right);
    if (heardAt >= point.at || !finite) {
        left_ = point.left;
        right_ = point.right;
        return;
    }
    const double share = std::chrono::duration<double>(heardAt - start) / (point.at - start);
    left_ = static_cast<float>(left_ + (double(point.left) - left_) * share);
    right_ = static_cast<float>(right_ + (double(point.right) - right_) * share);
}

MasterVolume MasterLevel::next(Clock::time_point heardAt, std::size_t frames, unsigned outputRate,
                               bool afterSilence)
{
    if (afterSilence) catchUp(heardAt);
    levelFrom_ = heardAt + framesLength(std::int64_t(frames), outputRate);
    if (!point_) return {left_, right_};
    const Point point = *point_;
    // The buffer's frames on which the glide begins and ends, drawn again at every buffer.
    const auto framesTo = [&](Clock::time_point t) {
        return std::chrono::duration<double>(t - heardAt).count() * outputRate;
    };
    const double end = framesTo(point.at);
    const double begin = std::clamp(point.from ? framesTo(*point.from) : 0.0, 0.0, std::max(end, 0.0));
    const auto buffer = double(frames);
    if (begin >= buffer) return {left_, right_}; // held through this buffer
    const bool finite = std::isfinite(left_) && std::isfinite(right_) && std::isfinite(point.left) &&
                        std::isfinite(point.right);
    // Up to the glide's begin, the volume in force; a level that is not finite applies there at once.
    MasterVolume volume{point.left, point.right, finite ? std::max(end, 0.0) : begin, left_, right_, begin};
    if (!finite || !(end > buffer)) {
        // The point is reached within this buffer (or was passed): held from there on.
        set(point.left, point.right);
    } else {
        const double share = (buffer - begin) / (end - begin);
        left_ = static_cast<float>(left_ + (double(point.left) - left_) * share);
        right_ = static_cast<float>(right_ + (double(point.right) - right_) * share);
    }
    return volume;
}

void mixTracks(std::span<Track> tracks, MasterVolume master, std::span<std::int16_t> out)
{
    std::size_t frames = out.size() / 2;
    // A glide's level on frame f between its begin and end: from + step * (f - begin).
    const double length = master.glideEnd - master.glideBegin;
    const double leftStep = length > 0 ? (double(master.left) - master.fromLeft) / length : 0;
    const double rightStep = length > 0 ? (double(master.right) - master.fromRight) / length : 0;
    for (std::size_t f = 0; f < frames; ++f) {
        float left = 0.0f, right = 0.0f;
        for (Track& track : tracks) {
            if (!track.playing) continue;
            if (ended(track)) {
                track.playing = false;
                continue;
            }
            float gain = 1.0f;
            if (track.moveLeft > 0) {
                // The fade's frame n: out where the track was, the jump at the silent middle, then in.
                const unsigned n = track.moveFrames - track.moveLeft;
                --track.moveLeft;
                if (n == track.moveFrames / 2) track.position = track.moveTo;
                gain = static_cast<float>(std::abs(std::cos(std::numbers::pi * n / track.moveFrames)));
            }
            left += valueAt(*track.sample, 0, track.position - track.leftLag) * track.left * gain;
            right += valueAt(*track.sample, 1, track.position - track.rightLag) * track.right * gain;
            track.position += track.step;
        }
        float masterLeft = master.left, masterRight = master.right;
        if (double(f) < master.glideEnd) {
            const double along = std::max(double(f) - master.glideBegin, 0.0);
            masterLeft = static_cast<float>(master.fromLeft + leftStep * along);
            masterRight = static_cast<float>(master.fromRight + rightStep * along);
        }
        out[2 * f] = toSample16(left * masterLeft);
        out[2 * f + 1] = toSample16(right * masterRight);
    }
    for (Track& track : tracks) {
        if (track.playing && ended(track)) track.playing = false;
    }
}

} // namespace Platform::Audio
