#include "engine/effects/vantorbrake.h"

#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

std::vector<qkParameterInfo> parameterTable()
{
    return {
        { "Brake", 0.0f, &ZqEffect::P_OffOn() },
        { "Speed", 0.5f, &ZqEffect::P_Percent() },
    };
}

std::size_t framesFor(float rate)
{
    return static_cast<std::size_t>(rate * VantorBrakeAlgo::kBufferSeconds);
}

} // namespace

// --- the algorithm ----------------------------------------------------------------

VantorBrakeAlgo::VantorBrakeAlgo(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    prepare(std::max(kPreparedRate, sampleRate()));
    m_length = static_cast<int>(std::min(framesFor(sampleRate()), capacity()));
}

VantorBrakeAlgo::~VantorBrakeAlgo() = default;

void VantorBrakeAlgo::prepare(float rate)
{
    const std::size_t frames = framesFor(rate);
    if (frames > capacity()) {
        m_left.reset(frames);
        m_right.reset(frames);
    }
}

void VantorBrakeAlgo::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    const float v = getParameter(index);
    if (index == kSpeed)
        m_brakeTime.store(kBufferSeconds * std::exp((v - 1.0f) * 5.29832f), std::memory_order_relaxed);
    else if (index == kBrake)
        brakeStateChanged(v >= 0.5f);
}

void VantorBrakeAlgo::brakeStateChanged(bool on) noexcept
{
    m_braking.store(on, std::memory_order_relaxed);
    m_requests.fetch_add(1, std::memory_order_release);
}

void VantorBrakeAlgo::takeRequest() noexcept
{
    const std::uint32_t requests = m_requests.load(std::memory_order_acquire);
    if (requests == m_requestsTaken)
        return;
    m_requestsTaken = requests;
    const float rate = sampleRate();
    if (m_braking.load(std::memory_order_relaxed)) {
        m_read = static_cast<float>(m_write);
        m_speed = 1.0f;
        m_gain = 1.0f;
        m_speedStep = 1.0f / ((brakeTime() + 0.001f) * rate);
        m_gainStep = 1000.0f / rate;
        m_mode = kBraking;
    } else {
        m_fade = 0.0f;
        m_fadeStep = 1000.0f / rate;
        m_mode = kResuming;
    }
}

void VantorBrakeAlgo::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float v = getParameter(kSpeed);
    m_brakeTime.store(kBufferSeconds * std::exp((v - 1.0f) * 5.29832f), std::memory_order_relaxed);
    brakeStateChanged(getParameter(kBrake) >= 0.5f);
    // Sized on the control side: a rate beyond it keeps the room there is.
    m_length = static_cast<int>(std::min(framesFor(sampleRate()), capacity()));
    resetState();
}

void VantorBrakeAlgo::resetState() noexcept
{
    m_left.clear(static_cast<std::size_t>(m_length));
    m_right.clear(static_cast<std::size_t>(m_length));
    m_write = 0;
    m_read = 0.0f;
}

void VantorBrakeAlgo::fillBuffer(const float* left, const float* right, long frames) noexcept
{
    float* l = m_left.data();
    float* r = m_right.data();
    for (long i = 0; i < frames; ++i) {
        l[m_write] = left[i];
        r[m_write] = right[i];
        if (++m_write >= m_length)
            m_write = 0;
    }
}

void VantorBrakeAlgo::processInactive(
    const float* inL, const float* inR, float* outL, float* outR, long frames) noexcept
{
    if (outL != inL)
        std::memmove(outL, inL, sizeof(float) * static_cast<std::size_t>(frames));
    if (outR != inR)
        std::memmove(outR, inR, sizeof(float) * static_cast<std::size_t>(frames));
}

void VantorBrakeAlgo::brakingStep(float& left, float& right) noexcept
{
    const auto length = static_cast<float>(m_length);
    const int i = std::min(static_cast<int>(m_read), m_length - 1);
    const float f = m_read - static_cast<float>(i);
    const int j = (i + 1) % m_length;
    const float* l = m_left.data();
    const float* r = m_right.data();
    left = l[j] * f + l[i] * (1.0f - f);
    right = r[j] * f + r[i] * (1.0f - f);
    m_read = std::fmod(m_read + m_speed, length);
    m_speed -= m_speedStep;
    if (m_speed <= 0.0f) {
        m_speed = 0.0f;
        left *= m_gain;
        right *= m_gain;
        m_gain = std::max(0.0f, m_gain - m_gainStep);
    }
}

void VantorBrakeAlgo::processBraking(float* outL, float* outR, long frames) noexcept
{
    for (long i = 0; i < frames; ++i)
        brakingStep(outL[i], outR[i]);
}

void VantorBrakeAlgo::processResuming(
    const float* inL, const float* inR, float* outL, float* outR, long frames) noexcept
{
    for (long i = 0; i < frames; ++i) {
        if (m_mode != kResuming) {
            processInactive(inL + i, inR + i, outL + i, outR + i, frames - i);
            return;
        }
        float l = 0.0f;
        float r = 0.0f;
        brakingStep(l, r);
        const float x = inL[i];
        const float y = inR[i];
        outL[i] = m_fade * x + (1.0f - m_fade) * l;
        outR[i] = m_fade * y + (1.0f - m_fade) * r;
        m_fade += m_fadeStep;
        if (m_fade >= 1.0f) {
            m_fade = 1.0f;
            m_mode = kPassThrough;
        }
    }
}

void VantorBrakeAlgo::render(float** in, float** out, long frames, long&, long offset) noexcept
{
    if (frames <= 0)
        return;
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    if (m_length <= 1) {
        processInactive(inL, inR, outL, outR, frames);
        return;
    }
    takeRequest();
    fillBuffer(inL, inR, frames);
    switch (m_mode) {
    case kBraking:
        processBraking(outL, outR, frames);
        break;
    case kResuming:
        processResuming(inL, inR, outL, outR, frames);
        break;
    default:
        processInactive(inL, inR, outL, outR, frames);
        break;
    }
}

// --- the node ---------------------------------------------------------------------

VantorBrake::VantorBrake(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type)
    : VantorEffect(parent, name, map, type, false)
{
}

ulvo::refptr<VantorEffect> VantorBrake::create(
    ulvo::INode* parent, const QString& name, StateMap* map, const QString& type)
{
    return ulvo::refptr<VantorEffect>(new VantorBrake(parent, name, map, type));
}

VantorBrakeAlgo* VantorBrake::algo(unsigned int deck) const
{
    return algoOf<VantorBrakeAlgo>(deck);
}

void VantorBrake::init()
{
    using Algo = VantorBrakeAlgo;
    createDsps([] { return std::make_unique<Algo>(); });
    bridgeLastAlgo();
    constexpr int kOptions = Observe | Listed;
    constexpr int kMode = 11;
    (void)_wrapParam(Algo::kBrake, "Brake", TwoStateTranslator::createInitialState(false, false, "Off", "On", false),
        kOptions, kMode);
    (void)_wrapParam(Algo::kSpeed, "Speed",
        NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 100.0f, -1.0f, "%.0f %%", 0), kOptions, kMode);
    forceStateChanged(false);
}

void VantorBrake::setupStandardSmartControls()
{
    (void)setupStandardParameterRouting("Knob1", "Speed");
    (void)setupStandardParameterRouting("Button1", "Active");
    (void)setupStandardParameterRouting("Button2", "Brake");
}
