#include "engine/effects/vantordynamicdelay.h"

#include "engine/effects/effectinitialstates.h"
#include "engine/effects/effectparametertypes.h"

#include "state/translators/bilineartranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

const char* const kModes = "Mono|Stereo|Cross";

// The delay's own types, built once.
const qkParameterTypeSquared& timeType()
{
    static const qkParameterTypeSquared type(1.0f, VantorDynamicDelayAlgo::MAX_DELAY_SEC * 1000.0f, "%.0f", "ms");
    return type;
}
const qkParameterType& modeType()
{
    static const qkParameterTypeString type(effecttypes::split(kModes));
    return type;
}
const qkParameterTypeExp& envRateType()
{
    static const qkParameterTypeExp type(0.01f, 1.0f, "%.0f", "s");
    return type;
}
const qkParameterTypeFloat& ratioType()
{
    static const qkParameterTypeFloat type(0.0f, 1.0f, "%.2f", "");
    return type;
}
std::vector<qkParameterInfo> parameterTable()
{
    const qkParameterType* percent = &ZqEffect::P_Percent();
    const qkParameterType* bipolar = &ZqEffect::P_Bipolar();
    return {
        { "Mode", 0.0f, &modeType() },
        { "Sync", 1.0f, &ZqEffect::P_OffOn() },
        { "Time", 0.624f, &timeType() },
        { "Feedback", 0.5f, percent },
        { "Ratio", 0.5f, &ratioType() },
        { "Width", 1.0f, percent },
        { "LowCut", 0.0f, &ZqEffect::P_LowCut() },
        { "HighCut", 1.0f, &ZqEffect::P_HighCut() },
        { "EnvFbk", 0.5f, bipolar },
        { "EnvMix", 0.0f, bipolar },
        { "EnvRate", 0.5f, &envRateType() },
        { "Mix", 0.5f, percent },
        { "WetSend", 1.0f, &ZqEffect::P_dB_0() },
    };
}

int framesFor(float rate)
{
    return 2 * static_cast<int>(VantorDynamicDelayAlgo::MAX_DELAY_SEC * rate);
}

} // namespace

// --- the algorithm ----------------------------------------------------------------

VantorDynamicDelayAlgo::VantorDynamicDelayAlgo(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    m_timeInfo = *qkDSP::getParameterInfo(kTime);
    prepare(std::max(kPreparedRate, sampleRate()));
    m_length = std::min(framesFor(sampleRate()), static_cast<int>(m_buffer.count()));
    m_sharedLength.store(m_length, std::memory_order_relaxed);
    m_silenceHold = m_length;
    publish();
}

VantorDynamicDelayAlgo::~VantorDynamicDelayAlgo() = default;

void VantorDynamicDelayAlgo::prepare(float rate)
{
    const auto floats = static_cast<std::size_t>(framesFor(rate));
    if (floats > m_buffer.count())
        m_buffer.reset(floats);
}

const qkParameterInfo* VantorDynamicDelayAlgo::getParameterInfo(long index)
{
    if (index != kTime)
        return qkDSP::getParameterInfo(index);
    m_timeInfo.type = m_synced.load(std::memory_order_relaxed) ? &effecttypes::rateChoices()
                                                               : static_cast<const qkParameterType*>(&timeType());
    return &m_timeInfo;
}

void VantorDynamicDelayAlgo::setParameter(long index, float value)
{
    const std::lock_guard<std::recursive_mutex> writer(m_writer);
    qkDSP::setParameter(index, value);
    if (index < 0 || index >= kParameters)
        return;
    apply(index, getParameter(index));
    publish();
    m_changes.fetch_add(1, std::memory_order_release);
    if (index == kSync)
        notifyObservers(qkObserver::kParameterChanged, kTime, getParameter(kTime), nullptr, 0);
}

void VantorDynamicDelayAlgo::publish() noexcept
{
    m_slots[static_cast<std::size_t>(m_back)] = m_pending;
    m_back = m_middle.exchange(m_back | kFresh, std::memory_order_acq_rel) & 3;
}

const VantorDynamicDelayAlgo::Data& VantorDynamicDelayAlgo::take() noexcept
{
    if ((m_middle.load(std::memory_order_relaxed) & kFresh) != 0)
        m_front = m_middle.exchange(m_front, std::memory_order_acq_rel) & 3;
    return m_slots[static_cast<std::size_t>(m_front)];
}

