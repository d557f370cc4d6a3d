// The profile nodes, their files, the profiles list over a temporary home
// and folder-backed drives, and the scratching preferences.

#include "preferencetestsupport.h"

#include "preferences/PreferencesControl.h"
#include "preferences/ProfileManager.h"
#include "preferences/ProfilePreferencesControl.h"
#include "preferences/ProfilesControl.h"
#include "preferences/ScratchPreferencesControl.h"

#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/childlisttranslator.h"
#include "state/translators/colortranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/timeservice.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{

using TestTime = preferencetest::SteppedTime;

// Counts the warnings logged while it lives.
class WarningCounter
{
public:
    WarningCounter()
    {
        s_count = 0;
        m_previous = qInstallMessageHandler(&WarningCounter::handle);
    }
    ~WarningCounter() { qInstallMessageHandler(m_previous); }
    int count() const { return s_count; }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString&)
    {
        if (type == QtWarningMsg)
            ++s_count;
    }
    static inline int s_count = 0;
    QtMessageHandler m_previous = nullptr;
};

constexpr const char* kProfile = "/Client/Preferences/Profile/";

struct ProfilesRig {
    explicit ProfilesRig(std::map<std::string, std::string> configuration = {}, ulvo::TimeService* time = nullptr)
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        for (const auto& [key, value] : configuration)
            map->registerProperty("/Configuration/" + key, StringTranslator::createInitialState(value, false), true);
        home = dir.path() + "/home/UserProfiles";
        map->registerProperty(
            ProfileManager::kLocationPath, StringTranslator::createInitialState(home.toStdString(), false), true);
        map->registerProperty(
            ProfilesControl::kCurrentDevicePath, StringTranslator::createInitialState("", false), true);
        map->registerProperty(
            ProfilesControl::kCurrentDeviceNamePath, StringTranslator::createInitialState("", false), true);
        map->registerProperty(ProfilesControl::kAskToLoadProfilePath,
            ActionTriggerTranslator::createInitialState(false, false, "Idle", "Trigger"), true);
        map->registerProperty(ProfilesControl::kFinishedLoadingProfilePath,
            ActionTriggerTranslator::createInitialState(false, false, "", ""), true);
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        preferences = ulvo::refptr<PreferencesControl>(new PreferencesControl(client.get(), map.get(), time));
        client->addChildNode(preferences.get());
    }
    ~ProfilesRig()
    {
        preferences->prepareExit();
        preferences->cleanForDestruction(true);
        client->cleanForDestruction(true);
    }
    ProfilesControl& profiles() const { return *preferences->profiles(); }
    ulvo::refptr<Property> at(const std::string& name) const
    {
        return map->findProperty(name[0] == '/' ? name : kProfile + name);
    }
    template <class T> T* translator(const std::string& name) const
    {
        const ulvo::refptr<Property> property = at(name);
        return property ? qobject_cast<T*>(property->translator().get()) : nullptr;
    }
    QString text(const std::string& name) const
    {
        const ulvo::refptr<Property> property = at(name);
        return property && property->translator() ? property->translator()->string() : QStringLiteral("<none>");
    }
    QStringList entries(const std::string& name) const
    {
        return translator<StringListTranslator>(name)->getQStringList();
    }
    void setText(const std::string& name, const QString& value) const
    {
        translator<StringTranslator>(name)->setString(value);
    }
    void select(int index) const { translator<StringListTranslator>("ProfileList")->setCurrentIdx(index); }
    void trigger(const std::string& name) const { translator<TwoStateTranslator>(name)->toggle(true); }
    bool raised(const std::string& name) const { return translator<TwoStateTranslator>(name)->state(); }
    // A folder-backed drive made current as the devices controller does:
    // the path first, then the name.
    QString mountDrive(const QString& name) const
    {
        const QString folder = dir.path() + "/drives/" + name;
        EXPECT_TRUE(QDir().mkpath(folder));
        setText(ProfilesControl::kCurrentDevicePath, folder);
        setText(ProfilesControl::kCurrentDeviceNamePath, name);
        return folder;
    }
    // A local profile whose SyncMode is at `syncIndex`, written by the User node.
    void writeLocalProfile(const QString& name, int syncIndex) const
    {
        ProfilePreferencesControl& user = *profiles().user();
        const int old = translator<StringListTranslator>("User/SyncMode")->currentIdx();
        translator<StringListTranslator>("User/SyncMode")->setCurrentIdx(syncIndex);
        ASSERT_TRUE(user.saveProfilePreferences(home + "/" + name + ".profile"));
        translator<StringListTranslator>("User/SyncMode")->setCurrentIdx(old);
    }

    QTemporaryDir dir;
    QString home;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<PreferencesControl> preferences;
};

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList profileFiles(const QString& folder)
{
    return QDir(folder).entryList({ "*.profile" }, QDir::Files, QDir::Name);
}

} // namespace

