// The drum phrase player: trigger keys, loop lengths, restrikes, Latch,
// swing and the loop unit, phrases from standard MIDI files (bad ones
// empty), names, and phrases replaced while the audio thread plays them.
#include "midirig2.h"

#include "soundengine/framework/smf.h"
#include "soundengine/parts/midi/drumplayer.h"
#include "soundengine/parts/midi/midiphrase.h"

#include "ulvo/realtimescope.h"

#include <atomic>
#include <cmath>
#include <string>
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
    writer.init("drums", nullptr, 480);
    writer.tempo(120.0, 4, 4);
    writer.nextTrack("beat");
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

// A one-note phrase: note `note` at 0, its note-off at `last`.
std::vector<std::uint8_t> oneNote(int note, double last)
{
    return smfOf({ { 0.0, 0x90, note, 100 }, { last, 0x80, note, 0 } });
}

struct PlayerRig : Rig<DrumPlayer> {
    explicit PlayerRig(float rate = 44100.0f, double beatsPerBar = 4.0)
        : Rig<DrumPlayer>(rate)
    {
        stream.setBeatsPerBar(beatsPerBar);
        part().reset(&stream);
    }
    bool load(int phrase, const std::vector<std::uint8_t>& file)
    {
        return part().setData(DrumPlayer::kPhrase1 + phrase, file.data(), static_cast<long>(file.size()));
    }
    double framesPerBeat() const { return stream.getFramesPerBeat(); }
    // Frames of the note records of note `note` the child received.
    std::vector<long> onsOf(int note) const
    {
        std::vector<long> out;
        for (const auto& on : const_cast<PlayerRig*>(this)->recorder().noteOns()) {
            if (on[1] == note)
                out.push_back(on[0]);
        }
        return out;
    }
};

TEST(DrumPlayer, TheTriggerOctaveStartsPhrasesAndPassesTheRest)
{
    PlayerRig rig;
    ASSERT_EQ(rig.part().triggerBase(), 36); // C1
    ASSERT_TRUE(rig.load(2, oneNote(60, 1.0)));
    rig.note(38);
    EXPECT_TRUE(rig.part().isPlaying(2));
    rig.note(35);
    rig.note(48);
    rig.render(1024);
    EXPECT_EQ(rig.recorder().notes(), (std::vector<int> { 35, 48, 60 }));
    EXPECT_EQ(rig.onsOf(60), (std::vector<long> { 0 }));
    // The trigger keys' note-offs stay here, the others pass.
    rig.off(38);
    rig.off(35);
    EXPECT_EQ(rig.recorder().noteOffs(), (std::vector<std::array<long, 2>> { { 1024, 35 } }));
    EXPECT_TRUE(rig.part().isPlaying(2)); // Latch is on by default
}

TEST(DrumPlayer, PhrasesLoopOverWholeLoopUnitsToTheFrame)
{
    // (last event, loop) at both rates and three block sizes.
    for (float rate : { 44100.0f, 48000.0f }) {
        for (long block : { 64L, 512L, 1024L }) {
            for (const auto& [last, loop] : { std::pair<double, double> { 3.5, 4.0 }, { 4.0, 8.0 } }) {
                PlayerRig rig(rate);
                ASSERT_TRUE(rig.load(0, oneNote(60, last)));
                rig.note(36);
                rig.render(static_cast<long>(17.0 * rig.framesPerBeat()), block);
                EXPECT_FLOAT_EQ(rig.part().phrase(0).length, static_cast<float>(loop));
                std::vector<long> expected;
                for (double beat = 0.0; beat < 17.0; beat += loop)
                    expected.push_back(static_cast<long>(beat * rig.framesPerBeat()));
                EXPECT_EQ(rig.onsOf(60), expected) << rate << " " << block << " " << last;
                std::vector<std::array<long, 2>> offs;
                for (double beat = last; beat < 17.0; beat += loop)
                    offs.push_back({ static_cast<long>(beat * rig.framesPerBeat()), 60 });
                EXPECT_EQ(rig.recorder().noteOffs(), offs) << rate << " " << block << " " << last;
            }
        }
    }
}

