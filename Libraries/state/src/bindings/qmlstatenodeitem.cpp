#include "state/bindings/qmlstatenodeitem.h"

#include "statepaths.h"

#include "state/redirectproperty.h"

#include <QQmlEngine>
#include <QtDebug>

namespace
{

QString withFirstLetter(const QString& name, bool upper)
{
    if (name.isEmpty())
        return name;
    return (upper ? name.left(1).toUpper() : name.left(1).toLower()) + name.mid(1);
}

} // namespace

// --- QmlStateNodeItem ------------------------------------------------------------

QmlStateNodeItem::QmlStateNodeItem(QQuickItem* parent)
    : QQuickItem(parent)
{
}

QmlStateNodeItem::~QmlStateNodeItem()
{
    retire(m_node);
}

void QmlStateNodeItem::retire(const ulvo::refptr<StateNode>& node)
{
    if (node)
        node->cleanForDestruction(false);
}

void QmlStateNodeItem::setNodeId(const QString& nodeId)
{
    if (nodeId == m_nodeId)
        return;
    m_nodeId = nodeId;
    updateStateNode();
    emit nodeIdChanged(m_nodeId);
}

StateMap* QmlStateNodeItem::stateMap() const
{
    for (const QmlStateNodeItem* item = this; item; item = item->m_parentNodeItem) {
        if (item->m_ownMap)
            return item->m_ownMap.get();
        if (item->m_node)
            return item->m_node->stateMap().get();
    }
    return nullptr;
}

void QmlStateNodeItem::setStateMap(StateMap* map)
{
    if (map == m_ownMap.get())
        return;
    m_ownMap = map;
    updateStateNode();
    emit stateMapChanged(stateMap());
}

void QmlStateNodeItem::setStateNode(const ulvo::refptr<StateNode>& node)
{
    if (node == m_node)
        return;
    m_node = node;
    onStateNodeChanged();
    emit stateNodeChanged(m_node);
}

void QmlStateNodeItem::updateStateNode()
{
    // Every rebuild replaces the node, so the old one leaves first.
    retire(m_node);
    ulvo::refptr<StateNode> next;
    StateMap* map = m_nodeId.isEmpty() ? nullptr : stateMap();
    if (map) {
        StateNode* parentNode = m_parentNodeItem ? m_parentNodeItem->getStateNode().get() : nullptr;
        next = new RefcountedStateNode(parentNode, m_nodeId.toStdString(), map, true);
    }
    setStateNode(next);
}

QmlStateNodeItem* QmlStateNodeItem::findParentNodeItem(QQuickItem* start)
{
    for (QQuickItem* item = start; item; item = item->parentItem()) {
        if (auto* node = qobject_cast<QmlStateNodeItem*>(item))
            return node;
    }
    return nullptr;
}

void QmlStateNodeItem::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemParentHasChanged)
        setParentNodeItem(findParentNodeItem(data.item));
}

void QmlStateNodeItem::componentComplete()
{
    QQuickItem::componentComplete();
    setParentNodeItem(findParentNodeItem(parentItem()));
}

void QmlStateNodeItem::setParentNodeItem(QmlStateNodeItem* item)
{
    if (item && item == m_parentNodeItem)
        return;
    disconnect(m_parentConnection);
    m_parentNodeItem = item;
    connectParentNode();
    updateStateNode();
    emit parentNodeItemChanged(item);
}

void QmlStateNodeItem::connectParentNode()
{
    if (m_parentNodeItem)
        m_parentConnection
            = connect(m_parentNodeItem, &QmlStateNodeItem::stateNodeChanged, this, &QmlStateNodeItem::updateStateNode);
}

// --- QmlRedirectStateNodeItem ----------------------------------------------------

QmlRedirectStateNodeItem::QmlRedirectStateNodeItem(QQuickItem* parent)
    : QmlStateNodeItem(parent)
{
}

QmlRedirectStateNodeItem::~QmlRedirectStateNodeItem() = default;

void QmlRedirectStateNodeItem::setRedirectedPropertyNames(const QStringList& names)
{
    if (names == m_names)
        return;
    m_names = names;
    createRedirectedProperties();
    emit redirectedPropertyNamesChanged(m_names);
}

void QmlRedirectStateNodeItem::onStateNodeChanged()
{
    createRedirectedProperties();
}

void QmlRedirectStateNodeItem::createRedirectedProperties()
{
    m_redirects.clear();
    // Deleted later: QML may still read the previous map until it sees the new one.
    QSharedPointer<QQmlPropertyMap> map(new QQmlPropertyMap, &QObject::deleteLater);
    const ulvo::refptr<StateNode> node = getStateNode();
    StateMap* stateMap = this->stateMap();
    if (node && stateMap) {
        for (const QString& name : m_names) {
            if (name.isEmpty())
                continue;
            const std::string path = node->path() + "/" + name.toStdString();
            const ulvo::refptr<RedirectProperty> redirect = stateMap->getRedirectProperty(path);
            if (!redirect) {
                qCritical().noquote() << "Redirected property is null" << QString::fromStdString(path);
                continue;
            }
            m_redirects.insert(name, redirect);
            map->insert(withFirstLetter(name, false), QString());
        }
    }
    setRedirectedPropertiesMap(map);
}

void QmlRedirectStateNodeItem::setRedirectedPropertiesMap(const QSharedPointer<QQmlPropertyMap>& map)
{
    if (m_propertiesMap)
        m_propertiesMap->disconnect(this);
    m_propertiesMap = map;
    if (m_propertiesMap) {
        QQmlEngine::setObjectOwnership(m_propertiesMap.data(), QQmlEngine::CppOwnership);
        connect(m_propertiesMap.data(), &QQmlPropertyMap::valueChanged, this,
            &QmlRedirectStateNodeItem::onRedirectPropertyPathChanged);
    }
    emit redirectedPropertiesMapChanged(m_propertiesMap.data());
}

ulvo::refptr<RedirectProperty> QmlRedirectStateNodeItem::redirectProperty(const QString& name) const
{
    return m_redirects.value(name);
}

void QmlRedirectStateNodeItem::onRedirectPropertyPathChanged(const QString& key, const QVariant& value)
{
    if (key.isEmpty())
        return;
    const ulvo::refptr<RedirectProperty> redirect = m_redirects.value(withFirstLetter(key, true));
    if (!redirect)
        return;
    const QString path = value.toString();
    std::string target;
    if (path.isEmpty() || ulvo::bindings::acceptStatePath(path, "RedirectStateNode", target))
        redirect->setupRedirectedProperty(target);
}
