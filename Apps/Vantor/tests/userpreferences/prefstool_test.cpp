// prefstool in processes of its own, one configuration each (the
// configuration's answers are kept per process): the defaults of a fresh
// home, what a second start with the same home restores and what it does
// not, the reset of all preferences, and the gig timer's end time.
#include "preferencetestsupport.h"

#include "testsupport/besideprogram.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace
{

struct ToolRun {
    int exitCode = -1;
    QJsonObject out;
    QString errors;
    QString text(const QString& path) const
    {
        const QJsonValue entry = out.value(path.startsWith('/') ? path : "/Client/Preferences/" + path);
        return entry.isObject() ? entry.toObject().value("text").toString() : QStringLiteral("<none>");
    }
};

ToolRun prefstool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(testsupport::besideProgram(PREFSTOOL_PATH), arguments);
    EXPECT_TRUE(tool.waitForFinished(60000));
    ToolRun run;
    run.exitCode = tool.exitCode();
    run.errors = QString::fromUtf8(tool.readAllStandardError());
    run.out = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    return run;
}

ToolRun dump(const QTemporaryDir& home, const QString& configuration, const QStringList& sets = {})
{
    QStringList arguments { "--home", home.path(), "--config", configuration };
    for (const QString& set : sets)
        arguments << "--set" << set;
    arguments << "dump";
    return prefstool(arguments);
}

TEST(PrefsTool, AFreshDesktopHomeGetsTheDefaultsAndItsFolders)
{
    const QTemporaryDir home;
    const ToolRun run = dump(home, "desktop");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const char* const defaults[][2] = { { "CueExclusive", "Yes" }, { "AutoGain", "Off" }, { "Tooltips", "Full" },
        { "QuickloopSize", "Bar" }, { "DrumDeckQuantTolerance", "30.0" }, { "MCOutputPhaseOffset", "0.000" },
        { "NudgeSensitivity", "Norm" }, { "RampDownTime", "0.0s" }, { "SyncToExternal", "Off" },
        { "ShowSyncMasterStatus", "Off" }, { "PlatterSpeedTolerance", "Low" }, { "ResetAll", "Reset" } };
    for (const auto& entry : defaults)
        EXPECT_EQ(run.text(entry[0]), entry[1]) << entry[0];
    EXPECT_EQ(run.text("EQHighXO"), "<none>");
    EXPECT_EQ(run.text("ScreenBrightness"), "<none>");
    const QString user = home.filePath(".local/share/Trelmark/Solvane");
    EXPECT_EQ(run.text("/Client/Locations/StatePath"), user + "/State");
    EXPECT_TRUE(QDir(user + "/State").exists());
    EXPECT_TRUE(QDir(user + "/UserProfiles").exists());
    EXPECT_TRUE(QFile::exists(user + "/State/VantorClientState.json"));
    EXPECT_EQ(run.text("/Client/Locations/MusicPath"), home.filePath("Music"));
    EXPECT_EQ(run.text("/Client/Locations/MusicFolderFound"), "No");
}

TEST(PrefsTool, ASecondStartRestoresOnlyWhatIsSavedAndRestored)
{
    const QTemporaryDir home;
    QDir().mkpath(home.filePath("Music"));
    const ToolRun first = dump(home, "desktop",
        { "/Client/Preferences/CueExclusive=No", "/Client/Preferences/AutoGain=On",
            "/Client/Preferences/NudgeSensitivity=High", "/Client/Preferences/DeviceWithMotorizedPlattersConnected=On",
            "/Client/Preferences/WheelStoppedMovingTime=200", "/Client/Preferences/MBCOutputCompensation=-12",
            "/Client/Preferences/TimestretchMode=Pro", "/Client/Locations/DatabasePath=/elsewhere" });
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    EXPECT_EQ(first.text("AutoGain"), "On");
    EXPECT_EQ(first.text("NudgeSensitivity"), "High");
    EXPECT_EQ(first.text("/Client/Locations/MusicFolderFound"), "Yes");
    const ToolRun second = dump(home, "desktop");
    ASSERT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_EQ(second.text("CueExclusive"), "No");
    EXPECT_EQ(second.text("MBCOutputCompensation"), "-12");
    EXPECT_EQ(second.text("TimestretchMode"), "Pro");
    EXPECT_EQ(second.text("/Client/Locations/DatabasePath"), "/elsewhere");
    EXPECT_EQ(second.text("AutoGain"), "Off");
    EXPECT_EQ(second.text("NudgeSensitivity"), "Norm");
    EXPECT_EQ(second.text("DeviceWithMotorizedPlattersConnected"), "Off");
    EXPECT_EQ(second.text("WheelStoppedMovingTime"), "50.00 %");
}

