#include "testdrives.h"

#include <QVariantMap>

TestDrives::TestDrives(QObject* parent)
    : QObject(parent)
{
}

bool TestDrives::setLocalDrives(const QVariantList& drives)
{
    QVector<DeviceModel::DriveFacts> facts;
    for (const QVariant& entry : drives) {
        const QVariantMap map = entry.toMap();
        DeviceModel::DriveFacts drive;
        drive.path = map.value(QStringLiteral("path")).toString();
        drive.name = map.value(QStringLiteral("name")).toString();
        drive.type = map.value(QStringLiteral("type"), 1).toInt();
        drive.ejectable = map.value(QStringLiteral("ejectable"), true).toBool();
        facts.append(drive);
    }
    return m_model.updateLocalDrives(facts);
}
