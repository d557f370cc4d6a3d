#include "preferences/PreferencesHome.h"

#include "ConfigurationFile.h"
#include "client/ClientStateFile.h"
#include "preferences/PreferencesControl.h"

#include "engine/preferences/locationcontrol.h"

#include "state/translators/stringtranslator.h"

#include <QCoreApplication>
#include <QDir>

void PreferencesHome::setConfiguration(StateMap* map, const QString& name)
{
    const auto set = [map](const char* path, const QString& text) {
        map->registerProperty(path, StringTranslator::createInitialState(text.toStdString(), false), true);
    };
    // The built-in configuration, then what the name changes.
    (void)ConfigurationFile::readStateMapTextFile(ConfigurationFile::builtInFileName(), map, QString());
    if (name == QLatin1String("desktop"))
        return;
    set("/Configuration/Name", name);
    const bool player = name == QLatin1String("KP23");
    const bool console = name == QLatin1String("KT07") || name == QLatin1String("KT09");
    if (player || console) {
        set("/Configuration/Player", player ? QStringLiteral("True") : QStringLiteral("False"));
        set("/Configuration/Console", console ? QStringLiteral("True") : QStringLiteral("False"));
        set("/Configuration/HasMixer", QStringLiteral("True"));
    }
}

PreferencesHome::PreferencesHome(StateMap* map)
    : m_map(map)
{
    m_client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map, false));
    m_locations = ulvo::refptr<LocationControl>(new LocationControl(m_client.get(), map));
    m_client->addChildNode(m_locations.get());
    m_locations->initFirstStage();
    (void)ClientStateFile::attach(map, ClientStateFile::path(map));
    m_locations->setBasePath(QDir::cleanPath(QCoreApplication::applicationDirPath()));
    m_preferences = ulvo::refptr<PreferencesControl>(new PreferencesControl(m_client.get(), map, nullptr));
    m_client->addChildNode(m_preferences.get());
    // As the program does once its nodes are made: from here on nothing
    // takes a saved value.
    m_map->setStateDeSerializer(nullptr);
}

PreferencesHome::~PreferencesHome() = default;

bool PreferencesHome::save() const
{
    return ClientStateFile::save(m_map.get(), ClientStateFile::path(m_map.get()));
}
