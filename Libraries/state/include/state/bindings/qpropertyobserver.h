#pragma once
// A mix-in for QObject classes that observe properties. The deriving class
// registers forwarder() with each property it wants to hear of (with
// Property::addObserver); the forwarder turns the notifications into calls
// of the class's own translatorChanged and stateChanged.
//
// Not queued, both arrive at once on the notifying thread. Queued, state
// changes reach the slot "stateChangedSlot(ulvo::refptr<Property>)" that the
// deriving class must declare: directly when notified on the object's own
// thread, otherwise as a queued call that runs later in the object's thread
// (the reference in the argument keeps the property alive until then).
// Translator changes are never queued.
//
// Notifications run on the notifying thread, so these observers are meant
// for properties that notify on the idle thread or on threads that may post
// Qt events; properties changed on the audio thread notify in idle.

#include "state/bindings/metatypes.h"
#include "state/bindings/ownerlink.h"

#include <QMetaMethod>

class QObject;

class QPropertyObserver
{
public:
    class StateChangeForwarder : public ulvo::refcounted, public Property::Observer
    {
    public:
        explicit StateChangeForwarder(QPropertyObserver* observer);

        void translatorChanged(Property* property, Translator* translator) override;
        void stateChanged(Property* property) override;

    private:
        friend class QPropertyObserver;
        ulvo::OwnerLink<QPropertyObserver> m_observer;
    };

    explicit QPropertyObserver(bool queued);
    virtual ~QPropertyObserver();
    QPropertyObserver(const QPropertyObserver&) = delete;
    QPropertyObserver& operator=(const QPropertyObserver&) = delete;

    virtual void translatorChanged(Property*, Translator*) { }
    virtual void stateChanged(Property*) { }

    // Looks the delivery slot up when queued and not yet done; returns the queued flag.
    bool callStateChangedQueued();

    // The observer to register with properties.
    Property::Observer* forwarder() const { return m_forwarder.get(); }

private:
    void forwardStateChange(Property* property);

    const ulvo::refptr<StateChangeForwarder> m_forwarder;
    const bool m_queued;
    QObject* m_object = nullptr;
    QMetaMethod m_slot;
    bool m_slotFound = false;
    bool m_slotLookedUp = false;
};
