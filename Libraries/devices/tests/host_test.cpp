#include "devices/ulvoclient.h"
#include "devices/ulvohost.h"
#include "devices/ulvonullaudiodevice.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waituntil.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <chrono>
#include <vector>

namespace
{

// Records what the host hands over; accepts sample rates once told to.
class RecordingClient : public ulvoClient
{
public:
    using ulvoClient::ulvoClient;

    void audio(ulvoAudioDevice*, int, float**, int outputCount, float** outputs, int frames) override
    {
        ++calls;
        lastFrames = frames;
        outputsZeroed = outputsZeroed && outputCount > 0 && outputs[0][0] == 0.0f && outputs[0][frames - 1] == 0.0f;
        for (int channel = 0; channel < outputCount; ++channel)
            outputs[channel][0] = 1.0f;
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }
    bool sampleRateChanged(unsigned rate) override
    {
        ++rateCalls;
        lastRate = rate;
        return acceptRates.load();
    }

    std::atomic<int> calls { 0 };
    std::atomic<int> lastFrames { 0 };
    std::atomic<bool> outputsZeroed { true };
    std::atomic<int> rateCalls { 0 };
    std::atomic<unsigned> lastRate { 0 };
    std::atomic<bool> acceptRates { false };
};

struct HostFixture {
    explicit HostFixture(const QString& folder, bool offline = true)
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        host = ulvo::refptr<ulvoHost>(
            new ulvoHost({ { "UserDataDir", folder.toStdString() } }, map.get(), false, offline));
        host->init(QStringLiteral("1.0.0"));
        // The program detaches the restoring reader once start-up is over.
        map->setStateDeSerializer(nullptr);
    }
    // Destroying the host saves its configuration.
    ~HostFixture() { host = {}; }

    ulvo::refptr<ulvoNullAudioDevice> device() const
    {
        return ulvo::refptr<ulvoNullAudioDevice>(
            dynamic_cast<ulvoNullAudioDevice*>(host->deviceManager()->currentAudioDevice()->mainAudioDevice().get()));
    }
    QString text(const char* path) const { return map->findProperty(path)->translator()->string(); }
    void choose(const char* path, const QString& text) const
    {
        qobject_cast<StringListTranslator*>(map->findProperty(path)->translator().get())->setString(text);
    }

    ulvo::refptr<StateMap> map;
    ulvo::refptr<ulvoHost> host;
};

TEST(Host, ListsTheNullDeviceAndItsChoices)
{
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path());
    EXPECT_EQ(fixture.text("/Host/AudioDevices"), QLatin1String(ulvoNullAudioDevice::kDefaultName));
    EXPECT_EQ(fixture.text("/Host/AudioDeviceSampleRates"), QStringLiteral("44100"));
    EXPECT_EQ(fixture.text("/Host/AudioDeviceUpSampleRates"), QStringLiteral("44100"));
    EXPECT_EQ(fixture.text("/Host/AudioDeviceBufferSizes"), QStringLiteral("1024"));
    ASSERT_TRUE(fixture.host->deviceManager()->currentAudioDevice());
    EXPECT_EQ(fixture.device()->numberOfChannels(), 2);
    EXPECT_EQ(fixture.host->path("UserDataDir"), folder.path().toStdString());
    EXPECT_EQ(fixture.host->path("Missing"), std::string());
}

TEST(Host, CallsTheClientOnlyOnceSetWithZeroedOutputsAndAllocatesNothing)
{
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path());
    RecordingClient client(fixture.host.get());
    ASSERT_TRUE(fixture.device()->renderOffline(2));
    EXPECT_EQ(client.calls, 0);

    fixture.host->setClient(&client);
    ulvo::RealtimeScope scope;
    ASSERT_TRUE(fixture.device()->renderOffline(3));
    const ulvo::RealtimeScope::Counts counts = scope.counts();
    EXPECT_EQ(client.calls, 3);
    EXPECT_TRUE(client.outputsZeroed);
    EXPECT_EQ(client.lastFrames, 1024);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_TRUE(counts.clean());
    }
    EXPECT_GT(fixture.host->absoluteTimeAtRenderStartinNanoSeconds(), 0.0);
    fixture.host->setClient(nullptr);
}

