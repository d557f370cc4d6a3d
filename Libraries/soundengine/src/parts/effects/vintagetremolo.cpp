#include "soundengine/parts/effects/vintagetremolo.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct TremoloTypes {
    qkParameterTypeExp rateHz { 0.25f, 13.0f, "%.2f", "Hz" };
    qkParameterTypeString noteValues { "8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16", -1 };
    qkParameterTypeString shape { "Sine|Square", -1 };
    qkParameterTypeString mode { "Trem|Pan", -1 };
};

const TremoloTypes& types()
{
    static const TremoloTypes t;
    return t;
}

constexpr float kCycles[VintageTremolo::kNoteValues]
    = { 1.0f / 8.0f, 1.0f / 6.0f, 1.0f / 5.0f, 1.0f / 4.0f, 1.0f / 3.0f, 3.0f / 8.0f, 1.0f / 2.0f, 2.0f / 3.0f,
          3.0f / 4.0f, 1.0f, 4.0f / 3.0f, 3.0f / 2.0f, 2.0f, 8.0f / 3.0f, 3.0f, 4.0f };

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const TremoloTypes& t = types();
    std::vector<qkParameterInfo> table {
        entry("Depth", "Depth", 0.75f, &ZqEffect::P_Percent()),
        entry("Sync", "Sync", 0.0f, &ZqEffect::P_OffOn()),
        entry("Rate", "Rate", 0.78f, &t.rateHz),
        entry("Shape", "Shape", 1.0f, &t.shape),
        entry("SyncPhase", "Sync Phase", 0.5f, &ZqEffect::P_Degrees()),
        entry("Mode", "Mode", 0.0f, &t.mode),
    };
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i].index = static_cast<std::int32_t>(i);
    return table;
}

// One step of the phase, wrapped into (0, 1].
float advance(float phase, float increment) noexcept
{
    phase += increment;
    return phase > 1.0f ? phase - 1.0f : phase;
}

} // namespace

float VintageTremolo::cyclesPerBeat(int choice) noexcept
{
    return kCycles[std::clamp(choice, 0, kNoteValues - 1)];
}

VintageTremolo::VintageTremolo(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    m_rateHz = *qkDSP::getParameterInfo(kRate);
    m_rateNotes = m_rateHz;
    m_rateNotes.type = &types().noteValues;
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    m_currentDepth = m_depth.load(std::memory_order_relaxed) * 1.3f;
}

VintageTremolo::~VintageTremolo() = default;

const qkParameterInfo* VintageTremolo::getParameterInfo(long index)
{
    if (index == kRate)
        return m_sync.load(std::memory_order_relaxed) ? &m_rateNotes : &m_rateHz;
    return qkDSP::getParameterInfo(index);
}

void VintageTremolo::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    constexpr auto relaxed = std::memory_order_relaxed;
    const float v = getParameter(index);
    switch (index) {
    case kDepth:
        m_depth.store(v, relaxed);
        break;
    case kSync:
        m_sync.store(ZqEffect::P_OffOn().value2int(v) != 0, relaxed);
        m_rate.store(getParameter(kRate), relaxed);
        // Editors re-read the Rate's record, which now has the other type.
        if (observer())
            notifyObservers(2, kRate, getParameter(kRate), nullptr, 0);
        break;
    case kRate:
        m_rate.store(v, relaxed);
        break;
    case kShape:
        m_square.store(types().shape.value2int(v) != 0, relaxed);
        break;
    case kSyncPhase:
        // Minus the angle in cycles, folded into (0, 1]: 0 degrees gives 1.
        m_syncOffset.store(v < 0.5f ? 0.5f - v : 1.5f - v, relaxed);
        break;
    case kMode:
        m_pan.store(types().mode.value2int(v) != 0, relaxed);
        break;
    default:
        break;
    }
}

VintageTremolo::Edges VintageTremolo::edges(float rate, bool pan) const noexcept
{
    const float t = samplePeriod();
    Edges e;
    if (pan) {
        e.attack = 1.0f - std::exp(-std::exp(1.6f * rate + 3.6f) * t);
        e.duty = 0.15f * rate * rate + 0.57f;
        e.release = 1.0f - std::exp(-std::exp(2.0f * rate + 2.8f) * t);
    } else {
        e.attack = 1.0f - std::exp(-60.3f * t);
        e.duty = 0.58f;
        e.release = 1.0f - std::exp(-16.4f * t);
    }
    return e;
}

