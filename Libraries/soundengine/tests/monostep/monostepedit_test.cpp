// The mono step sequencer's data blocks and editor protocol: pattern blocks
// and names round trip and bad sizes are refused, output selections and the
// device menus, MIDI files parsed and put aside, the mouse protocol on its
// rows and columns (velocity and value drags, loop markers with the view
// following, menus), clipboard and revert, and the stop request.
#include "seqchainrig.h"
#include "soundengine/parts/sequencers/monostepsequencer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace monostepedittest
{

using Seq = MonoStepSequencer;

class Recorder : public seqsupport::RecordingChild
{
public:
    Recorder()
        : RecordingChild(1 << 14)
    {
    }
    std::vector<int> noteNumbers() const
    {
        std::vector<int> out;
        for (const Message& m : messages) {
            if (m.bytes[0] == 0x10)
                out.push_back(m.bytes[1]);
        }
        return out;
    }
    int allNotesOff() const
    {
        int n = 0;
        for (const Message& m : messages)
            n += m.bytes[0] == 0xB0 && m.bytes[1] == 0x7B ? 1 : 0;
        return n;
    }
};

using Rig = seqsupport::ChainRig<Seq, Recorder>;

void edit(Seq& seq, int command, int x, int y)
{
    const std::int32_t words[3] = { command, x, y };
    ASSERT_TRUE(seq.setData(Seq::kEditCommand, words, sizeof words));
}

std::vector<unsigned char> block(Seq& seq, long id)
{
    long size = 0;
    const char* data = seq.getData(id, size);
    return data ? std::vector<unsigned char>(data, data + size) : std::vector<unsigned char>();
}

// A pattern whose every field differs from the defaults somewhere.
Seq::SeqPatt variedPattern()
{
    Seq::SeqPatt p = Seq::emptyPattern();
    for (int l = 0; l < Seq::kLanes; ++l) {
        Seq::SeqLane& lane = p.lanes[static_cast<std::size_t>(l)];
        lane.active = l % 2;
        lane.laneType = l % 3 == 0 ? 0 : 1;
        lane.resolution = l % 6;
        lane.pingPong = l % 2;
        lane.loopStart = l;
        lane.loopEnd = 20 + l;
        for (int s = 0; s < Seq::kSteps; ++s) {
            Seq::SeqStep& step = lane.steps[static_cast<std::size_t>(s)];
            step.flags = static_cast<std::uint32_t>((s % 3 == 0 ? 1 : 0) | (s << 4));
            step.pitchOffset = s % 49 - 24;
            step.velocity = 1 + (s * 7 + l) % 127;
            step.chordType = s % 27;
            step.noteLength = s % 25;
            step.autoValue = static_cast<float>(s - 32) / 32.0f;
        }
    }
    return p;
}

std::string menuNames(const char* menu)
{
    std::string out;
    for (int i = 0; i < Seq::kMenuEntries && menu[32 * i] != 0; ++i)
        out += std::string(menu + 32 * i) + "|";
    return out;
}

TEST(MonoStepData, PatternBlocksRoundTripIntoAFreshPart)
{
    Rig rig;
    const Seq::SeqPatt p = variedPattern();
    ASSERT_TRUE(rig.seq().setData(Seq::kPatt1 + 4, &p, sizeof p));
    const auto out = block(rig.seq(), Seq::kPatt1 + 4);
    ASSERT_EQ(out.size(), 12480u);
    EXPECT_EQ(std::memcmp(out.data(), &p, sizeof p), 0);
    Rig fresh;
    ASSERT_TRUE(fresh.seq().setData(Seq::kPatt1 + 4, out.data(), static_cast<long>(out.size())));
    EXPECT_EQ(block(fresh.seq(), Seq::kPatt1 + 4), out);
    // The starter pattern is pattern 1; the others are empty note lane 1 and automation lanes 2..8.
    const Seq::SeqPatt first = fresh.seq().pattern(0);
    EXPECT_EQ(first.lanes[0].active, 1);
    EXPECT_EQ(first.lanes[0].steps[2].flags, 1u);
    EXPECT_EQ(first.lanes[0].steps[3].flags, 0u);
    EXPECT_EQ(fresh.seq().pattern(1).lanes[3].laneType, 1);
    // Played from the block: lane 1 of the varied pattern has its loop 0..20, resolution 0, steps as stored.
    (void)fresh.seq().setData(Seq::kPatt1, out.data(), static_cast<long>(out.size()));
    fresh.note(36);
    fresh.render(24000);
    EXPECT_FALSE(fresh.recorder().noteNumbers().empty());
    for (const int n : fresh.recorder().noteNumbers())
        EXPECT_LE(n, 127);
}

TEST(MonoStepData, BadBlocksAreRefusedAndChangeNothing)
{
    Rig rig;
    Seq& seq = rig.seq();
    const auto before = block(seq, Seq::kPatt1);
    std::vector<unsigned char> junk(20000, 0xAB);
    EXPECT_FALSE(seq.setData(Seq::kPatt1, junk.data(), 100));
    EXPECT_FALSE(seq.setData(Seq::kPatt1, junk.data(), 20000));
    EXPECT_FALSE(seq.setData(Seq::kPatt1, nullptr, 12480));
    EXPECT_EQ(block(seq, Seq::kPatt1), before);
    const auto outputs = block(seq, Seq::kCurOutputs);
    ASSERT_EQ(outputs.size(), 64u);
    EXPECT_FALSE(seq.setData(Seq::kCurOutputs, junk.data(), 200));
    EXPECT_EQ(block(seq, Seq::kCurOutputs), outputs);
    const float shortGroove[15] = {};
    EXPECT_FALSE(seq.setData(Seq::kGrooveTableData, shortGroove, sizeof shortGroove));
    // The device list is only taken whole.
    EXPECT_FALSE(seq.setData(Seq::kDeviceList, junk.data(), 20000));
    long menuSize = 0;
    EXPECT_STREQ(seq.getData(qkFourCC("slA1"), menuSize), "Electric Piano");
    // Ids it does not know go to the base, which refuses them.
    EXPECT_FALSE(seq.setData(qkFourCC("wxyz"), junk.data(), 4));
    // Garbage and cut-off MIDI files are parsed, put aside and change nothing.
    EXPECT_TRUE(seq.setData(Seq::kMidiFileBytes, junk.data(), 5000));
    const unsigned char cut[]
        = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 40, 0 };
    EXPECT_TRUE(seq.setData(Seq::kMidiFileBytes, cut, sizeof cut));
    EXPECT_EQ(block(seq, Seq::kPatt1), before);
    long size = 7;
    EXPECT_EQ(seq.getData(Seq::kMidiExport, size), nullptr);
    EXPECT_EQ(size, 7);
}