TEST(Host, AsksForTheSampleRateUntilTheClientAcceptsIt)
{
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path());
    RecordingClient client(fixture.host.get());
    fixture.host->setClient(&client);
    fixture.device()->renderOffline(2);
    EXPECT_EQ(client.rateCalls, 2);
    EXPECT_EQ(client.lastRate, 44100u);
    client.acceptRates = true;
    fixture.device()->renderOffline(2);
    EXPECT_EQ(client.rateCalls, 3);

    fixture.choose("/Host/AudioDeviceSampleRates", QStringLiteral("48000"));
    fixture.device()->renderOffline(1);
    EXPECT_EQ(client.rateCalls, 4);
    EXPECT_EQ(client.lastRate, 48000u);
    fixture.host->setClient(nullptr);
}

TEST(Host, SplitsLongBlocksIntoCallsOfAtMostMaxFrames)
{
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path());
    fixture.choose("/Host/AudioDeviceBufferSizes", QStringLiteral("2048"));
    RecordingClient client(fixture.host.get());
    fixture.host->setClient(&client);
    fixture.device()->renderOffline(1);
    EXPECT_EQ(client.calls, 2);
    EXPECT_EQ(client.lastFrames, static_cast<int>(fixture.host->maxFrames()));
    fixture.host->setClient(nullptr);
}

TEST(Host, FollowsTheChosenDevice)
{
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path());
    fixture.host->deviceManager()->addAudioDevice(
        ulvo::refptr<ulvoAudioDevice>(new ulvoNullAudioDevice("Six Outputs", 6, 0, true)));
    fixture.host->updateDeviceList();
    fixture.choose("/Host/AudioDevices", QStringLiteral("Six Outputs"));
    EXPECT_EQ(fixture.device()->name(), "Six Outputs");
    EXPECT_EQ(fixture.device()->numberOfChannels(), 6);
    EXPECT_TRUE(fixture.device()->isRunning());
}

TEST(Host, SavesAndRestoresTheDeviceConfiguration)
{
    testsupport::TempFolder folder;
    {
        HostFixture fixture(folder.path());
        fixture.choose("/Host/AudioDeviceSampleRates", QStringLiteral("48000"));
        fixture.choose("/Host/AudioDeviceBufferSizes", QStringLiteral("512"));
    }
    ASSERT_TRUE(QFile::exists(folder.file(QLatin1String(ulvoHost::kDeviceConfigurationFileName))));
    HostFixture restored(folder.path());
    EXPECT_EQ(restored.text("/Host/AudioDeviceSampleRates"), QStringLiteral("48000"));
    EXPECT_EQ(restored.text("/Host/AudioDeviceBufferSizes"), QStringLiteral("512"));
    EXPECT_EQ(restored.device()->sampleRate(), 48000u);
    EXPECT_EQ(restored.device()->bufferSize(), 512u);
}

TEST(Host, ACorruptDeviceConfigurationGivesTheDefaults)
{
    testsupport::TempFolder folder;
    folder.write(QLatin1String(ulvoHost::kDeviceConfigurationFileName), "{\"data\": [1, 2");
    HostFixture fixture(folder.path());
    EXPECT_EQ(fixture.text("/Host/AudioDeviceBufferSizes"), QStringLiteral("1024"));
}

TEST(NullAudioDevice, RendersInRealTimeFromItsOwnThread)
{
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path(), false);
    // A machine with sound hardware lists its devices too.
    fixture.choose("/Host/AudioDevices", QLatin1String(ulvoNullAudioDevice::kDefaultName));
    ASSERT_TRUE(fixture.device());
    RecordingClient client(fixture.host.get());
    fixture.host->setClient(&client);
    EXPECT_TRUE(testsupport::waitUntil([&] { return client.calls >= 3; }, std::chrono::seconds(30)));
    fixture.host->setClient(nullptr);
    EXPECT_FALSE(fixture.device()->renderOffline(1));
}

} // namespace
