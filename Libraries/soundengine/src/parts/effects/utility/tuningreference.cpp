#include "soundengine/parts/effects/utility/tuningreference.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct TuningReferenceTypes {
    qkParameterTypeInt reference { 400, 480, "Hz" };
    qkParameterTypeNote note { 0, 127, "%s%d" };
};

const TuningReferenceTypes& types()
{
    static const TuningReferenceTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const TuningReferenceTypes& t = types();
    return {
        entry("Reference", "Reference", 0.5f, &t.reference),
        entry("Note", "Note", 0.5433f, &t.note),
        entry("Level", "Level", 0.5f, &ZqEffect::P_dB_0()),
        entry("On", "Tone", 0.0f, &ZqEffect::P_OffOn()),
    };
}

constexpr float kPi = 3.14159265358979f;

} // namespace

TuningReference::TuningReference(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    for (long i = 0; i < kParameters; ++i)
        derive(i);
}

TuningReference::~TuningReference() = default;

void TuningReference::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
}

bool TuningReference::setData(long id, const void* data, long size)
{
    (void)data;
    (void)size;
    if (id != qkFourCC("Zqzz"))
        return false;
    setParameter(kOn, 0.0f);
    return true;
}

void TuningReference::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kReference:
    case kNote: {
        const float hz = static_cast<float>(types().reference.value2int(getParameter(kReference)));
        const float note = static_cast<float>(types().note.value2int(getParameter(kNote)));
        m_increment.store(2.0f * hz * std::exp((note - 69.0f) * LNSEMI) / sampleRate(), relaxed);
        break;
    }
    case kLevel:
    case kOn: {
        const float level = getParameter(kLevel);
        m_target.store(getParameter(kOn) >= 0.5f ? 1.3f * level * level : 0.0f, relaxed);
        break;
    }
    default:
        break;
    }
}

void TuningReference::reset(qkStreamInfo* info) noexcept
{
    // The effect base takes the stream's rate, so the pitch holds after a rate change.
    ZqEffect::reset(info);
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    m_amplitude = 0.0f;
    m_phase = 0.0f;
}

void TuningReference::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    (void)in;
    const float target = m_target.load(std::memory_order_relaxed);
    if (target + m_amplitude < 1e-8f) {
        if (!(flags & kInputSilent))
            flags &= ~kOutputSilent;
        return;
    }
    const float increment = m_increment.load(std::memory_order_relaxed);
    const float step = dezipStep();
    const float m = std::min(1.0f, (increment - 0.02f) * 10.0f);
    const float w = (2.0f - m) * m;
    float* left = out[0] + offset;
    float* right = out[1] + offset;
    for (long j = 0; j < frames; ++j) {
        m_phase += increment;
        if (m_phase > 1.0f)
            m_phase -= 2.0f;
        m_amplitude += (target - m_amplitude) * step;
        const float c = m_phase - m_phase * m_phase * m_phase;
        const float shape = increment < 0.02f ? c : (std::sin(kPi * m_phase) * 0.385f - c) * w + c;
        const float value = shape * m_amplitude;
        left[j] += value;
        right[j] += value;
    }
    flags &= ~kOutputSilent;
}
