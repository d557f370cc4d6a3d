#include "ulvodraghandlerevent.h"

#include "mimedataconversion.h"
#include "ulvo/mimedata.h"

ulvoDragHandlerEvent::ulvoDragHandlerEvent(Qt::DropAction action, const QMimeData* mimeData, QObject* parent)
    : QObject(parent)
    , m_dropAction(action)
    , m_mimeData(createMimeData(mimeData, this))
{
}
