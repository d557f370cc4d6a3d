#include "devicetoolrun.h"

#include "devices/ulvohost.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{

const char* const kKnown = R"(<KnownDevices><IdRequest message="7E 7F 06 01"/>
  <Device realName="Tool Pad"><class name="midi"><property name="DeviceInquiryResponse" value="7E ?? 06 02 00 20"/></class>
    <info><property name="Vendor" value="Acme"/></info></Device></KnownDevices>)";

QJsonObject entryNamed(const QJsonArray& entries, const QString& name)
{
    for (const QJsonValue& entry : entries)
        if (entry.toObject().value(QStringLiteral("name")).toString() == name)
            return entry.toObject();
    return {};
}

TEST(DevicetoolIdentify, PairsALoopbackResponderAndKeepsASilentUnitApart)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("KnownDevices.xml"), kKnown);
    const ToolRun run = devicetool(
        { QStringLiteral("identify"), QStringLiteral("--known"), folder.file(QStringLiteral("KnownDevices.xml")),
            QStringLiteral("--loopback"), QStringLiteral("Answering:7E000602002001"), QStringLiteral("--loopback"),
            QStringLiteral("Mute Box"), QStringLiteral("--json") });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonArray entries = QJsonDocument::fromJson(run.out).array();
    const QJsonObject pad = entryNamed(entries, QStringLiteral("Tool Pad"));
    ASSERT_FALSE(pad.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(pad.value(QStringLiteral("inputs")).toArray(), QJsonArray { QStringLiteral("Midi::In::Answering") });
    EXPECT_EQ(pad.value(QStringLiteral("outputs")).toArray(), QJsonArray { QStringLiteral("Midi::Out::Answering") });
    EXPECT_TRUE(pad.value(QStringLiteral("audio")).isNull());
    const QJsonObject info = pad.value(QStringLiteral("info")).toObject();
    EXPECT_EQ(info.value(QStringLiteral("Vendor")).toString(), QStringLiteral("Acme"));
    EXPECT_EQ(info.value(QStringLiteral("InquiryResponse")).toString(),
        QStringLiteral("0xf0 0x7e 0x00 0x06 0x02 0x00 0x20 0x01 0xf7 "));
    const QJsonObject mute = entryNamed(entries, QStringLiteral("Mute Box"));
    ASSERT_FALSE(mute.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(mute.value(QStringLiteral("inputs")).toArray().size(), 1);
    EXPECT_FALSE(entryNamed(entries, QStringLiteral("Null Output")).value(QStringLiteral("audio")).isNull());
}

TEST(DevicetoolIdentify, RefusesWhatItCannotDo)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("KnownDevices.xml"), kKnown);
    const QString known = folder.file(QStringLiteral("KnownDevices.xml"));
    struct Case {
        QStringList args;
        int exitCode;
    };
    const Case cases[] = {
        { { QStringLiteral("identify") }, 2 },
        { { QStringLiteral("identify"), QStringLiteral("--known"), folder.file(QStringLiteral("none.xml")) }, 1 },
        { { QStringLiteral("identify"), QStringLiteral("--known"), known, QStringLiteral("--loopback"),
              QStringLiteral("Pad:F0") },
            2 },
        { { QStringLiteral("identify"), QStringLiteral("--known"), known, QStringLiteral("--loopback"),
              QStringLiteral("Pad:zz") },
            2 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(devicetool(c.args).exitCode, c.exitCode) << c.args.join(QLatin1Char(' ')).toStdString();
}

TEST(DevicetoolHost, SetsARateThatTheNextRunStartsAtAndSplitsNothingBelowTheLimit)
{
    testsupport::TempFolder folder;
    const ToolRun first = devicetool({ QStringLiteral("host"), QStringLiteral("--user-data"), folder.path(),
        QStringLiteral("--set"), QStringLiteral("AudioDevices=Null Output"), QStringLiteral("--set"),
        QStringLiteral("AudioDeviceSampleRates=48000"), QStringLiteral("--seconds"), QStringLiteral("0.5"),
        QStringLiteral("--json") });
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QJsonObject result = QJsonDocument::fromJson(first.out).object();
    const QJsonObject properties = result.value(QStringLiteral("properties")).toObject();
    EXPECT_EQ(properties.value(QStringLiteral("AudioDevices")).toString(), QStringLiteral("Null Output"));
    EXPECT_EQ(properties.value(QStringLiteral("AudioDeviceSampleRates")).toString(), QStringLiteral("48000"));
    EXPECT_EQ(properties.value(QStringLiteral("AudioDeviceBufferSizes")).toString(), QStringLiteral("512"));
    EXPECT_EQ(result.value(QStringLiteral("rate")).toInt(), 48000);
    const QJsonArray pieces = result.value(QStringLiteral("pieces")).toArray();
    EXPECT_GT(pieces.size(), 0);
    for (const QJsonValue& piece : pieces)
        EXPECT_EQ(piece.toInt(), 512);
    EXPECT_TRUE(QFile::exists(folder.file(QLatin1String(ulvoHost::kDeviceConfigurationFileName))));

    const ToolRun second = devicetool({ QStringLiteral("host"), QStringLiteral("--user-data"), folder.path(),
        QStringLiteral("--seconds"), QStringLiteral("0"), QStringLiteral("--json") });
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(second.out).object().value(QStringLiteral("rate")).toInt(), 48000);

    const ToolRun refused
        = devicetool({ QStringLiteral("host"), QStringLiteral("--user-data"), folder.path(), QStringLiteral("--set"),
            QStringLiteral("AudioDeviceBufferSizes=abc"), QStringLiteral("--seconds"), QStringLiteral("0") });
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("does not offer")) << refused.err.toStdString();
}

// A value the host does not offer, of a list or of a trigger, fails the run
// and says so.
TEST(DevicetoolHost, AValueNotOfferedFailsTheRun)
{
    testsupport::TempFolder folder;
    for (const char* setting : { "AudioDeviceBufferSizes=abc", "AudioDeviceSampleRates=12345",
             "RestartCurrentAudioDevice=banana", "RestartCurrentAudioDevice" }) {
        const ToolRun run = devicetool({ QStringLiteral("host"), QStringLiteral("--user-data"), folder.path(),
            QStringLiteral("--set"), QLatin1String(setting), QStringLiteral("--seconds"), QStringLiteral("0") });
        EXPECT_EQ(run.exitCode, 1) << setting;
        EXPECT_TRUE(run.err.contains("does not offer")) << setting << ": " << run.err.toStdString();
    }
    const ToolRun on
        = devicetool({ QStringLiteral("host"), QStringLiteral("--user-data"), folder.path(), QStringLiteral("--set"),
            QStringLiteral("RestartCurrentAudioDevice=On"), QStringLiteral("--seconds"), QStringLiteral("0") });
    EXPECT_EQ(on.exitCode, 0) << on.err.toStdString();
}

} // namespace