TEST(ProfilePreferences, BothNodesHoldTheTableWithItsDefaultsAndListAllButTheHoldsAndAutoPlay)
{
    const ProfilesRig rig;
    for (const char* node : { "Application", "User" }) {
        const std::string n = std::string(node) + "/";
        ChildListTranslator* children = rig.translator<ChildListTranslator>(n + "children");
        ASSERT_NE(children, nullptr) << node;
        EXPECT_EQ(children->numChildren(), 39) << node;
        QStringList listed;
        for (int i = 0; i < children->numChildren(); ++i)
            listed << children->childAt(i);
        EXPECT_EQ(listed.first(), "Name");
        EXPECT_EQ(listed.last(), "Product");
        for (const char* unlisted : { "AutoPlay", "IncrementTrackEndWarningTime", "DecrementTrackEndWarningTime" }) {
            EXPECT_FALSE(listed.contains(unlisted)) << unlisted;
            EXPECT_NE(rig.at(n + unlisted), nullptr) << unlisted;
        }
        EXPECT_EQ(rig.text(n + "TrackEndWarningTime"), "30s");
        EXPECT_EQ(rig.text(n + "BpmTolerance"), QString::fromUtf8("\u00B13"));
        EXPECT_EQ(rig.entries(n + "BpmTolerance").size(), 7);
        EXPECT_EQ(rig.text(n + "DefaultSpeedRange"), QString::fromUtf8("\u00B18"));
        EXPECT_EQ(rig.text(n + "KeyCompatibility"), "Compatible");
        EXPECT_EQ(rig.text(n + "DefaultLoopSize"), "4");
        EXPECT_EQ(rig.text(n + "BPMRange"), "78-155");
        EXPECT_EQ(rig.text(n + "SyncMode"), "Beat");
        EXPECT_EQ(rig.text(n + "AutoPlay"), "Off");
        EXPECT_EQ(rig.text(n + "NeedleLock"), "On");
        EXPECT_EQ(rig.text(n + "RemoteStartStop"), "On");
        EXPECT_EQ(rig.text(n + "TimeDisplayMode"), "Static");
        EXPECT_EQ(rig.text(n + "PausedHotCueBehaviour"), "Trigger");
        EXPECT_EQ(rig.text(n + "Product"), "RVP4000/M");
        EXPECT_EQ(rig.entries(n + "LoopOutMode"), QStringList({ "Off", "On" }));
        EXPECT_EQ(rig.translator<ColorTranslator>(n + "PlayerColor3A")->color(), QColor("#02c63e"));
        EXPECT_EQ(rig.translator<ColorTranslator>(n + "PlayerColor3B")->color(), QColor("#2b84ef"));
        EXPECT_EQ(rig.translator<ColorTranslator>(n + "PlayerColor1")->color(), QColor("#2b84ef"));
        EXPECT_EQ(rig.translator<ColorTranslator>(n + "PlayerColor4")->color(), QColor("#02c63e"));
    }
    EXPECT_EQ(std::string(ProfilePreferencesControl::kOn), "On");
    EXPECT_EQ(std::string(ProfilePreferencesControl::kOff), "Off");
    EXPECT_EQ(ProfilePreferencesControl::kBpmToleranceValues[4], 5);
    EXPECT_EQ(ProfilePreferencesControl::kKeyModeCompatibleIndex, 1);
}

