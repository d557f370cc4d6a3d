#include "state/bindings/qpropertyobserver.h"

#include "state/statelogging.h"

#include <QObject>
#include <QThread>

namespace
{
constexpr const char* kSlotSignature = "stateChangedSlot(ulvo::refptr<Property>)";
} // namespace

// --- StateChangeForwarder --------------------------------------------------------

QPropertyObserver::StateChangeForwarder::StateChangeForwarder(QPropertyObserver* observer)
    : m_observer(observer)
{
}

void QPropertyObserver::StateChangeForwarder::translatorChanged(Property* property, Translator* translator)
{
    m_observer.with([&](QPropertyObserver& observer) { observer.translatorChanged(property, translator); });
}

void QPropertyObserver::StateChangeForwarder::stateChanged(Property* property)
{
    m_observer.with([&](QPropertyObserver& observer) { observer.forwardStateChange(property); });
}

// --- QPropertyObserver ---------------------------------------------------------------

QPropertyObserver::QPropertyObserver(bool queued)
    : m_forwarder(new StateChangeForwarder(this))
    , m_queued(queued)
{
    if (queued)
        ulvo::registerStateMetaTypes();
}

QPropertyObserver::~QPropertyObserver()
{
    m_forwarder->m_observer.clear();
}

bool QPropertyObserver::callStateChangedQueued()
{
    if (m_queued && !m_slotLookedUp) {
        m_slotLookedUp = true;
        m_object = dynamic_cast<QObject*>(this);
        const int index = m_object
            ? m_object->metaObject()->indexOfSlot(QMetaObject::normalizedSignature(kSlotSignature).constData())
            : -1;
        m_slotFound = index >= 0;
        if (m_slotFound)
            m_slot = m_object->metaObject()->method(index);
        else
            qCWarning(log_ulvo_statemap) << "QPropertyObserver: queued observer without the slot" << kSlotSignature
                                         << "receives no state changes";
    }
    return m_queued;
}

void QPropertyObserver::forwardStateChange(Property* property)
{
    if (!callStateChangedQueued()) {
        stateChanged(property);
        return;
    }
    if (!m_slotFound)
        return;
    const Qt::ConnectionType connection
        = QThread::currentThread() == m_object->thread() ? Qt::DirectConnection : Qt::QueuedConnection;
    m_slot.invoke(m_object, connection, Q_ARG(ulvo::refptr<Property>, ulvo::refptr<Property>(property)));
}
