#include "ulvo/coalescedreport.h"

#include <QMetaObject>
#include <QTimer>

#include <utility>

namespace ulvo
{

CoalescedReport::CoalescedReport(QObject& context, std::function<bool()> handle, int frameMs)
    : m_context(context)
    , m_handle(std::move(handle))
    , m_frameMs(frameMs)
{
}

void CoalescedReport::raise()
{
    if (!m_pending.exchange(true))
        QMetaObject::invokeMethod(
            &m_context, [this] { handleQueued(); }, Qt::QueuedConnection);
}

void CoalescedReport::handleQueued()
{
    static_cast<void>(m_handle());
    armFrame();
}

void CoalescedReport::handleFrame()
{
    if (m_handle()) {
        armFrame();
        return;
    }
    m_pending.store(false);
    // A raise between the handling above and the clearing found the report
    // pending and queued nothing: look once more.
    if (m_handle() && !m_pending.exchange(true))
        armFrame();
}

void CoalescedReport::armFrame()
{
    // Tied to the context: its end cancels the frame.
    QTimer::singleShot(m_frameMs, &m_context, [this] { handleFrame(); });
}

} // namespace ulvo