TEST(PrefsTool, AConsoleWithAKT07MixerKeepsItsMixerPreferencesButNotTheFaderCurve)
{
    const QTemporaryDir home;
    const ToolRun first = dump(home, "KT07",
        { "/Client/Preferences/EQHighXO=5000 Hz", "/Client/Preferences/FaderCurve=100",
            "/Client/Preferences/LayerViewMode=4 Decks", "/Client/Preferences/Mic1Attenuation=-9" });
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    EXPECT_EQ(first.text("MicAttenuation"), "<none>");
    EXPECT_EQ(first.text("Mic2Attenuation"), "-3 dB");
    EXPECT_EQ(first.text("LayerViewMode"), "4 Decks");
    const ToolRun second = dump(home, "KT07");
    ASSERT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_EQ(second.text("EQHighXO"), "5000 Hz");
    EXPECT_EQ(second.text("Mic1Attenuation"), "-9 dB");
    EXPECT_EQ(second.text("LayerViewMode"), "Dynamic");
    EXPECT_EQ(second.out.value("/Client/Preferences/FaderCurve").toObject().value("value").toDouble(), 80.0);
    // ResetAll: the mixer back, the application's own kept.
    const ToolRun reset = dump(home, "KT07",
        { "/Client/Preferences/CueExclusive=No", "/Client/Preferences/MasterLimiter=8",
            "/Client/Preferences/ResetAll=Idle" });
    ASSERT_EQ(reset.exitCode, 0) << reset.errors.toStdString();
    EXPECT_EQ(reset.text("EQHighXO"), "2200 Hz");
    EXPECT_EQ(reset.text("Mic1Attenuation"), "-3 dB");
    EXPECT_EQ(reset.text("MasterLimiter"), "8 dB");
    EXPECT_EQ(reset.text("CueExclusive"), "No");
}

TEST(PrefsTool, APlayerWithAKP23MixerGetsTheKT09Microphone)
{
    const QTemporaryDir home;
    const ToolRun run = dump(home, "KP23");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.text("MicAttenuation"), "0dB");
    EXPECT_EQ(run.text("Mic1Attenuation"), "<none>");
    EXPECT_EQ(run.text("SendMicAux"), "Off");
    EXPECT_EQ(run.text("ScreenBrightness"), "Max");
    EXPECT_EQ(run.text("SyncToExternal"), "On");
    EXPECT_EQ(run.text("LayerViewMode"), "<none>");
    EXPECT_EQ(run.text("HeadphoneGain"), "3 dB");
}

TEST(PrefsTool, TheGigTimerShowsTheTimeLeftToTheEndAtOnce)
{
    const QTemporaryDir home;
    QProcess tool;
    tool.start(testsupport::besideProgram(PREFSTOOL_PATH),
        { "--home", home.path(), "gigtimer", "--now", "22:30:15", "--set", "TimeValue=01:15", "--trigger",
            "EndTimer" });
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0);
    const QJsonObject out = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    EXPECT_EQ(out.value("TimeValue").toString(), "02:45:00");
    EXPECT_EQ(out.value("IsCounting").toString(), "Yes");
}

} // namespace
