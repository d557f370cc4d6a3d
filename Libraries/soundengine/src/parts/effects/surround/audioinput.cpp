#include "soundengine/parts/effects/surround/audioinput.h"

#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqstreammanager.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

std::vector<qkParameterInfo> parameterTable()
{
    std::vector<qkParameterInfo> table { qkParameterInfo::withDisplay("Level", "Level", 0.5f, &ZqEffect::P_dB_12()) };
    table[0].index = 0;
    return table;
}

ZqStreamManager* patchStreams(qkDSP_Parent* parent)
{
    ZqPatch* patch = parent ? ZqPatch::getZqPatch(parent) : nullptr;
    return patch ? patch->getStreamManager() : nullptr;
}

// Near 20 Hz: the one-pole follower's coefficient at `rate`.
float highPassCoefficient(float rate)
{
    return rate > 0.0f ? 125.0f / rate : 0.0f;
}

} // namespace

AudioInput::AudioInput(qkDSP_Parent* parent, qkStreamInfo* info)
    : AudioInput(parent, info, patchStreams(parent))
{
}

AudioInput::AudioInput(qkDSP_Parent* parent, qkStreamInfo* info, ZqStreamManager* streams)
    : ZqEffect(parameterTable(), parent, info)
    , m_streams(streams)
{
    setParameter(kLevel, getParameter(kLevel));
    m_gain = gainTarget();
    m_coefficient = highPassCoefficient(info ? info->getSampleRate() : 44100.0f);
    std::fill(std::begin(m_state), std::end(m_state), 1e-8f);
}

AudioInput::~AudioInput() = default;

void AudioInput::setParameter(long index, float value)
{
    if (index != kLevel)
        return;
    qkDSP::setParameter(index, value);
    m_target.store(4.0f * value * value, std::memory_order_relaxed);
}

void AudioInput::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const qkStreamInfo* stream = info ? info : getStreamInfo();
    m_coefficient = highPassCoefficient(stream ? stream->getSampleRate() : 44100.0f);
    std::fill(std::begin(m_state), std::end(m_state), 1e-8f);
    m_target.store(4.0f * getParameter(kLevel) * getParameter(kLevel), std::memory_order_relaxed);
    m_gain = gainTarget();
    m_peak.store(0.0f, std::memory_order_relaxed);
    m_meter = 0.0f;
}

void AudioInput::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    int count = 0;
    float** host = m_streams ? m_streams->getInputBuffers(count) : nullptr;
    // Never past the eight buffers every part is handed.
    const int n = host ? std::clamp(count, 0, kChannels) : 0;
    const float start = m_gain;
    const float target = gainTarget();
    // Never more than the whole distance in one block.
    float step = (target - start) * std::min(dezipStep(), 1.0f / static_cast<float>(frames));
    if (std::fabs(step) < SILENT) {
        step = 0.0f;
        m_gain = target;
    }
    float peak = 0.0f;
    float end = m_gain;
    for (int c = 0; c < n; ++c) {
        const float* src = host[c];
        float* dst = out[c];
        const float* own = in[c];
        if (!src || !dst || !own)
            continue;
        float g = step == 0.0f ? m_gain : start;
        float state = m_state[c];
        for (long i = offset; i < offset + frames; ++i) {
            const float live = g * src[i];
            peak = std::max(peak, std::fabs(live));
            const float m = live + own[i] + DENORM;
            state += (m - state) * m_coefficient;
            dst[i] = m - state;
            g += step;
        }
        m_state[c] = state;
        end = g;
    }
    if (step != 0.0f)
        m_gain = n > 0 ? end : m_gain + step * static_cast<float>(frames);
    m_peak.store(peak, std::memory_order_relaxed);
    m_meterNotice.store(true, std::memory_order_release);
    if (peak > SILENT && n >= 3)
        flags |= ZqPatch::layoutBits(kChannels);
    if (peak > SILENT || !(flags & kFlagInputsSilent))
        flags &= ~kFlagOutputSilent;
}

const char* AudioInput::getData(long id, long& size)
{
    if (id != kMeterData) {
        size = 0;
        return nullptr;
    }
    const float peak = m_peak.exchange(-1.0f, std::memory_order_relaxed);
    if (peak >= 0.0f)
        m_meter = std::min(1.0f, std::log(peak + 1e-8f) * 0.15f + 1.0f);
    size = sizeof(m_meter);
    return reinterpret_cast<const char*>(&m_meter);
}

void AudioInput::idle()
{
    if (m_meterNotice.exchange(false, std::memory_order_acq_rel))
        notifyObservers(qkObserver::kDataChanged, static_cast<int>(kMeterData), 0.0f, nullptr, 0);
    ZqEffect::idle();
}
