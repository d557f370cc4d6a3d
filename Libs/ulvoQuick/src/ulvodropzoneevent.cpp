#include "ulvodropzoneevent.h"

#include "mimedataconversion.h"
#include "ulvo/mimedata.h"

#include <QDropEvent>

ulvoDropZoneEvent::ulvoDropZoneEvent(QObject* parent)
    : QObject(parent)
{
}

ulvoDropZoneEvent::ulvoDropZoneEvent(QDropEvent* event)
    : m_event(event)
{
}

bool ulvoDropZoneEvent::isAccepted() const
{
    return m_event && m_event->isAccepted();
}

void ulvoDropZoneEvent::setAccepted(bool accepted)
{
    if (m_event)
        m_event->setAccepted(accepted);
}

int ulvoDropZoneEvent::x() const
{
    return m_event ? qRound(m_event->posF().x()) : 0;
}

int ulvoDropZoneEvent::y() const
{
    return m_event ? qRound(m_event->posF().y()) : 0;
}

Qt::DropAction ulvoDropZoneEvent::dropAction() const
{
    return m_event ? m_event->dropAction() : Qt::IgnoreAction;
}

void ulvoDropZoneEvent::setDropAction(Qt::DropAction action)
{
    if (m_event)
        m_event->setDropAction(action);
}

Qt::DropAction ulvoDropZoneEvent::proposedAction() const
{
    return m_event ? m_event->proposedAction() : Qt::IgnoreAction;
}

Qt::DropActions ulvoDropZoneEvent::possibleActions() const
{
    return m_event ? m_event->possibleActions() : Qt::DropActions();
}

ulvoMimeData* ulvoDropZoneEvent::mimeData()
{
    if (!m_event) {
        if (!m_emptyMimeData)
            m_emptyMimeData = new ulvoMimeData(this);
        return m_emptyMimeData;
    }
    if (!m_mimeData)
        m_mimeData = createMimeData(m_event->mimeData(), this);
    return m_mimeData;
}

void ulvoDropZoneEvent::acceptProposedAction()
{
    if (m_event)
        m_event->acceptProposedAction();
}
