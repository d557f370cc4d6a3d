#include "devices/linux/midiloopback.h"
#include "devices/ulvoclient.h"
#include "devices/ulvohost.h"
#include "devices/ulvomidimessage.h"
#include "devices/ulvonullaudiodevice.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"

#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waituntil.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <chrono>
#include <vector>

namespace
{

// Records what the host hands over in room made ahead; accepts sample
// rates once told to.
class RecordingClient : public ulvoClient
{
public:
    static constexpr std::size_t kPieces = 64;

    using ulvoClient::ulvoClient;

    void audio(ulvoAudioDevice*, int, float**, int outputCount, float** outputs, int frames) override
    {
        const int at = calls.load();
        if (at < static_cast<int>(kPieces)) {
            pieceFrames[static_cast<std::size_t>(at)] = frames;
            pieceStarts[static_cast<std::size_t>(at)] = host()->absoluteTimeAtRenderStartinNanoSeconds();
        }
        lastFrames = frames;
        outputsZeroed = outputsZeroed && outputCount > 0 && outputs[0][0] == 0.0f && outputs[0][frames - 1] == 0.0f;
        for (int channel = 0; channel < outputCount; ++channel)
            outputs[channel][0] = 1.0f;
        calls = at + 1;
    }
    void midi(ulvoMidiInDevice*, int count, ulvoMidiMessage*) override { midiMessages += count; }
    bool sampleRateChanged(unsigned rate) override
    {
        ++rateCalls;
        lastRate = rate;
        return acceptRates.load();
    }

    std::array<int, kPieces> pieceFrames {};
    std::array<double, kPieces> pieceStarts {};
    std::atomic<int> calls { 0 };
    std::atomic<int> lastFrames { 0 };
    std::atomic<bool> outputsZeroed { true };
    std::atomic<int> rateCalls { 0 };
    std::atomic<unsigned> lastRate { 0 };
    std::atomic<bool> acceptRates { false };
    std::atomic<int> midiMessages { 0 };
};

struct HostFixture {
    explicit HostFixture(const QString& folder, bool offline = true)
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        host = ulvo::refptr<ulvoHost>(
            new ulvoHost({ { "UserDataDir", folder.toStdString() } }, map.get(), false, offline));
        host->init(QStringLiteral("1.0.0"));
    }
    // Destroying the host saves its configuration.
    ~HostFixture() { host = {}; }

    ulvo::refptr<ulvoNullAudioDevice> device() const
    {
        return ulvo::refptr<ulvoNullAudioDevice>(
            dynamic_cast<ulvoNullAudioDevice*>(host->deviceManager()->currentAudioDevice()->mainAudioDevice().get()));
    }
    StringListTranslator* list(const char* path) const
    {
        return qobject_cast<StringListTranslator*>(map->findProperty(path)->translator().get());
    }
    QString text(const char* path) const { return map->findProperty(path)->translator()->string(); }
    QStringList entries(const char* path) const { return list(path)->getQStringList(); }
    void choose(const char* path, const QString& text) const { list(path)->setString(text); }
    void addDevice(const std::string& name, int channels = 2) const
    {
        host->deviceManager()->addAudioDevice(
            ulvo::refptr<ulvoAudioDevice>(new ulvoNullAudioDevice(name, channels, 0, true)));
        host->deviceListChanged();
    }

    ulvo::refptr<StateMap> map;
    ulvo::refptr<ulvoHost> host;
};

