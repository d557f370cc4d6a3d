#include "soundengine/parts/effects/parametriceq.h"

#include "soundengine/framework/zqpatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

struct ParametricEQTypes {
    qkParameterTypeExp lowCutFreq { 20.0f, 8000.0f, "%.0f", "Hz" };
    qkParameterTypeString slope { "6 dB|12 dB|18 dB|24 dB", -1 };
    qkParameterTypeExp lowFreq { 20.0f, 1000.0f, "%.0f", "Hz" };
    qkParameterTypeExp lowMidFreq { 40.0f, 8000.0f, "%.0f", "Hz" };
    qkParameterTypeExp highMidFreq { 120.0f, 16000.0f, "%.0f", "Hz" };
    qkParameterTypeExp highFreq { 1200.0f, 20000.0f, "%.0f", "Hz" };
    qkParameterTypeExp highCutFreq { 120.0f, 20000.0f, "%.0f", "Hz" };
    qkParameterTypeString bandType { "Shelf|Bell", -1 };
    qkParameterTypeCutBoost shelfGain { ParametricEQ::Shelv_dB_RANGE, "dB", "%+.1f" };
    qkParameterTypeCutBoost bellGain { ParametricEQ::Peak_dB_RANGE, "dB", "%+.1f" };
    qkParameterTypeCutBoost outputGain { ParametricEQ::OutGain_dB_RANGE, "dB", "%+.1f" };
    qkParameterTypeExp shelfQ { 0.4f, 2.0f, "%.2f", "" };
    qkParameterTypeExp bellQ { 0.4f, 10.0f, "%.2f", "" };
};

const ParametricEQTypes& types()
{
    static const ParametricEQTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const ParametricEQTypes& t = types();
    const qkParameterType* in = &ZqEffect::P_OutIn();
    return {
        entry("LowCutFreq", "Low Cut Freq", 0.0f, &t.lowCutFreq),
        entry("LowCutType", "Low Cut Type", 0.4f, &t.slope),
        entry("LowCutIn", "Low Cut", 0.0f, in),
        entry("LowFreq", "Low Freq", 0.4114f, &t.lowFreq),
        entry("LowGain", "Low Gain", 0.5f, &t.shelfGain),
        entry("LowQ", "Low Q", 0.57f, &t.shelfQ),
        entry("LowType", "Low Type", 0.0f, &t.bandType),
        entry("LowIn", "Low", 1.0f, in),
        entry("LowMidFreq", "Low Mid Freq", 0.3038f, &t.lowMidFreq),
        entry("LowMidGain", "Low Mid Gain", 0.5f, &t.bellGain),
        entry("LowMidQ", "Low Mid Q", 0.2839f, &t.bellQ),
        entry("LowMidIn", "Low Mid", 1.0f, in),
        entry("HighMidFreq", "High Mid Freq", 0.575f, &t.highMidFreq),
        entry("HighMidGain", "High Mid Gain", 0.5f, &t.bellGain),
        entry("HighMidQ", "High Mid Q", 0.2839f, &t.bellQ),
        entry("HighMidIn", "High Mid", 1.0f, in),
        entry("HighFreq", "High Freq", 0.5721f, &t.highFreq),
        entry("HighGain", "High Gain", 0.5f, &t.shelfGain),
        entry("HighQ", "High Q", 0.57f, &t.shelfQ),
        entry("HighType", "High Type", 0.0f, &t.bandType),
        entry("HighIn", "High", 1.0f, in),
        entry("HighCutFreq", "High Cut Freq", 1.0f, &t.highCutFreq),
        entry("HighCutType", "High Cut Type", 0.4f, &t.slope),
        entry("HighCutIn", "High Cut", 0.0f, in),
        entry("Gain", "Output", 0.5f, &t.outputGain),
    };
}

bool isOn(float v) noexcept
{
    return v >= 0.5f;
}