void VantorDynamicDelayAlgo::computeDelays() noexcept
{
    if (!streamInfo())
        return;
    const float v = getParameter(kTime);
    float base = 0.0f;
    if (m_pending.sync != 0) {
        base = static_cast<float>(streamFramesPerBeat())
            * delayBeats[static_cast<std::size_t>(effecttypes::choice(v, 6))];
        const auto length = static_cast<float>(m_sharedLength.load(std::memory_order_relaxed));
        while (base > 0.0f && 2.0f * std::trunc(base) > length)
            base *= 0.5f;
    } else {
        base = (1.0f + 3999.0f * v * v) * 0.001f * sampleRate();
    }
    float r = getParameter(kRatio);
    if (r < 0.495f)
        r *= 1.010101f;
    else if (r >= 0.505f)
        r = 1.0f - (1.0f - r) * 1.010101f;
    else
        r = 0.5f;
    m_pending.leftDelay = 2 * static_cast<int>(r > 0.5f ? base : (r + 0.5f) * base);
    m_pending.rightDelay = 2 * static_cast<int>(r < 0.5f ? base : (1.5f - r) * base) - 1;
}

void VantorDynamicDelayAlgo::apply(long index, float v) noexcept
{
    Data& p = m_pending;
    const float rate = sampleRate();
    switch (index) {
    case kMode:
        p.mode = effecttypes::choice(v, 2);
        apply(kFeedback, getParameter(kFeedback));
        break;
    case kSync:
        p.sync = v >= 0.5f ? 1 : 0;
        m_synced.store(p.sync != 0, std::memory_order_relaxed);
        apply(kTime, getParameter(kTime));
        break;
    case kTime:
        computeDelays();
        break;
    case kFeedback: {
        const float f = 0.95f * v;
        const float ratio = getParameter(kRatio);
        if (p.mode == kStereo && v > 0.05f) {
            const float other = std::pow(f, 1.0f - std::fabs(ratio - 0.5f));
            p.leftFeedback = ratio >= 0.5f ? f : other;
            p.rightFeedback = ratio >= 0.5f ? other : f;
            m_cross.store(0.0f, std::memory_order_relaxed);
        } else {
            p.leftFeedback = f;
            p.rightFeedback = f;
            m_cross.store(p.mode == kCross ? 1.0f : 0.0f, std::memory_order_relaxed);
        }
        break;
    }
    case kRatio:
        apply(kFeedback, getParameter(kFeedback));
        computeDelays();
        break;
    case kWidth:
        p.width = 0.5f - 0.5f * v * v;
        break;
    case kLowCut:
        p.lowCut = onePoleCoeff(ZqEffect::P_LowCut().value2float(v) / rate);
        break;
    case kHighCut:
        p.highCut = v > 0.99f ? 1.0f : onePoleCoeff(ZqEffect::P_HighCut().value2float(v) / rate);
        break;
    case kEnvFbk:
    case kEnvMix: {
        const float d = v - 0.5f;
        const float depth = 40.0f * d * std::fabs(d);
        const float offset = d > 0.0f ? 1.0f - 2.2f * d : 1.0f;
        if (index == kEnvFbk) {
            p.feedbackEnvelopeDepth = depth;
            p.feedbackEnvelopeOffset = offset;
        } else {
            p.mixEnvelopeDepth = depth;
            p.mixEnvelopeOffset = offset;
        }
        break;
    }
    case kEnvRate:
        p.envelopeRate = 1.0f - std::exp(-std::exp(5.0f - 4.0f * v) / rate);
        break;
    case kMix: {
        const float wet = std::min(1.0f, 2.0f * v);
        const float dry = std::min(1.0f, 2.0f - 2.0f * v);
        p.wetGain = wet * wet;
        p.dryGain = dry * dry;
        break;
    }
    case kWetSend:
        p.wetSend = v * v;
        break;
    default:
        break;
    }
}

bool VantorDynamicDelayAlgo::setData(long id, const void*, long)
{
    if (id != kUnsyncId)
        return false;
    setParameter(kSync, 0.0f);
    return true;
}

void VantorDynamicDelayAlgo::idle()
{
    qkDSP::idle();
    const std::lock_guard<std::recursive_mutex> writer(m_writer);
    if (!m_reapply.load(std::memory_order_acquire)) {
        if (m_tempoChanged.exchange(false, std::memory_order_acq_rel) && m_synced.load(std::memory_order_relaxed))
            setParameter(kTime, getParameter(kTime));
        return;
    }
    m_tempoChanged.store(false, std::memory_order_relaxed);
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    // The rendering thread adopts the record whole at its next block.
    m_adopt.store(true, std::memory_order_release);
    m_reapply.store(false, std::memory_order_release);
}

