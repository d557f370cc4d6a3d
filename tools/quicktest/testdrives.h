#pragma once
// The context property "TestDrives" of the QML tests: a real drive list
// (DeviceModel) whose local drives a test sets.

#include "library/librarycontrol/devicemodel.h"

#include <QObject>
#include <QVariantList>

class TestDrives : public QObject
{
    Q_OBJECT
    Q_PROPERTY(DeviceModel* model READ model CONSTANT)
public:
    explicit TestDrives(QObject* parent = nullptr);

    DeviceModel* model() { return &m_model; }
    // The local drives, each a map with "path", "name" and optional "type"
    // and "ejectable"; true when a row was removed or inserted.
    Q_INVOKABLE bool setLocalDrives(const QVariantList& drives);

private:
    DeviceModel m_model;
};
