#pragma once
// "StateProperty": a typed property named `name` under the node of the
// nearest enclosing "StateNode" item, created once that node exists and a
// type (`translatorType`, 0 or more) is given. QML reads and writes the
// value through `translator`. The item keeps its first property for life:
// later changes of name, type, parent or node leave it as it is. Like the
// node items it looks for its node item again when its document is complete.
//
// Main thread only.

#include "state/bindings/metatypes.h"

#include <QPointer>
#include <QQuickItem>
#include <QString>

class QmlStateNodeItem;
class QmlStatePropertyItem;

class QmlStatePropertyPropertyObserver : public ulvo::refcounted, public Property::Observer
{
public:
    // Registers itself with `property`, which tells it at once when typed.
    QmlStatePropertyPropertyObserver(Property* property, QmlStatePropertyItem* item);

    int getTranslatorType() const;
    Translator* getTranslator() const;
    // Replaces the property's state and announces it.
    void setPropertyState(const State& state);
    Property* property() const { return m_property.get(); }

    void translatorChanged(Property* property, Translator* translator) override;

private:
    const ulvo::refptr<Property> m_property;
    const QPointer<QmlStatePropertyItem> m_item;
};

class QmlStatePropertyItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(int translatorType READ getTranslatorType WRITE setTranslatorType NOTIFY translatorTypeChanged)
    Q_PROPERTY(Translator* translator READ getTranslator NOTIFY translatorChanged)
public:
    explicit QmlStatePropertyItem(QQuickItem* parent = nullptr);
    ~QmlStatePropertyItem() override;

    QString name() const { return m_name; }
    void setName(const QString& name);
    // The property's type once it has one, else the configured type.
    int getTranslatorType() const;
    void setTranslatorType(int type);
    Translator* getTranslator() const;

    void createProperty();
    QmlStateNodeItem* findParentNode(QQuickItem* start);

signals:
    void nameChanged(QString name);
    void translatorTypeChanged(int translatorType);
    void translatorChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void componentComplete() override;
    void onParentItemChanged(QQuickItem* newParent);
    void connectParentNode();

protected slots:
    void onParentNodeChanged();

private:
    QString m_name;
    int m_translatorType = -1;
    ulvo::refptr<QmlStatePropertyPropertyObserver> m_observer;
    QPointer<QmlStateNodeItem> m_parentNodeItem;
    QPointer<QmlStateNodeItem> m_listenedTo;
    QMetaObject::Connection m_parentConnection;
};
