#include "enginehost.h"

#include "ConfigurationFile.h"
#include "preferences/PreferencePaths.h"
#include "engine/timer/vantortimer.h"
#include "state/files/configuration.h"
#include "state/translators/stringtranslator.h"

#include <QCoreApplication>
#include <QDir>

namespace enginetool
{

EngineHost::EngineHost(const QString& config, const QString& userData)
    : map(new StateMap(new TranslatorFactory, nullptr, true))
{
    map->captureIdleThreadId();
    map->registerProperty(
        "/Configuration/Name", StringTranslator::createInitialState(config.toUtf8().constData(), false), true);
    client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
    locations = ulvo::refptr<LocationControl>(new LocationControl(client.get(), map.get()));
    client->addChildNode(locations.get());
    locations->initFirstStage(QDir(userData).absolutePath());
    // The pad-deck configuration's folders (drum deck sets, imported audio,
    // sample metadata, ...) are the locations' second stage, as the program
    // makes them; the other configurations keep the first stage alone.
    if (Configuration::isULVODJ(map.get()))
        locations->setBasePath(QDir::cleanPath(QCoreApplication::applicationDirPath()));
    // The preferences the decks read (scratching among them), as the client registers them.
    preferences = ulvo::refptr<PreferencesControl>(new PreferencesControl(client.get(), map.get(), nullptr));
    client->addChildNode(preferences.get());
}

ulvo::refptr<VantorEngine> EngineHost::makeEngine(VantorTimer* timer, ulvoDeviceManager* devices) const
{
    const EnginePreferences preferences = PreferencePaths::engine(map.get());
    return ulvo::refptr<VantorEngine>(new VantorEngine(
        map.get(), timer, devices, locations.get(),
        [](const QString& path, StateMap* into) { return ConfigurationFile::readStateMapTextFile(path, into, {}); }, {},
        &preferences));
}

} // namespace enginetool
