// The piano roll: its phrase blocks and their bounds, the monophony rule,
// loop and re-initialisation blocks, names, scale choices, undo through the
// pattern model, playback to the frame, keyboard control, MIDI files in and
// out, and a clean audio thread.
#include "arprig.h"

#include "soundengine/framework/smf.h"
#include "soundengine/parts/midi/monopianoroll.h"

#include "ulvo/realtimescope.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

using namespace midiparts;
using Roll = MonoPianoRoll;

namespace
{

Roll::PhraseEvent event(float position, float length, int note, int flags = 0)
{
    Roll::PhraseEvent e = Roll::templateEvent();
    e.position = position;
    e.length = length;
    e.note = note;
    e.flags = flags;
    return e;
}

Roll::Phrase phraseOf(std::vector<Roll::PhraseEvent> events, float start = 0.0f, float end = 8.0f)
{
    Roll::Phrase p;
    p.loopStart = start;
    p.loopEnd = end;
    p.count = static_cast<std::int32_t>(events.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        p.events[i] = events[i];
    return p;
}

void load(Roll& roll, int index, const Roll::Phrase& p)
{
    EXPECT_TRUE(roll.setData(Roll::kPhrase1 + index, &p, sizeof p));
}

std::vector<float> positions(const Roll::Phrase& p)
{
    std::vector<float> out;
    for (int i = 0; i < p.count; ++i)
        out.push_back(p.events[static_cast<std::size_t>(i)].position);
    return out;
}

// --- model and data blocks ---------------------------------------------------------------------

TEST(MonoPianoRoll, PhraseBlocksRoundTripWithinTheirBounds)
{
    Rig<Roll> rig;
    Roll& roll = rig.part();
    // A 12-byte block with count 0: an empty phrase with the block's loop.
    const std::int32_t header[3] = { 0, 0, 0 };
    float loop[2] = { 4.0f, 1.0f };
    unsigned char block[12];
    std::memcpy(block, header, 4);
    std::memcpy(block + 4, loop, 8);
    ASSERT_TRUE(roll.setData(Roll::kPhrase1, block, sizeof block));
    long size = 0;
    const char* out = roll.getData(Roll::kPhrase1, size);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(size, 12);
    EXPECT_EQ(std::memcmp(out, block, 12), 0);

    // Three events answer 12 + 3 × 36 bytes.
    load(roll, 1, phraseOf({ event(0, 1, 12), event(1, 1, 14), event(2, 1, 16) }));
    (void)roll.getData(Roll::kPhrase1 + 1, size);
    EXPECT_EQ(size, 12 + 3 * 36);

    // A count above 64 and a block longer than a phrase stay inside the record.
    std::vector<unsigned char> big(5000, 0);
    const std::int32_t count = 99;
    std::memcpy(big.data(), &count, 4);
    const float goodLoop[2] = { 8.0f, 0.0f };
    std::memcpy(big.data() + 4, goodLoop, 8);
    ASSERT_TRUE(roll.setData(Roll::kPhrase1 + 2, big.data(), static_cast<long>(big.size())));
    EXPECT_EQ(roll.phrase(2).count, 64);
    (void)roll.getData(Roll::kPhrase1 + 2, size);
    EXPECT_EQ(size, 2316);
}

TEST(MonoPianoRoll, StoredLevelsAndNotesOutOfRangeAreClampedOnLoad)
{
    // Huge levels once overflowed the display's integers, a huge note the transposition.
    Rig<Roll> rig;
    Roll::PhraseEvent wild = event(0, 1, 1 << 30);
    wild.velocity = 4e35f;
    wild.filter = -4e35f;
    wild.decay = 9.0f;
    wild.pan = -7.0f;
    load(rig.part(), 0, phraseOf({ wild }));
    const Roll::Phrase loaded = rig.part().phrase(0);
    const Roll::PhraseEvent& e = loaded.events[0];
    EXPECT_EQ(e.note, 127);
    EXPECT_EQ(e.velocity, 1.0f);
    EXPECT_EQ(e.filter, 0.0f);
    EXPECT_EQ(e.decay, 1.0f);
    EXPECT_EQ(e.pan, -1.0f);
    long size = 0;
    EXPECT_NE(rig.part().getData(Roll::kDisplay, size), nullptr);
    EXPECT_EQ(size, Roll::kDisplayBytes);
}

TEST(MonoPianoRoll, LoopsWithoutLengthAreSanitisedOnLoad)
{
    struct Case {
        float start, end;
    };
    for (const Case c : { Case { 4.0f, 4.0f }, Case { 6.0f, 2.0f }, Case { std::nanf(""), 8.0f },
             Case { 0.0f, std::nanf("") }, Case { -1.0f, 8.0f }, Case { 0.0f, 40.0f } }) {
        Rig<Roll> rig;
        load(rig.part(), 0, phraseOf({ event(0, 1, 12) }, c.start, c.end));
        const Roll::Phrase p = rig.part().phrase(0);
        EXPECT_EQ(p.loopStart, 0.0f) << c.start << " " << c.end;
        EXPECT_EQ(p.loopEnd, 8.0f) << c.start << " " << c.end;
        // Render returns within a time bound, playing or not.
        const auto begin = std::chrono::steady_clock::now();
        (void)rig.part().setData(Roll::kPlayCommand, nullptr, 0);
        rig.render(44100);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
        EXPECT_TRUE(rig.part().playing());
    }
}

TEST(MonoPianoRoll, MonophonyRuleAroundTheAnchor)
{
    struct Case {
        const char* what;
        std::vector<Roll::PhraseEvent> events;
        int anchor;
        std::vector<float> positions;
        std::vector<float> lengths;
    };
    const std::vector<Case> cases = {
        { "a note starting inside the anchor goes", { event(0, 1, 0), event(0.5f, 1, 2) }, 0, { 0 }, { 1 } },
        { "an earlier overlap of a grid step or more is cut", { event(0, 2, 0), event(1, 1, 2) }, 1, { 0, 1 },
            { 1, 1 } },
        { "an earlier overlap of less than a grid step goes", { event(0.9f, 1, 0), event(1, 1, 2) }, 1, { 1 }, { 1 } },
        { "two successive overlapped notes at 0 and 1 both go",
            { event(0, 1, 0), event(0.5f, 1, 2), event(0.125f, 2, 4) }, 2, { 0.125f }, { 2 } },
        { "notes apart stay", { event(0, 1, 0), event(1, 1, 2) }, 0, { 0, 1 }, { 1, 1 } },
    };
    for (const Case& c : cases) {
        Roll::Phrase p = phraseOf(c.events);
        (void)Roll::makePhraseMonophon(p, c.anchor, 0.25f);
        EXPECT_EQ(positions(p), c.positions) << c.what;
        std::vector<float> lengths;
        for (int i = 0; i < p.count; ++i)
            lengths.push_back(p.events[static_cast<std::size_t>(i)].length);
        EXPECT_EQ(lengths, c.lengths) << c.what;
    }
}

TEST(MonoPianoRoll, LoopEdgesAndReinitialisation)
{
    Rig<Roll> rig;
    Roll& roll = rig.part();
    const float v = 0.02f;
    ASSERT_TRUE(roll.setData(Roll::kSetLoopEnd, &v, 4));
    EXPECT_EQ(roll.phrase(0).loopEnd, 1.0f);
    const float half = 0.5f;
    ASSERT_TRUE(roll.setData(Roll::kSetLoopEnd, &half, 4));
    ASSERT_TRUE(roll.setData(Roll::kSetLoopStart, &half, 4));
    EXPECT_EQ(roll.phrase(0).loopStart, 7.0f);

    for (const auto& [beats, end] : std::vector<std::pair<float, float>> {
             { 6.0f, 8.0f }, { 1.0f, 4.0f }, { 40.0f, 16.0f }, { 4.4f, 4.0f }, { 4.6f, 8.0f } }) {
        ASSERT_TRUE(roll.setData(Roll::kReinitialise, &beats, 4));
        for (int p = 0; p < Roll::kPhrases; ++p) {
            const Roll::Phrase ph = roll.phrase(p);
            EXPECT_EQ(ph.loopEnd, end) << beats;
            ASSERT_EQ(ph.count, 1);
            EXPECT_EQ(ph.events[0].length, end);
            EXPECT_EQ(ph.events[0].note, 12);
        }
    }
    EXPECT_EQ(roll.editPhrase(), 0);
}

TEST(MonoPianoRoll, NamesResetRequestAndScaleChoices)
{
    Rig<Roll> rig;
    Roll& roll = rig.part();
    const std::string ok(125, 'a');
    const std::string tooLong(126, 'b');
    EXPECT_TRUE(roll.setData(Roll::kPhraseName1 + 3, ok.c_str(), static_cast<long>(ok.size())));
    EXPECT_FALSE(roll.setData(Roll::kPhraseName1 + 3, tooLong.c_str(), static_cast<long>(tooLong.size())));
    long size = 0;
    const char* name = roll.getData(Roll::kPhraseName1 + 3, size);
    ASSERT_EQ(size, 128);
    EXPECT_EQ(std::string(name), ok);

    const char* request = roll.getData(Roll::kResetNonSaveableParams, size);
    ASSERT_EQ(size, 1);
    EXPECT_EQ(request[0], 1);
    rig.choose(Roll::kViewPage, 3);
    load(roll, 0, phraseOf({ event(0, 1, 16), event(1, 1, 8) }));
    ASSERT_TRUE(roll.setData(Roll::kResetNonSaveableParams, nullptr, 0));
    roll.idle();
    EXPECT_EQ(roll.getParameter(Roll::kViewPage), 0.0f);
    EXPECT_FLOAT_EQ(roll.getParameter(Roll::kViewKey), 1.0f - 8.0f / 64.0f);

    rig.choose(Roll::kScale, 4); // c#m
    EXPECT_EQ(roll.scaleMode(), 2);
    EXPECT_EQ(roll.scaleRoot(), 1);
    rig.choose(Roll::kScale, 3); // C#
    EXPECT_EQ(roll.scaleMode(), 1);
    EXPECT_EQ(roll.scaleRoot(), 1);
    rig.choose(Roll::kScale, 0);
    EXPECT_EQ(roll.scaleMode(), 0);
}

TEST(MonoPianoRoll, ScaleCorrectionInCMinor)
{
    struct Case {
        int stored, played;
    };
    for (const Case c : { Case { 4, 3 }, Case { 9, 8 }, Case { 11, 10 }, Case { 1, 2 }, Case { 0, 0 }, Case { 2, 2 },
             Case { 3, 3 }, Case { 5, 5 }, Case { 7, 7 } })
        EXPECT_EQ(Roll::scaleCorrected(c.stored, 0, 2, 0), c.played) << c.stored;
    // Major: black keys move up.
    EXPECT_EQ(Roll::scaleCorrected(1, 0, 1, 0), 2);
    EXPECT_EQ(Roll::scaleCorrected(6, 0, 1, 0), 7);
    EXPECT_EQ(Roll::scaleCorrected(4, 0, 1, 0), 4);
}

TEST(MonoPianoRoll, UndoThroughThePatternModel)
{
    Rig<Roll> rig;
    Roll& roll = rig.part();
    double now = 100.0;
    roll.setUndoClock([&] { return now; });
    long size = 0;
    const char* handle = roll.getData(Roll::kPatternModel, size);
    ASSERT_EQ(size, static_cast<long>(sizeof(void*)));
    NewUndoableSequencerDataModel* model = nullptr;
    std::memcpy(&model, handle, sizeof model);
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->undoAvailable());

    const float quarter = 0.25f;
    const float whole = 1.0f;
    ASSERT_TRUE(roll.setData(Roll::kSetLoopEnd, &quarter, 4));
    now += 5.0;
    ASSERT_TRUE(roll.setData(Roll::kSetLoopEnd, &whole, 4));
    EXPECT_EQ(roll.phrase(0).loopEnd, 16.0f);
    ASSERT_TRUE(model->undoAvailable());
    model->doUndoStep();
    EXPECT_EQ(roll.phrase(0).loopEnd, 4.0f);
    model->doUndoStep();
    EXPECT_EQ(roll.phrase(0).loopEnd, 8.0f);
    EXPECT_FALSE(model->undoAvailable());
    ASSERT_TRUE(model->redoAvailable());
    model->doRedoStep();
    EXPECT_EQ(roll.phrase(0).loopEnd, 4.0f);

    // Changes less than 2 s apart share one step.
    Rig<Roll> other;
    double t = 10.0;
    other.part().setUndoClock([&] { return t; });
    const float a = 0.5f, b = 0.75f;
    ASSERT_TRUE(other.part().setData(Roll::kSetLoopEnd, &a, 4));
    t += 1.0;
    ASSERT_TRUE(other.part().setData(Roll::kSetLoopEnd, &b, 4));
    ASSERT_TRUE(other.part().doUndoStep());
    EXPECT_EQ(other.part().phrase(0).loopEnd, 8.0f);
    EXPECT_FALSE(other.part().undoAvailable());
}

TEST(MonoPianoRoll, DisplayBlockAndParameterChunk)
{
    Rig<Roll> rig;
    Roll& roll = rig.part();
    load(roll, 0, phraseOf({ event(0, 1, 4), event(1, 0.5f, 9, Roll::kGlide), event(2, 1, 11, Roll::kMuted) }));
    rig.choose(Roll::kScale, 2); // cm
    long size = 0;
    const char* display = roll.getData(Roll::kDisplay, size);
    ASSERT_EQ(size, 98332);
    std::int32_t count = 0;
    std::memcpy(&count, display + 4, 4);
    EXPECT_EQ(count, 3);
    std::int32_t played[3];
    std::memcpy(played, display + 49180, sizeof played);
    EXPECT_EQ(played[0], 3);
    EXPECT_EQ(played[1], 8);
    EXPECT_EQ(played[2], 10);
    float length = 0.0f;
    std::memcpy(&length, display + 16412 + 4, 4);
    EXPECT_EQ(length, 0.5f);

    const char* chunk = roll.getData(Roll::kParamChunk, size);
    ASSERT_EQ(size, 2 * 44); // the muted event is left out
    float glide = 0.0f;
    std::memcpy(&glide, chunk + 44 + 9 * 4, 4);
    EXPECT_EQ(glide, 1.0f);
}

// --- playback -------------------------------------------------------------------------------------

// Note-on frames of a phrase of quarter-beat-spaced notes against the closed
// form, over tempos, rates and block sizes (one block boundary on a due frame).
TEST(MonoPianoRollPlayback, NoteOnsLandOnTheirFrames)
{
    for (const double tempo : { 90.0, 120.0, 174.0 }) {
        for (const float rate : { 44100.0f, 48000.0f }) {
            for (const long block : { 64L, 512L, 1024L, 11025L }) {
                Rig<Roll> rig(rate, tempo);
                load(rig.part(), 0,
                    phraseOf({ event(0, 0.5f, 12), event(1, 0.5f, 14), event(2.5f, 0.5f, 16), event(3, 0.5f, 17) },
                        0.0f, 4.0f));
                ASSERT_TRUE(rig.part().setData(Roll::kPlayCommand, nullptr, 0));
                const double fpb = rate * 60.0 / tempo;
                rig.render(static_cast<long>(9 * fpb), block);
                const auto ons = rig.recorder().noteOns();
                const double beats[] = { 0, 1, 2.5, 3, 4, 5, 6.5, 7, 8 };
                const int notes[] = { 60, 62, 64, 65 };
                ASSERT_GE(ons.size(), 9u) << tempo << " " << rate << " " << block;
                for (std::size_t k = 0; k < 9; ++k) {
                    EXPECT_NEAR(static_cast<double>(ons[k][0]), std::trunc(beats[k] * fpb), 1.0)
                        << tempo << " " << rate << " " << block << " " << k;
                    EXPECT_EQ(ons[k][1], notes[k % 4]);
                }
            }
        }
    }
}

TEST(MonoPianoRollPlayback, BarSyncJustBeforeTheLoopWaitsForIt)
{
    Rig<Roll> rig;
    load(rig.part(), 0, phraseOf({ event(0, 1, 12) }));
    (void)rig.stream.setCurrentBeat(7.99);
    EXPECT_NEAR(rig.part().getSyncedPosition(true, false), -0.01, 1e-9);
    rig.note(Roll::kTriggerBaseKey);
    rig.render(2048);
    const auto ons = rig.recorder().noteOns();
    ASSERT_FALSE(ons.empty());
    EXPECT_NEAR(static_cast<double>(ons[0][0]), 0.01 * 22050.0, 1.0);
}

TEST(MonoPianoRollPlayback, ShortPhraseAndGlideNoteOffs)
{
    {
        // One long note in an 8-beat loop, re-aligned at beat 2, sounds at once.
        Rig<Roll> rig;
        load(rig.part(), 0, phraseOf({ event(0, 4, 12) }));
        (void)rig.stream.setCurrentBeat(2.0);
        rig.note(Roll::kTriggerBaseKey);
        rig.render(512);
        const auto ons = rig.recorder().noteOns();
        ASSERT_EQ(ons.size(), 1u);
        EXPECT_EQ(ons[0][0], 0);
    }
    struct Case {
        int flags;
        long offset;
    };
    for (const Case c : { Case { Roll::kGlide, 10 }, Case { 0, -5 } }) {
        Rig<Roll> rig;
        load(rig.part(), 0, phraseOf({ event(0, 1, 12), event(1, 1, 14, c.flags) }, 0.0f, 4.0f));
        rig.note(Roll::kTriggerBaseKey);
        rig.render(44100);
        const auto offs = rig.recorder().noteOffs();
        bool found = false;
        for (const auto& off : offs) {
            if (off[1] == 60 && off[0] > 0) {
                EXPECT_EQ(off[0], 22050 + c.offset) << c.flags;
                found = true;
                break;
            }
        }
        EXPECT_TRUE(found) << c.flags;
    }
}

TEST(MonoPianoRollPlayback, KeyboardSelectsTransposesAndPlaysInScale)
{
    Rig<Roll> rig;
    Roll& roll = rig.part();
    load(roll, 0, phraseOf({ event(0, 0.5f, 4), event(1, 0.5f, 9), event(2, 0.5f, 11), event(3, 0.5f, 1) }, 0, 4));
    load(roll, 1, phraseOf({ event(0, 0.5f, 0), event(2, 0.5f, 7) }, 0, 4));
    rig.choose(Roll::kScale, 2); // cm
    rig.note(Roll::kTriggerBaseKey);
    rig.render(4 * 22050);
    EXPECT_EQ(rig.recorder().notes(), (std::vector<int> { 51, 56, 58, 50 }));

    // Transpose mode: base + 24 is no shift, base + 36 an octave.
    rig.choose(Roll::kScale, 0);
    rig.choose(Roll::kNoteRange, Roll::kRangeTransposePhrase);
    rig.note(Roll::kTriggerBaseKey + 24);
    EXPECT_EQ(roll.transposition(), 0);
    rig.note(Roll::kTriggerBaseKey + 36);
    EXPECT_EQ(roll.transposition(), 12);

    // A select key on the second channel switches phrase and keeps the position.
    const double before = roll.position();
    const qkMidiMessage second { 0x91, static_cast<std::uint8_t>(Roll::kTriggerBaseKey + 1), 100, 0 };
    (void)roll.midi(second);
    EXPECT_EQ(roll.playingPhrase(), 1);
    EXPECT_NEAR(roll.position(), before, 1e-9);
}

TEST(MonoPianoRollPlayback, ANoteRecordFromAboveIsAKey)
{
    Rig<Roll> rig;
    load(rig.part(), 0, phraseOf({ event(0, 1, 12), event(1, 1, 14) }, 0.0f, 4.0f));
    unsigned char record[52] = {};
    record[0] = 0x10;
    record[1] = Roll::kTriggerBaseKey;
    record[2] = 100;
    (void)rig.part().midi(record);
    rig.render(2 * 22050);
    EXPECT_EQ(rig.recorder().notes(), (std::vector<int> { 60, 62 }));
}

TEST(MonoPianoRollPlayback, TheViewFollowsThePositionAndNoteRangeResetsTheShift)
{
    Rig<Roll> rig;
    Roll& roll = rig.part();
    load(roll, 0, phraseOf({ event(0, 1, 12), event(9, 1, 14) }, 0.0f, 16.0f));
    rig.note(Roll::kTriggerBaseKey);
    rig.render(static_cast<long>(8.5 * 22050));
    EXPECT_EQ(roll.getParameter(Roll::kViewBar), 1.0f);
    rig.render(static_cast<long>(7.8 * 22050));
    EXPECT_EQ(roll.getParameter(Roll::kViewBar), 0.0f);

    rig.choose(Roll::kNoteRange, Roll::kRangeTransposePhrase);
    rig.note(Roll::kTriggerBaseKey + 29);
    EXPECT_EQ(roll.transposition(), 5);
    rig.choose(Roll::kNoteRange, Roll::kRangeTriggerPhrase);
    rig.render(512);
    EXPECT_EQ(roll.transposition(), 0);

    long size = 0;
    const char* handles = roll.getData(Roll::kUndoHandles, size);
    ASSERT_EQ(size, 72);
    StateHistory* first = nullptr;
    std::memcpy(&first, handles, sizeof first);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->stateSize(), 2316);
}

