// The phrase player: copies per held key at their frames, the bar-rounded
// length, swing, monophonic keys, the restart window, releasing one of two
// keys, Latch, bends added to the input's, controllers once, no phrase, bad
// files, notes pushed out of range, and phrases loaded while it plays.
#include "midirig2.h"

#include "soundengine/framework/smf.h"
#include "soundengine/parts/midi/phraseplayer.h"

#include "ulvo/realtimescope.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <tuple>
#include <vector>

using namespace midiparts;

namespace
{

using SmfEvent = std::tuple<double, int, int, int>; // beat, status, data 1, data 2

std::vector<std::uint8_t> smfOf(const std::vector<SmfEvent>& events)
{
    WriteSMF writer(1 << 16);
    writer.init("phrase", nullptr, 480);
    writer.nextTrack("notes");
    double clock = 0.0;
    for (const auto& [beat, status, data1, data2] : events) {
        writer.addTime(beat - clock);
        clock = beat;
        writer.event(status, data1, data2);
    }
    long size = 0;
    const std::uint8_t* file = writer.getFile(size);
    return file ? std::vector<std::uint8_t>(file, file + size) : std::vector<std::uint8_t> {};
}

// Note 60 from beat 0 to 1: a one-bar phrase.
const std::vector<SmfEvent> kOneBar = { { 0.0, 0x90, 60, 100 }, { 1.0, 0x80, 60, 0 } };

float bendOf(const Recorder::Message& m)
{
    float bend = 0.0f;
    std::memcpy(&bend, m.bytes.data() + 4, sizeof bend);
    return bend;
}

struct PlayerRig : Rig<PhrasePlayer> {
    explicit PlayerRig(float rate = 44100.0f)
        : Rig<PhrasePlayer>(rate)
    {
        clear(); // what the reset's stop sent
    }
    bool load(int phrase, const std::vector<std::uint8_t>& file)
    {
        return part().setData(PhrasePlayer::kPhrase1 + phrase, file.data(), static_cast<long>(file.size()));
    }
    long at(double beat) const { return static_cast<long>(beat * stream.getFramesPerBeat()); }
    void beats(double count, long block = 512) { render(at(count), block); }
    std::vector<std::array<long, 2>> ons() { return recorder().noteOns(); }
    std::vector<std::array<long, 2>> offs() { return recorder().noteOffs(); }
    std::vector<Recorder::Message> of(unsigned char kind)
    {
        std::vector<Recorder::Message> out;
        for (const Recorder::Message& m : recorder().messages) {
            if (m.bytes[0] == kind)
                out.push_back(m);
        }
        return out;
    }
    void clear() { recorder().messages.clear(); }
};

using Frames = std::vector<std::array<long, 2>>;

TEST(PhrasePlayer, EachHeldKeyPlaysItsTransposedCopyToTheFrame)
{
    for (float rate : { 44100.0f, 48000.0f }) {
        for (long block : { 64L, 256L, 512L, 1024L }) {
            PlayerRig rig(rate);
            ASSERT_TRUE(rig.load(0, smfOf(kOneBar)));
            rig.note(36);
            rig.note(40);
            rig.beats(8.5, block);
            EXPECT_EQ(rig.ons(),
                (Frames {
                    { 0, 60 }, { 0, 64 }, { rig.at(4), 60 }, { rig.at(4), 64 }, { rig.at(8), 60 }, { rig.at(8), 64 } }))
                << rate << " " << block;
            EXPECT_EQ(
                rig.offs(), (Frames { { rig.at(1), 60 }, { rig.at(1), 64 }, { rig.at(5), 60 }, { rig.at(5), 64 } }))
                << rate << " " << block;
        }
    }
    PlayerRig rig;
    ASSERT_TRUE(rig.load(0, smfOf(kOneBar)));
    rig.note(48);
    rig.beats(1);
    EXPECT_EQ(rig.ons(), (Frames { { 0, 72 } }));
}

TEST(PhrasePlayer, EventsSharingATimeAllPlayEveryPass)
{
    // A note with a controller and a bend at its time, and a one-event phrase.
    for (long block : { 64L, 512L }) {
        PlayerRig rig;
        ASSERT_TRUE(rig.load(0,
            smfOf({ { 0.0, 0x90, 60, 100 }, { 0.0, 0xB0, 1, 10 }, { 0.0, 0xE0, 0, 64 }, { 0.0, 0x90, 67, 100 },
                { 1.0, 0x80, 60, 0 }, { 1.0, 0x80, 67, 0 } })));
        ASSERT_TRUE(rig.load(1, smfOf({ { 0.0, 0xB0, 7, 100 } })));
        rig.note(36);
        rig.note(40);
        rig.beats(9, block);
        EXPECT_EQ(rig.ons().size(), 12u) << block; // two notes, two keys, three passes
        EXPECT_EQ(rig.of(0xB0).size(), 3u) << block;
        EXPECT_EQ(rig.of(0x30).size(), 3u) << block;
        EXPECT_EQ(rig.ons()[4][0], rig.at(4)) << block;
        rig.clear();
        rig.part().setParameter(PhrasePlayer::kCurPhrase, 1.0f / PhrasePlayer::kPhrases);
        rig.beats(9, block);
        EXPECT_GE(rig.of(0xB0).size(), 2u) << block;
        EXPECT_LE(rig.of(0xB0).size(), 4u) << block;
    }
}

TEST(PhrasePlayer, PhrasesLastWholeBarsAndBendsConvert)
{
    PlayerRig rig;
    // (last event, length)
    for (const auto& [last, length] : std::vector<std::pair<double, float>> { { 4.0, 8.0f }, { 3.9, 4.0f } }) {
        ASSERT_TRUE(rig.load(1, smfOf({ { 0.0, 0x90, 60, 100 }, { last, 0x80, 60, 0 } })));
        rig.render(64);
        EXPECT_FLOAT_EQ(rig.part().phrase(1).length, length) << last;
    }
    // (14-bit value, bend)
    for (const auto& [value, bend] : std::vector<std::pair<int, float>> {
             { 0, -1.0f }, { 8192, 0.0f }, { 16256, 1.0f }, { 16383, 1.0f }, { 12288, 0.5079365f } })
        EXPECT_NEAR(MidiPhraseReader::pitchBend(value & 0x7F, value >> 7), bend, 1e-6f) << value;
}

TEST(PhrasePlayer, SwingDelaysTheSecondOfEachPairOfSteps)
{
    PlayerRig rig;
    rig.part().setParameter(PhrasePlayer::kSwingDepth, 1.0f);
    rig.choose(PhrasePlayer::kSwingMode, 1); // "1/16/": 0.25 beat
    ASSERT_TRUE(rig.load(
        0, smfOf({ { 0.125, 0x90, 50, 100 }, { 0.25, 0x90, 51, 100 }, { 0.5, 0x90, 52, 100 }, { 1.0, 0x80, 50, 0 } })));
    rig.note(36);
    rig.beats(1);
    // (note, delay in beats)
    const std::vector<std::pair<int, double>> delays = { { 50, 0.0416667 }, { 51, 0.0833333 }, { 52, 0.0 } };
    const Frames ons = rig.ons();
    ASSERT_EQ(ons.size(), 3u);
    const double beats[3] = { 0.125, 0.25, 0.5 };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ons[i][1], delays[i].first);
        EXPECT_NEAR(static_cast<double>(ons[i][0]), (beats[i] + delays[i].second) * rig.stream.getFramesPerBeat(), 1.5)
            << i;
    }
}

