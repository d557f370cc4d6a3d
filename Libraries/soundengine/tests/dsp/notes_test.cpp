// Held notes, double triggers and key/velocity ranges, as tables; the small
// classes' calls on a real-time thread.

#include "dsptestsupport.h"

#include "soundengine/dsp/doubletrigger.h"
#include "soundengine/dsp/envelopes.h"
#include "soundengine/dsp/heldnotes.h"
#include "soundengine/dsp/inoutcurves.h"
#include "soundengine/dsp/keyvelrange.h"
#include "soundengine/dsp/oscillators.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

std::vector<int> listOf(const HeldNotes& notes)
{
    std::vector<int> list;
    for (int i = 0; i < notes.count(); ++i)
        list.push_back(notes.at(i));
    return list;
}

TEST(HeldNotes, OrderCounterAndEdges)
{
    HeldNotes empty;
    EXPECT_EQ(empty.first(), -1);
    EXPECT_EQ(empty.last(), -1);
    EXPECT_EQ(empty.highest(), -1);
    EXPECT_EQ(empty.lowest(), -1);
    EXPECT_EQ(empty.changeCounter(), 0);

    const struct {
        const char* what;
        std::vector<std::pair<bool, int>> events; // on?, note
        std::vector<int> held;
        int changes;
    } rows[] = {
        { "the worked example", { { true, 60 }, { true, 64 }, { true, 67 }, { false, 64 } }, { 60, 67 }, 4 },
        { "a note twice", { { true, 60 }, { true, 60 } }, { 60 }, 1 },
        { "off of a note not held", { { true, 60 }, { false, 61 } }, { 60 }, 1 },
        { "outside 0..127", { { true, -1 }, { true, 128 }, { true, 0 }, { true, 127 } }, { 0, 127 }, 2 },
        { "order kept on removal", { { true, 5 }, { true, 3 }, { true, 9 }, { true, 1 }, { false, 3 } }, { 5, 9, 1 },
            5 },
    };
    for (const auto& r : rows) {
        HeldNotes notes;
        for (const auto& [on, note] : r.events)
            on ? notes.noteOn(note) : notes.noteOff(note);
        EXPECT_EQ(listOf(notes), r.held) << r.what;
        EXPECT_EQ(notes.changeCounter(), r.changes) << r.what;
    }
    HeldNotes notes;
    for (const int n : { 60, 64, 67 })
        notes.noteOn(n);
    notes.noteOff(64);
    EXPECT_EQ(notes.last(), 67);
    EXPECT_EQ(notes.first(), 60);
    EXPECT_EQ(notes.highest(), 67);
    EXPECT_EQ(notes.lowest(), 60);
    EXPECT_TRUE(notes.noteIsHeld(60));
    EXPECT_FALSE(notes.noteIsHeld(64));
    notes.allNotesOff();
    EXPECT_EQ(notes.count(), 0);
    EXPECT_EQ(notes.changeCounter(), 5);
    // All 128 notes fit; none runs over.
    for (int n = 127; n >= 0; --n)
        notes.noteOn(n);
    EXPECT_EQ(notes.count(), 128);
    EXPECT_EQ(notes.first(), 127);
    EXPECT_EQ(notes.lowest(), 0);
}

TEST(DoubleTriggerHandler, AnswersAsItsTableSays)
{
    DoubleTriggerHandler handler;
    EXPECT_FLOAT_EQ(handler.doubleTriggerTime(), 0.05f);
    handler.setDoubleTriggerTime(0.01f);
    float nearest = 0.0f;
    EXPECT_EQ(handler.newTriggerEvent(0.002f, 300, 100, &nearest), DoubleTriggerHandler::NewTrigger);
    EXPECT_EQ(nearest, 100.0f);
    EXPECT_EQ(handler.newTriggerEvent(0.008f, 300, 100, &nearest), DoubleTriggerHandler::SameValueRepeat);
    EXPECT_NEAR(nearest, 0.006f, 1e-6f);
    EXPECT_EQ(handler.newTriggerEvent(0.009f, 300, 90), DoubleTriggerHandler::OtherValueRepeat);
    EXPECT_EQ(handler.newTriggerEvent(0.0095f, 300, 90), DoubleTriggerHandler::SameValueRepeat) << "took the new value";
    // Other ids never interfere.
    EXPECT_EQ(handler.newTriggerEvent(0.0095f, 400, 90), DoubleTriggerHandler::NewTrigger);
    EXPECT_EQ(handler.count(), 2);

    DoubleTriggerHandler later;
    later.setDoubleTriggerTime(0.01f);
    ASSERT_EQ(later.newTriggerEvent(0.002f, 300, 100), DoubleTriggerHandler::NewTrigger);
    later.timePassesBy(0.01f); // the entry is now 0.008 s old
    EXPECT_EQ(later.count(), 1);
    EXPECT_EQ(later.newTriggerEvent(0.003f, 300, 100), DoubleTriggerHandler::NewTrigger);
    EXPECT_EQ(later.count(), 2);
    later.timePassesBy(0.002f); // the first reaches 0.01 s and goes
    EXPECT_EQ(later.count(), 1);
}

