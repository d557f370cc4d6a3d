// The poly step sequencer's undo and redo: one history of whole patterns per
// pattern. An editor command records the pattern before its first edit once
// (with the initial tag) and the edited pattern after each change; states of
// one command, or within two seconds of the last new step, merge into one
// undo step (the history's own rules). Everything here runs on the editor
// side under the edit mutex; playback takes a restored pattern over at the
// next block and re-aligns there.
#include "soundengine/parts/sequencers/polystepsequencer.h"

void PolyStepSequencer::addInitUndoStepIfNeeded(int pattern)
{
    (void)pattern; // every caller passes the edit pattern; that one is recorded
    const auto p = clampPattern(editPattern());
    if (m_undoStarted[p])
        return;
    m_undoStarted[p] = true;
    m_undoHistories[p]->addState(&m_patterns[p], kInitialUndoTag, static_cast<int>(p), true);
}

void PolyStepSequencer::addUndoStep(int pattern)
{
    (void)pattern;
    const auto p = clampPattern(editPattern());
    m_undoHistories[p]->addState(&m_patterns[p], m_editTag, static_cast<int>(p), false);
}

void PolyStepSequencer::editCommand(const std::function<void(DrumPatt&)>& change)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    // Inside a pointer gesture the gesture's tag holds: the whole drag is one undo step.
    if (!m_gestureHoldsTag)
        ++m_editTag;
    m_variationBaseSet.store(false, std::memory_order_relaxed);
    const int e = editPattern();
    addInitUndoStepIfNeeded(e);
    if (change)
        change(m_patterns[clampPattern(e)]);
    touch(e);
    // The lanes' activity and importance follow the change (lanes joining
    // re-align) before it is recorded, so the state stored is the one shown
    // and repeating the same command stores nothing.
    if (!m_laneActivityKept)
        checkLaneActivity(0, kLanes, -1);
    calcLaneAveStepImportance(e, -1);
    addUndoStep(e);
    m_displayRedraw.store(true);
}

void PolyStepSequencer::restoreUndoState(bool forward)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    m_variationBaseSet.store(false, std::memory_order_relaxed);
    const int e = editPattern();
    const auto p = clampPattern(e);
    StateHistory& history = *m_undoHistories[p];
    const bool got
        = forward ? history.getStateForward(m_undoScratch.get()) : history.getStateBackward(m_undoScratch.get());
    if (!got)
        return;
    m_patterns[p] = *m_undoScratch;
    // The rectangles belonged to the pattern as it was: they go.
    clearSelections();
    // The stored state may carry other loop bounds: the current ones hold.
    loopRecalculation(e);
    checkLaneActivity(0, kLanes, -1);
    calcLaneAveStepImportance(e, -1);
    requestResyncFromEditor();
    m_displayRedraw.store(true);
}

void PolyStepSequencer::doUndoStep()
{
    restoreUndoState(false);
}

void PolyStepSequencer::doRedoStep()
{
    restoreUndoState(true);
}

bool PolyStepSequencer::undoAvailable()
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    return m_undoHistories[clampPattern(editPattern())]->undoAvailable();
}

bool PolyStepSequencer::redoAvailable()
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    return m_undoHistories[clampPattern(editPattern())]->redoAvailable();
}

void PolyStepSequencer::setUndoClock(const StateHistory::Clock& clock)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    for (const auto& history : m_undoHistories)
        history->setClock(clock);
}
