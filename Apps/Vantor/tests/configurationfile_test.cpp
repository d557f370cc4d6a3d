#include "ConfigurationFile.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"

#include "state/files/configuration.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>

#include <sys/stat.h>

using testsupport::LogCapture;

namespace
{

struct ConfigurationFileTest : ::testing::Test {
    ulvo::refptr<VantorStateMap> map { new VantorStateMap(new VantorTranslatorFactory) };
    QTemporaryDir dir;

    void SetUp() override { map->captureIdleThreadId(); }
    QString write(const QByteArray& content)
    {
        const QString name = dir.filePath("config.txt");
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return name;
    }
    QVariant value(const char* path) const { return Property::getQVariant(map.get(), path); }
};

} // namespace

TEST_F(ConfigurationFileTest, EntriesCommentsAndWhiteSpace)
{
    const QString name = write("# comment\n"
                               "/Configuration/Name KS05\n"
                               "\n"
                               "/Configuration/Title   two  words  \r\n"
                               "/Configuration/Tabbed\t\tTrue\n"
                               "/Configuration/OnlyKey\n"
                               "   # not a comment\n"
                               "/Configuration/Name KT07\n");
    ASSERT_TRUE(ConfigurationFile::readStateMapTextFile(name, map.get(), QString()));
    EXPECT_EQ(value("/Configuration/Name").toString(), "KT07"); // the later value wins
    EXPECT_EQ(value("/Configuration/Title").toString(), "two  words");
    EXPECT_EQ(value("/Configuration/Tabbed").toString(), "True");
    EXPECT_TRUE(value("/Configuration/OnlyKey").isValid());
    EXPECT_EQ(value("/Configuration/OnlyKey").toString(), "");
    EXPECT_EQ(value("#").toString(), "not a comment");
    EXPECT_EQ(map->findProperty("/Configuration/Name")->stateType(), StringTranslator::kStateType);
}

TEST_F(ConfigurationFileTest, PrefixIsPutBeforeEveryKey)
{
    ASSERT_TRUE(ConfigurationFile::readStateMapTextFile(write("NumInternalFX 4\n"), map.get(), "/Constants/"));
    EXPECT_EQ(value("/Constants/NumInternalFX").toString(), "4");
}

TEST_F(ConfigurationFileTest, MissingFileTouchesNothing)
{
    EXPECT_FALSE(ConfigurationFile::readStateMapTextFile(dir.filePath("missing.txt"), map.get(), QString()));
    EXPECT_TRUE(map->propertiesInPathOrder().empty());
}

TEST_F(ConfigurationFileTest, BuiltInConfigurationGivesTheShippedAnswers)
{
    ConfigurationFile::parseConfigurationFileToStateMap(map.get(), { "Solvane" });
    StateMap* m = map.get();
    EXPECT_EQ(Configuration::getName(m), "KS05");
    EXPECT_EQ(Configuration::getSkinName(m), "KS05");
    EXPECT_FALSE(Configuration::isPlayer(m));
    EXPECT_TRUE(Configuration::hasSplashScreen(m));
    EXPECT_FALSE(Configuration::hasMainMenu(m));
    EXPECT_EQ(Configuration::defaultBufferSize(m), 512u);
    EXPECT_TRUE(Configuration::hasLimiter(m));
    EXPECT_EQ(Configuration::numberOfDecks(m), 2u);
    EXPECT_EQ(Configuration::decimalsForSpeedDisplay(m), 1u);
    EXPECT_EQ(Configuration::maximumWaveformZoom(m), 30u);
    EXPECT_TRUE(Configuration::ZVX7000Support(m));
    EXPECT_FALSE(Configuration::overrideSampleRate(m));
    EXPECT_TRUE(Configuration::autoCrashUpload(m));
    EXPECT_FALSE(Configuration::limitUploadRate(m));
    // Access keys are not part of the state tree.
    EXPECT_FALSE(map->propertyExists("/CrashHandling/UploadUrl/solvane"));
}

