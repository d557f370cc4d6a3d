#include "gui/GuiStateFile.h"

#include "VantorLogging.h"

#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/statemap.h"

#include <QFileInfo>

#include <utility>

GuiStateFile::GuiStateFile(StateMap* map, const QDir& folder, QString version)
    : m_map(map)
    , m_folder(folder)
    , m_version(std::move(version))
{
}

QString GuiStateFile::path() const
{
    if (m_folder.path().isEmpty() || m_folder.path() == QLatin1String("."))
        return QString();
    return m_folder.filePath(QLatin1String(kFileName));
}

ulvo::refptr<StateDeSerializer> GuiStateFile::open() const
{
    const QString file = path();
    if (!m_map || file.isEmpty() || !QFileInfo::exists(file))
        return {};
    const ulvo::refptr<StateDeSerializer> deserializer(new StateDeSerializer(m_map, m_version, false, nullptr));
    const QJsonObject root = deserializer->rootFromFile(file);
    if (root.isEmpty() || !deserializer->setupForReading(root)) {
        qCWarning(log_vantor_gui) << "The interface state could not be read; starting from the initial values:" << file;
        return {};
    }
    return deserializer;
}

bool GuiStateFile::attach() const
{
    const ulvo::refptr<StateDeSerializer> deserializer = open();
    if (!deserializer)
        return false;
    m_map->setStateDeSerializer(deserializer.get());
    return true;
}

bool GuiStateFile::save() const
{
    const QString file = path();
    if (!m_map || file.isEmpty())
        return false;
    if (!QDir().mkpath(m_folder.path()))
        return false;
    const ulvo::refptr<StateSerializer> serializer(new StateSerializer(m_map));
    return serializer->saveToFile(file, { QStringLiteral("/GUI/") }, m_version);
}
