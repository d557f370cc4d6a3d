#include "performanceevents.h"

#include "performancescript.h"

#include "engine/deck/trackdeckdriver.h"
#include "playback/deck/events/eventmanager.h"

#include <QJsonObject>

namespace enginetool
{

bool queueDeckPerformanceEvent(TrackDeckDriver& deck, const ScriptAction& a)
{
    if (a.event == QLatin1String("slip"))
        return deck.setSlipMode(a.flag);
    if (a.event == QLatin1String("rampdown"))
        return deck.setRampDownTime(a.value);
    if (a.event == QLatin1String("scratch"))
        return deck.scratch(a.flag);
    if (a.event == QLatin1String("angle"))
        return deck.turnPlatter(a.value, a.second);
    if (a.event == QLatin1String("slicer"))
        return deck.setSlicer(a.flag, a.fixed);
    if (a.event == QLatin1String("slice"))
        return a.release ? deck.releaseSlice() : deck.playSlice(static_cast<int>(a.value));
    return false;
}

RampDownRecorder::RampDownRecorder(TrackDeckDriver& deck)
    : m_deck(deck)
{
    deck.eventManager()->subscribe(this, &RampDownRecorder::onInRampDown, EventManager::Side::Audio);
}

RampDownRecorder::~RampDownRecorder()
{
    m_deck.eventManager()->unsubscribe(this, &RampDownRecorder::onInRampDown, EventManager::Side::Audio);
}

void RampDownRecorder::onInRampDown(RampDownEvents::InRampDown* e)
{
    const std::size_t n = m_count.load(std::memory_order_relaxed);
    if (n >= kMaxChanges) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_changes[n] = Change { m_deck.framesRendered(), e->value, m_deck.stack().beat() };
    m_count.store(n + 1, std::memory_order_release);
}

QJsonArray RampDownRecorder::changes(double rate) const
{
    QJsonArray out;
    const std::size_t n = m_count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i) {
        const Change& c = m_changes[i];
        out.append(QJsonObject { { "frame", static_cast<double>(c.frame) },
            { "seconds", rate > 0.0 ? static_cast<double>(c.frame) / rate : 0.0 }, { "value", c.value },
            { "beat", c.beat } });
    }
    return out;
}

} // namespace enginetool