TEST(DrumPlayer, HitsSharingATimeAllPlayEveryPass)
{
    // (a phrase, the notes of each pass at their beats): a chord of hits, and
    // a phrase whose only event comes round again a pass later.
    for (long block : { 64L, 512L }) {
        PlayerRig rig;
        ASSERT_TRUE(rig.load(0,
            smfOf({ { 0.0, 0x99, 36, 100 }, { 0.0, 0x99, 42, 100 }, { 0.5, 0x99, 42, 100 }, { 1.0, 0x89, 36, 0 },
                { 1.0, 0x89, 42, 0 } })));
        ASSERT_TRUE(rig.load(1, smfOf({ { 0.0, 0x99, 49, 100 } })));
        rig.note(36);
        rig.note(37);
        rig.render(static_cast<long>(9.0 * rig.framesPerBeat()), block);
        const auto at = [&](double beat) { return static_cast<long>(beat * rig.framesPerBeat()); };
        for (int pass = 0; pass < 3; ++pass) {
            const double start = 4.0 * pass;
            EXPECT_EQ(rig.onsOf(36)[static_cast<std::size_t>(pass)], at(start)) << block;
            EXPECT_EQ(rig.onsOf(49)[static_cast<std::size_t>(pass)], at(start)) << block;
        }
        EXPECT_EQ(rig.onsOf(36).size(), 3u);
        EXPECT_EQ(rig.onsOf(42).size(), 6u);
        EXPECT_EQ(rig.onsOf(49).size(), 3u);
    }
}

TEST(DrumPlayer, StrikingAPlayingPhraseAgainDoesNotRestartIt)
{
    PlayerRig rig;
    ASSERT_TRUE(rig.load(0, oneNote(60, 1.0)));
    rig.note(36);
    rig.render(static_cast<long>(1.5 * rig.framesPerBeat()));
    rig.note(36);
    rig.render(static_cast<long>(3.0 * rig.framesPerBeat()));
    EXPECT_EQ(rig.onsOf(60), (std::vector<long> { 0, static_cast<long>(4.0 * rig.framesPerBeat()) }));
}

TEST(DrumPlayer, LatchKeepsPhrasesRunningUntilItGoesOffWithNoKeyHeld)
{
    PlayerRig rig;
    ASSERT_TRUE(rig.load(0, oneNote(60, 1.0)));
    ASSERT_TRUE(rig.load(1, oneNote(62, 1.0)));
    rig.note(36);
    rig.note(37);
    rig.render(512);
    rig.off(36);
    rig.render(512);
    EXPECT_TRUE(rig.part().isPlaying(0));
    // Latch off with key 37 still held: nothing stops.
    rig.part().setParameter(DrumPlayer::kLatch, 0.0f);
    rig.render(512);
    EXPECT_TRUE(rig.part().isRunning());
    // Without Latch, releasing a key stops its phrase and chokes its notes.
    rig.off(37);
    EXPECT_FALSE(rig.part().isPlaying(1));
    EXPECT_EQ(rig.recorder().noteOffs(), (std::vector<std::array<long, 2>> { { 1536, 62 } }));
    EXPECT_TRUE(rig.part().isPlaying(0));

    // Latch on, every key released, then Latch off: all phrases stop with all notes off.
    rig.part().setParameter(DrumPlayer::kLatch, 1.0f);
    rig.note(37);
    rig.off(37);
    rig.render(512);
    ASSERT_TRUE(rig.part().isPlaying(1));
    rig.part().setParameter(DrumPlayer::kLatch, 0.0f);
    rig.render(512);
    EXPECT_FALSE(rig.part().isRunning());
    const auto& last = rig.recorder().messages.back();
    EXPECT_EQ(last.bytes[0], 0xB0);
    EXPECT_EQ(last.bytes[1], 0x7B);
    EXPECT_EQ(rig.part().eventCount(), 0);
}

TEST(DrumPlayer, SwingMovesTheOddStepsOnly)
{
    for (long block : { 64L, 512L, 1024L }) {
        PlayerRig rig;
        rig.part().setParameter(DrumPlayer::kSwingDepth, 1.0f);
        rig.choose(DrumPlayer::kSwingMode, 1); // "1/16/": 0.25 beat
        ASSERT_TRUE(rig.load(0,
            smfOf({ { 0.0, 0x90, 40, 100 }, { 0.25, 0x90, 41, 100 }, { 0.5, 0x90, 42, 100 }, { 1.0, 0x80, 40, 0 } })));
        rig.note(36);
        rig.render(static_cast<long>(rig.framesPerBeat()), block);
        const float swung = 0.25f + ZqMidiPartArp::getSwing(0.25f, 0.25f);
        EXPECT_NEAR(swung, 0.3333333f, 1e-6f);
        const auto at = [&](double beat) { return static_cast<long>(beat * rig.framesPerBeat()); };
        EXPECT_EQ(rig.onsOf(40), (std::vector<long> { 0 })) << block;
        EXPECT_EQ(rig.onsOf(41), (std::vector<long> { at(static_cast<double>(swung)) })) << block;
        EXPECT_EQ(rig.onsOf(42), (std::vector<long> { at(0.5) })) << block;
    }
}

