#include "state/bindings/qmlpropertyobserver.h"

#include "statepaths.h"

// --- QmlPropertyObserverInternal ---------------------------------------------------

QmlPropertyObserverInternal::QmlPropertyObserverInternal(QmlPropertyObserver* owner)
    : m_owner(owner)
{
}

void QmlPropertyObserverInternal::stateChanged(Property* property)
{
    m_owner.with([property](QmlPropertyObserver& owner) { owner.propertyChanged(property); });
}

// --- QmlPropertyObserver -------------------------------------------------------------

QmlPropertyObserver::QmlPropertyObserver(QQuickItem* parent)
    : QQuickItem(parent)
    , m_observer(new QmlPropertyObserverInternal(this))
{
}

QmlPropertyObserver::~QmlPropertyObserver()
{
    m_observer->m_owner.clear();
}

void QmlPropertyObserver::setPaths(const QStringList& paths)
{
    if (paths == m_paths)
        return;
    QStringList unique;
    for (const QString& path : paths) {
        std::string checked;
        if (!unique.contains(path, Qt::CaseInsensitive)
            && ulvo::bindings::acceptStatePath(path, "QmlPropertyObserver", checked))
            unique.append(path);
    }
    observe(unique);
    m_paths = unique;
    emit pathsChanged();
}

void QmlPropertyObserver::observe(const QStringList& paths)
{
    if (!m_stateMap)
        return;
    QStringList old = m_paths;
    for (const QString& path : paths) {
        if (old.contains(path, Qt::CaseInsensitive)) {
            old.removeOne(path);
            continue;
        }
        m_stateMap->getProperty(path.toStdString())->addObserver(m_observer.get());
    }
    for (const QString& path : old) {
        if (const ulvo::refptr<Property> property = m_stateMap->findProperty(path.toStdString()))
            property->removeObserver(m_observer.get());
    }
}

void QmlPropertyObserver::setStateMap(StateMap* map)
{
    if (map == m_stateMap.get())
        return;
    m_stateMap = map;
    emit stateMapChanged();
}

void QmlPropertyObserver::propertyChanged(Property* property)
{
    if (isEnabled())
        emit propertyStateChanged(QString::fromStdString(property->path()));
}
