#pragma once
// Decides, for one deck, at which beat every output frame is read: sixteen
// stages run once per frame in slot order and move the stack's beat; the
// deck then reads one frame there through the reader. The stack owns the
// deck's event manager, its stages and its two guards, and does the deck's
// idle work (idle delivery, the stages' idle steps, the end-of-track check,
// the position's publication).
//
// Audio thread: the per-block and per-frame steps, setBeat, jump, jumpEvent
// and the audio-side listeners. Idle thread: idle(). The idle step reads
// what the audio thread leaves (beat, end state) through atomics. A refused
// position is never thrown: it is stored in fault() for the deck.

#include "playback/deck/events/deckevents.h"
#include "playback/deck/position/beataudioreader.h"
#include "playback/deck/position/guards.h"
#include "playback/deck/position/positionfault.h"
#include "playback/deck/position/positionmodifierbase.h"

#include "ulvo/refcounted.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

class EventManager;
class PositionModifierBase;
class MuteFadeOutModifier;
class BeatGridModifier;
class JumpModifier;
class PlaybackModifier;
class SlipModeModifier;
class QuickCueModifier;
class SlicerModifier;
class LoopRollModifier;
class LoopModifier;
class CueModifier;
class SyncModifier;
class ScratchModifier;
class SeekModifier;
class TimeStretchingModifier;
class RampDownModifier;
class InstantDoubleModifier;

class PositionModifierStack : public ulvo::refcounted
{
public:
    static constexpr int kSlots = 16;

    PositionModifierStack(int deckIndex, unsigned int deckCount);
    ~PositionModifierStack() override;

    // Wiring. The caller keeps a reference to a replaced reader or grid, so
    // that it is not released on the audio thread.
    void setSampleRate(double const& rate);
    double sampleRate() const noexcept { return m_sampleRate; }
    void setBeatAudioReader(std::shared_ptr<BeatAudioReaderBase> const& reader);
    // A grid change is announced as a discontinuity unless the caller
    // announces it itself once the beat is recounted.
    void setBeatGrid(ulvo::refptr<BeatGrid> grid, bool announce = true);
    void registerToOtherStack(EventManager* other);
    void unregisterFromOtherStack(EventManager* other);
    // Main thread, when the deck goes and is no longer rendered: lets go of
    // what ties this stack to other decks' stacks (the decks following its
    // grid, and queued events its audio side will never take, such as a
    // follow that holds another deck's stack), so that no two stacks keep
    // each other alive once their decks are gone.
    void releaseOtherDecks();

    // Audio thread, once per render block, in this order.
    void preAudioUpdate() noexcept;
    void calculateBeatBoundaries() noexcept;
    // Once per output frame: runs the stages, returns the beat.
    double processStackReturnBeat() noexcept
    {
        const double beat = advanceStagesReturnBeat();
        m_muteGuard->setBeat(beat);
        return beat;
    }
    // The same in two halves, for frames whose stages touch only the stack
    // (framesTouchOnlyTheStack()): the stages of several frames may run
    // before the mute guard and the reader take each frame's beat in turn.
    double advanceStagesReturnBeat() noexcept
    {
        if (m_frameStagesDirty)
            updateFrameStages();
        (this->*m_updateFunction)();
        ++m_framesStepped;
        return m_beat;
    }
    // What advanceStagesReturnBeat returns for each of `count` frames in
    // turn, for frames that touch only the stack; stage by stage where the
    // stages allow it.
    void advanceStagesOverRun(double* beats, unsigned int count) noexcept;
    // Whether the stack runs and every stage that runs per frame touches only
    // the stack; stays so until an event arrives.
    bool framesTouchOnlyTheStack() const noexcept
    {
        if (m_frameStagesDirty || !running())
            return false;
        for (int i = 0; i < m_frameStageCount; ++i) {
            if (!m_frameStages[static_cast<std::size_t>(i)]->processTouchesOnlyTheStack())
                return false;
        }
        return true;
    }
    // Audio thread, after the block's frames: what the idle step reads.
    void publishBlockState() noexcept;