TEST(DrumPlayer, TheLoopUnitIsTheBarFoldedIntoTwoToSevenBeats)
{
    // (beats per bar, loop unit)
    for (const auto& [bar, unit] : std::vector<std::pair<double, float>> {
             { 12.0, 6.0f }, { 1.0, 2.0f }, { 3.0, 3.0f }, { 8.0, 4.0f }, { 16.0, 4.0f }, { 7.0, 7.0f } }) {
        PlayerRig rig(44100.0f, bar);
        EXPECT_FLOAT_EQ(rig.part().loopUnit(), unit) << bar;
        ASSERT_TRUE(rig.load(0, oneNote(60, 0.5)));
        rig.render(64);
        EXPECT_FLOAT_EQ(rig.part().phrase(0).length, unit) << bar;
    }
}

TEST(DrumPlayer, BadFilesGiveEmptyPhrasesAndNamesAreBounded)
{
    const std::vector<std::uint8_t> good = oneNote(60, 1.0);
    const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size()) - 9);
    const std::vector<std::uint8_t> garbage(300, 0xA5);
    for (const auto& file : { truncated, garbage, std::vector<std::uint8_t> {} }) {
        PlayerRig rig;
        ASSERT_TRUE(rig.load(0, file));
        rig.note(36);
        rig.note(50);
        rig.render(static_cast<long>(2.0 * rig.framesPerBeat()));
        EXPECT_EQ(rig.part().phrase(0).count(), 0) << file.size();
        EXPECT_FLOAT_EQ(rig.part().phrase(0).length, 4.0f);
        EXPECT_EQ(rig.part().eventCount(), 0);
        EXPECT_EQ(rig.recorder().notes(), (std::vector<int> { 50 })); // the pass-through only
    }

    PlayerRig rig;
    // The file comes back as stored.
    ASSERT_TRUE(rig.load(2, good));
    long size = 0;
    const char* bytes = rig.part().getData(DrumPlayer::kPhrase1 + 2, size);
    ASSERT_EQ(size, static_cast<long>(good.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + size), good);
    EXPECT_EQ(rig.part().getData(DrumPlayer::kPhrase1 + 3, size), nullptr);
    EXPECT_EQ(size, 0);

    // Names: 125 characters are taken, 126 refused and the old name kept.
    const std::string ok(125, 'n');
    const std::string tooLong(126, 'x');
    EXPECT_TRUE(rig.part().setData(DrumPlayer::kPhraseName1, ok.c_str(), static_cast<long>(ok.size())));
    EXPECT_FALSE(rig.part().setData(DrumPlayer::kPhraseName1, tooLong.c_str(), static_cast<long>(tooLong.size())));
    EXPECT_FALSE(rig.part().setData(DrumPlayer::kPhraseName1, tooLong.c_str(), 200));
    const char* name = rig.part().getData(DrumPlayer::kPhraseName1, size);
    EXPECT_EQ(size, DrumPlayer::kNameBytes);
    EXPECT_EQ(std::string(name), ok);
    // A text is read only within its size.
    const char unterminated[4] = { 'a', 'b', 'c', 'd' };
    EXPECT_TRUE(rig.part().setData(DrumPlayer::kPhraseName1 + 1, unterminated, 3));
    EXPECT_EQ(std::string(rig.part().getData(DrumPlayer::kPhraseName1 + 1, size)), "abc");
}

