#pragma once
// Item helpers shared by the plug-in's views: items made from components in
// a context of their own, and context properties beside an item.

#include <QMap>
#include <QString>
#include <QVariant>

class QQmlComponent;
class QQmlContext;
class QQuickItem;

namespace ulvoQuickUtils
{

// An item made from `component` in a new context below `context` (or the
// component's creation context) holding `properties`; the context lives as
// long as the item. Null for no component or when the component makes no item.
QQuickItem* createItemFromComponent(QQmlComponent* component, QQmlContext* context, QMap<QString, QVariant> properties);
QQmlContext* getCreationContext(
    QQmlComponent* component, QMap<QString, QVariant> properties, QQmlContext* parentContext);

// Context properties of the context that createItemFromComponent() made for
// this one item; nothing (an invalid variant) for an item without one.
void setContextPropertyFor(QQuickItem* item, const QString& name, const QVariant& value);
QVariant getContextPropertyFor(QQuickItem* item, const QString& name);

} // namespace ulvoQuickUtils
