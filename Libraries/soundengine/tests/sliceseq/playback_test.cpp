// The slice sequencer: variation chunks, the synced position, sample-accurate
// slice triggers and their fields, the variation keys and the stop paths,
// in-process over a recording child.
#include "seqchainrig.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/sequencers/slicesequencer.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using Seq = SliceSequencer;

class Recorder : public seqsupport::RecordingChild
{
public:
    Recorder()
        : RecordingChild(1 << 14)
    {
    }
    std::vector<Message> of(int kind) const
    {
        std::vector<Message> out;
        for (const Message& m : messages) {
            if (m.bytes[0] == kind)
                out.push_back(m);
        }
        return out;
    }
};

float floatAt(const Recorder::Message& m, int offset)
{
    float value;
    std::memcpy(&value, m.bytes.data() + offset, 4);
    return value;
}

struct Rig : seqsupport::ChainRig<Seq, Recorder> {
    using ChainRig::ChainRig;
    bool load(int variation, const Seq::SlicePhrase& phrase)
    {
        std::vector<unsigned char> chunk(Seq::kMaxVariationChunk);
        const long size = Seq::writeVariationChunk(phrase, chunk.data());
        return seq().setData(Seq::kVariation1 + variation, chunk.data(), size);
    }
};

// Events at the given beats playing slices 0, 1, 2, … in a loop of `loopEnd` beats.
Seq::SlicePhrase phraseAt(std::initializer_list<float> beats, float loopEnd = 4.0f)
{
    Seq::SlicePhrase phrase;
    phrase.loopEnd = loopEnd;
    phrase.loopStart = 0.0f;
    for (const float beat : beats) {
        Seq::SliceEvent e = Seq::defaultEvent();
        e.position = beat;
        e.slice = phrase.numEvents;
        e.level = 1.0f;
        phrase.events[static_cast<std::size_t>(phrase.numEvents++)] = e;
    }
    return phrase;
}

std::vector<unsigned char> chunkOf(const Seq::SlicePhrase& phrase)
{
    std::vector<unsigned char> chunk(Seq::kMaxVariationChunk);
    chunk.resize(static_cast<std::size_t>(Seq::writeVariationChunk(phrase, chunk.data())));
    return chunk;
}

TEST(SliceSeqModel, TableDefaultsAndFactory)
{
    Rig rig;
    EXPECT_EQ(rig.seq().getNumParameters(false), 9);
    EXPECT_EQ(rig.seq().getNumParameters(true), 56);
    EXPECT_STREQ(Seq::PI()[0].name, "Active");
    EXPECT_STREQ(Seq::PI()[28].name, "NoteRange");
    EXPECT_STREQ(Seq::PI()[29].name, "VARIATION1");
    EXPECT_STREQ(Seq::PI()[53].name, "VARIATIONNAME12");
    EXPECT_STREQ(Seq::PI()[55].name, "RESET_NONSAVEABLE_PARAMS");
    EXPECT_FLOAT_EQ(Seq::defaultEvent().level, 0.78f);
    EXPECT_FLOAT_EQ(Seq::defaultEvent().filter, 1.0f);
    EXPECT_STREQ(rig.seq().variationName(11), "Variation 12");
    EXPECT_FLOAT_EQ(rig.seq().variation(3).loopEnd, 4.0f);
    EXPECT_EQ(rig.seq().variation(3).numEvents, 0);
    // Speed: "1/4 Note" is the host clock, "1/1 Note" four times as fast, "1/16 Note" a quarter.
    for (const auto& [value, factor] : { std::pair<float, float> { 0.5f, 1.0f }, { 0.0f, 4.0f }, { 1.0f, 0.25f } }) {
        rig.seq().setParameter(Seq::kSpeed, value);
        rig.seq().reset(&rig.stream);
        EXPECT_FLOAT_EQ(rig.seq().speedFactor(), factor) << value;
    }
    ZqPartFactory& factory = ZqPartFactory::builtIn();
    auto made = factory.create("SliceSequencer", nullptr, &rig.stream);
    ASSERT_TRUE(made);
    EXPECT_NE(dynamic_cast<Seq*>(made.get()), nullptr);
}

