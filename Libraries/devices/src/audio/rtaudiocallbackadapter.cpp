#include "devices/linux/rtaudiocallbackadapter.h"

#include "devices/audioformats.h"
#include "devices/linux/audiothreadpriority.h"
#include "devices/ulvodevice.h"

#include <algorithm>
#include <cstring>

namespace ulvoAudio
{

void RtAudioCallbackAdapter::prepare(
    ulvoAudioDevice* owner, int inputChannels, int outputChannels, unsigned capacityFrames, bool realtimePriority)
{
    m_owner = owner;
    m_inputChannels = std::clamp(inputChannels, 0, kMaxChannels);
    m_outputChannels = std::clamp(outputChannels, 0, kMaxChannels);
    m_capacity = capacityFrames;
    m_wantsPriority = realtimePriority;
    m_priorityAsked = false;
    m_inputs.assign(static_cast<std::size_t>(m_inputChannels), nullptr);
    m_outputs.assign(static_cast<std::size_t>(m_outputChannels), nullptr);
}

void RtAudioCallbackAdapter::process(
    void* output, void* input, unsigned frames, bool inputOverflow, bool outputUnderflow) noexcept
{
    ulvo::RealtimeScope scope;
    if (!m_priorityAsked) {
        m_priorityAsked = true;
        if (m_wantsPriority && !makeCurrentThreadRealtime())
            m_faults.note(AudioThreadFaults::kPriorityRefused);
    }
    if (inputOverflow)
        m_faults.noteOverrun();
    if (outputUnderflow)
        m_faults.noteUnderrun();

    if (output && m_outputChannels > 0) {
        unsigned used = frames;
        if (used > m_capacity) {
            used = m_capacity;
            m_faults.noteClamp();
        }
        float* const outputBase = static_cast<float*>(output);
        for (int channel = 0; channel < m_outputChannels; ++channel)
            m_outputs[static_cast<std::size_t>(channel)] = outputBase + static_cast<std::size_t>(channel) * frames;
        int inputCount = 0;
        if (input && m_inputChannels > 0) {
            float* const inputBase = static_cast<float*>(input);
            for (int channel = 0; channel < m_inputChannels; ++channel)
                m_inputs[static_cast<std::size_t>(channel)] = inputBase + static_cast<std::size_t>(channel) * frames;
            inputCount = m_inputChannels;
        }
        ulvoDeviceCallback* const receiver = m_callback.load(std::memory_order_acquire);
        const unsigned silentFrom = receiver && used > 0 ? used : 0;
        if (receiver && used > 0)
            receiver->audio(m_owner, inputCount, inputCount > 0 ? m_inputs.data() : nullptr, m_outputChannels,
                m_outputs.data(), static_cast<int>(used));
        if (silentFrom < frames)
            for (float* channel : m_outputs)
                std::memset(channel + silentFrom, 0, sizeof(float) * (frames - silentFrom));
    }
    m_blocks.fetch_add(1, std::memory_order_relaxed);

    m_realtime.add(scope.counts());
}

ulvo::RealtimeScope::Counts RtAudioCallbackAdapter::realtimeCounts() const
{
    return m_realtime.total();
}

} // namespace ulvoAudio
