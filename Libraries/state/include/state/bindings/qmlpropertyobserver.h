#pragma once
// "QmlPropertyObserver": watches a list of paths of a state map and emits
// propertyStateChanged(path) for each state change of any of them, on the
// thread that notifies the property (the main thread for interface
// properties). Paths are observed in the map that is set when they are
// given, so documents set `stateMap` before `paths`. A disabled item stays
// silent but keeps observing.

#include "state/bindings/metatypes.h"
#include "state/bindings/ownerlink.h"

#include <QQuickItem>
#include <QStringList>

class QmlPropertyObserver;

class QmlPropertyObserverInternal : public ulvo::refcounted, public Property::Observer
{
public:
    explicit QmlPropertyObserverInternal(QmlPropertyObserver* owner);

    void stateChanged(Property* property) override;

private:
    friend class QmlPropertyObserver;
    ulvo::OwnerLink<QmlPropertyObserver> m_owner;
};

class QmlPropertyObserver : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QStringList paths READ paths WRITE setPaths NOTIFY pathsChanged)
    Q_PROPERTY(StateMap* stateMap READ stateMap WRITE setStateMap NOTIFY stateMapChanged)
public:
    explicit QmlPropertyObserver(QQuickItem* parent = nullptr);
    ~QmlPropertyObserver() override;

    QStringList paths() const { return m_paths; }
    // Keeps the first of entries that differ only in case; paths that are no
    // state paths are refused with a warning.
    void setPaths(const QStringList& paths);
    StateMap* stateMap() const { return m_stateMap.get(); }
    void setStateMap(StateMap* map);

    void propertyChanged(Property* property);

signals:
    void pathsChanged();
    void stateMapChanged();
    void propertyStateChanged(QString path);

private:
    void observe(const QStringList& paths);

    QStringList m_paths;
    ulvo::refptr<StateMap> m_stateMap;
    const ulvo::refptr<QmlPropertyObserverInternal> m_observer;
};
