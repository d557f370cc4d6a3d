#pragma once
// An area that turns a press held for the start delay, or a press moved by
// the platform's start distance, into a drag through its drag handler, and
// otherwise reports a click.

#include <QPoint>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QVariant>

class QQuickMouseEvent;
class ulvoQuickDragHandler;

class ulvoQuickDragZone : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(ulvoQuickDragHandler* dragHandler READ dragHandler WRITE setDragHandler NOTIFY dragHandlerChanged)
    Q_PROPERTY(QString mimeType READ mimeType WRITE setMimeType NOTIFY mimeTypeChanged)
    Q_PROPERTY(QVariant mimeData READ mimeData WRITE setMimeData NOTIFY mimeDataChanged)
    Q_PROPERTY(int startDragDelay READ startDragDelay WRITE setStartDragDelay NOTIFY startDragDelayChanged)
    Q_PROPERTY(Qt::MouseButtons acceptedMouseButtons READ acceptedButtons WRITE setAcceptedButtons NOTIFY
            acceptedMouseButtonsChanged)

public:
    explicit ulvoQuickDragZone(QQuickItem* parent = nullptr);
    ~ulvoQuickDragZone() override;

    ulvoQuickDragHandler* dragHandler() const { return m_dragHandler; }
    void setDragHandler(ulvoQuickDragHandler* handler);
    QString mimeType() const { return m_mimeType; }
    void setMimeType(const QString& type);
    QVariant mimeData() const { return m_mimeData; }
    void setMimeData(const QVariant& data);
    int startDragDelay() const { return m_startDragDelay; }
    void setStartDragDelay(int delay);
    Qt::MouseButtons acceptedButtons() const { return acceptedMouseButtons(); }
    void setAcceptedButtons(Qt::MouseButtons buttons);

signals:
    void dragHandlerChanged();
    void mimeTypeChanged();
    void mimeDataChanged();
    void startDragDelayChanged();
    void acceptedMouseButtonsChanged();
    void clicked(QQuickMouseEvent* mouse);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;

private slots:
    void startDrag();

private:
    void passMimeDataToHandler();
    // Starts the drag when the press moved far enough while the timer ran.
    void checkDistance(const QPoint& position);
    void popHoverCursor();

    QPointer<ulvoQuickDragHandler> m_dragHandler;
    QString m_mimeType;
    QVariant m_mimeData;
    int m_startDragDelay = 300;
    bool m_dragStarted = false;
    QPoint m_pressPosition;
    QTimer m_startTimer;
    bool m_hoverCursorSet = false;
};
