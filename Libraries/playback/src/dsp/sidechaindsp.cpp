#include "playback/dsp/sidechaindsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace ulvo
{

SideChainDsp::SideChainDsp(unsigned int count)
{
    m_buffers.reserve(count);
    for (unsigned int i = 0; i < count; ++i)
        m_buffers.emplace_back(new AudioBuffer);
    m_received.assign(count, 0);
}

void SideChainDsp::consume(unsigned int index, unsigned int frames) noexcept
{
    if (index < m_buffers.size() && m_received[index]) {
        m_buffers[index]->clear(static_cast<long>(frames));
        m_received[index] = 0;
    }
}

SideChainDsp::~SideChainDsp() = default;

bool SideChainDsp::isSilentOnSilence() const noexcept
{
    for (const char r : m_received) {
        if (r)
            return false;
    }
    return true;
}

bool SideChainDsp::reset(qkStreamInfo* info)
{
    for (const refptr<AudioBuffer>& buffer : m_buffers)
        (void)buffer->reset(info);
    std::fill(m_received.begin(), m_received.end(), 0);
    return Dsp::reset(info);
}

void SideChainDsp::audio(
    unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long&, long) noexcept
{
    if (m_buffers.empty())
        return;
    float** side = m_buffers.front()->data();
    const bool sound = received(0);
    if (numIn == 2 && numOut == 2 && in && out && (sound || in != out)) {
        for (int c = 0; c < 2; ++c) {
            float* o = out[c];
            const float* s = side[c];
            if (in[c] == o) {
                for (unsigned int i = 0; i < frames; ++i)
                    o[i] += s[i];
            } else {
                const float* x = in[c];
                for (unsigned int i = 0; i < frames; ++i)
                    o[i] = x[i] + s[i];
            }
        }
    }
    consume(0, frames);
}

void SideChainDsp::sidechainAudio(
    unsigned int numIn, float** in, unsigned int frames, unsigned int index, long&, long) noexcept
{
    if (numIn < 2 || !in || index >= m_buffers.size())
        return;
    m_received[index] = 1;
    switch (m_mode.load(std::memory_order_acquire)) {
    case ReceiveMode::Normal:
        normalSidechainAudio(in, frames, index);
        break;
    case ReceiveMode::FadeIn:
        fadeInSidechainAudio(in, frames, index);
        break;
    case ReceiveMode::FadeOut:
        fadeOutSidechainAudio(in, frames, index);
        break;
    }
}

void SideChainDsp::normalSidechainAudio(float** in, unsigned int frames, unsigned int index) noexcept
{
    AudioBufferUtils::stereoAdd(m_buffers[index]->data(), in, static_cast<int>(frames));
}

void SideChainDsp::fadeInSidechainAudio(float** in, unsigned int frames, unsigned int index) noexcept
{
    AudioBufferUtils::stereoAddWithGainRamp(
        m_buffers[index]->data(), in, static_cast<int>(frames), 0.0f, 1.0f / static_cast<float>(frames + 1));
    ReceiveMode expected = ReceiveMode::FadeIn;
    m_mode.compare_exchange_strong(expected, ReceiveMode::Normal, std::memory_order_acq_rel);
}

void SideChainDsp::fadeOutSidechainAudio(float** in, unsigned int frames, unsigned int index) noexcept
{
    AudioBufferUtils::stereoAddWithGainRamp(
        m_buffers[index]->data(), in, static_cast<int>(frames), 1.0f, -1.0f / static_cast<float>(frames + 1));
    ReceiveMode expected = ReceiveMode::FadeOut;
    m_mode.compare_exchange_strong(expected, ReceiveMode::Normal, std::memory_order_acq_rel);
}

void SideChainDsp::addSender()
{
    addSelfFadingSender();
    m_mode.store(ReceiveMode::FadeIn, std::memory_order_release);
}

void SideChainDsp::removeSender()
{
    if (m_senders.load(std::memory_order_acquire) > 0)
        m_mode.store(ReceiveMode::FadeOut, std::memory_order_release);
    removeSelfFadingSender();
}

void SideChainDsp::addSelfFadingSender()
{
    m_senders.fetch_add(1, std::memory_order_acq_rel);
    setBypassed(false);
}

void SideChainDsp::removeSelfFadingSender()
{
    int count = m_senders.load(std::memory_order_acquire);
    if (count > 0)
        count = m_senders.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count <= 0)
        setBypassed(true);
}

