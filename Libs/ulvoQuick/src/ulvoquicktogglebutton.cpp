#include "ulvoquicktogglebutton.h"

#include <QtQuick/private/qquickdrag_p.h>
#include <QtQuick/private/qquickevents_p_p.h>
#include <QtQuick/private/qquickmousearea_p_p.h>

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
    // The mouse area's own rule for a click, read before the release clears it: the toggle runs
    // after every handler of `clicked`, without a connection of its own.
    auto* const area = static_cast<QQuickMouseAreaPrivate*>(QQuickItemPrivate::get(this));
    const Qt::MouseButton button = event->button();
    const bool dragged = area->drag && area->drag->property("active").toBool();
    const bool clicks = !m_toggleOnPressed && (area->pressed & button) && !dragged && area->hovered && !area->longPress
        && !area->doubleClick;
    ulvoQuickButton::mouseReleaseEvent(event);
    if (clicks && !(area->pressed & button)) {
        QQuickMouseEvent* const mouse = &area->quickMouseEvent;
        applyToggle(QVariant::fromValue<QObject*>(mouse), modifiersOf(mouse));
    }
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