    // A non-finite beat is refused (fault() gets "currentBeat broken") and
    // the beat kept; others are clamped to the valid range.
    void setBeat(double const& b) noexcept
    {
        if (!std::isfinite(b)) {
            m_fault.raise(PositionFault::Kind::CurrentBeat, b);
            return;
        }
        m_beat = limitToValidBeatPosition(b);
    }
    // Inline: the per-frame stages clamp with it.
    double limitToValidBeatPosition(double const& b) const noexcept
    {
        if (b > m_highestValidBeat)
            return m_highestValidBeat;
        return b > m_lowestValidBeat ? b : m_lowestValidBeat;
    }
    bool isValidBeat(double const& b) const noexcept { return limitToValidBeatPosition(b) == b; }
    // Moves the beat on behalf of a stage: jump from its per-frame step,
    // jumpEvent from an event listener (the playback stage then skips its
    // next advance).
    void jump(double const& delta, PositionModifierBase* source);
    void jumpEvent(double const& delta, PositionModifierBase* source);

    void onStart(StackEvents::Start* e);
    void onStop(StackEvents::Stop* e);
    void reset();

    // Idle thread.
    void idle();
    void checkAndUpdateIsAtEnd();
    void sendPositionIfNeeded();

    EventManager* eventManager() const noexcept { return m_eventManager.get(); }
    // The audio thread's beat (read it there, or when no block renders).
    double beat() const noexcept { return m_beat; }
    // The beat of the last rendered frame, for any thread.
    double publishedBeat() const noexcept { return m_publishedBeat.load(std::memory_order_relaxed); }
    double slipModeBeat() const noexcept;
    bool isSlipModeActive() const noexcept;
    double beatToSyncTo() const noexcept;
    std::shared_ptr<BeatAudioReaderBase> beatAudioReader() const { return m_reader; }
    // The reader without a new reference, for the per-frame read.
    BeatAudioReaderBase* reader() const noexcept { return m_reader.get(); }
    BeatQuantizer& beatQuantizer() noexcept { return m_quantizer; }
    ulvo::refptr<BeatGrid> beatGrid() const { return m_beatGrid; }
    // The grid without a new reference (never null), for the audio thread.
    const BeatGrid& currentBeatGrid() const noexcept { return *m_beatGrid; }
    bool isAtEnd() const noexcept { return m_atEnd.load(std::memory_order_relaxed); }
    void resetIsAtEnd() noexcept { m_atEnd.store(false, std::memory_order_relaxed); }
    int deckIndex() const noexcept { return m_deckIndex; }
    bool running() const noexcept { return m_updateFunction == &PositionModifierStack::updateBeatPosition; }
    double lowestValidBeat() const noexcept { return m_lowestValidBeat; }
    double highestValidBeat() const noexcept { return m_highestValidBeat; }
    PositionFaultSlot& fault() noexcept { return m_fault; }

    // The stages in slot order, and typed.
    PositionModifierBase* modifier(int slot) const noexcept;
    MuteFadeOutModifier* muteFadeOutModifier() const noexcept { return m_muteFadeOut; }
    BeatGridModifier* beatGridModifier() const noexcept { return m_beatGridModifier; }
    JumpModifier* jumpModifier() const noexcept { return m_jump; }
    PlaybackModifier* playbackModifier() const noexcept { return m_playback; }
    SlipModeModifier* slipModeModifier() const noexcept { return m_slipMode; }
    QuickCueModifier* quickCueModifier() const noexcept { return m_quickCue; }
    SlicerModifier* slicerModifier() const noexcept { return m_slicer; }
    LoopRollModifier* loopRollModifier() const noexcept { return m_loopRoll; }
    LoopModifier* loopModifier() const noexcept { return m_loop; }
    SyncModifier* syncModifier() const noexcept { return m_sync; }
    ScratchModifier* scratchModifier() const noexcept { return m_scratch; }
    SeekModifier* seekModifier() const noexcept { return m_seek; }
    CueModifier* cueModifier() const noexcept { return m_cue; }
    InstantDoubleModifier* instantDoubleModifier() const noexcept { return m_instantDouble; }
    TimeStretchingModifier* timeStretchingModifier() const noexcept { return m_timeStretching; }
    RampDownModifier* rampDownModifier() const noexcept { return m_rampDown; }
    MuteGuard* muteGuard() const noexcept { return m_muteGuard.get(); }
    PlayStateGuard* playStateGuard() const noexcept { return m_playStateGuard.get(); }

