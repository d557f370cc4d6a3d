#include "progressreport.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace
{

// Below this the rate says more about the start than about the run.
constexpr qint64 kShortestRateMs = 1000;

} // namespace

void ProgressReport::trackStarted()
{
    if (!m_clock.isValid())
        m_clock.start();
}

void ProgressReport::trackFailed(bool forGood)
{
    ++m_failed;
    if (forGood)
        ++m_failedForGood;
}

void ProgressReport::trackSkipped()
{
    ++m_skipped;
}

std::optional<double> ProgressReport::rate(int done) const
{
    if (!m_clock.isValid() || done <= 0)
        return std::nullopt;
    const qint64 elapsed = std::max(m_clock.elapsed(), kShortestRateMs);
    return done * 60000.0 / static_cast<double>(elapsed);
}

QString ProgressReport::line(const Figures& figures) const
{
    QString text = QStringLiteral("%1/%2 done").arg(figures.done).arg(figures.total);
    if (figures.total > 0) {
        // The queue's fraction counts running tracks' parts, but may lag the
        // counts by a report: never below the done ones.
        const double doneFraction = static_cast<double>(figures.done) / figures.total;
        const double fraction = std::max(figures.fraction.value_or(0.0), doneFraction);
        // Whole percents: 100 exactly when every track is done.
        const int percent = figures.done >= figures.total
            ? 100
            : std::min(99, static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0)));
        text += QStringLiteral(" (%1%)").arg(percent);
    }
    if (m_failed > 0)
        text += QStringLiteral(", %1 failed").arg(m_failed);
    if (const std::optional<double> perMinute = rate(figures.done))
        text += QStringLiteral(", %1 tracks a minute").arg(*perMinute, 0, 'f', 1);
    if (!figures.running.isEmpty()) {
        text += QStringLiteral(", now ") + QFileInfo(figures.running.last()).fileName();
        if (figures.running.size() > 1)
            text += QStringLiteral(" and %1 more").arg(figures.running.size() - 1);
    }
    return text;
}

QString ProgressReport::outcome(int ended) const
{
    QString text = QStringLiteral("%1 analysed, %2 failed").arg(std::max(0, ended - m_failed)).arg(m_failed);
    if (m_failedForGood > 0)
        text += QStringLiteral(" (%1 not analysable)").arg(m_failedForGood);
    text += QStringLiteral(", %1 passed over").arg(m_skipped);
    return text;
}
