#include "soundengine/dsp/analysis/transientdetector.h"

#include "soundengine/framework/soundenginelogging.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace SPU
{

namespace
{

constexpr double kCutoffs[CMBandTransientDetector::kFilters] = { 8000, 4000, 2000, 1000, 500, 250, 125 };
constexpr int kDelaysAt44k[CMBandTransientDetector::kFilters] = { 2, 4, 7, 15, 30, 62, 125 };
constexpr double kShortSeconds[CMBandTransientDetector::kBands]
    = { 0.012, 0.012, 0.012, 0.01186395, 0.01165987, 0.01118368, 0.0102313, 0.0102313 };
constexpr double kWeights[CMBandTransientDetector::kBands] = { 12, 8, 4, 2, 1, 0.5, 0.25, 0.125 };
constexpr double kThreshold = 9.0;

float confidenceOf(double s) noexcept
{
    if (s < 100.0)
        return static_cast<float>(0.001 * s);
    if (s < 1000.0)
        return static_cast<float>(0.1 + (s - 100.0) * 0.00011111111);
    if (s < 10000.0)
        return static_cast<float>(0.2 + (s - 1000.0) * 0.000022222222);
    if (s < 100000.0)
        return static_cast<float>(0.4 + (s - 10000.0) * 0.0000044444444);
    if (s < 1000000.0)
        return static_cast<float>(0.8 + (s - 100000.0) * 0.00000022222222);
    return 0.9999f;
}

// a / b capped at `cap` (a zero or negative divisor gives the cap).
float capped(float cap, float a, float b) noexcept
{
    return b > 0.0f ? std::min(cap, a / b) : cap;
}

} // namespace

void CMBandTransientDetector::Initialize(double fs, long /*count*/, bool suppressLateEvents)
{
    m_supported = fs > 0.0 && fs <= kMaxSampleRate;
    if (!m_supported) {
        qCWarning(log_vantor_engine) << "The transient detector does not take a sample rate of" << fs << "Hz";
        fs = 44100.0;
    }
    m_fs = fs;
    m_longLength = std::clamp(static_cast<long>(0.03 * fs), 1L, static_cast<long>(kLongCapacity));
    m_minimumGap = static_cast<long>(0.025 * fs);
    m_hold = static_cast<long>(0.05 * fs);
    m_minimumEventPosition = static_cast<long>(0.015 * fs);
    m_ramp = std::max(static_cast<long>(0.1 * fs), 1L);
    m_profileWindow = std::max(static_cast<long>(0.08 * fs), 1L);
    m_tempoReadyLength = static_cast<long>(6.0 * fs);
    m_suppressLateEvents = suppressLateEvents;
    InitializeFilters();
    Reset();
    m_start = 0;
    m_end = -1;
    m_warmUp = 0;
}

void CMBandTransientDetector::Reset() noexcept
{
    ClearFilters();
    InitializeTriggerState();
    InitializeAnalysis();
    InitializeHistory();
    m_processed = 0;
    m_lastReported = -static_cast<std::int64_t>(0.05 * m_fs);
}

void CMBandTransientDetector::SetFileBounds(long start, long end) noexcept
{
    m_start = start;
    m_end = end;
}

void CMBandTransientDetector::InitializeFilters() noexcept
{
    for (long f = 0; f < kFilters; ++f)
        InitializeAFilter(f, kCutoffs[f]);
}

void CMBandTransientDetector::InitializeAFilter(long filter, double hz) noexcept
{
    BandFilter& b = m_filters[filter];
    // 6.283 as the detector has always used, not 2π.
    const double k = 2.0 * std::tan(hz / m_fs * 6.283 * 0.5);
    const double n = 1.0 / (k * k + 4.0 + 2.0 * k);
    b.c0 = (k * k + 2.0 + 2.0 * k) * n * 0.25;
    b.c1 = (2.0 * k * k - 4.0) * n * 0.25;
    b.c2 = (k * k - 2.0 * k + 2.0) * n * 0.25;
    b.d1 = (2.0 * k * k - 8.0) * n * 0.5;
    b.d2 = (k * k - 2.0 * k + 4.0) * n * 0.5;
    b.e0 = -2.0 / (k + 2.0);
    b.e1 = 2.0 / (k + 2.0);
    b.e2 = (k - 2.0) / (k + 2.0) * 0.5;
    b.ringLength = std::clamp(static_cast<int>(m_fs * kDelaysAt44k[filter] / 44100.0) - 1, 0, kDelayCapacity);
}

void CMBandTransientDetector::ClearFilters() noexcept
{
    for (BandFilter& b : m_filters) {
        b.x1 = b.x2 = b.y1 = b.y2 = b.yPrev = b.z = 0.0;
        std::fill(std::begin(b.ring), std::end(b.ring), 0.0);
        b.ringIndex = 0;
    }
}

double CMBandTransientDetector::DoFilter(long filter, double x) noexcept
{
    BandFilter& b = m_filters[filter];
    const double y = 2.0 * (b.c0 * x + b.c1 * b.x1 + b.c2 * b.x2 - b.d2 * b.y2 - b.d1 * b.y1);
    b.x2 = b.x1;
    b.x1 = x;
    b.y2 = b.y1;
    b.y1 = y;
    b.z = 2.0 * (b.e1 * b.yPrev + b.e0 * y - b.e2 * b.z);
    b.yPrev = y;
    const double o = 2.0 * (0.5 * x + b.z);
    return std::fabs(o) < 1e-10 ? 0.0 : o;
}

double CMBandTransientDetector::GetDelayed(long filter, double x) noexcept
{
    BandFilter& b = m_filters[filter];
    if (b.ringLength <= 0)
        return x;
    const double delayed = b.ring[b.ringIndex];
    b.ring[b.ringIndex] = x;
    b.ringIndex = (b.ringIndex + 1) % b.ringLength;
    return delayed;
}

void CMBandTransientDetector::InitializeAnalysis() noexcept
{
    for (int band = 0; band < kBands; ++band) {
        BandWindow& w = m_windows[band];
        w.shortLength = std::clamp(static_cast<int>(kShortSeconds[band] * m_fs), 1, kShortCapacity);
        std::fill(std::begin(w.shortRing), std::end(w.shortRing), 1e-7);
        std::fill(std::begin(w.longRing), std::end(w.longRing), 1e-7);
        w.shortSum = w.shortLength * 1e-7;
        w.longSum = static_cast<double>(m_longLength) * 1e-7;
        w.shortIndex = 0;
        w.expectedRatio = static_cast<double>(w.shortLength) / static_cast<double>(m_longLength);
        w.weight = kWeights[band];
    }
    m_longIndex = 0;
    m_detection = 0.0;
}

void CMBandTransientDetector::GatherAnalysisData(long band, double x) noexcept
{
    BandWindow& w = m_windows[band];
    const double leaving = w.shortRing[w.shortIndex];
    w.shortRing[w.shortIndex] = x;
    w.shortIndex = (w.shortIndex + 1) % w.shortLength;
    w.shortSum += x - leaving;
    w.longSum += leaving - w.longRing[m_longIndex];
    w.longRing[m_longIndex] = leaving;
}

void CMBandTransientDetector::FinalizeAnalysisData(bool compute) noexcept
{
    if (compute) {
        double d = 0.0;
        for (const BandWindow& w : m_windows)
            d += std::max(0.0, (w.shortSum / w.longSum - w.expectedRatio) * w.weight);
        m_detection = d;
    }
    m_longIndex = static_cast<int>((m_longIndex + 1) % m_longLength);
}

void CMBandTransientDetector::InitializeTriggerState() noexcept
{
    m_state = 0;
    m_candidate = Event {};
    m_held = Event {};
    m_released = Event {};
}

void CMBandTransientDetector::InitializeHistory() noexcept
{
    m_historyCount = 0;
    m_candidateCount = 0;
}

bool CMBandTransientDetector::Process(float x, int* pos, float* confidence, bool flush) noexcept
{
    if (!m_supported)
        return false;
    const bool compute = (m_processed % 4) == 0 || flush;
    double input = x;
    double e[kBands];
    for (int f = 0; f < kFilters; ++f) {
        const double delayed = GetDelayed(f, input);
        const double o = DoFilter(f, input);
        e[f] = std::max(1e-7, (delayed - o) * (delayed - o));
        input = o;
    }
    e[7] = std::max(1e-7, input * input);
    for (int band = 0; band < kBands; ++band)
        GatherAnalysisData(band, e[band]);
    FinalizeAnalysisData(compute);
    bool reported = false;
    if (compute && m_warmUp <= 0) {
        m_released = Event {};
        trigger(static_cast<std::int64_t>(*pos) - m_windows[0].shortLength - 2, flush);
        if (m_released.position >= 0)
            reported = report(m_released, pos, confidence);
    }
    ++m_processed;
    --m_warmUp;
    return reported;
}

void CMBandTransientDetector::release(const Event& event, bool flush) noexcept
{
    if (flush && m_suppressLateEvents && event.position >= m_processed - m_hold)
        return;
    m_released = event;
}

void CMBandTransientDetector::trigger(std::int64_t p, bool flush) noexcept
{
    if (m_detection > kThreshold && m_detection >= m_candidate.strength) {
        m_candidate.position = std::max<std::int64_t>(p, 0);
        m_candidate.strength = m_detection;
        for (int band = 0; band < kBands; ++band)
            m_candidate.bands[band] = m_windows[band].shortSum;
        if (m_state == 2)
            m_state = 3;
        else if (m_state == 0)
            m_state = 1;
    }
    const bool haveCandidate = m_candidate.position >= 0;
    const bool haveHeld = m_held.position >= 0;
    if (haveCandidate && (p >= m_candidate.position + m_minimumGap || flush)) {
        if (m_state == 3 && m_candidate.position - m_held.position < m_hold) {
            if (!(m_held.strength > m_candidate.strength))
                m_held = m_candidate;
        } else if (m_state == 3) {
            if (!flush || m_held.position < m_processed - m_hold)
                m_released = m_held;
            m_held = m_candidate;
        } else {
            m_held = m_candidate;
        }
        m_state = 2;
        m_candidate = Event {};
        return;
    }
    if (haveHeld && (p >= m_held.position + m_hold || flush)) {
        if (m_state == 3 && haveCandidate && m_candidate.strength > m_held.strength) {
            m_held = m_candidate;
            m_state = 2;
            m_candidate = Event {};
        } else if (m_state == 3) {
            release(m_held, flush);
            m_held = Event {};
            m_candidate = Event {};
            m_state = 0;
        } else {
            release(m_held, flush);
            m_held = Event {};
            m_state = haveCandidate ? 1 : 0;
        }
    }
}

bool CMBandTransientDetector::report(const Event& event, int* pos, float* confidence) noexcept
{
    const std::int64_t q = event.position >= m_minimumEventPosition ? event.position : 0;
    double strength = event.strength;
    if (q - m_lastReported < m_ramp)
        strength *= static_cast<double>(q - m_lastReported) / static_cast<double>(m_ramp);
    if (strength <= kThreshold)
        return false;
    *pos = static_cast<int>(q);
    *confidence = confidenceOf(strength);
    if (m_historyCount < kHistory) {
        HistoryPoint& h = m_history[m_historyCount++];
        h.position = q;
        std::copy(std::begin(event.bands), std::end(event.bands), std::begin(h.bands));
        h.confidence = *confidence;
    }
    m_lastReported = q;
    return true;
}

long CMBandTransientDetector::GetEventLocation(int i) const noexcept
{
    return i >= 0 && i < m_historyCount ? static_cast<long>(m_history[i].position) : 0;
}

float CMBandTransientDetector::GetEventConfidence(int i) const noexcept
{
    return i >= 0 && i < m_historyCount ? m_history[i].confidence : 0.0f;
}

int CMBandTransientDetector::GetEventNumBefore(std::int64_t pos) const noexcept
{
    int found = 0;
    for (int i = 0; i < m_historyCount && m_history[i].position < pos; ++i)
        found = i;
    return found;
}

int CMBandTransientDetector::GetEventNumAfter(std::int64_t pos) const noexcept
{
    for (int i = 0; i < m_historyCount; ++i) {
        if (m_history[i].position >= pos)
            return i;
    }
    return std::max(m_historyCount - 1, 0);
}

int CMBandTransientDetector::GetEventNumClosestTo(std::int64_t pos) const noexcept
{
    int after = 0;
    while (after < m_historyCount && m_history[after].position <= pos)
        ++after;
    if (after >= m_historyCount)
        return std::max(m_historyCount - 1, 0);
    const std::int64_t before = after > 0 ? m_history[after - 1].position : 0;
    if (m_history[after].position - pos <= pos - before)
        return after;
    return std::max(after - 1, 0);
}

long CMBandTransientDetector::GetProcessingLength() const noexcept
{
    return m_end >= 0 ? m_end - m_start : static_cast<long>(m_processed - 1);
}

long CMBandTransientDetector::GetFileLength() const noexcept
{
    return m_end >= 0 ? m_end : static_cast<long>(m_processed - 1);
}

std::int64_t CMBandTransientDetector::endPosition() const noexcept
{
    return m_end >= 0 ? m_end : m_processed - 1;
}

bool CMBandTransientDetector::LengthsAreClose(float a, float b, float tolerance) noexcept
{
    return a > 0.0f && b > 0.0f && 1.0f - tolerance < a / b && a / b < 1.0f + tolerance;
}

float CMBandTransientDetector::GetQuantaError(float a, float b) noexcept
{
    const float r = a / b;
    return std::fabs(r - std::floor(r + 0.5f));
}

bool CMBandTransientDetector::IsCommonBarQuanta(int q) noexcept
{
    for (const int c : { 4, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512 }) {
        if (q == c)
            return true;
    }
    return false;
}

bool CMBandTransientDetector::IsCommonBarMultiple(int m) noexcept
{
    for (const int c : { 1, 2, 4, 6, 8, 16, 32 }) {
        if (m == c)
            return true;
    }
    return false;
}

bool CMBandTransientDetector::GetScaledBandMagnitude(HistoryPoint* point) const noexcept
{
    std::fill(std::begin(point->bands), std::end(point->bands), 0.0);
    if (m_historyCount == 0)
        return false;
    const HistoryPoint& event = m_history[GetEventNumClosestTo(point->position)];
    const std::int64_t d = std::llabs(event.position - point->position);
    if (d >= m_profileWindow)
        return false;
    const double scale = static_cast<double>(m_profileWindow - d) / static_cast<double>(m_profileWindow);
    for (int band = 0; band < kBands; ++band)
        point->bands[band] = event.bands[band] * scale;
    return true;
}

void CMBandTransientDetector::GetQuantaCorrelation(
    float quantum, std::int64_t origin, float* fit, long lastEvent) const noexcept
{
    double error = 0.0, weight = 0.0;
    const int last = std::min(static_cast<int>(lastEvent), m_historyCount - 1);
    for (int i = 0; i <= last; ++i) {
        const double r = static_cast<double>(m_history[i].position - origin) / quantum;
        error += std::fabs(r - std::floor(r + 0.5)) * m_history[i].confidence;
        weight += m_history[i].confidence;
    }
    *fit = weight > 0.0 && quantum > 0.0f ? static_cast<float>(std::max(0.0, 1.0 - 4.0 * error / weight)) : 0.0f;
}

void CMBandTransientDetector::NewTempoCandidate(float bar, float fit, float bonus, std::int64_t phase) noexcept
{
    for (int i = 0; i < m_candidateCount; ++i) {
        TempoCandidate& c = m_candidates[i];
        const float ratio = bar / c.bar;
        if (c.phase == phase && ratio >= 0.97f && ratio <= 1.03f) {
            c.fit = std::max(fit, c.fit);
            c.bonus += bonus;
            return;
        }
    }
    if (m_candidateCount < kMaxTempoCandidates)
        m_candidates[m_candidateCount++] = { phase, bar, fit, bonus };
}

void CMBandTransientDetector::GenerateTempoCandidateAroundBarLength(
    std::int64_t phase, float bar, float bonus, long lastEvent) noexcept
{
    float best = 0.0f;
    for (const float division : { 8.0f, 12.0f, 16.0f, 24.0f }) {
        float fit = 0.0f;
        GetQuantaCorrelation(bar / division, phase, &fit, lastEvent);
        best = std::max(best, fit);
    }
    if (best >= 0.35f)
        NewTempoCandidate(bar, best, bonus, phase);
}

void CMBandTransientDetector::GenerateTempoCandidatesAroundQuanta(
    float fit, float bonus, float quantum, std::int64_t phase, long limit, long minBar, long maxBar) noexcept
{
    bool matched = false;
    for (int i = 0; i < m_candidateCount; ++i) {
        TempoCandidate& c = m_candidates[i];
        if (c.phase != phase)
            continue;
        for (const float quanta : { 8.0f, 12.0f, 16.0f, 24.0f }) {
            const float ratio = c.bar / (quanta * quantum);
            if (ratio > 0.97f && ratio < 1.03f) {
                c.fit = std::max(c.fit, fit);
                c.bonus += bonus;
                matched = true;
                break;
            }
        }
    }
    if (matched)
        return;
    for (const float quanta : { 8.0f, 12.0f, 16.0f, 24.0f }) {
        const float bar = quanta * quantum;
        if (bar <= static_cast<float>(limit) && bar > static_cast<float>(minBar) && bar < static_cast<float>(maxBar))
            NewTempoCandidate(bar, fit, bonus, phase);
    }
}

namespace
{

bool isLow(const HistoryPoint& p) noexcept
{
    double upTo5 = 0.0;
    for (int b = 0; b <= 5; ++b)
        upTo5 = std::max(upTo5, p.bands[b]);
    return p.bands[6] > upTo5 || p.bands[7] > std::max(upTo5, p.bands[6]);
}

} // namespace

bool CMBandTransientDetector::HasFourOnFloorProfile(std::int64_t origin, float bar) const noexcept
{
    for (int i = 0; i < 4; ++i) {
        HistoryPoint on, off;
        on.position = origin + static_cast<std::int64_t>(i / 4.0 * bar);
        off.position = origin + static_cast<std::int64_t>((i / 4.0 + 0.125) * bar);
        if (!GetScaledBandMagnitude(&on) || !GetScaledBandMagnitude(&off))
            return false;
        if (!isLow(on) || isLow(off))
            return false;
    }
    return true;
}

float CMBandTransientDetector::bandsLowTotal(int event) const noexcept
{
    return static_cast<float>(m_history[event].bands[6] + m_history[event].bands[7]);
}

bool CMBandTransientDetector::HasKickDownProfile(std::int64_t position, float bar) const noexcept
{
    if (m_historyCount == 0)
        return false;
    const int at = GetEventNumClosestTo(position);
    const float l = bandsLowTotal(at);
    if (!(l > 0.0f))
        return false;
    float m = 0.0f;
    for (int i = at + 1; i < m_historyCount && static_cast<float>(m_history[i].position) < position + bar; ++i)
        m = std::max(m, bandsLowTotal(i));
    return m <= 0.0f || l * std::sqrt(l) / m >= 10.0f;
}

float CMBandTransientDetector::GetBackBeatConfidence(std::int64_t origin, float bar) const noexcept
{
    HistoryPoint a, b, c;
    a.position = origin;
    b.position = origin + static_cast<std::int64_t>(0.25 * bar);
    c.position = origin + static_cast<std::int64_t>(0.75 * bar);
    if (!GetScaledBandMagnitude(&a))
        return 0.0f;
    const bool hasB = GetScaledBandMagnitude(&b);
    const bool hasC = GetScaledBandMagnitude(&c);
    int kick = -1;
    if (a.bands[7] >= a.bands[6])
        kick = 7;
    else if (a.bands[5] <= a.bands[6])
        kick = 6;
    if (kick < 0 || !(a.bands[kick] > 0.5))
        return 0.0f;
    const auto A = [&a](int i) { return static_cast<float>(a.bands[i]); };
    float score = std::min(4.0f, std::sqrt(A(kick)));
    float divisor = 28.0f;
    const auto addSnare = [&](const HistoryPoint& x, float add) {
        int p = 0;
        for (int band = kick - 1; band >= 1; --band) {
            if (!(x.bands[band - 1] > x.bands[band])) {
                p = band;
                break;
            }
        }
        if (p < 4 || !(x.bands[p] > 1.0))
            return;
        const int q = std::min(kick - 2, p);
        const auto X = [&x](int i) { return static_cast<float>(x.bands[i]); };
        score += std::min(4.0f, std::sqrt(X(p))) + capped(8.0f, A(kick), X(kick)) + capped(4.0f, A(kick), A(p))
            + capped(4.0f, X(p), A(q)) + capped(4.0f, X(p), X(kick));
        divisor += add;
    };
    if (hasB)
        addSnare(b, 12.0f);
    if (hasC)
        addSnare(c, 12.0f);
    return std::min(1.0f, score / divisor);
}

float CMBandTransientDetector::GetSpectraCorrelation(int k0, int k1, int n) const noexcept
{
    if (n <= 0)
        return 0.0f;
    float sum = 0.0f;
    for (int k = k0; k < k1 && k < m_historyCount; ++k) {
        HistoryPoint p, q;
        p.position = m_history[k].position;
        q.position = m_history[k].position - m_history[k0].position + m_history[k1].position;
        float similarity = 0.0f;
        if (GetScaledBandMagnitude(&p) && GetScaledBandMagnitude(&q)) {
            for (int band = 0; band < kBands; ++band) {
                const double hi = std::max(p.bands[band], q.bands[band]);
                similarity += hi > 0.0 ? static_cast<float>(std::min(p.bands[band], q.bands[band]) / hi) : 0.0f;
            }
        }
        sum += similarity;
        if (sum < 1.5f)
            break;
    }
    return sum / static_cast<float>(n) * 0.333f;
}

void CMBandTransientDetector::ScanSpectraCorrelation() noexcept
{
    const long length = GetProcessingLength();
    for (int i = 0; i < m_candidateCount; ++i) {
        TempoCandidate& c = m_candidates[i];
        float span = c.bar;
        if (static_cast<float>(length + static_cast<long>(0.03 * m_fs)) < 2.0f * c.bar)
            span *= 0.5f;
        const int k0 = GetEventNumClosestTo(c.phase);
        const int k1 = GetEventNumClosestTo(c.phase + static_cast<std::int64_t>(span));
        const int k2 = GetEventNumClosestTo(m_history[k1].position + static_cast<std::int64_t>(span));
        const auto offset = static_cast<float>(m_history[k1].position - c.phase);
        if (offset >= 0.95f * span && offset <= 1.05f * span)
            c.fit += std::min(1.0f, 0.3f * GetSpectraCorrelation(k0, k1, k2 - k0));
    }
}

void CMBandTransientDetector::ScanQuantaDensity() noexcept
{
    double total = 0.0;
    for (int i = 1; i < m_historyCount; ++i)
        total += m_history[i].confidence;
    if (!(total > 0.0))
        return;
    for (int c = 0; c < m_candidateCount; ++c) {
        const auto closeLimit = static_cast<std::int64_t>(m_candidates[c].bar / 28.0f);
        double close = 0.0;
        for (int i = 1; i < m_historyCount; ++i) {
            if (m_history[i].position - m_history[i - 1].position < closeLimit)
                close += m_history[i].confidence;
        }
        m_candidates[c].fit += static_cast<float>(-3.0 * close / total);
    }
}

bool CMBandTransientDetector::GetBestTempoCandidate(float* score, std::int64_t* phase, float* bar) const noexcept
{
    const double reference = static_cast<double>(static_cast<long>(2.333 * m_fs));
    const auto nearness = [reference](float length) { return std::max(length / reference, reference / length); };
    int best = -1;
    float bestScore = 0.0f;
    for (int i = 0; i < m_candidateCount; ++i) {
        const float s = m_candidates[i].fit + m_candidates[i].bonus;
        if (!(s > 0.0f))
            continue;
        if (best < 0 || s > bestScore
            || (s == bestScore && nearness(m_candidates[i].bar) < nearness(m_candidates[best].bar))) {
            best = i;
            bestScore = s;
        }
    }
    if (best < 0)
        return false;
    *score = bestScore;
    *phase = m_candidates[best].phase;
    *bar = m_candidates[best].bar;
    return true;
}

void CMBandTransientDetector::GenerateTempoCandidates(long minBar, long maxBar) noexcept
{
    const std::int64_t end = endPosition();
    const std::int64_t origin = m_history[0].position;
    const auto lastEventAfter
        = [this](double position) { return GetEventNumAfter(static_cast<std::int64_t>(position)); };
    if (end <= 16LL * maxBar) {
        const auto trySpans = [&](std::int64_t from, double span, float fixedBonus) {
            for (; span > minBar; span *= 0.5) {
                if (span >= maxBar)
                    continue;
                const float bonus = fixedBonus > 0.0f
                    ? fixedBonus
                    : (HasFourOnFloorProfile(from, static_cast<float>(span)) ? 0.25f : 0.1f);
                GenerateTempoCandidateAroundBarLength(
                    from, static_cast<float>(span), bonus, lastEventAfter(static_cast<double>(from) + span));
            }
        };
        trySpans(origin, static_cast<double>(end - origin), 0.0f);
        if (origin >= minBar / 8 && origin <= maxBar / 4)
            trySpans(0, static_cast<double>(end), 0.1f);
    }

    // Back beats: a kick on the start and snares a quarter and three quarters on.
    if (GetProcessingLength() > minBar) {
        int lastStart = 0;
        if (end > 16LL * maxBar) {
            lastStart = m_historyCount - 1;
            for (int i = 0; i < m_historyCount; ++i) {
                if (m_history[i].position - origin >= minBar) {
                    lastStart = i;
                    break;
                }
            }
        }
        const bool shortStream = GetProcessingLength() < maxBar;
        for (int s = 0; s <= lastStart; ++s) {
            const std::int64_t from = m_history[s].position;
            float best = 0.0f, bestBar = 0.0f;
            const auto rate = [&](double lowest, double highest, double factor) {
                for (int j = s + 1; j < m_historyCount; ++j) {
                    const auto d = static_cast<double>(m_history[j].position - from);
                    if (d < lowest || d > highest)
                        continue;
                    const auto bar = static_cast<float>(factor * d);
                    const float rating = GetBackBeatConfidence(from, bar);
                    if (rating > best) {
                        best = rating;
                        bestBar = bar;
                    }
                }
            };
            rate(minBar, maxBar, 1.0);
            if (shortStream || best < 0.6f)
                rate(minBar / 4.0, maxBar / 4.0, 4.0);
            if (shortStream || best < 0.6f)
                rate(3.0 * minBar / 4.0, 3.0 * maxBar / 4.0, 1.333);
            if (best >= 0.6f)
                GenerateTempoCandidateAroundBarLength(from, bestBar, best - 0.6f, m_historyCount - 1);
        }
    }

    // Grids: the quantum that best fits the events from an origin to a later event.
    const bool fromFirstOnly = origin == 0 && end <= 16LL * maxBar;
    int lastOrigin = 0;
    if (!fromFirstOnly) {
        lastOrigin = m_historyCount - 1;
        for (int i = 0; i < m_historyCount; ++i) {
            if (m_history[i].position >= minBar) {
                lastOrigin = i;
                break;
            }
        }
    }
    const int far = GetEventNumClosestTo(8LL * maxBar);
    const int predecessors = fromFirstOnly ? 1 : 3;
    float gridBonus = 0.1f;
    for (int o = 0; o <= lastOrigin; ++o) {
        const std::int64_t from = m_history[o].position;
        float bestFit = -1.0f, bestQuantum = 0.0f;
        for (int j = far; j >= far - predecessors && j >= 0; --j) {
            if (j <= o)
                continue;
            const auto d = static_cast<double>(m_history[j].position - from);
            const int m0 = std::max(1, static_cast<int>(16.0 * d / static_cast<double>(maxBar)));
            for (int m = m0; m <= 4 * m0; ++m) {
                const auto quantum = static_cast<float>(d / m);
                float fit = 0.0f;
                GetQuantaCorrelation(quantum, from, &fit, j);
                if (fit > bestFit) {
                    bestFit = fit;
                    bestQuantum = quantum;
                }
            }
        }
        if (bestFit < 0.0f)
            continue;
        float bonus = 0.0f;
        if (HasKickDownProfile(from, static_cast<float>(minBar))) {
            bonus = gridBonus;
            gridBonus *= 0.5f;
        }
        GenerateTempoCandidatesAroundQuanta(bestFit, bonus, bestQuantum, from, static_cast<long>(end), minBar, maxBar);
    }
}

void CMBandTransientDetector::GetTempo(bool, double, double, int* phase, double* beatsPerSecond, double* confidence,
    int* beatsPerBar, int* beatUnit) noexcept
{
    *beatsPerBar = 4;
    *beatUnit = 4;
    const std::int64_t end = endPosition();
    const long minBar = static_cast<long>(1.333 * m_fs);
    const long maxBar = static_cast<long>(4.0 * m_fs);
    const long reference = static_cast<long>(3.333 * m_fs);
    const auto answer = [&](std::int64_t phaseValue, double bar, double conf) {
        *phase = static_cast<int>(phaseValue);
        *confidence = conf;
        // No events and no length: no tempo (never a division by zero).
        *beatsPerSecond = bar > 0.0 ? 4.0 * m_fs / bar : 0.0;
    };
    if (!m_supported || m_historyCount < 2 || end <= minBar) {
        answer(0, static_cast<double>(end), 0.0);
        return;
    }
    m_candidateCount = 0;
    GenerateTempoCandidates(minBar, maxBar);
    if (end >= maxBar)
        ScanSpectraCorrelation();
    ScanQuantaDensity();
    float score = 0.0f, bar = 0.0f;
    std::int64_t phaseValue = 0;
    if (!GetBestTempoCandidate(&score, &phaseValue, &bar)) {
        score = 0.0f;
        phaseValue = 0;
        bar = static_cast<float>(end);
    }
    double barLength = bar;
    double conf = score;
    if (end <= 16LL * reference && score < 0.51f) {
        conf = 0.51;
        phaseValue = m_history[0].position;
        const auto e = static_cast<double>(end);
        if (end < reference)
            barLength = e;
        else if (end < 2LL * reference)
            barLength = e * 0.5;
        else if (end < 4LL * reference)
            barLength = e * 0.25;
        else if (end < 8LL * reference)
            barLength = e * 0.125;
        else
            barLength = e * 0.0625;
    }
    if (barLength > 0.0) {
        while (barLength > maxBar)
            barLength *= 0.5;
        while (barLength < minBar)
            barLength *= 2.0;
    }
    answer(phaseValue, barLength, std::min(conf, 1.0));
}

} // namespace SPU
