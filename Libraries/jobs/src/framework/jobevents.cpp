#include "jobs/framework/jobevents.h"

namespace ulvoWeaver
{

JobEventQueue::Wake JobEventQueue::push(JobEvent event)
{
    const bool urgent = event.urgent();
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
        return Wake::None;
    m_events.push_back(std::move(event));
    // An urgent event asks once for an immediate delivery even when a later
    // one is already due; that delivery takes everything before it too.
    if (urgent) {
        if (m_urgentAsked)
            return Wake::None;
        m_urgentAsked = true;
        m_deliveryAsked = true;
        return Wake::Now;
    }
    if (m_deliveryAsked)
        return Wake::None;
    m_deliveryAsked = true;
    return Wake::Soon;
}

std::optional<JobEvent> JobEventQueue::pop()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Once a delivery takes events, whatever comes next asks for its own: the
    // handler of this one may run an event loop and wait for a later event.
    m_deliveryAsked = false;
    m_urgentAsked = false;
    if (m_events.empty())
        return std::nullopt;
    JobEvent event = std::move(m_events.front());
    m_events.pop_front();
    return event;
}

std::size_t JobEventQueue::size()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_events.size();
}

void JobEventQueue::close()
{
    std::deque<JobEvent> dropped;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        dropped.swap(m_events);
    }
}

} // namespace ulvoWeaver
