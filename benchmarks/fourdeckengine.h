#pragma once
// A built desktop engine of four decks over a real state map, its locations
// in a folder of its own, taken down again at the end of the benchmark.

#include "engine/preferences/locationcontrol.h"
#include "engine/vantorengine.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include <QTemporaryDir>

namespace bench
{

struct FourDeckEngine {
    FourDeckEngine()
    {
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/Name", StringTranslator::createInitialState("desktop", false), true);
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("4", false), true);
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        locations = ulvo::refptr<LocationControl>(new LocationControl(client.get(), map.get()));
        client->addChildNode(locations.get());
        locations->initFirstStage(folder.path());
        engine = ulvo::refptr<VantorEngine>(new VantorEngine(map.get(), nullptr, nullptr, locations.get()));
        engine->initEngine(nullptr, nullptr, nullptr, nullptr);
    }
    ~FourDeckEngine()
    {
        engine->prepareExit();
        engine->cleanForDestruction(true);
    }
    FourDeckEngine(const FourDeckEngine&) = delete;
    FourDeckEngine& operator=(const FourDeckEngine&) = delete;

    const QTemporaryDir folder;
    const ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<LocationControl> locations;
    ulvo::refptr<VantorEngine> engine;
};

} // namespace bench
