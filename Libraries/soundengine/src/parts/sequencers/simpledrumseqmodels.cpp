// The simple drum sequencer's two display models: the current pattern as
// lanes of step events, and the bank with its selection, names and
// clipboard commands.
#include "soundengine/parts/sequencers/simpledrumseqmodels.h"

#include "soundengine/parts/sequencers/simpledrumsequencer.h"

#include <algorithm>
#include <cstdio>

namespace
{

void removeFirst(std::vector<std::pair<RedrawCallback, void*>>& list, RedrawCallback fn, void* userData)
{
    const auto it = std::find(list.begin(), list.end(), std::make_pair(fn, userData));
    if (it != list.end())
        list.erase(it);
}

} // namespace

// --- the pattern ----------------------------------------------------------------------------------

SimpleDrumSeqPatternModel::SimpleDrumSeqPatternModel(SimpleDrumSequencer& part)
    : m_part(part)
{
}

void SimpleDrumSeqPatternModel::addRedrawCallback(RedrawCallback fn, void* userData)
{
    m_redrawCallbacks.emplace_back(fn, userData);
}

void SimpleDrumSeqPatternModel::removeRedrawCallback(RedrawCallback fn, void* userData)
{
    removeFirst(m_redrawCallbacks, fn, userData);
}

void SimpleDrumSeqPatternModel::recalc()
{
    m_patternDirty = false;
    const SimpleDrumSequencer::DrumPatt pattern = m_part.pattern(m_part.currentPattern());
    const float stepLength = m_part.stepLength();
    m_eventsPerLane = m_part.stepCount();
    for (int lane = 0; lane < kLanes; ++lane) {
        const auto& l = pattern.lanes[static_cast<std::size_t>(lane)];
        m_lanes[lane] = PatternLane {};
        m_lanes[lane].stepLength = stepLength;
        m_lanes[lane].enabled = l.active != 0 ? 1 : 0;
        for (int j = 0; j < m_eventsPerLane; ++j) {
            const auto& step = l.steps[static_cast<std::size_t>(j)];
            PatternEvent& e = m_events[lane][j];
            e.start = static_cast<float>(j) * stepLength;
            e.length = stepLength;
            e.flags = step.on() ? 1 : 0;
            e.attributes.assign(1, static_cast<float>(std::clamp(step.velocity, 0, 2) + 1) / 3.0f);
        }
    }
}

void SimpleDrumSeqPatternModel::recalcCurEvent()
{
    m_curEventDirty = false;
    const bool playing = m_part.playing();
    const SimpleDrumSequencer::DrumPatt pattern = m_part.pattern(m_part.currentPattern());
    const float stepLength = m_part.stepLength();
    for (int lane = 0; lane < kLanes; ++lane) {
        PatternEvent& e = m_current[lane];
        if (!playing) {
            e.start = -1.0f;
            e.length = 0.0f;
            e.flags = 0;
            e.attributes.assign(1, 0.0f);
            continue;
        }
        const int s = std::clamp(m_part.lastPlayedStep(lane), 0, kSteps - 1);
        e.start = static_cast<float>(s) * stepLength;
        e.length = stepLength;
        e.flags = pattern.lanes[static_cast<std::size_t>(lane)].steps[static_cast<std::size_t>(s)].on() ? 1 : 0;
        e.attributes.assign(1, 100.0f);
    }
}

int SimpleDrumSeqPatternModel::getNumLanes()
{
    if (m_patternDirty)
        recalc();
    return kLanes;
}

PatternLane SimpleDrumSeqPatternModel::getLane(int lane)
{
    if (m_patternDirty)
        recalc();
    return m_lanes[std::clamp(lane, 0, kLanes - 1)];
}

int SimpleDrumSeqPatternModel::getNumLaneEvents(int)
{
    if (m_patternDirty)
        recalc();
    return m_eventsPerLane;
}

PatternEvent SimpleDrumSeqPatternModel::getEvent(int lane, int index)
{
    if (m_patternDirty)
        recalc();
    return m_events[std::clamp(lane, 0, kLanes - 1)][std::clamp(index, 0, kSteps - 1)];
}

PatternEvent SimpleDrumSeqPatternModel::getCurrentEvent(int lane)
{
    if (m_curEventDirty)
        recalcCurEvent();
    return m_current[std::clamp(lane, 0, kLanes - 1)];
}

int SimpleDrumSeqPatternModel::getPatternIndex()
{
    return m_part.currentPattern();
}

bool SimpleDrumSeqPatternModel::changeEventAttribute(int lane, int step, int attribute, float value)
{
    if (attribute == 0)
        m_part.changeEventVelocity(m_part.currentPattern(), lane, step, static_cast<int>(3.0f * value - 1.0f));
    return true;
}

bool SimpleDrumSeqPatternModel::changeEventFlag(int lane, int step, int flag, bool on)
{
    if (flag == 1)
        m_part.changeEventActive(m_part.currentPattern(), lane, step, on);
    return true;
}

// --- the bank -------------------------------------------------------------------------------------

SimpleDrumSeqMultiPatternModel::SimpleDrumSeqMultiPatternModel(SimpleDrumSequencer& part)
    : m_part(part)
{
}

void SimpleDrumSeqMultiPatternModel::addRedrawCallback(RedrawCallback fn, void* userData)
{
    m_redrawCallbacks.emplace_back(fn, userData);
}

void SimpleDrumSeqMultiPatternModel::removeRedrawCallback(RedrawCallback fn, void* userData)
{
    removeFirst(m_redrawCallbacks, fn, userData);
}

void SimpleDrumSeqMultiPatternModel::callBack(bool selection)
{
    for (const auto& [fn, userData] : m_redrawCallbacks) {
        if (fn)
            fn(userData, selection);
    }
}

void SimpleDrumSeqMultiPatternModel::setCurrentPatternChanged()
{
    callBack(false);
}

void SimpleDrumSeqMultiPatternModel::setSelectedPatternsChanged()
{
    callBack(true);
}

const int* SimpleDrumSeqMultiPatternModel::getSelectedPatterns(int& count)
{
    const std::uint32_t mask = m_part.chainedMask();
    count = 0;
    if (m_part.chainingMode() != 0 && mask != 0) {
        for (int p = 0; p < 16; ++p) {
            if (mask & (1u << p))
                m_selected[count++] = p;
        }
        return m_selected;
    }
    count = 1;
    m_current = m_part.currentPattern();
    return &m_current;
}

int SimpleDrumSeqMultiPatternModel::getCurrentPattern()
{
    return m_part.currentPattern();
}

const char* SimpleDrumSeqMultiPatternModel::getPatternName(int pattern)
{
    static constexpr const char* kKeys[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    m_nameBuffer[0] = 0;
    if (pattern >= 0 && pattern < 16)
        std::snprintf(
            m_nameBuffer, sizeof m_nameBuffer, "%d - %s%d", pattern + 1, kKeys[pattern % 12], 3 + pattern / 12);
    return m_nameBuffer;
}

void SimpleDrumSeqMultiPatternModel::selectPattern(int pattern, int modifiers)
{
    m_part.selectPattern((modifiers & 1) != 0 ? pattern + 16 : pattern);
}

void SimpleDrumSeqMultiPatternModel::copyPattern(int pattern)
{
    m_part.copyPattern(pattern);
}

void SimpleDrumSeqMultiPatternModel::pastePattern(int pattern)
{
    m_part.pastePattern(pattern);
}

void SimpleDrumSeqMultiPatternModel::clearPattern(int pattern)
{
    m_part.clearPattern(pattern);
}