TEST(MonoStepData, MidiFilesByBytesAndPathAreParsedAndPutAside)
{
    Rig rig;
    Seq& seq = rig.seq();
    const auto before = block(seq, Seq::kPatt1);
    const std::int32_t redrawsBefore = seq.redrawCount();
    const unsigned char file[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
        0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0 };
    EXPECT_TRUE(seq.setData(Seq::kMidiFileBytes, file, sizeof file));
    QTemporaryDir dir;
    const QString path = dir.filePath("one.mid");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(file), sizeof file);
    out.close();
    const QByteArray local = path.toLocal8Bit();
    EXPECT_TRUE(seq.setData(Seq::kMidiFilePath, local.constData(), local.size() + 1));
    // A path without its closing zero is not read past its block.
    EXPECT_TRUE(seq.setData(Seq::kMidiFilePath, local.constData(), local.size()));
    EXPECT_EQ(block(seq, Seq::kPatt1), before);
    EXPECT_EQ(seq.redrawCount(), redrawsBefore + 3);
}

TEST(MonoStepData, NamesRepliesAndTheElementLists)
{
    Rig rig;
    Seq& seq = rig.seq();
    auto name = block(seq, Seq::kPattName1 + 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data())), "Pattern 3");
    EXPECT_EQ(name.size(), 10u);
    const std::string longest(61, 'x');
    EXPECT_TRUE(seq.setData(Seq::kPattName1 + 2, longest.c_str(), 61));
    EXPECT_EQ(block(seq, Seq::kPattName1 + 2).size(), 62u);
    const std::string tooLong(62, 'y');
    EXPECT_TRUE(seq.setData(Seq::kPattName1 + 2, tooLong.c_str(), 63)); // ignored, still a success
    name = block(seq, Seq::kPattName1 + 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data())), longest);

    const auto cad = block(seq, qkFourCC("CADi"));
    ASSERT_EQ(cad.size(), 20u);
    std::int32_t values[5];
    std::memcpy(values, cad.data(), 20);
    EXPECT_EQ(std::vector<std::int32_t>(values, values + 5), (std::vector<std::int32_t> { 0, 0, 1, 1, 2 }));
    EXPECT_EQ(block(seq, Seq::kResetNonSaveableParams), (std::vector<unsigned char> { 1 }));
    EXPECT_TRUE(seq.setData(Seq::kResetNonSaveableParams, nullptr, 0));
    const auto list = block(seq, qkFourCC("ele1"));
    ASSERT_EQ(list.size(), 28800u);
    // The drawn rows come first, then the end element (checked in detail with the display tests).
    std::int32_t first = 0;
    std::memcpy(&first, list.data(), 4);
    EXPECT_GE(first, 0);
    bool ended = false;
    for (std::size_t at = 0; at + 24 <= list.size() && !ended; at += 24) {
        std::int32_t left = 0;
        std::memcpy(&left, list.data() + at, 4);
        ended = left == -1;
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(block(seq, qkFourCC("ele2")).size(), 1200u);
    long size = 0;
    const auto* redraws = reinterpret_cast<const std::int32_t*>(seq.getData(qkFourCC("redr"), size));
    ASSERT_NE(redraws, nullptr);
    const std::int32_t count = *redraws;
    seq.setParameter(Seq::kViewLane, 0.25f);
    EXPECT_EQ(*redraws, count + 1);
    EXPECT_EQ(seq.getData(qkFourCC("menu"), size), nullptr);
}

