#pragma once
// A report that other threads raise often (a job appending in small batches)
// and the thread of a context object handles at most once a frame: the first
// raise queues one call there; while the handler keeps finding something new,
// it runs again a frame later with the report still pending, so raises in
// between neither post nor wake that thread. After a frame with nothing new
// the report is idle again.
//
// The owner keeps the report alive as long as the context (a member of it),
// and stops the raising threads before it goes.

#include <QObject>

#include <atomic>
#include <functional>

namespace ulvo
{

class CoalescedReport
{
public:
    // The views' frame.
    static constexpr int kFrameMs = 16;

    // `handle` runs on the context's thread and answers whether it found
    // anything new.
    CoalescedReport(QObject& context, std::function<bool()> handle, int frameMs = kFrameMs);
    CoalescedReport(const CoalescedReport&) = delete;
    CoalescedReport& operator=(const CoalescedReport&) = delete;

    // Any thread: something changed.
    void raise();
    // A call is queued or its frames still run.
    bool isPending() const { return m_pending.load(); }

private:
    void handleQueued();
    void handleFrame();
    void armFrame();

    QObject& m_context;
    const std::function<bool()> m_handle;
    const int m_frameMs;
    std::atomic<bool> m_pending { false };
};

} // namespace ulvo
