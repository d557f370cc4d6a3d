#include "soundengine/parts/dj/djdualfilter.h"

#include <algorithm>
#include <cmath>

using ulvoFilter::FilterSosCoeffs;

// ---- stages

void StereoDualFilter::TwoPoleFilterStage::renderInPlace(float* left, float* right) noexcept
{
    *left = m_sections[0].processSample(*left);
    *right = m_sections[1].processSample(*right);
}

void StereoDualFilter::TwoPoleFilterStage::setCoefficients(const FilterSosCoeffs& coefficients) noexcept
{
    for (auto& section : m_sections)
        section.setCoefficients(coefficients);
}

void StereoDualFilter::TwoPoleFilterStage::reset() noexcept
{
    for (auto& section : m_sections)
        section.clearStates();
}

void StereoDualFilter::FourPoleFilterStage::renderInPlace(float* left, float* right) noexcept
{
    *left = m_sections[0].processSample(*left);
    *right = m_sections[1].processSample(*right);
    *left = m_sections[2].processSample(*left);
    *right = m_sections[3].processSample(*right);
}

void StereoDualFilter::FourPoleFilterStage::setCoefficients(const FilterSosCoeffs& coefficients) noexcept
{
    for (auto& section : m_sections)
        section.setCoefficients(coefficients);
}

void StereoDualFilter::FourPoleFilterStage::reset() noexcept
{
    for (auto& section : m_sections)
        section.clearStates();
}

// ---- one filter

void StereoDualFilter::Filter::setCutoff(float hz) noexcept
{
    if (hz == m_targetCutoff)
        return;
    m_targetCutoff = hz;
    m_changing = true;
    m_gainCounter = m_parameterCounter = m_updateInterval;
    m_targetGain = hz == m_edgeFrequency ? 0.0f : 1.0f;
    m_state = State::Gain;
}

void StereoDualFilter::Filter::setResonance(float q) noexcept
{
    if (q == m_targetResonance)
        return;
    m_targetResonance = q;
    m_changing = true;
    m_gainCounter = m_parameterCounter = m_updateInterval;
    m_state = State::Gain;
}

void StereoDualFilter::Filter::setFilterStage(std::unique_ptr<FilterStage> stage) noexcept
{
    m_stage = std::move(stage);
}

void StereoDualFilter::Filter::reset(std::unique_ptr<ulvoFilter::FilterRbjBase> design, float sampleRate)
{
    // Single precision on purpose: 16 frames at 44.1 kHz, 17 at 48 kHz.
    const float interval = sampleRate * 0.000362811785f;
    m_updateInterval = std::max<std::int32_t>(1, static_cast<std::int32_t>(interval));
    m_stepFactor = 0.6f / static_cast<float>(m_updateInterval);
    m_design = std::move(design);
    m_currentCutoff = m_targetCutoff;
    m_currentResonance = m_targetResonance;
    updateCoefficients();
    m_changing = false;
    m_currentGain = m_targetGain;
    if (m_stage)
        m_stage->reset();
    m_state = State::Dezipped;
}

void StereoDualFilter::Filter::updateCoefficients() noexcept
{
    if (!m_design || !m_stage)
        return;
    m_design->setParameters(m_currentCutoff, m_currentResonance);
    m_stage->setCoefficients(m_design->getCoefficients());
}

float StereoDualFilter::Filter::calculateDezipStep(
    float& current, float target, float threshold, bool& changed) const noexcept
{
    if (std::fabs(target - current) < threshold) {
        current = target;
        return 0.0f;
    }
    changed = true;
    return (target - current) * m_stepFactor;
}

void StereoDualFilter::Filter::render(float** channels, long frames) noexcept
{
    if (!m_stage || !m_design)
        return;
    float* left = channels[0];
    float* right = channels[1];
    if (m_state == State::Gain)
        renderGain(left, right, frames);
    else if (m_state == State::Dezipped)
        renderDezipped(left, right, frames);
    else if (m_state == State::Straight)
        renderStraight(left, right, frames);
}

