// The mono step sequencer's element lists against the editor's coordinates:
// loop markers and bar pieces in and out of view, the second marker image,
// pitch offsets as sign and digits, automation bars with their percent
// texts, the scroll bar once per row; the playing-step list with its "no
// change" answer; and both through enginetool part.
#include "seqchainrig.h"
#include "soundengine/parts/sequencers/monostepsequencer.h"
#include "testsupport/besideprogram.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace monostepdisplaytest
{

using Seq = MonoStepSequencer;
using Rect = std::array<int, 6>;

struct Child : seqsupport::RecordingChild {
    Child()
        : RecordingChild(1024)
    {
    }
};
using Rig = seqsupport::ChainRig<Seq, Child>;

// The list up to and including its end element.
std::vector<Rect> elements(Seq& seq, const char (&code)[5])
{
    long size = 0;
    const char* data = seq.getData(qkFourCC(code), size);
    std::vector<Rect> out;
    for (long at = 0; data && at + 24 <= size; at += 24) {
        Rect r {};
        std::memcpy(r.data(), data + at, 24);
        out.push_back(r);
        if (r[0] < 0)
            break;
    }
    return out;
}

bool contains(const std::vector<Rect>& list, const Rect& r)
{
    return std::find(list.begin(), list.end(), r) != list.end();
}

int count(const std::vector<Rect>& list, const Rect& r)
{
    return static_cast<int>(std::count(list.begin(), list.end(), r));
}

// Lane 1 active with the loop given and every step off, the other lanes inactive.
Seq::SeqPatt loopPattern(int loopStart, int loopEnd)
{
    Seq::SeqPatt p = Seq::emptyPattern();
    for (auto& lane : p.lanes)
        lane.active = 0;
    p.lanes[0].active = 1;
    p.lanes[0].laneType = 0;
    p.lanes[0].loopStart = loopStart;
    p.lanes[0].loopEnd = loopEnd;
    return p;
}

void load(Seq& seq, const Seq::SeqPatt& p)
{
    ASSERT_TRUE(seq.setData(Seq::kPatt1, &p, sizeof p));
}

float choice(long parameter, int index)
{
    return Seq::PI()[parameter].type->int2value(index);
}

TEST(MonoStepDisplay, AWholeLoopInViewHasBothMarkersAndSixteenBarPieces)
{
    Rig rig;
    Seq& seq = rig.seq();
    const int before = seq.redrawCount();
    load(seq, loopPattern(0, 16));
    EXPECT_GT(seq.redrawCount(), before);
    const std::vector<Rect> list = elements(seq, "ele1");
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back()[0], -1);
    // Row 0: end marker at x 412 (column 15 uses the second image), start marker at x 0, the bar.
    EXPECT_EQ(list[0], (Rect { 100, 438, 104, 447, 412, 4 }));
    EXPECT_EQ(list[1], (Rect { 0, 423, 4, 432, 0, 4 }));
    for (int c = 0; c < 16; ++c) {
        const int e = (c & 4) != 0 ? 15 : 0;
        EXPECT_EQ(list[static_cast<std::size_t>(2 + c)], (Rect { 0, 423 + e, 26, 424 + e, 26 * c, 4 })) << c;
    }
    // Resolution 2 and wrap mode at x 422, the scroll bar at x 454 in every row.
    EXPECT_EQ(list[18], (Rect { 29, 267, 57, 278, 422, 4 }));
    EXPECT_EQ(list[19], (Rect { 29, 311, 57, 320, 422, 17 }));
    EXPECT_EQ(count(list, Rect { 176, 0, 190, 107, 454, 0 }), 4);
    // Sixteen empty velocity bars, then three inactive rows of three controls and 16 cells each.
    for (int k = 0; k < 16; ++k) {
        const int g = (k & 4) != 0 ? 90 : 0;
        EXPECT_EQ(list[static_cast<std::size_t>(21 + k)], (Rect { g, 0, g + 22, 13, 26 * k + 2, 18 })) << k;
    }
    EXPECT_EQ(list.size(), 37u + 3u * 19u + 1u);
    EXPECT_EQ(list[37 + 3], (Rect { 0, 325, 15, 351, 6, 53 + 11 }));
}

