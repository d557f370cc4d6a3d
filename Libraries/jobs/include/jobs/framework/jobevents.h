#pragma once
// What the jobs of one controller tell it from their worker threads (start,
// progress, message, failure, end), kept in the order they happened until the
// controller's thread takes them. A job reports a value and a message for
// each item it handles; waking the controller's thread once per report costs
// more than the handling, so reports wait for the next delivery, while a
// start or an end asks for one at once, told by a call of its own.

#include <ThreadWeaver/JobPointer>

#include <QString>

#include <cstddef>
#include <cstdint>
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
    // A start's or an end's place among them (from 1), given by the queue.
    std::uint64_t ticket = 0;

    bool urgent() const { return kind != Kind::Progress && kind != Kind::Message; }
};

class JobEventQueue
{
public:
    // What the caller of push must do to have the event delivered.
    struct Wake {
        bool ask = false; // ask the receiver for a delivery
        // Non-zero for a start or an end: the receiver must be told it is
        // free to deliver it, by a call posted after the push, so that the
        // event never overtakes what its job posted before it.
        std::uint64_t releases = 0;
    };

    // Appends `event` (dropped once the queue is closed).
    [[nodiscard]] Wake push(JobEvent event);
    // The oldest event, unless it is a start or an end not released yet
    // (its ticket above `released`); the next push asks for a delivery again.
    std::optional<JobEvent> pop(std::uint64_t released);
    std::size_t size();
    // Drops what waits and every later event: the receiver is going away.
    // The events are released on the caller's thread.
    void close();

private:
    std::mutex m_mutex;
    std::deque<JobEvent> m_events;
    std::uint64_t m_lastTicket = 0;
    bool m_deliveryAsked = false;
    bool m_closed = false;
};

} // namespace ulvoWeaver
