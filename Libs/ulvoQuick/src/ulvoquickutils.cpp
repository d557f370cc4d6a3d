#include "ulvoquickutils.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

namespace ulvoQuickUtils
{

namespace
{

// The context made for the item, if it has one of its own.
QQmlContext* itemOwnContext(QQuickItem* item)
{
    if (!item)
        return nullptr;
    QQmlContext* context = QQmlEngine::contextForObject(item);
    if (!context)
        return nullptr;
    QQmlContext* parent = context->parentContext();
    if (!parent || parent->parent() != item)
        return nullptr;
    return parent;
}

} // namespace

QQmlContext* getCreationContext(
    QQmlComponent* component, QMap<QString, QVariant> properties, QQmlContext* parentContext)
{
    QQmlContext* parent = parentContext ? parentContext : component->creationContext();
    if (!parent)
        parent = qmlEngine(component) ? qmlEngine(component)->rootContext() : nullptr;
    auto* context = new QQmlContext(parent);
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        context->setContextProperty(it.key(), it.value());
    return context;
}

QQuickItem* createItemFromComponent(QQmlComponent* component, QQmlContext* context, QMap<QString, QVariant> properties)
{
    if (!component)
        return nullptr;
    QQmlContext* creationContext = getCreationContext(component, std::move(properties), context);
    QObject* object = component->beginCreate(creationContext);
    if (!object) {
        delete creationContext;
        return nullptr;
    }
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        component->completeCreate();
        delete object;
        delete creationContext;
        return nullptr;
    }
    creationContext->setParent(item);
    component->completeCreate();
    return item;
}

void setContextPropertyFor(QQuickItem* item, const QString& name, const QVariant& value)
{
    if (QQmlContext* context = itemOwnContext(item))
        context->setContextProperty(name, value);
}

QVariant getContextPropertyFor(QQuickItem* item, const QString& name)
{
    if (QQmlContext* context = itemOwnContext(item))
        return context->contextProperty(name);
    return {};
}

} // namespace ulvoQuickUtils
