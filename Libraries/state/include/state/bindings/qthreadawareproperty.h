#pragma once
// One property for a QML engine that runs on another thread than the idle
// thread (the controller mappings run one engine per MIDI device, each on its
// own thread). The wrapper holds a translator of its own that lives in the
// wrapper's thread and mirrors the property's state into it, so that QML of
// that thread never touches a translator of another thread.
//
// Each translator change builds the new translator on the notifying thread,
// moves it to the wrapper's thread and hands it over there; until it arrives
// (the pending count is above 0) state changes are not mirrored, since the
// new translator carries the state it was built with.

#include "state/bindings/metatypes.h"
#include "state/spinlock.h"

#include <QObject>
#include <QString>

#include <atomic>

class QThreadAwareProperty : public QObject, public Property::Observer, public virtual ulvo::refcounted
{
    Q_OBJECT
    Q_PROPERTY(Translator* translator READ translator NOTIFY translatorChanged)
    Q_PROPERTY(int translatorType READ translatorType NOTIFY translatorChanged)
    Q_PROPERTY(QString path READ path NOTIFY translatorChanged)
public:
    // `property` may be null.
    explicit QThreadAwareProperty(Property* property = nullptr, QObject* parent = nullptr);
    ~QThreadAwareProperty() override;

    Property* prop() const { return m_property.get(); }
    QString path() const;
    // The own translator, only for code of the wrapper's thread; null elsewhere.
    Q_INVOKABLE Translator* translator() const;
    // The property's state type, or 0 without a property.
    Q_INVOKABLE int translatorType() const;
    // Translators on their way to the wrapper's thread.
    int pendingTranslatorChanges() const { return m_pending.load(std::memory_order_acquire); }

    void stateChanged(Property* property) override;
    void translatorChanged(Property* property, Translator* translator) override;

public slots:
    // Runs in the wrapper's thread: takes `translator` as the own translator.
    void changeTranslator(ulvo::refptr<Translator> translator);

signals:
    void translatorChanged();

private:
    ulvo::refptr<Translator> ownTranslator() const;

    const ulvo::refptr<Property> m_property;
    mutable BackoffSpinLock m_translatorLock; // guards the reference; the notifying thread reads it
    ulvo::refptr<Translator> m_translator;
    std::atomic<std::int32_t> m_pending { 0 };
};
