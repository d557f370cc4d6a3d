#pragma once
// Functions a QML type declares under the name of one of the C++ base's own
// replace it, as they did when the base was written in QML. The lookup is
// meant to be cached per object: the meta-object of a QML type is fixed once
// the object is made.

#include <QMetaObject>
#include <QObject>

// The method index of `signature` (a QML function's parameters are variants)
// when it is declared beyond the meta-object `base`, else -1.
inline int ulvoQmlOverrideOf(const QObject* object, const char* signature, const QMetaObject& base)
{
    const int index = object->metaObject()->indexOfMethod(signature);
    return index >= base.methodCount() ? index : -1;
}

// A cached lookup: -2 not looked up yet, -1 none.
class ulvoQmlOverride
{
public:
    explicit ulvoQmlOverride(const char* signature)
        : m_signature(signature)
    {
    }

    [[nodiscard]] int index(const QObject* object, const QMetaObject& base)
    {
        if (m_index == -2)
            m_index = ulvoQmlOverrideOf(object, m_signature, base);
        return m_index;
    }

private:
    const char* const m_signature;
    int m_index = -2;
};
