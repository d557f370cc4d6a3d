#pragma once
// A receiver with one slot per result type that records what reached it and
// on which thread, and a pump for the test thread's event loop (where
// forwarders deliver and delete themselves).

#include "library/libraryaccess/librarianpointers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace libraryaccesstest
{

// Runs the calling thread's events, deferred deletions included, until
// `condition` holds; false after `limit`.
inline bool pumpUntil(
    const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

class Receiver : public QObject
{
    Q_OBJECT

public:
    std::vector<int> ints() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_ints;
    }
    std::vector<LibrarianTrackPointer> tracks() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_tracks;
    }
    std::vector<LibrarianPerformanceDataPointer> performanceData() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_performanceData;
    }
    int calls() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // The thread of each call, in call order.
    std::vector<QThread*> threads() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

public Q_SLOTS:
    void onInt(int value)
    {
        record([&] { m_ints.push_back(value); });
    }
    void onNothing()
    {
        record([] {});
    }
    void onTrack(LibrarianTrackPointer track)
    {
        record([&] { m_tracks.push_back(track); });
    }
    void onPerformanceData(LibrarianPerformanceDataPointer data)
    {
        record([&] { m_performanceData.push_back(data); });
    }

private:
    void record(const std::function<void()>& what)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        what();
        ++m_calls;
        m_threads.push_back(QThread::currentThread());
    }

    mutable std::mutex m_mutex;
    std::vector<int> m_ints;
    std::vector<LibrarianTrackPointer> m_tracks;
    std::vector<LibrarianPerformanceDataPointer> m_performanceData;
    std::vector<QThread*> m_threads;
    int m_calls = 0;
};

} // namespace libraryaccesstest
