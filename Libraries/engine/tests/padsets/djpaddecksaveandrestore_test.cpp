// A pad deck's set save and restore over a real state map and real files:
// the file written by name or path, the overwrite question, unsafe names,
// restoring on another deck of the same kind, the load countdown, and the
// export of a set package unpacked again.
#include "engine/paddecks/djpaddecksaveandrestore.h"

#include "libjobs/adding/paddecksutils.h"

#include "state/property.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace
{

const QString kVersion = QStringLiteral("2.1.0");

// A pad of the deck: its "SamplePath", announced to the pad.
class PadNode : public RefcountedStateNode
{
public:
    PadNode(ulvo::INode* parent, const std::string& id, StateMap* map)
        : RefcountedStateNode(parent, id, map, true)
    {
        registerProperty("SamplePath", StringTranslator::createInitialState(), StateNode::Observe | StateNode::Listed);
    }
    void stateChanged(Property*) override { ++announcements; }
    int announcements = 0;
};

// A drum deck's node with its pads and a set name.
struct DeckNodes {
    DeckNodes(ulvo::INode* engine, StateMap* map, int number)
        : deck(new RefcountedStateNode(engine, "Deck" + std::to_string(number), map, true))
        , zir(new RefcountedStateNode(deck.get(), "ZIR", map, true))
    {
        zir->registerProperty(
            "SetName", StringTranslator::createInitialState("Drum Deck Set", false), StateNode::Listed);
        for (int i = 1; i <= 8; ++i)
            pads.emplace_back(new PadNode(zir.get(), "Pad" + std::to_string(i), map));
    }
    ulvo::refptr<RefcountedStateNode> deck;
    ulvo::refptr<RefcountedStateNode> zir;
    std::vector<ulvo::refptr<PadNode>> pads;
};

// Answers the overwrite question as told and counts what it was asked.
class AnsweringQuestion : public OverwriteQuestion
{
public:
    explicit AnsweringQuestion(bool answer)
        : answer(answer)
    {
    }
    bool mayOverwrite(const QString& path) override
    {
        asked.push_back(path);
        return answer;
    }
    bool answer;
    QStringList asked;
};

struct PadSetTest : ::testing::Test {
    PadSetTest()
    {
        map->captureIdleThreadId();
        deck1.reset(new DeckNodes(engine.get(), map.get(), 1));
        deck2.reset(new DeckNodes(engine.get(), map.get(), 2));
    }

    std::unique_ptr<DJPadDeckSaveAndRestore> drumSets(DeckNodes& deck, int index)
    {
        return std::make_unique<DJPadDeckSaveAndRestore>(index, 8, ".jdrumset", ".drumset", kVersion, sets(),
            folder.path() + "/ImportedAudio", "DrumDeck", deck.zir.get());
    }
    QString sets() const { return folder.path() + "/DrumDecks"; }
    void setText(const std::string& path, const char* text)
    {
        map->findProperty(path)->set(StringTranslator::createInitialState(text, false), true);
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

    QTemporaryDir folder;
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> engine { new RefcountedStateNode(nullptr, "Engine", map.get(), true) };
    std::unique_ptr<DeckNodes> deck1;
    std::unique_ptr<DeckNodes> deck2;
};

TEST_F(PadSetTest, SavesTheDeckSubtreeByNameKeyedByTheNodeIdWithTheVersion)
{
    const auto sets1 = drumSets(*deck1, 0);
    EXPECT_EQ(sets1->deckRootPath(), "/Engine/Deck1/ZIR/");
    EXPECT_EQ(sets1->importedAudioToken(), "$ImportedAudio/DrumDeck/");
    EXPECT_EQ(sets1->importedAudioDeckFolder(), folder.path() + "/ImportedAudio/DrumDeck");
    setText("/Engine/Deck1/ZIR/Pad3/SamplePath", "/a/kick.wav");
    ASSERT_TRUE(sets1->saveState("My Set"));
    const QString file = sets() + "/My Set.jdrumset";
    const QJsonObject root = QJsonDocument::fromJson(bytes(file)).object();
    EXPECT_EQ(root["info"].toObject()["version"].toString(), kVersion);
    EXPECT_EQ(root["data"].toObject().keys(), QStringList { "ZIR" });
    EXPECT_EQ(root["data"]["ZIR"]["children"]["Pad3"]["children"]["SamplePath"]["string"].toString(), "/a/kick.wav")
        << "sample paths are saved as they are";
}

TEST_F(PadSetTest, AnExistingFileIsReplacedOnlyWhenTheQuestionAnswersSave)
{
    const auto sets1 = drumSets(*deck1, 0);
    const QString file = sets() + "/My Set.jdrumset";
    ASSERT_TRUE(sets1->saveState("My Set"));
    const QByteArray first = bytes(file);
    setText("/Engine/Deck1/ZIR/SetName", "Changed");

    // No question to ask: the file is kept.
    EXPECT_FALSE(sets1->saveState("My Set"));
    EXPECT_EQ(bytes(file), first);

    AnsweringQuestion cancel(false);
    sets1->setOverwriteQuestion(&cancel);
    EXPECT_FALSE(sets1->saveState("My Set"));
    EXPECT_EQ(cancel.asked, QStringList { file });
    EXPECT_EQ(bytes(file), first) << "Cancel leaves the bytes";

    // The absolute path of the existing file is saved to, after the question.
    AnsweringQuestion save(true);
    sets1->setOverwriteQuestion(&save);
    EXPECT_TRUE(sets1->saveState(file));
    EXPECT_EQ(save.asked, QStringList { file });
    EXPECT_NE(bytes(file), first);
    EXPECT_TRUE(bytes(file).contains("Changed"));
    EXPECT_EQ(QDir(sets()).entryList(QDir::Files), QStringList { "My Set.jdrumset" });
}

TEST_F(PadSetTest, NamesThatLeaveTheSetsFolderOrNameNoFileAreRefused)
{
    const auto sets1 = drumSets(*deck1, 0);
    const QString elsewhere = folder.path() + "/Elsewhere.jdrumset";
    for (const QString& name : { QString(), QString(".."), QString("../Out"), QString("a/b"), QString("a\\b"),
             elsewhere, folder.path() + "/Missing" }) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(sets1->saveTarget(name).isEmpty());
        EXPECT_FALSE(sets1->saveState(name));
    }
    EXPECT_FALSE(QFile::exists(elsewhere)) << "an absolute path must name an existing set file";
    EXPECT_FALSE(QFile::exists(folder.path() + "/Out.jdrumset"));
    EXPECT_EQ(sets1->saveTarget("Beats"), sets() + "/Beats.jdrumset");
}

TEST_F(PadSetTest, ASetSavedOnDeck1LoadsOnDeck2AndTheCountdownGuardsTheNextLoad)
{
    const auto sets1 = drumSets(*deck1, 0);
    const auto sets2 = drumSets(*deck2, 1);
    setText("/Engine/Deck1/ZIR/SetName", "Beats");
    setText("/Engine/Deck1/ZIR/Pad1/SamplePath", "$ImportedAudio/DrumDeck/Beats/kick.wav");
    ASSERT_TRUE(sets1->saveState("Beats"));
    const QString file = sets() + "/Beats.jdrumset";

    const int before = deck2->pads[0]->announcements;
    EXPECT_FALSE(sets2->inLoad());
    ASSERT_TRUE(sets2->loadState(file));
    EXPECT_EQ(text("/Engine/Deck2/ZIR/SetName"), "Beats");
    EXPECT_EQ(text("/Engine/Deck2/ZIR/Pad1/SamplePath"), "$ImportedAudio/DrumDeck/Beats/kick.wav")
        << "token paths come back verbatim";
    EXPECT_GT(deck2->pads[0]->announcements, before) << "the pads react to the restored values";
    EXPECT_EQ(text("/Engine/Deck1/ZIR/Pad2/SamplePath"), "");

    // Three ticks before the next load is taken.
    EXPECT_EQ(sets2->loadCountdown(), DJPadDeckSaveAndRestore::kLoadCountdownTicks);
    setText("/Engine/Deck2/ZIR/SetName", "Other");
    for (int tick = 0; tick < DJPadDeckSaveAndRestore::kLoadCountdownTicks; ++tick) {
        EXPECT_TRUE(sets2->inLoad());
        EXPECT_FALSE(sets2->loadState(file)) << "tick " << tick;
        sets2->countDownLoad();
    }
    EXPECT_EQ(text("/Engine/Deck2/ZIR/SetName"), "Other");
    EXPECT_FALSE(sets2->inLoad());
    sets2->countDownLoad();
    EXPECT_EQ(sets2->loadCountdown(), 0) << "the countdown stops at 0";
    EXPECT_TRUE(sets2->loadState(file));
    EXPECT_EQ(text("/Engine/Deck2/ZIR/SetName"), "Beats");
}

TEST_F(PadSetTest, LoadsAreRefusedForWrongExtensionsAndFilesWithoutThisDecksSubtree)
{
    const auto sets1 = drumSets(*deck1, 0);
    ASSERT_TRUE(sets1->saveState("Beats"));
    const QString saved = sets() + "/Beats.jdrumset";
    // Refused before the countdown starts.
    for (const QString& path : { QString(), sets() + "/Beats.drumset", sets() + "/Beats.JDRUMSET", saved + ".bak" }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(sets1->loadState(path));
        EXPECT_FALSE(sets1->inLoad());
    }
    // Refused after it started: the countdown then runs out by itself.
    const QString clipSet = sets() + "/Clips.jdrumset";
    QFile clip(clipSet);
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.write(R"({"info": {"version": "2.1.0"}, "data": {"Sampler": {"childorder": [], "children": {}}}})");
    clip.close();
    for (const QString& path : { clipSet, sets() + "/Missing.jdrumset" }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(sets1->loadState(path));
        EXPECT_EQ(sets1->loadCountdown(), DJPadDeckSaveAndRestore::kLoadCountdownTicks);
        for (int tick = 0; tick < DJPadDeckSaveAndRestore::kLoadCountdownTicks; ++tick)
            sets1->countDownLoad();
    }
    EXPECT_TRUE(sets1->loadState(saved));
}

// The package's state file and its audio entries, read back by unpacking.
struct ExportedSet {
    PadDecksUtils::PackageImport import;
    QJsonObject pads;
    QString samplePath(int pad) const
    {
        return pads[QStringLiteral("Pad%1").arg(pad)]["children"]["SamplePath"]["string"].toString();
    }
};

struct PadSetExportTest : PadSetTest {
    QString audio(const QString& name, const QByteArray& content)
    {
        const QString path = folder.path() + "/" + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // Unpacks `package` into a user folder of its own, as adding a set does.
    ExportedSet unpack(const QString& package)
    {
        ExportedSet set;
        set.import = PadDecksUtils::importPackage(
            folder.path() + "/Other/DrumDecks", folder.path() + "/Other/ImportedAudio/DrumDeck", package, "DrumDeck");
        const QJsonObject root = QJsonDocument::fromJson(bytes(set.import.setFilePath)).object();
        set.pads = root["data"]["ZIR"]["children"].toObject();
        return set;
    }
    QString unpacked(const QString& name) const { return folder.path() + "/Other/ImportedAudio/DrumDeck/" + name; }
};

TEST_F(PadSetExportTest, SamplePathsBecomeUniqueNamesInTheImportedAudioFolder)
{
    const auto sets1 = drumSets(*deck1, 0);
    setText("/Engine/Deck1/ZIR/Pad1/SamplePath", audio("a/kick.wav", "kick a").toUtf8().constData());
    setText("/Engine/Deck1/ZIR/Pad2/SamplePath", audio("b/kick.wav", "kick b").toUtf8().constData());
    setText("/Engine/Deck1/ZIR/Pad3/SamplePath", (folder.path() + "/a/kick.wav").toUtf8().constData());
    audio("ImportedAudio/DrumDeck/Beats/snare.wav", "snare");
    setText("/Engine/Deck1/ZIR/Pad5/SamplePath", "$ImportedAudio/DrumDeck/Beats/snare.wav");
    setText("/Engine/Deck1/ZIR/Pad6/SamplePath", audio("c/kick", "kick c").toUtf8().constData());
    setText("/Engine/Deck1/ZIR/Pad7/SamplePath", audio("d/kick", "kick d").toUtf8().constData());
    audio("secret.txt", "not audio");
    setText("/Engine/Deck1/ZIR/Pad8/SamplePath", "$ImportedAudio/DrumDeck/../../secret.txt");

    const QString package = folder.path() + "/Out/Beats.drumset";
    QDir().mkpath(folder.path() + "/Out");
    ASSERT_TRUE(sets1->exportStateAndAudio(package));
    EXPECT_EQ(sets1->packedNames(),
        QStringList({ "kick.wav", "kick(2).wav", "", "", "snare.wav", "kick", "kick(2)", "secret.txt" }))
        << "pad 3 shares pad 1's file";
    EXPECT_EQ(text("/Engine/Deck1/ZIR/Pad2/SamplePath"), folder.path() + "/b/kick.wav") << "the deck keeps its paths";
    EXPECT_EQ(QDir(folder.path() + "/Out").entryList(QDir::Files), QStringList { "Beats.drumset" })
        << "no state file is left behind";

    const ExportedSet set = unpack(package);
    ASSERT_EQ(set.import.outcome, PadDecksUtils::PackageImport::Outcome::Installed) << set.import.error.toStdString();
    EXPECT_EQ(set.samplePath(1), "$ImportedAudio/DrumDeck/Beats/kick.wav");
    EXPECT_EQ(set.samplePath(2), "$ImportedAudio/DrumDeck/Beats/kick(2).wav");
    EXPECT_EQ(set.samplePath(3), "$ImportedAudio/DrumDeck/Beats/kick.wav");
    EXPECT_EQ(set.samplePath(4), "") << "a pad without sample stays empty";
    EXPECT_EQ(set.samplePath(5), "$ImportedAudio/DrumDeck/Beats/snare.wav");
    EXPECT_EQ(set.samplePath(7), "$ImportedAudio/DrumDeck/Beats/kick(2)");
    EXPECT_EQ(bytes(unpacked("Beats/kick.wav")), "kick a");
    EXPECT_EQ(bytes(unpacked("Beats/kick(2).wav")), "kick b");
    EXPECT_EQ(bytes(unpacked("Beats/snare.wav")), "snare") << "an imported pad is packed from its folder";
    EXPECT_EQ(bytes(unpacked("Beats/kick(2)")), "kick d");
    EXPECT_EQ(QDir(unpacked("Beats")).entryList(QDir::Files).size(), 5) << "a token path climbing out packs nothing";
}

TEST_F(PadSetExportTest, AStateFileBesideThePackageIsLeftAndWrongNamesWriteNothing)
{
    const auto sets1 = drumSets(*deck1, 0);
    setText("/Engine/Deck1/ZIR/SetName", "Exported");
    const QString mine = audio("Out/Beats.jdrumset", "the user's own set");
    const QString package = folder.path() + "/Out/Beats.drumset";
    ASSERT_TRUE(sets1->exportStateAndAudio(package));
    EXPECT_EQ(bytes(mine), "the user's own set");
    const QByteArray exported = bytes(package);
    EXPECT_FALSE(exported.isEmpty());

    for (const QString& path : { folder.path() + "/Out/Beats", folder.path() + "/Out/Beats.clipset",
             folder.path() + "/Out/.drumset", folder.path() + "/Out/Beats.drumset.bak" }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(sets1->exportStateAndAudio(path));
    }
    EXPECT_EQ(QDir(folder.path() + "/Out").entryList(QDir::Files), QStringList({ "Beats.drumset", "Beats.jdrumset" }));
    EXPECT_EQ(bytes(package), exported);
    EXPECT_EQ(unpack(package).import.setName, "Beats");
}

} // namespace