TEST(MonoPianoRollPlayback, ReleasingTheLastKeyStopsAtTheNextBlock)
{
    Rig<Roll> rig;
    load(rig.part(), 0, phraseOf({ event(0, 1, 12) }));
    rig.note(Roll::kTriggerBaseKey);
    rig.render(512);
    EXPECT_TRUE(rig.part().playing());
    rig.off(Roll::kTriggerBaseKey);
    EXPECT_TRUE(rig.part().playing());
    rig.render(512);
    EXPECT_FALSE(rig.part().playing());
}

TEST(MonoPianoRollPlayback, ADoubleTriggerIsBlockedAndQueuedForTheLog)
{
    // At 4000 BPM a one-beat loop comes round in 15 ms: inside the 50 ms window.
    Rig<Roll> rig(44100.0f, 4000.0);
    load(rig.part(), 0, phraseOf({ event(0, 0.5f, 12) }, 0.0f, 1.0f));
    rig.note(Roll::kTriggerBaseKey);
    rig.render(4410);
    EXPECT_GT(rig.part().blockedDoubleTriggers(), 0);
    EXPECT_LT(rig.recorder().noteOns().size(), 7u);
    rig.part().idle();
}

TEST(MonoPianoRollPlayback, RenderAndMidiAreRealtimeClean)
{
    Rig<Roll> rig;
    rig.recorder().record = false;
    std::vector<Roll::PhraseEvent> events;
    for (int i = 0; i < 64; ++i)
        events.push_back(event(0.25f * i, 0.25f, i % 24, i % 3 == 0 ? Roll::kGlide : 0));
    load(rig.part(), 0, phraseOf(events, 0.0f, 16.0f));
    rig.choose(Roll::kSpeed, 0);
    rig.choose(Roll::kHumanizeVelo, 50);
    rig.render(512);
    ulvo::RealtimeScope::Counts counts;
    {
        const ulvo::RealtimeScope scope;
        rig.note(Roll::kTriggerBaseKey);
        rig.render(44100, 512);
        rig.note(Roll::kTriggerBaseKey + 30);
        rig.render(22050, 256);
        rig.off(Roll::kTriggerBaseKey + 30);
        rig.off(Roll::kTriggerBaseKey);
        rig.render(2048, 1024);
        counts = scope.counts();
    }
    EXPECT_GT(rig.recorder().received, 20);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
}

