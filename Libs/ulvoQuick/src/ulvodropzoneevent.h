#pragma once
// A drag event over a drop zone as QML sees it. It wraps the Qt event only
// while its signal is handled; afterwards, and when made in QML, it answers
// defaults (position 0, not accepted, no actions, empty data).

#include <QObject>
#include <QPointer>

class QDropEvent;
class ulvoMimeData;

class ulvoDropZoneEvent : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool accepted READ isAccepted WRITE setAccepted)
    Q_PROPERTY(int x READ x)
    Q_PROPERTY(int y READ y)
    Q_PROPERTY(Qt::DropAction dropAction READ dropAction WRITE setDropAction)
    Q_PROPERTY(Qt::DropAction proposedAction READ proposedAction)
    Q_PROPERTY(Qt::DropActions possibleActions READ possibleActions)
    Q_PROPERTY(ulvoMimeData* mimeData READ mimeData)

public:
    explicit ulvoDropZoneEvent(QObject* parent = nullptr);
    explicit ulvoDropZoneEvent(QDropEvent* event);

    bool isAccepted() const;
    void setAccepted(bool accepted);
    int x() const;
    int y() const;
    Qt::DropAction dropAction() const;
    void setDropAction(Qt::DropAction action);
    Qt::DropAction proposedAction() const;
    Qt::DropActions possibleActions() const;
    ulvoMimeData* mimeData();

    // Drops the Qt event: it is gone once the signal returns.
    void forget() { m_event = nullptr; }

public slots:
    void acceptProposedAction();

private:
    QDropEvent* m_event = nullptr;
    ulvoMimeData* m_mimeData = nullptr;
    ulvoMimeData* m_emptyMimeData = nullptr;
};
