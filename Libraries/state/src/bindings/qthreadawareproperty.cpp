#include "state/bindings/qthreadawareproperty.h"

#include "state/redirectproperty.h"
#include "state/statelogging.h"

#include <QQmlEngine>
#include <QThread>

#include <mutex>

QThreadAwareProperty::QThreadAwareProperty(Property* property, QObject* parent)
    : QObject(parent)
    , m_property(property)
{
    ulvo::registerStateMetaTypes();
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    if (m_property)
        m_property->addObserver(this);
}

QThreadAwareProperty::~QThreadAwareProperty()
{
    if (m_property)
        m_property->removeObserver(this);
}

QString QThreadAwareProperty::path() const
{
    return m_property ? QString::fromStdString(m_property->path()) : QString();
}

ulvo::refptr<Translator> QThreadAwareProperty::ownTranslator() const
{
    std::lock_guard<BackoffSpinLock> guard(m_translatorLock);
    return m_translator;
}

Translator* QThreadAwareProperty::translator() const
{
    if (QThread::currentThread() != thread())
        return nullptr;
    // The reference stays in the wrapper, which only this thread replaces.
    return ownTranslator().get();
}

int QThreadAwareProperty::translatorType() const
{
    return m_property ? m_property->stateType() : 0;
}

void QThreadAwareProperty::stateChanged(Property* property)
{
    if (m_pending.load(std::memory_order_acquire) > 0)
        return;
    const ulvo::refptr<Translator> own = ownTranslator();
    if (!own)
        return;
    own->setState(property->state());
    own->onStateChanged();
}

void QThreadAwareProperty::translatorChanged(Property* property, Translator*)
{
    m_pending.fetch_add(1, std::memory_order_acq_rel);
    ulvo::refptr<Property> source(property);
    if (auto* redirect = dynamic_cast<RedirectProperty*>(property)) {
        const ulvo::refptr<StateMap> map = redirect->stateMap();
        source = map ? map->getProperty(redirect->path()) : ulvo::refptr<Property>();
    }
    ulvo::refptr<Translator> created;
    const ulvo::refptr<StateMap> map = source ? source->stateMap() : ulvo::refptr<StateMap>();
    const int type = source ? source->stateType() : State::kEmptyType;
    if (type != State::kEmptyType && map && map->translatorFactory()) {
        created = map->translatorFactory()->createTranslator(source.get(), type);
        if (created) {
            created->setState(m_property ? m_property->state() : source->state());
            created->moveToThread(thread());
        }
    }
    if (QThread::currentThread() == thread()) {
        qCDebug(log_ulvo_statemap_threadawareproperty) << "Calling changeTranslator";
        changeTranslator(created);
    } else {
        qCDebug(log_ulvo_statemap_threadawareproperty) << "Invoking changeTranslator";
        QMetaObject::invokeMethod(
            this, "changeTranslator", Qt::QueuedConnection, Q_ARG(ulvo::refptr<Translator>, created));
    }
}

void QThreadAwareProperty::changeTranslator(ulvo::refptr<Translator> translator)
{
    qCDebug(log_ulvo_statemap_threadawareproperty).nospace() << "Changing Translator (" << translator.get() << ")";
    if (translator)
        QQmlEngine::setObjectOwnership(translator.get(), QQmlEngine::CppOwnership);
    ulvo::refptr<Translator> previous;
    {
        std::lock_guard<BackoffSpinLock> guard(m_translatorLock);
        previous = std::move(m_translator);
        m_translator = translator;
    }
    m_pending.fetch_sub(1, std::memory_order_acq_rel);
    emit translatorChanged();
    qCDebug(log_ulvo_statemap_threadawareproperty).nospace() << "Done (" << translator.get() << ")";
}