TEST(SliceSeqData, VariationChunksRoundTripAndTheirRefusals)
{
    Rig rig;
    Seq::SlicePhrase phrase = phraseAt({ 0.0f, 1.0f, 2.5f });
    phrase.events[1].flags = 4;
    phrase.events[2].spare = { 7, 8, 9 };
    phrase.loopStart = 0.5f;
    const auto chunk = chunkOf(phrase);
    EXPECT_EQ(chunk.size(), 48u * 3 + 12);
    ASSERT_TRUE(rig.seq().setData(Seq::kVariation1 + 2, chunk.data(), static_cast<long>(chunk.size())));
    long size = 0;
    const char* back = rig.seq().getData(Seq::kVariation1 + 2, size);
    ASSERT_EQ(size, static_cast<long>(chunk.size()));
    EXPECT_EQ(std::memcmp(back, chunk.data(), chunk.size()), 0);
    // A fresh part gives the same bytes back.
    Rig fresh;
    ASSERT_TRUE(fresh.seq().setData(Seq::kVariation1 + 2, back, size));
    long again = 0;
    const char* second = fresh.seq().getData(Seq::kVariation1 + 2, again);
    ASSERT_EQ(again, size);
    EXPECT_EQ(std::memcmp(second, chunk.data(), chunk.size()), 0);

    // Loop start: 0.05 loads as 0, 8.0 is kept (loop end 12); the older form has none.
    const struct {
        float loopStart;
        float expected;
    } starts[]
        = { { 0.05f, 0.0f }, { 8.0f, 8.0f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { 20.0f, 0.0f } };
    for (const auto& row : starts) {
        Seq::SlicePhrase p = phraseAt({ 0.0f }, 12.0f);
        p.loopStart = row.loopStart;
        const auto c = chunkOf(p);
        ASSERT_TRUE(rig.seq().setData(Seq::kVariation1, c.data(), static_cast<long>(c.size()))) << row.loopStart;
        EXPECT_FLOAT_EQ(rig.seq().variation(0).loopStart, row.expected) << row.loopStart;
    }
    const auto old = chunkOf(phraseAt({ 0.0f, 1.0f }));
    ASSERT_TRUE(rig.seq().setData(Seq::kVariation1 + 1, old.data(), static_cast<long>(old.size()) - 4));
    EXPECT_EQ(rig.seq().variation(1).numEvents, 2);
    EXPECT_FLOAT_EQ(rig.seq().variation(1).loopStart, 0.0f);
    const std::int32_t header[2] = { 0, 0x40800000 }; // n 0, loop end 4.0: 8 bytes
    ASSERT_TRUE(rig.seq().setData(Seq::kVariation1 + 1, header, 8));
    EXPECT_EQ(rig.seq().variation(1).numEvents, 0);

    // Refused, the variation unchanged: n 209, oversize, loops without length, every cut.
    const Seq::SlicePhrase before = rig.seq().variation(2);
    std::vector<unsigned char> bad = chunk;
    const std::int32_t n209 = 209;
    std::memcpy(bad.data(), &n209, 4);
    EXPECT_FALSE(rig.seq().setData(Seq::kVariation1 + 2, bad.data(), static_cast<long>(bad.size())));
    std::vector<unsigned char> huge(20000, 0);
    EXPECT_FALSE(rig.seq().setData(Seq::kVariation1 + 2, huge.data(), static_cast<long>(huge.size())));
    for (const float end : { 0.0f, std::numeric_limits<float>::quiet_NaN(), -4.0f }) {
        bad = chunk;
        std::memcpy(bad.data() + 4, &end, 4);
        EXPECT_FALSE(rig.seq().setData(Seq::kVariation1 + 2, bad.data(), static_cast<long>(bad.size()))) << end;
    }
    Seq::SlicePhrase startPastEnd = phrase;
    startPastEnd.loopStart = 8.0f; // end 4
    const auto spe = chunkOf(startPastEnd);
    EXPECT_FALSE(rig.seq().setData(Seq::kVariation1 + 2, spe.data(), static_cast<long>(spe.size())));
    for (std::size_t cut = 0; cut < chunk.size(); ++cut) {
        if (cut == chunk.size() - 4)
            continue; // the older form without loop start
        EXPECT_FALSE(rig.seq().setData(Seq::kVariation1 + 2, chunk.data(), static_cast<long>(cut))) << cut;
    }
    EXPECT_FALSE(rig.seq().setData(Seq::kVariation1 + 2, nullptr, 100));
    EXPECT_EQ(std::memcmp(&rig.seq().variation(2), &before, sizeof before), 0);

    // Slice numbers stay within 0..207; the events come back sorted.
    Seq::SlicePhrase wild = phraseAt({ 2.0f, 1.0f });
    wild.events[0].slice = 900;
    wild.events[1].slice = -3;
    const auto w = chunkOf(wild);
    ASSERT_TRUE(rig.seq().setData(Seq::kVariation1 + 3, w.data(), static_cast<long>(w.size())));
    EXPECT_FLOAT_EQ(rig.seq().variation(3).events[0].position, 1.0f);
    EXPECT_EQ(rig.seq().variation(3).events[0].slice, 0);
    EXPECT_EQ(rig.seq().variation(3).events[1].slice, 207);
}

TEST(SliceSeqPlayback, SyncedPositionByModeAndBarFolds)
{
    Rig rig;
    ASSERT_TRUE(rig.load(0, phraseAt({ 0.0f }, 12.0f)));
    rig.render(1, 1);
    (void)rig.stream.setCurrentBeat(25.5);
    // 12-beat loop, 4 beats a bar: Bar re-enters at fmod(d, 12).
    EXPECT_NEAR(rig.seq().getSyncedPosition(true, false), 1.5, 1e-6);
    rig.seq().setParameter(Seq::kSync, 1.0f / 3.0f);
    EXPECT_NEAR(rig.seq().getSyncedPosition(true, false), 1.5, 1e-6);
    rig.seq().setParameter(Seq::kSync, 2.0f / 3.0f);
    EXPECT_NEAR(rig.seq().getSyncedPosition(true, false), 0.5, 1e-6);
    rig.seq().setParameter(Seq::kSync, 1.0f);
    EXPECT_NEAR(rig.seq().getSyncedPosition(true, false), 0.0, 1e-6);
    EXPECT_NEAR(rig.seq().getSyncedPosition(true, true), 0.0, 1e-6);
    rig.seq().setParameter(Seq::kSync, 0.0f);
    // Longer than 16 beats: a bar's period.
    ASSERT_TRUE(rig.load(0, phraseAt({ 0.0f }, 20.0f)));
    rig.render(1, 1);
    (void)rig.stream.setCurrentBeat(25.5);
    EXPECT_NEAR(rig.seq().getSyncedPosition(true, false), 1.5, 1e-6);
    for (const auto& [bar, folded] : { std::pair<int, float> { 12, 6.0f }, { 1, 2.0f }, { 7, 7.0f }, { 3, 3.0f } }) {
        rig.stream.setBeatsPerBar(static_cast<double>(bar));
        rig.seq().reset(&rig.stream);
        EXPECT_FLOAT_EQ(rig.seq().beatsPerBar(), folded) << bar;
    }
}

TEST(SliceSeqPlayback, FourEventsOnTheirFramesAtEveryRateAndSplit)
{
    for (const auto& [rate, block] :
        { std::pair<float, long> { 48000.0f, 256 }, { 48000.0f, 64 }, { 48000.0f, 1000 }, { 44100.0f, 256 } }) {
        Rig rig(rate);
        Seq::SlicePhrase phrase = phraseAt({ 0.0f, 1.0f, 2.0f, 3.0f });
        for (auto& e : phrase.events)
            e.level = 0.78f;
        ASSERT_TRUE(rig.load(0, phrase));
        rig.note(36);
        rig.render(static_cast<long>(rate * 2.0f), block);
        const auto triggers = rig.recorder().of(0x60);
        ASSERT_EQ(triggers.size(), 4u) << rate << " " << block;
        const long beat = static_cast<long>(rate / 2.0f);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(triggers[static_cast<std::size_t>(i)].frame, beat * i) << rate << " " << block;
            EXPECT_EQ(triggers[static_cast<std::size_t>(i)].bytes[1], 48 + i);
            EXPECT_EQ(triggers[static_cast<std::size_t>(i)].bytes[2], 99); // trunc(127 × 0.78), no accent table
        }
    }
}