TEST(MonoStepDisplay, LoopsOffThePageOrStartingMidPage)
{
    Rig rig;
    Seq& seq = rig.seq();
    load(seq, loopPattern(0, 16));
    seq.setParameter(Seq::kViewStep, choice(Seq::kViewStep, 1));
    ASSERT_EQ(seq.viewStep(), 16);
    std::vector<Rect> list = elements(seq, "ele1");
    EXPECT_EQ(list[0], (Rect { 29, 267, 57, 278, 422, 4 })) << "no loop elements";

    load(seq, loopPattern(20, 24));
    list = elements(seq, "ele1");
    EXPECT_EQ(list[0], (Rect { 100, 438, 104, 447, 204, 4 }));
    EXPECT_EQ(list[1], (Rect { 0, 438, 4, 447, 104, 4 }));
    for (int c = 4; c < 8; ++c)
        EXPECT_EQ(list[static_cast<std::size_t>(2 + c - 4)], (Rect { 0, 438, 26, 439, 26 * c, 4 })) << c;
    EXPECT_EQ(list[6], (Rect { 29, 267, 57, 278, 422, 4 }));

    // The scroll bar follows the view lane.
    seq.setParameter(Seq::kViewLane, choice(Seq::kViewLane, 2));
    ASSERT_EQ(seq.viewLane(), 2);
    EXPECT_EQ(count(elements(seq, "ele1"), Rect { 176, 53, 190, 160, 454, 53 }), 4);
}

TEST(MonoStepDisplay, NoteStepsShowLengthVelocityPitchAndChord)
{
    Rig rig;
    Seq& seq = rig.seq();
    Seq::SeqPatt p = loopPattern(0, 16);
    Seq::SeqStep& minus = p.lanes[0].steps[0];
    minus.flags = 1;
    minus.pitchOffset = -7;
    minus.velocity = 100;
    minus.noteLength = 6;
    minus.chordType = 0;
    Seq::SeqStep& plus = p.lanes[0].steps[5];
    plus.flags = 1;
    plus.pitchOffset = 12;
    plus.velocity = 1;
    plus.noteLength = 3;
    plus.chordType = 4;
    load(seq, p);
    const std::vector<Rect> list = elements(seq, "ele1");
    // Step 0: column 0, x0 2, the first image copy; velocity 100 is bar 15.
    EXPECT_EQ(list[21], (Rect { 57, 54, 80, 63, 1, 8 }));
    EXPECT_EQ(list[22], (Rect { 0, 195, 22, 208, 2, 18 }));
    EXPECT_EQ(list[23], (Rect { 25, 66, 30, 70, 5, 37 })) << "minus sign";
    EXPECT_EQ(list[24], (Rect { 25, 0, 29, 5, 10, 36 })) << "tens 0";
    EXPECT_EQ(list[25], (Rect { 25, 42, 29, 47, 15, 36 })) << "units 7";
    EXPECT_EQ(list[26], (Rect { 33, 2, 55, 11, 3, 44 }));
    // Step 5: column 5, x0 132, the second copy (g 90); velocity 1 is bar 1.
    const std::vector<Rect> step5 { { 147, 27, 170, 36, 131, 8 }, { 90, 13, 112, 26, 132, 18 },
        { 115, 61, 120, 65, 135, 37 }, { 115, 6, 119, 11, 140, 36 }, { 115, 12, 119, 17, 145, 36 },
        { 123, 38, 145, 47, 133, 44 } };
    // Steps 1..4 are empty bars, one element each.
    for (std::size_t i = 0; i < step5.size(); ++i)
        EXPECT_EQ(list[27 + 4 + i], step5[i]) << i;
}

