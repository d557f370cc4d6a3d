#include "state/bindings/qmlstatepropertyitem.h"

#include "state/bindings/qmlstatenodeitem.h"
#include "statepaths.h"

#include <QQmlEngine>
#include <QtDebug>

namespace
{

Translator* forQml(const ulvo::refptr<Translator>& translator)
{
    if (translator)
        QQmlEngine::setObjectOwnership(translator.get(), QQmlEngine::CppOwnership);
    return translator.get();
}

} // namespace

// --- QmlStatePropertyPropertyObserver --------------------------------------------

QmlStatePropertyPropertyObserver::QmlStatePropertyPropertyObserver(Property* property, QmlStatePropertyItem* item)
    : m_property(property)
    , m_item(item)
{
    m_property->addObserver(this);
}

int QmlStatePropertyPropertyObserver::getTranslatorType() const
{
    return m_property ? m_property->stateType() : -1;
}

Translator* QmlStatePropertyPropertyObserver::getTranslator() const
{
    // The property keeps its translator alive.
    return m_property ? forQml(m_property->translator()) : nullptr;
}

void QmlStatePropertyPropertyObserver::setPropertyState(const State& state)
{
    m_property->replace(state, true);
}

void QmlStatePropertyPropertyObserver::translatorChanged(Property*, Translator*)
{
    if (m_item)
        emit m_item->translatorChanged();
}

// --- QmlStatePropertyItem --------------------------------------------------------

QmlStatePropertyItem::QmlStatePropertyItem(QQuickItem* parent)
    : QQuickItem(parent)
{
}

QmlStatePropertyItem::~QmlStatePropertyItem() = default;

void QmlStatePropertyItem::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    createProperty();
    emit nameChanged(m_name);
}

void QmlStatePropertyItem::setTranslatorType(int type)
{
    if (type == m_translatorType)
        return;
    m_translatorType = type;
    createProperty();
    emit translatorTypeChanged(m_translatorType);
}

int QmlStatePropertyItem::getTranslatorType() const
{
    if (m_observer && m_observer->getTranslatorType() != State::kEmptyType)
        return m_observer->getTranslatorType();
    return m_translatorType;
}

Translator* QmlStatePropertyItem::getTranslator() const
{
    return m_observer ? m_observer->getTranslator() : nullptr;
}

void QmlStatePropertyItem::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemParentHasChanged)
        onParentItemChanged(data.item);
}

void QmlStatePropertyItem::componentComplete()
{
    QQuickItem::componentComplete();
    onParentItemChanged(parentItem());
}

void QmlStatePropertyItem::onParentItemChanged(QQuickItem* newParent)
{
    findParentNode(newParent);
    if (m_parentNodeItem && m_parentNodeItem != m_listenedTo)
        connectParentNode();
    createProperty();
}

void QmlStatePropertyItem::onParentNodeChanged()
{
    onParentItemChanged(parentItem());
}

void QmlStatePropertyItem::connectParentNode()
{
    disconnect(m_parentConnection);
    m_listenedTo = m_parentNodeItem;
    m_parentConnection = connect(
        m_parentNodeItem, &QmlStateNodeItem::stateNodeChanged, this, &QmlStatePropertyItem::onParentNodeChanged);
}

QmlStateNodeItem* QmlStatePropertyItem::findParentNode(QQuickItem* start)
{
    m_parentNodeItem = QmlStateNodeItem::findParentNodeItem(start);
    if (!m_parentNodeItem && window())
        qCritical() << "QmlStatePropertyItem not instantiated within QmlStateNodeItem";
    return m_parentNodeItem;
}

void QmlStatePropertyItem::createProperty()
{
    if (!m_parentNodeItem || m_observer || m_translatorType < 0)
        return;
    const ulvo::refptr<StateNode> node = m_parentNodeItem->getStateNode();
    if (!node)
        return;
    const std::string path = node->path() + "/" + m_name.toStdString();
    const ulvo::refptr<StateMap> map = node->stateMap();
    if (!map)
        return;
    if (!ulvo::bindings::isStatePath(path)) {
        qWarning().noquote() << "StateProperty: no property for the name" << m_name.left(200);
        return;
    }
    m_observer = new QmlStatePropertyPropertyObserver(map->getProperty(path).get(), this);
    const int existing = m_observer->getTranslatorType();
    if (existing == m_translatorType) {
        emit translatorChanged();
    } else if (existing != State::kEmptyType) {
        qWarning().noquote() << QStringLiteral("The path %1 could not be created because it already exists")
                                    .arg(QString::fromStdString(path));
    } else {
        const State initial = map->createInitialState(m_translatorType);
        if (initial.type() == State::kEmptyType) {
            qWarning().noquote() << QStringLiteral("Couldn't create state of type %1 for path %2")
                                        .arg(m_translatorType)
                                        .arg(QString::fromStdString(path));
        } else {
            m_observer->setPropertyState(initial);
            emit translatorChanged();
        }
    }
}