void StereoDualFilter::Filter::renderDezipped(float* left, float* right, long frames) noexcept
{
    m_changing = false;
    float cutoffStep = calculateDezipStep(m_currentCutoff, m_targetCutoff, 0.5f, m_changing);
    float resonanceStep = calculateDezipStep(m_currentResonance, m_targetResonance, 0.01f, m_changing);
    if (!m_changing) {
        renderStraight(left, right, frames);
    } else {
        for (long i = 0; i < frames; ++i) {
            if (--m_parameterCounter <= 0) {
                m_parameterCounter = m_updateInterval;
                m_currentCutoff += cutoffStep;
                m_currentResonance += resonanceStep;
                bool changed = false;
                cutoffStep = calculateDezipStep(m_currentCutoff, m_targetCutoff, 0.5f, changed);
                resonanceStep = calculateDezipStep(m_currentResonance, m_targetResonance, 0.01f, changed);
                updateCoefficients();
            }
            m_stage->renderInPlace(left + i, right + i);
        }
    }
    if (!m_changing) {
        if (m_currentCutoff == m_edgeFrequency) {
            m_targetGain = 0.0f;
            m_state = State::Gain;
        } else {
            m_state = State::Straight;
        }
    }
}

void StereoDualFilter::Filter::renderGain(float* left, float* right, long frames) noexcept
{
    if (m_targetGain == m_currentGain) {
        if (m_currentGain == 1.0f) {
            m_state = State::Dezipped;
            renderDezipped(left, right, frames);
        } else {
            m_state = State::Unprocessed;
        }
        return;
    }
    bool changed = false;
    float step = calculateDezipStep(m_currentGain, m_targetGain, 0.0001f, changed);
    for (long i = 0; i < frames; ++i) {
        if (--m_gainCounter <= 0) {
            m_gainCounter = m_updateInterval;
            m_currentGain += step;
            step = calculateDezipStep(m_currentGain, m_targetGain, 0.0001f, changed);
        }
        const float dryL = left[i];
        const float dryR = right[i];
        float wetL = dryL;
        float wetR = dryR;
        m_stage->renderInPlace(&wetL, &wetR);
        left[i] = dryL + (wetL - dryL) * m_currentGain;
        right[i] = dryR + (wetR - dryR) * m_currentGain;
    }
}

void StereoDualFilter::Filter::renderStraight(float* left, float* right, long frames) noexcept
{
    for (long i = 0; i < frames; ++i)
        m_stage->renderInPlace(left + i, right + i);
}

// ---- the pair of filters

StereoDualFilter::StereoDualFilter()
{
    m_lowpass.setFilterStage(std::make_unique<FourPoleFilterStage>());
    m_highpass.setFilterStage(std::make_unique<TwoPoleFilterStage>());
    m_lowpass.setEdgeFrequency(20000.0f);
    m_highpass.setEdgeFrequency(20.0f);
    m_lowpass.setCutoff(20000.0f);
    m_highpass.setCutoff(20.0f);
    m_lowpass.setResonance(calculateResonanceByControlValue(0.25f));
    m_highpass.setResonance(calculateResonanceByControlValue(0.25f));
    m_lowpass.reset(std::make_unique<ulvoFilter::FilterRbjLowpass>(m_sampleRate), m_sampleRate);
    m_highpass.reset(std::make_unique<ulvoFilter::FilterRbjHighpass>(m_sampleRate), m_sampleRate);
}

float StereoDualFilter::calculateCutoffByControlValue(float v) noexcept
{
    return 20.0f * std::pow(1000.0f, v);
}

void StereoDualFilter::applyControls() noexcept
{
    m_lowpass.setCutoff(calculateCutoffByControlValue(std::clamp(m_cutoffControl / 0.48f, 0.0f, 1.0f)));
    m_highpass.setCutoff(calculateCutoffByControlValue(std::clamp((m_cutoffControl - 0.52f) / 0.48f, 0.0f, 1.0f)));
    const float q = calculateResonanceByControlValue(m_resonanceControl);
    m_lowpass.setResonance(q);
    m_highpass.setResonance(q);
}

void StereoDualFilter::setCutoff(float control) noexcept
{
    m_cutoffControl = control;
    applyControls();
}

void StereoDualFilter::setResonance(float control) noexcept
{
    m_resonanceControl = control;
    applyControls();
}

void StereoDualFilter::reset(float sampleRate)
{
    applyControls();
    m_lowpass.reset(std::make_unique<ulvoFilter::FilterRbjLowpass>(sampleRate), sampleRate);
    m_highpass.reset(std::make_unique<ulvoFilter::FilterRbjHighpass>(sampleRate), sampleRate);
}

