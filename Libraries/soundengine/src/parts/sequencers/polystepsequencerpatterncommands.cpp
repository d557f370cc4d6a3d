// The poly step sequencer's pattern and step edit commands of the editor:
// revert, clearing, crescendos, attribute resets, Simplify made permanent,
// velocity tools, the lane grid, lane audition and templates. Each edit runs
// as one undoable edit command on the editor side (the pattern's lane state
// and importances follow before the state is recorded); what playback must
// re-align is posted for the next block.
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqutils.h"
#include "soundengine/parts/sequencers/polystepsequencer.h"

#include "flaghold.h"

#include <cmath>
#include <cstdint>

namespace
{

using Seq = PolyStepSequencer;

// A velocity tool's result within 1..127, decided in float so that no
// out-of-range value is ever converted to an integer.
int clampedVelocity(float v) noexcept
{
    if (!(v > 0.0f))
        return 1;
    if (v >= 128.0f)
        return 127;
    return static_cast<int>(v);
}

} // namespace

void PolyStepSequencer::selectedNotesVelocities(
    DrumPatt& edit, const std::function<int(int velocity, int mean)>& change) const
{
    std::int64_t sum = 0;
    std::int64_t n = 0;
    for (int l = 0; l < kLanes; ++l) {
        const DrumPattLane& lane = edit.lanes[static_cast<std::size_t>(l)];
        for (int k = 0; k < kSteps; ++k) {
            const DrumPattStep& s = lane.steps[static_cast<std::size_t>(k)];
            if (s.hasNote() && stepIsSelected(l, k, !lane.straight())) {
                sum += s.velocity;
                ++n;
            }
        }
    }
    if (n == 0)
        return;
    const auto mean = static_cast<int>(sum / n);
    for (int l = 0; l < kLanes; ++l) {
        DrumPattLane& lane = edit.lanes[static_cast<std::size_t>(l)];
        for (int k = 0; k < kSteps; ++k) {
            DrumPattStep& s = lane.steps[static_cast<std::size_t>(k)];
            if (s.hasNote() && stepIsSelected(l, k, !lane.straight()))
                s.velocity = change(s.velocity, mean);
        }
    }
}

void PolyStepSequencer::requestResyncFromEditor() noexcept
{
    if (playing())
        m_resyncPending.store(true, std::memory_order_release);
}

