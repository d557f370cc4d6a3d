#include "soundengine/parts/effects/pumper.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

const qkParameterTypeBiSquared& shiftType()
{
    static const qkParameterTypeBiSquared type(100.0f, "ms", "%.1f");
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
    std::vector<qkParameterInfo> table {
        qkParameterInfo::withDisplay("Depth", "Depth", 0.8f, percent),
        qkParameterInfo::withDisplay("AttackTime", "Attack Time", 0.05f, percent),
        qkParameterInfo::withDisplay("HoldTime", "Hold Time", 0.1f, percent),
        qkParameterInfo::withDisplay("ReleaseTime", "Release Time", 0.6f, percent),
        qkParameterInfo::withDisplay("ReleaseShape", "Release Shape", 0.1f, percent),
        qkParameterInfo::withDisplay("AutoOn", "Auto Trigger", 1.0f, onOff),
        qkParameterInfo::withDisplay("Shift", "Trigger Offset", 0.5f, &shiftType()),
        qkParameterInfo::withDisplay("Speed", "Speed", 0.3f, &speedType()),
        qkParameterInfo::withDisplay("Trigger", "Manual Trigger", 0.0f, onOff),
    };
    table[Pumper::kSpeed].flags = 2;
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i].index = static_cast<std::int32_t>(i);
    return table;
}

// 0.9^(kCurveScale × y) = 0.01^y.
float curve(float y) noexcept
{
    return std::exp(Pumper::kLogBase * Pumper::kCurveScale * y);
}

} // namespace

Pumper::Pumper(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    for (long i = 0; i < kTrigger; ++i)
        apply(i, getParameter(i));
    m_curveChanges.store(0, std::memory_order_relaxed);
    m_countdown = 22050;
    m_floor = m_floorTarget.load(std::memory_order_relaxed);
}

Pumper::~Pumper() = default;

const char* Pumper::getData(long id, long& size)
{
    size = 0;
    if (id == kCurveChanges) {
        m_curveChangesOut = static_cast<std::int32_t>(m_curveChanges.load(std::memory_order_relaxed) & 0xFFFFFFFF);
        size = 4;
        return reinterpret_cast<const char*>(&m_curveChangesOut);
    }
    if (id == kSecondsSinceTrigger) {
        m_secondsOut = m_secondsSinceTrigger.load(std::memory_order_relaxed);
        size = 4;
        return reinterpret_cast<const char*>(&m_secondsOut);
    }
    return nullptr;
}

void Pumper::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters || !std::isfinite(value))
        return;
    qkDSP::setParameter(index, value);
    if (index == kTrigger) {
        if (getParameter(kTrigger) > 0.0f)
            (void)m_commands.push(Command::Trigger);
        // A momentary button: it reads back 0 at once.
        storeParameter(kTrigger, 0.0f);
        return;
    }
    apply(index, getParameter(index));
    if (index <= kReleaseShape)
        m_curveChanges.fetch_add(1, std::memory_order_relaxed);
    if (index == kAutoOn)
        (void)m_commands.push(Command::Rearm);
}

void Pumper::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float rate = sampleRate();
    switch (index) {
    case kDepth:
        m_floorTarget.store((1.0f - v) * (1.0f - v), relaxed);
        break;
    case kAttackTime:
        m_rates[kAttack].store(1.0f / (v + 0.01f) / (rate * 0.1f), relaxed);
        break;
    case kHoldTime:
        m_rates[kHold].store(1.0f / (v * v + 0.001f) / (rate * 0.5f), relaxed);
        break;
    case kReleaseTime:
        m_rates[kRelease].store(1.0f / (v * v + 0.01f) / rate, relaxed);
        break;
    case kReleaseShape:
        m_exponent.store(std::pow(100.0f, v), relaxed);
        break;
    case kAutoOn:
        m_autoOn.store(v > 0.5f, relaxed);
        break;
    case kShift:
        m_shiftMs.store(shiftType().value2float(v), relaxed);
        break;
    case kSpeed: {
        const int entry = std::clamp(speedType().value2int(v), 0, 10);
        m_triggersPerBeat.store(triggersPerBeat[static_cast<std::size_t>(entry)], relaxed);
        break;
    }
    default:
        break;
    }
}

