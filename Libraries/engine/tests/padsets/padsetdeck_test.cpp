// The pad decks' set properties over real decks, a real state map and real
// files: "SaveAll" with its new "UniqueStateID" and "SaveToLibrarian" pulse,
// "LoadAll" through the set restore with its countdown, and the export
// property writing a package.
#include "engine/paddecks/djsamplercontrol.h"
#include "engine/paddecks/paddeck.h"
#include "engine/paddecks/zircontrol.h"

#include "engine/clientpaths.h"
#include "engine/sync/speedslidercontrol.h"

#include "libjobs/adding/paddecksutils.h"

#include "state/property.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translatorof.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include "triggercounter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QtGlobal>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <string>
#include <vector>

namespace
{

// A short sox-made tone at `path` (the drum module takes only audio it can read).
bool makeWave(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return QProcess::execute("sox", { "-n", "-r", "44100", "-b", "16", "-c", "1", path, "synth", "0.1", "sine", "100" })
        == 0;
}

// The warnings logged while it lives.
class WarningLog
{
public:
    WarningLog() { m_previous = qInstallMessageHandler(&WarningLog::handle); }
    ~WarningLog() { qInstallMessageHandler(m_previous); }
    static QStringList& lines()
    {
        static QStringList seen;
        return seen;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg)
            lines() << text;
    }
    QtMessageHandler m_previous = nullptr;
};

// Stands in for a drum pad: its "SamplePath" under the deck.
class SamplePad : public RefcountedStateNode
{
public:
    SamplePad(ulvo::INode* parent, const std::string& id, StateMap* map)
        : RefcountedStateNode(parent, id, map, true)
    {
        registerProperty("SamplePath", StringTranslator::createInitialState(), StateNode::Listed);
    }
};

class SaveAnswer : public OverwriteQuestion
{
public:
    bool mayOverwrite(const QString&) override
    {
        ++asked;
        return answer;
    }
    bool answer = true;
    int asked = 0;
};

struct PadSetDeckTest : ::testing::Test {
    PadSetDeckTest()
    {
        map->captureIdleThreadId();
        for (const char* location : { "DrumDecksPath", "SamplerSetsPath", "ImportedAudioPath" }) {
            map->registerProperty(std::string(EngineClientPaths::kLocations) + location,
                StringTranslator::createInitialState((folder.path() + "/" + location).toStdString(), false), true);
        }
        for (unsigned index = 0; index < 2; ++index) {
            decks[index] = ulvo::refptr<RefcountedStateNode>(
                new RefcountedStateNode(engine.get(), "Deck" + std::to_string(index + 1), map.get(), true));
            map->registerProperty("/Engine/Deck" + std::to_string(index + 1) + "/RejectedContentFlash",
                ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), true);
            drums[index] = ulvo::refptr<ZIRControl>(new ZIRControl(
                index, nullptr, nullptr, decks[index].get(), map.get(), EnginePreferences(map.get()), {}));
            decks[index]->addChildNode(drums[index].get());
            for (int pad = 1; pad <= 8; ++pad) {
                pads.emplace_back(new SamplePad(drums[index].get(), "Pad" + std::to_string(pad), map.get()));
            }
        }
        // Deck 1's channel runs the clip deck, which acts on its set properties only then.
        map->registerProperty("/Engine/Mixer/Channel1/DSPType",
            StringListTranslator::createInitialStateCStr(1, 0, { "Track", "DivirOdodaz", "ZIR" }, 0, false), true);
        clips = ulvo::refptr<DJSamplerControl>(
            new DJSamplerControl(0, nullptr, nullptr, decks[0].get(), map.get(), EnginePreferences(map.get()), {}));
        decks[0]->addChildNode(clips.get());
    }
    void setText(const std::string& path, const QString& text)
    {
        translatorOf<StringTranslator>(map->findProperty(path))->setString(text);
    }
    QString text(const std::string& path) const
    {
        return StringTranslator::stringFromState(map->findProperty(path)->state());
    }
    static QByteArray bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString drumSets() const { return folder.path() + "/DrumDecksPath"; }

    QTemporaryDir folder;
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> engine { new RefcountedStateNode(nullptr, "Engine", map.get(), true) };
    ulvo::refptr<RefcountedStateNode> decks[2];
    ulvo::refptr<ZIRControl> drums[2];
    ulvo::refptr<DJSamplerControl> clips;
    std::vector<ulvo::refptr<SamplePad>> pads;
};

