#include "soundengine/framework/sample.h"

#include "soundengine/dsp/analysis/analysisrecord.h"
#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/analysis/pitchanalysis.h"
#include "soundengine/dsp/analysis/waveformoverview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// An analysis object kept as a record of the chain.
template <typename Analysis> class AnalysisRecord : public Sample::Metadata
{
public:
    AnalysisRecord(std::int32_t kind, std::unique_ptr<Analysis> analysis)
        : Metadata(kind, nullptr)
        , m_analysis(std::move(analysis))
    {
    }
    const char* serialize(std::int32_t& kind, int& length) const override
    {
        return m_analysis->serialize(kind, length);
    }
    const Analysis& analysis() const { return *m_analysis; }

private:
    const std::unique_ptr<Analysis> m_analysis;
};

template <typename Analysis> const Analysis* analysisOf(const Sample::Metadata* record)
{
    const auto* kept = dynamic_cast<const AnalysisRecord<Analysis>*>(record);
    return kept ? &kept->analysis() : nullptr;
}

std::uint32_t swapped32(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

} // namespace

Sample::Metadata::Metadata(std::int32_t kind, std::unique_ptr<Metadata> next)
    : m_kind(kind)
    , m_next(std::move(next))
{
}

Sample::Metadata::~Metadata()
{
    // Iteratively, so a long chain never recurses deeply.
    std::unique_ptr<Metadata> rest = std::move(m_next);
    while (rest)
        rest = std::move(rest->m_next);
}

const char* Sample::Metadata::serialize(std::int32_t& kind, int& length) const
{
    kind = m_kind;
    length = 0;
    return nullptr;
}

Sample::Sample(const char* path, ZqContent* owner)
    : SampleMap(path, nullptr, 0, owner)
{
    markSample();
    m_zone.sample = this;
}

Sample::~Sample() = default;

SampleMap::Zone* Sample::getSampleZone(int, int)
{
    return &m_zone;
}

std::string Sample::getInfoText() const
{
    char text[160];
    const double seconds
        = sampleRate > 0.0f ? (static_cast<double>(frames) + framesNotLoaded) / static_cast<double>(sampleRate) : 0.0;
    int n = std::snprintf(text, sizeof text, "%d bit, %d channel, %d Hz, %.1f sec (%d frames)", fileBits, channels,
        static_cast<int>(sampleRate + 0.5f), seconds, frames);
    if (tempo > 0.0f && n > 0 && n < static_cast<int>(sizeof text))
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ", %.1f bpm", static_cast<double>(tempo));
    return text;
}

Sample::Metadata* Sample::getMetadata(std::int32_t kind) const noexcept
{
    for (Metadata* record = m_metadata.get(); record; record = record->next()) {
        if (record->kind() == kind)
            return record;
    }
    return nullptr;
}

const BeatAnalysis* Sample::beatAnalysis() const noexcept
{
    return analysisOf<BeatAnalysis>(getMetadata(sampleanalysis::kBeatAnalysisKind));
}

const PitchAnalysis* Sample::pitchAnalysis() const noexcept
{
    return analysisOf<PitchAnalysis>(getMetadata(sampleanalysis::kPitchAnalysisKind));
}

const WaveformOverview* Sample::waveformOverview() const noexcept
{
    return analysisOf<WaveformOverview>(getMetadata(sampleanalysis::kWaveformOverviewKind));
}

void Sample::push(std::unique_ptr<Metadata> record)
{
    record->m_next = std::move(m_metadata);
    m_metadata = std::move(record);
}

void Sample::addBeatAnalysis(std::unique_ptr<BeatAnalysis> analysis)
{
    if (analysis && analysis->ok())
        push(std::make_unique<AnalysisRecord<BeatAnalysis>>(sampleanalysis::kBeatAnalysisKind, std::move(analysis)));
}

void Sample::addPitchAnalysis(std::unique_ptr<PitchAnalysis> analysis)
{
    if (analysis && analysis->ok())
        push(std::make_unique<AnalysisRecord<PitchAnalysis>>(sampleanalysis::kPitchAnalysisKind, std::move(analysis)));
}

void Sample::addWaveformOverview(std::unique_ptr<WaveformOverview> overview)
{
    if (overview)
        push(std::make_unique<AnalysisRecord<WaveformOverview>>(
            sampleanalysis::kWaveformOverviewKind, std::move(overview)));
}

