#include "ulvo/heardsignal.h"

#include <QtCore/private/qmetaobject_p.h>
#include <QtCore/private/qobject_p.h>

namespace ulvo
{

int dispatchSignalIndex(const QMetaMethod& method) noexcept
{
    if (method.methodType() != QMetaMethod::Signal)
        return -1;
    return QMetaObjectPrivate::signalIndex(method);
}

bool mayHearSignals(const QObject& object) noexcept
{
    const QObjectPrivate* const d = QObjectPrivate::get(&object);
    return d->declarativeData != nullptr || d->connections.loadRelaxed() != nullptr;
}

bool isSignalHeard(const QObject& object, int index) noexcept
{
    if (index < 0)
        return true;
    // The two checks Qt's dispatch makes before it delivers anything.
    const QObjectPrivate* const d = QObjectPrivate::get(&object);
    const auto signal = static_cast<uint>(index);
    return d->isDeclarativeSignalConnected(signal) || d->maybeSignalConnected(signal);
}

} // namespace ulvo