void Pumper::takeFramesPerBeat() noexcept
{
    const qkStreamInfo* stream = streamInfo();
    if (!stream)
        return;
    const double tempo = stream->getBeatsPerMinute();
    const double fpb = static_cast<double>(stream->getSampleRate()) * 60.0 / tempo;
    // No grid while the tempo is not positive and finite.
    m_framesPerBeat = tempo > 0.0 && std::isfinite(fpb) && fpb > 0.0 ? static_cast<float>(fpb) : 0.0f;
}

bool Pumper::gridUsable() const noexcept
{
    const qkStreamInfo* stream = streamInfo();
    if (!stream || !(m_framesPerBeat > 0.0f))
        return false;
    const double bar = stream->getBeatsPerBar();
    const double position = stream->getCurrentBeat() - stream->getReferenceBeat();
    return bar > 0.0 && std::isfinite(bar) && std::isfinite(position);
}

std::int64_t Pumper::getNextTriggerFrames(long frameInBlock) const noexcept
{
    if (!gridUsable())
        return kNoTrigger;
    const qkStreamInfo* stream = streamInfo();
    const auto position = static_cast<float>(stream->getCurrentBeat() - stream->getReferenceBeat()
        + static_cast<double>(frameInBlock) / static_cast<double>(m_framesPerBeat));
    const auto bar = static_cast<float>(stream->getBeatsPerBar());
    float b = std::fmod(position, bar);
    if (b < 0.0f)
        b = std::fabs(bar) + b;
    const float period = 1.0f / m_triggersPerBeat.load(std::memory_order_relaxed);
    float remaining = period - std::fmod(b, period);
    // Less than 0.01 beat past a grid point: due now.
    if (remaining > period - 0.01f)
        remaining -= period;
    const std::int64_t frames = static_cast<std::int64_t>(remaining * m_framesPerBeat)
        + static_cast<std::int64_t>(m_shiftMs.load(std::memory_order_relaxed) * sampleRate() * 0.001f);
    return std::max<std::int64_t>(frames, 1);
}

std::int64_t Pumper::framesAfterTrigger(long frameInBlock) const noexcept
{
    if (!gridUsable())
        return kNoTrigger;
    // The grid point the trigger served lies the shift before the trigger's
    // own frame; the next one is a period on (or the bar's restart).
    const qkStreamInfo* stream = streamInfo();
    const double fpb = static_cast<double>(m_framesPerBeat);
    const double shiftBeats
        = static_cast<double>(m_shiftMs.load(std::memory_order_relaxed)) * 0.001 * sampleRate() / fpb;
    const double served
        = stream->getCurrentBeat() - stream->getReferenceBeat() + static_cast<double>(frameInBlock) / fpb - shiftBeats;
    const double bar = stream->getBeatsPerBar();
    double b = std::fmod(served, bar);
    if (b < 0.0)
        b += bar;
    const double period = 1.0 / static_cast<double>(m_triggersPerBeat.load(std::memory_order_relaxed));
    double remaining = period - std::fmod(b, period);
    // Just short of the point it served: the next one is a period later.
    if (remaining < 0.5 * period)
        remaining += period;
    return std::max<std::int64_t>(std::llround(remaining * fpb), 1);
}

void Pumper::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    takeFramesPerBeat();
    for (long i = 0; i < kTrigger; ++i)
        apply(i, getParameter(i));
    // What is queued was meant for the stream before; a reset starts over.
    Command dropped {};
    while (m_commands.pop(dropped)) { }
    if (streamInfo())
        m_countdown = m_autoOn.load(std::memory_order_relaxed) ? getNextTriggerFrames() : kNoTrigger;
    m_floor = m_floorTarget.load(std::memory_order_relaxed);
    m_gain = 1.0f;
    m_range = 1.0f - m_floor;
}

