#pragma once
// Functions a QML type declares under the name of one of the C++ base's own
// replace it, as they did when the base was written in QML. The lookup is
// meant to be cached per object: the meta-object of a QML type is fixed once
// the object is made.

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QtCore/private/qmetaobject_p.h>

#include <cstring>

// The method index of `signature` (a QML function's parameters are variants)
// when it is declared beyond the meta-object `base`, else -1. Only the
// meta-objects above `base` are searched, most derived first as
// `QMetaObject::indexOfMethod` does: they hold a few methods, the base and its
// ancestors (QQuickItem, QObject) hundreds.
inline int ulvoQmlOverrideOf(const QObject* object, const char* signature, const QMetaObject& base)
{
    const char* const open = std::strchr(signature, '(');
    const int nameLength = open ? int(open - signature) : int(std::strlen(signature));
    for (const QMetaObject* meta = object->metaObject(); meta && meta != &base; meta = meta->superClass()) {
        // A QML file's type often declares no methods: skipped before the offset, which walks the
        // chain to QObject (taken once per meta-object).
        const int count = QMetaObjectPrivate::get(meta)->methodCount;
        if (count == 0)
            continue;
        const int offset = meta->methodOffset();
        for (int index = offset + count - 1; index >= offset; --index) {
            const QMetaMethod method = meta->method(index);
            const QByteArray name = method.name();
            if (name.size() == nameLength && std::memcmp(name.constData(), signature, size_t(nameLength)) == 0
                && method.methodSignature() == signature)
                return index;
        }
    }
    return -1;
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
