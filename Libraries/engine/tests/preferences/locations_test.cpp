// The locations on real folders: what a fresh user data folder gets in each
// configuration, a folder that cannot be made, the music folder check, the
// plug-in host programs, the resources' development copy and the values
// kept from before.
#include "engine/preferences/locationcontrol.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "testsupport/logcapture.h"

#include "qstringprint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace
{

struct LocationRig {
    explicit LocationRig(const char* configuration, bool fxBanks = false)
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/Name", StringTranslator::createInitialState(configuration, false), true);
        map->registerProperty(
            "/Configuration/FxBanks", StringTranslator::createInitialState(fxBanks ? "True" : "False", false), true);
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        locations = ulvo::refptr<LocationControl>(new LocationControl(client.get(), map.get()));
        client->addChildNode(locations.get());
    }
    ~LocationRig()
    {
        locations->cleanForDestruction(true);
        client->cleanForDestruction(true);
    }
    QString text(const char* name) const
    {
        const ulvo::refptr<Property> property = map->findProperty(std::string("/Client/Locations/") + name);
        return property && property->translator() ? property->translator()->string() : QStringLiteral("<none>");
    }
    void set(const char* name, const QString& value) const
    {
        qobject_cast<StringTranslator*>(map->findProperty(std::string("/Client/Locations/") + name)->translator().get())
            ->setString(value);
    }

    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<LocationControl> locations;
};

TEST(Locations, AFreshUserFolderGetsTheFoldersOfItsConfiguration)
{
    const struct {
        const char* configuration;
        bool fxBanks;
        QStringList folders;
    } rows[] = {
        { "KS05", false, { "State", "UserProfiles" } },
        // The effect banks' two preset folders beside them.
        { "ULVODJ", true,
            { "State", "UserProfiles", "UserAssignmentFiles", "RenderedDrumLoops", "DrumDecks", "ImportedAudio",
                "SamplerSets", "SampleMetaData", "Effects", "Loops", "Sessions", "FxBankPresets", "FxPresets" } },
    };
    for (const auto& row : rows) {
        const QTemporaryDir home;
        const QString user = home.filePath("share/Trelmark/Solvane");
        const QString program = home.filePath("bin");
        QDir().mkpath(program);
        {
            LocationRig rig(row.configuration, row.fxBanks);
            rig.locations->initFirstStage(user);
            rig.locations->setBasePath(program);
            EXPECT_EQ(rig.text("StatePath"), user + "/State");
            EXPECT_EQ(rig.text("UserProfilesLocation"), user + "/UserProfiles");
            EXPECT_EQ(rig.text("AssignmentPath"), home.filePath("share/solvane/AssignmentFiles"));
            EXPECT_EQ(rig.text("FirmwarePath"), home.filePath("share/solvane/Firmware"));
            EXPECT_EQ(rig.text("DatabasePath"), "");
            const bool ulvodj = QLatin1String(row.configuration) == QLatin1String("ULVODJ");
            EXPECT_EQ(rig.text("UserAssignmentPath"), ulvodj ? user + "/UserAssignmentFiles" : QString());
            EXPECT_EQ(rig.text("DrumDecksPath"), ulvodj ? user + "/DrumDecks" : QStringLiteral("<none>"));
            EXPECT_EQ(rig.text("TransitionsPath"),
                ulvodj ? home.filePath("share/solvane/Transitions") : QStringLiteral("<none>"));
        }
        QStringList made = QDir(user).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QStringList expected = row.folders;
        // The bank presets' folder belongs to the effect banks.
        if (!row.fxBanks)
            made.removeAll("FxBankPresets");
        made.sort();
        expected.sort();
        EXPECT_EQ(made.join(',').toStdString(), expected.join(',').toStdString()) << row.configuration;
        // Resources are never made.
        EXPECT_FALSE(QDir(home.filePath("share/solvane")).exists());
    }
}

