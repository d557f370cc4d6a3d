#pragma once
// Keeps a Qt Quick window's frames at least a given interval apart (eco
// mode): after each swapped frame the render thread waits until the interval
// since the previous frame has passed. Debian's Qt Quick offers no frame
// interval of its own.

#include <QObject>

#include <atomic>
#include <chrono>

class QQuickWindow;

class FrameRateCap : public QObject
{
    Q_OBJECT
public:
    explicit FrameRateCap(QQuickWindow* window);

    // Milliseconds; -1 (or anything below 1) removes the cap.
    void setInterval(int milliseconds) { m_interval.store(milliseconds, std::memory_order_relaxed); }
    int interval() const { return m_interval.load(std::memory_order_relaxed); }

private:
    // On the render thread, right after a frame was swapped.
    void holdBack();

    std::atomic<int> m_interval { -1 };
    std::chrono::steady_clock::time_point m_lastFrame; // render thread only
};
