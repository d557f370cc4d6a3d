#include "ConfigurationFile.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"

#include "state/files/configuration.h"
#include "state/translators/stringtranslator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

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