TEST(SliceSeqPlayback, TriggerFieldsLevelZeroAndReverse)
{
    Rig rig;
    Seq::SlicePhrase phrase = phraseAt({ 0.0f, 1.0f, 2.0f, 3.0f });
    phrase.events[0].pitch = 0.5f;
    phrase.events[0].pan = -1.0f;
    phrase.events[0].filter = 0.25f;
    phrase.events[0].decay = 0.5f;
    phrase.events[1].pitch = -0.5f;
    phrase.events[2].level = 0.0f;
    phrase.events[3].flags = 4; // the reversed last event
    ASSERT_TRUE(rig.load(0, phrase));
    rig.note(36);
    rig.render(24000 * 4 - 100);
    const auto triggers = rig.recorder().of(0x60);
    ASSERT_EQ(triggers.size(), 3u);
    EXPECT_FLOAT_EQ(floatAt(triggers[0], 8), 12.0f);
    EXPECT_FLOAT_EQ(floatAt(triggers[0], 32), 0.0f);
    EXPECT_FLOAT_EQ(floatAt(triggers[0], 36), 0.25f);
    EXPECT_FLOAT_EQ(floatAt(triggers[0], 40), 0.5f);
    EXPECT_FLOAT_EQ(floatAt(triggers[0], 44), 0.0f);
    EXPECT_FLOAT_EQ(floatAt(triggers[0], 12), 1.0f);
    EXPECT_FLOAT_EQ(floatAt(triggers[1], 8), -11.0f);
    EXPECT_EQ(triggers[2].bytes[1], 51);
    EXPECT_NEAR(floatAt(triggers[2], 44), 1.0f, 1e-4); // 4 − 3
    // Level 0: a note-off for slice 2 at beat 2 instead of a trigger.
    bool offAtTwo = false;
    for (const auto& m : rig.recorder().of(0x80))
        offAtTwo = offAtTwo || (m.bytes[1] == 50 && m.frame == 48000);
    EXPECT_TRUE(offAtTwo);
}