SideChainSenderDsp::SideChainSenderDsp(bool sendsCopy)
    : m_copy(sendsCopy ? new AudioBuffer : nullptr)
{
}

SideChainSenderDsp::~SideChainSenderDsp() = default;

bool SideChainSenderDsp::reset(qkStreamInfo* info)
{
    if (m_copy)
        (void)m_copy->reset(info);
    return Dsp::reset(info);
}

void SideChainSenderDsp::setReceiver(SideChainDsp* receiver)
{
    const std::lock_guard<std::mutex> lock(m_controlLock);
    if (receiver == m_receiver.get())
        return;
    refptr<SideChainDsp> next(receiver);
    if (m_enabled.load(std::memory_order_acquire)) {
        // The rendering side starts this sender's gain from silence on a new
        // receiver, so only this sender fades, never the others there.
        if (m_receiver)
            m_receiver->removeSelfFadingSender();
        if (next)
            next->addSelfFadingSender();
        // Nowhere to send to: silent until a receiver comes, still on.
        m_targetGain.store(next ? 1.0f : 0.0f, std::memory_order_release);
        setBypassed(!next);
    }
    m_receiverForAudio.store(receiver, std::memory_order_release);
    std::swap(m_receiver, next);
}

void SideChainSenderDsp::enable(bool on)
{
    const std::lock_guard<std::mutex> lock(m_controlLock);
    enableLocked(on);
}

void SideChainSenderDsp::setSending(bool on)
{
    const std::lock_guard<std::mutex> lock(m_controlLock);
    enableLocked(on);
    setActive(on);
}

bool SideChainSenderDsp::isSending() const
{
    const std::lock_guard<std::mutex> lock(m_controlLock);
    return isActive() && isEnabled();
}

void SideChainSenderDsp::enableLocked(bool on)
{
    const bool was = m_enabled.exchange(on, std::memory_order_acq_rel);
    if (!m_receiver)
        return;
    m_targetGain.store(on ? 1.0f : 0.0f, std::memory_order_release);
    // Counted once however often it is said.
    if (on && !was)
        m_receiver->addSender();
    else if (!on && was)
        m_receiver->removeSender();
    setBypassed(!on);
}

float SideChainSenderDsp::advanceRamp() noexcept
{
    // The gain heads for the target whenever the two differ, whatever the
    // control side did in between: no flag of its own can go stale.
    const float target = m_targetGain.load(std::memory_order_acquire);
    const float current = m_currentGain.load(std::memory_order_relaxed);
    if (current == target)
        return 0.0f;
    const float step = (target - current) * dezipStep();
    if (std::fabs(step) < SILENT) {
        m_currentGain.store(target, std::memory_order_relaxed);
        return 0.0f;
    }
    return step;
}

void SideChainSenderDsp::audio(
    unsigned int numIn, float** in, unsigned int, float**, unsigned int frames, long& status, long offset) noexcept
{
    SideChainDsp* const target = receiver();
    if (target != m_lastTarget) {
        // A new receiver hears this sender fade in from silence.
        m_lastTarget = target;
        m_currentGain.store(0.0f, std::memory_order_relaxed);
    }
    if (!target || (shouldBypass() && isBypassed()) || numIn < 2 || !in)
        return;
    const float step = advanceRamp();
    // A copy that stays silent is not worth sending: the receiver keeps
    // its silent path.
    if (m_copy && step == 0.0f && m_currentGain.load(std::memory_order_relaxed) == 0.0f)
        return;
    float** sent = in;
    if (m_copy) {
        if (frames > static_cast<unsigned long>(m_copy->capacity()))
            return;
        sent = m_copy->data();
        for (int c = 0; c < 2; ++c)
            std::memcpy(sent[c], in[c], sizeof(float) * frames);
    }
    float gain = m_currentGain.load(std::memory_order_relaxed);
    for (unsigned int i = 0; i < frames; ++i) {
        gain += step;
        sent[0][i] *= gain;
        sent[1][i] *= gain;
    }
    m_currentGain.store(gain, std::memory_order_relaxed);
    target->sidechainAudio(numIn, sent, frames, stereoChannelIndex(), status, offset);
}

} // namespace ulvo
