#include "client/ClientStateFile.h"

#include "VantorLogging.h"

#include "engine/preferences/locationcontrol.h"

#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/statemap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QVariant>

namespace ClientStateFile
{

namespace
{

QString applicationVersion()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application ? application->property("Version").toString() : QString();
}

} // namespace

QString path(StateMap* map)
{
    const QDir folder = locationDirectory(map, QLatin1String(LocationControl::kStatePath));
    if (folder.path().isEmpty() || folder.path() == QLatin1String("."))
        return QString();
    return folder.filePath(QLatin1String(kFileName));
}

bool attach(StateMap* map, const QString& file)
{
    if (!map || file.isEmpty())
        return false;
    ulvo::refptr<StateDeSerializer> deserializer(new StateDeSerializer(map, applicationVersion(), false, nullptr));
    const QJsonObject root = deserializer->rootFromFile(file);
    if (deserializer->setupForReading(root)) {
        map->setStateDeSerializer(deserializer.get());
        return true;
    }
    if (QFile::exists(file))
        qCWarning(log_vantor) << "The client state could not be read; starting from the initial values:" << file;
    return false;
}

bool save(StateMap* map, const QString& file)
{
    if (!map || file.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(file).path());
    ulvo::refptr<StateSerializer> serializer(new StateSerializer(map));
    if (serializer->saveToFile(file, { QStringLiteral("/Client/") }, applicationVersion()))
        return true;
    qCWarning(log_vantor) << "Could not save the client state to" << file;
    return false;
}

} // namespace ClientStateFile