void VantorDynamicDelayAlgo::adopt() noexcept
{
    const Data& r = take();
    takeLevels(r);
    m_currentLeft = m_targetLeft = clampDelay(r.leftDelay, 0);
    m_currentRight = m_targetRight = clampDelay(r.rightDelay, 1);
    m_position = 0.0f;
    m_taken = m_changes.load(std::memory_order_acquire);
    m_fadeIn = 0.0f;
}

void VantorDynamicDelayAlgo::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    // Sized on the control side: a rate beyond it keeps the room there is.
    m_length = std::min(framesFor(sampleRate()), static_cast<int>(m_buffer.count()));
    m_sharedLength.store(m_length, std::memory_order_relaxed);
    m_silenceHold = m_length;
    resetState();
    resetDezip();
    m_reapply.store(true, std::memory_order_release);
}

void VantorDynamicDelayAlgo::resetState() noexcept
{
    m_write = 0;
    m_buffer.clear(static_cast<std::size_t>(m_length));
    m_highCut = {};
    m_lowCut = {};
    m_hold = 0.0f;
    m_envelope = 0.0f;
}

void VantorDynamicDelayAlgo::takeLevels(const Data& r) noexcept
{
    m_current = { r.wetGain, r.dryGain, r.leftFeedback, r.rightFeedback, r.width, r.wetSend };
}

void VantorDynamicDelayAlgo::resetDezip() noexcept
{
    m_fadeIn = 1.0f;
    const Data& r = take();
    takeLevels(r);
    m_currentLeft = m_targetLeft = clampDelay(r.leftDelay, 0);
    m_currentRight = m_targetRight = clampDelay(r.rightDelay, 1);
    m_position = 0.0f;
    m_taken = m_changes.load(std::memory_order_acquire);
}

void VantorDynamicDelayAlgo::resync(long, double) noexcept
{
    // The record belongs to the control side: the next idle() follows the new tempo.
    if (m_synced.load(std::memory_order_relaxed))
        m_tempoChanged.store(true, std::memory_order_release);
}

int VantorDynamicDelayAlgo::clampDelay(int delay, int parity) const noexcept
{
    // Within the buffer and on the channel's slot, whatever the record holds.
    const int maximum = std::max(2, m_length - 2 + parity);
    int d = std::clamp(delay, 2 - parity, maximum);
    if ((d & 1) != parity)
        d -= 1;
    return std::max(d, parity == 0 ? 2 : 1);
}

int VantorDynamicDelayAlgo::tapIndex(int delay) const noexcept
{
    int at = m_write - delay;
    if (at < 0)
        at += m_length;
    return at;
}

float VantorDynamicDelayAlgo::envelope(float inL, float inR, float rate) noexcept
{
    float p = std::max(std::fabs(inR), std::fabs(inL) + DENORM);
    if (!(p > m_hold))
        p = (p - m_hold) * rate + m_hold;
    m_hold = p;
    m_envelope += (p - m_envelope) * rate;
    return m_envelope;
}

void VantorDynamicDelayAlgo::core(const Data& r, float inL, float inR, float tapL, float tapR, float feedbackTap,
    float& outL, float& outR, float fadeStep) noexcept
{
    // 1. High cut, then low cut.
    m_highCut[0] += (tapL - m_highCut[0]) * r.highCut;
    m_lowCut[0] += (m_highCut[0] - m_lowCut[0]) * r.lowCut;
    tapL = m_highCut[0] - m_lowCut[0];
    m_highCut[1] += (tapR - m_highCut[1]) * r.highCut;
    m_lowCut[1] += (m_highCut[1] - m_lowCut[1]) * r.lowCut;
    tapR = m_highCut[1] - m_lowCut[1];
    // 2.-3.
    const float env = envelope(inL, inR, r.envelopeRate);
    const float j = m_current.width * (tapL - tapR);
    const float m = std::clamp(env * r.mixEnvelopeDepth + r.mixEnvelopeOffset, 0.0f, 1.0f) * m_current.wet;
    outL = (tapL - j) * m + m_current.dry * inL;
    outR = (j + tapR) * m + m_current.dry * inR;
    // 4.
    const float k = std::clamp(env * r.feedbackEnvelopeDepth + r.feedbackEnvelopeOffset, 0.0f, 1.0f);
    m_fadeIn += fadeStep;
    // 5. Write.
    float* buf = m_buffer.data();
    if (r.mode == kMono) {
        // The feedback tap is the filtered tap of the longer delay.
        const float tap = feedbackTap > 0.0f ? tapR : tapL;
        const float w = m_current.leftFeedback * k * tap + (inL + inR) * 0.5f * m_fadeIn * m_current.wetSend + DENORM;
        buf[m_write] = w;
        buf[m_write + 1] = w;
    } else {
        const float cross = m_cross.load(std::memory_order_relaxed);
        const float a = m_current.leftFeedback * k * tapL + inL * m_current.wetSend + DENORM;
        const float b = m_current.rightFeedback * k * tapR + inR * m_current.wetSend + DENORM;
        const float c = (a - b) * cross;
        buf[m_write] = (a - c) * m_fadeIn;
        buf[m_write + 1] = (c + b) * m_fadeIn;
    }
    // 6.
    m_write += 2;
    if (m_write >= m_length)
        m_write = 0;
}

