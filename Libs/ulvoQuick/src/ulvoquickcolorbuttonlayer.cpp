#include "ulvoquickcolorbuttonlayer.h"

#include "ulvoquickbutton.h"

ulvoQuickColorButtonLayer::ulvoQuickColorButtonLayer(QQuickItem* parent)
    : ulvoQuickButtonLayer(parent)
{
}

QVariant ulvoQuickColorButtonLayer::stateColor(const QString& state) const
{
    const QObject* const content = item();
    if (!content)
        return {};
    if (state == QLatin1String("Down"))
        return content->property("downColor");
    if (state == QLatin1String("HoverOnDown"))
        return content->property("downHoverColor");
    if (state == QLatin1String("HoverOnUp"))
        return content->property("upHoverColor");
    if (state == QLatin1String("Inactive"))
        return content->property("inactiveColor");
    return content->property("upColor");
}

bool ulvoQuickColorButtonLayer::flashingShown() const
{
    const QObject* const content = item();
    const auto* const owner = qobject_cast<const ulvoQuickButton*>(button());
    return owner && owner->flashState() && content && content->property("flashColor").isValid();
}

QVariant ulvoQuickColorButtonLayer::colorOf(const QString& state)
{
    const int override = m_stateColorOverride.index(this, staticMetaObject);
    if (override < 0)
        return stateColor(state);
    QVariant color;
    metaObject()->method(override).invoke(
        this, Qt::DirectConnection, Q_RETURN_ARG(QVariant, color), Q_ARG(QVariant, QVariant(state)));
    return color;
}

bool ulvoQuickColorButtonLayer::showsFlashing()
{
    const int override = m_flashingShownOverride.index(this, staticMetaObject);
    if (override < 0)
        return flashingShown();
    QVariant shown;
    metaObject()->method(override).invoke(this, Qt::DirectConnection, Q_RETURN_ARG(QVariant, shown));
    return shown.toBool();
}

void ulvoQuickColorButtonLayer::setState(const QString& newState)
{
    setCurrentButtonState(newState);
    if (!item() || showsFlashing())
        return;
    item()->setProperty("color", colorOf(newState));
}

void ulvoQuickColorButtonLayer::setFlashState(const QString& newFlashState)
{
    if (!item())
        return;
    if (newFlashState == QLatin1String("Flashing") && showsFlashing())
        item()->setProperty("color", item()->property("flashColor"));
    else
        item()->setProperty("color", colorOf(currentButtonState()));
}

void ulvoQuickColorButtonLayer::itemLoaded()
{
    if (showsFlashing())
        setFlashState(QStringLiteral("Flashing"));
}