TEST(DoubleTriggerHandler, AFullRingDropsTheOldestEntry)
{
    DoubleTriggerHandler handler;
    for (int id = 0; id < DoubleTriggerHandler::kCapacity; ++id)
        ASSERT_EQ(handler.newTriggerEvent(0.0f, id, 1), DoubleTriggerHandler::NewTrigger);
    EXPECT_EQ(handler.count(), 64);
    EXPECT_EQ(handler.newTriggerEvent(0.0f, 1000, 1), DoubleTriggerHandler::NewTrigger);
    EXPECT_EQ(handler.count(), 64);
    // Id 0 was the oldest and is forgotten; id 1 is still there.
    EXPECT_EQ(handler.newTriggerEvent(0.0f, 1, 1), DoubleTriggerHandler::SameValueRepeat);
    EXPECT_EQ(handler.newTriggerEvent(0.0f, 0, 1), DoubleTriggerHandler::NewTrigger);
    handler.timePassesBy(1.0f);
    EXPECT_EQ(handler.count(), 0);
}

TEST(KeyVelRange, SoftEdges)
{
    KeyVelRange range;
    EXPECT_EQ(range.levelAt(0), 1.0f);
    EXPECT_EQ(range.levelAt(127), 1.0f);
    EXPECT_EQ(range.levelAt(128), 0.0f);
    range.setLow(60);
    range.setLowFade(3);
    range.setHigh(72);
    range.setHighFade(0);
    const std::pair<int, float> rows[]
        = { { 59, 0.0f }, { 60, 0.25f }, { 61, 0.5f }, { 62, 0.75f }, { 63, 1.0f }, { 72, 1.0f }, { 73, 0.0f } };
    for (const auto& [value, level] : rows)
        EXPECT_FLOAT_EQ(range.levelAt(value), level) << value;
    KeyVelRange narrow;
    narrow.setLow(60);
    narrow.setHigh(61);
    narrow.setLowFade(3);
    narrow.setHighFade(3);
    EXPECT_FLOAT_EQ(narrow.levelAt(60), 0.25f);
    EXPECT_FLOAT_EQ(narrow.levelAt(61), 0.5f);
    // A negative width counts as none rather than dividing by zero.
    narrow.setLowFade(-1);
    EXPECT_FLOAT_EQ(narrow.levelAt(60), 0.5f) << "no low edge: the high edge's (61 - 60 + 1) / 4";
}

} // namespace

namespace
{

// The per-sample and per-event calls of the small classes, as an audio thread makes them.
TEST(DspRealtime, SmallClassesAllocateNothing)
{
    ulvoEnvelopes::FirstOrderEnvelope envelope(44100.0f, 10.0f, 100.0f);
    ulvoEnvelopes::FirstOrderPeak peak(44100.0f, 150.0f);
    ulvoInOutCurves::NormExponential exponential;
    ulvoInOutCurves::NormLogarithm logarithm;
    HeldNotes notes;
    DoubleTriggerHandler triggers;
    LerpClip clip;
    clip.init(0.5f, 0.0f);
    QSineOscT1 sine;
    sine.setFrequency(0.01f);
    RepeatableRandomNumber repeatable;
    ZqRandom random(5);
    LinBli lin;
    lin.init();
    MinBli min;
    min.init();
    float sum = 0.0f;
    const auto counts = dsptest::realtimeCounts([&] {
        for (int i = 0; i < 4096; ++i) {
            const float x = repeatable.bipolarRandom();
            sum += envelope.processSample(std::fabs(x)) + peak.processSample(std::fabs(x));
            sum += exponential.mapInput(std::fabs(x)) + logarithm.mapInput(std::fabs(x));
            sum += clip.process(x) + ulvoRandom::gaussian(random, 0.5f);
            sine.step();
            sum += sine.sineOut;
            if (i % 64 == 0) {
                lin.add(x, 0.3f);
                min.add(x, 0.7f);
                notes.noteOn(i % 128);
                notes.noteOff((i + 64) % 128);
                triggers.newTriggerEvent(0.001f, i % 7, 100);
                triggers.timePassesBy(0.01f);
            }
            sum += lin.next() + min.next();
        }
        exponential.setStrength(0.4f);
        logarithm.setGainDb(3.0f);
    });
    EXPECT_TRUE(counts.clean());
    EXPECT_TRUE(std::isfinite(sum));
}

} // namespace
