#include "ulvoquicktogglebutton.h"

#include <QtQuick/private/qquickevents_p_p.h>

namespace
{

int modifiersOf(const QQuickMouseEvent* mouse)
{
    return mouse ? mouse->modifiers() : 0;
}

} // namespace

ulvoQuickToggleButton::ulvoQuickToggleButton(QQuickItem* parent)
    : ulvoQuickButton(parent)
{
    connect(this, &QQuickMouseArea::clicked, this, [this](QQuickMouseEvent* mouse) {
        if (!m_toggleOnPressed)
            toggle(modifiersOf(mouse));
    });
}

void ulvoQuickToggleButton::mousePressEvent(QMouseEvent* event)
{
    ulvoQuickButton::mousePressEvent(event);
    if (m_toggleOnPressed && pressed())
        toggle(static_cast<int>(event->modifiers()));
}

void ulvoQuickToggleButton::setToggleOnPressed(bool onPressed)
{
    if (onPressed == m_toggleOnPressed)
        return;
    m_toggleOnPressed = onPressed;
    emit toggleOnPressedChanged();
}

void ulvoQuickToggleButton::toggleSelected(const QJSValue& mouse)
{
    toggle(mouse.isObject() ? mouse.property(QStringLiteral("modifiers")).toInt() : 0);
}

void ulvoQuickToggleButton::toggle(int modifiers)
{
    QObject* const property = selectPropertyFromModifiers(modifiers);
    QObject* const translator = property ? qvariant_cast<QObject*>(property->property("translator")) : nullptr;
    if (translator)
        translator->setProperty("state", !translator->property("state").toBool());
}