TEST(SliceSeqPlayback, LoopsKeysAndStops)
{
    Rig rig;
    ASSERT_TRUE(rig.load(0, phraseAt({ 0.0f, 2.0f })));
    ASSERT_TRUE(rig.load(1, phraseAt({ 1.0f, 3.0f })));
    rig.note(36);
    rig.render(24000 * 8); // two passes
    auto triggers = rig.recorder().of(0x60);
    ASSERT_EQ(triggers.size(), 4u);
    EXPECT_EQ(triggers[2].frame, 24000 * 4);
    EXPECT_TRUE(rig.seq().playing());
    // Channel 1: the switch re-syncs; the other variation plays its own events.
    rig.note(37);
    rig.render(24000 * 4);
    triggers = rig.recorder().of(0x60);
    ASSERT_EQ(triggers.size(), 6u);
    EXPECT_EQ(triggers[4].frame, 24000 * 9);
    EXPECT_EQ(triggers[4].bytes[1], 48);
    EXPECT_EQ(rig.seq().playingVariation(), 1);
    // Releasing every key stops at the next block; a second stop sends All Notes Off again.
    rig.note(36, 0);
    rig.note(37, 0, 0x80);
    const std::size_t offsBefore = rig.recorder().of(0xB0).size();
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
    EXPECT_EQ(rig.recorder().of(0xB0).size(), offsBefore + 1);
    EXPECT_TRUE(rig.seq().setData(qkFourCC("stop"), nullptr, 0));
    rig.render(256);
    EXPECT_EQ(rig.recorder().of(0xB0).size(), offsBefore + 2);
    // Keys below 36 do nothing; an empty variation does not play.
    rig.note(30);
    rig.note(38);
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
    // Latch keeps playing after the release; CC 123 stops and is passed on.
    rig.seq().setParameter(Seq::kLatch, 1.0f);
    rig.note(36);
    rig.note(36, 0, 0x80);
    rig.render(256);
    EXPECT_TRUE(rig.seq().playing());
    const std::size_t ccBefore = rig.recorder().of(0xB0).size();
    rig.note(123, 0, 0xB0);
    EXPECT_FALSE(rig.seq().playing());
    EXPECT_EQ(rig.recorder().of(0xB0).size(), ccBefore + 2); // the stop's All Notes Off and the one passed on
}

