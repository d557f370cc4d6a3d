#include "gui/QuickWindowRenderInfo.h"

#include "VantorLogging.h"

#include "ulvo/timing.h"

#include <QQuickWindow>
#include <QThreadPool>
#include <QTime>

QuickWindowRenderInfo::QuickWindowRenderInfo(QQuickWindow* window, int batchSize)
    : QObject(window)
    , m_batchSize(batchSize)
    , m_frameToFrameTimes(std::make_unique<FrameTimeRecorder>(batchSize))
    , m_renderTimes(std::make_unique<FrameTimeRecorder>(batchSize))
    , m_lastTimePoint(std::chrono::steady_clock::now())
{
    connect(
        window, &QQuickWindow::beforeRendering, this, &QuickWindowRenderInfo::beforeRendering, Qt::DirectConnection);
    connect(window, &QQuickWindow::afterRendering, this, &QuickWindowRenderInfo::afterRendering, Qt::DirectConnection);
    m_collectTimer.setInterval(kCollectIntervalMs);
    connect(&m_collectTimer, &QTimer::timeout, this, &QuickWindowRenderInfo::collect);
    m_collectTimer.start();
}

double QuickWindowRenderInfo::millisecondsBetween(
    std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void QuickWindowRenderInfo::beforeRendering()
{
    const auto now = std::chrono::steady_clock::now();
    m_frameToFrameTimes->record(millisecondsBetween(m_lastTimePoint, now));
    m_lastTimePoint = now;
}

void QuickWindowRenderInfo::afterRendering()
{
    m_renderTimes->record(millisecondsBetween(m_lastTimePoint, std::chrono::steady_clock::now()));
}

void QuickWindowRenderInfo::resetFrameToFrameTimes()
{
    m_frameToFrameTimes = std::make_unique<FrameTimeRecorder>(m_batchSize);
}

void QuickWindowRenderInfo::resetFrameRederTimes()
{
    m_renderTimes = std::make_unique<FrameTimeRecorder>(m_batchSize);
}

void QuickWindowRenderInfo::collect()
{
    const std::pair<Kind, FrameTimeRecorder*> recorders[]
        = { { FrameToFrame, m_frameToFrameTimes.get() }, { Render, m_renderTimes.get() } };
    for (const auto& [kind, recorder] : recorders) {
        const QLoggingCategory& category
            = kind == FrameToFrame ? log_vantor_chrono_ui_frametoframetimes() : log_vantor_chrono_ui_framerendertimes();
        std::vector<double> samples;
        while (recorder->takeFullBatch(samples)) {
            if (!category.isInfoEnabled())
                continue;
            QThreadPool::globalInstance()->start(
                [kind = kind, batch = std::move(samples)]() mutable { reportFrameTimes(kind, std::move(batch)); });
            samples = {};
        }
    }
}

QString QuickWindowRenderInfo::reportText(const std::vector<double>& samples)
{
    const BenchmarkUtils statistics(samples, { 5, 95 });
    return QStringLiteral("%1 %2").arg(
        QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), QString::fromStdString(statistics.string(2)));
}

void QuickWindowRenderInfo::reportFrameTimes(Kind kind, std::vector<double> samples)
{
    const QString line = reportText(samples);
    if (kind == FrameToFrame)
        qCInfo(log_vantor_chrono_ui_frametoframetimes).noquote() << line;
    else
        qCInfo(log_vantor_chrono_ui_framerendertimes).noquote() << line;
}