TEST(PhrasePlayer, MonophonicModeFollowsTheLastKey)
{
    PlayerRig rig;
    rig.part().setParameter(PhrasePlayer::kPolyphonic, 0.0f);
    ASSERT_TRUE(rig.load(
        0, smfOf({ { 0.0, 0x90, 60, 100 }, { 0.5, 0x80, 60, 0 }, { 1.0, 0x90, 62, 100 }, { 1.5, 0x80, 62, 0 } })));
    rig.note(36);
    rig.beats(0.25);
    rig.note(43);
    rig.beats(2);
    // 60 stops as its key is replaced; from then on only the +7 copy plays.
    EXPECT_EQ(rig.ons(), (Frames { { 0, 60 }, { rig.at(1.0), 69 } }));
    EXPECT_EQ(rig.offs(), (Frames { { rig.at(0.25), 60 }, { rig.at(1.5), 69 } }));
}

TEST(PhrasePlayer, KeysWithinTheRestartWindowStartTogetherLaterOnesJoin)
{
    PlayerRig rig;
    ASSERT_TRUE(rig.load(
        0, smfOf({ { 0.0, 0x90, 60, 100 }, { 0.5, 0x80, 60, 0 }, { 1.0, 0x90, 62, 100 }, { 1.5, 0x80, 62, 0 } })));
    rig.note(36);
    rig.render(512); // 0.023 beat: still within the window
    rig.note(38);
    rig.beats(0.5);
    rig.note(41);
    rig.beats(1.5);
    const long restart = 512;
    EXPECT_EQ(rig.ons(),
        (Frames { { 0, 60 }, { restart, 60 }, { restart, 62 }, { restart + rig.at(1.0), 62 },
            { restart + rig.at(1.0), 64 }, { restart + rig.at(1.0), 67 } }));

    // A key struck after the pass's last event does not restart the phrase
    // out of time: it joins from the event after the one already waiting.
    PlayerRig late;
    ASSERT_TRUE(late.load(0, smfOf(kOneBar)));
    late.note(36);
    late.beats(3);
    late.note(38);
    late.beats(6);
    EXPECT_EQ(late.ons(), (Frames { { 0, 60 }, { late.at(4), 60 }, { late.at(8), 60 }, { late.at(8), 62 } }));
}

