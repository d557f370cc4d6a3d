#include "soundengine/parts/riser/drop.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

const qkParameterType& percentType()
{
    static const qkParameterTypePercent type("%.0f");
    return type;
}

std::vector<qkParameterInfo> parameterTable()
{
    const qkParameterType* percent = &percentType();
    return {
        { 0, "VolumeDropSpeed", 0, 0.7f, "Volume Decay", percent, "", 0 },
        { 1, "FilterDropSpeed", 0, 1.0f, "Filter Decay", percent, "", 0 },
        { 2, "PitchDropSpeed", 0, 1.0f, "Pitch Decay", percent, "", 0 },
    };
}

} // namespace

Drop::Drop(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
}

Drop::~Drop() = default;

float Drop::volumeDecayFor(float v, float sr) noexcept
{
    return std::exp(std::exp(4.0f - 4.0f * v) * (-0.5f / sr));
}

float Drop::filterDecayFor(float v, float sr) noexcept
{
    if (v > 0.99f)
        return 1.0f;
    const float t = 0.6f * v;
    return static_cast<float>(std::pow(0.5, 1.0 / (static_cast<double>(sr) * 10.0 * static_cast<double>(t * t * t))));
}

float Drop::pitchDecayFor(float v, float sr) noexcept
{
    if (v > 0.99f)
        return 1.0f;
    return static_cast<float>(std::pow(0.5, 1.0 / (static_cast<double>(sr) * 100.0 * static_cast<double>(v * v * v))));
}

void Drop::apply(long index) noexcept
{
    const float v = getParameter(index);
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kVolumeDropSpeed:
        m_volumeDecay.store(volumeDecayFor(v, m_rate), relaxed);
        break;
    case kFilterDropSpeed:
        m_filterDecay.store(filterDecayFor(v, m_rate), relaxed);
        break;
    case kPitchDropSpeed:
        m_pitchDecay.store(pitchDecayFor(v, m_rate), relaxed);
        break;
    default:
        break;
    }
}

void Drop::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    apply(index);
}

const char* Drop::getData(long id, long& size)
{
    if (id != kDataFinished) {
        size = 0;
        return nullptr;
    }
    m_finished = state() == kFinished ? 1 : 0;
    size = 1;
    return &m_finished;
}

void Drop::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    m_rate = sampleRate();
    for (long i = 0; i < kParameters; ++i)
        apply(i);
    m_recordLength = static_cast<int>(m_rate * kRecordSeconds);
    // Sized once per rate: a reset at the same rate allocates nothing.
    m_recordLeft.reset(static_cast<std::size_t>(m_recordLength));
    m_recordRight.reset(static_cast<std::size_t>(m_recordLength));
    m_state.store(kThrough, std::memory_order_relaxed);
    m_lastState = kThrough;
    m_gain = m_speed = m_filterCoefficient = 1.0f;
    m_lastInLeft = m_lastInRight = 0.0f;
    m_smoothLeft = m_smoothRight = 0.0f;
    m_writeIndex = 0;
    m_readPosition = 0.0;
}

long Drop::midi(const unsigned char* message)
{
    if (!message)
        return 0;
    const unsigned char status = message[0];
    const unsigned char velocity = message[2];
    const bool noteOn = status == 0x90 || status == 0x10 || status == 0x60;
    if (noteOn && velocity > 0) {
        if (state() != kFinished)
            m_state.store(kPlaying, std::memory_order_relaxed);
        return 1;
    }
    if (status == 0x80 || noteOn) {
        m_state.store(kThrough, std::memory_order_relaxed);
        m_gain = m_speed = m_filterCoefficient = 1.0f;
        m_smoothLeft = m_smoothRight = 0.0f;
        m_writeIndex = 0;
        m_readPosition = 1.0;
        return 1;
    }
    return 0;
}

bool Drop::midi(const qkMidiMessage& message)
{
    return midi(message.data()) != 0;
}

void Drop::render(float** /*in*/, float** out, long frames, long& /*flags*/, long offset) noexcept
{
    if (!out || !out[0] || !out[1] || frames <= 0)
        return;
    float* left = out[0] + offset;
    float* right = out[1] + offset;
    int current = state();
    if (current == kThrough) {
        m_lastInLeft = left[frames - 1];
        m_lastInRight = right[frames - 1];
    } else if (current == kFinished || !m_recordLeft.data()) {
        std::memset(left, 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(right, 0, sizeof(float) * static_cast<std::size_t>(frames));
    } else {
        float* recordL = m_recordLeft.data();
        float* recordR = m_recordRight.data();
        const float volumeDecay = m_volumeDecay.load(std::memory_order_relaxed);
        const float pitchDecay = m_pitchDecay.load(std::memory_order_relaxed);
        const float filterDecay = m_filterDecay.load(std::memory_order_relaxed);
        for (long i = 0; i < frames; ++i) {
            if (m_writeIndex >= m_recordLength - 4) {
                current = kFinished;
                std::memset(left + i, 0, sizeof(float) * static_cast<std::size_t>(frames - i));
                std::memset(right + i, 0, sizeof(float) * static_cast<std::size_t>(frames - i));
                break;
            }
            if (m_writeIndex == 0) {
                recordL[0] = m_lastInLeft;
                recordR[0] = m_lastInRight;
                m_writeIndex = 1;
            }
            recordL[m_writeIndex] = left[i];
            recordR[m_writeIndex] = right[i];
            ++m_writeIndex;
            const auto at = static_cast<std::size_t>(m_readPosition);
            const float f = static_cast<float>(m_readPosition) - static_cast<float>(at);
            const float yl = (1.0f - f) * recordL[at] + f * recordL[at + 1];
            const float yr = (1.0f - f) * recordR[at] + f * recordR[at + 1];
            m_readPosition += m_speed;
            if (m_lastState != current) {
                m_smoothLeft = yl;
                m_smoothRight = yr;
            }
            m_smoothLeft += (yl - m_smoothLeft) * m_filterCoefficient;
            m_smoothRight += (yr - m_smoothRight) * m_filterCoefficient;
            left[i] = m_smoothLeft * m_gain;
            right[i] = m_smoothRight * m_gain;
            m_gain *= volumeDecay;
            m_speed *= pitchDecay;
            m_filterCoefficient *= filterDecay;
            m_lastState = current;
        }
        if (m_gain < 1e-6f)
            current = kFinished;
        m_state.store(current, std::memory_order_relaxed);
    }
    m_lastState = current;
}
