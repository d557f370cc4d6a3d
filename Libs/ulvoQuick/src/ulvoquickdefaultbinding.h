#pragma once
// A C++ default for one property of a QML object, installed as a binding of
// QML's own: a value or binding a skin gives the property replaces it, and
// Binding and State put it back when they let go, as they do with a QML
// binding. The owner computes the value; the binding only tells it when the
// default holds again. Far cheaper per object than a JavaScript binding.

#include <QtQml/private/qqmlabstractbinding_p.h>

class QObject;

class ulvoQuickDefaultBinding : public QQmlAbstractBinding
{
public:
    // Called with the target whenever the default holds again.
    using Restore = void (*)(QObject* target);
    using Handle = QExplicitlySharedDataPointer<ulvoQuickDefaultBinding>;

    // Installs the default on the property `propertyIndex` of `target`, which
    // must have its QML data (from classBegin on); returns the binding for the
    // owner to keep.
    static Handle install(QObject* target, int propertyIndex, Restore restore);

    // True while the default is the property's binding.
    [[nodiscard]] bool holds() const { return m_enabled && isAddedToObject() && m_restore; }
    // A value the owner is given from elsewhere replaces the default, as a QML
    // write does: it holds again only when Binding or State put it back.
    void remove();
    // The owner goes: nothing is called back any more.
    void forget() { m_restore = nullptr; }

    void setEnabled(bool enabled, QQmlPropertyData::WriteFlags flags) override;

private:
    ulvoQuickDefaultBinding(QObject* target, int propertyIndex, Restore restore);

    Restore m_restore;
    bool m_enabled = false;
};