TEST(SliceSeqPlayback, ALoopWithoutLengthNeverSchedules)
{
    Rig rig;
    // A loop start at the loop end is refused at the chunk.
    Seq::SlicePhrase phrase = phraseAt({ 0.0f }, 8.0f);
    phrase.loopStart = 8.0f;
    const auto c = chunkOf(phrase);
    EXPECT_FALSE(rig.seq().setData(Seq::kVariation1, c.data(), static_cast<long>(c.size())));
    rig.note(36);
    rig.render(48000);
    EXPECT_FALSE(rig.seq().playing());
    EXPECT_TRUE(rig.recorder().of(0x60).empty());
}

TEST(SliceSeqThreads, LoadsAndStopsWhileItRenders)
{
    Rig rig;
    Seq& seq = rig.seq();
    const auto busy = chunkOf(phraseAt({ 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f, 3.5f }));
    const auto sparse = chunkOf(phraseAt({ 1.0f }, 8.0f));
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio = seqsupport::playOnAudioThread(seq, rig.stream, 40, 3, running, blocks, counts);
    // Stir for the window and on until the audio thread has rendered ten
    // seconds of audio, so a loaded machine that starves it does not fail the count.
    const long tenSeconds = 48000L * 10 / 128;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    const auto cap = until + std::chrono::seconds(60);
    int step = 0;
    while (std::chrono::steady_clock::now() < until
        || (blocks.load() <= tenSeconds && std::chrono::steady_clock::now() < cap)) {
        switch (step++ % 8) {
        case 0:
            (void)seq.setData(Seq::kVariation1 + step % 3, busy.data(), static_cast<long>(busy.size()));
            break;
        case 1:
            (void)seq.setData(Seq::kVariation1 + step % 3, sparse.data(), static_cast<long>(sparse.size()));
            break;
        case 2:
            (void)seq.setData(qkFourCC("stop"), nullptr, 0);
            break;
        case 3:
            seq.setParameter(Seq::kSpeed, static_cast<float>(step % 5) / 4.0f);
            break;
        case 4: {
            // An edit of the playing variation and an audition for the next block.
            const std::int32_t newEvent[5] = { Seq::kEditNewEvent, 0, 0, 0, 0 };
            const float where[2] = { static_cast<float>(step % 16) * 0.25f, static_cast<float>(step % 7) };
            unsigned char record[20];
            std::memcpy(record, newEvent, 20);
            std::memcpy(record + 8, where, 8);
            (void)seq.setData(Seq::kEditRecord, record, sizeof record);
            const std::int32_t audition[5] = { Seq::kEditAuditionSlice, step % 9, 0, 0, 0 };
            (void)seq.setData(Seq::kEditRecord, audition, sizeof audition);
            break;
        }
        case 5:
            (void)seq.setData(Seq::kRandomise, nullptr, 0);
            break;
        case 6: {
            const std::int32_t slice = step % 4;
            (void)seq.setData(Seq::kSliceDeleted, &slice, 4);
            break;
        }
        default:
            seq.idle();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    running.store(false);
    audio.join();
    EXPECT_GT(blocks.load(), tenSeconds);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.lockWaits, 0);
        EXPECT_EQ(counts.logCalls, 0);
    }
}

} // namespace