TEST(MonoStepDisplay, AutomationStepsShowTheirBarsAndPercentTexts)
{
    Rig rig;
    Seq& seq = rig.seq();
    Seq::SeqPatt p = loopPattern(0, 16);
    Seq::SeqLane& lane = p.lanes[1];
    lane.active = 1;
    lane.laneType = 1;
    lane.loopStart = 16;
    lane.loopEnd = 32; // no loop elements in view 1-16
    lane.steps[0].flags = 1;
    lane.steps[0].autoValue = 0.5f;
    lane.steps[1].flags = 1;
    lane.steps[1].autoValue = -0.25f;
    load(seq, p);
    const std::vector<Rect> list = elements(seq, "ele1");
    const int y0 = 53;
    // Row 1 starts after row 0's 37 elements and its own three controls.
    const std::vector<Rect> expected {
        { 0, 299, 15, 325, 6, y0 + 11 }, { 0, 383, 15, 390, 6, y0 + 17 }, // height 7 rising from y0 + 24
        { 25, 61, 30, 65, 2, y0 + 43 }, // plus
        { 25, 0, 29, 5, 6, y0 + 42 }, // 0
        { 25, 30, 29, 35, 10, y0 + 42 }, // 5
        { 25, 0, 29, 5, 14, y0 + 42 }, // 0
        { 25, 78, 30, 83, 18, y0 + 42 }, // %
        { 0, 299, 15, 325, 32, y0 + 11 }, { 0, 390, 15, 393, 32, y0 + 24 }, // height 3 hanging from y0 + 24
        { 25, 66, 30, 70, 28, y0 + 43 }, // minus
        { 25, 0, 29, 5, 32, y0 + 42 }, // 0
        { 25, 12, 29, 17, 36, y0 + 42 }, // 2
        { 25, 30, 29, 35, 41, y0 + 42 }, // 5
        { 25, 78, 30, 83, 45, y0 + 42 }, // %
        { 0, 325, 15, 351, 58, y0 + 11 }, // step 2 is off
    };
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(list[37 + 3 + i], expected[i]) << i;
}

// A damaged pattern block (values no editor writes) is shown within the
// ranges the images cover, and its loop as playback runs it.
TEST(MonoStepDisplay, ADamagedPatternIsShownWithinItsRanges)
{
    Rig rig;
    Seq& seq = rig.seq();
    Seq::SeqPatt p = loopPattern(INT32_MIN, INT32_MIN);
    p.lanes[0].resolution = 1694498815;
    p.lanes[0].pingPong = -5;
    Seq::SeqStep& note = p.lanes[0].steps[0];
    note.flags = 1;
    note.pitchOffset = INT32_MIN;
    note.velocity = INT32_MAX;
    note.noteLength = INT32_MAX;
    note.chordType = -3;
    Seq::SeqLane& automation = p.lanes[1];
    automation.active = 1;
    automation.laneType = 1;
    automation.loopStart = 16;
    automation.loopEnd = 32;
    automation.steps[0].flags = 1;
    automation.steps[0].autoValue = std::numeric_limits<float>::quiet_NaN();
    automation.steps[1].flags = 1;
    automation.steps[1].autoValue = 1e30f;
    load(seq, p);
    const std::vector<Rect> list = elements(seq, "ele1");
    // The loop plays as steps 0..1: its end marker at column 1, its start at 0, one bar piece.
    EXPECT_EQ(list[0], (Rect { 100, 423, 104, 432, 22, 4 }));
    EXPECT_EQ(list[1], (Rect { 0, 423, 4, 432, 0, 4 }));
    EXPECT_EQ(list[2], (Rect { 0, 423, 26, 424, 0, 4 }));
    EXPECT_EQ(list[3], (Rect { 29, 297, 57, 308, 422, 4 })) << "the last resolution";
    EXPECT_EQ(list[4], (Rect { 29, 319, 57, 328, 422, 17 })) << "ping-pong on";
    const std::vector<Rect> step0 { { 57, 216, 80, 225, 1, 8 }, { 0, 247, 22, 260, 2, 18 }, { 25, 66, 30, 70, 5, 37 },
        { 25, 54, 29, 59, 10, 36 }, { 25, 54, 29, 59, 15, 36 }, { 33, 2, 55, 11, 3, 44 } };
    for (std::size_t i = 0; i < step0.size(); ++i)
        EXPECT_EQ(list[6 + i], step0[i]) << i;
    // Row 1 after row 0's 6 + 6 + 15 elements and its own three controls: not a number as 0, 1e30 as 100 %.
    const std::size_t row1 = 6 + 6 + 15 + 3;
    EXPECT_EQ(list[row1], (Rect { 0, 299, 15, 325, 6, 53 + 11 }));
    EXPECT_EQ(list[row1 + 1], (Rect { 0, 389, 15, 390, 6, 53 + 23 })) << "height 0";
    EXPECT_EQ(list[row1 + 7], (Rect { 0, 299, 15, 325, 32, 53 + 11 }));
    EXPECT_EQ(list[row1 + 8], (Rect { 0, 377, 15, 390, 32, 53 + 11 })) << "height 12";
    EXPECT_EQ(list[row1 + 10], (Rect { 25, 6, 29, 11, 32, 53 + 42 })) << "1 of 100";
    EXPECT_EQ(list.back()[0], -1);
}

