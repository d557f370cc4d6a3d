#include "playback/dsp/audiodelegate.h"

#include <algorithm>
#include <cmath>

namespace ulvo
{

namespace
{
constexpr float kSettled = 1e-4f;
}

AudioDelegate::AudioDelegate(AudioBuffer* buffer)
    : m_buffer(buffer)
{
    for (std::atomic<float>& target : m_target)
        target.store(1.0f, std::memory_order_relaxed);
    m_current.fill(1.0f);
}

AudioDelegate::~AudioDelegate() = default;

void AudioDelegate::setGain(float gain) noexcept
{
    for (std::atomic<float>& target : m_target)
        target.store(gain, std::memory_order_relaxed);
}

void AudioDelegate::setGain(int channel, float gain) noexcept
{
    if (channel >= 0 && channel < AudioBuffer::kChannels)
        m_target[static_cast<size_t>(channel)].store(gain, std::memory_order_relaxed);
}

float AudioDelegate::gain(unsigned int channel) const noexcept
{
    return channel < m_target.size() ? m_target[channel].load(std::memory_order_relaxed) : 0.0f;
}

float AudioDelegate::currentGain(unsigned int channel) const noexcept
{
    return channel < m_current.size() ? m_current[channel] : 0.0f;
}

void AudioDelegate::updateGain() noexcept
{
    for (size_t c = 0; c < m_current.size(); ++c)
        m_current[c] = m_target[c].load(std::memory_order_relaxed);
}

void AudioDelegate::merge(int numChannels, float** out, int frames) noexcept
{
    if (!out || !m_buffer)
        return;
    float** source = m_buffer->data();
    const int channels = std::min(numChannels, AudioBuffer::kChannels);
    const float dezip = dezipStep();
    for (int c = 0; c < channels; ++c) {
        const auto index = static_cast<size_t>(c);
        const float target = m_target[index].load(std::memory_order_relaxed);
        float& current = m_current[index];
        if (target != current) {
            const float step = (target - current) * dezip;
            current = AudioBufferUtils::addWithGainRamp(out[c], source[c], frames, current, step);
            if (std::fabs(target - current) <= kSettled)
                current = target;
        } else if (target == 1.0f) {
            AudioBufferUtils::add(out[c], source[c], frames);
        } else if (target > 0.0f) {
            AudioBufferUtils::addWithGain(out[c], source[c], frames, target);
        }
    }
}

} // namespace ulvo

namespace ulvo
{

bool AudioDelegate::addsNothing(int frames) const noexcept
{
    const bool silent = !m_buffer || m_buffer->isKnownSilent(frames);
    for (size_t c = 0; c < m_current.size(); ++c) {
        const float target = m_target[c].load(std::memory_order_relaxed);
        if (target != m_current[c] || (target != 0.0f && !silent))
            return false;
    }
    return true;
}

} // namespace ulvo