namespace
{

TEST(SliceSeqKeys, NoteRangesChannelsAndVelocityZero)
{
    // Note Range: "Trigger Loop" plays untransposed, "Transp.Loop" by n − 60, "Play Slices" passes the note on.
    const struct {
        float range;
        int note;
        float pitch;
    } rows[] = { { 0.0f, 62, 0.0f }, { 0.5f, 62, 2.0f }, { 0.5f, 59, -1.0f } };
    for (const auto& row : rows) {
        Rig rig;
        ASSERT_TRUE(rig.load(0, phraseAt({ 0.0f, 1.0f })));
        rig.seq().setParameter(Seq::kNoteRange, row.range);
        rig.note(row.note);
        rig.render(2000);
        const auto triggers = rig.recorder().of(0x60);
        ASSERT_FALSE(triggers.empty()) << row.note;
        EXPECT_FLOAT_EQ(floatAt(triggers[0], 8), row.pitch) << row.range << " " << row.note;
    }
    {
        Rig rig;
        ASSERT_TRUE(rig.load(0, phraseAt({ 0.0f, 1.0f })));
        rig.seq().setParameter(Seq::kNoteRange, 1.0f);
        rig.note(60);
        rig.render(2000);
        EXPECT_FALSE(rig.seq().playing());
        const auto notes = rig.recorder().of(0x90);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].bytes[1], 60);
    }
    // Channel 2 keeps the position on a switch (1.0107 beats); channel 1 re-enters at the song's 2.5.
    for (const auto& [status, expectedFrame] : { std::pair<int, long> { 0x91, 24000 * 3 }, { 0x90, 24256 + 12000 } }) {
        Rig rig;
        ASSERT_TRUE(rig.load(0, phraseAt({ 0.0f, 2.0f })));
        ASSERT_TRUE(rig.load(2, phraseAt({ 0.0f, 3.0f }, 4.0f)));
        rig.note(36);
        rig.render(24000 + 256); // past beat 1
        (void)rig.stream.setCurrentBeat(2.5); // the song moved on; no resync told the part
        rig.note(38, 100, status);
        rig.render(24000 * 3);
        const auto triggers = rig.recorder().of(0x60);
        ASSERT_GE(triggers.size(), 2u);
        EXPECT_EQ(triggers[1].frame, expectedFrame) << status;
        EXPECT_EQ(rig.seq().playingVariation(), 2);
        // A note-on of velocity 0 releases.
        rig.note(36, 0);
        rig.note(38, 0);
        rig.render(256);
        EXPECT_FALSE(rig.seq().playing());
    }
}

TEST(SliceSeqKeys, TransportCommands)
{
    Rig rig;
    ASSERT_TRUE(rig.load(1, phraseAt({ 0.0f, 1.0f })));
    rig.seq().setParameter(Seq::kViewVari, 1.0f / 11.0f);
    // Play presses the edit variation's key at the next block and holds it.
    ASSERT_TRUE(rig.seq().setData(qkFourCC("play"), nullptr, 0));
    EXPECT_FALSE(rig.seq().playing());
    rig.render(256);
    EXPECT_TRUE(rig.seq().playing());
    EXPECT_EQ(rig.seq().playingVariation(), 1);
    // A release command does nothing while Play holds; Stop ends it.
    ASSERT_TRUE(rig.seq().setData(qkFourCC("untr"), nullptr, 0));
    rig.render(24000);
    EXPECT_TRUE(rig.seq().playing());
    ASSERT_TRUE(rig.seq().setData(qkFourCC("stop"), nullptr, 0));
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
    // "patt" presses variation v; "untr" releases it; "patt" of the wrong size is ignored.
    const std::int32_t v = 1;
    ASSERT_TRUE(rig.seq().setData(qkFourCC("patt"), &v, 2));
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
    ASSERT_TRUE(rig.seq().setData(qkFourCC("patt"), &v, 4));
    rig.render(256);
    EXPECT_TRUE(rig.seq().playing());
    ASSERT_TRUE(rig.seq().setData(qkFourCC("untr"), nullptr, 0));
    rig.render(256);
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
    // "prer" 1 stops; of 2 bytes it is ignored.
    rig.note(37);
    rig.render(256);
    const unsigned char two[2] = { 1, 1 };
    ASSERT_TRUE(rig.seq().setData(qkFourCC("prer"), two, 2));
    rig.render(256);
    EXPECT_TRUE(rig.seq().playing());
    ASSERT_TRUE(rig.seq().setData(qkFourCC("prer"), two, 1));
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
    // "Zqzz" with a key held under Latch: the later release stops even a latched run.
    rig.seq().setParameter(Seq::kLatch, 1.0f);
    rig.note(37);
    rig.render(256);
    ASSERT_TRUE(rig.seq().setData(qkFourCC("Zqzz"), nullptr, 0));
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
    rig.note(37);
    rig.render(256);
    EXPECT_TRUE(rig.seq().playing());
    rig.note(37, 0, 0x80);
    rig.note(37, 0, 0x80);
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
    // Latch off with no key held stops at the next block.
    rig.seq().setParameter(Seq::kLatch, 0.0f);
    rig.seq().setParameter(Seq::kLatch, 1.0f);
    ASSERT_TRUE(rig.seq().setData(qkFourCC("play"), nullptr, 0));
    rig.render(256);
    EXPECT_TRUE(rig.seq().playing());
    rig.seq().setParameter(Seq::kLatch, 0.0f);
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
}

} // namespace

