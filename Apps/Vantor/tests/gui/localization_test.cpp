// The interface's languages from translation files made with lrelease: their
// names, one entry per name, the stored choice.
#include "guitestsupport.h"

#include "gui/VantorLocalization.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace
{

QString lrelease()
{
    const QString qt5 = QStringLiteral("/usr/lib/qt5/bin/lrelease");
    return QFile::exists(qt5) ? qt5 : QStandardPaths::findExecutable(QStringLiteral("lrelease"));
}

class LocalizationTest : public guitest::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        if (lrelease().isEmpty())
            GTEST_SKIP() << "needs lrelease (qttools5-dev-tools)";
        gui = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "GUI", map.get(), false));
        localization = ulvo::refptr<VantorLocalization>(new VantorLocalization(gui.get(), map.get()));
        localization->setTranslationsFolder(folder.path());
    }
    void TearDown() override
    {
        localization.reset();
        gui.reset();
        GuiTest::TearDown();
    }

    // "<folder>/Solvane_2_0_<code>.qm" whose language name is `name`
    // (none: the file has no such text).
    void translation(const QString& code, const char* name)
    {
        const QString base = folder.filePath(QStringLiteral("Solvane_2_0_%1").arg(code));
        QFile source(base + ".ts");
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        QByteArray ts = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\""
            + code.toUtf8() + "\">\n";
        ts += name ? "<context><name>AAA__Language__AAA</name><message><source>LANGUAGENAME</source>"
                     "<translation>"
                + QByteArray(name) + "</translation></message></context>\n"
                   : "<context><name>Other</name><message><source>Play</source>"
                     "<translation>Jouer</translation></message></context>\n";
        ts += "</TS>\n";
        source.write(ts);
        source.close();
        QProcess process;
        process.start(lrelease(), { "-silent", base + ".ts", "-qm", base + ".qm" });
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        QFile::remove(base + ".ts");
    }
    QStringList entries() { return entriesOf("/GUI/Localization/SelectLanguage"); }
    int current()
    {
        auto* list = translator<StringListTranslator>("/GUI/Localization/SelectLanguage");
        return list ? list->currentIdx() : -2;
    }

    QTemporaryDir folder;
    ulvo::refptr<RefcountedStateNode> gui;
    ulvo::refptr<VantorLocalization> localization;
};

TEST_F(LocalizationTest, UninitialisedTheNodeHasNoProperty)
{
    translation("de_DE", "Deutsch");
    EXPECT_FALSE(map->propertyExists("/GUI/Localization/SelectLanguage"));
    EXPECT_TRUE(localization->languages().isEmpty());
}

TEST_F(LocalizationTest, LanguagesByTheirOwnNamesInNameOrder)
{
    translation("fr_FR", "Français");
    translation("de_DE", "Deutsch");
    translation("en_US", nullptr); // without a language name: the empty text
    settings().setValue("Language", "fr_FR");
    localization->initializeLocalization();
    EXPECT_EQ(entries(), (QStringList { "", "Deutsch", "Français" }));
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(localization->languages().value("Deutsch"), "de_DE");

    auto* list = translator<StringListTranslator>("/GUI/Localization/SelectLanguage");
    ASSERT_NE(list, nullptr);
    list->setCurrentIdx(1);
    EXPECT_EQ(settings().value("Language").toString(), "de_DE") << "stored at once";
}

TEST_F(LocalizationTest, TwoFilesOfOneNameGiveOneEntryWithTheLaterCode)
{
    translation("de_DE", "Deutsch");
    translation("de_AT", "Deutsch");
    // The later file in the folder's own listing order wins.
    const QStringList listed = QDir(folder.path()).entryList({ "*.qm" }, QDir::Files, QDir::Unsorted);
    ASSERT_EQ(listed.size(), 2);
    localization->initializeLocalization();
    EXPECT_EQ(entries(), QStringList { "Deutsch" });
    EXPECT_EQ(localization->languages().value("Deutsch"), VantorLocalization::localeCodeOf(listed.last()));
    EXPECT_EQ(current(), -1) << "nothing stored";
}

TEST_F(LocalizationTest, AStoredCodeOfNoFileAndFilesThatDoNotLoad)
{
    translation("de_DE", "Deutsch");
    QFile broken(folder.filePath("Solvane_2_0_it_IT.qm"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("this is no translation file");
    broken.close();
    QFile shortName(folder.filePath("x.qm"));
    ASSERT_TRUE(shortName.open(QIODevice::WriteOnly));
    shortName.close();
    settings().setValue("Language", "pt_BR");
    testsupport::LogCapture log;
    localization->initializeLocalization();
    EXPECT_EQ(entries(), (QStringList { "Deutsch", "Italian" })) << "the English name of a file that does not load";
    EXPECT_EQ(current(), -1);
    EXPECT_TRUE(log.contains("Could not load: \"Solvane_2_0_it_IT.qm\"")) << log.captured().join("\n").toStdString();
    EXPECT_TRUE(log.contains("x.qm"));
}

TEST_F(LocalizationTest, AMissingFolderGivesAnEmptyList)
{
    localization->setTranslationsFolder(folder.filePath("missing"));
    localization->initializeLocalization();
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(current(), -1);
}

TEST(Localization, TheLocaleCodeOfAFileName)
{
    EXPECT_EQ(VantorLocalization::localeCodeOf("Solvane_2_0_de_DE.qm"), "de_DE");
    EXPECT_EQ(VantorLocalization::localeCodeOf("de_DE.qm"), "de_DE");
    EXPECT_EQ(VantorLocalization::localeCodeOf("e_DE.qm"), "");
}

} // namespace
