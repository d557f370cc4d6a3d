// Many loads over a playing deck: requests written to TrackName at random
// moments, some before the previous one finished, while an audio thread
// renders the deck. Whenever the deck settles, its DSP plays the track that
// TrackName names. Built for ThreadSanitizer runs as much as for plain ones.

#include "deckcontroltestsupport.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace
{

using deckcontroltest::DeckHostRig;

constexpr unsigned int kBlock = 512;

TEST(TrackLoadStress, TwoHundredLoadsOverAPlayingDeckLeaveTheNamedTrackInTheDeck)
{
    if (!deckcontroltest::haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::vector<QString> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back(deckcontroltest::soxSine(folder, QStringLiteral("t%1.wav").arg(i), 1.0 + i, 220.0 * (i + 1)));
        ASSERT_FALSE(files.back().isEmpty());
    }
    DeckHostRig rig;
    const ulvo::refptr<TrackDeck> deck = rig.control->trackDeck();
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setMaxFrames(static_cast<int>(kBlock));
    ASSERT_TRUE(deck->reset(&stream));
    ASSERT_TRUE(deck->eventManager()->scheduleEventForAudio(PlaybackEvents::TempoChange::create(120.0)));
    ASSERT_TRUE(deck->eventManager()->scheduleEventForAudio(std::make_unique<PlaybackEvents::Play>(true)));

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::thread audio([&] {
        std::vector<float> left(kBlock), right(kBlock);
        float* out[2] = { left.data(), right.data() };
        long position = 0;
        while (!stop.load(std::memory_order_acquire)) {
            deck->audio(0, nullptr, 2, out, kBlock, position, 0);
            blocks.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return blocks.load() > 4; }));

    // One request in ten names a file that is not there: it fails and
    // TrackName goes back to the track the deck plays (or to empty).
    files.push_back(folder.filePath("missing.wav"));
    const auto settled = [&] {
        return rig.pumpUntil([&] {
            const QString name = rig.text("TrackName");
            const ulvo::refptr<ITrackData> playing = deck->loadedTrack<ITrackData>();
            if (rig.on("SongLoading"))
                return false;
            if (name.isEmpty())
                return !playing && !rig.on("SongLoaded");
            return rig.on("SongLoaded") && playing && playing->path() == name
                && rig.control->trackData() == playing.get();
        });
    };

    std::mt19937 random(90);
    const std::size_t missing = files.size() - 1;
    std::uniform_int_distribution<std::size_t> pick(0, missing - 1);
    std::uniform_int_distribution<int> tenth(0, 9);
    std::uniform_int_distribution<int> pause(0, 30);
    int checks = 0;
    for (int load = 1; load <= 200; ++load) {
        rig.setText("TrackName", files[tenth(random) == 0 ? missing : pick(random)]);
        testsupport::pumpFor(std::chrono::milliseconds(pause(random)));
        rig.idle();
        if (load % 20 == 0) {
            ASSERT_TRUE(settled()) << "after load " << load << ": TrackName " << rig.text("TrackName").toStdString();
            ++checks;
        }
    }
    stop.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(checks, 10);
}

} // namespace