TEST(DrumPlayer, TheReaderConvertsEveryKindItIsAskedFor)
{
    const std::vector<std::uint8_t> file = smfOf({ { 0.0, 0x99, 36, 90 }, { 0.5, 0x89, 36, 33 }, { 1.0, 0xB0, 7, 99 },
        { 1.0, 0xC0, 5, 0 }, { 1.5, 0x91, 40, 0 }, { 2.0, 0xE0, 0, 0x60 }, { 4.0, 0xE0, 0x7F, 0x7F } });
    const PhraseSlot notes
        = MidiPhraseReader::makePhrase(file.data(), static_cast<long>(file.size()), MidiPhraseReader::kNotes, 4.0);
    ASSERT_EQ(notes.count(), 3);
    EXPECT_FLOAT_EQ(notes.length, 4.0f); // the last note event at 1.5
    const ZqNoteOn on = ZqNoteOn::read(notes.events[0].record);
    EXPECT_EQ(on.status, 0x10);
    EXPECT_EQ(on.note, 36);
    EXPECT_EQ(on.velocity, 90);
    EXPECT_FLOAT_EQ(on.gain, 1.0f);
    EXPECT_EQ((std::vector<int> { notes.events[1].record[0], notes.events[1].record[1], notes.events[1].record[2] }),
        (std::vector<int> { 0x80, 36, 33 }));
    EXPECT_EQ(notes.events[2].record[2], 0); // a note-on without velocity is a note-off of velocity 0
    EXPECT_FLOAT_EQ(notes.events[2].time, 1.5f);

    const PhraseSlot all = MidiPhraseReader::makePhrase(file.data(), static_cast<long>(file.size()),
        MidiPhraseReader::kNotes | MidiPhraseReader::kControllers | MidiPhraseReader::kPitchBends, 4.0);
    ASSERT_EQ(all.count(), 6); // the program change is dropped
    EXPECT_FLOAT_EQ(all.length, 8.0f); // the last event on beat 4
    EXPECT_EQ(all.events[2].record[0], 0xB0);
    EXPECT_EQ(all.events[2].record[2], 99);
    float bend = 0.0f;
    std::memcpy(&bend, all.events[4].record + 4, sizeof bend);
    EXPECT_EQ(all.events[4].record[0], 0x30);
    EXPECT_FLOAT_EQ(bend, 4096.0f / 8064.0f);
    // (LSB, MSB, bend)
    for (const auto& [lsb, msb, expected] : std::vector<std::tuple<int, int, float>> {
             { 0, 0, -1.0f }, { 0, 64, 0.0f }, { 0, 127, 1.0f }, { 127, 127, 1.0f }, { 0, 96, 4096.0f / 8064.0f } })
        EXPECT_FLOAT_EQ(MidiPhraseReader::pitchBend(lsb, msb), expected) << lsb << " " << msb;
}

TEST(DrumPlayer, PhrasesReplacedWhilePlayingAreHandedOverAndRetired)
{
    PlayerRig rig;
    rig.recorder().record = false;
    for (int p = 0; p < DrumPlayer::kPhrases; ++p)
        ASSERT_TRUE(rig.load(p,
            smfOf({ { 0.0, 0x90, 40 + p, 100 }, { 0.25, 0x80, 40 + p, 0 }, { 0.5, 0x90, 40 + p, 100 },
                { 0.75, 0x80, 40 + p, 0 } })));
    rig.render(512);
    for (int p = 0; p < DrumPlayer::kPhrases; ++p)
        rig.note(36 + p);
    rig.render(512);
    std::atomic<bool> done { false };
    std::thread editor([&] {
        const std::vector<std::uint8_t> a = oneNote(50, 0.5);
        const std::vector<std::uint8_t> b
            = smfOf({ { 0.0, 0x90, 51, 100 }, { 0.1, 0x80, 51, 0 }, { 0.2, 0x90, 52, 100 }, { 0.3, 0x80, 52, 0 } });
        for (int k = 0; k < 300; ++k) {
            const auto& file = k % 2 ? a : b;
            (void)rig.part().setData(
                DrumPlayer::kPhrase1 + k % DrumPlayer::kPhrases, file.data(), static_cast<long>(file.size()));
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
    EXPECT_EQ(rig.part().handover().retiredCount(), 0);
    EXPECT_TRUE(rig.part().isRunning());
    for (int p = 0; p < DrumPlayer::kPhrases; ++p)
        EXPECT_GT(rig.part().phrase(p).count(), 0);
    EXPECT_LE(rig.part().eventCount(), DrumPlayer::kPhrases);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
}

TEST(DrumPlayer, TwelvePhrasesPlayWithoutAllocationLockOrLog)
{
    PlayerRig rig;
    rig.recorder().record = false;
    for (int p = 0; p < DrumPlayer::kPhrases; ++p)
        ASSERT_TRUE(rig.load(p, smfOf({ { 0.0, 0x90, 40 + p, 100 }, { 0.125, 0x80, 40 + p, 0 } })));
    rig.part().setParameter(DrumPlayer::kSwingDepth, 0.5f);
    rig.render(512);
    ulvo::RealtimeScope::Counts counts;
    {
        const ulvo::RealtimeScope scope;
        for (int p = 0; p < DrumPlayer::kPhrases; ++p)
            rig.note(36 + p);
        rig.render(static_cast<long>(8.0 * rig.framesPerBeat()));
        rig.note(60);
        rig.off(36);
        counts = scope.counts();
    }
    EXPECT_GE(rig.recorder().received, 12 * 4 + 1);
    EXPECT_EQ(rig.part().eventCount(), DrumPlayer::kPhrases);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
}

} // namespace
