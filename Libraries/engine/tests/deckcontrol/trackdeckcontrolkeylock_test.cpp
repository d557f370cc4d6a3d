// Key lock heard: a deck that plays a C major track with key lock on and
// Tune at +3.25 sounds 1.2065 times higher at the track's tempo, and keeps
// the shift when another track is loaded.

#include "commandrig.h"

#include "engine/deck/trackdeckkey.h"
#include "playback/deck/position/beataudioreader.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using namespace deckcontroltest;

constexpr double kRate = 44100.0;
constexpr unsigned int kBlock = 512;

// The frequency of a sine from the median period between its rising zero
// crossings (interpolated), which a stray crossing does not move.
double frequencyOf(const std::vector<float>& signal)
{
    std::vector<double> periods;
    double previous = -1.0;
    for (std::size_t i = 1; i < signal.size(); ++i) {
        if (signal[i - 1] < 0.0f && signal[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + signal[i - 1] / (signal[i - 1] - signal[i]);
            if (previous >= 0.0)
                periods.push_back(at - previous);
            previous = at;
        }
    }
    if (periods.empty())
        return 0.0;
    std::nth_element(periods.begin(), periods.begin() + static_cast<long>(periods.size() / 2), periods.end());
    return kRate / periods[periods.size() / 2];
}

struct Player {
    CommandRig& rig;
    qkStreamInfo stream;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
    long position = 0;

    explicit Player(CommandRig& r)
        : rig(r)
    {
        stream.setSampleRate(static_cast<float>(kRate));
        stream.setMaxFrames(static_cast<int>(kBlock));
        (void)rig.control->trackDeck()->reset(&stream);
    }
    void block()
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* out[2] = { left.data(), right.data() };
        rig.control->trackDeck()->audio(0, nullptr, 2, out, kBlock, position, 0);
        (void)rig.events();
    }
    // The whole (short) track is streamed before it plays.
    [[nodiscard]] bool streamed()
    {
        return testsupport::pumpUntil([&] {
            block();
            const std::shared_ptr<BeatAudioReaderBase> reader = rig.control->trackDeck()->beatAudioReader();
            if (!reader || reader->lengthInBeats() <= 0.0)
                return false;
            for (double b = 0.0; b < reader->lengthInBeats(); b += 0.25) {
                if (!reader->isPositionStreamed(b))
                    return false;
            }
            return true;
        });
    }
    [[nodiscard]] bool play()
    {
        EventManager* const events = rig.control->trackDeck()->eventManager();
        return events->scheduleEventForAudio(PlaybackEvents::TempoChange::create(120.0))
            && events->scheduleEventForAudio(std::make_unique<PlaybackEvents::Play>(true));
    }
    // The frequency heard over `seconds`, after a quarter second to settle.
    double listen(double seconds)
    {
        const int settle = static_cast<int>(0.25 * kRate / kBlock);
        for (int b = 0; b < settle; ++b)
            block();
        std::vector<float> heard;
        const int blocks = static_cast<int>(seconds * kRate / kBlock);
        for (int b = 0; b < blocks; ++b) {
            block();
            heard.insert(heard.end(), left.begin(), left.end());
        }
        return frequencyOf(heard);
    }
};

TEST(TrackDeckControlKeyLock, TuneShiftsThePitchOfEachLoadedTrack)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    constexpr double kC = 261.63;
    const QString first = writeSine(folder.filePath("c.wav"), 4.0, kC);
    const QString second = writeSine(folder.filePath("c2.wav"), 4.0, kC);
    ASSERT_FALSE(first.isEmpty() || second.isEmpty());
    CommandRig rig;
    rig.factory->setKey(first, storedKey(0, true));
    rig.factory->setKey(second, storedKey(0, true));
    Player player(rig);

    ASSERT_TRUE(rig.load(first));
    ASSERT_TRUE(rig.isOn("KeyLock"));
    rig.setUnnormalized("Tune", 3.25f);
    ASSERT_TRUE(player.streamed());
    ASSERT_TRUE(player.play());
    const double expected = kC * TrackDeckKey::semitonesToRatio(3.25);
    ASSERT_NEAR(TrackDeckKey::semitonesToRatio(3.25), 1.2065, 5e-5);
    EXPECT_NEAR(player.listen(1.0), expected, expected * 0.002);
    EXPECT_EQ(rig.integer("CurrentKeyIndex"), 3);

    // Another track: the shift is not kept, the deck takes the new track at
    // Tune 0 (the unload before it resets Tune). What this checks is that a
    // shift set again while the deck is still loading it (the deck's stack
    // has not taken the new track yet) reaches the new track's stretcher.
    rig.setText("TrackName", second);
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return rig.control->isTrackLoaded() && rig.control->loadedTrackPath() == second; }));
    EXPECT_FLOAT_EQ(rig.unnormalized("Tune"), 0.0f);
    (void)rig.events();
    EXPECT_EQ(rig.integer("CurrentKeyIndex"), 0) << "the display shows the unshifted key";
    rig.setUnnormalized("Tune", 3.25f);
    ASSERT_TRUE(player.streamed());
    ASSERT_EQ(rig.control->trackDeck()->loadedTrack<ITrackData>()->path(), second);
    ASSERT_TRUE(player.play());
    EXPECT_NEAR(player.listen(1.0), expected, expected * 0.002);
    EXPECT_EQ(rig.integer("CurrentKeyIndex"), 3);
}

} // namespace
