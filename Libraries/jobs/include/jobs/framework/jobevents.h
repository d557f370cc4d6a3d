#pragma once
// What the jobs of one controller tell it from their worker threads (start,
// progress, message, failure, end), kept in the order they happened until the
// controller's thread takes them. A job reports a value and a message for
// each item it handles; waking the controller's thread once per report costs
// more than the handling, so reports wait for the next delivery, while a
// start or an end asks for one at once, told by a call of its own.

#include <ThreadWeaver/JobPointer>

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace ulvoWeaver
{

struct JobEvent {
    enum class Kind { Started, Progress, Message, Failed, Done };
    Kind kind = Kind::Progress;
    ThreadWeaver::JobPointer job;
    float progress = 0.0f;
    QString message;
    // Its place among all events (from 1), given by the queue.
    quint64 ticket = 0;

    bool urgent() const { return kind != Kind::Progress && kind != Kind::Message; }
};

class JobEventQueue
{
public:
    // What the caller of push must do to have the event delivered.
    struct Wake {
        bool ask = false; // ask the receiver for a delivery
        // The event's ticket: the delivery asked for, posted after the push,
        // tells events up to it, so that no event overtakes what its job
        // posted before it.
        quint64 releases = 0;
        // A start or an end: delivered at once, not at the report interval.
        bool urgent = false;
    };

    // Appends `event` (dropped once the queue is closed).
    [[nodiscard]] Wake push(JobEvent event);
    // The oldest event, unless its ticket is above `released`.
    std::optional<JobEvent> pop(quint64 released);
    struct Left {
        std::size_t size = 0;
        quint64 lastTicket = 0;
    };
    // A delivery ends: what waits (the receiver leaves a call for it), and
    // the next push asks for a delivery again.
    Left endDelivery();
    // endDelivery when nothing waits (true then); else nothing.
    bool endIfEmpty();
    // Whether the oldest event waiting has a ticket up to `released`.
    bool oldestReleased(quint64 released) const;
    // Whether any event waits.
    bool hasEvents() const;
    // The ticket of the newest event pushed so far.
    quint64 lastTicket() const;
    // Drops what waits and every later event: the receiver is going away.
    // The events are released on the caller's thread.
    void close();

private:
    mutable std::mutex m_mutex;
    std::deque<JobEvent> m_events;
    quint64 m_lastTicket = 0;
    bool m_deliveryAsked = false;
    bool m_closed = false;
};

} // namespace ulvoWeaver
