#include "platform/audio/Mixer.hpp"

#include <RtAudio.h>
#include <alsa/asoundlib.h>

#include <exception>
#include <iostream>
#include <thread>
#include <vector>

namespace Platform::Audio {

// ---- the shared table -----------------------------------------------------------------------------

TrackTable::TrackTable(unsigned trackCount) : tracks_(trackCount) {}

bool TrackTable::play(Track track)
{
    // The slot's previous sample is released here, after the lock, never by the audio thread.
    Track previous;
    std::lock_guard guard(lock_);
    for (Track& slot : tracks_) {
        if (!slot.playing) {
            previous = std::move(slot);
            slot = std::move(track);
            return true;
        }
    }
    return false;
}

void TrackTable::setMasterVolume(float left, float right)
{
    std::lock_guard guard(lock_);
    master_ = {left, right};
}

void TrackTable::stop(const Sample* sample)
{
    std::lock_guard guard(lock_);
    for (Track& track : tracks_) {
        if (track.sample.get() == sample) track.playing = false;
    }
}

void TrackTable::stopAll()
{
    std::lock_guard guard(lock_);
    for (Track& track : tracks_)
        track.playing = false;
}

bool TrackTable::started(const Sample* sample)
{
    std::lock_guard guard(lock_);
    for (const Track& track : tracks_) {
        if (track.playing && track.sample.get() == sample && track.position == 0) return false;
    }
    return true;
}

void TrackTable::render(std::span<std::int16_t> out) noexcept
{
    std::lock_guard guard(lock_);
    MasterVolume master = master_; // read here, under the lock, not inside the call
    mixTracks(tracks_, master, out);
}

// ---- the device -----------------------------------------------------------------------------------

namespace {

int renderBuffer(void* output, void*, unsigned int frames, double, RtAudioStreamStatus, void* table)
{
    static_cast<TrackTable*>(table)->render({static_cast<std::int16_t*>(output), 2 * std::size_t(frames)});
    return 0;
}

// RtAudio's error callback carries no user data: the program name of the last mixer that opened a
// stream is kept here for it.
std::mutex& reportLock()
{
    static std::mutex lock;
    return lock;
}

std::string& reportProgram()
{
    static std::string program;
    return program;
}

void reportAudioError(RtAudioError::Type type, const std::string& text)
{
    if (type == RtAudioError::DEBUG_WARNING) return;
    std::lock_guard guard(reportLock());
    std::cerr << reportProgram() << ": audio: " << text << std::endl;
}

// ALSA writes its own complaints about missing cards straight to standard error; the mixer says
// in one line what matters (no device), so they are dropped.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The first sound system compiled into RtAudio that reports an output device, probed with its
// warnings off (a machine without sound makes every system complain); null when none has one.
std::unique_ptr<RtAudio> openOutputSystem()
{
    snd_lib_error_set_handler(&quietAlsa);
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    for (const RtAudio::Api api : apis) {
        if (api == RtAudio::RTAUDIO_DUMMY) continue;
        auto audio = std::make_unique<RtAudio>(api);
        audio->showWarnings(false);
        if (audio->getDeviceCount() > 0) {
            audio->showWarnings(true);
            return audio;
        }
    }
    return nullptr;
}

} // namespace

// Read by LeakSanitizer in sanitizer builds, ignored otherwise. RtAudio's PulseAudio back end never
// releases the operations of its device query, which libpulse allocated: with a sound server present
// every program that opens a mixer would be reported for them. The report's stack ends inside libpulse
// (built without frame pointers), so what is allocated there is what goes unreported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libpulse.so\n";
}

Mixer::Mixer(std::string program, unsigned trackCount, unsigned frequency, unsigned bufferFrames)
    : program_(std::move(program)), frequency_(frequency)
{
    auto table = std::make_unique<TrackTable>(trackCount);
    std::unique_ptr<RtAudio> audio;
    try {
        audio = openOutputSystem();
        if (audio) {
            {
                std::lock_guard guard(reportLock());
                reportProgram() = program_;
            }
            RtAudio::StreamParameters output;
            output.deviceId = audio->getDefaultOutputDevice();
            output.nChannels = 2;
            RtAudio::StreamOptions options;
            options.streamName = program_;
            unsigned int frames = bufferFrames;
            audio->openStream(&output, nullptr, RTAUDIO_SINT16, frequency, &frames, &renderBuffer,
                              table.get(), &options, &reportAudioError);
            audio->startStream();
        }
    } catch (const std::exception&) {
        // Any failure to get a running stream counts as having no device (the library's own noise on
        // standard error may say more).
    }
    if (audio && audio->isStreamRunning()) {
        tracks_ = std::move(table);
        audio_ = std::move(audio);
        return;
    }
    audio.reset(); // closes a stream that opened but did not start, before the table goes
    std::cerr << program_ << ": audio: no output device; continuing without sound" << std::endl;
}

Mixer::~Mixer()
{
    shutdown();
}

SampleHandle Mixer::load(const std::string& path, float volume)
{
    if (!hasOutput()) return {};
    DecodeResult decoded = decodeSampleFile(path, volume);
    if (!decoded.ok()) {
        std::cerr << program_ << ": audio: " << decoded.error << std::endl;
        return {};
    }
    return {std::make_shared<const Sample>(std::move(decoded.sample))};
}

void Mixer::play(const SampleHandle& sample, float left, float right, float disparity, float pitch)
{
    if (!hasOutput() || !sample) return;
    std::optional<Track> track = startTrack(sample.sample, frequency_, left, right, disparity, pitch);
    if (!track) {
        std::cout << "WARNING: audio: cannot play a sample at pitch " << pitch << " with disparity "
                  << disparity << std::endl;
        return;
    }
    tracks_->play(std::move(*track));
}

void Mixer::waitForStart(const SampleHandle& sample, std::chrono::milliseconds limit)
{
    if (!hasOutput() || !sample) return;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!tracks_->started(sample.sample.get()) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Mixer::setMasterVolume(float left, float right)
{
    if (hasOutput()) tracks_->setMasterVolume(left, right);
}

void Mixer::stop(const SampleHandle& sample)
{
    if (hasOutput() && sample) tracks_->stop(sample.sample.get());
}

void Mixer::stopAll()
{
    if (hasOutput()) tracks_->stopAll();
}

void Mixer::shutdown()
{
    if (audio_) {
        try {
            if (audio_->isStreamRunning()) audio_->stopStream();
            if (audio_->isStreamOpen()) audio_->closeStream();
        } catch (const std::exception&) {
            // Closing is best effort; deleting the library's object below closes what is left.
        }
        audio_.reset();
    }
    tracks_.reset();
}

} // namespace Platform::Audio
