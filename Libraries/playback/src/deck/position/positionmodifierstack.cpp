#include "playback/deck/position/positionmodifierstack.h"
#include "playback/deck/position/quickcuemodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/beatgridmodifier.h"
#include "playback/deck/position/cuemodifier.h"
#include "playback/deck/position/guards.h"
#include "playback/deck/position/instantdoublemodifier.h"
#include "playback/deck/position/jumpmodifier.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/loopmodifier.h"
#include "playback/deck/position/looprollmodifier.h"
#include "playback/deck/position/mutefadeoutmodifier.h"
#include "playback/deck/position/playbackmodifier.h"
#include "playback/deck/position/rampdownmodifier.h"
#include "playback/deck/position/scratchmodifier.h"
#include "playback/deck/position/seekmodifier.h"
#include "playback/deck/position/slicermodifier.h"
#include "playback/deck/position/slipmodemodifier.h"
#include "playback/deck/position/syncmodifier.h"
#include "playback/deck/position/timestretchingmodifier.h"

#include <atomic>
#include <cmath>
#include <utility>

using Side = EventManager::Side;

template <class Stage, class... Args> Stage* PositionModifierStack::make(int slot, Args&&... args)
{
    auto stage = std::make_unique<Stage>(this, std::forward<Args>(args)...);
    Stage* raw = stage.get();
    m_modifiers[static_cast<std::size_t>(slot)] = std::move(stage);
    return raw;
}

PositionModifierStack::PositionModifierStack(int deckIndex, unsigned int deckCount)
    : m_eventManager(std::make_unique<EventManager>())
    , m_modifiers(kSlots)
    , m_dummyBeatGrid(BeatGrid::createDummyBeatGrid())
    , m_deckIndex(deckIndex)
{
    m_beatGrid = m_dummyBeatGrid;
    // Construction order is the order in which the stages hear events.
    m_muteFadeOut = make<MuteFadeOutModifier>(0);
    m_beatGridModifier = make<BeatGridModifier>(1, deckCount);
    m_jump = make<JumpModifier>(2);
    m_playback = make<PlaybackModifier>(3);
    m_slicer = make<SlicerModifier>(6);
    m_slipMode = make<SlipModeModifier>(4);
    m_loopRoll = make<LoopRollModifier>(7);
    m_loop = make<LoopModifier>(8);
    m_cue = make<CueModifier>(9);
    m_quickCue = make<QuickCueModifier>(5);
    m_sync = make<SyncModifier>(10, deckCount);
    m_scratch = make<ScratchModifier>(11);
    m_seek = make<SeekModifier>(12);
    m_rampDown = make<RampDownModifier>(14);
    m_instantDouble = make<InstantDoubleModifier>(15);
    m_timeStretching = make<TimeStretchingModifier>(13);
    updateFrameStages();
    m_muteGuard = std::make_unique<MuteGuard>(this);
    m_playStateGuard = std::make_unique<PlayStateGuard>(this);
    m_eventManager->subscribe(this, &PositionModifierStack::onStart, Side::Audio);
    m_eventManager->subscribe(this, &PositionModifierStack::onStop, Side::Audio);
}

PositionModifierStack::~PositionModifierStack()
{
    m_eventManager->unsubscribe(this, &PositionModifierStack::onStart, Side::Audio);
    m_eventManager->unsubscribe(this, &PositionModifierStack::onStop, Side::Audio);
    m_frameStageCount = 0;
    for (auto& stage : m_modifiers)
        stage.reset();
    m_muteGuard.reset();
    m_playStateGuard.reset();
    m_eventManager.reset();
}

void PositionModifierBase::leadRun(double* beats, unsigned int count) noexcept
{
    for (unsigned int k = 0; k < count; ++k) {
        process(m_stack->beat());
        beats[k] = m_stack->beat();
    }
}

void PositionModifierStack::advanceStagesOverRun(double* beats, unsigned int count) noexcept
{
    if (m_frameStagesDirty)
        updateFrameStages();
    bool stageByStage = running() && m_frameStageCount > 0;
    for (int i = 1; stageByStage && i < m_frameStageCount; ++i)
        stageByStage = m_frameStages[static_cast<std::size_t>(i)]->followsTheBeat();
    if (!stageByStage) {
        for (unsigned int k = 0; k < count; ++k)
            beats[k] = advanceStagesReturnBeat();
        return;
    }
    // Stages after the first leave the beat alone: the first makes the run's
    // beats on its own, the others take them after it.
    m_frameStages[0]->leadRun(beats, count);
    for (int i = 1; i < m_frameStageCount; ++i)
        m_frameStages[static_cast<std::size_t>(i)]->followRun(beats, count);
    m_framesStepped += count;
}

