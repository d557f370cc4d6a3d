#pragma once
// Qt objects that observe properties through QPropertyObserver and record
// what reaches them.

#include "state/bindings/qpropertyobserver.h"

#include <QObject>
#include <QThread>

#include <atomic>

namespace bindingstest
{

// Queued: state changes arrive in the object's thread through its slot.
class QueuedRecorder : public QObject, public QPropertyObserver
{
    Q_OBJECT
public:
    QueuedRecorder()
        : QPropertyObserver(true)
    {
    }

    void translatorChanged(Property*, Translator*) override
    {
        translatorThread.store(QThread::currentThread());
        translators.fetch_add(1);
    }

    std::atomic<int> received { 0 };
    std::atomic<QThread*> slotThread { nullptr };
    std::atomic<int> translators { 0 };
    std::atomic<QThread*> translatorThread { nullptr };
    ulvo::refptr<Property> lastProperty;

public slots:
    void stateChangedSlot(ulvo::refptr<Property> property)
    {
        lastProperty = property;
        slotThread.store(QThread::currentThread());
        received.fetch_add(1);
    }
};

// Queued, but without the delivery slot.
class SlotlessRecorder : public QObject, public QPropertyObserver
{
    Q_OBJECT
public:
    SlotlessRecorder()
        : QPropertyObserver(true)
    {
    }
    void stateChanged(Property*) override { ++direct; }
    int direct = 0;
};

} // namespace bindingstest