TEST(ProfilePreferences, LockAndQuantiseDefaultsFollowTheNodeAndTheConfiguration)
{
    struct Case {
        std::map<std::string, std::string> configuration;
        QString application;
        QString user;
    };
    const std::vector<Case> cases {
        { {}, "Off", "Off" },
        { { { "DeckProtectEnabled", "True" } }, "On", "On" },
        { { { "Name", "KS05" } }, "Off", "On" },
        { { { "Name", "KS05" }, { "DeckProtectEnabled", "True" } }, "On", "On" },
        { { { "Name", "Tessaro" } }, "Off", "On" },
    };
    for (const Case& c : cases) {
        const ProfilesRig rig(c.configuration);
        EXPECT_EQ(rig.text("Application/LockPlayingDeck"), c.application);
        EXPECT_EQ(rig.text("User/LockPlayingDeck"), c.user);
        EXPECT_EQ(rig.entries("User/LockPlayingDeck"), QStringList({ "On", "Off" }));
    }
    const ProfilesRig plain;
    EXPECT_EQ(plain.entries("Application/QuantizeToGrid").size(), 5);
    const ProfilesRig off(std::map<std::string, std::string> { { "QuantizeIncludesOffState", "True" } });
    EXPECT_EQ(off.entries("Application/QuantizeToGrid"), QStringList({ "Off", "1/8", "1/4", "1/2", "1", "4" }));
    EXPECT_EQ(off.translator<StringListTranslator>("Application/QuantizeToGrid")->currentIdx(), 4);
    EXPECT_EQ(off.entries("User/QuantizeToGrid").size(), 5);
    EXPECT_EQ(off.translator<StringListTranslator>("User/QuantizeToGrid")->currentIdx(), 3);
}

TEST(ProfilePreferences, HoldingStepsTheWarningTimeOnceAtOnceThenRepeatsWithinItsRange)
{
    TestTime time;
    const ProfilesRig rig({}, &time);
    auto* warning = rig.translator<NormalizedFloatTranslator>("Application/TrackEndWarningTime");
    // A press shorter than a second: one step.
    rig.trigger("Application/IncrementTrackEndWarningTime");
    time.runTo(0.9);
    rig.translator<TwoStateTranslator>("Application/IncrementTrackEndWarningTime")->toggle(false);
    time.runTo(3.0);
    EXPECT_EQ(rig.text("Application/TrackEndWarningTime"), "31s");
    // Held: repeats after the first second.
    rig.trigger("Application/DecrementTrackEndWarningTime");
    time.runTo(time.now() + 1.5);
    rig.translator<TwoStateTranslator>("Application/DecrementTrackEndWarningTime")->toggle(false);
    EXPECT_LT(warning->unnormalized(), 25.0f);
    // The limits.
    warning->setUnnormalized(89.0f);
    rig.trigger("Application/IncrementTrackEndWarningTime");
    EXPECT_EQ(rig.text("Application/TrackEndWarningTime"), "90s");
    time.runTo(time.now() + 2.0);
    EXPECT_EQ(rig.text("Application/TrackEndWarningTime"), "90s");
    rig.translator<TwoStateTranslator>("Application/IncrementTrackEndWarningTime")->toggle(false);
    warning->setUnnormalized(0.0f);
    rig.trigger("Application/DecrementTrackEndWarningTime");
    time.runTo(time.now() + 2.0);
    EXPECT_EQ(rig.text("Application/TrackEndWarningTime"), "0s");
    rig.translator<TwoStateTranslator>("Application/DecrementTrackEndWarningTime")->toggle(false);
    // Other changes start nothing; the User node steps on its own.
    rig.translator<StringListTranslator>("Application/SyncMode")->setCurrentIdx(0);
    time.runTo(time.now() + 2.0);
    EXPECT_EQ(rig.text("Application/TrackEndWarningTime"), "0s");
    EXPECT_EQ(rig.text("User/TrackEndWarningTime"), "30s");
}

