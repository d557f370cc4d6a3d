#pragma once
// Time measurement: a monotonic timer with optional debug lines for laps and
// its lifetime, and order statistics over a list of measured durations.

#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Reading the time allocates nothing and takes no lock (usable on the audio
// thread); only the debug lines of named timers and laps allocate.
class HighPerformanceTimer
{
public:
    explicit HighPerformanceTimer(const QString& name = QString());
    HighPerformanceTimer(const HighPerformanceTimer&) = delete;
    HighPerformanceTimer& operator=(const HighPerformanceTimer&) = delete;
    // Writes the total line when the timer has a name.
    ~HighPerformanceTimer();

    double getAbsoluteTime() const;
    std::uint64_t getAbsoluteTimeInNanoSeconds() const;
    double getElapsedTime() const;
    // Restarts and returns the time since the previous start.
    double reset();
    // Writes "<name>::<lapName>" with the time since the last lap and starts the next.
    void endLap(const QString& lapName);

private:
    std::uint64_t ticks() const;

    double m_startTime = 0.0;
    double m_lapStartTime = 0.0;
    bool m_logOnDestruction = false;
    QString m_name;
    std::uint32_t m_timebaseNumerator = 1;
    std::uint32_t m_timebaseDenominator = 1;
};

// Statistics of a list of durations, computed once at construction.
class BenchmarkUtils
{
public:
    // `percents` is (lower percent, upper percent); 0 leaves one out of string().
    BenchmarkUtils(std::vector<double> samples, std::pair<unsigned, unsigned> percents);

    std::size_t numberOfSamples() const { return m_samples.size(); }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    // The mean of all samples but the largest.
    double average() const { return m_average; }
    double median() const { return m_median; }
    double lowerPercentile() const { return m_lowerPercentileValue; }
    double upperPercentile() const { return m_upperPercentileValue; }

    double percentile(unsigned percent) const;
    // The mean of samples [first, last); 0 unless first < last < n.
    double average(std::size_t first, std::size_t last) const;

    void sort();
    void calculateMinimum();
    void calculateMaximum();
    void calculateMedian();
    void calculateAverage();
    void calculateLowerPercentile();
    void calculateUpperPercentile();

    // "minimum: ... | 5% percentile: ... | average: ... | ... | maximum: ..."
    // with `precision` digits after the point (negative: 6).
    std::string string(int precision) const;

private:
    std::vector<double> m_samples;
    unsigned m_lowerPercent = 0;
    unsigned m_upperPercent = 0;
    double m_lowerPercentileValue = 0.0;
    double m_upperPercentileValue = 0.0;
    double m_minimum = 0.0;
    double m_maximum = 0.0;
    double m_average = 0.0;
    double m_median = 0.0;
};