namespace
{

TEST(SliceSeqRecording, AKeyBecomesAnEventOnTheGridAndTheEraseKeyRemoves)
{
    Rig rig;
    ASSERT_TRUE(rig.load(0, phraseAt({ 0.0f, 3.0f })));
    rig.note(36);
    rig.render(32880, 240); // beat 1.37
    const unsigned char on[1] = { 1 };
    ASSERT_TRUE(rig.seq().setData(qkFourCC("reco"), on, 1));
    EXPECT_TRUE(rig.seq().recording());
    const std::size_t before = rig.recorder().of(0x60).size();
    rig.note(50); // slice 2
    rig.note(40); // below the slices: not recorded
    rig.render(240);
    // Auditioned at the next block.
    const auto triggers = rig.recorder().of(0x60);
    ASSERT_EQ(triggers.size(), before + 1);
    EXPECT_EQ(triggers.back().bytes[1], 50);
    rig.render(240);
    const Seq::SlicePhrase& v = rig.seq().variation(0);
    ASSERT_EQ(v.numEvents, 3);
    EXPECT_FLOAT_EQ(v.events[1].position, 1.25f);
    EXPECT_EQ(v.events[1].slice, 2);
    // Note 47 held: the event due at beat 3 is erased instead of sounding.
    rig.note(47);
    rig.render(24000 * 2);
    rig.note(47, 0, 0x80);
    rig.render(240);
    EXPECT_EQ(rig.recorder().of(0x60).size(), before + 1);
    EXPECT_EQ(rig.seq().variation(0).numEvents, 2);
    EXPECT_FLOAT_EQ(rig.seq().variation(0).events[1].position, 1.25f);
    // Record off with Latch off stops at the next block.
    const unsigned char off[1] = { 0 };
    ASSERT_TRUE(rig.seq().setData(qkFourCC("reco"), off, 1));
    rig.render(240);
    EXPECT_FALSE(rig.seq().playing());
}

} // namespace

namespace
{

TEST(SliceSeqView, WindowAndAutoZoom)
{
    EXPECT_NEAR(Seq::viewWindow(0.0f), 0.050416667f, 1e-7);
    EXPECT_NEAR(Seq::viewWindow(1.0f), 1.0f, 1e-6);
    EXPECT_NEAR(Seq::visibleBeats(0.0f), 16.0f, 1e-3);
    Rig rig;
    ASSERT_TRUE(rig.load(0, phraseAt({ 0.0f }, 8.0f)));
    ASSERT_TRUE(rig.seq().setData(86, nullptr, 0));
    const float z = rig.seq().getParameter(Seq::kViewZoom);
    EXPECT_NEAR(Seq::viewWindow(z), 0.1008333f, 1e-5);
    EXPECT_NEAR(Seq::visibleBeats(z), 8.0f, 1e-3);
    // The view reset at idle: shift back to 0, zoom to the loop.
    rig.seq().setParameter(Seq::kViewShift, 0.7f);
    rig.seq().setParameter(Seq::kViewZoom, 0.9f);
    ASSERT_TRUE(rig.seq().setData(Seq::kResetNonSaveableParams, nullptr, 0));
    rig.seq().idle();
    EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kViewShift), 0.0f);
    EXPECT_NEAR(rig.seq().getParameter(Seq::kViewZoom), z, 1e-6);
}

} // namespace