TEST_F(ConfigurationFileTest, FileSelection)
{
    EXPECT_EQ(ConfigurationFile::selectFileName({ "Solvane" }), ":/Configuration.txt");
    EXPECT_EQ(ConfigurationFile::selectFileName({ "Solvane", "-s" }), ":/Configuration.txt");
    EXPECT_TRUE(ConfigurationFile::selectFileName({ "Solvane", "-s", "KT07" }).endsWith("/Configurations/KT07.txt"));
    EXPECT_EQ(ConfigurationFile::selectFileName({ "Solvane", "-s", "../../etc/passwd" }), QString());
    EXPECT_EQ(ConfigurationFile::selectFileName({ "Solvane", "-s", ".hidden" }), QString());
}

TEST_F(ConfigurationFileTest, UnreadableSelectionEndsTheProgram)
{
    EXPECT_DEATH(
        ConfigurationFile::parseConfigurationFileToStateMap(map.get(), { "Solvane", "-s", "NoSuchConfiguration" }),
        "Configuration file could not be loaded");
}

TEST_F(ConfigurationFileTest, LongLinesAreSkippedWithOneWarning)
{
    const QByteArray tooLong = "/Configuration/Long " + QByteArray(ConfigurationFile::kMaxLineLength, 'x') + "\n";
    const QByteArray limit = "/Configuration/AtLimit "
        + QByteArray(ConfigurationFile::kMaxLineLength - int(strlen("/Configuration/AtLimit ")), 'y') + "\n";
    const QString name = write("/Configuration/Name KS05\n" + tooLong + tooLong + limit + "/Configuration/After 1\n");
    LogCapture log;
    ASSERT_TRUE(ConfigurationFile::readStateMapTextFile(name, map.get(), QString()));
    EXPECT_EQ(value("/Configuration/Name").toString(), "KS05");
    EXPECT_EQ(value("/Configuration/After").toString(), "1");
    EXPECT_EQ(value("/Configuration/AtLimit").toString().size(), ConfigurationFile::kMaxLineLength - 23);
    EXPECT_FALSE(map->propertyExists("/Configuration/Long"));
    ASSERT_EQ(log.entries().size(), 1u) << qPrintable(log.captured().join('\n'));
    EXPECT_TRUE(log.contains("has 2 lines longer than 65536 bytes; they were skipped"));
    EXPECT_TRUE(log.contains(name));
}

TEST_F(ConfigurationFileTest, AFileOverTheSizeBoundIsRefused)
{
    const QString name = write(QByteArray(ConfigurationFile::kMaxFileSize + 1, '#'));
    LogCapture log;
    EXPECT_FALSE(ConfigurationFile::readStateMapTextFile(name, map.get(), QString()));
    EXPECT_TRUE(map->propertiesInPathOrder().empty());
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_TRUE(log.contains("too large"));
    EXPECT_TRUE(log.contains(name));
}

TEST_F(ConfigurationFileTest, ReadingStopsAfterTheEntryBound)
{
    // The bound counts entries, so one key repeated keeps the test small.
    QByteArray text;
    for (int i = 0; i < ConfigurationFile::kMaxEntries; ++i)
        text += "/C/Same " + QByteArray::number(i) + "\n";
    text += "/C/Past 1\n";
    const QString name = write(text);
    LogCapture log;
    ASSERT_TRUE(ConfigurationFile::readStateMapTextFile(name, map.get(), QString()));
    EXPECT_EQ(value("/C/Same").toString(), QString::number(ConfigurationFile::kMaxEntries - 1));
    EXPECT_FALSE(map->propertyExists("/C/Past"));
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_TRUE(log.contains("more than 100000 entries"));
}

