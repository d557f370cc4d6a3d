#pragma once
// What the jobs of one controller tell it from their worker threads (start,
// progress, message, failure, end), kept in the order they happened until the
// controller's thread takes them. A job reports a value and a message for
// each item it handles; waking the controller's thread once per report costs
// more than the handling, so reports wait for the next delivery, while a
// start or an end asks for one at once.

#include <ThreadWeaver/JobPointer>

#include <QString>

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

    bool urgent() const { return kind != Kind::Progress && kind != Kind::Message; }
};

class JobEventQueue
{
public:
    // What the caller of push must do to have the event delivered.
    enum class Wake {
        None, // a delivery is already due
        Soon, // ask for a delivery (it may wait for the next interval)
        Now, // ask for a delivery at once
    };

    // Appends `event` (dropped once the queue is closed).
    [[nodiscard]] Wake push(JobEvent event);
    // The oldest event, if any; the next push asks for a delivery again.
    std::optional<JobEvent> pop();
    std::size_t size();
    // Drops what waits and every later event: the receiver is going away.
    // The events are released on the caller's thread.
    void close();

private:
    std::mutex m_mutex;
    std::deque<JobEvent> m_events;
    bool m_deliveryAsked = false;
    bool m_urgentAsked = false;
    bool m_closed = false;
};

} // namespace ulvoWeaver