void StereoDualFilter::render(float** channels, long frames) noexcept
{
    m_lowpass.render(channels, frames);
    m_highpass.render(channels, frames);
}

// ---- the part

namespace
{

const qkParameterType& pairsType()
{
    static const qkParameterTypeString type("1|2", -1);
    return type;
}

const qkParameterType& orderType()
{
    static const qkParameterTypeString type("1 Pole|2 Poles|4 Poles|6 Poles|8 Poles", -1);
    return type;
}

int choiceIndex(float value, int items) noexcept
{
    return std::clamp(static_cast<int>(value * static_cast<float>(items - 1) + 0.5f), 0, items - 1);
}

std::vector<qkParameterInfo> parameterTable()
{
    return {
        { 0, "Cutoff", 0, 0.5f, "Cutoff", &ZqEffect::P_Bipolar(), nullptr, 0 },
        { 1, "Reso", 0, 0.25f, "Resonance", &ZqEffect::P_Percent(), nullptr, 0 },
        { 2, "NumStereoChannels", 0, 0.34f, "Num Stereo Channels", &pairsType(), nullptr, 0 },
        { 3, "Order", 0, 0.0f, "Order", &orderType(), nullptr, 0 },
    };
}

constexpr double kTailSeconds = 0.2;

} // namespace

DJDualFilter::DJDualFilter(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    m_filters.push_back(std::make_unique<StereoDualFilter>());
    m_filters.push_back(std::make_unique<StereoDualFilter>());
    init();
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    takeControls();
}

DJDualFilter::~DJDualFilter() = default;

void DJDualFilter::init()
{
    for (auto& filter : m_filters)
        filter->reset(sampleRate());
}

void DJDualFilter::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    m_tailLength = m_secondTailLength = static_cast<std::int64_t>(kTailSeconds * sampleRate());
    m_tailCounter = m_secondTailCounter = 0;
    takeControls();
    // The designs are small; a reset never runs on the audio thread.
    try {
        init();
    } catch (...) {
    }
}

void DJDualFilter::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    const float v = getParameter(index);
    switch (index) {
    case kCutoff:
        m_cutoffControl.store(v, std::memory_order_relaxed);
        break;
    case kReso:
        m_resonanceControl.store(v, std::memory_order_relaxed);
        break;
    case kNumStereoChannels:
        m_pairs.store(choiceIndex(v, 2) + 1, std::memory_order_relaxed);
        break;
    case kOrder:
        for (auto& filter : m_filters)
            filter->setOrder(static_cast<unsigned>(choiceIndex(v, 5)));
        break;
    default:
        break;
    }
}

void DJDualFilter::takeControls() noexcept
{
    const float cutoff = m_cutoffControl.load(std::memory_order_relaxed);
    const float resonance = m_resonanceControl.load(std::memory_order_relaxed);
    if (cutoff != m_appliedCutoff) {
        m_appliedCutoff = cutoff;
        for (auto& filter : m_filters)
            filter->setCutoff(cutoff);
    }
    if (resonance != m_appliedResonance) {
        m_appliedResonance = resonance;
        for (auto& filter : m_filters)
            filter->setResonance(resonance);
    }
}

namespace
{
// One pair's tail rule: whether its filter runs this block; sets or clears the silent bit.
bool pairRuns(
    long& flags, long inputSilent, long outputSilent, std::int64_t& counter, std::int64_t length, long frames) noexcept
{
    bool runs = true;
    if (!(flags & inputSilent))
        counter = length;
    else if (counter > 0)
        counter -= frames;
    else
        runs = false;
    if (runs)
        flags &= ~outputSilent;
    else
        flags |= outputSilent;
    return runs;
}
} // namespace

void DJDualFilter::render(float**, float** out, long frames, long& flags, long offset) noexcept
{
    takeControls();
    const bool first = pairRuns(flags, kInputSilent, kOutputSilent, m_tailCounter, m_tailLength, frames);
    const bool second
        = pairRuns(flags, kSecondInputSilent, kSecondOutputSilent, m_secondTailCounter, m_secondTailLength, frames);
    if (first) {
        float* channels[2] = { out[0] + offset, out[1] + offset };
        m_filters[0]->render(channels, frames);
    }
    if (second && m_pairs.load(std::memory_order_relaxed) == 2) {
        float* channels[2] = { out[2] + offset, out[3] + offset };
        m_filters[1]->render(channels, frames);
    }
}
