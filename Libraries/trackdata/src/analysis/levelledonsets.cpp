#include "trackdata/analysis/levelledonsets.h"

#include "trackdata/trackdatalogging.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kBands = RmsDetection::kBandCount;
} // namespace

// The windows as they came: position, whether the onset check runs after it
// (not after a window completed in the carry) and the nine band values.
class LevelledOnsets::Log : public RmsInterface
{
public:
    void setConsumer(RmsInterface* consumer) { m_consumer = consumer; }
    void insertRMS(std::int64_t position, float* rms) override
    {
        // The beat detection's positions are 32-bit sample counts.
        m_positions.push_back(static_cast<std::uint32_t>(position));
        m_checked.push_back(0);
        m_rms.insert(m_rms.end(), rms, rms + kBands);
        if (m_consumer)
            m_consumer->insertRMS(position, rms);
    }
    void markChecked()
    {
        if (!m_checked.empty())
            m_checked.back() = 1;
    }

    std::size_t size() const { return m_positions.size(); }
    std::int64_t position(std::size_t i) const { return static_cast<std::int64_t>(m_positions[i]); }
    bool checked(std::size_t i) const { return m_checked[i] != 0; }
    const float* rms(std::size_t i) const { return m_rms.data() + i * kBands; }

    float level() const
    {
        if (m_positions.empty())
            return 0.0f;
        std::vector<float> levels(m_positions.size());
        for (std::size_t i = 0; i < levels.size(); ++i) {
            const float* r = rms(i);
            float sum = 0.0f;
            for (int band = 0; band < kBands; ++band)
                sum += std::isfinite(r[band]) ? r[band] * r[band] : 0.0f;
            levels[i] = std::sqrt(sum);
        }
        const auto at
            = levels.begin() + static_cast<std::ptrdiff_t>(kLevelShare * static_cast<double>(levels.size() - 1));
        std::nth_element(levels.begin(), at, levels.end());
        return *at;
    }

private:
    RmsInterface* m_consumer = nullptr;
    std::vector<std::uint32_t> m_positions;
    std::vector<std::uint8_t> m_checked;
    std::vector<float> m_rms;
};

LevelledOnsets::LevelledOnsets(float sampleRate)
    : m_sampleRate(sampleRate)
    , m_windows(sampleRate)
    , m_log(std::make_unique<Log>())
{
}

LevelledOnsets::~LevelledOnsets() = default;

void LevelledOnsets::process(const float* samples, std::uint64_t count, std::uint64_t position, RmsInterface* consumer)
{
    m_log->setConsumer(consumer);
    m_windows.process(samples, count, position, m_log.get(), [this](std::uint64_t) { m_log->markChecked(); });
}

float LevelledOnsets::gain() const
{
    const float level = m_log->level();
    if (!(level > kSilentLevel))
        return 1.0f;
    return std::clamp(kReferenceLevel / level, 1.0f, kHighestGain);
}

const LevelledOnsets::Detectors& LevelledOnsets::examined() const
{
    if (m_examinedWindows == m_log->size())
        return m_detectors;
    Detectors d;
    d.transients = std::make_unique<UlvoTransientDetection>(m_sampleRate);
    d.onsets = std::make_unique<OnsetEnvelope>(m_sampleRate, windowSize(), d.transients->decayPerWindow());
    d.quiet = std::make_unique<QuietOnsets>(d.transients->decayPerWindow(), d.transients->minimumEventDistance());
    d.onsets->setConsumer(d.quiet.get());
    const float g = gain();
    qCDebug(log_vantor_analysis) << "onsets examined at a gain of" << g << "(level" << m_log->level() << ")";
    float scaled[kBands];
    float forTransients[kBands];
    for (std::size_t i = 0; i < m_log->size(); ++i) {
        const float* r = m_log->rms(i);
        for (int band = 0; band < kBands; ++band) {
            scaled[band] = r[band] * g;
            forTransients[band] = scaled[band] * kTransientScale;
        }
        d.onsets->insertRMS(m_log->position(i), scaled);
        if (m_log->checked(i))
            d.transients->detectOn(static_cast<std::uint64_t>(m_log->position(i)), forTransients);
    }
    m_detectors = std::move(d);
    m_examinedWindows = m_log->size();
    return m_detectors;
}

const UlvoTransientDetection& LevelledOnsets::transients() const
{
    return *examined().transients;
}

const OnsetEnvelope& LevelledOnsets::onsetEnvelope() const
{
    return *examined().onsets;
}

const QuietOnsets& LevelledOnsets::quietOnsets() const
{
    return *examined().quiet;
}
