#include "ulvoquicktogglebutton.h"

#include <QMetaMethod>
#include <QtQuick/private/qquickevents_p_p.h>
#include <QtQuick/private/qquickmousearea_p_p.h>

namespace
{

int modifiersOf(const QQuickMouseEvent* mouse)
{
    return mouse ? mouse->modifiers() : 0;
}

const QMetaMethod& clickedSignal()
{
    static const QMetaMethod clicked = QMetaMethod::fromSignal(&QQuickMouseArea::clicked);
    return clicked;
}

} // namespace

ulvoQuickToggleButton::ulvoQuickToggleButton(QQuickItem* parent)
    : ulvoQuickButton(parent)
{
}

void ulvoQuickToggleButton::mousePressEvent(QMouseEvent* event)
{
    ulvoQuickButton::mousePressEvent(event);
    if (!m_toggleOnPressed || !pressed())
        return;
    // What a QML function reads of the mouse event.
    const QPointF position = event->localPos();
    const QVariantMap mouse { { QStringLiteral("x"), position.x() }, { QStringLiteral("y"), position.y() },
        { QStringLiteral("button"), static_cast<int>(event->button()) },
        { QStringLiteral("buttons"), static_cast<int>(event->buttons()) },
        { QStringLiteral("modifiers"), static_cast<int>(event->modifiers()) } };
    applyToggle(mouse, static_cast<int>(event->modifiers()));
}

void ulvoQuickToggleButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The mouse area's own rule for a click: the toggle runs after every handler of `clicked`,
    // without a connection of its own. A press that was held or ended a double click is no click;
    // the release itself (off the button, after a drag) is recorded in the area's mouse event.
    auto* const area = static_cast<QQuickMouseAreaPrivate*>(QQuickItemPrivate::get(this));
    const Qt::MouseButton button = event->button();
    const bool mayClick = (area->pressed & button) && !area->longPress && !area->doubleClick;
    // The toggle takes the click (also the one after a press that toggled): with no handler to
    // accept it, the area would pass it on to what lies below.
    const bool keepClick = mayClick && area->propagateComposedEvents && !isSignalConnected(clickedSignal());
    if (keepClick)
        area->propagateComposedEvents = false;
    ulvoQuickButton::mouseReleaseEvent(event);
    if (keepClick)
        area->propagateComposedEvents = true;
    QQuickMouseEvent* const mouse = &area->quickMouseEvent;
    if (!m_toggleOnPressed && mayClick && !(area->pressed & button) && mouse->isClick())
        applyToggle(QVariant::fromValue<QObject*>(mouse), modifiersOf(mouse));
}

void ulvoQuickToggleButton::applyToggle(const QVariant& mouse, int modifiers)
{
    const int override = m_toggleSelectedOverride.index(this, staticMetaObject);
    if (override < 0) {
        toggle(mouse, modifiers);
        return;
    }
    metaObject()->method(override).invoke(this, Qt::DirectConnection, Q_ARG(QVariant, mouse));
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
    toggle(mouse.toVariant(), mouse.isObject() ? mouse.property(QStringLiteral("modifiers")).toInt() : 0);
}

void ulvoQuickToggleButton::toggle(const QVariant& mouse, int modifiers)
{
    QObject* const property = chooseProperty(mouse, modifiers);
    QObject* const translator = property ? qvariant_cast<QObject*>(property->property("translator")) : nullptr;
    if (translator)
        translator->setProperty("state", !translator->property("state").toBool());
}
