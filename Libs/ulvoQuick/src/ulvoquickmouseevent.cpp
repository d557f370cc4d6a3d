#include "ulvoquickmouseevent.h"

#include <QMouseEvent>

ulvoQuickMouseEvent::ulvoQuickMouseEvent(int x, int y, int button, int buttons, int modifiers, int delta)
    : m_x(x)
    , m_y(y)
    , m_delta(delta)
    , m_button(button)
    , m_buttons(buttons)
    , m_modifiers(modifiers)
{
}

ulvoQuickMouseEvent::ulvoQuickMouseEvent(const QMouseEvent& event)
    : ulvoQuickMouseEvent(qRound(event.localPos().x()), qRound(event.localPos().y()), int(event.button()),
        int(event.buttons()), int(event.modifiers()), 0)
{
}
