#include "soundengine/parts/effects/utility/metronome.h"

#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqstreammanager.h"

#include <cmath>
#include <vector>

namespace
{

struct MetronomeTypes {
    qkParameterTypeExp pitch { 250.0f, 4000.0f, "%.0f", "Hz" };
    qkParameterTypeOff123 outputBus { 16, "Patch" };
};

const MetronomeTypes& types()
{
    static const MetronomeTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const MetronomeTypes& t = types();
    return {
        entry("On", "On", 0.0f, &ZqEffect::P_OffOn()),
        entry("Level", "Level", 0.5f, &ZqEffect::P_dB_0()),
        entry("Decay", "Decay", 0.5f, &ZqEffect::P_Percent()),
        entry("Pitch", "Pitch", 0.5f, &t.pitch),
        entry("Accent", "Accent Level", 0.2f, &ZqEffect::P_Percent()),
        entry("AccentPitch", "Accent Pitch", 0.5f, &ZqEffect::P_Percent()),
        entry("OutputBus", "Output Bus", 0.0f, &t.outputBus),
    };
}

// Up to two octaves above the normal click.
constexpr float kTwoOctaves = 1.3863f;

} // namespace

Metronome::Metronome(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    if (ZqPatch* patch = parent ? ZqPatch::getZqPatch(parent) : nullptr) {
        m_streams = patch->getStreamManager();
        m_patchParent = patch->getParent();
    }
    for (long i = 0; i < kParameters; ++i)
        derive(i);
}

Metronome::~Metronome() = default;

void Metronome::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
}

void Metronome::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (index < 0 || index >= kParameters)
        return;
    const float rate = sampleRate();
    const float v = getParameter(index);
    switch (index) {
    case kOn:
    case kLevel: {
        const bool on = getParameter(kOn) >= 0.5f;
        const float level = getParameter(kLevel);
        m_on.store(on, relaxed);
        m_level.store(on ? level * level : 0.0f, relaxed);
        break;
    }
    case kDecay:
        m_decay.store(std::exp(-std::exp(7.0f - 4.5f * v) / rate), relaxed);
        break;
    case kPitch:
    case kAccentPitch: {
        const float normal = rate / types().pitch.value2float(getParameter(kPitch));
        m_normalHalf.store(normal, relaxed);
        m_accentHalf.store(std::exp(-kTwoOctaves * getParameter(kAccentPitch)) * normal, relaxed);
        break;
    }
    case kAccent:
        m_accent.store(0.7f * v, relaxed);
        break;
    case kOutputBus:
        m_bus.store(types().outputBus.value2int(v), relaxed);
        break;
    default:
        break;
    }
}

void Metronome::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    m_reportedOn = false;
    m_click = 0.0f;
}

void Metronome::report() noexcept
{
    const bool on = m_on.load(std::memory_order_relaxed);
    if (on == m_reportedOn || !m_patchParent)
        return;
    m_reportedOn = on;
    const unsigned char state = on ? 1 : 0;
    (void)m_patchParent->setData(qkFourCC("play"), &state, 1);
}

void Metronome::startClick(bool accent) noexcept
{
    const float amount = m_accent.load(std::memory_order_relaxed);
    m_halfPeriod = accent ? m_accentHalf.load(std::memory_order_relaxed) : m_normalHalf.load(std::memory_order_relaxed);
    m_countdown = m_halfPeriod;
    m_click = (accent ? 1.0f + amount : 1.0f - amount) * m_level.load(std::memory_order_relaxed);
}

void Metronome::render(float** outputs, long frames, long offset) noexcept
{
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    const float decay = m_decay.load(std::memory_order_relaxed);
    for (long j = 0; j < frames; ++j) {
        m_countdown -= 1.0f;
        if (m_countdown < 0.0f) {
            m_click = -m_click;
            m_countdown += m_halfPeriod;
        }
        m_click *= decay;
        left[j] += m_click;
        right[j] += m_click;
    }
}

void Metronome::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    (void)in;
    report();
    if (m_level.load(std::memory_order_relaxed) < kQuiet) {
        m_click = 0.0f;
        return;
    }
    const int bus = m_bus.load(std::memory_order_relaxed);
    float** target = out;
    if (bus >= 1 && m_streams)
        target = ZqPatch::busesOpenFor(getParent()) ? m_streams->getOutputBuffers(bus - 1, 2) : nullptr;
    if (!target || !target[0] || !target[1] || frames <= 0)
        return;
    const bool own = target == out;

    // The next eighth of the song position, counted from one frame before the block.
    long clickAt = frames;
    bool accent = false;
    if (const qkStreamInfo* s = streamInfo()) {
        const double perBar = std::trunc(2.0 * s->getBeatsPerBar() + 0.5);
        const double p = 2.0 * (s->getCurrentBeat() - s->getReferenceBeat() - s->getBeatsPerFrame());
        const double i = std::trunc(p);
        const double f = p - i;
        const double k = f >= 0.0 ? i + 1.0 : i;
        const double fraction = f < 0.0 ? f + 1.0 : f;
        const double toClick = std::trunc(s->getFramesPerBeat() * (1.0 - fraction) * 0.5);
        const bool beat = std::fmod(k, 2.0) == 0.0 || std::fmod(perBar, 2.0) != 0.0;
        if (beat && std::isfinite(toClick) && toClick >= 0.0 && toClick < static_cast<double>(frames)) {
            clickAt = static_cast<long>(toClick);
            accent = perBar >= 1.0 && std::fmod(k, perBar) == 0.0;
        }
    }

    bool wrote = false;
    if (clickAt >= frames) {
        if (std::fabs(m_click) > kQuiet) {
            render(target, frames, offset);
            wrote = true;
        }
    } else {
        if (clickAt > 0 && std::fabs(m_click) > kQuiet) {
            render(target, clickAt, offset);
            wrote = true;
        }
        startClick(accent);
        if (std::fabs(m_click) > kQuiet) {
            render(target, frames - clickAt, offset + clickAt);
            wrote = true;
        }
    }
    if (own && wrote)
        flags &= ~kOutputSilent;
}