// --- MIDI files ----------------------------------------------------------------------------------------

std::vector<std::uint8_t> midiFile(const std::vector<std::pair<double, double>>& notes, int key = 60)
{
    WriteSMF writer(1 << 16);
    writer.init("test", nullptr, 480);
    writer.tempo(120.0, 0, 4);
    writer.nextTrack("notes");
    double clock = 0.0;
    for (const auto& [start, length] : notes) {
        writer.addTime(start - clock);
        writer.event(0x90, key, 100);
        writer.addTime(length);
        writer.event(0x80, key, 0);
        clock = start + length;
    }
    long size = 0;
    const std::uint8_t* bytes = writer.getFile(size);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

Roll::Phrase imported(const std::vector<std::uint8_t>& file)
{
    Rig<Roll> rig;
    EXPECT_TRUE(rig.part().setData(Roll::kImportMidiBytes, file.data(), static_cast<long>(file.size())));
    return rig.part().phrase(0);
}

TEST(MonoPianoRollFiles, ImportQuantisesOffsetsAndLoops)
{
    // On an eighth grid: q = 0.125; notes from 0 to 7.5 give loop end 8.
    const Roll::Phrase straight = imported(midiFile({ { 0.0, 0.5 }, { 1.5, 0.5 }, { 7.5, 0.4 } }));
    EXPECT_EQ(straight.loopEnd, 8.0f);
    EXPECT_EQ(positions(straight), (std::vector<float> { 0.0f, 1.5f, 7.5f }));
    EXPECT_EQ(straight.events[2].length, 0.375f);
    EXPECT_EQ(straight.events[0].note, 12);

    // Mostly on a 1/6-beat grid: q = 0.1666667.
    const Roll::Phrase triplets
        = imported(midiFile({ { 0.1666667, 0.1666667 }, { 0.6666667, 0.1666667 }, { 1.3333333, 0.1666667 } }));
    ASSERT_EQ(triplets.count, 3);
    EXPECT_NEAR(triplets.events[0].position, 0.1666667, 1e-5);
    EXPECT_NEAR(triplets.events[1].position, 0.6666667, 1e-5);

    // A first note at beat 9 moves back by two bars.
    const Roll::Phrase late = imported(midiFile({ { 9.0, 1.0 }, { 10.0, 1.0 } }));
    EXPECT_EQ(positions(late), (std::vector<float> { 1.0f, 2.0f }));

    // Notes up to 4.4: loop end 4, the 4.4 note left out.
    const Roll::Phrase cut = imported(midiFile({ { 0.0, 1.0 }, { 2.0, 1.0 }, { 4.4, 0.5 } }));
    EXPECT_EQ(cut.loopEnd, 4.0f);
    EXPECT_EQ(cut.count, 2);

    // At most 64 events.
    std::vector<std::pair<double, double>> many;
    for (int i = 0; i < 100; ++i)
        many.push_back({ 0.125 * i, 0.125 });
    EXPECT_EQ(imported(midiFile(many)).count, 64);
}

TEST(MonoPianoRollFiles, ExportWritesTheLoopAsAFormatOneFile)
{
    Rig<Roll> rig;
    Roll& roll = rig.part();
    load(roll, 0, phraseOf({ event(1, 1, 12), event(4, 1, 14), event(5.5f, 0.5f, 16), event(9, 1, 17) }, 4.0f, 8.0f));
    long size = 0;
    const char* bytes = roll.getData(Roll::kExportMidi, size);
    ASSERT_NE(bytes, nullptr);
    ASSERT_GT(size, 14);
    EXPECT_EQ(std::string(bytes, 4), "MThd");
    const auto* u = reinterpret_cast<const unsigned char*>(bytes);
    EXPECT_EQ(u[8] << 8 | u[9], 1);
    EXPECT_EQ(u[12] << 8 | u[13], 480);
    ReadSMF reader(u, size);
    EXPECT_EQ(reader.numTracks(), 2);
    EXPECT_EQ(reader.title(), "Selkirm");
    reader.mergeTracks();
    std::vector<std::pair<double, int>> ons;
    for (const ReadSMF::Event& e : reader.events(0)) {
        if ((e.status & 0xF0) == 0x90 && e.data[1] > 0)
            ons.push_back({ e.time, e.data[0] });
    }
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_DOUBLE_EQ(ons[0].first, 4.0);
    EXPECT_EQ(ons[0].second, 62);
    EXPECT_DOUBLE_EQ(ons[1].first, 5.5);
    const std::string image(bytes, static_cast<std::size_t>(size));
    EXPECT_NE(image.find("PhraseSequencer exported MIDI"), std::string::npos);
}

TEST(MonoPianoRollFiles, BadFilesAndPathsGiveAnEmptyPhrase)
{
    const std::vector<std::uint8_t> good = midiFile({ { 0.0, 1.0 }, { 1.0, 1.0 } });
    std::vector<std::vector<std::uint8_t>> bad = {
        std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
        std::vector<std::uint8_t>(good.begin(), good.begin() + 10),
        std::vector<std::uint8_t>(300, 0xFF),
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        const Roll::Phrase p = imported(bad[i]);
        EXPECT_LE(p.count, 2) << i;
        EXPECT_GT(p.loopEnd, p.loopStart) << i;
    }
    EXPECT_EQ(imported(bad[2]).count, 0);
    Rig<Roll> rig;
    const char path[] = "/nonexistent/phrase.mid";
    EXPECT_TRUE(rig.part().setData(Roll::kImportMidiPath, path, sizeof path));
    EXPECT_EQ(rig.part().phrase(0).count, 0);
}

} // namespace

