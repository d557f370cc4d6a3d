#pragma once
// A button layer that colours its item by the button's state: the item's
// `color` takes its `upColor`, `downColor`, `upHoverColor`, `downHoverColor`
// or `inactiveColor`, and its `flashColor` while the button flashes.

#include "ulvoquickbuttonlayer.h"

class ulvoQuickColorButtonLayer : public ulvoQuickButtonLayer
{
    Q_OBJECT

public:
    explicit ulvoQuickColorButtonLayer(QQuickItem* parent = nullptr);

    // The item's colour for a state (undefined without an item).
    Q_INVOKABLE QVariant stateColor(const QString& state) const;
    // The button flashes and the item has a flash colour.
    Q_INVOKABLE bool flashingShown() const;

    void setState(const QString& newState) override;
    void setFlashState(const QString& newFlashState) override;

protected:
    void itemLoaded() override;

private:
    // These, or the functions of the same name a QML type declares.
    QVariant colorOf(const QString& state);
    bool showsFlashing();

    ulvoQmlOverride m_stateColorOverride { "stateColor(QVariant)" };
    ulvoQmlOverride m_flashingShownOverride { "flashingShown()" };
};