TEST(MonoStepData, TheBuiltInDevicesAndTheSelectorMenus)
{
    Rig rig;
    Seq& seq = rig.seq();
    long size = 0;
    EXPECT_EQ(menuNames(seq.getData(qkFourCC("slA1"), size)), "Electric Piano|Bass Synth|Drum Module|");
    // Lane 2 is an automation lane: device 0's five parameters and no more.
    EXPECT_EQ(menuNames(seq.getData(qkFourCC("slB2"), size)), "Param 1|Param 2|Param 3|Param 4|Param 5|");
    const std::int32_t bass = 1;
    EXPECT_TRUE(seq.setData(qkFourCC("slA2"), &bass, 4));
    EXPECT_EQ(menuNames(seq.getData(qkFourCC("slB2"), size)), "Prm 1|Prm 2|Prm 3|");
    const std::int32_t tooFar = 3;
    EXPECT_FALSE(seq.setData(qkFourCC("slB2"), &tooFar, 4)); // Bass Synth has three
    EXPECT_FALSE(seq.setData(qkFourCC("slA2"), &tooFar, 4)); // there are three devices

    // "slB1" with 2 on note lane 1: All Notes Off first, then two octaves up.
    const std::int32_t two = 2;
    ASSERT_TRUE(seq.setData(qkFourCC("slB1"), &two, 4));
    const char* menu = seq.getData(qkFourCC("slB1"), size);
    EXPECT_EQ(menuNames(menu), "C0|C1|C2|C3|C4|C5|");
    std::int32_t selected = 0;
    std::memcpy(&selected, menu + 4096, 4);
    EXPECT_EQ(selected, 2);
    const std::int32_t six = 6;
    EXPECT_FALSE(seq.setData(qkFourCC("slB1"), &six, 4));
    const int offsBefore = rig.recorder().allNotesOff();
    rig.note(36);
    rig.render(256);
    EXPECT_EQ(rig.recorder().allNotesOff(), offsBefore + 1);
    EXPECT_EQ(rig.recorder().noteNumbers(), (std::vector<int> { 48 }));
    EXPECT_EQ(seq.output(0).selB, 2);
}

// The host's device list is kept as a pointer: menus are built from it as it is when asked.
TEST(MonoStepData, AHostDeviceListReplacesTheBuiltInOne)
{
    Rig rig;
    Seq& seq = rig.seq();
    auto host = std::make_unique<Seq::MasterInfo>();
    host->deviceCount = 1;
    std::memcpy(host->deviceNames[0], "Lead", 5);
    host->parameterCounts[0] = 2;
    std::memcpy(host->parameterNames[0][0], "Cutoff", 7);
    std::memcpy(host->parameterNames[0][1], "Resonance", 10);
    ASSERT_TRUE(seq.setData(Seq::kDeviceList, host.get(), sizeof(Seq::MasterInfo)));
    long size = 0;
    EXPECT_EQ(menuNames(seq.getData(qkFourCC("slA1"), size)), "Lead|");
    EXPECT_EQ(menuNames(seq.getData(qkFourCC("slB2"), size)), "Cutoff|Resonance|");
    // Counts beyond the list's room are bounded; a name filling its whole field is cut at 31 characters.
    host->deviceCount = 100000;
    std::memset(host->deviceNames[0], 'n', 32);
    EXPECT_EQ(std::string(seq.getData(qkFourCC("slA1"), size)), std::string(31, 'n'));
}

