#include "soundengine/parts/pumper.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

// -100 .. 100 ms on a signed square: 100 × sign(2v − 1) × (2v − 1)².
class ShiftType : public qkParameterTypeFloat
{
public:
    ShiftType()
        : qkParameterTypeFloat(-100.0f, 100.0f, "%.1f", "ms")
    {
    }
    static float ms(float value)
    {
        const float b = 2.0f * value - 1.0f;
        return 100.0f * b * std::fabs(b);
    }
    void value2string(char* buffer, float value) const override
    {
        std::snprintf(buffer, kParameterTextSize, "%.1f", static_cast<double>(ms(value)));
    }
};

const ShiftType& shiftType()
{
    static const ShiftType type;
    return type;
}

const qkParameterType& speedType()
{
    static const qkParameterTypeString type(
        { "Bar", "1/2", "1/2T", "1/4", "1/4T", "1/8", "1/8T", "1/16", "1/16T", "1/32", "1/32T" });
    return type;
}

std::vector<qkParameterInfo> parameterTable()
{
    const qkParameterType* percent = &ZqEffect::P_Percent();
    const qkParameterType* onOff = &ZqEffect::P_OffOn();
    return {
        { "Depth", 0.8f, percent },
        { "AttackTime", 0.05f, percent },
        { "HoldTime", 0.1f, percent },
        { "ReleaseTime", 0.6f, percent },
        { "ReleaseShape", 0.1f, percent },
        { "AutoOn", 1.0f, onOff },
        { "Shift", 0.5f, &shiftType() },
        { "Speed", 0.3f, &speedType() },
        { "Trigger", 0.0f, onOff },
    };
}

} // namespace

Pumper::Pumper(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    for (long i = 0; i < kTrigger; ++i)
        apply(i, getParameter(i));
}

Pumper::~Pumper() = default;

void Pumper::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index == kTrigger) {
        if (getParameter(kTrigger) > 0.0f) {
            m_manualRequests.fetch_add(1, std::memory_order_release);
            changeParameterByItself(kTrigger, 0.0f);
        }
        return;
    }
    if (index >= 0 && index < kParameters)
        apply(index, getParameter(index));
}

void Pumper::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kDepth:
        m_depthGain.store((1.0f - v) * (1.0f - v), relaxed);
        break;
    case kAttackTime:
        m_attack.store((v + 0.01f) * 0.1f, relaxed);
        break;
    case kHoldTime:
        m_hold.store((v * v + 0.001f) * 0.5f, relaxed);
        break;
    case kReleaseTime:
        m_release.store(v * v + 0.01f, relaxed);
        break;
    case kReleaseShape:
        m_exponent.store(std::pow(100.0f, v), relaxed);
        break;
    case kAutoOn:
        m_autoOn.store(v > 0.5f, relaxed);
        break;
    case kShift:
        m_shiftMs.store(ShiftType::ms(v), relaxed);
        break;
    case kSpeed: {
        const int entry = std::clamp(static_cast<int>(v * 10.0f + 0.5f), 0, 10);
        m_speed.store(triggersPerBeat[static_cast<std::size_t>(entry)], relaxed);
        break;
    }
    default:
        break;
    }
}

void Pumper::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    for (long i = 0; i < kTrigger; ++i)
        apply(i, getParameter(i));
    resetState();
}

void Pumper::resetState() noexcept
{
    m_aligned = false;
    m_stage = kIdle;
    m_gain = 1.0f;
    m_from = 1.0f;
    m_time = 0.0f;
    m_manualTaken = m_manualRequests.load(std::memory_order_acquire);
}

void Pumper::resync(long, double) noexcept
{
    m_aligned = false;
}

void Pumper::trigger() noexcept
{
    m_stage = kAttack;
    m_from = m_gain;
    m_time = 0.0f;
}

float Pumper::nextGain() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float depth = m_depthGain.load(relaxed);
    switch (m_stage) {
    case kAttack: {
        const float length = m_attack.load(relaxed);
        if (m_time >= length) {
            m_stage = kHold;
            m_time -= length;
            return nextGain();
        }
        m_gain = m_from + (depth - m_from) * (m_time / length);
        break;
    }
    case kHold: {
        const float length = m_hold.load(relaxed);
        if (m_time >= length) {
            m_stage = kRelease;
            m_time -= length;
            return nextGain();
        }
        m_gain = depth;
        break;
    }
    case kRelease: {
        const float length = m_release.load(relaxed);
        if (m_time >= length) {
            m_stage = kIdle;
            m_gain = 1.0f;
            break;
        }
        m_gain = depth + (1.0f - depth) * std::pow(m_time / length, m_exponent.load(relaxed));
        break;
    }
    default:
        m_gain = 1.0f;
        break;
    }
    m_time += samplePeriod();
    return m_gain;
}

void Pumper::render(float** in, float** out, long frames, long&, long offset) noexcept
{
    if (frames <= 0)
        return;
    constexpr auto relaxed = std::memory_order_relaxed;
    const std::uint32_t requests = m_manualRequests.load(std::memory_order_acquire);
    if (requests != m_manualTaken) {
        m_manualTaken = requests;
        trigger();
    }
    const qkStreamInfo* stream = streamInfo();
    const bool automatic = m_autoOn.load(relaxed) && stream && stream->getFramesPerBeat() > 0.0;
    double slotPosition = 0.0;
    double slotStep = 0.0;
    if (automatic) {
        // Trigger slots: the beat from the reference, less the shift, in periods of 1 / speed beats.
        const double speed = static_cast<double>(m_speed.load(relaxed));
        const double shiftBeats = static_cast<double>(m_shiftMs.load(relaxed)) * 0.001
            * static_cast<double>(sampleRate()) / stream->getFramesPerBeat();
        const double beat = stream->getCurrentBeat() + stream->getBeatsPerFrame() * static_cast<double>(offset)
            - stream->getReferenceBeat();
        slotPosition = (beat - shiftBeats) * speed;
        slotStep = stream->getBeatsPerFrame() * speed;
        if (!m_aligned) {
            // A frame right on the grid triggers.
            m_lastSlot = static_cast<std::int64_t>(std::ceil(slotPosition)) - 1;
            m_aligned = true;
        }
    }
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (long i = 0; i < frames; ++i) {
        if (automatic) {
            const auto slot = static_cast<std::int64_t>(std::floor(slotPosition + slotStep * static_cast<double>(i)));
            if (slot != m_lastSlot) {
                m_lastSlot = slot;
                trigger();
            }
        }
        const float g = nextGain();
        outL[i] = inL[i] * g;
        outR[i] = inR[i] * g;
    }
}
