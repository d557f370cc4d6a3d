#pragma once
// A built engine over a real state map for the tempo tests: the configured
// decks, no network, the engine clock moved by hand.

#include "deckcontroltestsupport.h"
#include "enginehostsupport.h"
#include "transportstatetexts.h"

#include "engine/preferences/locationcontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/timer/vantortimer.h"
#include "engine/transport/playcuecontrol.h"
#include "engine/vantorengine.h"

#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>

struct TempoEngine : ::testing::Test {
    QTemporaryDir folder;
    std::shared_ptr<ulvoFileFormats> formats = std::make_shared<ulvoFileFormats>();
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<deckcontroltest::TestTrackDataFactory> factory { new deckcontroltest::TestTrackDataFactory(formats) };
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<LocationControl> locations;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<VantorEngine> engine;

    void build(const char* decks = "2", bool fxBanks = false, bool riser = false)
    {
        ASSERT_TRUE(folder.isValid());
        enginetest::registerBasics(*map, "KS05", decks);
        if (fxBanks)
            enginetest::configure(*map, "FxBanks", "True");
        if (riser)
            enginetest::configure(*map, "Riser", "True");
        map->registerProperty("/Client/SupportedFileTypes",
            StringListTranslator::createInitialStateCStr(0, 0, { ".wav", ".flac", ".mp3" }, 0, false), false);
        enginetest::buildEngine(*this, folder.path());
        engine->preferences()
            .property(EnginePreference::SyncMode)
            ->replace(StringListTranslator::createInitialStateCStr(0, 0, { "Bar", "Beat", "Tempo" }, 0, false), true);
        engine->initEngine(nullptr, factory.get(), nullptr, nullptr);
    }
    void TearDown() override { enginetest::shutDown(engine); }
    // Puts the deck's transport in its playing or paused state: the deck
    // then plays as the audio thread sees it.
    void setTransportPlaying(unsigned deck, bool on) const
    {
        const ulvo::refptr<TrackDeckControl> track = engine->deckControl(deck)->trackDeckControl();
        ASSERT_TRUE(track && track->playCueControl()) << "deck " << deck + 1;
        ASSERT_TRUE(track->playCueControl()->deserializeStateMachine(
            on ? deckcontroltest::kTransportPlayingText : deckcontroltest::kTransportPausedText));
        ASSERT_EQ(engine->deckControl(deck)->isPlaying(), on) << "deck " << deck + 1;
    }
    SyncControl& sync() { return *engine->syncControl(); }
    ulvo::refptr<Translator> translator(const std::string& path) const
    {
        const ulvo::refptr<Property> p = map->findProperty(path);
        return p ? p->translator() : ulvo::refptr<Translator>();
    }
    int integer(const std::string& path) const
    {
        const ulvo::refptr<Translator> t = translator(path);
        const auto* i = qobject_cast<IntegerTranslator*>(t.get());
        return i ? i->getUnnormalized() : -100;
    }
    QString text(const std::string& path) const
    {
        const ulvo::refptr<Translator> t = translator(path);
        return t ? t->string() : QString();
    }
    void setIndex(const std::string& path, int index) const
    {
        const ulvo::refptr<Translator> t = translator(path);
        auto* l = qobject_cast<StringListTranslator*>(t.get());
        ASSERT_TRUE(l) << path;
        l->setCurrentIdx(index);
    }
};