TEST(PhrasePlayer, ReleasingOneOfTwoKeysTakesOnlyItsCopy)
{
    PlayerRig rig;
    ASSERT_TRUE(rig.load(0, smfOf({ { 0.0, 0x90, 60, 100 }, { 2.0, 0x80, 60, 0 } })));
    rig.note(36);
    rig.note(40);
    rig.beats(1);
    rig.off(40);
    EXPECT_EQ(rig.offs(), (Frames { { rig.at(1), 64 } }));
    EXPECT_EQ(rig.part().soundingNotes().count(), 1);
    rig.beats(4);
    EXPECT_EQ(rig.ons(), (Frames { { 0, 60 }, { 0, 64 }, { rig.at(4), 60 } }));
    EXPECT_EQ(rig.offs(), (Frames { { rig.at(1), 64 }, { rig.at(2), 60 } }));
    EXPECT_TRUE(rig.part().isPlaying());
    rig.off(36);
    EXPECT_FALSE(rig.part().isPlaying());
}

TEST(PhrasePlayer, LatchKeepsPlayingUntilSwitchedOffWithNoKeyHeld)
{
    PlayerRig rig;
    rig.part().setParameter(PhrasePlayer::kLatch, 1.0f);
    ASSERT_TRUE(rig.load(0, smfOf(kOneBar)));
    rig.note(36);
    rig.note(40);
    rig.beats(0.5);
    rig.off(36);
    rig.off(40);
    rig.beats(4);
    EXPECT_TRUE(rig.part().isPlaying());
    EXPECT_EQ(rig.ons().size(), 4u);
    rig.part().setParameter(PhrasePlayer::kLatch, 0.0f);
    rig.render(64);
    EXPECT_FALSE(rig.part().isPlaying());
    EXPECT_EQ(rig.part().transposeKeys().count(), 0);
    const auto ccs = rig.of(0xB0);
    ASSERT_FALSE(ccs.empty());
    EXPECT_EQ(ccs.back().bytes[1], 0x7B);
}

