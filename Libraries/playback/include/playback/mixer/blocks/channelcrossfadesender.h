#pragma once
// Assigns a channel to the left or right side of the main crossfader (its
// receiver) and, on request, also to the cue crossfader. An assigned channel
// reaches the main mix only through the crossfader, so its own output is
// silenced; an unassigned one passes unchanged.
//
// Flags and the cue crossfader are set from the control's thread; audio()
// takes them at block start.

#include "playback/dsp/sidechaindsp.h"

#include <atomic>

class Crossfader;

class ChannelCrossfadeSender : public ulvo::SideChainSenderDsp
{
public:
    ChannelCrossfadeSender();
    ~ChannelCrossfadeSender() override;

    void sendLeft(bool on) noexcept { m_left.store(on, std::memory_order_relaxed); }
    void sendRight(bool on) noexcept { m_right.store(on, std::memory_order_relaxed); }
    void sendToCueCrossfader(bool on) noexcept { m_toCue.store(on, std::memory_order_relaxed); }
    bool sendsLeft() const noexcept { return m_left.load(std::memory_order_relaxed); }
    bool sendsRight() const noexcept { return m_right.load(std::memory_order_relaxed); }
    bool sendsToCueCrossfader() const noexcept { return m_toCue.load(std::memory_order_relaxed); }
    // Main thread. The old crossfader is released through the deferred
    // release, so a block still using it finishes safely.
    void setCueCrossfader(Crossfader* crossfader);
    Crossfader* cueCrossfader() const noexcept { return m_cueCrossfaderForAudio.load(std::memory_order_acquire); }

    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    // Unassigned it only passes; assigned, a silent input gives a silent output.
    void idle() final { }
    bool hasIdleWork() const noexcept final { return false; }
    bool isSilentOnSilence() const noexcept override { return true; }

private:
    std::atomic<bool> m_left { false };
    std::atomic<bool> m_right { false };
    std::atomic<bool> m_toCue { false };
    ulvo::refptr<Crossfader> m_cueCrossfader;
    std::atomic<Crossfader*> m_cueCrossfaderForAudio { nullptr };
};
