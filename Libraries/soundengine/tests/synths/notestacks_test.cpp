#include "soundengine/parts/synths/notestacks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One step of a scenario: "+n" adds note n and expects `answer` (1 true,
// 0 false); "-n" removes it and expects the note then chosen (-1: none).
struct Step {
    char op;
    int note;
    int answer;
};

struct Scenario {
    const char* name;
    int priority;
    std::vector<Step> steps;
};

void play(MonoNotes& notes, const Scenario& scenario)
{
    notes.setPriority(scenario.priority);
    for (const Step& step : scenario.steps) {
        if (step.op == '+') {
            const ZqNoteOn record = ZqNoteOn::fromMidi(step.note, 100);
            EXPECT_EQ(notes.add(&record), step.answer != 0) << scenario.name << " add " << step.note;
        } else {
            const ZqNoteOn* chosen = notes.remove(step.note);
            EXPECT_EQ(chosen ? chosen->note : -1, step.answer) << scenario.name << " remove " << step.note;
        }
    }
}

TEST(MonoNotes, AnswersEachPriorityAsItsRuleSays)
{
    const Scenario scenarios[] = {
        { "last", MonoNotes::kLast, { { '+', 60, 1 }, { '+', 64, 1 }, { '-', 64, 60 }, { '-', 60, -1 } } },
        { "first", MonoNotes::kFirst, { { '+', 60, 1 }, { '+', 64, 0 }, { '-', 60, 64 }, { '-', 64, -1 } } },
        { "lowest", MonoNotes::kLowest, { { '+', 64, 1 }, { '+', 60, 1 }, { '+', 67, 0 }, { '-', 60, 64 } } },
        { "highest", MonoNotes::kHighest, { { '+', 60, 1 }, { '+', 55, 0 }, { '+', 72, 1 }, { '-', 72, 60 } } },
        // Any other rule behaves as Last.
        { "other", 9, { { '+', 60, 1 }, { '+', 64, 1 }, { '-', 64, 60 } } },
        // A held note added again moves to the newest place and answers as new.
        { "re-add", MonoNotes::kLast, { { '+', 60, 1 }, { '+', 64, 1 }, { '+', 60, 1 }, { '-', 60, 64 } } },
        { "re-add first", MonoNotes::kFirst, { { '+', 60, 1 }, { '+', 64, 0 }, { '+', 60, 0 }, { '-', 64, 60 } } },
        // Removing a note that is not held still answers the current choice.
        { "unheld", MonoNotes::kHighest, { { '-', 50, -1 }, { '+', 60, 1 }, { '+', 62, 1 }, { '-', 50, 62 } } },
        // Equal notes cannot be held twice; the first lowest found keeps the lead.
        { "lowest order", MonoNotes::kLowest, { { '+', 70, 1 }, { '+', 65, 1 }, { '+', 68, 0 }, { '-', 65, 68 } } },
    };
    for (const Scenario& scenario : scenarios) {
        MonoNotes notes;
        play(notes, scenario);
    }
}

TEST(MonoNotes, AReAddedNoteKeepsTheCountAndTheSeventeenthForgetsTheFirst)
{
    MonoNotes notes;
    const ZqNoteOn a = ZqNoteOn::fromMidi(60, 100);
    const ZqNoteOn b = ZqNoteOn::fromMidi(61, 100);
    ASSERT_TRUE(notes.add(&a));
    ASSERT_TRUE(notes.add(&b));
    ASSERT_TRUE(notes.add(&a));
    EXPECT_EQ(notes.numHeldNotes(), 2);

    notes.clear();
    for (int n = 0; n < 17; ++n) {
        const ZqNoteOn record = ZqNoteOn::fromMidi(40 + n, 100);
        ASSERT_TRUE(notes.add(&record));
    }
    EXPECT_EQ(notes.numHeldNotes(), MonoNotes::kCapacity);
    // The first note was forgotten: releasing it removes nothing.
    const ZqNoteOn* chosen = notes.remove(40);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->note, 56);
    EXPECT_EQ(notes.numHeldNotes(), MonoNotes::kCapacity);
    notes.setPriority(MonoNotes::kFirst);
    chosen = notes.remove(56);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->note, 41);
    EXPECT_EQ(notes.numHeldNotes(), 15);

    // Whole records are kept: the chosen one carries its own fields.
    notes.clear();
    ZqNoteOn soft = ZqNoteOn::fromMidi(48, 20);
    soft.tune = 0.5f;
    ASSERT_TRUE(notes.add(&soft));
    const ZqNoteOn loud = ZqNoteOn::fromMidi(50, 120);
    ASSERT_FALSE(notes.add(&loud));
    chosen = notes.remove(50);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->velocity, 20);
    EXPECT_EQ(chosen->tune, 0.5f);
    notes.removeNoteFromList(48);
    EXPECT_EQ(notes.numHeldNotes(), 0);
    EXPECT_EQ(notes.remove(48), nullptr);
}

TEST(SostenutoNotes, LatchesTheEndsOfTheKeyboardAndClears)
{
    SostenutoNotes notes;
    notes.add(0);
    notes.add(127);
    notes.add(-1);
    notes.add(128);
    EXPECT_TRUE(notes.latched(0));
    EXPECT_TRUE(notes.latched(127));
    EXPECT_FALSE(notes.latched(64));
    EXPECT_FALSE(notes.latched(31));
    EXPECT_FALSE(notes.latched(-1));
    EXPECT_FALSE(notes.latched(128));
    notes.clear();
    EXPECT_FALSE(notes.latched(0));
    EXPECT_FALSE(notes.latched(127));
}

} // namespace