namespace
{

// An editor thread loads phrases, edits and imports while the audio thread
// plays: the audio thread stays clean and ends on whole phrases.
TEST(MonoPianoRollThreads, EditsFromAnotherThreadWhilePlaying)
{
    Rig<Roll> rig;
    rig.recorder().record = false;
    load(rig.part(), 0, phraseOf({ event(0, 0.5f, 12), event(1, 0.5f, 14) }, 0.0f, 4.0f));
    rig.render(512);
    std::atomic<bool> running { true };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        const ulvo::RealtimeScope scope;
        rig.note(Roll::kTriggerBaseKey);
        for (int block = 0; running.load() || block < 400; ++block)
            rig.render(256, 256);
        counts = scope.counts();
    });
    const std::vector<std::uint8_t> file = midiFile({ { 0.0, 0.5 }, { 0.5, 0.5 }, { 1.0, 0.5 } });
    for (int i = 0; i < 300; ++i) {
        std::vector<Roll::PhraseEvent> events;
        for (int k = 0; k <= i % 16; ++k)
            events.push_back(event(0.25f * k, 0.25f, k));
        load(rig.part(), i % 2, phraseOf(events, 0.0f, 4.0f + static_cast<float>(i % 3) * 4.0f));
        const std::int32_t add[4] = { 0, i % 32, 7, 0 };
        (void)rig.part().setData(Roll::kGesture, add, sizeof add);
        if (i % 50 == 0)
            (void)rig.part().setData(Roll::kImportMidiBytes, file.data(), static_cast<long>(file.size()));
        rig.part().idle();
    }
    running.store(false);
    audio.join();
    EXPECT_TRUE(rig.part().playing());
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
}

} // namespace

