#pragma once
// The frame-time meter of "-showRenderInfo": frame-to-frame times (from one
// start of rendering to the next) and render times (from the start to the end
// of rendering a frame) of a Qt Quick window, in batches. For every full batch
// whose logging category is enabled for info messages, a task on the global
// thread pool logs "HH:mm:ss <statistics>" with the 5 and 95 % percentiles:
// frame-to-frame times to "ulvo.vantor.chrono.ui.frametoframetimes" (on by
// default), render times to "ulvo.vantor.chrono.ui.framerendertimes" (on
// when enabled for info).
//
// Recording runs on the window's render thread and allocates nothing there;
// full batches are collected on the meter's own thread a few times a second.

#include "gui/FrameTimeRecorder.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

class QQuickWindow;

class QuickWindowRenderInfo : public QObject
{
    Q_OBJECT
public:
    enum Kind { FrameToFrame = 0, Render = 1 };
    static constexpr int kCollectIntervalMs = 200;

    // The window is the meter's Qt parent.
    QuickWindowRenderInfo(QQuickWindow* window, int batchSize);

    // Drop what is recorded and reserve room for one batch again. Only while
    // the window does not render (before it is shown, or from its render thread).
    void resetFrameToFrameTimes();
    void resetFrameRederTimes();

    // The report line of a batch: "HH:mm:ss" and the statistics.
    static QString reportText(const std::vector<double>& samples);
    static void reportFrameTimes(Kind kind, std::vector<double> samples);

    const FrameTimeRecorder& frameToFrameTimes() const { return *m_frameToFrameTimes; }
    const FrameTimeRecorder& renderTimes() const { return *m_renderTimes; }

private:
    Q_INVOKABLE void afterRendering();
    Q_INVOKABLE void beforeRendering();
    void collect();
    static double millisecondsBetween(
        std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to);

    const int m_batchSize;
    std::unique_ptr<FrameTimeRecorder> m_frameToFrameTimes;
    std::unique_ptr<FrameTimeRecorder> m_renderTimes;
    std::chrono::steady_clock::time_point m_lastTimePoint;
    QTimer m_collectTimer;
};
