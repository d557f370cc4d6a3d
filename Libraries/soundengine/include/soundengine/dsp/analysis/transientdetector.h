#pragma once
// Onsets in a mono sample stream and, once it has ended, its bar length and
// tempo. Seven lowpass sections split the signal into eight bands; each
// band's energy over a short window is compared with the window before it
// and a weighted sum of the excess drives a small trigger that reports
// onsets with a confidence. The first 128 onsets are kept with their band
// energies for the tempo search (grids, back beats, four on the floor).
// A plain object for one stream: all storage inside (about 600 KB, so it is
// made on the heap), no allocation, lock or log after Initialize.

#include <cstdint>

namespace SPU
{

struct HistoryPoint {
    std::int64_t position = 0;
    double bands[8] = {};
    float confidence = 0.0f;
};

class CMBandTransientDetector
{
public:
    static constexpr int kFilters = 7;
    static constexpr int kBands = 8;
    static constexpr int kHistory = 128;
    static constexpr int kMaxTempoCandidates = 16;
    static constexpr int kDelayCapacity = 1024;
    static constexpr int kShortCapacity = 2304;
    static constexpr int kLongCapacity = 5760;
    // The rings above hold this rate at most.
    static constexpr double kMaxSampleRate = 192000.0;

    struct TempoCandidate {
        std::int64_t phase = 0;
        float bar = 0.0f;
        float fit = 0.0f;
        float bonus = 0.0f;
    };

    // Rates above 192 kHz (or not above 0) are refused with a warning: the
    // detector then reports nothing and its tempo is 0. `count` is unused.
    void Initialize(double fs, long count, bool suppressLateEvents);
    bool supported() const noexcept { return m_supported; }
    void Reset() noexcept;
    void SetFileBounds(long start, long end) noexcept;
    void SetWarmUpTime(long samples) noexcept { m_warmUp = samples; }

    // One sample; *pos is its index. True with *pos and *confidence set when
    // an onset is reported; a last call with flush releases a pending one.
    bool Process(float x, int* pos, float* confidence, bool flush) noexcept;
    // The tempo from the onsets; no events (or a short stream) gives a bar
    // of the whole length with confidence 0, and 0 beats per second for an
    // empty one.
    void GetTempo(bool, double, double, int* phase, double* beatsPerSecond, double* confidence, int* beatsPerBar,
        int* beatUnit) noexcept;
    bool TempoReady() const noexcept { return m_processed == m_tempoReadyLength; }
    long GetProcessLatency() const noexcept { return static_cast<long>(0.012 * m_fs); }
    long SecsToSamples(double s) const noexcept { return static_cast<long>(s * m_fs); }

    int GetEventCount() const noexcept { return m_historyCount; }
    long GetEventLocation(int i) const noexcept;
    float GetEventConfidence(int i) const noexcept;
    int GetEventNumBefore(std::int64_t pos) const noexcept;
    int GetEventNumAfter(std::int64_t pos) const noexcept;
    int GetEventNumClosestTo(std::int64_t pos) const noexcept;
    long GetProcessingLength() const noexcept;
    long GetFileLength() const noexcept;
    static bool LengthsAreClose(float a, float b, float tolerance) noexcept;
    static float GetQuantaError(float a, float b) noexcept;
    static bool IsCommonBarQuanta(int q) noexcept;
    static bool IsCommonBarMultiple(int m) noexcept;

    // The building blocks Process runs.
    void InitializeFilters() noexcept;
    void InitializeAFilter(long filter, double hz) noexcept;
    void ClearFilters() noexcept;
    double DoFilter(long filter, double x) noexcept;
    double GetDelayed(long filter, double x) noexcept;
    void InitializeAnalysis() noexcept;
    void GatherAnalysisData(long band, double x) noexcept;
    void FinalizeAnalysisData(bool compute) noexcept;
    void InitializeTriggerState() noexcept;
    void InitializeHistory() noexcept;

    // The tempo search's parts.
    bool GetScaledBandMagnitude(HistoryPoint* point) const noexcept;
    void GetQuantaCorrelation(float quantum, std::int64_t origin, float* fit, long lastEvent) const noexcept;
    void NewTempoCandidate(float bar, float fit, float bonus, std::int64_t phase) noexcept;
    void GenerateTempoCandidateAroundBarLength(std::int64_t phase, float bar, float bonus, long lastEvent) noexcept;
    void GenerateTempoCandidatesAroundQuanta(
        float fit, float bonus, float quantum, std::int64_t phase, long limit, long minBar, long maxBar) noexcept;
    void GenerateTempoCandidates(long minBar, long maxBar) noexcept;
    bool HasFourOnFloorProfile(std::int64_t origin, float bar) const noexcept;
    bool HasKickDownProfile(std::int64_t position, float bar) const noexcept;
    float GetBackBeatConfidence(std::int64_t origin, float bar) const noexcept;
    float GetSpectraCorrelation(int k0, int k1, int n) const noexcept;
    void ScanSpectraCorrelation() noexcept;
    void ScanQuantaDensity() noexcept;
    bool GetBestTempoCandidate(float* score, std::int64_t* phase, float* bar) const noexcept;
    int GetTempoCandidateCount() const noexcept { return m_candidateCount; }
    const TempoCandidate& GetTempoCandidate(int i) const noexcept { return m_candidates[i]; }

private:
    struct BandFilter {
        double c0 = 0, c1 = 0, c2 = 0, d1 = 0, d2 = 0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double e0 = 0, e1 = 0, e2 = 0;
        double yPrev = 0, z = 0;
        double ring[kDelayCapacity] = {};
        int ringLength = 0;
        int ringIndex = 0;
    };
    struct BandWindow {
        double shortRing[kShortCapacity] = {};
        int shortLength = 1;
        double shortSum = 0;
        int shortIndex = 0;
        double longRing[kLongCapacity] = {};
        double longSum = 0;
        double expectedRatio = 0;
        double weight = 0;
    };
    struct Event {
        std::int64_t position = -1;
        double strength = 0;
        double bands[kBands] = {};
    };

    void trigger(std::int64_t p, bool flush) noexcept;
    bool report(const Event& event, int* pos, float* confidence) noexcept;
    void release(const Event& event, bool flush) noexcept;
    std::int64_t endPosition() const noexcept;
    float bandsLowTotal(int event) const noexcept;

    double m_fs = 44100.0;
    bool m_supported = true;
    long m_longLength = 1;
    long m_minimumGap = 0;
    long m_hold = 0;
    long m_minimumEventPosition = 0;
    long m_ramp = 1;
    long m_profileWindow = 1;
    long m_tempoReadyLength = 0;
    std::int64_t m_lastReported = 0;
    bool m_suppressLateEvents = false;
    long m_start = 0;
    long m_end = -1;
    std::int64_t m_processed = 0;
    long m_warmUp = 0;

    BandFilter m_filters[kFilters];
    BandWindow m_windows[kBands];
    int m_longIndex = 0;
    double m_detection = 0;

    int m_state = 0;
    Event m_candidate;
    Event m_held;
    // The event the trigger released in this step (position −1 when none).
    Event m_released;

    HistoryPoint m_history[kHistory];
    int m_historyCount = 0;
    TempoCandidate m_candidates[kMaxTempoCandidates];
    int m_candidateCount = 0;
};

} // namespace SPU