TEST(MonoStepEdit, AVelocityDragAndAMouseUpThatTogglesTheStep)
{
    Rig rig;
    Seq& seq = rig.seq();
    // Row 0, x 56: step 2 (on in the starter pattern), in the velocity bar.
    edit(seq, Seq::kMouseDown, 56, 25);
    EXPECT_EQ(seq.clickedStep(), 2);
    edit(seq, Seq::kDragY, 0, 5);
    EXPECT_EQ(seq.pattern(0).lanes[0].steps[2].velocity, 110);
    edit(seq, Seq::kDragY, 0, -1000);
    EXPECT_EQ(seq.pattern(0).lanes[0].steps[2].velocity, 127);
    edit(seq, Seq::kMouseUp, 0, 0);
    EXPECT_EQ(seq.pattern(0).lanes[0].steps[2].flags, 0u);
    // An automation lane (row 1 is lane 2): the value follows 50 pixels per unit.
    Seq::SeqPatt p = seq.pattern(0);
    p.lanes[1].active = 1;
    p.lanes[1].steps[3].flags = 1;
    ASSERT_TRUE(seq.setData(Seq::kPatt1, &p, sizeof p));
    edit(seq, Seq::kMouseDown, 26 * 3 + 5, 53 + 30);
    edit(seq, Seq::kDragY, 0, 53 + 5);
    EXPECT_FLOAT_EQ(seq.pattern(0).lanes[1].steps[3].autoValue, 0.5f);
    edit(seq, Seq::kDragY, 0, 53 + 30 + 500);
    EXPECT_FLOAT_EQ(seq.pattern(0).lanes[1].steps[3].autoValue, -1.0f);
}

TEST(MonoStepEdit, LoopMarkersMoveAndTheViewFollowsWithAHoldOff)
{
    Rig rig;
    Seq& seq = rig.seq();
    edit(seq, Seq::kMouseDown, 0, 10);
    EXPECT_EQ(seq.clickedStep(), Seq::kHoldingLoopStart);
    edit(seq, Seq::kDragX, 100, 10);
    EXPECT_EQ(seq.pattern(0).lanes[0].loopStart, 4);
    edit(seq, Seq::kDragX, 1000, 10); // never at or past the end
    EXPECT_EQ(seq.pattern(0).lanes[0].loopStart, 15);
    edit(seq, Seq::kDragX, 0, 10);

    edit(seq, Seq::kMouseDown, 414, 10);
    EXPECT_EQ(seq.clickedStep(), Seq::kHoldingLoopEnd);
    edit(seq, Seq::kDragX, 430, 10);
    EXPECT_EQ(seq.pattern(0).lanes[0].loopEnd, 17);
    EXPECT_EQ(seq.viewStep(), 16);
    char text[64] = {};
    seq.getParameterInfo(Seq::kViewStep)->type->value2string(text, seq.getParameter(Seq::kViewStep));
    EXPECT_STREQ(text, "17-32");
    EXPECT_EQ(seq.scrollHold(), 24000);
    edit(seq, Seq::kDragX, 300, 10); // held off
    EXPECT_EQ(seq.pattern(0).lanes[0].loopEnd, 17);
    rig.render(24000);
    EXPECT_EQ(seq.scrollHold(), 0);
    edit(seq, Seq::kDragX, 26 * 3, 10); // column 3 from view 16: step 19
    EXPECT_EQ(seq.pattern(0).lanes[0].loopEnd, 19);

    // From view 48 a drag past the last column ends the loop at 64.
    seq.setParameter(Seq::kViewStep, 1.0f);
    EXPECT_EQ(seq.viewStep(), 48);
    edit(seq, Seq::kMouseDown, 0, 0);
    edit(seq, Seq::kMouseUp, 0, 0);
    Seq::SeqPatt p = seq.pattern(0);
    p.lanes[0].loopStart = 50;
    p.lanes[0].loopEnd = 60;
    ASSERT_TRUE(seq.setData(Seq::kPatt1, &p, sizeof p));
    edit(seq, Seq::kMouseDown, 26 * 12, 10);
    edit(seq, Seq::kDragX, 420, 10);
    EXPECT_EQ(seq.pattern(0).lanes[0].loopEnd, 64);
    edit(seq, Seq::kDragX, 100000, 10);
    EXPECT_EQ(seq.pattern(0).lanes[0].loopEnd, 64);
    // The end never reaches the start: dragged to column 0 it stops one after it.
    edit(seq, Seq::kDragX, -5000, 10);
    EXPECT_EQ(seq.pattern(0).lanes[0].loopEnd, 51);

    // A stored loop far outside the lane is grabbed where playback clamps it (step 0), and a drag brings it back.
    seq.setParameter(Seq::kViewStep, 0.0f);
    p.lanes[0].loopStart = -1048575984;
    p.lanes[0].loopEnd = 1048575984;
    ASSERT_TRUE(seq.setData(Seq::kPatt1, &p, sizeof p));
    edit(seq, Seq::kMouseDown, 0, 10);
    EXPECT_EQ(seq.clickedStep(), Seq::kHoldingLoopStart);
    edit(seq, Seq::kDragX, 100, 10);
    EXPECT_EQ(seq.pattern(0).lanes[0].loopStart, 4);
}