void VantorDynamicDelayAlgo::renderSteady(
    const Data& r, const float* const* in, float* const* out, long frames, float fadeStep) noexcept
{
    const float* buf = m_buffer.data();
    // The longer delay's tap feeds back in mono: the right one unless the right delay is shorter.
    const float useRight = m_currentRight < m_currentLeft ? 0.0f : 1.0f;
    for (long i = 0; i < frames; ++i) {
        const float tapL = buf[tapIndex(m_currentLeft)];
        const float tapR = buf[tapIndex(m_currentRight)];
        core(r, in[0][i], in[1][i], tapL, tapR, useRight, out[0][i], out[1][i], fadeStep);
    }
}

void VantorDynamicDelayAlgo::renderTransition(
    const Data& r, const float* const* in, float* const* out, long frames, float fadeStep) noexcept
{
    const float s = std::min(dezipStep(), (1.0f - m_position) / static_cast<float>(frames));
    if (m_position == 0.0f) {
        m_taken = m_changes.load(std::memory_order_acquire);
        m_targetLeft = clampDelay(r.leftDelay, 0);
        m_targetRight = clampDelay(r.rightDelay, 1);
    }
    const float share = s / std::max(1e-6f, 1.0f - m_position);
    const bool mono = r.mode == kMono;
    const Levels steps { (r.wetGain - m_current.wet) * share, (r.dryGain - m_current.dry) * share,
        (r.leftFeedback - m_current.leftFeedback) * share,
        mono ? 0.0f : (r.rightFeedback - m_current.rightFeedback) * share, (r.width - m_current.width) * share,
        (r.wetSend - m_current.wetSend) * share };
    const float* buf = m_buffer.data();
    const bool oldRight = !(m_currentRight < m_currentLeft);
    const bool newRight = !(m_targetRight < m_targetLeft);
    for (long i = 0; i < frames; ++i) {
        const float oldL = buf[tapIndex(m_currentLeft)];
        const float oldR = buf[tapIndex(m_currentRight)];
        const float newL = buf[tapIndex(m_targetLeft)];
        const float newR = buf[tapIndex(m_targetRight)];
        m_position += s;
        const float tapL = oldL + (newL - oldL) * m_position;
        const float tapR = oldR + (newR - oldR) * m_position;
        m_current.wet += steps.wet;
        m_current.dry += steps.dry;
        m_current.leftFeedback += steps.leftFeedback;
        m_current.rightFeedback += steps.rightFeedback;
        m_current.width += steps.width;
        m_current.wetSend += steps.wetSend;
        // In mono the fed-back tap follows the longer delay from the old taps to the new ones.
        const float useRight = (oldRight ? 1.0f - m_position : 0.0f) + (newRight ? m_position : 0.0f);
        core(r, in[0][i], in[1][i], tapL, tapR, useRight > 0.5f ? 1.0f : 0.0f, out[0][i], out[1][i], fadeStep);
    }
    if (mono)
        m_current.rightFeedback = r.rightFeedback;
    if (m_position > 0.99f) {
        takeLevels(r);
        m_currentLeft = m_targetLeft;
        m_currentRight = m_targetRight;
        m_position = 0.0f;
    }
}

