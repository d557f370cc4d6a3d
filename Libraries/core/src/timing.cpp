#include "ulvo/timing.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <numeric>
#include <sstream>

#include <time.h>

HighPerformanceTimer::HighPerformanceTimer(const QString& name)
    : m_logOnDestruction(!name.isEmpty())
    , m_name(name)
{
    // The monotonic clock counts nanoseconds: a timebase of 1/1.
    m_timebaseNumerator = 1;
    m_timebaseDenominator = 1;
    m_startTime = getAbsoluteTime();
    m_lapStartTime = m_startTime;
}

HighPerformanceTimer::~HighPerformanceTimer()
{
    if (m_logOnDestruction)
        qDebug() << "HighPerformanceTimerDebug()" << m_name << getAbsoluteTime() - m_startTime;
}

std::uint64_t HighPerformanceTimer::ticks() const
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

double HighPerformanceTimer::getAbsoluteTime() const
{
    return static_cast<double>(m_timebaseNumerator) * (static_cast<double>(ticks()) * 1e-9)
        / static_cast<double>(m_timebaseDenominator);
}

std::uint64_t HighPerformanceTimer::getAbsoluteTimeInNanoSeconds() const
{
    return ticks() * (m_timebaseNumerator / m_timebaseDenominator);
}

double HighPerformanceTimer::getElapsedTime() const
{
    return getAbsoluteTime() - m_startTime;
}

double HighPerformanceTimer::reset()
{
    const double now = getAbsoluteTime();
    const double elapsed = now - m_startTime;
    m_startTime = now;
    return elapsed;
}

void HighPerformanceTimer::endLap(const QString& lapName)
{
    const double now = getAbsoluteTime();
    qDebug() << "HighPerformanceTimerDebug()" << QString(m_name + QLatin1String("::") + lapName)
             << now - m_lapStartTime;
    m_lapStartTime = getAbsoluteTime();
}

BenchmarkUtils::BenchmarkUtils(std::vector<double> samples, std::pair<unsigned, unsigned> percents)
    : m_samples(std::move(samples))
    , m_lowerPercent(percents.first)
    , m_upperPercent(percents.second)
{
    sort();
    calculateMinimum();
    calculateMaximum();
    calculateMedian();
    calculateAverage();
    calculateLowerPercentile();
    calculateUpperPercentile();
}

double BenchmarkUtils::percentile(unsigned percent) const
{
    const std::size_t n = m_samples.size();
    if (n == 0)
        return 0.0;
    const auto index
        = static_cast<std::size_t>(std::floor(static_cast<double>(percent) / 100.0 * static_cast<double>(n)));
    return index < n ? m_samples[index] : m_samples[n - 1];
}

double BenchmarkUtils::average(std::size_t first, std::size_t last) const
{
    const std::size_t n = m_samples.size();
    if (first >= last || first >= n || last >= n)
        return 0.0;
    const auto begin = m_samples.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = m_samples.begin() + static_cast<std::ptrdiff_t>(last);
    return std::accumulate(begin, end, 0.0) / static_cast<double>(last - first);
}

void BenchmarkUtils::sort()
{
    std::sort(m_samples.begin(), m_samples.end());
}

void BenchmarkUtils::calculateMinimum()
{
    m_minimum = m_samples.empty() ? 0.0 : *std::min_element(m_samples.begin(), m_samples.end());
}

void BenchmarkUtils::calculateMaximum()
{
    m_maximum = m_samples.empty() ? 0.0 : *std::max_element(m_samples.begin(), m_samples.end());
}

void BenchmarkUtils::calculateMedian()
{
    m_median = m_samples.empty() ? 0.0 : m_samples[m_samples.size() / 2];
}

void BenchmarkUtils::calculateAverage()
{
    const std::size_t n = m_samples.size();
    m_average = n < 2 ? 0.0 : std::accumulate(m_samples.begin(), m_samples.end() - 1, 0.0) / static_cast<double>(n - 1);
}

void BenchmarkUtils::calculateLowerPercentile()
{
    m_lowerPercentileValue = percentile(m_lowerPercent);
}

void BenchmarkUtils::calculateUpperPercentile()
{
    m_upperPercentileValue = percentile(m_upperPercent);
}

std::string BenchmarkUtils::string(int precision) const
{
    std::ostringstream out;
    out << std::fixed;
    if (precision >= 0)
        out << std::setprecision(precision);
    out << "minimum: " << m_minimum;
    if (m_lowerPercent != 0)
        out << " | " << m_lowerPercent << "% percentile: " << m_lowerPercentileValue;
    out << " | average: " << m_average << " | median: " << m_median << " | average/median: " << m_average / m_median;
    if (m_upperPercent != 0)
        out << " | " << m_upperPercent << "% percentile: " << m_upperPercentileValue;
    out << " | maximum: " << m_maximum;
    return out.str();
}