void VintageTremolo::deriveRate() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float rate = m_rate.load(relaxed);
    const bool pan = m_pan.load(relaxed);
    const bool sync = m_sync.load(relaxed);
    if (rate == m_derivedRate && pan == m_derivedPan && sync == m_derivedSync && m_derivedRateOfSample == sampleRate())
        return;
    m_derivedRate = rate;
    m_derivedPan = pan;
    m_derivedSync = sync;
    m_derivedRateOfSample = sampleRate();
    m_edges = edges(rate, pan);
    m_noteRate = cyclesPerBeat(types().noteValues.value2int(rate));
    m_hzIncrement = types().rateHz.value2float(rate) * samplePeriod();
}

void VintageTremolo::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    m_derivedRate = -1.0f;
    deriveRate();
    m_gainL = m_gainR = 1.0f;
    m_phase = 1.0f;
    m_currentDepth = m_depth.load(std::memory_order_relaxed) * 1.3f;
}

void VintageTremolo::resync(long flags, double beat) noexcept
{
    ZqEffect::resync(flags, beat);
    // The increment follows the stream's tempo at every block; nothing is kept here.
}

void VintageTremolo::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (frames <= 0 || !in || !out)
        return;
    deriveRate();
    const qkStreamInfo* stream = streamInfo();
    const bool sync = m_derivedSync && stream;
    if (sync) {
        const double bpf = stream->getBeatsPerFrame();
        m_increment = std::isfinite(bpf) && bpf > 0.0 ? m_noteRate * static_cast<float>(bpf) : 0.0f;
    } else {
        m_increment = m_hzIncrement;
    }
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (!sync)
            m_phase = std::fmod(m_phase + static_cast<float>(frames) * m_increment, 1.0f);
        m_gainL = m_gainR = 1.0f;
        return;
    }
    flags &= ~kOutputSilent;
    if (sync) {
        const auto beats = static_cast<float>(stream->getCurrentBeat() - stream->getReferenceBeat());
        const float phase = std::fmod(beats * m_noteRate + m_syncOffset.load(relaxed), 1.0f);
        m_phase = std::isfinite(phase) ? (phase < 0.0f ? phase + 1.0f : phase) : 0.0f;
    }
    const float rightOffset = m_derivedPan ? 0.5f : 0.0f;
    const float increment = m_increment;
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    if (m_square.load(relaxed)) {
        const float depth = m_depth.load(relaxed);
        const float floor = std::max(1e-8f, 1.0f - depth * depth);
        const Edges e = m_edges;
        const auto follow = [&e, floor](float gain, float phase) {
            return phase < e.duty ? gain + (1.0f - gain) * e.attack : gain + (floor - gain) * e.release;
        };
        for (long i = 0; i < frames; ++i) {
            m_phase = advance(m_phase, increment);
            float phaseR = m_phase + rightOffset;
            if (phaseR > 1.0f)
                phaseR -= 1.0f;
            m_gainL = follow(m_gainL, m_phase);
            m_gainR = follow(m_gainR, phaseR);
            const float l = inL[i];
            const float r = inR[i];
            outL[i] = l * m_gainL * m_gainL;
            outR[i] = r * m_gainR * m_gainR;
        }
        return;
    }
    const float target = m_depth.load(relaxed) * 1.3f;
    float step = (target - m_currentDepth) * dezipStep();
    if (std::fabs(step) < 1e-6f) {
        m_currentDepth = target;
        step = 0.0f;
    }
    const auto wave = [](float phase) {
        const float x = 2.0f * phase - 1.0f;
        return x - x * x * x + 0.3849f;
    };
    for (long i = 0; i < frames; ++i) {
        m_phase = advance(m_phase, increment);
        float phaseR = m_phase + rightOffset;
        if (phaseR > 1.0f)
            phaseR -= 1.0f;
        m_gainL += (1.0f - wave(m_phase) * m_currentDepth - m_gainL) * 0.003f;
        m_gainR += (1.0f - wave(phaseR) * m_currentDepth - m_gainR) * 0.003f;
        m_currentDepth += step;
        const float l = inL[i];
        const float r = inR[i];
        outL[i] = l * m_gainL;
        outR[i] = r * m_gainR;
    }
}
