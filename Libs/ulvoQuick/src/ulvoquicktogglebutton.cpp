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
}

void ulvoQuickToggleButton::mousePressEvent(QMouseEvent* event)
{
    // A click follows a press: a button never pressed makes no connection.
    if (!m_clicksWatched) {
        m_clicksWatched = true;
        connect(this, &QQuickMouseArea::clicked, this, [this](QQuickMouseEvent* mouse) {
            if (!m_toggleOnPressed)
                applyToggle(QVariant::fromValue<QObject*>(mouse), modifiersOf(mouse));
        });
    }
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