TEST(PhrasePlayer, PhraseBendsAddToTheInputsAndControllersComeOnce)
{
    PlayerRig rig;
    // Bend +0.7 (8192 + 0.7 × 8064 ≈ 13837) at beat 0.5, a controller at beat 0.25.
    const int value = 8192 + static_cast<int>(0.7 * 8064.0 + 0.5);
    ASSERT_TRUE(rig.load(0,
        smfOf({ { 0.0, 0x90, 60, 100 }, { 0.25, 0xB0, 74, 99 }, { 0.5, 0xE0, value & 0x7F, value >> 7 },
            { 1.0, 0x80, 60, 0 } })));
    unsigned char pitch[ZqMidiPart::kMessageBytes] = { 0x30, 2, 2, 0 };
    const float input = 0.5f;
    std::memcpy(pitch + 4, &input, sizeof input);
    (void)rig.part().midi(pitch);
    rig.note(36);
    rig.note(40);
    rig.note(43);
    rig.beats(1);
    const auto ccs = rig.of(0xB0);
    ASSERT_EQ(ccs.size(), 1u);
    EXPECT_EQ(ccs[0].frame, rig.at(0.25));
    EXPECT_EQ(ccs[0].bytes[1], 74);
    EXPECT_EQ(ccs[0].bytes[2], 99);
    const auto bends = rig.of(0x30);
    ASSERT_EQ(bends.size(), 2u); // the input's, passed on, and the phrase's
    EXPECT_FLOAT_EQ(bendOf(bends[0]), 0.5f);
    EXPECT_EQ(bends[1].frame, rig.at(0.5));
    EXPECT_FLOAT_EQ(bendOf(bends[1]), 1.0f); // 0.5 + 0.7, limited
    rig.clear();
    rig.off(36);
    rig.off(40);
    rig.off(43);
    const auto after = rig.of(0x30);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_FLOAT_EQ(bendOf(after[0]), 0.5f);
    EXPECT_EQ(after[0].bytes[1], 2);
}

TEST(PhrasePlayer, NoPhraseBadFilesAndNotesOutOfRangePlayNothing)
{
    {
        PlayerRig rig;
        ASSERT_TRUE(rig.load(0, smfOf(kOneBar)));
        rig.note(36);
        rig.beats(0.5);
        rig.part().setParameter(PhrasePlayer::kCurPhrase, 1.0f); // 12: no phrase
        rig.render(64);
        EXPECT_EQ(rig.part().currentPhrase(), PhrasePlayer::kNoPhrase);
        EXPECT_FALSE(rig.part().isPlaying());
        rig.note(38);
        EXPECT_FALSE(rig.part().isPlaying());
    }
    const std::vector<std::uint8_t> good = smfOf(kOneBar);
    const std::vector<std::uint8_t> truncated(good.begin(), good.end() - 9);
    for (const auto& file : { truncated, std::vector<std::uint8_t>(200, 0x4D), std::vector<std::uint8_t> {} }) {
        PlayerRig rig;
        ASSERT_TRUE(rig.load(0, file));
        rig.note(36);
        rig.beats(1);
        EXPECT_EQ(rig.part().phrase(0).count(), 0);
        EXPECT_FLOAT_EQ(rig.part().phrase(0).length, 4.0f);
        EXPECT_FALSE(rig.part().isPlaying());
        EXPECT_TRUE(rig.ons().empty());
    }
    {
        // Note 100 from key 127: 191, dropped; key 36 keeps its copy.
        PlayerRig rig;
        ASSERT_TRUE(rig.load(0, smfOf({ { 0.0, 0x90, 100, 100 }, { 1.0, 0x80, 100, 0 } })));
        rig.note(127);
        rig.note(36);
        rig.beats(2);
        EXPECT_EQ(rig.ons(), (Frames { { 0, 100 } }));
        EXPECT_EQ(rig.offs(), (Frames { { rig.at(1), 100 } }));
    }
    {
        // Names: 125 characters are taken, 126 refused and the old one kept.
        PlayerRig rig;
        const std::string ok(125, 'p');
        const std::string tooLong(126, 'q');
        EXPECT_TRUE(rig.part().setData(PhrasePlayer::kPhraseName1, ok.c_str(), static_cast<long>(ok.size())));
        EXPECT_FALSE(
            rig.part().setData(PhrasePlayer::kPhraseName1, tooLong.c_str(), static_cast<long>(tooLong.size())));
        long size = 0;
        EXPECT_EQ(std::string(rig.part().getData(PhrasePlayer::kPhraseName1, size)), ok);
        EXPECT_EQ(size, PhrasePlayer::kNameBytes);
    }
}

