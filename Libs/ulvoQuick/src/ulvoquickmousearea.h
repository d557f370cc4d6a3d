#pragma once
// A mouse area that turns a held left button into endless relative movement
// with a hidden cursor, as knobs and sliders need it.

#include <QPoint>
#include <QtQuick/private/qquickmousearea_p.h>

class ulvoQuickMouseEvent;

class ulvoQuickMouseArea : public QQuickMouseArea
{
    Q_OBJECT
    Q_PROPERTY(int dragAxis READ dragAxis WRITE setDragAxis NOTIFY dragAxisChanged)
    Q_PROPERTY(HideCursor hideCursor READ hideCursor WRITE setHideCursor NOTIFY hideCursorChanged)

public:
    enum DragAxis { XAxis = 0, YAxis = 1, XYAxis = 2 };
    Q_ENUM(DragAxis)
    enum HideCursor { None = 0, OnMoved = 1, OnPressed = 2 };
    Q_ENUM(HideCursor)

    explicit ulvoQuickMouseArea(QQuickItem* parent = nullptr);
    ~ulvoQuickMouseArea() override;

    int dragAxis() const { return m_dragAxis; }
    void setDragAxis(int axis);
    HideCursor hideCursor() const { return m_hideCursor; }
    void setHideCursor(HideCursor mode);

    virtual float getDistance(float dx, float dy);
    virtual void moveCursorToPosition(const QPoint& position);
    virtual void showMouseCursor();
    virtual void hideMouseCursor();

signals:
    void dragAxisChanged();
    void hideCursorChanged();
    void moved(ulvoQuickMouseEvent* mouse);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    bool buttonAccepted(Qt::MouseButton button) const;
    // Puts the cursor back where the press was and shows it again.
    void restoreCursor();

    int m_dragAxis = XAxis;
    HideCursor m_hideCursor = None;
    bool m_hidePending = false;
    bool m_cursorHidden = false;
    QPoint m_pressPosition;
    QPoint m_anchor;
    // Chosen at each press: warping needs a platform that can move the cursor.
    bool m_warping = true;
};