TEST(MonoStepEdit, MenusAndTheirChoices)
{
    Rig rig;
    Seq& seq = rig.seq();
    long size = 0;
    edit(seq, Seq::kMouseDown, 430, 60); // row 1's resolution menu
    const char* menu = seq.getData(qkFourCC("menu"), size);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuNames(menu), "1/32|1/32T|1/16|1/16T|1/8|1/8T|");
    std::int32_t kind = -1;
    std::memcpy(&kind, menu + 4100, 4);
    EXPECT_EQ(kind, Seq::kMenuResolution);
    edit(seq, Seq::kMenuChoice, 3, 4);
    EXPECT_EQ(seq.pattern(0).lanes[1].resolution, 4);
    edit(seq, Seq::kMenuChoice, 3, 99);
    EXPECT_EQ(seq.pattern(0).lanes[1].resolution, 4);

    edit(seq, Seq::kMouseDown, 56, 38); // row 0, step 2: the pitch offsets
    menu = seq.getData(qkFourCC("menu"), size);
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu, "+24");
    EXPECT_STREQ(menu + 32 * 24, "0");
    EXPECT_STREQ(menu + 32 * 48, "-24");
    edit(seq, Seq::kMenuChoice, 1, 0);
    EXPECT_EQ(seq.pattern(0).lanes[0].steps[2].pitchOffset, 24);
    edit(seq, Seq::kMouseDown, 56, 45); // the chords
    EXPECT_EQ(menuNames(seq.getData(qkFourCC("menu"), size)).substr(0, 14), "-|Major|minor|");
    edit(seq, Seq::kMenuChoice, 2, 1);
    EXPECT_EQ(seq.pattern(0).lanes[0].steps[2].chordType, 1);
    edit(seq, Seq::kMenuChoice, 2, 0);
    EXPECT_EQ(seq.pattern(0).lanes[0].steps[2].chordType, 0);
    edit(seq, Seq::kMouseDown, 56, 14); // the note lengths
    edit(seq, Seq::kMenuChoice, 0, 18);
    EXPECT_EQ(seq.pattern(0).lanes[0].steps[2].noteLength, 18);
    const auto before = block(seq, Seq::kPatt1);
    edit(seq, Seq::kMenuChoice, 0, 99);
    edit(seq, Seq::kMenuChoice, 7, 1);
    EXPECT_EQ(block(seq, Seq::kPatt1), before);
    // Every mouse-down discards the menu; one on the ping-pong toggle flips the loop mode.
    edit(seq, Seq::kMouseDown, 430, 22);
    EXPECT_EQ(seq.getData(qkFourCC("menu"), size), nullptr);
    EXPECT_EQ(seq.pattern(0).lanes[0].pingPong, 1);
}

