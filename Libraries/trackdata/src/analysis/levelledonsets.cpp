#include "trackdata/analysis/levelledonsets.h"

#include "trackdata/analysis/resolutionfloor.h"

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
    // Lets go of every window and of the memory they held.
    void release()
    {
        std::vector<std::uint32_t>().swap(m_positions);
        std::vector<std::uint8_t>().swap(m_checked);
        std::vector<float>().swap(m_rms);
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

// The detectors fed the windows at one gain, window by window: the replay of
// the log, or the windows as they come once the gain is fixed.
class LevelledOnsets::Examiner : public RmsInterface
{
public:
    Examiner(float sampleRate, std::uint32_t windowSize, float gain, const std::array<float, kBands>& floors)
        : m_gain(gain)
    {
        for (int band = 0; band < kBands; ++band)
            m_floors[band] = floors[static_cast<std::size_t>(band)] * gain * gain;
        m_detectors.transients = std::make_unique<UlvoTransientDetection>(sampleRate);
        m_detectors.onsets
            = std::make_unique<OnsetEnvelope>(sampleRate, windowSize, m_detectors.transients->decayPerWindow());
        m_detectors.quiet = std::make_unique<QuietOnsets>(
            m_detectors.transients->decayPerWindow(), m_detectors.transients->minimumEventDistance());
        m_detectors.onsets->setConsumer(m_detectors.quiet.get());
    }

    void setConsumer(RmsInterface* consumer) { m_consumer = consumer; }
    void insertRMS(std::int64_t position, float* rms) override
    {
        for (int band = 0; band < kBands; ++band) {
            const float raised = rms[band] * m_gain;
            // A NaN window stays NaN: the detectors pass over it.
            m_scaled[band]
                = std::isfinite(raised) ? std::sqrt(std::max(0.0f, raised * raised - m_floors[band])) : raised;
        }
        m_position = position;
        m_detectors.onsets->insertRMS(position, m_scaled);
        if (m_consumer)
            m_consumer->insertRMS(position, rms);
    }
    // The onset check after the last window.
    void check()
    {
        float forTransients[kBands];
        for (int band = 0; band < kBands; ++band)
            forTransients[band] = m_scaled[band] * kTransientScale;
        m_detectors.transients->detectOn(static_cast<std::uint64_t>(m_position), forTransients);
    }

    Detectors& detectors() { return m_detectors; }

private:
    float m_gain;
    float m_floors[kBands] {};
    RmsInterface* m_consumer = nullptr;
    Detectors m_detectors;
    float m_scaled[kBands] {};
    std::int64_t m_position = 0;
};

LevelledOnsets::LevelledOnsets(float sampleRate)
    : m_sampleRate(sampleRate)
    , m_windows(sampleRate)
    , m_log(std::make_unique<Log>())
{
    const RmsDetection& bands = m_windows.rmsDetection();
    for (int band = 0; band < kBands; ++band)
        m_floors[static_cast<std::size_t>(band)]
            = static_cast<float>(ResolutionFloor::removedPower(bands.noiseGain(band), 1.0));
}

LevelledOnsets::~LevelledOnsets() = default;

void LevelledOnsets::process(const float* samples, std::uint64_t count, std::uint64_t position, RmsInterface* consumer)
{
    if (m_fixed) {
        m_fixed->setConsumer(consumer);
        m_windows.process(samples, count, position, m_fixed.get(), [this](std::uint64_t) { m_fixed->check(); });
        return;
    }
    m_log->setConsumer(consumer);
    m_windows.process(samples, count, position, m_log.get(), [this](std::uint64_t) { m_log->markChecked(); });
    if (m_log->size() >= kMostWindows)
        fixGain();
}

float LevelledOnsets::gain() const
{
    if (m_fixed)
        return m_fixedGain;
    const float level = m_log->level();
    if (!(level > kSilentLevel))
        return 1.0f;
    return std::min(kReferenceLevel / level, kHighestGain);
}

std::size_t LevelledOnsets::keptWindows() const
{
    return m_log->size();
}

std::unique_ptr<LevelledOnsets::Examiner> LevelledOnsets::replayed(float gain) const
{
    auto examiner = std::make_unique<Examiner>(m_sampleRate, windowSize(), gain, m_floors);
    float rms[kBands];
    for (std::size_t i = 0; i < m_log->size(); ++i) {
        std::copy(m_log->rms(i), m_log->rms(i) + kBands, rms);
        examiner->insertRMS(m_log->position(i), rms);
        if (m_log->checked(i))
            examiner->check();
    }
    return examiner;
}

void LevelledOnsets::fixGain()
{
    m_fixedGain = gain();
    qCDebug(log_vantor_analysis) << "the track's gain fixed at" << m_fixedGain << "after" << m_log->size() << "windows";
    m_fixed = replayed(m_fixedGain);
    m_examined.reset();
    m_log->release();
}

const LevelledOnsets::Detectors& LevelledOnsets::examined() const
{
    if (m_fixed)
        return m_fixed->detectors();
    if (m_examined && m_examinedWindows == m_log->size())
        return m_examined->detectors();
    const float g = gain();
    qCDebug(log_vantor_analysis) << "onsets examined at a gain of" << g << "(level" << m_log->level() << ")";
    m_examined = replayed(g);
    m_examinedWindows = m_log->size();
    return m_examined->detectors();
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
