#pragma once
// Which on-screen controls a mapped MIDI device drives. The interface asks a
// device object, per state path of a control, for an observer that tells
// whether one of the device's simple assignments targets that path, and
// which. The answers follow the device's string map
// "/Client/Assignments/<device>/Assignment/SimpleAssignments" (target path ->
// assignment path), which is rebuilt whenever the mapping is loaded.

#include "state/property.h"
#include "ulvo/refcounted.h"

#include <QObject>
#include <QString>

#include <map>

class StateMap;

class QmlMidiDeviceObjectObserver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString assignmentPath READ assignmentPath NOTIFY assignmentPathChanged)
    Q_PROPERTY(bool isAssigned READ isAssigned NOTIFY assignmentPathChanged)

public:
    explicit QmlMidiDeviceObjectObserver(QObject* parent = nullptr);

    // The path of the assignment that targets the observed path; empty when none.
    QString assignmentPath() const { return m_assignmentPath; }
    bool isAssigned() const { return !m_assignmentPath.isEmpty(); }
    // Emits only on a change.
    void setAssignmentPath(const QString& path);

signals:
    void assignmentPathChanged();

private:
    QString m_assignmentPath;
};

class QmlMidiDeviceObject : public QObject, public Property::Observer, public ulvo::refcounted
{
    Q_OBJECT

public:
    // For the interface's own instances: no device, every path unassigned.
    QmlMidiDeviceObject();
    // Follows the device's simple assignments on `stateMap` (when given).
    QmlMidiDeviceObject(const QString& deviceName, StateMap* stateMap);

    QString deviceName() const { return m_deviceName; }

    // The observer of a target path, made on first request (a child of this
    // object) and showing the current assignments when returned.
    Q_INVOKABLE QmlMidiDeviceObjectObserver* getObjectObserver(const QString& path);

    void stateChanged(Property* property) override;

    static QString simpleAssignmentsPath(const QString& deviceName);

private:
    const QString m_deviceName;
    ulvo::refptr<Property> m_simpleAssignments;
    std::map<QString, QmlMidiDeviceObjectObserver*> m_observers;
};