namespace
{

// Recording from the keyboard: a key held for a beat becomes a one-beat note
// on the grid, the editor gets it back, and switching off stores an undo step.
TEST(MonoPianoRollRecording, AKeyHeldForABeatBecomesANote)
{
    Rig<Roll> rig;
    Roll& roll = rig.part();
    const unsigned char on = 1;
    ASSERT_TRUE(roll.setData(Roll::kRecordCommand, &on, 1));
    rig.render(512);
    long size = 0;
    std::int32_t transport[7] = {};
    std::memcpy(transport, roll.getData(Roll::kTransport, size), sizeof transport);
    EXPECT_EQ(transport[2], 1);
    rig.note(67, 127);
    EXPECT_TRUE(roll.playing());
    rig.render(22050, 441);
    rig.off(67);
    rig.render(512);
    rig.render(512);
    const Roll::Phrase p = roll.phrase(0);
    ASSERT_EQ(p.count, 1);
    EXPECT_EQ(p.events[0].position, 0.0f);
    EXPECT_EQ(p.events[0].length, 1.0f);
    EXPECT_EQ(p.events[0].note, 67 - 48);
    EXPECT_EQ(p.events[0].flags & Roll::kRecordedThisPass, 0);
    // The key was passed through while recording.
    bool through = false;
    for (const Recorder::Message& m : rig.recorder().messages)
        through = through || (m.bytes[0] == 0x90 && m.bytes[1] == 67);
    EXPECT_TRUE(through);
    const unsigned char off = 0;
    ASSERT_TRUE(roll.setData(Roll::kRecordCommand, &off, 1));
    EXPECT_TRUE(roll.undoAvailable());
    ASSERT_TRUE(roll.doUndoStep());
    EXPECT_EQ(roll.phrase(0).count, 0);
}

} // namespace