TEST(ProfileStorage, ResetCopySaveAndLoadKeepTheirFourAndWriteTheSingleKeyUser)
{
    const ProfilesRig rig;
    ProfilePreferencesControl& application = *rig.profiles().application();
    rig.translator<StringListTranslator>("Application/SyncMode")->setCurrentIdx(2);
    rig.translator<TwoStateTranslator>("Application/ColorizeKey")->toggle(false);
    rig.translator<StringListTranslator>("Application/Product")->setCurrentIdx(1);
    rig.translator<ColorTranslator>("Application/PlayerColor2B")->setColor(Qt::red);
    rig.translator<TwoStateTranslator>("User/QuantizeEnabled")->toggle(true);

    // An empty path copies and writes nothing.
    EXPECT_FALSE(application.saveProfilePreferences(QString()));
    EXPECT_EQ(rig.text("User/SyncMode"), "Beat");

    const QString file = rig.dir.path() + "/out/app.profile";
    ASSERT_TRUE(application.saveProfilePreferences(file));
    EXPECT_EQ(rig.text("User/SyncMode"), "Tempo");
    EXPECT_EQ(rig.text("User/ColorizeKey"), "On");
    EXPECT_EQ(rig.text("User/QuantizeEnabled"), "On");
    EXPECT_EQ(rig.translator<ColorTranslator>("User/PlayerColor2B")->color(), QColor(Qt::red));
    const QJsonObject root = readJson(file);
    EXPECT_EQ(root.value("data").toObject().keys(), QStringList({ "User" }));
    EXPECT_EQ(root.value("info").toObject().value("version").toString(), "");
    QProcess tool;
    tool.start("python3", { "-m", "json.tool", file });
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0);

    application.resetToDefault();
    EXPECT_EQ(rig.text("Application/SyncMode"), "Beat");
    EXPECT_EQ(rig.text("Application/Name"), "");
    EXPECT_EQ(rig.text("Application/ColorizeKey"), "Off");
    EXPECT_EQ(rig.text("Application/Product"), "SOLVANE 4");
    EXPECT_EQ(rig.translator<ColorTranslator>("Application/PlayerColor2B")->color(), QColor("#2b84ef"));

    // The file loads into either node.
    ASSERT_TRUE(application.loadProfilePreferences(file));
    EXPECT_EQ(rig.text("Application/SyncMode"), "Tempo");
    EXPECT_EQ(rig.translator<ChildListTranslator>("Application/children")->numChildren(), 39);
}

TEST(ProfileStorage, BadFilesWarnAndChangeNothing)
{
    const ProfilesRig rig;
    ProfilePreferencesControl& user = *rig.profiles().user();
    rig.translator<StringListTranslator>("User/SyncMode")->setCurrentIdx(2);
    const QString good = rig.dir.path() + "/good.profile";
    ASSERT_TRUE(user.saveProfilePreferences(good));
    // SyncMode stored as a two-state.
    QJsonObject root = readJson(good);
    QJsonObject data = root["data"].toObject();
    QJsonObject node = data["User"].toObject();
    QJsonObject children = node["children"].toObject();
    QJsonObject sync = children["SyncMode"].toObject();
    sync["type"] = 1;
    children["SyncMode"] = sync;
    node["children"] = children;
    data["User"] = node;
    root["data"] = data;
    const QByteArray wrongType = QJsonDocument(root).toJson();
    rig.translator<StringListTranslator>("User/SyncMode")->setCurrentIdx(0);

    struct Case {
        const char* name;
        QByteArray bytes;
        bool loads;
    };
    const std::vector<Case> cases {
        { "not JSON", "{ this is not", false },
        { "no User", R"({"data":{"Other":{"childorder":[],"children":{}}},"info":{"version":""}})", false },
        { "empty", "", false },
        { "wrong types", wrongType, true },
        { "a path as a name",
            R"({"data":{"User":{"childorder":["../x"],"children":{"../x":{"type":8}}}},"info":{"version":""}})", true },
    };
    for (const Case& c : cases) {
        const QString path = rig.dir.path() + "/bad.profile";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        const WarningCounter warnings;
        EXPECT_EQ(user.loadProfilePreferences(path), c.loads) << c.name;
        EXPECT_GE(warnings.count(), 1) << c.name;
        EXPECT_EQ(rig.text("User/SyncMode"), "Bar") << c.name;
        EXPECT_EQ(rig.translator<ChildListTranslator>("User/children")->numChildren(), 39) << c.name;
        EXPECT_EQ(rig.map->findProperty("/Client/Preferences/Profile/x"), nullptr) << c.name;
    }
    // Too large to be a profile.
    const QString large = rig.dir.path() + "/large.profile";
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(ProfilePreferencesControl::kMaxProfileFileSize + 1, ' '));
    file.close();
    const WarningCounter warnings;
    EXPECT_FALSE(user.loadProfilePreferences(large));
    EXPECT_GE(warnings.count(), 1);
}