    // A stage's framesWanted() changed: the frame run is rebuilt before the
    // next frame (audio thread).
    void frameStagesChanged() noexcept { m_frameStagesDirty = true; }
    void updateFrameStages() noexcept;
    // The stages the next frames run (for tests).
    int frameStageCount() const noexcept { return m_frameStageCount; }

    // A counter the least stages stamp their calls with (audio thread).
    long nextCallStep() noexcept { return ++m_callStep; }
    // The frames stepped since the stack was made (audio thread): inside a
    // frame's stages the frames before it; a run stepped stage by stage
    // counts when its stages are done.
    std::uint64_t framesStepped() const noexcept { return m_framesStepped; }

private:
    void updateBeatPosition() noexcept
    {
        for (int i = 0; i < m_frameStageCount; ++i)
            m_frameStages[static_cast<std::size_t>(i)]->process(m_beat);
    }
    void updateBeatPositionStopped() noexcept { }
    void modifierJumpCalls(double const& delta, PositionModifierBase* source);
    template <class Stage, class... Args> Stage* make(int slot, Args&&... args);

    void (PositionModifierStack::*m_updateFunction)() noexcept = &PositionModifierStack::updateBeatPositionStopped;
    std::unique_ptr<EventManager> m_eventManager;
    std::vector<std::unique_ptr<PositionModifierBase>> m_modifiers;
    // The stages that want frames, in slot order; rebuilt when dirty.
    std::array<PositionModifierBase*, kSlots> m_frameStages {};
    int m_frameStageCount = 0;
    bool m_frameStagesDirty = true;
    double m_beat = 0.0;
    double m_lastPublishedBeat = 0.0;
    double m_sampleRate = 0.0;
    std::shared_ptr<BeatAudioReaderBase> m_reader;
    ulvo::refptr<BeatGrid> m_beatGrid;
    const ulvo::refptr<BeatGrid> m_dummyBeatGrid;
    MuteFadeOutModifier* m_muteFadeOut = nullptr;
    BeatGridModifier* m_beatGridModifier = nullptr;
    JumpModifier* m_jump = nullptr;
    PlaybackModifier* m_playback = nullptr;
    SlipModeModifier* m_slipMode = nullptr;
    QuickCueModifier* m_quickCue = nullptr;
    SlicerModifier* m_slicer = nullptr;
    LoopRollModifier* m_loopRoll = nullptr;
    LoopModifier* m_loop = nullptr;
    CueModifier* m_cue = nullptr;
    SyncModifier* m_sync = nullptr;
    ScratchModifier* m_scratch = nullptr;
    SeekModifier* m_seek = nullptr;
    TimeStretchingModifier* m_timeStretching = nullptr;
    RampDownModifier* m_rampDown = nullptr;
    InstantDoubleModifier* m_instantDouble = nullptr;
    StackEvents::Jump m_jumpEvent;
    BeatQuantizer m_quantizer;
    std::atomic<bool> m_atEnd { false };
    std::atomic<bool> m_slipModeAtEnd { false }; // written by reset() on the audio thread
    double m_lowestValidBeat = 0.0;
    double m_highestValidBeat = 0.0;
    const int m_deckIndex;
    std::unique_ptr<MuteGuard> m_muteGuard;
    std::unique_ptr<PlayStateGuard> m_playStateGuard;
    PositionFaultSlot m_fault;
    long m_callStep = 0;
    std::uint64_t m_framesStepped = 0;
    std::atomic<double> m_publishedBeat { 0.0 };
    // Left by the audio thread after each block for the end-of-track check.
    std::atomic<bool> m_endSnapshot { false };
    std::atomic<bool> m_slipEndSnapshot { false };
    std::atomic<bool> m_trackGridSnapshot { false };
};
