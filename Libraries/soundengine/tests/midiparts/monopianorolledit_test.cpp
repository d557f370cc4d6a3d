// The piano roll's editing gestures as tables of gesture blocks against the
// phrase they leave, drags over a snapshot, the menu's transformations, the
// clipboards, and indices outside the phrase.
#include "arprig.h"

#include "soundengine/parts/midi/monopianoroll.h"

#include <cstring>
#include <vector>

using namespace midiparts;
using Roll = MonoPianoRoll;

// Named, not anonymous: the unity build puts this file beside the playback tests.
namespace rolledit
{

struct Gesture {
    std::int32_t command, a, b, c;
};

void send(Roll& roll, const Gesture& g)
{
    const std::int32_t words[4] = { g.command, g.a, g.b, g.c };
    EXPECT_TRUE(roll.setData(Roll::kGesture, words, sizeof words));
}

Roll::PhraseEvent event(float position, float length, int note, int flags = 0)
{
    Roll::PhraseEvent e = Roll::templateEvent();
    e.position = position;
    e.length = length;
    e.note = note;
    e.flags = flags;
    return e;
}

void load(Roll& roll, std::vector<Roll::PhraseEvent> events, float end = 8.0f)
{
    Roll::Phrase p;
    p.loopEnd = end;
    p.count = static_cast<std::int32_t>(events.size());
    for (std::size_t i = 0; i < events.size(); ++i)
        p.events[i] = events[i];
    EXPECT_TRUE(roll.setData(Roll::kPhrase1, &p, sizeof p));
}

// (position, length, note) of every event.
std::vector<std::array<float, 3>> shape(const Roll::Phrase& p)
{
    std::vector<std::array<float, 3>> out;
    for (int i = 0; i < p.count; ++i) {
        const Roll::PhraseEvent& e = p.events[static_cast<std::size_t>(i)];
        out.push_back({ e.position, e.length, static_cast<float>(e.note) });
    }
    return out;
}

TEST(MonoPianoRollEdit, GestureTablesLeaveTheirPhrases)
{
    struct Case {
        const char* what;
        std::vector<Roll::PhraseEvent> start;
        std::vector<Gesture> gestures;
        std::vector<std::array<float, 3>> expected;
    };
    // Grid 1/16 (0.25 beats).
    const std::vector<Case> cases = {
        { "add", {}, { { 0, 4, 12, 0 } }, { { 1.0f, 0.25f, 12 } } },
        { "add where a note starts replaces it", { event(1, 1, 5) }, { { 0, 4, 12, 0 } }, { { 1.0f, 0.25f, 12 } } },
        { "add inside a longer note cuts it", { event(0, 2, 5) }, { { 0, 4, 12, 0 } },
            { { 0.0f, 1.0f, 5 }, { 1.0f, 0.25f, 12 } } },
        { "delete", { event(0, 1, 5), event(1, 1, 7) }, { { 2, 0, 0, 0 } }, { { 1.0f, 1.0f, 7 } } },
        { "resize", { event(0, 1, 5) }, { { 3, 0, 8, 0 } }, { { 0.0f, 2.0f, 5 } } },
        { "resize below a grid step is refused", { event(1, 1, 5) }, { { 3, 0, 4, 0 } }, { { 1.0f, 1.0f, 5 } } },
        { "resize over the next note removes it", { event(0, 1, 5), event(1, 1, 7) }, { { 3, 0, 8, 0 } },
            { { 0.0f, 2.0f, 5 } } },
        { "move onto another note replaces it", { event(0, 1, 5), event(2, 1, 7) },
            { { 9, 0, 0, 0 }, { 4, 0, 8, 9 }, { 8, 0, 0, 0 } }, { { 2.0f, 1.0f, 9 } } },
        { "a drag restores its snapshot at every step", { event(0, 1, 5) },
            { { 9, 0, 0, 0 }, { 4, 0, 4, 6 }, { 4, 0, 8, 7 }, { 8, 0, 0, 0 } }, { { 2.0f, 1.0f, 7 } } },
        { "cancel keeps the snapshot", { event(0, 1, 5) },
            { { 9, 0, 0, 0 }, { 4, 0, 4, 6 }, { 24, 0, 0, 0 }, { 4, 0, 8, 7 }, { 8, 0, 0, 0 } },
            { { 2.0f, 1.0f, 7 } } },
        { "copy note", { event(0, 1, 5) }, { { 1, 8, 9, 0 } }, { { 0.0f, 1.0f, 5 }, { 2.0f, 1.0f, 9 } } },
        { "indices outside the phrase change nothing", { event(0, 1, 5) },
            { { 2, 99, 0, 0 }, { 3, -1, 8, 0 }, { 4, 40, 1, 1 }, { 5, 64, 0, 0 }, { 6, 99, 1, 0 }, { 1, 0, 0, 99 },
                { 7, 99, 50, 0 } },
            { { 0.0f, 1.0f, 5 } } },
        { "octave up and down clamp to 0..127", { event(0, 1, 120), event(1, 1, 2) }, { { 14, 1, 0, 0 } },
            { { 0.0f, 1.0f, 127 }, { 1.0f, 1.0f, 14 } } },
        { "major triad", { event(0, 1, 60), event(1, 1, 62), event(2, 1, 65), event(3, 1, 69) }, { { 14, 5, 0, 0 } },
            { { 0.0f, 1.0f, 60 }, { 1.0f, 1.0f, 60 }, { 2.0f, 1.0f, 64 }, { 3.0f, 1.0f, 67 } } },
        { "grid lengths", { event(0, 1, 5), event(2, 2, 7) }, { { 14, 8, 0, 0 } },
            { { 0.0f, 0.25f, 5 }, { 2.0f, 0.25f, 7 } } },
        { "clear phrase", { event(0, 1, 5) }, { { 16, 0, 0, 0 } }, {} },
        { "copy, clear and paste phrase", { event(0, 1, 5) }, { { 15, 0, 0, 0 }, { 16, 0, 0, 0 }, { 17, 0, 0, 0 } },
            { { 0.0f, 1.0f, 5 } } },
        { "bars in view copied and pasted onto bars 3 and 4", { event(0, 1, 5), event(9, 1, 7) }, { { 14, 6, 0, 0 } },
            { { 0.0f, 1.0f, 5 }, { 9.0f, 1.0f, 7 } } },
    };
    for (const Case& c : cases) {
        Rig<Roll> rig;
        load(rig.part(), c.start, 16.0f);
        for (const Gesture& g : c.gestures)
            send(rig.part(), g);
        EXPECT_EQ(shape(rig.part().phrase(0)), c.expected) << c.what;
    }
}

TEST(MonoPianoRollEdit, PasteBarsMovesTheClipboardIntoTheBarsInView)
{
    Rig<Roll> rig;
    Roll& roll = rig.part();
    load(roll, { event(0, 1, 5), event(2, 0.5f, 7), event(9, 1, 9) }, 16.0f);
    send(roll, { 14, 6, 0, 0 }); // copy bars 1 and 2
    rig.choose(Roll::kViewBar, 1);
    send(roll, { 14, 7, 0, 0 }); // paste onto bars 3 and 4
    EXPECT_EQ(shape(roll.phrase(0)),
        (std::vector<std::array<float, 3>> {
            { 0.0f, 1.0f, 5 }, { 2.0f, 0.5f, 7 }, { 8.0f, 1.0f, 5 }, { 10.0f, 0.5f, 7 } }));
}

TEST(MonoPianoRollEdit, ValuesByViewPage)
{
    struct Case {
        int page;
        Gesture gesture;
        float pan;
        float velocity;
    };
    for (const Case c : { Case { 3, { 6, 0, 0, 0 }, -0.84f, 1.0f }, Case { 3, { 6, 0, 100, 0 }, 1.0f, 1.0f },
             Case { 3, { 7, 0, 30, 0 }, -0.4f, 1.0f }, Case { 0, { 6, 0, 40, 0 }, 0.0f, 0.4f },
             Case { 0, { 7, 0, 0, 0 }, 0.0f, 0.008f } }) {
        Rig<Roll> rig;
        load(rig.part(), { event(0, 1, 5) });
        rig.choose(Roll::kViewPage, c.page);
        send(rig.part(), c.gesture);
        const Roll::PhraseEvent e = rig.part().phrase(0).events[0];
        EXPECT_NEAR(e.pan, c.pan, 1e-6) << c.gesture.command << " " << c.gesture.b;
        EXPECT_NEAR(e.velocity, c.velocity, 1e-6) << c.gesture.command << " " << c.gesture.b;
        EXPECT_EQ(rig.part().selectedEvent(), 0);
    }
    // Glide toggles on the selected event only.
    Rig<Roll> rig;
    load(rig.part(), { event(0, 1, 5), event(1, 1, 7) });
    send(rig.part(), { 13, 0, 0, 0 });
    EXPECT_EQ(rig.part().phrase(0).events[0].flags, 0);
    send(rig.part(), { 5, 1, 0, 0 }); // mute selects event 1
    send(rig.part(), { 13, 0, 0, 0 });
    EXPECT_EQ(rig.part().phrase(0).events[1].flags, Roll::kMuted | Roll::kGlide);
}

TEST(MonoPianoRollEdit, OneGestureIsOneUndoStep)
{
    Rig<Roll> rig;
    Roll& roll = rig.part();
    double now = 0.0;
    roll.setUndoClock([&] { return now; });
    load(roll, { event(0, 1, 5) });
    send(roll, { 0, 8, 7, 0 });
    now += 10.0;
    // A drag of three moves and its end: one step.
    send(roll, { 9, 1, 0, 0 });
    send(roll, { 4, 1, 12, 7 });
    send(roll, { 4, 1, 16, 7 });
    send(roll, { 4, 1, 20, 7 });
    send(roll, { 8, 0, 0, 0 });
    EXPECT_EQ(roll.phrase(0).events[1].position, 5.0f);
    ASSERT_TRUE(roll.doUndoStep());
    EXPECT_EQ(shape(roll.phrase(0)), (std::vector<std::array<float, 3>> { { 0.0f, 1.0f, 5 }, { 2.0f, 0.25f, 7 } }));
    ASSERT_TRUE(roll.doUndoStep());
    EXPECT_EQ(shape(roll.phrase(0)), (std::vector<std::array<float, 3>> { { 0.0f, 1.0f, 5 } }));
    EXPECT_FALSE(roll.undoAvailable());
    // Revert brings back the phrase as loaded.
    send(roll, { 0, 8, 7, 0 });
    send(roll, { 14, 0, 0, 0 });
    EXPECT_EQ(shape(roll.phrase(0)), (std::vector<std::array<float, 3>> { { 0.0f, 1.0f, 5 } }));
}

} // namespace rolledit
