#include "gui/FrameRateCap.h"

#include <QQuickWindow>

#include <thread>

FrameRateCap::FrameRateCap(QQuickWindow* window)
    : QObject(window)
{
    connect(window, &QQuickWindow::frameSwapped, this, &FrameRateCap::holdBack, Qt::DirectConnection);
}

void FrameRateCap::holdBack()
{
    const int interval = m_interval.load(std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now();
    if (interval > 0 && m_lastFrame.time_since_epoch().count() != 0) {
        const auto due = m_lastFrame + std::chrono::milliseconds(interval);
        if (now < due) {
            std::this_thread::sleep_until(due);
            m_lastFrame = due;
            return;
        }
    }
    m_lastFrame = now;
}
