#include "jobs/framework/jobevents.h"

namespace ulvoWeaver
{

JobEventQueue::Wake JobEventQueue::push(JobEvent event)
{
    const bool urgent = event.urgent();
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
        return {};
    Wake wake;
    if (urgent) {
        // Every start and end asks for itself: its call is what lets it go.
        event.ticket = ++m_lastTicket;
        wake.ask = true;
        wake.releases = event.ticket;
    } else if (!m_deliveryAsked) {
        wake.ask = true;
    }
    m_deliveryAsked = true;
    m_events.push_back(std::move(event));
    return wake;
}

std::optional<JobEvent> JobEventQueue::pop(std::uint64_t released)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Once a delivery takes events, whatever comes next asks for its own: the
    // handler of this one may run an event loop and wait for a later event.
    m_deliveryAsked = false;
    if (m_events.empty() || m_events.front().ticket > released)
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