void PositionModifierBase::wantFrames(bool on) noexcept
{
    if (on == m_framesWanted)
        return;
    m_framesWanted = on;
    if (m_stack)
        m_stack->frameStagesChanged();
}

void PositionModifierStack::updateFrameStages() noexcept
{
    int n = 0;
    for (const auto& stage : m_modifiers) {
        if (stage && stage->framesWanted())
            m_frameStages[static_cast<std::size_t>(n++)] = stage.get();
    }
    m_frameStageCount = n;
    m_frameStagesDirty = false;
}

PositionModifierBase* PositionModifierStack::modifier(int slot) const noexcept
{
    return slot >= 0 && slot < kSlots ? m_modifiers[static_cast<std::size_t>(slot)].get() : nullptr;
}

void PositionModifierStack::setSampleRate(double const& rate)
{
    m_sampleRate = rate;
    for (auto& stage : m_modifiers)
        stage->setSampleRate(rate);
    if (m_reader)
        m_reader->adoptSystemSampleRate(rate);
}

void PositionModifierStack::setBeatAudioReader(std::shared_ptr<BeatAudioReaderBase> const& reader)
{
    m_reader = reader;
    // The stretch stage's idle-side reader is not set here: this may run on
    // the audio thread, and that reader belongs to the idle thread (the
    // owner sets it there, or a start's idle side does).
    if (m_reader) {
        m_reader->setBeatGrid(m_beatGrid);
        m_reader->adoptSystemSampleRate(m_sampleRate);
        m_timeStretching->setElastique(m_reader->elastique());
    }
    m_muteGuard->setBeatAudioReader(m_reader);
}

void PositionModifierStack::setBeatGrid(ulvo::refptr<BeatGrid> grid, bool announce)
{
    ulvo::refptr<BeatGrid> previous = m_beatGrid;
    m_beatGrid = grid ? std::move(grid) : m_dummyBeatGrid;
    if (m_reader)
        m_reader->setBeatGrid(m_beatGrid);
    calculateBeatBoundaries();
    m_loop->beatGridUpdated(m_beatGrid.get(), previous.get());
    if (announce)
        m_beatGridModifier->beatGridDiscontiuityOccured(m_beat);
}

void PositionModifierStack::registerToOtherStack(EventManager* other)
{
    m_beatGridModifier->registerToOtherStack(other);
    m_sync->registerToOtherStack(other);
}

void PositionModifierStack::unregisterFromOtherStack(EventManager* other)
{
    m_beatGridModifier->unregisterFromOtherStack(other);
    m_sync->unregisterFromOtherStack(other);
}

void PositionModifierStack::releaseOtherDecks()
{
    m_beatGridModifier->releaseFollowers();
    m_eventManager->discardQueued();
}

void PositionModifierStack::preAudioUpdate() noexcept
{
    if (m_frameStagesDirty)
        updateFrameStages();
    calculateBeatBoundaries();
    m_jump->preAudioUpdate();
    m_rampDown->preAudioUpdate();
}

void PositionModifierStack::calculateBeatBoundaries() noexcept
{
    if (m_reader) {
        m_reader->calculateBeatBoundaries();
        const std::pair<double, double> range = m_reader->beatBoundaries();
        m_lowestValidBeat = range.first;
        // Two plain stores: merged, the pair would go out through the stack
        // and stall every block on reading back what was just written. The
        // compiler barrier (no instruction) is only a hint to keep them apart.
        std::atomic_signal_fence(std::memory_order_acq_rel);
        m_highestValidBeat = range.second;
    } else {
        m_lowestValidBeat = 0.0;
        m_highestValidBeat = 0.0;
    }
}

void PositionModifierStack::publishBlockState() noexcept
{
    m_publishedBeat.store(m_beat, std::memory_order_relaxed);
    bool end = false;
    bool slipEnd = false;
    if (m_reader) {
        const bool backwards = m_playback->direction() != ulvoDj::PlayDirection::Forward;
        const double slipBeat = slipModeBeat();
        end = backwards ? m_reader->isBeatAtStart(m_beat) : m_reader->isBeatAtEnd(m_beat);
        slipEnd = backwards ? m_reader->isBeatAtStart(slipBeat) : m_reader->isBeatAtEnd(slipBeat);
    }
    m_endSnapshot.store(end, std::memory_order_relaxed);
    m_slipEndSnapshot.store(slipEnd, std::memory_order_relaxed);
    m_trackGridSnapshot.store(m_beatGrid.get() != m_dummyBeatGrid.get(), std::memory_order_relaxed);
}

