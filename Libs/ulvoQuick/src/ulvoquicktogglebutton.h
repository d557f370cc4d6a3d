#pragma once
// A button that inverts the chosen property's state on click, or on press
// with `toggleOnPressed`.

#include "ulvoquickbutton.h"

class ulvoQuickToggleButton : public ulvoQuickButton
{
    Q_OBJECT
    Q_PROPERTY(bool toggleOnPressed READ toggleOnPressed WRITE setToggleOnPressed NOTIFY toggleOnPressedChanged)

public:
    explicit ulvoQuickToggleButton(QQuickItem* parent = nullptr);

    [[nodiscard]] bool toggleOnPressed() const { return m_toggleOnPressed; }
    void setToggleOnPressed(bool onPressed);

    // Inverts the state of the property these modifiers choose.
    Q_INVOKABLE void toggleSelected(const QJSValue& mouse);

signals:
    void toggleOnPressedChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyToggle(const QVariant& mouse, int modifiers);
    void toggle(const QVariant& mouse, int modifiers);

    ulvoQmlOverride m_toggleSelectedOverride { "toggleSelected(QVariant)" };

    bool m_toggleOnPressed = false;
};
