#pragma once
// The engine's global beat clock, a member of sync group 0 driven once per
// audio block. As the group's master it advances its own beat from its tempo
// and the previous block's length and publishes beat and tempo; otherwise it
// copies the group. It feeds the MIDI clock output every block and trades bar
// phase and tempo with the network sync.
//
// Tempo, beat and phase are single atomic doubles shared with the main
// thread; a beat set there is handed over and taken up by the next step.
// The steps allocate, lock and log nothing.

#include "devices/midisync.h"
#include "engine/sync/networksynccontrolbase.h"
#include "playback/sync/syncable.h"
#include "playback/sync/syncinfo.h"

#include "ulvo/refcounted.h"

#include <atomic>
#include <cstdint>

class GlobalSyncable : public ulvo::Syncable,
                       public ulvoAssignments::Midi::MidiSyncable,
                       public virtual ulvo::refcounted
{
public:
    static constexpr double kBarLength = 4.0;
    static constexpr double kInitialTempo = 120.0;

    GlobalSyncable();
    ~GlobalSyncable() override;

    // Audio thread: the sync group's steps.
    double tempo() const override { return m_tempo.load(std::memory_order_relaxed); }
    void sync(const ulvo::refptr<ulvo::SyncInfo>& group, bool isMaster, int frames) override;
    void requestMasterSyncInfo(const ulvo::refptr<ulvo::SyncInfo>& group) override;
    void resetPhaseTo(const double& beat) override;
    // Audio thread, after every rendered block.
    void audio(const double& sampleRate, unsigned frames) noexcept;

    // Main thread. A tempo that is not finite or not above 0 is refused.
    void setMasterTempo(double bpm);
    double masterTempo() const noexcept { return tempo(); }
    // Main thread: the beat the next step continues from.
    void setPhase(double beat);
    // Any thread (may lag one block).
    double getCurrentBeat() const noexcept { return m_beat.load(std::memory_order_relaxed); }
    double beatPhase() const noexcept { return m_phase.load(std::memory_order_relaxed); }
    // The group steps the clock has taken (any thread): a tempo set on the
    // main thread is the group's by the second step after it at the latest.
    std::uint64_t steps() const noexcept { return m_steps.load(std::memory_order_acquire); }
    // Seconds of audio the clock has been run for.
    double time() const noexcept { return m_time.load(std::memory_order_relaxed); }
    // The clock's own record, written by the steps on the audio thread: for
    // the audio thread only (others read getCurrentBeat, beatPhase, tempo).
    ulvo::refptr<ulvo::SyncInfo> localSyncInfo() const { return m_local; }
    // Idle thread: log what the audio thread refused in the clock's record.
    void reportProblems();

    // Main thread, once during start-up (the audio thread may already run):
    // a later, different one is refused, as the audio side may still use
    // the first. A network stand-in (never connected) may be replaced once.
    void setMidiSync(const ulvo::refptr<ulvoAssignments::Midi::MidiSync>& midiSync) override;
    void setNetworkSyncControl(const ulvo::refptr<NetworkSyncControlBase>& network);
    const ulvo::refptr<NetworkSyncControlBase>& networkSyncControl() const noexcept { return m_networkOwner; }
    bool isSyncedToExternalSource() const;

    // The signed beats from `phase` to `target` within one 4-beat bar,
    // folded into -2..2 (exactly 2 and -2 stay).
    static double phaseResetDelta(double target, double phase) noexcept;

private:
    void takeUpPhaseFromMainThread() noexcept;
    void setLocalBeat(double beat) noexcept;
    void publishLocalBeat() noexcept;
    void setLocalTempo(double bpm) noexcept;
    void performPhaseResetIfNeeded(ulvo::SyncInfo& group) noexcept;

    const ulvo::refptr<ulvo::SyncInfo> m_local;
    ulvo::refptr<ulvoAssignments::Midi::MidiSync> m_midiSyncOwner;
    ulvo::refptr<NetworkSyncControlBase> m_networkOwner;
    ulvo::refptr<NetworkSyncControlBase> m_replacedStandIn;
    std::atomic<ulvoAssignments::Midi::MidiSync*> m_midiSync { nullptr };
    std::atomic<NetworkSyncControlBase*> m_network { nullptr };

    std::atomic<double> m_tempo { kInitialTempo };
    std::atomic<double> m_beat { 0.0 };
    std::atomic<double> m_phase { 0.0 };
    std::atomic<double> m_requestedBeat { 0.0 };
    std::atomic<bool> m_beatRequested { false };
    std::atomic<double> m_phaseResetTarget { 0.0 };
    std::atomic<bool> m_phaseResetPending { false };
    // Audio thread only.
    double m_sampleRate = 0.0;
    double m_blockLength = 0.0;
    std::atomic<double> m_time { 0.0 };
    std::atomic<std::uint64_t> m_steps { 0 };
};