void VantorDynamicDelayAlgo::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0)
        return;
    float* const output[2] = { out[0] + offset, out[1] + offset };
    const auto silence = [&] {
        std::memset(output[0], 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(output[1], 0, sizeof(float) * static_cast<std::size_t>(frames));
    };
    // 1. Silent until the next idle has re-applied the parameters.
    if (m_reapply.load(std::memory_order_acquire) || m_length < 4) {
        silence();
        return;
    }
    if (m_adopt.exchange(false, std::memory_order_acq_rel))
        adopt();
    // 2.-3.
    const Data& r = take();
    float fadeStep = (1.0f - m_fadeIn) * dezipStep();
    if (std::fabs(fadeStep) < SILENT) {
        m_fadeIn = 1.0f;
        fadeStep = 0.0f;
    }
    const float* const input[2] = { in[0] + offset, in[1] + offset };
    // 4.
    const bool transition = m_changes.load(std::memory_order_acquire) != m_taken || m_position != 0.0f;
    if (transition) {
        renderTransition(r, input, output, frames, fadeStep);
    } else {
        if ((flags & kInputSilent) == 0) {
            m_tailCounter = m_silenceHold;
        } else if (m_tailCounter >= 1) {
            m_tailCounter -= frames;
        } else {
            flags |= kOutputSilent;
            m_hold = 0.0f;
            m_envelope = 0.0f;
            m_fadeIn = 1.0f;
            silence();
            return;
        }
        renderSteady(r, input, output, frames, fadeStep);
    }
    // 5.
    flags &= ~kOutputSilent;
    if ((flags & kInputSilent) != 0 && !outputIsSilent(out, frames, offset, 2, SILENT))
        m_tailCounter = m_silenceHold;
}

// --- the node ---------------------------------------------------------------------

VantorDynDelay::VantorDynDelay(
    ulvo::INode* parent, const QString& name, StateMap* map, const QString& type, bool synced)
    : VantorEffect(parent, name, map, type, synced)
{
}

VantorDynamicDelayAlgo* VantorDynDelay::algo(unsigned int deck) const
{
    return algoOf<VantorDynamicDelayAlgo>(deck);
}

void VantorDynDelay::init()
{
    using Algo = VantorDynamicDelayAlgo;
    createDsps([] { return std::make_unique<Algo>(); });
    bridgeLastAlgo();
    setSyncParameterIndex(Algo::kTime);
    _setParameter(Algo::kSync, isSynced() ? 1.0f : 0.0f);

    constexpr int kOptions = Observe | Listed;
    constexpr int kMode = 11;
    using Curve = NormalizedFloatTranslator::Curve;
    (void)_wrapParam(Algo::kMode, "Mode",
        StringListTranslator::createInitialStateUtf8(0, 0, effecttypes::split(kModes), 0, false), kOptions, kMode);
    if (!isSynced() && numberOfDsps() > 0) {
        const float t = algo(numberOfDsps() - 1)->getParameter(Algo::kTime);
        (void)_wrapParam(
            Algo::kTime, "Time", effecttypes::rangeState(t, 1.0f, 1000.0f, "%.0f ms", Curve::kSquare), kOptions, kMode);
    }
    (void)_wrapParam(Algo::kFeedback, "Feedback",
        effecttypes::rangeState(0.5f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear), kOptions, kMode);
    (void)_wrapParam(
        Algo::kRatio, "Ratio", effecttypes::rangeState(0.5f, 0.0f, 1.0f, "", Curve::kBalance), kOptions, kMode);
    (void)_wrapParam(
        Algo::kWidth, "Width", effecttypes::rangeState(1.0f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear), kOptions, kMode);
    (void)_wrapParam(Algo::kLowCut, "LowCut",
        effecttypes::rangeState(0.0f, 20.0f, 1000.0f, "%.0f Hz", Curve::kLogarithmic), kOptions, kMode);
    (void)_wrapParam(Algo::kHighCut, "HighCut",
        effecttypes::rangeState(1.0f, 1000.0f, 20000.0f, "%.0f Hz", Curve::kLogarithmic), kOptions, kMode);
    (void)_wrapParam(Algo::kEnvFbk, "EnvFbk", effecttypes::bipolarPercentState(), kOptions, kMode);
    (void)_wrapParam(Algo::kEnvMix, "EnvMix", effecttypes::bipolarPercentState(), kOptions, kMode);
    (void)_wrapParam(Algo::kEnvRate, "EnvRate",
        effecttypes::rangeState(0.5f, 0.01f, 1.0f, "%.0f s", Curve::kLogarithmic), kOptions, kMode);
    (void)_wrapParam(
        Algo::kMix, "Mix", effecttypes::rangeState(0.5f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear), kOptions, kMode);
    (void)_wrapParam(Algo::kWetSend, "WetSend",
        effecttypes::rangeState(1.0f, 0.0f, 0.0f, "%.1f dB", Curve::kDecibelToGain), kOptions, kMode);
    forceStateChanged(false);
}

void VantorDynDelay::setupStandardSmartControls()
{
    (void)setupStandardParameterRouting("Knob1", "Mix");
    (void)setupStandardParameterRouting("Knob2", "Mode");
    (void)setupStandardParameterRouting("Knob3", "Ratio");
    (void)setupStandardParameterRouting("Button1", "Active");
}
