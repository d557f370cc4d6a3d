#pragma once
// The mouse event that the plug-in's mouse area and views hand to QML; it
// lives only while the signal that carries it is handled.

#include <QObject>

class QMouseEvent;

class ulvoQuickMouseEvent : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int x READ x CONSTANT)
    Q_PROPERTY(int y READ y CONSTANT)
    Q_PROPERTY(int delta READ delta CONSTANT)
    Q_PROPERTY(int button READ button CONSTANT)
    Q_PROPERTY(int buttons READ buttons CONSTANT)
    Q_PROPERTY(int modifiers READ modifiers CONSTANT)
    Q_PROPERTY(bool accepted READ isAccepted WRITE setAccepted)

public:
    ulvoQuickMouseEvent(int x, int y, int button, int buttons, int modifiers, int delta);
    explicit ulvoQuickMouseEvent(const QMouseEvent& event);

    int x() const { return m_x; }
    int y() const { return m_y; }
    int delta() const { return m_delta; }
    int button() const { return m_button; }
    int buttons() const { return m_buttons; }
    int modifiers() const { return m_modifiers; }
    bool isAccepted() const { return m_accepted; }
    void setAccepted(bool accepted) { m_accepted = accepted; }

private:
    int m_x = 0;
    int m_y = 0;
    int m_delta = 0;
    int m_button = 0;
    int m_buttons = 0;
    int m_modifiers = 0;
    bool m_accepted = true;
};
