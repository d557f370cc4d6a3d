#pragma once
// A deck's scratch hub: it owns the deck's scratch sources (jog wheel,
// mouse and, with motorised platters configured, the platter), hands the
// deck's scratch receiver to one source at a time, and is the deck's scratch
// audio interface: the track deck calls it at the start of every block.
//
// The connection is an atomic pointer claimed by compare-and-swap: the first
// source to ask while none is connected wins, the others drop their input
// until it gives the connection back on its way to idle.

#include "playback/deck/trackdeckinterfaces.h"

#include "state/statenode.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

class DeckControl;
class EnginePreferences;
class JogWheelScratchControl;
class MotorizedPlatterScratchControl;
class MouseScratchControl;
class ScratchControlBase;
class ScratchReceiver;
class StateMap;

class ScratchControl : public RefcountedStateNode, public ScratchControlAudioInterface
{
public:
    // Builds the sources under the deck container's path; they follow the
    // scratching preferences of `preferences`.
    ScratchControl(DeckControl* deck, unsigned deckIndex, StateMap* map, const EnginePreferences& preferences);
    // The same under any node with the deck's path, without a container
    // (the jog wheel then hears no track starts).
    ScratchControl(ulvo::INode* deckNode, unsigned deckIndex, StateMap* map, const EnginePreferences& preferences);
    ~ScratchControl() override;

    // Idle thread: the deck's receiver (its track deck control), null when
    // the deck prepares to exit; the old one gets its dummy interface back.
    void setScratchReceiver(ScratchReceiver* receiver);
    ScratchReceiver* scratchReceiver() const noexcept { return m_receiver.load(std::memory_order_acquire); }

    // Sources only, any thread.
    bool requestReceiverConnection(ScratchControlBase* source);
    void releaseReceiverConnection(ScratchControlBase* source);
    ScratchControlBase* connectedSource() const noexcept { return m_connected.load(std::memory_order_acquire); }

    // Any thread: the rate reaches the sources at the start of the next block.
    // A rate that is not finite or not above 0 scratches nothing.
    void setSamplerate(float rate) noexcept;
    // 1.0 under key lock, else the deck's speed multiplier.
    double speedMultiplier() const noexcept;

    DeckControl* deckControl() const noexcept { return m_deck; }
    unsigned deckIndex() const noexcept { return m_deckIndex; }
    const std::vector<ulvo::refptr<ScratchControlBase>>& sources() const noexcept { return m_sources; }
    ulvo::refptr<JogWheelScratchControl> jogWheel() const;
    ulvo::refptr<MouseScratchControl> mouse() const;
    // Null unless "/Configuration/MotorizedPlatters" is on.
    MotorizedPlatterScratchControl* motorizedPlatter() const noexcept { return m_motorized; }

    // ScratchControlAudioInterface. idle on the idle thread, the rest on the audio thread.
    void idle() override;
    void setSpeedMultiplier(const double& multiplier) override;
    void setTimeStretching(bool on) override;
    void audio(float** outputs, unsigned int frames, double beat) override;
    void setPlayState(const PlayState& state) override;
    double tempo() const override { return m_tempo.load(std::memory_order_relaxed); }
    void setTempo(double bpm) override { m_tempo.store(bpm, std::memory_order_relaxed); }
    void trackLoaded() override;

    // Idle thread, before the deck node goes: the hub and its sources leave
    // the deck (they are not among its child nodes).
    void cleanForDestruction(bool recursive) override;

    // Releases refused because the source was still acting (counted where
    // they happen, logged from idle).
    long refusedReleases() const noexcept { return m_refusedReleaseTotal.load(std::memory_order_relaxed); }

private:
    ScratchControl(ulvo::INode* deckNode, DeckControl* deck, unsigned deckIndex, StateMap* map,
        const EnginePreferences& preferences);
    void setup(unsigned deckIndex, const EnginePreferences& preferences);
    void applyPendingSamplerate() noexcept;

    DeckControl* const m_deck;
    const unsigned m_deckIndex;
    std::atomic<ScratchReceiver*> m_receiver { nullptr };
    std::vector<ulvo::refptr<ScratchControlBase>> m_sources;
    // Also in the source list, which owns it.
    MotorizedPlatterScratchControl* m_motorized = nullptr;
    std::atomic<ScratchControlBase*> m_connected { nullptr };
    std::atomic<double> m_speedMultiplier { 1.0 };
    std::atomic<bool> m_timeStretching { true };
    std::atomic<double> m_tempo { 0.0 };
    std::atomic<float> m_pendingRate { 0.0f };
    std::atomic<bool> m_ratePending { false };
    std::atomic<long> m_refusedReleases { 0 };
    std::atomic<long> m_refusedReleaseTotal { 0 };
    std::atomic<long> m_oversizedBlocks { 0 };
    std::chrono::steady_clock::time_point m_lastWarning {};
};
