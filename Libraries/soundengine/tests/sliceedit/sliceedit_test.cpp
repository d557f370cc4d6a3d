// The slice sequencer's editor: edit records (select, move, attributes, new
// and deleted events, mute, resets, loop doubling, loop points, auditions),
// revert, copy, paste and clear, the host's slice notices, and the undo
// steps the edits leave. Variations are built by the test as chunks.
#include "seqchainrig.h"
#include "soundengine/parts/sequencers/slicesequencer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

namespace sliceedittest
{

using Seq = SliceSequencer;

class Recorder : public qkDSP
{
public:
    Recorder()
        : qkDSP(nullptr, nullptr)
    {
        notes.reserve(256);
    }
    using qkDSP::midi;
    long midi(const unsigned char* message) override
    {
        if (message[0] == 0x60 && notes.size() < notes.capacity())
            notes.push_back(message[1]);
        return 1;
    }
    std::vector<int> notes;
};

using Rig = seqsupport::ChainRig<Seq, Recorder>;

// Events at `beats`, event i playing slice i (an unedited variation).
Seq::SlicePhrase phraseOf(std::initializer_list<float> beats, float loopEnd = 4.0f)
{
    Seq::SlicePhrase phrase;
    phrase.loopEnd = loopEnd;
    for (const float beat : beats) {
        Seq::SliceEvent e = Seq::defaultEvent();
        e.position = beat;
        e.slice = phrase.numEvents;
        phrase.events[static_cast<std::size_t>(phrase.numEvents++)] = e;
    }
    return phrase;
}

void load(Seq& seq, const Seq::SlicePhrase& phrase, int variation = 0)
{
    std::vector<unsigned char> chunk(Seq::kMaxVariationChunk);
    chunk.resize(static_cast<std::size_t>(Seq::writeVariationChunk(phrase, chunk.data())));
    ASSERT_TRUE(seq.setData(Seq::kVariation1 + variation, chunk.data(), static_cast<long>(chunk.size())));
}

bool edit(
    Seq& seq, std::int32_t command, std::int32_t index, float value = 0.0f, float second = 0.0f, std::int32_t flags = 0)
{
    unsigned char record[Seq::kEditRecordBytes];
    std::memcpy(record, &command, 4);
    std::memcpy(record + 4, &index, 4);
    std::memcpy(record + 8, &value, 4);
    std::memcpy(record + 12, &second, 4);
    std::memcpy(record + 16, &flags, 4);
    return seq.setData(Seq::kEditRecord, record, sizeof record);
}

// Attribute records carry their flags as a float in the second value.
void attribute(Seq& seq, int event, float value, int flags = 0)
{
    EXPECT_TRUE(edit(seq, Seq::kEditAttribute, event, value, static_cast<float>(flags)));
}

// Grid choices: "Off", "1/64", "1/32", "1/16", "1/32T", "1/16T", "1/8T".
void setGrid(Seq& seq, int choice)
{
    seq.setParameter(Seq::kAutoGrid, static_cast<float>(choice) / 6.0f);
}

void show(Seq& seq, int attribute)
{
    seq.setParameter(Seq::kViewParam, static_cast<float>(attribute) / 5.0f);
}

std::vector<float> positions(const Seq::SlicePhrase& v)
{
    std::vector<float> out;
    for (int i = 0; i < v.numEvents; ++i)
        out.push_back(v.events[static_cast<std::size_t>(i)].position);
    return out;
}

std::vector<int> slices(const Seq::SlicePhrase& v)
{
    std::vector<int> out;
    for (int i = 0; i < v.numEvents; ++i)
        out.push_back(v.events[static_cast<std::size_t>(i)].slice);
    return out;
}

constexpr int kGrid16th = 3;

TEST(SliceSeqEdit, MovesSnapToTheGridOrKeepThePositionOnAnotherSlice)
{
    struct Case {
        float offset;
        float slice;
        int flags;
        float expected;
    };
    const Case cases[] = {
        { 0.3f, 0.0f, 0, 1.25f }, // trunc(1.425 / 0.25) × 0.25
        { 0.3f, 0.0f, Seq::kMoveFree, 1.3f },
        { 0.08f, 5.0f, Seq::kMoveFree, 1.0f }, // onto another slice, not clearly moved
        { 0.08f, 0.0f, Seq::kMoveFree, 1.08f },
        { 0.3f, 5.0f, Seq::kMoveFree, 1.3f },
        { 20.0f, 0.0f, Seq::kMoveFree, 15.95f },
        { -5.0f, 0.0f, 0, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        Rig rig;
        Seq& seq = rig.seq();
        setGrid(seq, kGrid16th);
        load(seq, phraseOf({ 1.0f }, 16.0f));
        ASSERT_TRUE(edit(seq, Seq::kEditSelect, 0));
        ASSERT_TRUE(edit(seq, Seq::kEditMove, 0, c.offset, c.slice, c.flags));
        EXPECT_NEAR(seq.variation(0).events[0].position, c.expected, 1e-5f);
        EXPECT_EQ(seq.variation(0).events[0].slice, static_cast<int>(c.slice));
    }
}

TEST(SliceSeqEdit, AMoveResortsAndTheSelectionFollowsTheMovedEvent)
{
    Rig rig;
    Seq& seq = rig.seq();
    setGrid(seq, kGrid16th);
    load(seq, phraseOf({ 0.0f, 1.0f, 2.0f, 3.0f }));
    ASSERT_TRUE(edit(seq, Seq::kEditSelect, 0));
    // Every record of a drag carries the whole offset since the selection.
    ASSERT_TRUE(edit(seq, Seq::kEditMove, 0, 1.5f, 0.0f));
    EXPECT_EQ(seq.selectedEvent(), 1);
    ASSERT_TRUE(edit(seq, Seq::kEditMove, 1, 2.5f, 0.0f));
    EXPECT_EQ(seq.selectedEvent(), 2);
    EXPECT_TRUE(seq.editGestureActive());
    ASSERT_TRUE(edit(seq, Seq::kEditEndGesture, 0));
    EXPECT_FALSE(seq.editGestureActive());
    EXPECT_EQ(positions(seq.variation(0)), (std::vector<float> { 1.0f, 2.0f, 2.5f, 3.0f }));
    EXPECT_EQ(slices(seq.variation(0)), (std::vector<int> { 1, 2, 0, 3 }));
}

TEST(SliceSeqEdit, ADragOfTenMovesIsOneUndoStep)
{
    Rig rig;
    Seq& seq = rig.seq();
    load(seq, phraseOf({ 0.0f, 1.0f, 2.0f }));
    NewUndoableSequencerDataModel& model = seq.undoModel();
    EXPECT_FALSE(model.undoAvailable());
    ASSERT_TRUE(edit(seq, Seq::kEditSelect, 0));
    for (int k = 1; k <= 10; ++k)
        ASSERT_TRUE(edit(seq, Seq::kEditMove, seq.selectedEvent(), 0.25f * static_cast<float>(k), 0.0f));
    ASSERT_TRUE(edit(seq, Seq::kEditEndGesture, 0));
    EXPECT_EQ(positions(seq.variation(0)), (std::vector<float> { 1.0f, 2.0f, 2.5f }));
    ASSERT_TRUE(model.undoAvailable());
    model.doUndoStep();
    EXPECT_EQ(positions(seq.variation(0)), (std::vector<float> { 0.0f, 1.0f, 2.0f }));
    EXPECT_FALSE(model.undoAvailable());
    model.doRedoStep();
    EXPECT_EQ(positions(seq.variation(0)), (std::vector<float> { 1.0f, 2.0f, 2.5f }));
}

TEST(SliceSeqEdit, AttributeChangesOfOneOrEveryEvent)
{
    struct Case {
        const char* name;
        int shown;
        std::vector<std::pair<float, int>> records; // value, flags, on event 1
        float (*read)(const Seq::SliceEvent&);
        std::vector<float> expected; // events 0, 1, 2
    };
    const auto level = [](const Seq::SliceEvent& e) { return e.level; };
    const auto pitch = [](const Seq::SliceEvent& e) { return e.pitch; };
    const auto decay = [](const Seq::SliceEvent& e) { return e.decay; };
    const auto reversed = [](const Seq::SliceEvent& e) { return e.reversed() ? 1.0f : 0.0f; };
    const auto upper = [](const Seq::SliceEvent& e) { return static_cast<float>(e.flags >> 16); };
    const Case cases[] = {
        { "level set", Seq::kShowLevel, { { 0.3f, 0 } }, level, { 0.78f, 0.3f, 0.2f } },
        { "step up after 0.5", Seq::kShowLevel, { { 0.6f, Seq::kAttributeStep } }, level, { 0.78f, 0.51f, 0.2f } },
        { "step down at the same value", Seq::kShowLevel,
            { { 0.6f, Seq::kAttributeStep }, { 0.6f, Seq::kAttributeStep } }, level, { 0.78f, 0.5f, 0.2f } },
        { "every level by event 1", Seq::kShowLevel, { { 0.8f, Seq::kAttributeAll } }, level, { 1.0f, 0.8f, 0.5f } },
        { "level reset", Seq::kShowLevel, { { 0.1f, Seq::kAttributeReset } }, level, { 0.78f, 1.0f, 0.2f } },
        { "pitch 0.75 is an octave", Seq::kShowPitch, { { 0.75f, 0 } }, pitch, { 0.0f, 0.5f, 0.0f } },
        { "every pitch down", Seq::kShowPitch, { { 0.0f, Seq::kAttributeAll } }, pitch, { -1.0f, -1.0f, -1.0f } },
        { "decay clamped", Seq::kShowDecay, { { 7.0f, 0 } }, decay, { 1.0f, 1.0f, 1.0f } },
        { "reverse on", Seq::kShowReverse, { { 0.9f, Seq::kAttributeAll } }, reversed, { 1.0f, 1.0f, 1.0f } },
        { "reverse off", Seq::kShowReverse, { { 0.2f, 0 } }, reversed, { 0.0f, 0.0f, 0.0f } },
        { "reverse off clears the upper flags", Seq::kShowReverse, { { 0.2f, 0 } }, upper, { 0.0f, 0.0f, 0.0f } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Seq& seq = rig.seq();
        Seq::SlicePhrase phrase = phraseOf({ 0.0f, 1.0f, 2.0f });
        phrase.events[1].level = 0.5f;
        phrase.events[2].level = 0.2f;
        phrase.events[1].flags = 0x00070004u;
        load(seq, phrase);
        show(seq, c.shown);
        for (const auto& [value, flags] : c.records)
            attribute(seq, 1, value, flags);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(c.read(seq.variation(0).events[static_cast<std::size_t>(i)]), c.expected[i], 1e-5f) << i;
    }
}

TEST(SliceSeqEdit, NewEventsSnapReplaceAndStayInsideTheLoop)
{
    struct Case {
        float position;
        std::vector<float> expected;
    };
    const Case cases[] = {
        { 2.06f, { 0.0f, 2.0f } }, // on the grid point of the event at 2.05: replaces it
        { 1.1f, { 0.0f, 1.0f, 2.05f } }, { -0.1f, { 0.0f, 2.05f } },
        { 3.96f, { 0.0f, 2.05f } }, // later than the loop end - 0.05
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        Rig rig;
        Seq& seq = rig.seq();
        setGrid(seq, kGrid16th);
        load(seq, phraseOf({ 0.0f, 2.05f }));
        ASSERT_TRUE(edit(seq, Seq::kEditNewEvent, 0, c.position, 7.0f));
        EXPECT_EQ(positions(seq.variation(0)), c.expected);
    }
    Rig rig;
    Seq& seq = rig.seq();
    load(seq, phraseOf({ 0.0f }));
    ASSERT_TRUE(edit(seq, Seq::kEditNewEvent, 0, 1.0f, 9.0f));
    const Seq::SliceEvent& e = seq.variation(0).events[1];
    EXPECT_EQ(e.slice, 9);
    EXPECT_FLOAT_EQ(e.level, 1.0f); // no host level asked for: full
    EXPECT_FLOAT_EQ(e.filter, 1.0f);
    EXPECT_FLOAT_EQ(e.decay, 1.0f);
    EXPECT_EQ(e.flags, 0u);
    EXPECT_FALSE(Seq::variationSeemsUnedited(seq.variation(0)));
}

TEST(SliceSeqEdit, AFullVariationRefusesANewEvent)
{
    Rig rig;
    Seq& seq = rig.seq();
    setGrid(seq, 0); // "Off": nothing is too close
    Seq::SlicePhrase full = phraseOf({}, 16.0f);
    for (int i = 0; i < Seq::kMaxEvents; ++i) {
        full.events[static_cast<std::size_t>(i)] = Seq::defaultEvent();
        full.events[static_cast<std::size_t>(i)].position = 0.05f * static_cast<float>(i);
    }
    full.numEvents = Seq::kMaxEvents;
    load(seq, full);
    ASSERT_TRUE(edit(seq, Seq::kEditNewEvent, 0, 12.0f, 1.0f));
    EXPECT_EQ(seq.variation(0).numEvents, Seq::kMaxEvents);
    EXPECT_FLOAT_EQ(seq.variation(0).events[Seq::kMaxEvents - 1].position, 0.05f * 207.0f);
}

TEST(SliceSeqEdit, DeleteMuteAndOutOfRangeIndices)
{
    Rig rig;
    Seq& seq = rig.seq();
    Seq::SlicePhrase phrase = phraseOf({ 0.0f, 1.0f, 2.0f });
    phrase.events[2].flags = 0x00030000u;
    load(seq, phrase);
    ASSERT_TRUE(edit(seq, Seq::kEditMute, 2));
    EXPECT_EQ(seq.variation(0).events[2].flags, 0x00030001u);
    ASSERT_TRUE(edit(seq, Seq::kEditMute, 2));
    EXPECT_EQ(seq.variation(0).events[2].flags, 0u); // unmuting clears the upper half
    ASSERT_TRUE(edit(seq, Seq::kEditDelete, 1));
    EXPECT_EQ(positions(seq.variation(0)), (std::vector<float> { 0.0f, 2.0f }));
    for (const std::int32_t command : { Seq::kEditDelete, Seq::kEditMute, Seq::kEditMove, Seq::kEditSelect })
        ASSERT_TRUE(edit(seq, command, 500, 1.0f, 1.0f));
    attribute(seq, 500, 0.1f, Seq::kAttributeAll);
    EXPECT_EQ(positions(seq.variation(0)), (std::vector<float> { 0.0f, 2.0f }));
    EXPECT_FLOAT_EQ(seq.variation(0).events[0].level, Seq::defaultEvent().level);
    // Unknown commands do nothing; a record shorter than 20 bytes is refused.
    for (const std::int32_t command : { 2, 8, 14, -1 })
        EXPECT_TRUE(edit(seq, command, 0, 1.0f, 1.0f));
    EXPECT_EQ(seq.variation(0).numEvents, 2);
    const unsigned char shortRecord[19] = { Seq::kEditDelete };
    EXPECT_FALSE(seq.setData(Seq::kEditRecord, shortRecord, sizeof shortRecord));
    EXPECT_FALSE(seq.setData(Seq::kEditRecord, nullptr, Seq::kEditRecordBytes));
    EXPECT_EQ(seq.variation(0).numEvents, 2);
}

TEST(SliceSeqEdit, ResetSelectorsClearTheirAttributes)
{
    struct Case {
        int selector;
        bool level, decay, filter, pitch, pan, reverse; // reset?
    };
    const Case cases[] = {
        { 1, true, true, true, true, true, true },
        { 3, true, false, false, false, false, false },
        { 4, false, true, false, false, false, false },
        { 5, false, false, true, false, false, false },
        { 6, false, false, false, true, false, false },
        { 7, false, false, false, false, true, false },
        { 8, false, false, false, false, false, true },
        { 2, false, false, false, false, false, false },
        { 10, false, false, false, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        Rig rig;
        Seq& seq = rig.seq();
        Seq::SlicePhrase phrase = phraseOf({ 0.0f, 1.0f });
        for (int i = 0; i < 2; ++i) {
            Seq::SliceEvent& e = phrase.events[static_cast<std::size_t>(i)];
            e.level = 0.3f;
            e.decay = 0.4f;
            e.filter = 0.5f;
            e.pitch = 0.6f;
            e.pan = -0.7f;
            e.flags = 4u;
        }
        load(seq, phrase);
        ASSERT_TRUE(edit(seq, Seq::kEditReset, c.selector));
        for (int i = 0; i < 2; ++i) {
            const Seq::SliceEvent& e = seq.variation(0).events[static_cast<std::size_t>(i)];
            EXPECT_FLOAT_EQ(e.level, c.level ? 1.0f : 0.3f);
            EXPECT_FLOAT_EQ(e.decay, c.decay ? 1.0f : 0.4f);
            EXPECT_FLOAT_EQ(e.filter, c.filter ? 1.0f : 0.5f);
            EXPECT_FLOAT_EQ(e.pitch, c.pitch ? 0.0f : 0.6f);
            EXPECT_FLOAT_EQ(e.pan, c.pan ? 0.0f : -0.7f);
            EXPECT_EQ(e.reversed(), !c.reverse);
        }
    }
}

TEST(SliceSeqEdit, DoublingTheLoopWithinItsLimits)
{
    struct Case {
        float loopStart;
        float loopEnd;
        int events;
        float expectedEnd;
        int expectedEvents;
    };
    const Case cases[] = {
        { 0.0f, 4.0f, 5, 8.0f, 10 }, { 0.0f, 10.0f, 5, 10.0f, 5 }, // 20 > 16
        { 0.0f, 4.0f, 105, 4.0f, 105 }, { 0.0f, 4.0f, 104, 8.0f, 208 }, { 0.0f, 1.0f, 2, 1.0f, 2 }, // 2 < 4
        { 0.0f, 4.0f, 0, 4.0f, 0 }, { 2.0f, 6.0f, 6, 10.0f, 9 }, // events before the loop start kept, not copied
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events);
        Rig rig;
        Seq& seq = rig.seq();
        Seq::SlicePhrase phrase = phraseOf({}, c.loopEnd);
        phrase.loopStart = c.loopStart;
        for (int i = 0; i < c.events; ++i) {
            phrase.events[static_cast<std::size_t>(i)] = Seq::defaultEvent();
            phrase.events[static_cast<std::size_t>(i)].position
                = (c.loopEnd - 0.1f) * static_cast<float>(i) / static_cast<float>(c.events);
            phrase.events[static_cast<std::size_t>(i)].slice = i;
        }
        phrase.numEvents = c.events;
        load(seq, phrase);
        ASSERT_TRUE(edit(seq, Seq::kEditReset, 9));
        const Seq::SlicePhrase& v = seq.variation(0);
        EXPECT_FLOAT_EQ(v.loopEnd, c.expectedEnd);
        EXPECT_FLOAT_EQ(v.loopStart, c.loopStart);
        ASSERT_EQ(v.numEvents, c.expectedEvents);
        if (c.expectedEvents > c.events && c.events > 0) {
            const int copied = c.expectedEvents - c.events;
            const auto& last = v.events[static_cast<std::size_t>(v.numEvents - 1)];
            const auto& source = v.events[static_cast<std::size_t>(v.numEvents - 1 - copied)];
            EXPECT_FLOAT_EQ(last.position, source.position + (c.loopEnd - c.loopStart));
            EXPECT_EQ(last.slice, source.slice);
        }
    }
}

TEST(SliceSeqEdit, LoopPointsAreFractionsOfSixteenBeats)
{
    Rig rig;
    Seq& seq = rig.seq();
    load(seq, phraseOf({ 0.0f }));
    ASSERT_TRUE(edit(seq, Seq::kEditLoopEnd, 0, 0.5f));
    ASSERT_TRUE(edit(seq, Seq::kEditLoopStart, 0, 0.125f));
    EXPECT_FLOAT_EQ(seq.variation(0).loopEnd, 8.0f);
    EXPECT_FLOAT_EQ(seq.variation(0).loopStart, 2.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(edit(seq, Seq::kEditLoopEnd, 0, nan));
    EXPECT_FLOAT_EQ(seq.variation(0).loopEnd, 8.0f);
    EXPECT_FALSE(seq.undoModel().undoAvailable()); // loop points push nothing
}

TEST(SliceSeqEdit, RevertCopyPasteAndClear)
{
    Rig rig;
    Seq& seq = rig.seq();
    // Paste before any copy changes nothing.
    load(seq, phraseOf({ 0.0f, 1.0f, 2.0f }));
    ASSERT_TRUE(seq.setData(Seq::kPaste, nullptr, 0));
    EXPECT_EQ(seq.variation(0).numEvents, 3);
    ASSERT_TRUE(edit(seq, Seq::kEditDelete, 0));
    ASSERT_TRUE(seq.setData(Seq::kCopy, nullptr, 0));
    EXPECT_EQ(seq.clipboard().numEvents, 2);
    ASSERT_TRUE(seq.setData(Seq::kRevert, nullptr, 0));
    EXPECT_EQ(positions(seq.variation(0)), (std::vector<float> { 0.0f, 1.0f, 2.0f }));
    ASSERT_TRUE(edit(seq, Seq::kEditDelete, 0));
    ASSERT_TRUE(edit(seq, Seq::kEditReset, 0)); // selector 0 reverts too
    EXPECT_EQ(seq.variation(0).numEvents, 3);

    seq.setParameter(Seq::kViewVari, 4.0f / 11.0f);
    ASSERT_TRUE(seq.setData(Seq::kPaste, nullptr, 0));
    EXPECT_EQ(positions(seq.variation(4)), (std::vector<float> { 1.0f, 2.0f }));
    ASSERT_TRUE(seq.setData(Seq::kClear, nullptr, 0));
    const Seq::SlicePhrase& cleared = seq.variation(4);
    EXPECT_EQ(cleared.numEvents, 0);
    EXPECT_FLOAT_EQ(cleared.loopEnd, 4.0f);
    EXPECT_FLOAT_EQ(cleared.loopStart, 0.0f);
    EXPECT_EQ(seq.variation(0).numEvents, 3);
}

TEST(SliceSeqEdit, TheHostsSliceNotices)
{
    struct Case {
        const char* name;
        long id;
        std::vector<unsigned char> payload;
        bool edited; // the variation plays slices 0, 1, 3, 3, 4, 5 rather than 0..5
        std::vector<int> expectedSlices;
        std::vector<float> expectedPositions;
    };
    const auto floats = [](float a, float b) {
        std::vector<unsigned char> out(8);
        std::memcpy(out.data(), &a, 4);
        std::memcpy(out.data() + 4, &b, 4);
        return out;
    };
    const auto word = [](std::int32_t a) {
        std::vector<unsigned char> out(4);
        std::memcpy(out.data(), &a, 4);
        return out;
    };
    const std::vector<float> plain { 0.0f, 0.5f, 1.5f, 2.0f, 2.5f, 3.0f };
    const Case cases[] = {
        { "adds unedited", Seq::kSliceAdded, floats(2.0f, 1.0f), false, { 0, 1, 2, 3, 4, 5, 6 },
            { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f } },
        { "adds edited", Seq::kSliceAdded, floats(2.0f, 1.0f), true, { 0, 1, 4, 4, 5, 6 }, plain },
        { "dels unedited", Seq::kSliceDeleted, word(3), false, { 0, 1, 2, 3, 4 }, { 0.0f, 0.5f, 1.5f, 2.5f, 3.0f } },
        { "dels edited", Seq::kSliceDeleted, word(3), true, { 0, 1, 3, 4 }, { 0.0f, 0.5f, 2.5f, 3.0f } },
        { "movs unedited", Seq::kSliceMoved, floats(2.0f, 1.7f), false, { 0, 1, 2, 3, 4, 5 },
            { 0.0f, 0.5f, 1.7f, 2.0f, 2.5f, 3.0f } },
        { "movs too far", Seq::kSliceMoved, floats(2.0f, 1.8f), false, { 0, 1, 2, 3, 4, 5 }, plain },
        { "movs edited", Seq::kSliceMoved, floats(2.0f, 1.7f), true, { 0, 1, 3, 3, 4, 5 }, plain },
        { "adds of another size", Seq::kSliceAdded, word(2), false, { 0, 1, 2, 3, 4, 5 }, plain },
        { "dels of another size", Seq::kSliceDeleted, floats(3.0f, 0.0f), false, { 0, 1, 2, 3, 4, 5 }, plain },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Seq& seq = rig.seq();
        Seq::SlicePhrase phrase = phraseOf({ 0.0f, 0.5f, 1.5f, 2.0f, 2.5f, 3.0f });
        if (c.edited)
            phrase.events[2].slice = 3;
        load(seq, phrase, 3);
        ASSERT_TRUE(seq.setData(c.id, c.payload.data(), static_cast<long>(c.payload.size())));
        EXPECT_EQ(slices(seq.variation(3)), c.expectedSlices);
        EXPECT_EQ(positions(seq.variation(3)), c.expectedPositions);
    }
}

TEST(SliceSeqEdit, AuditionsSoundAtTheNextBlock)
{
    Rig rig;
    Seq& seq = rig.seq();
    Seq::SlicePhrase phrase = phraseOf({ 0.0f, 1.0f });
    phrase.events[1].slice = 11;
    load(seq, phrase);
    ASSERT_TRUE(edit(seq, Seq::kEditAuditionSlice, 5));
    EXPECT_TRUE(rig.recorder().notes.empty());
    rig.render(256);
    ASSERT_TRUE(edit(seq, Seq::kEditAuditionEvent, 1));
    rig.render(256);
    ASSERT_TRUE(edit(seq, Seq::kEditAuditionSlice, 400)); // no such slice
    ASSERT_TRUE(edit(seq, Seq::kEditAuditionEvent, 500));
    rig.render(256);
    EXPECT_EQ(rig.recorder().notes, (std::vector<int> { Seq::kSliceNoteBase + 5, Seq::kSliceNoteBase + 11 }));
}

TEST(SliceSeqEdit, PlaybackTakesAnEditOverAtTheNextBlock)
{
    Rig rig;
    Seq& seq = rig.seq();
    load(seq, phraseOf({ 0.0f, 2.0f }));
    rig.note(Seq::kBaseKey);
    rig.render(256);
    ASSERT_TRUE(seq.playing());
    ASSERT_TRUE(edit(seq, Seq::kEditNewEvent, 0, 1.0f, 9.0f));
    rig.render(24000); // one beat at 120 BPM and 48 kHz, and a little
    const std::vector<int> expected { Seq::kSliceNoteBase, Seq::kSliceNoteBase + 9 };
    EXPECT_EQ(rig.recorder().notes, expected);
}

TEST(SliceSeqEdit, PositionFollowWaitsForTheEndOfADrag)
{
    Rig rig;
    Seq& seq = rig.seq();
    seq.setParameter(Seq::kViewZoom, 0.7f);
    ASSERT_TRUE(seq.setData(86, nullptr, 0));
    load(seq, phraseOf({ 0.0f, 4.0f, 8.0f, 12.0f }, 16.0f));
    seq.setParameter(Seq::kViewZoom, 0.7f);
    seq.setParameter(Seq::kViewShift, 0.0f);
    rig.note(Seq::kBaseKey);
    ASSERT_TRUE(edit(seq, Seq::kEditSelect, 3));
    ASSERT_TRUE(edit(seq, Seq::kEditMove, 3, 0.0f, 3.0f)); // a drag begins
    rig.render(24000 * 9);
    seq.idle();
    EXPECT_EQ(seq.getParameter(Seq::kViewShift), 0.0f);
    ASSERT_TRUE(edit(seq, Seq::kEditEndGesture, 0));
    seq.idle();
    EXPECT_GT(seq.getParameter(Seq::kViewShift), 0.0f);
}

// --- randomisation and its browser ------------------------------------------------------------------

void setRandom(Seq& seq, float depth, bool reorder, bool attributes, bool reverse)
{
    seq.setParameter(Seq::kRandParamDepth, depth);
    seq.setParameter(Seq::kRandParamReorder, reorder ? 1.0f : 0.0f);
    for (long p = Seq::kRandParamLev; p < Seq::kRandParamRev; ++p)
        seq.setParameter(p, attributes ? 1.0f : 0.0f);
    seq.setParameter(Seq::kRandParamRev, reverse ? 1.0f : 0.0f);
}

Seq::SlicePhrase eightEvents()
{
    Seq::SlicePhrase phrase = phraseOf({ 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f });
    for (int i = 0; i < 8; ++i) {
        Seq::SliceEvent& e = phrase.events[static_cast<std::size_t>(i)];
        e.level = 0.1f * static_cast<float>(i + 1);
        e.pitch = -0.5f + 0.1f * static_cast<float>(i);
        e.pan = 0.25f;
        e.filter = 0.6f;
        e.decay = 0.4f;
        e.flags = (i % 2 == 0) ? 0x00050004u : 0u;
    }
    return phrase;
}

std::int32_t browseDirections(Seq& seq)
{
    long size = 0;
    const char* answer = seq.getData(Seq::kBrowseDirections, size);
    std::int32_t bits = -1;
    if (answer && size == 4)
        std::memcpy(&bits, answer, 4);
    return bits;
}

TEST(SliceSeqRandom, DepthZeroChangesNothingButClearsReverseWhenAsked)
{
    for (const bool reverse : { false, true }) {
        SCOPED_TRACE(reverse);
        Rig rig;
        Seq& seq = rig.seq();
        load(seq, eightEvents());
        setRandom(seq, 0.0f, true, true, reverse);
        ASSERT_TRUE(seq.setData(Seq::kRandomise, nullptr, 0));
        EXPECT_EQ(seq.randomCycle(), 0); // the reorder part did not run
        const Seq::SlicePhrase& before = seq.loadedVariation(0);
        const Seq::SlicePhrase& after = seq.variation(0);
        ASSERT_EQ(after.numEvents, 8);
        for (int i = 0; i < 8; ++i) {
            const auto& a = after.events[static_cast<std::size_t>(i)];
            const auto& b = before.events[static_cast<std::size_t>(i)];
            EXPECT_EQ(a.slice, b.slice);
            EXPECT_FLOAT_EQ(a.position, b.position);
            EXPECT_FLOAT_EQ(a.level, b.level);
            EXPECT_FLOAT_EQ(a.pitch, b.pitch);
            EXPECT_FLOAT_EQ(a.filter, b.filter);
            EXPECT_FLOAT_EQ(a.decay, b.decay);
            EXPECT_FLOAT_EQ(a.pan, b.pan);
            EXPECT_EQ(a.flags, reverse ? 0u : b.flags) << i;
        }
    }
}

TEST(SliceSeqRandom, RecipesCycleAndResultsStaySortedInRange)
{
    Rig rig;
    Seq& seq = rig.seq();
    seq.setRandomSeed(1234);
    load(seq, eightEvents());
    setRandom(seq, 1.0f, true, true, true);
    for (int k = 0; k < 25; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(seq.randomCycle(), k % 10);
        ASSERT_TRUE(seq.setData(Seq::kRandomise, nullptr, 0));
        const Seq::SlicePhrase& v = seq.variation(0);
        ASSERT_EQ(v.numEvents, 8);
        EXPECT_FLOAT_EQ(v.loopEnd, 4.0f);
        for (int i = 0; i < 8; ++i) {
            const auto& e = v.events[static_cast<std::size_t>(i)];
            if (i > 0) {
                EXPECT_LE(v.events[static_cast<std::size_t>(i - 1)].position, e.position);
            }
            EXPECT_GE(e.slice, 0);
            EXPECT_LT(e.slice, 8);
            EXPECT_TRUE(e.level >= 0.0f && e.level <= 1.0f);
            EXPECT_TRUE(e.pitch >= -1.0f && e.pitch <= 1.0f);
            EXPECT_TRUE(e.pan >= -1.0f && e.pan <= 1.0f);
        }
    }
    // Without the reorder switch the cycle stands still.
    setRandom(seq, 1.0f, false, true, false);
    const int cycle = seq.randomCycle();
    ASSERT_TRUE(seq.setData(Seq::kRandomise, nullptr, 0));
    EXPECT_EQ(seq.randomCycle(), cycle);
}

TEST(SliceSeqRandom, EveryRecipeEndsOnEmptyAndShortLoops)
{
    for (const Seq::SlicePhrase& phrase : { phraseOf({}), phraseOf({ 0.0f, 0.5f, 1.0f }, 2.0f) }) {
        Rig rig;
        Seq& seq = rig.seq();
        load(seq, phrase);
        setRandom(seq, 1.0f, true, true, true);
        for (int k = 0; k < 10; ++k)
            ASSERT_TRUE(seq.setData(Seq::kRandomise, nullptr, 0));
        EXPECT_EQ(seq.variation(0).numEvents, phrase.numEvents);
        EXPECT_EQ(seq.randomCycle(), 0);
    }
}

TEST(SliceSeqRandom, TheBrowserStepsThroughTheRunAndEditsEndIt)
{
    Rig rig;
    Seq& seq = rig.seq();
    load(seq, eightEvents());
    setRandom(seq, 1.0f, false, true, false);
    EXPECT_EQ(browseDirections(seq), 0);
    EXPECT_FALSE(seq.randomRunOpen());
    ASSERT_TRUE(seq.setData(Seq::kRandomise, nullptr, 0));
    EXPECT_TRUE(seq.randomRunOpen());
    const Seq::SlicePhrase result = seq.variation(0);
    EXPECT_NE(result.events[3].level, seq.loadedVariation(0).events[3].level);
    EXPECT_EQ(browseDirections(seq), 1);
    ASSERT_TRUE(seq.setData(Seq::kBrowseBack, nullptr, 0));
    EXPECT_FLOAT_EQ(seq.variation(0).events[3].level, seq.loadedVariation(0).events[3].level);
    EXPECT_EQ(browseDirections(seq), 2);
    ASSERT_TRUE(seq.setData(Seq::kBrowseBack, nullptr, 0)); // nothing further back
    ASSERT_TRUE(seq.setData(Seq::kBrowseForward, nullptr, 0));
    EXPECT_FLOAT_EQ(seq.variation(0).events[3].level, result.events[3].level);
    EXPECT_TRUE(seq.randomRunOpen());

    // A randomisation is an undo step; undo ends the run.
    ASSERT_TRUE(seq.undoModel().undoAvailable());
    seq.undoModel().doUndoStep();
    EXPECT_FALSE(seq.randomRunOpen());
    EXPECT_FLOAT_EQ(seq.variation(0).events[3].level, seq.loadedVariation(0).events[3].level);

    // Every edit record ends a run, even one that does nothing; so does another edit variation.
    ASSERT_TRUE(seq.setData(Seq::kRandomise, nullptr, 0));
    ASSERT_TRUE(edit(seq, 2, 0));
    EXPECT_FALSE(seq.randomRunOpen());
    ASSERT_TRUE(seq.setData(Seq::kRandomise, nullptr, 0));
    seq.setParameter(Seq::kViewVari, 0.0f);
    EXPECT_TRUE(seq.randomRunOpen());
    seq.setParameter(Seq::kViewVari, 2.0f / 11.0f);
    EXPECT_FALSE(seq.randomRunOpen());
}

} // namespace sliceedittest