TEST(MonoStepEdit, RowsOutsideTheViewAndStrayPointersChangeNothing)
{
    Rig rig;
    Seq& seq = rig.seq();
    const auto before = block(seq, Seq::kPatt1);
    for (const int command : { 3, 0, 10, 12, 13, 2, 1, 0 })
        edit(seq, command, 30, 1000);
    edit(seq, Seq::kMouseDown, -40, 25);
    edit(seq, Seq::kMouseUp, 0, 0);
    edit(seq, Seq::kMouseDown, 418, 25); // past the last column
    edit(seq, Seq::kMouseUp, 0, 0);
    edit(seq, 7, 0, 0);
    edit(seq, 99, 0, 0);
    const std::int32_t shortCommand[2] = { 0, 0 };
    EXPECT_TRUE(seq.setData(Seq::kEditCommand, shortCommand, sizeof shortCommand));
    EXPECT_TRUE(seq.setData(qkFourCC("edit"), nullptr, 0));
    EXPECT_EQ(block(seq, Seq::kPatt1), before);
    // The lane scroll bar: lane 6's slot scrolls the view so that it is the last one shown.
    edit(seq, Seq::kMouseDown, 460, 140);
    EXPECT_EQ(seq.viewLane(), 2);
    edit(seq, Seq::kMouseDown, 460, 10);
    EXPECT_EQ(seq.viewLane(), 0);
}

TEST(MonoStepEdit, ClipboardClearAndRevert)
{
    Rig rig;
    Seq& seq = rig.seq();
    Seq::SeqPatt p = variedPattern();
    ASSERT_TRUE(seq.setData(Seq::kPatt1, &p, sizeof p));
    edit(seq, Seq::kClearLane, 0, 60); // lane 2: steps emptied, header kept
    Seq::SeqPatt now = seq.pattern(0);
    EXPECT_EQ(now.lanes[1].steps[0].flags, 0u);
    EXPECT_EQ(now.lanes[1].loopEnd, 21);
    edit(seq, Seq::kClearLane, 0, 0);
    edit(seq, Seq::kRevertLane, 0, 60); // exactly one lane back
    now = seq.pattern(0);
    EXPECT_EQ(std::memcmp(&now.lanes[1], &p.lanes[1], sizeof(Seq::SeqLane)), 0);
    EXPECT_EQ(now.lanes[0].steps[0].flags, 0u);
    edit(seq, Seq::kCopyLane, 0, 60);
    edit(seq, Seq::kPasteLane, 0, 110);
    now = seq.pattern(0);
    EXPECT_EQ(std::memcmp(&now.lanes[2], &p.lanes[1], sizeof(Seq::SeqLane)), 0);
    edit(seq, Seq::kCopyPattern, 0, 0);
    edit(seq, Seq::kClearPattern, 0, 0);
    now = seq.pattern(0);
    for (const auto& lane : now.lanes) {
        EXPECT_EQ(lane.active, 0);
        EXPECT_EQ(lane.steps[0].flags, 0u);
    }
    EXPECT_EQ(now.lanes[3].resolution, p.lanes[3].resolution);
    edit(seq, Seq::kPastePattern, 0, 0);
    now = seq.pattern(0);
    EXPECT_EQ(now.lanes[2].steps[3].flags, p.lanes[1].steps[3].flags);
    edit(seq, Seq::kRevertPattern, 0, 0);
    now = seq.pattern(0);
    EXPECT_EQ(std::memcmp(&now, &p, sizeof p), 0);
}

TEST(MonoStepEdit, AStepSwitchedOnInAnIdleLaneJoinsTheRunningLanes)
{
    Rig rig;
    Seq& seq = rig.seq();
    seq.setParameter(Seq::kLaneType1 + 1, 0.0f); // lane 2 plays notes
    Seq::OutputSelection outputs[8] = {};
    outputs[1].selB = 1;
    ASSERT_TRUE(seq.setData(Seq::kCurOutputs, outputs, sizeof outputs));
    rig.note(36);
    rig.render(30000); // 1.25 beat
    // Row 1, step 7 (1.75 beat): the lane comes in at the running lanes' position.
    edit(seq, Seq::kMouseDown, 26 * 7 + 4, 53 + 25);
    edit(seq, Seq::kMouseUp, 0, 0);
    rig.render(20000);
    std::vector<std::pair<long, int>> lane2;
    for (const auto& m : rig.recorder().messages) {
        if (m.bytes[0] == 0x10 && m.bytes[1] == 36)
            lane2.emplace_back(m.frame, m.bytes[1]);
    }
    EXPECT_EQ(lane2, (std::vector<std::pair<long, int>> { { 42000, 36 } }));
}