TEST(ProfileStorage, ASaveWhereNothingCanBeWrittenWarnsAndReportsIt)
{
    // Not even root writes a file into /proc.
    const ProfilesRig rig;
    const WarningCounter warnings;
    EXPECT_FALSE(rig.profiles().user()->saveProfilePreferences("/proc/self/p.profile"));
    EXPECT_GE(warnings.count(), 1);
}

TEST(ProfileStorage, ASaveIntoAReadOnlyFolderKeepsTheOldFileAndWarns)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "a read-only folder is writable for root";
    const ProfilesRig rig;
    ProfilePreferencesControl& user = *rig.profiles().user();
    const QString folder = rig.dir.path() + "/locked";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/p.profile";
    ASSERT_TRUE(user.saveProfilePreferences(path));
    const QByteArray before = [&] {
        QFile file(path);
        (void)file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    rig.translator<StringListTranslator>("User/SyncMode")->setCurrentIdx(2);
    {
        const WarningCounter warnings;
        EXPECT_FALSE(user.saveProfilePreferences(path));
        EXPECT_GE(warnings.count(), 1);
    }
    (void)QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST(ProfileFiles, ListingNamesUniqueNamesRenamesAndRefusedNames)
{
    const ProfilesRig rig;
    const ProfileManager& manager = rig.profiles().manager();
    EXPECT_TRUE(manager.availableProfiles().isEmpty());
    EXPECT_TRUE(QFileInfo(rig.home).isDir());
    for (const char* name : { "b.profile", "A.profile", "notes.txt", "x.profile.profile", "C.PROFILE" }) {
        QFile file(rig.home + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    ASSERT_TRUE(QDir().mkpath(rig.home + "/Old.profile"));
    // Each name leads back to its file: "C.PROFILE" and the folder are no
    // profiles, and only the last ".profile" goes.
    EXPECT_EQ(manager.availableProfiles(), QStringList({ "A", "b", "x.profile" }));
    for (const QString& name : manager.availableProfiles())
        EXPECT_TRUE(QFileInfo(manager.getLocalProfilePathByName(name)).isFile()) << name.toStdString();

    struct Unique {
        QString name;
        QString expected;
    };
    QFile(rig.home + "/My Profile.profile").open(QIODevice::WriteOnly);
    EXPECT_EQ(manager.getUniqueNameForNewProfile("My Profile"), "My Profile 1");
    QFile(rig.home + "/My Profile 1.profile").open(QIODevice::WriteOnly);
    EXPECT_EQ(manager.getUniqueNameForNewProfile("My Profile"), "My Profile 2");
    EXPECT_EQ(manager.getUniqueNameForNewProfile("My Profile 1"), "My Profile 2");
    EXPECT_EQ(manager.getUniqueNameForNewProfile("Set 7"), "Set 7");

    for (const char* refused : { "/", ".", "..", "../x", "a/b" })
        EXPECT_TRUE(manager.getLocalProfilePathByName(refused).isEmpty()) << refused;
    EXPECT_FALSE(manager.renameProfile("A", "../x"));
    EXPECT_FALSE(manager.removeProfile(".."));
    EXPECT_TRUE(QFile::exists(rig.home + "/A.profile"));

    EXPECT_TRUE(manager.renameProfile("A", "b"));
    EXPECT_FALSE(QFile::exists(rig.home + "/A.profile"));
    QFile b(rig.home + "/b.profile");
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), "A.profile");
    EXPECT_FALSE(manager.renameProfile("gone", "b"));
    EXPECT_TRUE(QFile::exists(rig.home + "/b.profile"));
    EXPECT_TRUE(manager.removeProfile("gone")) << "nothing there to delete";
}

// The profiles' folder made unchangeable: immutable for root (which a
// read-only folder does not stop), read-only for anyone else.
class LockedFolder
{
public:
    explicit LockedFolder(const QString& folder)
        : m_folder(folder)
    {
        m_locked = geteuid() == 0 ? QProcess::execute("chattr", { "+i", m_folder }) == 0
                                  : QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner);
    }
    ~LockedFolder()
    {
        if (geteuid() == 0)
            (void)QProcess::execute("chattr", { "-i", m_folder });
        else
            (void)QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    bool locked() const { return m_locked; }

private:
    const QString m_folder;
    bool m_locked = false;
};

// A rename or delete the folder refuses is reported, and the control keeps
// the profile as it is: selected, listed and named by its file.
TEST(ProfilesControl, ARefusedRenameOrDeleteKeepsTheProfileAsItIs)
{
    const ProfilesRig rig;
    rig.writeLocalProfile("A", 2);
    rig.writeLocalProfile("B", 0);
    rig.mountDrive("USB");
    rig.select(1);
    ASSERT_EQ(rig.profiles().currentProfileName(), "A");
    {
        const LockedFolder locked(rig.home);
        if (!locked.locked())
            GTEST_SKIP() << "the folder cannot be made unchangeable here";
        {
            const WarningCounter warnings;
            EXPECT_FALSE(rig.profiles().manager().renameProfile("A", "C"));
            EXPECT_FALSE(rig.profiles().manager().removeProfile("A"));
            EXPECT_EQ(warnings.count(), 2);
        }
        rig.setText("EditProfileName", "C");
        EXPECT_EQ(rig.profiles().currentProfileName(), "A");
        EXPECT_EQ(rig.text("EditProfileName"), "A");
        EXPECT_EQ(rig.entries("ProfileList"), QStringList({ "USB", "A (USB)", "B" }));
        rig.trigger("Delete");
        EXPECT_EQ(rig.profiles().currentProfileName(), "A");
        EXPECT_EQ(rig.translator<StringListTranslator>("ProfileList")->currentIdx(), 1);
        EXPECT_EQ(rig.entries("ProfileList"), QStringList({ "USB", "A (USB)", "B" }));
    }
    EXPECT_EQ(profileFiles(rig.home), QStringList({ "A.profile", "B.profile" }));
    for (const QString& name : rig.profiles().manager().availableProfiles())
        EXPECT_TRUE(QFile::exists(rig.profiles().manager().getLocalProfilePathByName(name))) << name.toStdString();
}

TEST(ProfilesControl, ADriveWithLocalProfilesSelectsAndLoadsThemAndShowsTheDrive)
{
    const ProfilesRig rig;
    rig.writeLocalProfile("A", 2);
    rig.writeLocalProfile("B", 0);
    const QString drive = rig.mountDrive("USB");
    EXPECT_EQ(rig.entries("ProfileList"), QStringList({ "USB", "A", "B" }));
    rig.select(1);
    EXPECT_EQ(rig.entries("ProfileList"), QStringList({ "USB", "A (USB)", "B" }));
    EXPECT_EQ(rig.translator<StringListTranslator>("ProfileList")->currentIdx(), 1);
    EXPECT_EQ(rig.text("User/SyncMode"), "Tempo");
    EXPECT_EQ(rig.text("EditProfileName"), "A");
    EXPECT_TRUE(rig.translator<TwoStateTranslator>("Delete")->editable());

    rig.select(2);
    EXPECT_EQ(rig.text("User/SyncMode"), "Bar");
    // The drive's entry without a profile file: defaults, nothing to delete.
    rig.select(0);
    EXPECT_EQ(rig.text("User/SyncMode"), "Beat");
    EXPECT_FALSE(rig.translator<TwoStateTranslator>("Delete")->editable());
    rig.trigger("Delete");
    EXPECT_EQ(profileFiles(rig.home).size(), 2);

    // The application profile onto the drive, and the drive answers the GUI.
    rig.translator<StringListTranslator>("Application/SyncMode")->setCurrentIdx(2);
    rig.trigger("SaveApplicationProfile");
    EXPECT_FALSE(rig.raised("SaveApplicationProfile"));
    const QString deviceProfile = drive + "/Korvel Library/user.profile";
    ASSERT_TRUE(QFile::exists(deviceProfile));
    EXPECT_EQ(readJson(deviceProfile).value("data").toObject().keys(), QStringList({ "User" }));
    rig.trigger(ProfilesControl::kAskToLoadProfilePath);
    EXPECT_TRUE(rig.raised("ShowLoadDialog"));
    EXPECT_FALSE(rig.raised(ProfilesControl::kAskToLoadProfilePath));
}

TEST(ProfilesControl, NewCopyDeleteAndRenameNeverOverwriteAnotherProfile)
{
    const ProfilesRig rig;
    rig.mountDrive("USB");
    rig.trigger("New");
    rig.trigger("New");
    EXPECT_EQ(profileFiles(rig.home), QStringList({ "My Profile 1.profile", "My Profile.profile" }));
    EXPECT_TRUE(rig.raised("Rename"));
    EXPECT_FALSE(rig.raised("New"));
    for (const QString& file : profileFiles(rig.home))
        EXPECT_EQ(readJson(rig.home + "/" + file).value("data").toObject().keys(), QStringList({ "User" }));

    // "My Profile 1.profile" sorts first: the space before the dot.
    rig.select(2);
    EXPECT_EQ(rig.profiles().currentProfileName(), "My Profile");
    // Refused: a path, and the other profile's name.
    for (const char* refused : { "../x", "/", "..", "My Profile 1" }) {
        const WarningCounter warnings;
        rig.setText("EditProfileName", refused);
        EXPECT_GE(warnings.count(), 1) << refused;
        EXPECT_EQ(profileFiles(rig.home), QStringList({ "My Profile 1.profile", "My Profile.profile" })) << refused;
    }
    EXPECT_FALSE(QFile::exists(rig.dir.path() + "/home/x.profile"));
    rig.setText("EditProfileName", "Club");
    EXPECT_EQ(profileFiles(rig.home), QStringList({ "Club.profile", "My Profile 1.profile" }));
    EXPECT_EQ(rig.entries("ProfileList"), QStringList({ "USB", "Club (USB)", "My Profile 1" }));

    // The drive's entry copies to "USB 1"; renaming to the drive's name gives a free one.
    rig.select(0);
    rig.trigger("Copy");
    EXPECT_TRUE(QFile::exists(rig.home + "/USB 1.profile"));
    rig.setText("EditProfileName", "USB");
    EXPECT_EQ(rig.text("EditProfileName"), "USB 2");
    EXPECT_TRUE(QFile::exists(rig.home + "/USB 2.profile"));

    // Deleting the selected profile selects the one above it.
    const int before = profileFiles(rig.home).size();
    rig.trigger("Delete");
    EXPECT_EQ(profileFiles(rig.home).size(), before - 1);
    EXPECT_FALSE(QFile::exists(rig.home + "/USB 2.profile"));
}

TEST(ProfilesControl, ADeviceNameWithPatternCharactersAndADriveSwitchKeepEveryProfile)
{
    const ProfilesRig rig;
    rig.writeLocalProfile("A", 2);
    rig.mountDrive("a.b(c)");
    rig.select(1);
    EXPECT_EQ(rig.entries("ProfileList"), QStringList({ "a.b(c)", "A (a.b(c))" }));
    EXPECT_EQ(rig.profiles().stripDeviceNameIfPresent("A (a.b(c))"), "A");
    EXPECT_EQ(rig.profiles().stripDeviceNameIfPresent("A (aXb(c))"), "A (aXb(c))");

    // The drive's own profile shown, then another drive: the first one's
    // becomes a local profile, under a free name when its name is taken.
    rig.select(0);
    rig.writeLocalProfile("a.b(c)", 1);
    rig.translator<StringListTranslator>("User/SyncMode")->setCurrentIdx(2);
    rig.mountDrive("SD");
    EXPECT_TRUE(QFile::exists(rig.home + "/a.b(c).profile"));
    EXPECT_TRUE(QFile::exists(rig.home + "/a.b(c) 1.profile"));
    EXPECT_EQ(rig.entries("ProfileList").first(), "SD");
}

TEST(ScratchPreferences, TheFifteenStartAtTheirDefaultsOverTheirRanges)
{
    const ProfilesRig rig;
    struct Case {
        const char* name;
        float normalised;
        float shown;
    };
    const std::vector<Case> cases {
        { "SpinStopSpeedWhenPlaying", 0.15f, 5.0f },
        { "TurnsPerMinuteToStopSpin", 0.1f, 1.09f },
        { "NudgeScaling", 1.0f, 360.0f },
        { "MouseMaximumInterpolationAngle", 1.0f, 100.0f },
        { "MouseAnglePerMillimeter", 0.25f, 2.5075f },
        { "MouseAngleDecayPerSecond", 0.8f, 9.6f },
        { "MaximumInterpolationAngle", 0.17f, 17.083f },
        { "NudgeStartWaitTime", 0.4f, 0.2006f },
        { "NudgeLimit", 0.5f, 0.5f },
    };
    for (const Case& c : cases) {
        const auto* value
            = rig.translator<NormalizedFloatTranslator>(std::string("/Client/Preferences/Scratching/") + c.name);
        ASSERT_NE(value, nullptr) << c.name;
        EXPECT_NEAR(value->value(), c.normalised, 1e-5f) << c.name;
        EXPECT_NEAR(value->unnormalized(), c.shown, 1e-3f) << c.name;
    }
    EXPECT_EQ(rig.text("/Client/Preferences/Scratching/SpinStopSpeedWhenPlaying"), "5.00 RPM");
    EXPECT_EQ(rig.text("/Client/Preferences/Scratching/NudgeLimit"), "0.50 %");
    int count = 0;
    for (const auto& preference : ScratchPreferencesControl::kPreferences)
        count += rig.at(std::string("/Client/Preferences/Scratching/") + preference.name) != nullptr;
    EXPECT_EQ(count, 15);
}

TEST(ProfilesControl, TheDriveQuestionTheFillSwitchAndQuitting)
{
    {
        const ProfilesRig rig;
        // Without a current device neither answer.
        rig.trigger(ProfilesControl::kAskToLoadProfilePath);
        EXPECT_FALSE(rig.raised("ShowLoadDialog"));
        EXPECT_FALSE(rig.raised(ProfilesControl::kFinishedLoadingProfilePath));
        EXPECT_FALSE(rig.raised(ProfilesControl::kAskToLoadProfilePath));
        const QString drive = rig.mountDrive("USB");
        rig.trigger(ProfilesControl::kAskToLoadProfilePath);
        EXPECT_FALSE(rig.raised("ShowLoadDialog"));
        EXPECT_TRUE(rig.raised(ProfilesControl::kFinishedLoadingProfilePath));

        // Quitting with a local profile shown writes it and the drive's.
        rig.writeLocalProfile("A", 2);
        rig.setText(ProfilesControl::kCurrentDeviceNamePath, "USB");
        rig.select(1);
        rig.translator<StringListTranslator>("User/SyncMode")->setCurrentIdx(0);
        rig.profiles().appIsAboutToQuit();
        EXPECT_TRUE(QFile::exists(drive + "/Korvel Library/user.profile"));
        EXPECT_EQ(readJson(rig.home + "/A.profile")["data"]
                      .toObject()["User"]
                      .toObject()["children"]
                      .toObject()["SyncMode"]
                      .toObject()
                      .isEmpty(),
            false);
    }
    {
        const ProfilesRig rig(std::map<std::string, std::string> { { "FillProfileOnDeviceChange", "True" } });
        rig.writeLocalProfile("A", 2);
        // The list as it was made, before the drive and the profile.
        rig.mountDrive("USB");
        EXPECT_EQ(rig.entries("ProfileList"), QStringList({ "" }));
    }
    {
        // No device and no drive path: quitting writes only the local file.
        const ProfilesRig rig;
        rig.writeLocalProfile("A", 2);
        rig.setText(ProfilesControl::kCurrentDeviceNamePath, "");
        rig.select(1);
        rig.profiles().appIsAboutToQuit();
        EXPECT_EQ(profileFiles(rig.home), QStringList({ "A.profile" }));
        EXPECT_FALSE(QDir(rig.dir.path() + "/drives").exists());
    }
}