void PolyStepSequencer::patternCommand(int code, int a, int b)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const int e = editPattern();
    const auto p = clampPattern(e);
    // The loop bounds of every lane in steps (activity and importances follow
    // inside every edit command; playback re-aligns after the command).
    const auto loopBounds = [this, e] { calcLaneAtrributes(e, -1); };

    switch (code) {
    case 11:
        editCommand([&](DrumPatt&) {
            if (m_selectionCount > 0) {
                revertSelection(m_loadedPatterns[p]);
            } else {
                // The whole grid for one pass, then no selection again (rectangle 0 keeps it).
                m_selectionCount = 1;
                m_selections[0] = SelectionRect { 1, 0, 0, 384, kLanes };
                revertSelection(m_loadedPatterns[p]);
                m_selectionCount = 0;
                setParameter(kLoopStart1 + static_cast<long>(p), m_loadedLoopStart[p]);
                setParameter(kLoopEnd1 + static_cast<long>(p), m_loadedLoopEnd[p]);
            }
            loopBounds();
        });
        requestResyncFromEditor();
        return;
    case 12:
    case 25: {
        // The first form leaves the variation base in place, the second the lanes' active flags.
        const bool baseSet = variationBaseSet();
        const FlagHold keep(m_laneActivityKept, code == 25);
        editCommand([&](DrumPatt&) {
            clearAllStepsInideSelections();
            loopBounds();
        });
        if (code == 12)
            m_variationBaseSet.store(baseSet, std::memory_order_relaxed);
        requestResyncFromEditor();
        return;
    }
    case 26:
        editCommand([&](DrumPatt& edit) {
            for (DrumPattLane& lane : edit.lanes) {
                lane.active = 0;
                lane.steps.fill(defaultStep());
            }
            // The view shows the bar that holds the loop start.
            const int bar = std::clamp(
                static_cast<int>(std::trunc(4.0f * getParameter(kLoopStart1 + static_cast<long>(p)))), 0, 3);
            setParameter(kViewBar, static_cast<float>(bar) / 3.0f);
        });
        requestResyncFromEditor();
        return;
    case 27: {
        const FlagHold keep(m_laneActivityKept, true);
        editCommand([&](DrumPatt& edit) {
            const int bar = std::clamp(m_viewBar.load(std::memory_order_relaxed), 0, 3);
            for (DrumPattLane& lane : edit.lanes) {
                const int stepsPerBar = lane.straight() ? 32 : 24;
                for (int k = bar * stepsPerBar; k < (bar + 1) * stepsPerBar && k < kSteps; ++k)
                    lane.steps[static_cast<std::size_t>(k)] = defaultStep();
            }
            loopBounds();
        });
        requestResyncFromEditor();
        return;
    }
    case 32:
    case 33:
        crescendoSelections(code == 33); // each its own edit command
        return;
    case 42:
        editCommand([&](DrumPatt&) { fixCurComplexity(); });
        setOwnParameter(kComplexity, 0.0f);
        return;
    case 59:
        editCommand([&](DrumPatt& edit) { selectedNotesVelocities(edit, [](int, int mean) { return mean; }); });
        return;
    case 60:
        editCommand([&](DrumPatt& edit) {
            for (int l = 0; l < kLanes; ++l) {
                DrumPattLane& lane = edit.lanes[static_cast<std::size_t>(l)];
                for (int k = 0; k < kSteps; ++k) {
                    DrumPattStep& s = lane.steps[static_cast<std::size_t>(k)];
                    // 0..126: a draw below 1/127 silences the note's velocity.
                    if (s.hasNote() && stepIsSelected(l, k, !lane.straight()))
                        s.velocity = static_cast<int>(std::trunc(unipolarRandom(m_random) * 127.0f));
                }
            }
        });
        return;
    case 61:
    case 62: {
        const float factor = code == 61 ? 1.5f : 0.7f;
        editCommand([&](DrumPatt& edit) {
            selectedNotesVelocities(edit, [factor](int v, int mean) {
                const auto m = static_cast<float>(mean);
                return clampedVelocity(m + std::trunc((static_cast<float>(v) - m) * factor));
            });
        });
        return;
    }
    case 82:
        laneGrid(a, b);
        return;
    case 83:
        // Posted for the audio thread, which plays the lane at its next block; nothing is redrawn.
        if (a < kLanes)
            m_lanePreviewRequest.store(a < 0 ? -1 : a, std::memory_order_release);
        return;
    default:
        break;
    }
    if (code >= 34 && code <= 41) {
        clearAttributes(e, code - 34);
        return;
    }
    if (code >= 84 && code <= 89)
        insertTemplateIntoSelection(code - 84);
}

void PolyStepSequencer::laneGrid(int lane, int mode)
{
    // A lane index past the last lane does nothing at all.
    if (lane >= kLanes)
        return;
    const int e = editPattern();
    DrumPatt& edit = m_patterns[clampPattern(e)];
    const int first = lane < 0 ? 0 : lane;
    const int end = lane < 0 ? kLanes : lane + 1;
    if (mode >= 0 && mode <= 3) {
        for (int l = first; l < end; ++l) {
            DrumPattLane& ln = edit.lanes[static_cast<std::size_t>(l)];
            ln.stepLength = mode == 0 || mode == 2 ? kTripletStep : kStraightStep;
            ln.subStepsUsed = mode >= 2 ? 1 : 0;
        }
    }
    touch(e);
    calcLaneAtrributes(e, lane < 0 ? -1 : lane);
    calcLaneAveStepImportance(e, lane < 0 ? -1 : lane);
    if (e == playPattern())
        requestResyncFromEditor();
    m_displayRedraw.store(true);
    notifyData(qkFourCC("lnct"));
}

void PolyStepSequencer::setOwnParameter(long index, float value)
{
    // Inside a patch the knob of this part follows (its own index, not another part's).
    setParameter(index, value);
    if (ZqPatch* patch = ZqPatch::getZqPatch(getParent())) {
        const int self = patch->getPartIndex(this);
        if (self >= 0)
            patch->setPartParameter(self, index, value);
    }
}