// The continuous parameters the display copy takes from the patch's stored values.
bool followsStoredValue(long index) noexcept
{
    switch (index) {
    case ParametricEQ::kLowCutFreq:
    case ParametricEQ::kLowFreq:
    case ParametricEQ::kLowGain:
    case ParametricEQ::kLowQ:
    case ParametricEQ::kLowMidFreq:
    case ParametricEQ::kLowMidGain:
    case ParametricEQ::kLowMidQ:
    case ParametricEQ::kHighMidFreq:
    case ParametricEQ::kHighMidGain:
    case ParametricEQ::kHighMidQ:
    case ParametricEQ::kHighFreq:
    case ParametricEQ::kHighGain:
    case ParametricEQ::kHighQ:
    case ParametricEQ::kHighCutFreq:
        return true;
    default:
        return false;
    }
}

} // namespace

ParametricEQ::ParametricEQ(qkDSP_Parent* parent, qkStreamInfo* info)
    : ParametricEQ(2, parent, info)
{
}

ParametricEQ::ParametricEQ(int channels, qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
    , m_lowGainEntry { *qkDSP::getParameterInfo(kLowGain), *qkDSP::getParameterInfo(kLowGain) }
    , m_lowQEntry { *qkDSP::getParameterInfo(kLowQ), *qkDSP::getParameterInfo(kLowQ) }
    , m_highGainEntry { *qkDSP::getParameterInfo(kHighGain), *qkDSP::getParameterInfo(kHighGain) }
    , m_highQEntry { *qkDSP::getParameterInfo(kHighQ), *qkDSP::getParameterInfo(kHighQ) }
    , m_channels(std::clamp(channels, 2, EqualizerFilter::kChannels))
{
    // Each band's gain and Q show as shelf [0] or bell [1]: both entries are made here and never
    // changed, so a host reading them never races the type switch.
    const ParametricEQTypes& t = types();
    for (auto* gain : { &m_lowGainEntry, &m_highGainEntry }) {
        (*gain)[0].type = &t.shelfGain;
        (*gain)[1].type = &t.bellGain;
    }
    for (auto* q : { &m_lowQEntry, &m_highQEntry }) {
        (*q)[0].type = &t.shelfQ;
        (*q)[1].type = &t.bellQ;
    }
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    publishDisplayDesigns();
}

ParametricEQ::~ParametricEQ() = default;

const qkParameterInfo* ParametricEQ::getParameterInfo(long index)
{
    const auto bell = [this](long typeIndex) {
        return static_cast<std::size_t>(types().bandType.value2int(getParameter(typeIndex)) != 0 ? 1 : 0);
    };
    switch (index) {
    case kLowGain:
        return &m_lowGainEntry[bell(kLowType)];
    case kLowQ:
        return &m_lowQEntry[bell(kLowType)];
    case kHighGain:
        return &m_highGainEntry[bell(kHighType)];
    case kHighQ:
        return &m_highQEntry[bell(kHighType)];
    default:
        return qkDSP::getParameterInfo(index);
    }
}

float ParametricEQ::units(long index) const noexcept
{
    const qkParameterInfo* info = const_cast<ParametricEQ*>(this)->getParameterInfo(index);
    const float v = getParameter(index);
    return info && info->type ? info->type->value2float(v) : v;
}

void ParametricEQ::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters || !std::isfinite(value))
        return;
    storeParameter(index, value);
    derive(index);
    publishDisplayDesigns();
    feedCopy(index, getParameter(index));
    qkDSP::setParameter(index, value);
}

void ParametricEQ::designCut(bool low, Sections& sections) noexcept
{
    const long base = low ? kLowCutFreq : kHighCutFreq;
    const float x = 2.0f * units(base) / sampleRate();
    const int slope = types().slope.value2int(getParameter(base + 1));
    const bool on = isOn(getParameter(base + 2));
    const long first = low ? EqualizerFilter::HighPass1 : EqualizerFilter::LowPass1;
    const long second = low ? EqualizerFilter::HighPass2 : EqualizerFilter::LowPass2;
    EqualizerFilter& a = sections[low ? 0 : 6];
    EqualizerFilter& b = sections[low ? 1 : 7];
    switch (slope) {
    case 0:
        a.setfilter(x, 1.414f, 0.0f, first, on);
        b.setfilter(x, 1.414f, 0.0f, second, false);
        break;
    case 1:
        a.setfilter(x, 1.414f, 0.0f, second, on);
        b.setfilter(x, 1.414f, 0.0f, second, false);
        break;
    case 2:
        a.setfilter(x, 1.414f, 0.0f, first, on);
        b.setfilter(x, 1.111f, 0.0f, second, on);
        break;
    default:
        a.setfilter(x, 1.847759f, 0.0f, second, on);
        b.setfilter(x, 0.765367f, 0.0f, second, on);
        break;
    }
}

