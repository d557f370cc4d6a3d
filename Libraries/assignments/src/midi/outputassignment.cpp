#include "assignments/outputassignment.h"

#include "assignments/logging.h"
#include "assignments/scriptroot.h"
#include "assignments/serializer.h"

#include "state/bindings/qthreadawareproperty.h"
#include "state/property.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>

namespace ulvoAssignments
{
namespace Midi
{
OutputAssignment::OutputAssignment(QQuickItem* parent)
    : QQuickItem(parent)
    , QPropertyObserver(false)
{
}

OutputAssignment::~OutputAssignment()
{
    m_scriptRoot = nullptr;
    detachAll();
    releasePropertyObject();
}

bool OutputAssignment::isValidKey(const QString& key)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identifier.match(key).hasMatch();
}

QString OutputAssignment::propertyObjectText(const std::map<QString, QString>& paths)
{
    QString text = QStringLiteral("import QtQuick 2.0\nimport ulvoAssignments 1.0\n QtObject {\n");
    for (const auto& [key, path] : paths) {
        text += QStringLiteral("property QObjProperty _p_%1: Vantor.getProperty(\"%2\")\n")
                    .arg(key, Serializer::escapedForQmlString(path));
        text += QStringLiteral("property var %1: _p_%1 && _p_%1.translator ? _p_%1.translator : null\n").arg(key);
    }
    return text + QStringLiteral("}");
}

void OutputAssignment::detachAll()
{
    for (const auto& [key, wrapper] : m_observed)
        if (wrapper && wrapper->prop())
            wrapper->prop()->removeObserver(forwarder());
    m_observed.clear();
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
}

void OutputAssignment::releasePropertyObject()
{
    if (m_propertyObject)
        m_propertyObject->deleteLater();
    m_propertyObject = nullptr;
    emit propertyDataChanged();
}

void OutputAssignment::setQProperties(const QVariant& propertyMap)
{
    m_properties = propertyMap;
    if (!m_scriptRoot)
        return;
    detachAll();
    const QVariantMap map = propertyMap.toMap();
    std::map<QString, QString> paths;
    const QMetaMethod send = metaObject()->method(metaObject()->indexOfSlot("_send()"));
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString& key = it.key();
        if (!isValidKey(key)) {
            qCWarning(log_ulvo_assignments).noquote() << "Refusing the property key" << key;
            continue;
        }
        const QString path = it.value().toString();
        if (!path.isEmpty()) {
            QThreadAwareProperty* wrapper = m_scriptRoot->getProperty(path);
            if (!wrapper || !wrapper->prop()) {
                qCWarning(log_ulvo_assignments).noquote() << "Property" << path << "does not exist!";
                continue;
            }
            wrapper->prop()->addObserver(forwarder());
            m_observed[key] = wrapper;
            paths[key] = path;
            continue;
        }
        const QByteArray signature = QMetaObject::normalizedSignature((key + QStringLiteral("Changed()")).toUtf8());
        const int signal = metaObject()->indexOfSignal(signature.constData());
        if (signal < 0)
            continue;
        const QMetaObject::Connection connection = connect(this, metaObject()->method(signal), this, send);
        if (!connection)
            qCWarning(log_ulvo_assignments).noquote() << "Failed to connect to" << signature;
        else
            m_connections.push_back(connection);
    }

    QObject* created = nullptr;
    QQmlContext* context = qmlContext(this);
    if (QQmlEngine* engine = context ? context->engine() : nullptr) {
        QQmlComponent component(engine);
        component.setData(propertyObjectText(paths).toUtf8(), QUrl(QString::fromLatin1(kGeneratedUrl)));
        created = component.create(context);
        if (!created)
            qCWarning(log_ulvo_assignments).noquote() << component.errorString();
    }
    if (m_propertyObject)
        m_propertyObject->deleteLater();
    m_propertyObject = created;
    if (created)
        QQmlEngine::setObjectOwnership(created, QQmlEngine::CppOwnership);
    emit propertyDataChanged();
    _send();
}

bool OutputAssignment::event(QEvent* event)
{
    return QQuickItem::event(event);
}

void OutputAssignment::stateChanged(Property*)
{
    QMetaObject::invokeMethod(this, "_send", Qt::QueuedConnection);
}

void OutputAssignment::_send()
{
    if (m_sending || !m_complete || !m_scriptRoot || !m_propertyObject)
        return;
    m_sending = true;
    const int index = metaObject()->indexOfMethod("send()");
    if (index >= 0)
        metaObject()->method(index).invoke(this, Qt::AutoConnection);
    m_sending = false;
}

void OutputAssignment::componentComplete()
{
    QQuickItem::componentComplete();
    m_complete = true;
    _send();
}

void OutputAssignment::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickItem::itemChange(change, data);
    if (change != ItemParentHasChanged || !data.item)
        return;
    QQmlContext* context = qmlContext(this);
    QQmlEngine* engine = context ? context->engine() : nullptr;
    if (!engine)
        return;
    if (auto* root
        = qobject_cast<ScriptRoot*>(engine->rootContext()->contextProperty(QStringLiteral("Vantor")).value<QObject*>()))
        m_scriptRoot = root;
    setQProperties(m_properties);
    _send();
}

} // namespace Midi
} // namespace ulvoAssignments