void PositionModifierStack::modifierJumpCalls(double const& delta, PositionModifierBase* source)
{
    const double t = m_beat + delta;
    m_beatGridModifier->jumpTo(t);
    if (m_reader)
        m_reader->jumpTo(t);
    m_timeStretching->jumpTo(t, source);
    m_loop->jump(delta, source);
    m_timeStretching->jumpTo(t, source);
    m_quickCue->jumpTo(t);
    m_scratch->jumpTo(t);
    m_eventManager->executeEventInAudio(&m_jumpEvent);
}

void PositionModifierStack::jump(double const& delta, PositionModifierBase* source)
{
    modifierJumpCalls(delta, source);
    double target = m_beat + delta;
    m_slipMode->jump(delta, target, source);
    m_rampDown->jump(delta, target, source);
    setBeat(target);
    m_sync->jump(delta, source);
}

void PositionModifierStack::jumpEvent(double const& delta, PositionModifierBase* source)
{
    modifierJumpCalls(delta, source);
    double target = m_beat + delta;
    m_loopRoll->jumpEvent(delta, target, source);
    m_slipMode->jumpEvent(delta, target, source);
    m_playback->jumpEvent(delta, target, source);
    m_rampDown->jump(delta, target, source);
    setBeat(target);
    m_sync->jump(delta, source);
}

void PositionModifierStack::onStart(StackEvents::Start* e)
{
    // What the stack and the new reader held goes into the event, to be
    // released with it on the idle thread.
    std::swap(m_beatGrid, e->beatGrid);
    if (!m_beatGrid)
        m_beatGrid = m_dummyBeatGrid;
    std::swap(m_reader, e->reader);
    e->installed = m_reader;
    e->installedGrid = m_beatGrid;
    if (m_reader) {
        e->readerGrid = m_reader->beatGrid();
        m_reader->setBeatGrid(m_beatGrid);
        m_reader->adoptSystemSampleRate(m_sampleRate);
    }
    m_muteGuard->setBeatAudioReader(m_reader);
    reset();
    // reset() mutes the guard; the new reader must hear it, or a load onto a
    // playing deck holds the sample at beat 0 as a constant level.
    m_muteGuard->sendMuteState();
    m_timeStretching->setElastique(m_reader ? m_reader->elastique() : std::shared_ptr<ElastiqueFader>());
    m_beatGridModifier->beatGridDiscontiuityOccured(m_beat);
    m_updateFunction = &PositionModifierStack::updateBeatPosition;
}

void PositionModifierStack::onStop(StackEvents::Stop*)
{
    m_updateFunction = &PositionModifierStack::updateBeatPositionStopped;
}

void PositionModifierStack::reset()
{
    m_beat = 0.0;
    m_atEnd.store(false, std::memory_order_relaxed);
    m_slipModeAtEnd.store(false, std::memory_order_relaxed);
    m_muteGuard->reset();
    m_playStateGuard->reset();
    m_quantizer.setAnalyzed(false);
    for (auto& stage : m_modifiers)
        stage->reset();
    calculateBeatBoundaries();
}

void PositionModifierStack::idle()
{
    m_eventManager->idle();
    for (auto& stage : m_modifiers)
        stage->idle();
    checkAndUpdateIsAtEnd();
    sendPositionIfNeeded();
}

void PositionModifierStack::checkAndUpdateIsAtEnd()
{
    const bool slipEnd = m_slipEndSnapshot.load(std::memory_order_relaxed);
    const bool atEnd = m_endSnapshot.load(std::memory_order_relaxed) && slipEnd;
    if (atEnd != m_atEnd.load(std::memory_order_relaxed) && m_trackGridSnapshot.load(std::memory_order_relaxed)) {
        StackEvents::ReachedEndEvent e(atEnd);
        m_eventManager->executeEventInIdle(e);
    }
    m_atEnd.store(atEnd, std::memory_order_relaxed);
    if (slipEnd != m_slipModeAtEnd.load(std::memory_order_relaxed)) {
        m_slipModeAtEnd.store(slipEnd, std::memory_order_relaxed);
        if (!m_eventManager->scheduleEventForAudio(std::make_unique<SlipModeEvents::SlipModeEnd>(slipEnd)))
            m_slipModeAtEnd.store(!slipEnd, std::memory_order_relaxed); // tried again at the next idle step
    }
}

void PositionModifierStack::sendPositionIfNeeded()
{
    const double beat = m_publishedBeat.load(std::memory_order_relaxed);
    if (beat != m_lastPublishedBeat) {
        StackEvents::BeatChanged e(beat);
        m_eventManager->executeEventInIdle(e);
        m_lastPublishedBeat = beat;
    }
}

double PositionModifierStack::slipModeBeat() const noexcept
{
    return m_slipMode->slipModePosition();
}

bool PositionModifierStack::isSlipModeActive() const noexcept
{
    return m_slipMode->active();
}

double PositionModifierStack::beatToSyncTo() const noexcept
{
    return m_sync->beatToSyncTo();
}