TEST_F(ConfigurationFileTest, OnlyRegularFilesAreRead)
{
    // A FIFO without a writer: the read returns at once.
    const QString fifo = dir.filePath("fifo.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& name : { fifo, dir.path() }) {
        LogCapture log;
        EXPECT_FALSE(ConfigurationFile::readStateMapTextFile(name, map.get(), QString()));
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_TRUE(log.contains("not a regular file"));
    }
    EXPECT_TRUE(map->propertiesInPathOrder().empty());
}

TEST_F(ConfigurationFileTest, ByteOrderMarksAndBrokenText)
{
    ASSERT_TRUE(ConfigurationFile::readStateMapTextFile(write("\xEF\xBB\xBF/A/First 1\n"), map.get(), QString()));
    EXPECT_EQ(value("/A/First").toString(), "1");

    QTextCodec* utf16 = QTextCodec::codecForName("UTF-16LE");
    const QByteArray wide = "\xFF\xFE" + utf16->fromUnicode(QStringLiteral("/A/Wide w\u00e9de\n"));
    ASSERT_TRUE(ConfigurationFile::readStateMapTextFile(write(wide), map.get(), QString()));
    EXPECT_EQ(value("/A/Wide").toString(), QString("w") + QChar(0xE9) + "de");

    ASSERT_TRUE(ConfigurationFile::readStateMapTextFile(write("/A/Broken x\xFF\xFEy\n"), map.get(), QString()));
    const QString broken = value("/A/Broken").toString();
    EXPECT_TRUE(broken.isValidUtf16());
    EXPECT_TRUE(broken.contains(QChar(QChar::ReplacementCharacter)));
}

TEST_F(ConfigurationFileTest, KeysWhoseWholeValueMatchesThePatternAreListedInFileOrder)
{
    const QString name = write("NumDecks 4\n"
                               "Title four decks\n"
                               "NumFX 12\n"
                               "Version 1.2\n"
                               "Empty\n");
    const ulvo::refptr<Property> keys = map->getProperty("/Constants/NumericKeys");
    ASSERT_TRUE(ConfigurationFile::readStateMapTextFile(name, map.get(), "/Constants/", keys.get(), "[0-9]+"));
    auto* list = dynamic_cast<StringListTranslator*>(keys->translator().get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getQStringList(), QStringList({ "NumDecks", "NumFX" }));
    EXPECT_EQ(value("/Constants/Version").toString(), "1.2"); // every entry is still stored

    // No pattern: nothing is collected, and the key list is left alone.
    const ulvo::refptr<Property> untouched = map->getProperty("/Constants/Untouched");
    ASSERT_TRUE(ConfigurationFile::readStateMapTextFile(name, map.get(), "/Other/", nullptr, QString()));
    EXPECT_EQ(untouched->stateType(), -1);
}

TEST_F(ConfigurationFileTest, LoadedConfigurationRefusesEveryChange)
{
    ConfigurationFile::parseConfigurationFileToStateMap(map.get(), { "Solvane" });
    const ulvo::refptr<Property> name = map->getProperty("/Configuration/Name");
    auto* text = dynamic_cast<StringTranslator*>(name->translator().get());
    ASSERT_NE(text, nullptr);

    text->setString("KT07"); // as QML writes
    map->stateReplace("/Configuration/Name", StringTranslator::createInitialState("KT09", false)); // as a peer
    EXPECT_FALSE(name->replace(StringTranslator::createInitialState("KP23", false), true));
    map->stateReplace("/CrashHandling/AutoUpload", StringTranslator::createInitialState("False", false));
    EXPECT_EQ(value("/Configuration/Name").toString(), "KS05");
    EXPECT_EQ(value("/CrashHandling/AutoUpload").toString(), "True");

    // Other subtrees stay writable.
    map->registerProperty("/GUI/Title", StringTranslator::createInitialState("a", false), false);
    map->stateReplace("/GUI/Title", StringTranslator::createInitialState("b", false));
    EXPECT_EQ(value("/GUI/Title").toString(), "b");
}