void ParametricEQ::designBand(int section, Sections& sections) noexcept
{
    const ParametricEQTypes& t = types();
    long freq = kLowFreq, typeIndex = -1, shelfType = EqualizerFilter::LowShelf;
    switch (section) {
    case 2:
        freq = kLowFreq;
        typeIndex = kLowType;
        break;
    case 3:
        freq = kLowMidFreq;
        break;
    case 4:
        freq = kHighMidFreq;
        break;
    default:
        freq = kHighFreq;
        typeIndex = kHighType;
        shelfType = EqualizerFilter::HighShelf;
        break;
    }
    bool bell = true;
    if (typeIndex >= 0) {
        bell = t.bandType.value2int(getParameter(typeIndex)) != 0;
    }
    const float x = 2.0f * units(freq) / sampleRate();
    const float dB = units(freq + 1);
    const float quality = std::max(units(freq + 2), 0.01f);
    const bool on = isOn(getParameter(typeIndex >= 0 ? typeIndex + 1 : freq + 3));
    sections[static_cast<std::size_t>(section)].setfilter(
        x, 1.0f / quality, dB, bell ? EqualizerFilter::Peak : shelfType, on);
}

void ParametricEQ::derive(long index) noexcept
{
    if (index <= kLowCutIn)
        designCut(true, m_sections);
    else if (index <= kLowIn)
        designBand(2, m_sections);
    else if (index <= kLowMidIn)
        designBand(3, m_sections);
    else if (index <= kHighMidIn)
        designBand(4, m_sections);
    else if (index <= kHighIn)
        designBand(5, m_sections);
    else if (index <= kHighCutIn)
        designCut(false, m_sections);
    else if (index == kGain)
        m_gain.setgain(units(kGain));
}

void ParametricEQ::publishDisplayDesigns() noexcept
{
    const int spare = 1 - m_displayIndex.load(std::memory_order_relaxed);
    Sections& set = m_displaySections[static_cast<std::size_t>(spare)];
    for (EqualizerFilter& section : set) {
        section.reset(sampleRate());
        section.setDezipEnabled(false);
    }
    designCut(true, set);
    for (int band = 2; band <= 5; ++band)
        designBand(band, set);
    designCut(false, set);
    m_displayIndex.store(spare, std::memory_order_release);
}

ParametricEQ* ParametricEQ::makeCopy()
{
    ParametricEQ* copy = m_copy.load(std::memory_order_acquire);
    if (copy || !dynamic_cast<ZqPatch*>(getParent()))
        return copy;
    auto made = std::make_unique<ParametricEQ>(nullptr, streamInfo());
    made->reset(streamInfo());
    const std::int32_t n = m_resolution.load(std::memory_order_relaxed);
    (void)made->setData(kResolutionId, &n, sizeof n);
    m_copyOwner = std::move(made);
    m_copy.store(m_copyOwner.get(), std::memory_order_release);
    for (long i = 0; i < kParameters; ++i)
        feedCopy(i, getParameter(i));
    return m_copy.load(std::memory_order_acquire);
}

void ParametricEQ::feedCopy(long index, float value)
{
    ParametricEQ* copy = m_copy.load(std::memory_order_acquire);
    if (!copy)
        return;
    float w = value;
    if (followsStoredValue(index)) {
        if (auto* patch = dynamic_cast<ZqPatch*>(getParent())) {
            const int part = patch->getPartIndex(this);
            if (part >= 0)
                w = patch->getPartParameter(part, index);
        }
    }
    copy->setParameter(index, w);
}

bool ParametricEQ::setData(long id, const void* data, long size)
{
    if (id != kResolutionId || !data || size < static_cast<long>(sizeof(std::int32_t)))
        return false;
    std::int32_t n = 0;
    std::memcpy(&n, data, sizeof n);
    if (n < 1 || n > kMaxResolution)
        return false;
    m_resolution.store(n, std::memory_order_relaxed);
    return true;
}

