#pragma once
// "OutputAssignment" (ulvoAssignments 1.0): the base of every output
// assignment of a mapping document. Its `properties` map names what it
// follows: a key with a state-tree path ("/Engine/Deck1/Play") becomes a
// value of the generated `propertyData` object (the property's translator,
// and its wrapper as "_p_<key>"); a key with an empty text names one of the
// assignment's own QML properties. Any change of either calls the
// document's `send()` on the MIDI thread.
//
// Property changes arrive on whatever thread changed the property; they only
// post the send step to the assignment's thread. A new map detaches the old
// observers and drops the old connections first, so a change never sends
// twice. Keys must be identifiers and paths are escaped before they enter the
// generated QML text.

#include "state/bindings/qpropertyobserver.h"

#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>

#include <map>
#include <vector>

class QThreadAwareProperty;

namespace ulvoAssignments
{
namespace Midi
{

class ScriptRoot;

class OutputAssignment : public QQuickItem, public QPropertyObserver
{
    Q_OBJECT
    Q_PROPERTY(QVariant properties READ qProperties WRITE setQProperties NOTIFY qPropertiesChanged)
    Q_PROPERTY(QObject* propertyData READ propertyData NOTIFY propertyDataChanged)
public:
    static constexpr const char* kGeneratedUrl = "file:///OutputAssignemnt/PropertyObject/Generated.qml";

    explicit OutputAssignment(QQuickItem* parent = nullptr);
    ~OutputAssignment() override;

    QObject* propertyData() const { return m_propertyObject.data(); }
    ScriptRoot* scriptRoot() const { return m_scriptRoot; }
    // The generated document's text for a map of key -> path (paths only;
    // used also by the tests).
    static QString propertyObjectText(const std::map<QString, QString>& paths);
    static bool isValidKey(const QString& key);

    bool event(QEvent* event) override;
    void translatorChanged(Property*, Translator*) override { }
    // Any thread: posts the send step to the assignment's thread.
    void stateChanged(Property* property) override;

public slots:
    QVariant qProperties() const { return m_properties; }
    void setQProperties(const QVariant& propertyMap);

signals:
    void qPropertiesChanged();
    void propertyDataChanged();

protected slots:
    void _send();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void detachAll();
    void releasePropertyObject();

    QVariant m_properties;
    std::map<QString, QThreadAwareProperty*> m_observed;
    std::vector<QMetaObject::Connection> m_connections;
    ScriptRoot* m_scriptRoot = nullptr;
    bool m_sending = false;
    bool m_complete = false;
    QPointer<QObject> m_propertyObject;
};

} // namespace Midi
} // namespace ulvoAssignments