TEST(MonoStepEdit, ThePatternThatPlaysTakesANewBlockFromItsNextStep)
{
    Rig rig;
    Seq& seq = rig.seq();
    rig.note(36);
    rig.render(2400);
    Seq::SeqPatt p = Seq::emptyPattern();
    p.lanes[0].active = 1;
    for (auto& step : p.lanes[0].steps) {
        step.flags = 1;
        step.pitchOffset = 5;
    }
    ASSERT_TRUE(seq.setData(Seq::kPatt1, &p, sizeof p));
    rig.render(16000);
    // The rest already waiting for step 1 stays a rest; from step 2 on the new block plays.
    EXPECT_EQ(rig.recorder().noteNumbers(), (std::vector<int> { 24, 29, 29 }));
    // Its revert copy is the new block too.
    edit(seq, Seq::kClearPattern, 0, 0);
    edit(seq, Seq::kRevertPattern, 0, 0);
    EXPECT_EQ(seq.pattern(0).lanes[0].steps[9].pitchOffset, 5);
    // A pattern key with nothing running (pattern 3 is empty) starts the lanes afresh when it gets steps.
    rig.note(38);
    rig.render(1000);
    ASSERT_TRUE(seq.setData(Seq::kPatt1 + 2, &p, sizeof p));
    rig.note(38);
    rig.render(100);
    EXPECT_EQ(rig.recorder().noteNumbers().back(), 29);
    EXPECT_EQ(rig.recorder().messages.back().frame, 18400 + 1000);
}

// A block that shrinks the loop under a running lane brings the lane back one step later, not as a
// burst of the whole loop replayed on one frame.
TEST(MonoStepEdit, ALoopShrunkUnderARunningLaneComesBackOneStepLater)
{
    Rig rig;
    Seq& seq = rig.seq();
    Seq::SeqPatt p = Seq::emptyPattern();
    p.lanes[0].active = 1;
    p.lanes[0].loopEnd = 64;
    for (auto& step : p.lanes[0].steps)
        step.flags = 1;
    ASSERT_TRUE(seq.setData(Seq::kPatt1, &p, sizeof p));
    rig.note(36);
    rig.render(24000 * 12 + 100); // twelve beats: step 48 played, 49 waiting
    rig.recorder().messages.clear();
    p.lanes[0].loopEnd = 2;
    ASSERT_TRUE(seq.setData(Seq::kPatt1, &p, sizeof p));
    rig.render(24000);
    std::vector<long> frames;
    for (const auto& m : rig.recorder().messages) {
        if (m.bytes[0] == 0x10)
            frames.push_back(m.frame);
    }
    EXPECT_EQ(frames, (std::vector<long> { 294000, 300000, 306000, 312000 }));
}

TEST(MonoStepEdit, AStopRequestWhileAKeyIsHeldStopsAtTheRelease)
{
    Rig rig;
    Seq& seq = rig.seq();
    rig.note(36);
    rig.render(1000);
    ASSERT_TRUE(seq.setData(qkFourCC("Zqzz"), nullptr, 0));
    rig.render(20000);
    EXPECT_TRUE(seq.playing());
    rig.note(36, 0, 0x80);
    EXPECT_FALSE(seq.playing()); // even with Latch on
    // Without a key held the request stops at the next block.
    rig.note(37, 100);
    rig.note(37, 0, 0x80);
    EXPECT_FALSE(seq.playing()); // stopOnRelease stays set
    rig.note(36);
    rig.render(256);
    rig.note(36, 0, 0x80);
    EXPECT_FALSE(seq.playing());
}

TEST(MonoStepEdit, AStopRequestWithoutKeysStopsAtTheNextBlock)
{
    Rig rig;
    Seq& seq = rig.seq();
    rig.note(36);
    rig.note(36, 0, 0x80);
    rig.render(1000);
    EXPECT_TRUE(seq.playing());
    ASSERT_TRUE(seq.setData(qkFourCC("Zqzz"), nullptr, 0));
    rig.render(256);
    EXPECT_FALSE(seq.playing());
}

} // namespace monostepedittest