void Pumper::resync(long flags, double beatJump) noexcept
{
    if (!streamInfo())
        return;
    takeFramesPerBeat();
    if (beatJump < -0.01 || beatJump > 0.01 || (flags & (kResyncStopped | kResyncRunning)) != 0)
        m_countdown = m_autoOn.load(std::memory_order_relaxed) ? getNextTriggerFrames() : kNoTrigger;
}

void Pumper::drainCommands() noexcept
{
    Command command {};
    while (m_commands.pop(command)) {
        switch (command) {
        case Command::Trigger:
            trigger();
            m_lastEnvelope = std::min(m_lastEnvelope, 1.0f);
            break;
        case Command::Rearm:
            m_countdown = m_autoOn.load(std::memory_order_relaxed) ? getNextTriggerFrames() : kNoTrigger;
            break;
        }
    }
    // A grid that was unusable (tempo or bar 0) is taken up once it is usable.
    if (m_countdown == kNoTrigger && m_autoOn.load(std::memory_order_relaxed) && gridUsable())
        m_countdown = getNextTriggerFrames();
}

void Pumper::trigger() noexcept
{
    m_floor = m_floorTarget.load(std::memory_order_relaxed);
    if (m_floor > m_gain)
        m_gain = m_floor;
    m_range = m_gain - m_floor;
    m_stage = kAttack;
    m_progress = 0.0f;
    m_secondsSinceTrigger.store(0.0f, std::memory_order_relaxed);
}

float Pumper::envelopeValue() noexcept
{
    switch (m_stage) {
    case kAttack:
        return std::min(m_lastEnvelope, curve(m_progress));
    case kHold:
        return kHoldLevel;
    case kRelease: {
        if (m_segmentPhase >= 1.0f) {
            m_previousPoint = m_nextPoint;
            const float ahead
                = std::max(0.0f, 1.0f - (m_progress + 20.0f * m_rates[kRelease].load(std::memory_order_relaxed)));
            m_nextPoint = curve(std::pow(ahead, m_exponent.load(std::memory_order_relaxed)));
            m_segmentPhase = 0.0f;
        }
        const float value = (1.0f - m_segmentPhase) * m_previousPoint + m_segmentPhase * m_nextPoint;
        m_segmentPhase += 0.05f;
        return value;
    }
    default:
        return 1.0f;
    }
}

void Pumper::advance() noexcept
{
    if (m_progress < 1.0f) {
        m_progress += m_rates[static_cast<std::size_t>(m_stage)].load(std::memory_order_relaxed);
        return;
    }
    switch (m_stage) {
    case kAttack:
        m_stage = kHold;
        m_progress = 0.0f;
        m_range = 1.0f - m_gain;
        break;
    case kHold:
        m_stage = kRelease;
        m_progress = 0.0f;
        m_range = 1.0f - m_floor;
        m_previousPoint = m_nextPoint = kReleaseStartLevel;
        m_segmentPhase = 1.0f;
        break;
    case kRelease:
        m_stage = kIdle;
        m_progress = 0.0f;
        m_range = 1.0f - m_floor;
        break;
    default:
        // Idle before the first trigger.
        m_range = 1.0f - m_floor;
        break;
    }
}

void Pumper::render(float** in, float** out, long frames, long&, long offset) noexcept
{
    if (frames <= 0)
        return;
    drainCommands();
    const bool automatic = m_autoOn.load(std::memory_order_relaxed);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (long i = 0; i < frames; ++i) {
        float envelope = 0.0f;
        if (m_countdown == 0) {
            // The next countdown runs from this frame's own position.
            m_countdown = automatic ? framesAfterTrigger(offset + i) : kNoTrigger;
            trigger();
            envelope = std::min(m_lastEnvelope, 1.0f);
        } else {
            envelope = envelopeValue();
        }
        m_lastEnvelope = envelope;
        m_gain = envelope * m_range + m_floor;
        outL[i] = m_gain * inL[i];
        outR[i] = m_gain * inR[i];
        advance();
        if (m_countdown > 0)
            --m_countdown;
    }
    const float seconds = m_secondsSinceTrigger.load(std::memory_order_relaxed);
    m_secondsSinceTrigger.store(seconds + static_cast<float>(frames) * samplePeriod(), std::memory_order_relaxed);
}
