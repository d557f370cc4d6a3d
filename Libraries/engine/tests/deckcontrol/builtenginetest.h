#pragma once
// A test fixture holding a whole engine, built and initialised over a real
// state map in a temporary user folder, with the test track data factory and
// the supported file types a load checks. The configuration's name is the
// fixture's argument.

#include "deckcontroltestsupport.h"
#include "enginehostsupport.h"

#include "state/translators/stringlisttranslator.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <utility>

namespace enginetest
{

struct BuiltEngineTest : ::testing::Test {
    explicit BuiltEngineTest(std::string configurationName)
        : configuration(std::move(configurationName))
    {
    }

    const std::string configuration;
    QTemporaryDir folder;
    std::shared_ptr<ulvoFileFormats> formats = std::make_shared<ulvoFileFormats>();
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<deckcontroltest::TestTrackDataFactory> factory { new deckcontroltest::TestTrackDataFactory(formats) };
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<LocationControl> locations;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<VantorEngine> engine;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        registerBasics(*map, configuration, "2");
        map->registerProperty("/Client/SupportedFileTypes",
            StringListTranslator::createInitialStateCStr(0, 0, { ".wav", ".flac", ".mp3" }, 0, false), false);
        buildEngine(*this, folder.path());
        engine->initEngine(nullptr, factory.get(), nullptr, nullptr);
    }
    void TearDown() override { shutDown(engine); }

    bool on(const std::string& path) const
    {
        const ulvo::refptr<Property> p = map->findProperty(path);
        return p && TwoStateTranslator::getStateFromState(p->state());
    }
    void write(const std::string& path, const QString& text) const
    {
        const ulvo::refptr<Property> p = map->findProperty(path);
        ASSERT_TRUE(p) << path;
        const ulvo::refptr<Translator> t = p->translator();
        auto* s = qobject_cast<StringTranslator*>(t.get());
        ASSERT_TRUE(s) << path;
        s->setString(text);
    }
};

} // namespace enginetest