TEST(Host, PublishesTheTenPropertiesForTheNullDevice)
{
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path());
    for (const char* name : { "AudioDevices", "AudioInputChannel", "MidiInDevices", "AudioDeviceBufferSizes",
             "AudioDeviceSampleRates", "AudioDeviceUpSampleRates", "AudioDeviceControlPanel",
             "RestartCurrentAudioDevice", "AudioInputWarning", "AudioThreadLoad" })
        EXPECT_TRUE(fixture.map->findProperty(std::string("/Host/") + name)) << name;
    EXPECT_EQ(fixture.entries("/Host/AudioDevices"),
        QStringList({ QLatin1String(ulvoHost::kDefaultDevice), QLatin1String(ulvoNullAudioDevice::kDefaultName) }));
    EXPECT_EQ(fixture.text("/Host/AudioDevices"), QLatin1String(ulvoHost::kDefaultDevice));
    EXPECT_EQ(fixture.text("/Host/AudioDeviceSampleRates"), QStringLiteral("44100"));
    EXPECT_EQ(fixture.text("/Host/AudioDeviceBufferSizes"), QStringLiteral("512"));
    EXPECT_TRUE(fixture.entries("/Host/AudioDeviceUpSampleRates").isEmpty());
    EXPECT_EQ(fixture.list("/Host/AudioDeviceUpSampleRates")->currentIdx(), -1);
    ASSERT_TRUE(fixture.device());
    EXPECT_TRUE(fixture.device()->isRunning());
    EXPECT_EQ(fixture.device()->bufferSize(), 512u);
    EXPECT_EQ(fixture.host->path("UserDataDir"), folder.path().toStdString());
    EXPECT_EQ(fixture.host->path("Missing"), std::string());
}

TEST(Host, SortsTheDeviceListWithDefaultDeviceInItsAlphabeticalPlace)
{
    struct Case {
        std::vector<std::string> added;
        QStringList expected;
    };
    const Case cases[] = {
        { { "Zeta", "Apple", "Mixer" },
            { "Apple", "Default Device", "Mixer", QLatin1String(ulvoNullAudioDevice::kDefaultName), "Zeta" } },
        { { "Beta", "Default", "Audio::Default" },
            { "Audio::Default", "Default", "Beta", "Default Device",
                QLatin1String(ulvoNullAudioDevice::kDefaultName) } },
    };
    for (const Case& c : cases) {
        testsupport::TempFolder folder;
        HostFixture fixture(folder.path());
        for (const std::string& name : c.added)
            fixture.addDevice(name);
        EXPECT_EQ(fixture.host->deviceList(), c.expected);
        EXPECT_EQ(fixture.entries("/Host/AudioDevices"), c.expected);
        EXPECT_EQ(fixture.text("/Host/AudioDevices"), QLatin1String(ulvoHost::kDefaultDevice));
    }
}

TEST(Host, AChosenRateRestartsTheDeviceAndTheNextRunStartsAtIt)
{
    testsupport::TempFolder folder;
    {
        HostFixture fixture(folder.path());
        fixture.choose("/Host/AudioDeviceSampleRates", QStringLiteral("96000"));
        fixture.choose("/Host/AudioDeviceBufferSizes", QStringLiteral("256"));
        EXPECT_EQ(fixture.device()->sampleRate(), 96000u);
        EXPECT_EQ(fixture.device()->bufferSize(), 256u);
        EXPECT_TRUE(fixture.device()->isRunning());
    }
    ASSERT_TRUE(QFile::exists(folder.file(QLatin1String(ulvoHost::kDeviceConfigurationFileName))));
    HostFixture restored(folder.path());
    EXPECT_EQ(restored.text("/Host/AudioDeviceSampleRates"), QStringLiteral("96000"));
    EXPECT_EQ(restored.text("/Host/AudioDeviceBufferSizes"), QStringLiteral("256"));
    EXPECT_EQ(restored.device()->sampleRate(), 96000u);
    EXPECT_EQ(restored.device()->bufferSize(), 256u);
}

TEST(Host, RefusesASizeOrRateThatIsNoNumber)
{
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path());
    for (const char* path : { "/Host/AudioDeviceBufferSizes", "/Host/AudioDeviceSampleRates" }) {
        testsupport::LogCapture log;
        fixture.map->sendStateReplace(fixture.map->findProperty(path).get(),
            StringListTranslator::createInitialState(0, 0, QStringList { "abc", "256" }, 0, false));
        EXPECT_TRUE(log.contains(QStringLiteral("The audio device refused \"abc\""))) << path;
    }
    EXPECT_EQ(fixture.device()->bufferSize(), 512u);
    EXPECT_EQ(fixture.device()->sampleRate(), 44100u);
    EXPECT_TRUE(fixture.device()->isRunning());
}

