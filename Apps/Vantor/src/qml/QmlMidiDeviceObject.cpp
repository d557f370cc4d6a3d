#include "QmlMidiDeviceObject.h"

#include "state/statemap.h"
#include "state/translators/stringmaptranslator.h"

#include <QQmlEngine>
#include <QSet>

QmlMidiDeviceObjectObserver::QmlMidiDeviceObjectObserver(QObject* parent)
    : QObject(parent)
{
}

void QmlMidiDeviceObjectObserver::setAssignmentPath(const QString& path)
{
    if (path == m_assignmentPath)
        return;
    m_assignmentPath = path;
    emit assignmentPathChanged();
}

QmlMidiDeviceObject::QmlMidiDeviceObject() = default;

QmlMidiDeviceObject::QmlMidiDeviceObject(const QString& deviceName, StateMap* stateMap)
    : m_deviceName(deviceName)
{
    if (!stateMap)
        return;
    m_simpleAssignments = stateMap->getProperty(simpleAssignmentsPath(deviceName).toStdString());
    if (m_simpleAssignments)
        m_simpleAssignments->addObserver(this);
}

QString QmlMidiDeviceObject::simpleAssignmentsPath(const QString& deviceName)
{
    return QStringLiteral("/Client/Assignments/%1/Assignment/SimpleAssignments").arg(deviceName);
}

QmlMidiDeviceObjectObserver* QmlMidiDeviceObject::getObjectObserver(const QString& path)
{
    const auto found = m_observers.find(path);
    if (found != m_observers.end())
        return found->second;
    auto* observer = new QmlMidiDeviceObjectObserver(this);
    // Handed to QML by an invokable call, yet owned by this object.
    QQmlEngine::setObjectOwnership(observer, QQmlEngine::CppOwnership);
    m_observers.emplace(path, observer);
    if (m_simpleAssignments)
        stateChanged(m_simpleAssignments.get());
    return observer;
}

void QmlMidiDeviceObject::stateChanged(Property* property)
{
    if (!m_simpleAssignments || property != m_simpleAssignments.get())
        return;
    const ulvo::refptr<Translator> translator = property->translator();
    const auto* map = dynamic_cast<const StringMapTranslator*>(translator.get());
    if (!map)
        return;
    QSet<QString> unassigned;
    for (const auto& entry : m_observers)
        unassigned.insert(entry.first);
    // Keys and values alternate.
    const QStringList texts = map->getQStringList();
    for (int i = 0; i + 1 < texts.size(); i += 2) {
        const auto observer = m_observers.find(texts[i]);
        if (observer == m_observers.end())
            continue;
        observer->second->setAssignmentPath(texts[i + 1]);
        unassigned.remove(texts[i]);
    }
    for (const QString& path : unassigned)
        m_observers[path]->setAssignmentPath(QString());
}
