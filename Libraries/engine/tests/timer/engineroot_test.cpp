#include "engine/deck/deckcontrol.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/timer/vantortimer.h"
#include "engine/vantorengine.h"

#include "state/files/stateserializer.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <string>

namespace
{

// A state map with a configuration, the client's locations in a user data
// folder and the engine root over them.
class Root
{
public:
    Root(const QString& userData, const char* config, int decks)
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/Name", StringTranslator::createInitialState(config, false), true);
        map->registerProperty("/Configuration/NumberOfDecks",
            StringTranslator::createInitialState(std::to_string(decks).c_str(), false), true);
        map->registerProperty(
            "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        locations = ulvo::refptr<LocationControl>(new LocationControl(client.get(), map.get()));
        client->addChildNode(locations.get());
        locations->initFirstStage(userData);
        timer = std::make_unique<VantorTimer>(map.get());
        engine = ulvo::refptr<VantorEngine>(new VantorEngine(map.get(), timer.get(), nullptr, locations.get()));
    }
    ~Root()
    {
        engine->prepareExit();
        engine->cleanForDestruction(true);
    }

    Translator* translator(const std::string& path)
    {
        const ulvo::refptr<Property> p = map->findProperty(path);
        keep = p ? p->translator() : ulvo::refptr<Translator>();
        return keep.get();
    }
    QString text(const std::string& path)
    {
        Translator* t = translator(path);
        return t ? t->string() : QStringLiteral("<none>");
    }
    void toggle(const std::string& path, bool on)
    {
        auto* t = qobject_cast<TwoStateTranslator*>(translator(path));
        ASSERT_NE(t, nullptr) << path;
        t->toggle(on);
    }

    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<LocationControl> locations;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<VantorEngine> engine;
    ulvo::refptr<Translator> keep;
};

TEST(EngineRoot, PublishesItsOwnPropertiesUnderEngine)
{
    const QTemporaryDir folder;
    Root root(folder.path(), "desktop", 2);
    EXPECT_EQ(root.engine->path(), "/Engine");
    EXPECT_EQ(root.text("/Engine/Configuration"), "desktop");
    for (const char* name : { "/Engine/VantorInitialized", "/Engine/MidiPanic", "/Engine/BlockEffectUpdates" })
        EXPECT_EQ(root.text(name), "Yes") << name << " (the off text)";
    EXPECT_FALSE(root.engine->isStateFileAttached()) << "a fresh folder has no state file";
}

TEST(EngineRoot, DeckControlAnswersOnlyForTheFirstFourBuiltDecks)
{
    struct Row {
        int decks;
        int index;
        bool found;
    };
    const Row rows[] = { { 1, 0, true }, { 1, 1, false }, { 6, 3, true }, { 6, 4, false }, { 6, 5, false },
        { 4, -1, false }, { 0, 0, false } };
    for (const Row& row : rows) {
        const QTemporaryDir folder;
        Root root(folder.path(), "desktop", row.decks);
        EXPECT_EQ(root.engine->deckControl(row.index), nullptr) << "before the build-up";
        root.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
        const ulvo::refptr<DeckControl> deck = root.engine->deckControl(row.index);
        EXPECT_EQ(deck != nullptr, row.found) << row.decks << " decks, index " << row.index;
        if (deck) {
            EXPECT_EQ(deck->path(), "/Engine/Deck" + std::to_string(row.index + 1));
        }
    }
}

TEST(EngineRoot, QuitPreparesEveryDeck)
{
    const QTemporaryDir folder;
    Root root(folder.path(), "desktop", 2);
    root.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
    root.toggle("/Client/Quit", true);
    EXPECT_TRUE(root.engine->deckControl(0)->isExitPrepared());
    EXPECT_TRUE(root.engine->deckControl(1)->isExitPrepared());
}

TEST(EngineRoot, AChangedMidiDeviceListSetsAndClearsThePendingRefresh)
{
    const QTemporaryDir folder;
    Root root(folder.path(), "desktop", 1);
    const ulvoDeviceListObserverEventType ignored[]
        = { kAudioDevicesChanged, kMidiDeviceChanged, kMidiDeviceListWillChange, kDefaultOutputDeviceChanged };
    for (ulvoDeviceListObserverEventType event : ignored)
        root.engine->notifyObserver(event, nullptr);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(root.engine->controllerRefreshes(), 0);
    root.engine->notifyObserver(kMidiDeviceListChanged, nullptr);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(root.engine->controllerRefreshes(), 1);
    EXPECT_EQ(root.engine->pendingControllerRefresh(), 0);
}

// Saves the engine subtree with "VantorInitialized" on under `config`.
void saveState(const QString& userData, const char* config)
{
    Root root(userData, config, 1);
    root.toggle("/Engine/VantorInitialized", true);
    QDir().mkpath(userData + "/State");
    ulvo::refptr<StateSerializer> serializer(new StateSerializer(root.map.get()));
    ASSERT_TRUE(serializer->saveToFile(
        userData + "/State/" + VantorEngine::kStateFileName, { QStringLiteral("/Engine/") }, QString()));
}

TEST(EngineRoot, StateSavedUnderAnotherConfigurationIsNotRestored)
{
    struct Row {
        const char* savedUnder;
        const char* startedAs;
        const char* initialized;
        bool dropped;
    };
    const Row rows[] = { { "desktop", "desktop", "No", false }, { "desktop", "ULVODJ", "Yes", true } };
    for (const Row& row : rows) {
        const QTemporaryDir folder;
        saveState(folder.path(), row.savedUnder);
        Root root(folder.path(), row.startedAs, 1);
        EXPECT_TRUE(root.engine->isStateFileAttached());
        EXPECT_EQ(root.engine->wasStateFileDropped(), row.dropped) << row.startedAs;
        EXPECT_EQ(root.text("/Engine/VantorInitialized"), row.initialized) << row.startedAs;
        EXPECT_EQ(root.text("/Engine/Configuration"), row.startedAs);
        root.engine->initEngine(nullptr, nullptr, nullptr, nullptr);
        EXPECT_FALSE(root.engine->isStateFileAttached()) << "the build-up detaches it";
    }
}

TEST(EngineRoot, AnUnreadableStateFileRestoresNothing)
{
    const QTemporaryDir folder;
    QDir().mkpath(folder.path() + "/State");
    QFile file(folder.path() + "/State/" + VantorEngine::kStateFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    file.close();
    Root root(folder.path(), "desktop", 1);
    EXPECT_FALSE(root.engine->isStateFileAttached());
    EXPECT_EQ(root.text("/Engine/VantorInitialized"), "Yes");
}

QJsonObject runRoot(const QString& userData)
{
    QProcess tool;
    tool.start(QStringLiteral(ULVO_ENGINETOOL_PATH), { "root", "--user-data", userData, "--json" });
    EXPECT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
}

TEST(EngineToolRoot, AFreshFolderLoadsNoConstants)
{
    const QTemporaryDir folder;
    const QJsonObject r = runRoot(folder.path());
    const QJsonArray log = r["log"].toArray();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].toString(),
        "No constants file was loaded from " + QDir(folder.path()).absolutePath() + "/Constants.txt");
    EXPECT_EQ(r["properties"].toObject()["/Engine/VantorInitialized"].toString(), "Yes");
    EXPECT_TRUE(r["constants"].toObject().isEmpty());
}

TEST(EngineToolRoot, AConstantsFileIsReadIntoTheStateTree)
{
    const QTemporaryDir folder;
    QFile file(folder.path() + "/Constants.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# tuning\n/Constants/Sync/Step 0.25\n/Constants/Name  two words \n");
    file.close();
    const QJsonObject r = runRoot(folder.path());
    const QJsonArray log = r["log"].toArray();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].toString().startsWith("Constants file loaded from ")) << log[0].toString().toStdString();
    EXPECT_EQ(r["constants"].toObject()["/Constants/Sync/Step"].toString(), "0.25");
    EXPECT_EQ(r["constants"].toObject()["/Constants/Name"].toString(), "two words");
}

} // namespace
