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

void ulvoQuickColorButtonLayer::setState(const QString& newState)
{
    setCurrentButtonState(newState);
    if (!item() || flashingShown())
        return;
    item()->setProperty("color", stateColor(newState));
}

void ulvoQuickColorButtonLayer::setFlashState(const QString& newFlashState)
{
    if (!item())
        return;
    if (newFlashState == QLatin1String("Flashing") && flashingShown())
        item()->setProperty("color", item()->property("flashColor"));
    else
        item()->setProperty("color", stateColor(currentButtonState()));
}

void ulvoQuickColorButtonLayer::itemLoaded()
{
    if (flashingShown())
        setFlashState(QStringLiteral("Flashing"));
}