const char* ParametricEQ::getData(long id, long& size)
{
    size = 0;
    if (id == kResolutionId) {
        m_resolutionAnswer = m_resolution.load(std::memory_order_relaxed);
        size = sizeof m_resolutionAnswer;
        return reinterpret_cast<const char*>(&m_resolutionAnswer);
    }
    if (id == kCurveId) {
        const int n = m_resolution.load(std::memory_order_relaxed);
        calcDisplayData(m_display.data(), 20.0f, 20000.0f, n - 1);
        size = static_cast<long>(n - 1) * static_cast<long>(sizeof(float));
        return reinterpret_cast<const char*>(m_display.data());
    }
    if (id == kCopyCurveId) {
        ParametricEQ* copy = makeCopy();
        return copy ? copy->getData(kCurveId, size) : nullptr;
    }
    return nullptr;
}

void ParametricEQ::calcDisplayData(float* values, float lowHz, float highHz, long steps) const noexcept
{
    if (!values)
        return;
    const float rate = sampleRate();
    const float lo = std::max(10.0f, lowHz);
    const float hi = std::min(0.4995f * rate, std::max(10.0f, highHz));
    const double x0 = static_cast<double>(std::min(lo, hi)) * 2.0 / static_cast<double>(rate);
    const long s = std::min(std::max(steps, 10L), 511L);
    const double r
        = std::pow(static_cast<double>(hi) * 2.0 / static_cast<double>(rate) / x0, 1.0 / static_cast<double>(s));
    std::array<float, kMaxResolution> frequencies {};
    std::array<float, kMaxResolution> product {};
    std::array<float, kMaxResolution> magnitude {};
    double x = x0;
    for (long k = 0; k <= s; ++k) {
        frequencies[static_cast<std::size_t>(k)] = static_cast<float>(x);
        product[static_cast<std::size_t>(k)] = 1.0f;
        x *= r;
    }
    const Sections& designs
        = m_displaySections[static_cast<std::size_t>(m_displayIndex.load(std::memory_order_acquire))];
    for (const EqualizerFilter& section : designs) {
        if (!section.calcMag(frequencies.data(), magnitude.data(), s))
            continue;
        for (long k = 0; k <= s; ++k)
            product[static_cast<std::size_t>(k)] *= magnitude[static_cast<std::size_t>(k)];
    }
    for (long k = 0; k <= s; ++k)
        values[k] = 20.0f * std::log10(std::max(product[static_cast<std::size_t>(k)], 1e-15f));
}

bool ParametricEQ::settled() const noexcept
{
    if (!m_gain.settled())
        return false;
    for (const EqualizerFilter& section : m_sections)
        if (!section.settled())
            return false;
    return true;
}

void ParametricEQ::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float rate = sampleRate();
    m_gain.reset(rate);
    m_gain.setDezipEnabled(false);
    for (EqualizerFilter& section : m_sections) {
        section.reset(rate);
        section.setDezipEnabled(false);
    }
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    m_gain.setDezipEnabled(true);
    for (EqualizerFilter& section : m_sections)
        section.setDezipEnabled(true);
    m_display.fill(0.0f);
    publishDisplayDesigns();
    if (ParametricEQ* copy = m_copy.load(std::memory_order_acquire))
        copy->reset(info);
}

void ParametricEQ::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    flags &= ~kOutputSilent;
    if (!tailContinues(flags, frames) && settled()) {
        flags |= kOutputSilent;
        return;
    }
    process(in, out, frames, offset);
}

void ParametricEQ::process(float** in, float** out, long frames, long offset) noexcept
{
    float* channels[EqualizerFilter::kChannels] {};
    for (int c = 0; c < m_channels; ++c) {
        channels[c] = out[c] + offset;
        if (in[c] + offset != channels[c])
            std::memmove(channels[c], in[c] + offset, static_cast<std::size_t>(frames) * sizeof(float));
    }
    m_gain.render(channels, m_channels, frames);
    for (EqualizerFilter& section : m_sections)
        section.render(channels, m_channels, frames);
}
