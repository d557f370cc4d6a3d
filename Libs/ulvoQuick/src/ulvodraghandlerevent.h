#pragma once
// The outcome of a finished drag: the action it ended with and its data.

#include <QObject>

class QMimeData;
class ulvoMimeData;

class ulvoDragHandlerEvent : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Qt::DropAction dropAction READ dropAction WRITE setDropAction)
    Q_PROPERTY(ulvoMimeData* mimeData READ mimeData)

public:
    ulvoDragHandlerEvent(Qt::DropAction action, const QMimeData* mimeData, QObject* parent);

    Qt::DropAction dropAction() const { return m_dropAction; }
    void setDropAction(Qt::DropAction action) { m_dropAction = action; }
    ulvoMimeData* mimeData() const { return m_mimeData; }

private:
    Qt::DropAction m_dropAction;
    ulvoMimeData* m_mimeData;
};
