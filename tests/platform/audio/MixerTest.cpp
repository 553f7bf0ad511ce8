#include "AudioTestSupport.hpp"

#include "platform/audio/Mixer.hpp"
#include "support/ScratchFiles.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace Platform::Audio;
using AudioTest::silent;

const std::string soundtrack = TestSupport::sourceFile("music/Verannos.ogg").string();

Track track(std::shared_ptr<const Sample> sample, float pitch = 1)
{
    return startTrack(std::move(sample), 44100, 1, 1, 0, pitch).value();
}

std::vector<std::int16_t> render(TrackTable& table, std::size_t frames)
{
    std::vector<std::int16_t> out(2 * frames);
    table.render(out);
    return out;
}

TEST(TrackTable, FreeSlotsStopAndMasterVolume)
{
    auto a = AudioTest::tone(44100, 44100, 440, 0.5f);
    auto b = AudioTest::tone(44100, 44100, 660, 0.5f);
    TrackTable table(2);
    EXPECT_TRUE(table.play(track(a)));
    EXPECT_TRUE(table.play(track(b)));
    EXPECT_FALSE(table.play(track(a))); // both tracks busy
    EXPECT_FALSE(silent(render(table, 256), 0, 256));

    // Stopping a sample frees its track for the next play.
    table.stop(a.get());
    EXPECT_TRUE(table.play(track(b, 2)));
    EXPECT_FALSE(table.play(track(a)));

    table.setMasterVolume(0, 0);
    EXPECT_TRUE(silent(render(table, 256), 0, 256));
    table.setMasterVolume(1, 1);
    EXPECT_FALSE(silent(render(table, 256), 0, 256));

    table.stopAll();
    EXPECT_TRUE(silent(render(table, 256), 0, 256));
    EXPECT_TRUE(table.play(track(a)));
    EXPECT_TRUE(table.play(track(b)));
}

// A show starts its clock when the music's first buffer is mixed: the table tells when that was, and
// never keeps a caller waiting for a sample that is not playing.
TEST(TrackTable, TellsWhenASampleHasHadItsFirstBufferMixed)
{
    auto a = AudioTest::tone(44100, 44100, 440, 0.5f);
    auto b = AudioTest::tone(44100, 44100, 660, 0.5f);
    TrackTable table(2);
    EXPECT_TRUE(table.started(a.get())); // not playing: nothing to wait for
    ASSERT_TRUE(table.play(track(a)));
    EXPECT_FALSE(table.started(a.get()));
    EXPECT_TRUE(table.started(b.get()));
    render(table, 64);
    EXPECT_TRUE(table.started(a.get()));
    ASSERT_TRUE(table.play(track(b)));
    EXPECT_FALSE(table.started(b.get()));
    table.stop(b.get()); // stopped before its first buffer
    EXPECT_TRUE(table.started(b.get()));
}

// The audio thread renders buffer after buffer while the show's thread plays, fades the master volume
// a step per frame and stops, as the show does; run under ThreadSanitizer this finds unguarded state.
TEST(TrackTable, TheAudioThreadMixesWhileTheShowChangesTracksAndVolume)
{
    auto music = AudioTest::tone(44100, 5 * 44100, 220, 0.8f);
    auto blip = AudioTest::tone(44100, 2000, 880, 0.5f);
    TrackTable table(2);
    std::atomic<bool> running = true;
    std::atomic<int> buffers = 0;
    std::thread audio([&] {
        std::vector<std::int16_t> out(2 * 1024);
        while (running) {
            table.render(out);
            ++buffers;
        }
    });

    ASSERT_TRUE(table.play(track(music)));
    for (int frame = 0; frame <= 300; ++frame) {
        float level = 1.0f - float(frame) / 300.0f;
        table.setMasterVolume(level, level);
        if (frame % 50 == 0) table.play(track(blip, 1.5f));
        if (frame % 75 == 0) table.stop(blip.get());
        // A show frame lasts while the audio thread mixes at least one buffer.
        for (int seen = buffers; buffers == seen;)
            std::this_thread::yield();
    }
    table.stopAll();
    running = false;
    audio.join();

    // The fade ended at 0, and every sound is stopped.
    table.setMasterVolume(1, 1);
    EXPECT_TRUE(silent(render(table, 1024), 0, 1024));
}

// Standard error while `body` runs, library noise included.
template <class Body> std::string standardErrorOf(Body body)
{
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

TEST(Mixer, WithoutAnOutputDeviceItSaysSoOnceAndDoesNothing)
{
    std::unique_ptr<Mixer> mixer;
    std::string err = standardErrorOf([&] { mixer = std::make_unique<Mixer>("zintra", 2, 44100, 1024); });
    if (mixer->hasOutput()) GTEST_SKIP() << "this machine has an output device";

    // One line, ours: the sound libraries' own complaints about the missing hardware are kept quiet.
    EXPECT_EQ(err, "zintra: audio: no output device; continuing without sound\n");

    // Every operation does nothing: the missing file is not even read.
    testing::internal::CaptureStdout();
    err = standardErrorOf([&] {
        SampleHandle music = mixer->load(soundtrack, 1.0f);
        EXPECT_FALSE(music);
        EXPECT_FALSE(mixer->load(TestSupport::sourceFile("music/missing.ogg").string(), 1.0f));
        mixer->play(music, 1, 1, 0, 1);
        mixer->play(music, 1, 1, 0, -1);
        const auto before = std::chrono::steady_clock::now();
        mixer->waitForStart(music, std::chrono::seconds(5));
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
        mixer->setMasterVolume(0.5f, 0.5f);
        mixer->stop(music);
        mixer->stopAll();
        mixer->shutdown();
        mixer->stopAll();
        mixer.reset();
    });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err, "");
}

// Only where a sound card is present (never on the build machines): the show's calls on a live stream,
// at master volume 0.
TEST(Mixer, WithAnOutputDeviceTheShowsCallsRunAndShutdownSilencesIt)
{
    Mixer mixer("zintra", 2, 44100, 1024);
    if (!mixer.hasOutput()) GTEST_SKIP() << "this machine has no output device";
    mixer.setMasterVolume(0, 0);
    SampleHandle music = mixer.load(soundtrack, 1.0f);
    ASSERT_TRUE(music);
    EXPECT_EQ(music.sample->frames(), 84u * 44100u);
    mixer.play(music, 1, 1, 0, 1);
    mixer.waitForStart(music, std::chrono::seconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    mixer.stop(music);
    mixer.stopAll();
    mixer.shutdown();
    EXPECT_FALSE(mixer.hasOutput());
    EXPECT_FALSE(mixer.load(soundtrack, 1.0f));
}

} // namespace