TEST_F(PadSetDeckTest, SaveAllWritesTheSetWithANewIdAndPulsesSaveToLibrarian)
{
    const ulvo::refptr<statetest::TriggerCounter> pulses(
        new statetest::TriggerCounter(map->findProperty("/Engine/Deck1/ZIR/SaveToLibrarian")));
    EXPECT_EQ(text("/Engine/Deck1/ZIR/UniqueStateID"), "0");
    setText("/Engine/Deck1/ZIR/SaveAll", "My Set");
    const QString file = drumSets() + "/My Set.jdrumset";
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(pulses->pulses.load(), 1);
    EXPECT_FALSE(translatorOf<ActionTriggerTranslator>(map->findProperty("/Engine/Deck1/ZIR/SaveToLibrarian"))->state())
        << "switched off again";
    EXPECT_EQ(text("/Engine/Deck1/ZIR/SaveAll"), "My Set") << "keeps its text";
    EXPECT_EQ(text("/Engine/Deck1/ZIR/ZIRFilename"), file);
    const QString id = text("/Engine/Deck1/ZIR/UniqueStateID");
    EXPECT_EQ(id.size(), 38);
    EXPECT_TRUE(id.startsWith('{') && id.endsWith('}'));
    EXPECT_EQ(PadDecksUtils::getUIDFromRawJsonByteArray(bytes(file), "none"), id.mid(1, 36))
        << "the file carries the new id";

    // Over the existing file: refused without a question, no pulse.
    const QByteArray first = bytes(file);
    setText("/Engine/Deck1/ZIR/SaveAll", "My Set");
    EXPECT_EQ(pulses->pulses.load(), 1);
    EXPECT_EQ(bytes(file), first);
    SaveAnswer question;
    drums[0]->setOverwriteQuestion(&question);
    setText("/Engine/Deck1/ZIR/SaveAll", "My Set");
    EXPECT_EQ(question.asked, 1);
    EXPECT_EQ(pulses->pulses.load(), 2);
    EXPECT_NE(bytes(file), first);
    drums[0]->setOverwriteQuestion(nullptr);
}

TEST_F(PadSetDeckTest, LoadAllRestoresOnAnotherDeckAndIsRefusedWhileTheLoadSettles)
{
    const QString kick = folder.path() + "/a/kick.wav";
    ASSERT_TRUE(makeWave(kick));
    setText("/Engine/Deck1/ZIR/Pad1/SamplePath", kick);
    setText("/Engine/Deck1/ZIR/SaveAll", "Beats");
    const QString file = drumSets() + "/Beats.jdrumset";
    ASSERT_TRUE(QFile::exists(file));
    const ulvo::refptr<statetest::TriggerCounter> flashes(
        new statetest::TriggerCounter(map->findProperty("/Engine/Deck2/RejectedContentFlash")));

    setText("/Engine/Deck2/ZIR/LoadAll", file);
    EXPECT_EQ(text("/Engine/Deck2/ZIR/LoadAll"), "") << "taken";
    EXPECT_EQ(drums[1]->loadedSet(), file);
    EXPECT_EQ(text("/Engine/Deck2/ZIR/Pad1/SamplePath"), kick);
    EXPECT_EQ(text("/Engine/Deck2/ZIR/UniqueStateID"), text("/Engine/Deck1/ZIR/UniqueStateID"));
    EXPECT_EQ(text("/Engine/Deck2/ZIR/ZIRFilename"), file);
    EXPECT_TRUE(drums[1]->inLoad());
    EXPECT_EQ(flashes->pulses.load(), 0);

    // Within three idle ticks a load is refused and flashed.
    setText("/Engine/Deck2/ZIR/LoadAll", file);
    EXPECT_EQ(flashes->pulses.load(), 1);
    for (int tick = 0; tick < DJPadDeckSaveAndRestore::kLoadCountdownTicks; ++tick)
        drums[1]->idle();
    EXPECT_FALSE(drums[1]->inLoad());

    // A package, a clip set and a missing file are refused; the set stays.
    const QString clipSet = folder.path() + "/SamplerSetsPath/Clips.jclipset";
    setText("/Engine/Deck1/Sampler/SaveAll", "Clips");
    ASSERT_TRUE(QFile::exists(clipSet));
    QFile package(folder.path() + "/Beats.drumset");
    ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    package.write("drdk");
    package.close();
    int expected = 1;
    for (const QString& path : { package.fileName(), clipSet, folder.path() + "/Gone.jdrumset" }) {
        SCOPED_TRACE(path.toStdString());
        setText("/Engine/Deck2/ZIR/LoadAll", path);
        EXPECT_EQ(flashes->pulses.load(), ++expected);
        EXPECT_EQ(drums[1]->loadedSet(), file);
        for (int tick = 0; tick < DJPadDeckSaveAndRestore::kLoadCountdownTicks; ++tick)
            drums[1]->idle();
    }
}

