#include "state/bindings/qmlpropertyfilter.h"

#include <QThread>
#include <QVariant>

// --- TheFilter -------------------------------------------------------------------

QmlPropertyFilter::TheFilter::TheFilter(QmlPropertyFilter* owner)
    : m_owner(owner)
{
}

bool QmlPropertyFilter::TheFilter::checkStateOperation(StateChannel::MessageType type, const State& state)
{
    bool accepted = true;
    m_owner.with([&](QmlPropertyFilter& owner) { accepted = owner.checkStateOperation(type, state); });
    return accepted;
}

// --- QmlPropertyFilter -----------------------------------------------------------

QmlPropertyFilter::QmlPropertyFilter(QQuickItem* parent)
    : QQuickItem(parent)
    , m_filter(new TheFilter(this))
{
}

QmlPropertyFilter::~QmlPropertyFilter()
{
    removeFilter();
    m_filter->m_owner.clear();
}

void QmlPropertyFilter::setFilterProperty(QObjProperty* property)
{
    if (property == m_filterProperty)
        return;
    removeFilter();
    m_filterProperty = property;
    addFilter();
    emit filterPropertyChanged();
}

void QmlPropertyFilter::setActive(bool active)
{
    if (m_active.exchange(active, std::memory_order_acq_rel) != active)
        emit activeChanged();
}

void QmlPropertyFilter::addFilter()
{
    Property* property = m_filterProperty ? m_filterProperty->prop() : nullptr;
    if (!property)
        return;
    m_filteredProperty = property;
    property->addFilter(m_filter.get());
}

void QmlPropertyFilter::removeFilter()
{
    if (!m_filteredProperty)
        return;
    m_filteredProperty->removeFilter(m_filter.get());
    m_filteredProperty.reset();
}

bool QmlPropertyFilter::decideToHold()
{
    bool hold = active();
    if (QThread::currentThread() != thread())
        return hold;
    if (!m_isActiveLookedUp) {
        m_isActiveLookedUp = true;
        const int index = metaObject()->indexOfMethod("isActive()");
        if (index >= 0)
            m_isActive = metaObject()->method(index);
    }
    if (m_isActive.isValid()) {
        QVariant answer;
        if (m_isActive.invoke(this, Qt::AutoConnection, Q_RETURN_ARG(QVariant, answer)))
            hold = answer.toBool();
    }
    return hold;
}

bool QmlPropertyFilter::checkStateOperation(StateChannel::MessageType type, const State& state)
{
    {
        std::lock_guard<std::mutex> guard(m_changesLock);
        if (type == m_accepted.type && state.sameValueAs(m_accepted.state)) {
            m_accepted = Change { -1, State() };
            return true;
        }
    }
    if (type != StateChannel::Replace && type != StateChannel::Modify)
        return true;
    if (!decideToHold())
        return true;
    {
        std::lock_guard<std::mutex> guard(m_changesLock);
        m_held = Change { type, state };
    }
    emit userInputRequired();
    return false;
}

void QmlPropertyFilter::acceptChange()
{
    if (!m_filteredProperty)
        return;
    Change change;
    {
        std::lock_guard<std::mutex> guard(m_changesLock);
        m_accepted = m_held;
        change = m_held;
    }
    if (const ulvo::refptr<StateMap> map = m_filteredProperty->stateMap()) {
        if (change.type == StateChannel::Replace)
            map->stateReplace(m_filteredProperty->path(), change.state);
        else if (change.type == StateChannel::Modify)
            map->stateModify(m_filteredProperty->path(), change.state);
    }
    emit changeAccepted();
}

// --- QmlSimplePropertyFilter -----------------------------------------------------

QmlSimplePropertyFilter::QmlSimplePropertyFilter(QObject* parent)
    : QObject(parent)
    , m_filter(new SimpleFilter(false))
{
}

QmlSimplePropertyFilter::~QmlSimplePropertyFilter()
{
    if (m_attachedTo)
        m_attachedTo->removeFilter(m_filter.get());
}

void QmlSimplePropertyFilter::setActive(bool active)
{
    if (active == m_active)
        return;
    if (active) {
        if (Property* property = m_filterProperty ? m_filterProperty->prop() : nullptr) {
            m_attachedTo = property;
            property->addFilter(m_filter.get());
        }
    } else if (m_attachedTo) {
        m_attachedTo->removeFilter(m_filter.get());
        m_attachedTo.reset();
    }
    m_active = active;
}