TEST(Host, ASavedDeviceThatIsGoneFallsBackToTheDefaultAndKeepsTheRate)
{
    testsupport::TempFolder folder;
    {
        HostFixture fixture(folder.path());
        fixture.addDevice("Six Outputs", 6);
        fixture.choose("/Host/AudioDevices", QStringLiteral("Six Outputs"));
        EXPECT_EQ(fixture.device()->name(), "Six Outputs");
        EXPECT_EQ(fixture.device()->numberOfChannels(), 6);
        fixture.choose("/Host/AudioDeviceSampleRates", QStringLiteral("48000"));
        EXPECT_EQ(fixture.device()->sampleRate(), 48000u);
    }
    HostFixture restored(folder.path());
    EXPECT_EQ(restored.text("/Host/AudioDevices"), QLatin1String(ulvoHost::kDefaultDevice));
    EXPECT_EQ(restored.device()->name(), ulvoNullAudioDevice::kDefaultName);
    EXPECT_EQ(restored.text("/Host/AudioDeviceSampleRates"), QStringLiteral("48000"));
    EXPECT_EQ(restored.device()->sampleRate(), 48000u);
}

TEST(Host, AnUnpluggedDeviceFallsBackToTheDefaultAtTheNextIdleKeepingRateAndSize)
{
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path());
    fixture.addDevice("Desk");
    fixture.choose("/Host/AudioDevices", QStringLiteral("Desk"));
    fixture.choose("/Host/AudioDeviceSampleRates", QStringLiteral("48000"));
    fixture.choose("/Host/AudioDeviceBufferSizes", QStringLiteral("256"));
    ASSERT_EQ(fixture.device()->name(), "Desk");

    ASSERT_TRUE(fixture.host->deviceManager()->removeAudioDevice("Desk"));
    fixture.host->idle();
    EXPECT_FALSE(fixture.entries("/Host/AudioDevices").contains(QStringLiteral("Desk")));
    EXPECT_EQ(fixture.text("/Host/AudioDevices"), QLatin1String(ulvoHost::kDefaultDevice));
    EXPECT_EQ(fixture.device()->name(), ulvoNullAudioDevice::kDefaultName);
    EXPECT_TRUE(fixture.device()->isRunning());
    EXPECT_EQ(fixture.device()->sampleRate(), 48000u);
    EXPECT_EQ(fixture.device()->bufferSize(), 256u);
    EXPECT_EQ(fixture.text("/Host/AudioDeviceSampleRates"), QStringLiteral("48000"));
}

TEST(Host, RestartingTheDeviceReadsBackAsOff)
{
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path());
    testsupport::LogCapture log;
    auto* trigger = qobject_cast<TwoStateTranslator*>(
        fixture.map->findProperty("/Host/RestartCurrentAudioDevice")->translator().get());
    ASSERT_TRUE(trigger);
    trigger->toggle(true);
    EXPECT_FALSE(trigger->state());
    EXPECT_TRUE(log.contains(QStringLiteral("Restarting audio ...")));
    EXPECT_TRUE(fixture.device()->isRunning());
}