TEST(Locations, AFolderThatCannotBeMadeIsLoggedAndTheUserFolderStandsIn)
{
    const QTemporaryDir home;
    // A file where a folder of the path belongs: nobody can make it, root neither.
    QFile blocker(home.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString user = home.filePath("blocked/Solvane");
    testsupport::LogCapture capture;
    LocationRig rig("ULVODJ");
    rig.locations->initFirstStage(user);
    rig.locations->setBasePath(home.filePath("bin"));
    int messages = 0;
    for (const auto& entry : capture.entries())
        messages += entry.text.startsWith("Could not create " + user + "/") ? 1 : 0;
    EXPECT_GE(messages, 10);
    EXPECT_EQ(rig.text("UserProfilesLocation"), user);
    EXPECT_EQ(rig.text("DrumDecksPath"), user);
    EXPECT_EQ(rig.text("StatePath"), user + "/State");
}

TEST(Locations, MusicFolderFoundFollowsTheMusicPath)
{
    const QTemporaryDir home;
    LocationRig rig("KS05");
    rig.locations->initFirstStage(home.filePath("user"));
    rig.locations->setBasePath(home.filePath("bin"));
    rig.set("MusicPath", home.path());
    EXPECT_EQ(rig.text("MusicFolderFound"), "Yes");
    rig.set("MusicPath", home.filePath("nowhere"));
    EXPECT_EQ(rig.text("MusicFolderFound"), "No");
    EXPECT_FALSE(QDir(home.filePath("nowhere")).exists());
    rig.set("MusicPath", home.path() + "/./");
    EXPECT_EQ(rig.text("MusicFolderFound"), "Yes");
}

TEST(Locations, AChosenHostBundleGivesItsProgramAndAPlainFileIsKept)
{
    const QTemporaryDir home;
    const QString bundle = home.filePath("Host.app");
    QDir().mkpath(bundle + "/Contents/MacOS");
    QFile program(bundle + "/Contents/MacOS/VantorVSTHost");
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    LocationRig rig("KS05");
    rig.locations->initFirstStage(home.filePath("user"));
    rig.locations->setBasePath(home.filePath("bin"));
    EXPECT_EQ(
        rig.text("VstHost64Executable"), home.filePath("bin") + "/VantorVstHost64.app/Contents/MacOS/VantorVstHost64");
    rig.set("VstHost64Executable", bundle);
    EXPECT_EQ(rig.text("VstHost64Executable"), bundle + "/Contents/MacOS/VantorVSTHost");
    rig.set("VstHost32Executable", home.filePath("plain-host"));
    EXPECT_EQ(rig.text("VstHost32Executable"), home.filePath("plain-host"));
    // A folder that is no host bundle stays as given.
    rig.set("VstHost32Executable", home.path());
    EXPECT_EQ(rig.text("VstHost32Executable"), home.path());
}

TEST(Locations, AResourceMissingInTheShareFolderIsTakenFromTheSourceTreeOnce)
{
    const QTemporaryDir tree;
    // The program in tree/x/y/bin: its share folder tree/x/y/share/solvane,
    // four levels below tree.
    const QString program = tree.filePath("x/y/bin");
    QDir().mkpath(program);
    QDir().mkpath(tree.filePath("Apps/Vantor/AdditionalFiles/Solvane/AssignmentFiles"));
    QDir().mkpath(tree.filePath("x/y/share/solvane/Firmware"));
    testsupport::LogCapture capture;
    LocationRig rig("KS05");
    rig.locations->initFirstStage(tree.filePath("user"));
    rig.locations->setBasePath(program);
    EXPECT_EQ(rig.text("AssignmentPath"), tree.filePath("Apps/Vantor/AdditionalFiles/Solvane/AssignmentFiles"));
    EXPECT_EQ(rig.text("FirmwarePath"), tree.filePath("x/y/share/solvane/Firmware"));
    int remapped = 0;
    for (const auto& entry : capture.entries())
        remapped += entry.text.startsWith("Remapped:") ? 1 : 0;
    EXPECT_EQ(remapped, 1);
    EXPECT_EQ(LocationControl::baseIfNotExists(QDir(tree.path()), "Apps"), tree.filePath("Apps"));
    EXPECT_EQ(LocationControl::baseIfNotExists(QDir(tree.path()), "None"), QDir::cleanPath(tree.path()));
}

TEST(Locations, AValueHeldBeforeIsKeptWhereTheFolderIsSetOnlyWhileEmpty)
{
    const QTemporaryDir home;
    LocationRig rig("ULVODJ");
    // As a restored state would hold them.
    for (const char* name : { "EffectsPath", "DrumDecksPath", "DatabasePath", "UserProfilesLocation" })
        rig.map->registerProperty(
            std::string("/Client/Locations/") + name, StringTranslator::createInitialState("/mine", false), true);
    rig.locations->initFirstStage(home.filePath("user"));
    rig.locations->setBasePath(home.filePath("bin"));
    EXPECT_EQ(rig.text("EffectsPath"), "/mine");
    EXPECT_EQ(rig.text("UserProfilesLocation"), "/mine");
    EXPECT_EQ(rig.text("DatabasePath"), "/mine");
    EXPECT_EQ(rig.text("DrumDecksPath"), home.filePath("user/DrumDecks"));
}

} // namespace
