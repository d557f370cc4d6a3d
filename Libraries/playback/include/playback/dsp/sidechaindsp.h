#pragma once
// Side chains: a receiver block that other blocks send audio into (one
// stereo buffer per input, summed until the receiver's own audio consumes
// them), and the sender block that feeds one input of a receiver.
//
// Senders and the receiver run on the same rendering thread; addSender,
// removeSender and enable come from the control side.

#include "playback/dsp/audiobuffer.h"
#include "playback/dsp/dsp.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace ulvo
{

class SideChainDsp : public Dsp
{
public:
    enum class ReceiveMode : int { Normal, FadeIn, FadeOut };

    // `count` side-chain inputs, each a stereo buffer made now.
    explicit SideChainDsp(unsigned int count);
    ~SideChainDsp() override;

    // Adds the side-chain input 0 onto the signal: in place when `in` and
    // `out` are the same arrays, else out = in + side chain. Then clears input 0.
    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() override { }
    // A subclass with an idle step of its own says so again.
    bool hasIdleWork() const noexcept override { return false; }
    void resync(long, double) override { }
    void repitch() override { }
    bool reset(qkStreamInfo* info) override;
    // Silent while no input got a delivery in this block.
    bool isSilentOnSilence() const noexcept override;

    // Rendering thread: one delivery into input `index` by the current receive mode.
    virtual void sidechainAudio(
        unsigned int numIn, float** in, unsigned int frames, unsigned int index, long& status, long offset) noexcept;

    // Control side.
    void addSender();
    void removeSender();
    // Control side: a sender that ramps its own gain joins or leaves. Only
    // the count and the bypass change: the receive mode, which every sender
    // of this receiver shares, stays as it is.
    void addSelfFadingSender();
    void removeSelfFadingSender();
    int senderCount() const noexcept { return m_senders.load(std::memory_order_acquire); }
    ReceiveMode receiveMode() const noexcept { return m_mode.load(std::memory_order_acquire); }

    unsigned int numSidechains() const noexcept { return static_cast<unsigned int>(m_buffers.size()); }
    AudioBuffer* sidechainBuffer(unsigned int index) const noexcept
    {
        return index < m_buffers.size() ? m_buffers[index].get() : nullptr;
    }
    // Rendering thread: whether input `index` got a delivery since it was
    // last consumed (else it is silent).
    bool received(unsigned int index) const noexcept { return index < m_buffers.size() && m_received[index]; }
    // Clears the first `frames` frames of input `index` after a delivery.
    void consume(unsigned int index, unsigned int frames) noexcept;

private:
    void normalSidechainAudio(float** in, unsigned int frames, unsigned int index) noexcept;
    void fadeInSidechainAudio(float** in, unsigned int frames, unsigned int index) noexcept;
    void fadeOutSidechainAudio(float** in, unsigned int frames, unsigned int index) noexcept;

    std::atomic<int> m_senders { 0 };
    std::atomic<ReceiveMode> m_mode { ReceiveMode::Normal };
    std::vector<refptr<AudioBuffer>> m_buffers;
    std::vector<char> m_received;
};

class SideChainSenderDsp : public Dsp
{
public:
    // `sendsCopy`: the signal passes unchanged and a copy at the send gain
    // goes to the receiver (a buffer for it is made now); otherwise the
    // signal itself is scaled by the send gain in place and sent.
    explicit SideChainSenderDsp(bool sendsCopy = false);
    ~SideChainSenderDsp() override;

    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() override { }
    // A subclass with an idle step of its own says so again.
    bool hasIdleWork() const noexcept override { return false; }
    void resync(long, double) override { }
    // Also makes the copy buffer hold the stream's largest block.
    bool reset(qkStreamInfo* info) override;

    // Control side; setReceiver and enable may come from different threads
    // (the main thread and a controller's). A sender that is on moves its
    // place from the old receiver to the new one and fades itself in there;
    // one that is on without a receiver is sending again as soon as it gets
    // one. It stops at its level on the old receiver, though, with no fade
    // out there: a click in that receiver's output unless it is silent.
    //
    // The old receiver's last release goes to the garbage collector, whose
    // delay lets a block still sending to it finish. Without a running
    // collector it is destroyed at once: change receivers only while nothing
    // renders, or keep the receiver referenced elsewhere (a mixer's channels
    // do).
    void setReceiver(SideChainDsp* receiver);
    SideChainDsp* receiver() const noexcept { return m_receiverForAudio.load(std::memory_order_acquire); }
    void setStereoChannel(unsigned int index) noexcept { m_stereoChannel.store(index, std::memory_order_relaxed); }
    unsigned int stereoChannelIndex() const noexcept { return m_stereoChannel.load(std::memory_order_relaxed); }
    // Glides the send gain to 1 (on) or 0 (off). Off bypasses the sender at
    // once, so its own glide to 0 hardly runs: the receiver fades the next
    // delivery it gets instead (on fades in likewise), whichever sender's it
    // is, so another sender to it may dip for that one block.
    void enable(bool on);
    // enable and the block's activation together, as one step against any
    // other control-side change; isSending reads both the same way.
    void setSending(bool on);
    bool isSending() const;
    // Whether the sender is meant to send (the last enable), with or
    // without a receiver.
    bool isEnabled() const noexcept { return m_enabled.load(std::memory_order_acquire); }
    float targetGain() const noexcept { return m_targetGain.load(std::memory_order_acquire); }
    float currentGain() const noexcept { return m_currentGain.load(std::memory_order_relaxed); }
    // Whether the gain is still on its way to the target.
    bool rampPending() const noexcept { return currentGain() != targetGain(); }

protected:
    // Rendering thread: the gain step of this block (0 when settled).
    float advanceRamp() noexcept;

private:
    void enableLocked(bool on);

    // Control side only; the rendering thread never takes it.
    mutable std::mutex m_controlLock;
    refptr<SideChainDsp> m_receiver;
    std::atomic<SideChainDsp*> m_receiverForAudio { nullptr };
    std::atomic<bool> m_enabled { false };
    // Rendering thread: the receiver of the last block, only compared.
    const SideChainDsp* m_lastTarget = nullptr;
    std::atomic<unsigned int> m_stereoChannel { 0 };
    std::atomic<float> m_targetGain { 0.0f };
    // Written by the rendering thread only; atomic so that others may read it.
    std::atomic<float> m_currentGain { 0.0f };
    const refptr<AudioBuffer> m_copy;
};

} // namespace ulvo