TEST(Host, WithoutItsFolderTheHostSavesNothingAndSaysSo)
{
    testsupport::TempFolder folder;
    const QString missing = folder.file(QStringLiteral("missing"));
    testsupport::LogCapture log;
    {
        HostFixture fixture(missing);
    }
    EXPECT_TRUE(
        log.contains(QStringLiteral("ulvoHost ( Line: 89 ): Couldn't save configuration, folder \"%1\" does not exist!")
                         .arg(missing)));
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(Host, ACorruptDeviceConfigurationGivesTheDefaults)
{
    testsupport::TempFolder folder;
    folder.write(QLatin1String(ulvoHost::kDeviceConfigurationFileName), "{\"data\": [1, 2");
    HostFixture fixture(folder.path());
    EXPECT_EQ(fixture.text("/Host/AudioDeviceBufferSizes"), QStringLiteral("512"));
    EXPECT_EQ(fixture.text("/Host/AudioDevices"), QLatin1String(ulvoHost::kDefaultDevice));
}

// Calls the host's audio callback as a device would, with `frames` frames of
// two output channels.
struct Block {
    explicit Block(int frames)
        : left(static_cast<std::size_t>(frames), 0.5f)
        , right(static_cast<std::size_t>(frames), 0.5f)
    {
    }
    void render(ulvoHost& host)
    {
        float* outputs[] = { left.data(), right.data() };
        host.audio(nullptr, 0, nullptr, 2, outputs, static_cast<int>(left.size()));
    }
    std::vector<float> left;
    std::vector<float> right;
};

TEST(HostRenderPath, SplitsLongBlocksWithAdvancingRenderTimesAndAllocatesNothing)
{
    struct Case {
        int frames;
        std::vector<int> pieces;
    };
    for (const Case& c : { Case { 2500, { 1024, 1024, 452 } }, Case { 2048, { 1024, 1024 } }, Case { 1024, { 1024 } },
             Case { 300, { 300 } } }) {
        testsupport::TempFolder folder;
        HostFixture fixture(folder.path());
        RecordingClient client(fixture.host.get());
        client.acceptRates = true;
        fixture.host->setClient(&client);
        Block warmUp(16);
        warmUp.render(*fixture.host);
        client.calls = 0;
        Block block(c.frames);
        ulvo::RealtimeScope scope;
        block.render(*fixture.host);
        const ulvo::RealtimeScope::Counts counts = scope.counts();
        if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
            EXPECT_TRUE(counts.clean()) << c.frames;
        }
        ASSERT_EQ(client.calls, static_cast<int>(c.pieces.size())) << c.frames;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(client.pieceFrames[i], c.pieces[i]) << c.frames << " piece " << i;
            if (i > 0) {
                const double step = std::floor(static_cast<double>(c.pieces[i - 1]) * 1e9 / 44100.0);
                EXPECT_NEAR(client.pieceStarts[i] - client.pieceStarts[i - 1], step, 1.0) << c.frames;
            }
        }
        EXPECT_TRUE(client.outputsZeroed);
        fixture.host->setClient(nullptr);
    }
}

TEST(HostRenderPath, WithoutAClientOutputsAreSilentAndTheRenderTimeStands)
{
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path());
    const double before = fixture.host->absoluteTimeAtRenderStartinNanoSeconds();
    Block block(2500);
    block.render(*fixture.host);
    EXPECT_EQ(std::count(block.left.begin(), block.left.end(), 0.0f), 2500);
    EXPECT_EQ(std::count(block.right.begin(), block.right.end(), 0.0f), 2500);
    EXPECT_EQ(fixture.host->absoluteTimeAtRenderStartinNanoSeconds(), before);
}

TEST(HostRenderPath, ARefusingClientIsAskedForTheRateBeforeEveryBlock)
{
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path());
    RecordingClient client(fixture.host.get());
    fixture.host->setClient(&client);
    ASSERT_TRUE(fixture.device()->renderOffline(3));
    EXPECT_EQ(client.rateCalls, 3);
    EXPECT_EQ(client.lastRate, 44100u);
    EXPECT_EQ(client.calls, 3);
    client.acceptRates = true;
    fixture.device()->renderOffline(2);
    EXPECT_EQ(client.rateCalls, 4);

    fixture.choose("/Host/AudioDeviceSampleRates", QStringLiteral("48000"));
    fixture.device()->renderOffline(1);
    EXPECT_EQ(client.rateCalls, 5);
    EXPECT_EQ(client.lastRate, 48000u);
    fixture.host->setClient(nullptr);
}

TEST(HostRenderPath, BeforeAnyAcceptedRateSplitBlocksKeepTheirStartTime)
{
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path());
    RecordingClient client(fixture.host.get());
    fixture.host->setClient(&client);
    Block block(2500);
    block.render(*fixture.host);
    ASSERT_EQ(client.calls, 3);
    EXPECT_EQ(client.pieceStarts[0], client.pieceStarts[1]);
    EXPECT_EQ(client.pieceStarts[1], client.pieceStarts[2]);
    fixture.host->setClient(nullptr);
}

