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
    event.ticket = ++m_lastTicket;
    // Every start and end asks for itself; a report asks unless a delivery
    // is asked for already (the delivery leaves a call for what it may not tell).
    wake.ask = urgent || !m_deliveryAsked;
    wake.releases = event.ticket;
    wake.urgent = urgent;
    m_deliveryAsked = true;
    m_events.push_back(std::move(event));
    return wake;
}

std::optional<JobEvent> JobEventQueue::pop(quint64 released)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_events.empty() || m_events.front().ticket > released)
        return std::nullopt;
    JobEvent event = std::move(m_events.front());
    m_events.pop_front();
    return event;
}

bool JobEventQueue::endIfEmpty()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_events.empty())
        return false;
    m_deliveryAsked = false;
    return true;
}

JobEventQueue::Left JobEventQueue::endDelivery()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_deliveryAsked = false;
    return { m_events.size(), m_lastTicket };
}

bool JobEventQueue::oldestReleased(quint64 released) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return !m_events.empty() && m_events.front().ticket <= released;
}

bool JobEventQueue::hasEvents() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return !m_events.empty();
}

quint64 JobEventQueue::lastTicket() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastTicket;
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