TEST_F(PadSetDeckTest, TheExportPropertyWritesAPackageWithANewId)
{
    const QString kick = folder.path() + "/a/kick.wav";
    ASSERT_TRUE(makeWave(kick));
    setText("/Engine/Deck1/ZIR/Pad1/SamplePath", kick);
    const QString before = text("/Engine/Deck1/ZIR/UniqueStateID");
    const QString package = folder.path() + "/Beats.drumset";
    setText("/Engine/Deck1/ZIR/ExportDrumDeck", package);
    EXPECT_EQ(text("/Engine/Deck1/ZIR/ExportDrumDeck"), "");
    const QString id = text("/Engine/Deck1/ZIR/UniqueStateID");
    EXPECT_NE(id, before);
    ASSERT_TRUE(QFile::exists(package));

    const PadDecksUtils::PackageImport import = PadDecksUtils::importPackage(
        folder.path() + "/User/DrumDecks", folder.path() + "/User/ImportedAudio/DrumDeck", package, "DrumDeck");
    ASSERT_EQ(import.outcome, PadDecksUtils::PackageImport::Outcome::Installed) << import.error.toStdString();
    EXPECT_EQ(PadDecksUtils::getUIDFromRawJsonByteArray(bytes(import.setFilePath), "none"), id.mid(1, 36));
    EXPECT_EQ(bytes(folder.path() + "/User/ImportedAudio/DrumDeck/Beats/kick.wav"), bytes(kick));

    // The clip deck's names; a path without the package extension writes
    // nothing and is logged.
    {
        const WarningLog log;
        WarningLog::lines().clear();
        setText("/Engine/Deck1/Sampler/ExportSet", folder.path() + "/Loops.drumset");
        EXPECT_EQ(WarningLog::lines(), QStringList { "Unable to export clip set " + folder.path() + "/Loops.drumset" });
    }
    EXPECT_EQ(text("/Engine/Deck1/Sampler/ExportSet"), "");
    EXPECT_FALSE(QFile::exists(folder.path() + "/Loops.drumset"));
    setText("/Engine/Deck1/Sampler/ExportSet", folder.path() + "/Loops.clipset");
    EXPECT_TRUE(QFile::exists(folder.path() + "/Loops.clipset"));
}

TEST_F(PadSetDeckTest, TheFileNameFollowsTheSetNameOrPath)
{
    struct Row {
        QString name;
        QString fileName;
    };
    const QString existing = drumSets() + "/Kept.jdrumset";
    setText("/Engine/Deck1/ZIR/SaveAll", "Kept");
    ASSERT_TRUE(QFile::exists(existing));
    for (const Row& row : {
             Row { "", "" },
             Row { "Beats", drumSets() + "/Beats.jdrumset" },
             Row { "Beats.jdrumset", drumSets() + "/Beats.jdrumset" },
             Row { existing, existing },
             Row { drumSets() + "/sub/../New", drumSets() + "/New.jdrumset" },
         }) {
        EXPECT_EQ(drums[0]->setFileName(row.name), row.fileName) << row.name.toStdString();
    }
    EXPECT_EQ(clips->setFileName("Loops"), folder.path() + "/SamplerSetsPath/Loops.jclipset");
}

// Without the sets folder's location a set saved by name goes nowhere (not
// into the working folder).
TEST(PadSetDeckLocations, WithoutTheSetsFolderASaveByNameWritesNothing)
{
    QTemporaryDir folder;
    const QString working = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    {
        const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
        map->captureIdleThreadId();
        const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), true));
        const ulvo::refptr<RefcountedStateNode> deck(new RefcountedStateNode(engine.get(), "Deck1", map.get(), true));
        const ulvo::refptr<ZIRControl> drums(
            new ZIRControl(0, nullptr, nullptr, deck.get(), map.get(), EnginePreferences(map.get()), {}));
        deck->addChildNode(drums.get());
        const ulvo::refptr<statetest::TriggerCounter> pulses(
            new statetest::TriggerCounter(map->findProperty("/Engine/Deck1/ZIR/SaveToLibrarian")));
        EXPECT_TRUE(drums->setsFolder().isEmpty());
        translatorOf<StringTranslator>(map->findProperty("/Engine/Deck1/ZIR/SaveAll"))->setString("My Set");
        EXPECT_EQ(pulses->pulses.load(), 0);
        EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    }
    EXPECT_TRUE(QDir::setCurrent(working));
}

} // namespace