TEST(MonoStepDisplay, ThePlayingStepListAnswersMinusTwoWhenNothingMoved)
{
    Rig rig;
    Seq& seq = rig.seq();
    EXPECT_EQ(elements(seq, "ele2").front()[0], -1) << "not playing: empty";
    EXPECT_TRUE(contains(elements(seq, "ele1"), Rect { 176, 0, 190, 107, 454, 0 }));
    rig.note(36);
    rig.render(2048);
    ASSERT_TRUE(seq.playing());
    const int d = seq.laneStepShown(0);
    ASSERT_GE(d, 0);
    const int g = d % 8 >= 4 ? 90 : 0;
    std::vector<Rect> changes = elements(seq, "ele2");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], (Rect { g, 260, g + 22, 273, 26 * d + 2, 18 }));
    EXPECT_EQ(changes[1][0], -1);
    EXPECT_EQ(elements(seq, "ele2").front()[0], -2) << "polled again without a step change";
    // Once the lane moves on, the new step's frame.
    for (int i = 0; i < 200 && seq.laneStepShown(0) == d; ++i)
        rig.render(256);
    const int next = seq.laneStepShown(0);
    ASSERT_NE(next, d);
    changes = elements(seq, "ele2");
    ASSERT_GE(changes.size(), 1u);
    if (next < 16)
        EXPECT_EQ(changes[0][4], 26 * next + 2);
    else
        EXPECT_EQ(changes[0][0], -1);
}

TEST(MonoStepDisplay, EnginetoolGetsBothLists)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("events.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("at 0 get ele1\nat 0 note 36 100\nat 0.3 get ele2\nat 0.3 get ele2\n");
    file.close();
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "part", "MonoStepSequencer", "--rate", "48000", "--block", "256", "--tempo", "120", "--seconds", "0.5",
            "--events", dir.filePath("events.txt"), "--json" });
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QJsonArray gets = QJsonDocument::fromJson(process.readAllStandardOutput()).object().value("gets").toArray();
    ASSERT_EQ(gets.size(), 3);
    // The element list ends with an element whose first value is -1.
    const QJsonArray ele1 = gets.at(0).toObject().value("ints").toArray();
    ASSERT_EQ(ele1.size(), 28800 / 4);
    int end = -1;
    for (int i = 0; i + 6 <= ele1.size(); i += 6) {
        if (ele1.at(i).toInt() < 0) {
            end = i;
            break;
        }
    }
    ASSERT_GT(end, 0);
    EXPECT_EQ(ele1.at(end).toInt(), -1);
    const QJsonArray first = gets.at(1).toObject().value("ints").toArray();
    const QJsonArray second = gets.at(2).toObject().value("ints").toArray();
    ASSERT_EQ(first.size(), 1200 / 4);
    EXPECT_GE(first.at(0).toInt(), 0) << "the playing step's frame";
    EXPECT_EQ(second.at(0).toInt(), -2);
}

} // namespace monostepdisplaytest