TEST(HostRenderPath, TheLoadFigureIsPublishedByIdle)
{
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path());
    RecordingClient client(fixture.host.get());
    client.acceptRates = true;
    fixture.host->setClient(&client);
    // One figure every 44100 / 512 + 1 blocks.
    ASSERT_TRUE(fixture.device()->renderOffline(44100 / 512 + 2));
    fixture.host->setClient(nullptr);
    EXPECT_GT(fixture.host->audioThreadLoad(), 0.0f);
    fixture.host->idle();
    auto* load = qobject_cast<NormalizedFloatTranslator*>(
        fixture.map->findProperty("/Host/AudioThreadLoad")->translator().get());
    ASSERT_TRUE(load);
    EXPECT_FLOAT_EQ(load->value(), std::min(1.0f, fixture.host->audioThreadLoad()));
}

TEST(HostRenderPath, MaxFramesStaysAtLeastOne)
{
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path());
    EXPECT_EQ(fixture.host->maxFrames(), ulvoHost::kMaxFrames);
    fixture.host->setMaxFrames(0);
    EXPECT_EQ(fixture.host->maxFrames(), 1u);
    RecordingClient client(fixture.host.get());
    fixture.host->setClient(&client);
    Block block(5);
    block.render(*fixture.host);
    EXPECT_EQ(client.calls, 5);
    fixture.host->setClient(nullptr);
}

TEST(HostMidi, StartsTheInputsWithTheHostAsCallbackAndListsThem)
{
    ulvoMidi::MidiLoopback::Options options;
    options.name = "Host Pad";
    const std::shared_ptr<ulvoMidi::MidiLoopback> loopback = ulvoMidi::MidiLoopback::create(options);
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path());
    const QString input = QStringLiteral("Midi::In::Host Pad");
    EXPECT_TRUE(fixture.entries("/Host/MidiInDevices").contains(input));
    RecordingClient client(fixture.host.get());
    fixture.host->setClient(&client);
    ASSERT_TRUE(loopback->inject(ulvoMidiMessage::createNoteOn(0, 60, 100).vData()));
    EXPECT_TRUE(testsupport::waitUntil([&] { return client.midiMessages >= 1; }));

    // Inputs the host already runs stay listed after another pass.
    fixture.host->midiDeviceListChanged();
    EXPECT_TRUE(fixture.entries("/Host/MidiInDevices").contains(input));
    fixture.host->setClient(nullptr);
}

TEST(HostMidi, AUnitPluggedInLaterIsStartedAfterTheMidiDeviceListChanged)
{
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path());
    const QString input = QStringLiteral("Midi::In::Late Pad");
    EXPECT_FALSE(fixture.entries("/Host/MidiInDevices").contains(input));
    ulvoMidi::MidiLoopback::Options options;
    options.name = "Late Pad";
    const std::shared_ptr<ulvoMidi::MidiLoopback> loopback = ulvoMidi::MidiLoopback::create(options);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return fixture.entries("/Host/MidiInDevices").contains(input); }));
}

TEST(Host, IgnoresADefaultOutputChangeWhileANamedDeviceIsChosen)
{
    testsupport::TempFolder folder;
    HostFixture fixture(folder.path());
    fixture.addDevice("Desk");
    fixture.choose("/Host/AudioDevices", QStringLiteral("Desk"));
    ulvoDeviceListObserver& observer = *fixture.host;
    observer.notifyObserver(kDefaultOutputDeviceChanged, nullptr);
    fixture.host->idle();
    EXPECT_EQ(fixture.device()->name(), "Desk");
    EXPECT_EQ(fixture.text("/Host/AudioDevices"), QStringLiteral("Desk"));
    // The null device has no control panel to open.
    auto* panel = qobject_cast<TwoStateTranslator*>(
        fixture.map->findProperty("/Host/AudioDeviceControlPanel")->translator().get());
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->editable());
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