void Sample::deserializeMetadata(std::int32_t kind, int length, const char* bytes, bool swapped)
{
    if (!bytes || length <= 0)
        return;
    if (kind == sampleanalysis::kPitchAnalysisKind) {
        if (!getMetadata(kind))
            addPitchAnalysis(std::make_unique<PitchAnalysis>(bytes, length, swapped, frames));
    } else if (kind == sampleanalysis::kBeatAnalysisKind) {
        if (length == 4) {
            if (tempo == 0.0f) {
                std::uint32_t raw = 0;
                std::memcpy(&raw, bytes, 4);
                if (swapped)
                    raw = swapped32(raw);
                float value = 0.0f;
                std::memcpy(&value, &raw, 4);
                if (std::isfinite(value))
                    tempo = value;
            }
        } else if (length >= 61 && !getMetadata(kind)) {
            addBeatAnalysis(std::make_unique<BeatAnalysis>(bytes, length, swapped, frames));
        }
    }
}

void Sample::convertTo32bitFloat()
{
    if ((bits != 16 && bits != 24) || !data() || channels <= 0 || frames <= 0)
        return;
    const std::int64_t values = static_cast<std::int64_t>(channels) * frames;
    auto converted = std::make_unique<char[]>(
        static_cast<size_t>(channels * (static_cast<std::int64_t>(frames) + 1)) * sizeof(float));
    auto* out = reinterpret_cast<float*>(converted.get());
    const auto* in = reinterpret_cast<const unsigned char*>(data());
    for (std::int64_t i = 0; i < values; ++i) {
        if (bits == 16) {
            std::int16_t v = 0;
            std::memcpy(&v, in + 2 * i, 2);
            out[i] = static_cast<float>(v) * (1.0f / 32768.0f);
        } else {
            const unsigned char* p = in + 3 * i;
            const std::int32_t v
                = static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 24)
                      | (static_cast<std::uint32_t>(p[1]) << 16) | (static_cast<std::uint32_t>(p[2]) << 8))
                >> 8;
            out[i] = static_cast<float>(v) * (1.0f / 8388608.0f);
        }
    }
    std::fill(out + values, out + values + channels, 0.0f);
    bits = 32;
    replaceData(std::move(converted));
}

void Sample::convertSampleRate(float newRate)
{
    if (bits != 32 || !data() || !(newRate > 0.0f) || newRate == sampleRate || sampleRate <= 0.0f || channels <= 0)
        return;
    const auto n = static_cast<std::int64_t>(static_cast<double>(frames) * newRate / sampleRate + 1.0);
    auto block = std::make_unique<char[]>(static_cast<size_t>((n + 1) * channels) * sizeof(float));
    auto* out = reinterpret_cast<float*>(block.get());
    const float* in = floatFrames();
    const double step = static_cast<double>(sampleRate) / newRate;
    auto at = [&](std::int64_t frame, int c) { return frame >= 0 && frame < frames ? in[frame * channels + c] : 0.0f; };
    double position = 0.0;
    for (std::int64_t k = 0; k < n; ++k, position += step) {
        const auto i = static_cast<std::int64_t>(position);
        const auto f = static_cast<float>(std::fmod(position, 1.0));
        for (int c = 0; c < channels; ++c)
            out[k * channels + c] = at(i, c) * (1.0f - f) + at(i + 1, c) * f;
    }
    std::fill(out + n * channels, out + (n + 1) * channels, 0.0f);
    frames = static_cast<int>(std::min<std::int64_t>(n, INT32_MAX));
    sampleRate = newRate;
    replaceData(std::move(block));
}

void Sample::limitSampleLength(float maxSeconds, float fadeSeconds)
{
    if (bits != 32 || !data() || channels <= 0 || static_cast<double>(frames) <= sampleRate * maxSeconds)
        return;
    const double limit = static_cast<double>(sampleRate) * maxSeconds;
    if (limit < 0.0)
        return;
    const std::int64_t fade = fadeSeconds < maxSeconds ? static_cast<std::int64_t>(sampleRate * fadeSeconds)
                                                       : static_cast<std::int64_t>(limit);
    const double step = fade > 0 ? 1.0 / static_cast<double>(fade) : 0.0;
    const auto n = static_cast<std::int64_t>(limit + 1.0);
    auto block = std::make_unique<char[]>(static_cast<size_t>((n + 1) * channels) * sizeof(float));
    auto* out = reinterpret_cast<float*>(block.get());
    const float* in = floatFrames();
    const auto fadeStart = static_cast<std::int64_t>(limit - static_cast<double>(fade));
    double gain = 1.0;
    for (std::int64_t k = 0; k < n; ++k) {
        if (k >= fadeStart)
            gain -= step;
        const auto g = static_cast<float>(std::max(gain, 0.0));
        for (int c = 0; c < channels; ++c)
            out[k * channels + c] = (k < frames ? in[k * channels + c] : 0.0f) * g;
    }
    std::fill(out + n * channels, out + (n + 1) * channels, 0.0f);
    frames = static_cast<int>(n);
    replaceData(std::move(block));
}