TEST(PhrasePlayer, AStoredFileRoundTripsIntoAFreshPart)
{
    PlayerRig first;
    const std::vector<std::uint8_t> file
        = smfOf({ { 0.0, 0x90, 60, 100 }, { 0.5, 0xB0, 1, 64 }, { 1.0, 0x80, 60, 0 } });
    ASSERT_TRUE(first.load(4, file));
    long size = 0;
    const char* bytes = first.part().getData(PhrasePlayer::kPhrase1 + 4, size);
    ASSERT_EQ(size, static_cast<long>(file.size()));
    PlayerRig second;
    ASSERT_TRUE(second.part().setData(PhrasePlayer::kPhrase1 + 4, bytes, size));
    first.render(64);
    second.render(64);
    ASSERT_EQ(second.part().phrase(4).count(), first.part().phrase(4).count());
    EXPECT_EQ(0,
        std::memcmp(second.part().phrase(4).events.data(), first.part().phrase(4).events.data(),
            sizeof(PhraseEvent) * static_cast<std::size_t>(first.part().phrase(4).count())));
    EXPECT_EQ(first.part().getData(PhrasePlayer::kPhrase1 + 5, size), nullptr);
}

TEST(PhrasePlayer, PhrasesLoadedWhilePlayingReachTheAudioThreadWhole)
{
    PlayerRig rig;
    rig.recorder().record = false;
    ASSERT_TRUE(rig.load(0, smfOf(kOneBar)));
    rig.note(36);
    rig.note(40);
    rig.note(43);
    rig.note(47);
    rig.render(512);
    std::atomic<bool> done { false };
    std::thread editor([&] {
        const std::vector<std::uint8_t> a = smfOf(kOneBar);
        const std::vector<std::uint8_t> b
            = smfOf({ { 0.0, 0x90, 62, 100 }, { 0.1, 0x80, 62, 0 }, { 0.2, 0xE0, 0, 80 }, { 0.3, 0xB0, 7, 1 } });
        for (int k = 0; k < 300; ++k) {
            const auto& file = k % 2 ? a : b;
            (void)rig.part().setData(PhrasePlayer::kPhrase1, file.data(), static_cast<long>(file.size()));
            rig.part().setParameter(PhrasePlayer::kLatch, k % 3 ? 1.0f : 0.0f);
            if (k % 16 == 0)
                rig.part().idle();
        }
        done = true;
    });
    ulvo::RealtimeScope::Counts counts;
    long blocks = 0;
    {
        const ulvo::RealtimeScope scope;
        while (!done.load() || blocks < 50) {
            rig.render(256, 256);
            ++blocks;
        }
        counts = scope.counts();
    }
    editor.join();
    rig.render(512);
    rig.part().idle();
    EXPECT_TRUE(rig.part().isPlaying());
    EXPECT_GT(rig.part().phrase(0).count(), 0);
    EXPECT_GT(rig.recorder().received, 0);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
}

} // namespace
