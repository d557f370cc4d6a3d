#pragma once
// QML documents keep state of their own in the tree next to the items that
// use it.
//
// "StateNode" creates a state node named `nodeId` under the node of the
// nearest enclosing "StateNode" item, so that the nesting of the items
// becomes the nesting of the nodes. Its state map is its own, or the one of
// the nearest enclosing item that has one. The node is rebuilt on every
// change of id, map, parent node item and on every new node of the parent
// node item; nested items rebuild theirs in turn. An item looks for its
// parent node item when its own visual parent changes and once more when its
// document is complete, since QML attaches an item to its parent before that
// parent is attached to the items above it.
//
// "RedirectStateNode" also creates redirect properties under its node, one
// per name in `redirectedPropertyNames`, and offers each in
// `redirectedProperties` under the name with a lower-case first letter:
// writing a path to that key points the redirect property at it (an empty
// text removes the redirection). Names therefore begin with a capital letter.
//
// Main thread only.

#include "state/bindings/metatypes.h"

#include <QMap>
#include <QPointer>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QSharedPointer>
#include <QStringList>

class RedirectProperty;

class QmlStateNodeItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QString nodeId READ nodeId WRITE setNodeId NOTIFY nodeIdChanged)
    Q_PROPERTY(StateMap* stateMap READ stateMap WRITE setStateMap NOTIFY stateMapChanged)
public:
    explicit QmlStateNodeItem(QQuickItem* parent = nullptr);
    ~QmlStateNodeItem() override;

    QString nodeId() const { return m_nodeId; }
    void setNodeId(const QString& nodeId);
    // The effective map: the own one, else the one of the nearest item up the
    // chain that has a map or a node.
    StateMap* stateMap() const;
    void setStateMap(StateMap* map);

    ulvo::refptr<StateNode> getStateNode() const { return m_node; }
    void setStateNode(const ulvo::refptr<StateNode>& node);
    QmlStateNodeItem* getParentNodeItem() const { return m_parentNodeItem; }
    void setParentNodeItem(QmlStateNodeItem* item);
    // The first item from `start` upwards that is a "StateNode", or null.
    static QmlStateNodeItem* findParentNodeItem(QQuickItem* start);

signals:
    void nodeIdChanged(QString nodeId);
    void stateMapChanged(StateMap* stateMap);
    void stateNodeChanged(ulvo::refptr<StateNode> stateNode);
    void parentNodeItemChanged(QmlStateNodeItem* parentNodeItem);

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void componentComplete() override;
    virtual void onStateNodeChanged() { }
    void connectParentNode();

private slots:
    void updateStateNode();

private:
    // Takes the node out of the tree at once, on this thread: its name leaves
    // the parent's child list, its children are let go and its own list is
    // emptied. A successor of the same name can then take its place, and
    // the late destruction of the old node touches nothing.
    static void retire(const ulvo::refptr<StateNode>& node);

    QString m_nodeId;
    ulvo::refptr<StateMap> m_ownMap;
    ulvo::refptr<StateNode> m_node;
    QPointer<QmlStateNodeItem> m_parentNodeItem;
    QMetaObject::Connection m_parentConnection;
};

class QmlRedirectStateNodeItem : public QmlStateNodeItem
{
    Q_OBJECT
    Q_PROPERTY(QStringList redirectedPropertyNames READ redirectedPropertyNames WRITE setRedirectedPropertyNames NOTIFY
            redirectedPropertyNamesChanged)
    Q_PROPERTY(
        QQmlPropertyMap* redirectedProperties READ getRedirectedPropertiesMap NOTIFY redirectedPropertiesMapChanged)
public:
    explicit QmlRedirectStateNodeItem(QQuickItem* parent = nullptr);
    ~QmlRedirectStateNodeItem() override;

    QStringList redirectedPropertyNames() const { return m_names; }
    void setRedirectedPropertyNames(const QStringList& names);
    QQmlPropertyMap* getRedirectedPropertiesMap() const { return m_propertiesMap.data(); }
    void setRedirectedPropertiesMap(const QSharedPointer<QQmlPropertyMap>& map);
    void createRedirectedProperties();
    // The redirect property of `name`, or null.
    ulvo::refptr<RedirectProperty> redirectProperty(const QString& name) const;

signals:
    void redirectedPropertyNamesChanged(QStringList redirectedPropertyNames);
    void redirectedPropertiesMapChanged(QQmlPropertyMap* redirectedProperties);

protected:
    void onStateNodeChanged() override;

private slots:
    void onRedirectPropertyPathChanged(const QString& key, const QVariant& value);

private:
    QStringList m_names;
    QMap<QString, ulvo::refptr<RedirectProperty>> m_redirects;
    QSharedPointer<QQmlPropertyMap> m_propertiesMap;
};
