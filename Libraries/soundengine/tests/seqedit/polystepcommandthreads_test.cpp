// The poly step sequencer playing on its own thread while the editor thread
// sends command records (data 119: gestures with their modifiers, copies and
// pastes, selections, the pattern commands), undoes and redoes through the
// pattern model (147) and randomises and browses (126..129): no allocation,
// lock wait or log call on the audio thread, it keeps playing, and after
// every command each pattern is still valid.
#include "../../fuzz/polystepeditscript.h"
#include "polyseqsupport.h"

#include "ulvo/realtimescope.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace polystepcommandthreads
{
namespace
{

using polyseq::Rig;
using polyseq::Seq;
using polystepedit::CommandRecord;

using polystepedit::kBrowseBack;
using polystepedit::kBrowseForward;
using polystepedit::kClockStep;
using polystepedit::kIdle;
using polystepedit::kRandomise;
using polystepedit::kRedo;
using polystepedit::kUndo;

// A session of editing as the editor sends it: gestures on the Velocity page
// (a press that switches step 0 on, a drag up with fine adjust, a second
// click), a rubber band, a column press with extend and reset, the scroll
// bar, drags off the view, copies and pastes, the selection and pattern
// commands of every group, undo and redo, randomise and browsing.
const std::vector<CommandRecord>& script()
{
    static const std::vector<CommandRecord> commands {
        { 3, 10, 14 },
        { 2, 0, 4 },
        { 0, 0, 0 }, // press, drag up, release: step 0 stays on
        { 79, 0, 0 },
        { 3, 10, 14 },
        { 2, 0, 4 },
        { 0, 0, 0 }, // the same with fine adjust
        { 3, 10, 14 },
        { 0, 0, 0 }, // a click without a drag
        { kClockStep, 3, 0 },
        { kUndo, 0, 0 },
        { kRedo, 0, 0 },
        { kUndo, 0, 0 },
        { 3, 150, 40 },
        { 1, 330, 0 },
        { 2, 0, 120 },
        { 0, 0, 0 }, // a rubber band
        { 4, 0, 0 },
        { 7, 0, 0 },
        { 80, 0, 0 },
        { 3, 20, 70 },
        { 1, 260, 0 },
        { 2, 0, 150 },
        { 0, 0, 0 },
        { 3, 200, 60 },
        { 1, 250, 0 },
        { 2, 0, 90 },
        { 0, 0, 0 }, // a selection move
        { 78, 0, 0 },
        { 3, 200, 60 },
        { 1, 1000000, 0 },
        { 2, 0, -1000000 },
        { 0, 0, 0 }, // a copying move off the view
        { 77, 0, 0 },
        { 3, 10, 14 },
        { 2, 0, 30 },
        { 0, 0, 0 }, // a column and its value drag
        { 3, 405, 50 },
        { 2, 0, 94 },
        { 2, 0, -500 },
        { 0, 0, 0 }, // the scroll bar
        { 3, 402, 5 },
        { 0, 0, 0 },
        { 3, 402, 150 },
        { 0, 0, 0 }, // its buttons
        { 5, 0, 0 },
        { 8, 0, 0 },
        { 6, 0, 0 },
        { 9, 0, 0 }, // pattern and bar through the clipboard
        { 43, 0, 0 },
        { 45, 0, 0 },
        { 44, 0, 0 },
        { 70, 0, 0 },
        { 71, 0, 0 },
        { 74, 0, 0 },
        { 47, 0, 0 },
        { 50, 0, 0 },
        { 81, 0, 60 },
        { 76, 0, 0 },
        { 46, 0, 0 },
        { 43, 0, 0 },
        { 32, 0, 0 },
        { 33, 0, 0 },
        { 59, 0, 0 },
        { 60, 0, 0 },
        { 61, 0, 0 },
        { 62, 0, 0 },
        { 34, 0, 0 },
        { 36, 0, 0 },
        { 41, 0, 0 },
        { 84, 0, 0 },
        { 89, 0, 0 },
        { 12, 0, 0 },
        { 82, 3, 2 },
        { 82, -1, 1 },
        { 83, 2, 0 },
        { 42, 0, 0 },
        { 27, 0, 0 },
        { 25, 0, 0 },
        { kClockStep, 1, 0 },
        { kUndo, 0, 0 },
        { kUndo, 0, 0 },
        { kRedo, 0, 0 },
        { kRandomise, 0, 0 },
        { kRandomise, 0, 0 },
        { kBrowseBack, 0, 0 },
        { kBrowseForward, 0, 0 },
        { 47, 0, 0 },
        { kRandomise, 0, 0 },
        { kBrowseBack, 0, 0 },
        { kBrowseBack, 0, 0 },
        { kBrowseBack, 0, 0 },
        { 26, 0, 0 },
        { kRandomise, 0, 0 },
        { 11, 0, 0 }, // an empty pattern randomised, then reverted
        { 10, 0, 0 },
        { 63, 0, 0 },
        { 90, 0, 0 },
        { -1, 0, 0 },
        { 1000, 0, 0 }, // codes that do nothing
        { kIdle, 0, 0 },
    };
    return commands;
}

TEST(PolyStepCommandThreads, CommandRecordsUndoAndVariationsWhileItPlays)
{
    double clock = 1000.0;
    Rig rig;
    Seq& seq = rig.seq();
    polystepedit::loadFixture(seq);
    seq.setUndoClock([&clock] { return clock; });
    seq.setRandomSeed(11);
    seq.setParameter(Seq::kRandomMode, 1.0f);
    for (int k = 0; k < 7; ++k)
        seq.setParameter(Seq::kRandParamReorder + k, 1.0f);
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio = seqsupport::playOnAudioThread(seq, rig.stream, 200, 1, running, blocks, counts);
    // Playback under way before the editor starts.
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (blocks.load() < 20 && std::chrono::steady_clock::now() < cap)
        std::this_thread::yield();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
    const std::vector<CommandRecord>& commands = script();
    std::string fault;
    long sent = 0;
    while (fault.empty()
        && (std::chrono::steady_clock::now() < until
            || ((blocks.load() <= 600 || sent <= static_cast<long>(commands.size()))
                && std::chrono::steady_clock::now() < cap))) {
        const CommandRecord& c = commands[static_cast<std::size_t>(sent % static_cast<long>(commands.size()))];
        polystepedit::perform(seq, c, clock);
        ++sent;
        if (const char* what = polystepedit::partFault(seq))
            fault = std::string(what) + " after command " + std::to_string(c.code) + " (" + std::to_string(c.a) + ", "
                + std::to_string(c.b) + ")";
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    running.store(false);
    audio.join();
    EXPECT_TRUE(fault.empty()) << fault;
    EXPECT_GT(sent, static_cast<long>(commands.size())) << "the whole session went by at least once";
    EXPECT_GT(blocks.load(), 600);
    const auto triggers = rig.recorder().triggers();
    EXPECT_FALSE(triggers.empty());
    for (const auto& t : triggers) {
        EXPECT_GE(t[1], Seq::kLaneNoteBase);
        EXPECT_LT(t[1], Seq::kLaneNoteBase + Seq::kLanes);
        EXPECT_LE(t[2], 127);
    }
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.lockWaits, 0);
        EXPECT_EQ(counts.logCalls, 0);
    }
}

} // namespace
} // namespace polystepcommandthreads
