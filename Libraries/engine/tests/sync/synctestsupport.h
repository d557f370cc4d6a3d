#pragma once
// Stand-ins for the clock's outside partners: a MIDI clock output that
// records what it is handed into a ring sized up front (so the audio side
// allocates nothing), and a network sync whose answers a test sets.

#include "devices/midisync.h"
#include "engine/sync/networksynccontrolbase.h"

#include "ulvo/refcounted.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

class RecordingMidiSync : public ulvoAssignments::Midi::MidiSync, public ulvo::refcounted
{
public:
    static constexpr std::size_t kCapacity = 4096;

    void setPhaseAndTempo(double beat, double bpm) noexcept override
    {
        const std::size_t n = m_count.load(std::memory_order_relaxed);
        m_ring[n % kCapacity] = { beat, bpm };
        m_count.store(n + 1, std::memory_order_release);
    }
    bool isSyncStarted() const override { return started.load(); }

    std::size_t count() const { return m_count.load(std::memory_order_acquire); }
    // The calls in order (the last kCapacity of them).
    std::vector<std::pair<double, double>> calls() const
    {
        const std::size_t n = count();
        std::vector<std::pair<double, double>> out;
        for (std::size_t i = n > kCapacity ? n - kCapacity : 0; i < n; ++i)
            out.push_back(m_ring[i % kCapacity]);
        return out;
    }

    std::atomic<bool> started { false };

private:
    std::array<std::pair<double, double>, kCapacity> m_ring {};
    std::atomic<std::size_t> m_count { 0 };
};

class ScriptedNetworkSync : public NetworkSyncControlBase, public ulvo::refcounted
{
public:
    bool setBarPhaseInAudio(double barPhase) noexcept override
    {
        lastBarPhase = barPhase;
        ++barPhaseCalls;
        return true;
    }
    double getMasterBarPhaseDifference() const noexcept override { return difference; }
    void phaseResetAppliedToMaster(double beat, double delta) noexcept override { resets.emplace_back(beat, delta); }
    bool isSlave() const noexcept override { return slave; }
    double tempo() const noexcept override { return networkTempo; }
    void setTempoInBpm(double bpm) override { tempos.push_back(bpm); }
    bool isAnyOtherDeviceSyncedAndPlaying() const noexcept override { return otherDeviceSyncedAndPlaying; }
    bool isAnyOtherDeviceBeatOrBarSyncedAndPlaying() const noexcept override { return otherDeviceBeatSynced; }
    bool isMaster() const noexcept override { return master; }
    void setMasterStatus(bool on) override
    {
        master = on;
        masterStatusCalls.push_back(on);
    }
    void delegateMasterIfNeeded(bool urgent) override { delegations.push_back(urgent); }
    bool isStandIn() const noexcept override { return standIn; }

    bool slave = false;
    bool master = false;
    bool otherDeviceSyncedAndPlaying = false;
    bool otherDeviceBeatSynced = false;
    std::vector<bool> masterStatusCalls;
    std::vector<bool> delegations;
    bool standIn = false;
    double difference = 0.0;
    double networkTempo = 0.0;
    double lastBarPhase = -1.0;
    int barPhaseCalls = 0;
    std::vector<std::pair<double, double>> resets;
    std::vector<double> tempos;
};
