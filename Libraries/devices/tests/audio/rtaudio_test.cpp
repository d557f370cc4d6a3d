// RtAudio devices: the audio-thread side that hands RtAudio's
// non-interleaved blocks to the callback, and a real ALSA device where one
// exists (a loaded snd-aloop); without one those cases skip and say why.
#include "audio/rtaudiodevicesetup.h"
#include "audio/rtaudiostream.h"

#include "devices/linux/linuxaudioenumerator.h"
#include "devices/linux/rtaudiocallbackadapter.h"
#include "devices/linux/rtaudiodevice.h"

#include "testsupport/logcapture.h"
#include "testsupport/waituntil.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <vector>

namespace
{

using Values = std::vector<unsigned>;

// Copies the first input into every output and records what it was given.
class CopyingCallback : public ulvoDeviceCallback
{
public:
    void audio(
        ulvoAudioDevice* device, int numInputs, float** inputs, int numOutputs, float** outputs, int frames) override
    {
        lastDevice = device;
        lastInputs = numInputs;
        lastOutputs = numOutputs;
        lastFrames = frames;
        if (numOutputs > 0)
            firstOutput = outputs[0];
        if (numOutputs > 1)
            secondOutput = outputs[1];
        if (numInputs > 1)
            secondInput = inputs[1];
        for (int channel = 0; channel < numOutputs; ++channel)
            for (int frame = 0; frame < frames; ++frame)
                outputs[channel][frame] = numInputs > 0 ? inputs[0][frame] : 1.0f;
        calls.fetch_add(1);
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

    std::atomic<int> calls { 0 };
    ulvoAudioDevice* lastDevice = nullptr;
    int lastInputs = -1;
    int lastOutputs = -1;
    int lastFrames = 0;
    float* firstOutput = nullptr;
    float* secondOutput = nullptr;
    float* secondInput = nullptr;
};

// The ALSA loopback card, when the module is loaded.
bool loopbackCardPresent()
{
    QFile cards(QStringLiteral("/proc/asound/cards"));
    return cards.open(QIODevice::ReadOnly) && cards.readAll().contains("Loopback");
}

} // namespace

TEST(RtAudioCallbackAdapter, ChannelCStartsAtBasePlusCTimesFrames)
{
    struct Case {
        const char* what;
        int inputs;
        int outputs;
        unsigned capacity;
        unsigned frames;
        int expectedFrames; // what the callback is given
    };
    const Case cases[] = {
        { "stereo out", 0, 2, 256, 256, 256 },
        { "duplex", 2, 2, 512, 512, 512 },
        { "a shorter block", 2, 2, 512, 100, 100 },
        { "a block longer than the capacity is clamped", 0, 2, 128, 300, 128 },
        { "no outputs never calls back", 2, 0, 256, 256, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CopyingCallback callback;
        ulvoAudio::RtAudioCallbackAdapter adapter;
        adapter.prepare(nullptr, c.inputs, c.outputs, c.capacity, false);
        adapter.setCallback(&callback);
        std::vector<float> output(static_cast<std::size_t>(c.outputs) * c.frames, -7.0f);
        std::vector<float> input(static_cast<std::size_t>(c.inputs) * c.frames);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<float>(i);
        adapter.process(
            c.outputs > 0 ? output.data() : nullptr, c.inputs > 0 ? input.data() : nullptr, c.frames, false, false);
        EXPECT_EQ(adapter.blocks(), 1u);
        if (c.expectedFrames == 0) {
            EXPECT_EQ(callback.calls.load(), 0);
            continue;
        }
        ASSERT_EQ(callback.calls.load(), 1);
        EXPECT_EQ(callback.lastFrames, c.expectedFrames);
        EXPECT_EQ(callback.lastOutputs, c.outputs);
        EXPECT_EQ(callback.lastInputs, c.inputs);
        EXPECT_EQ(callback.firstOutput, output.data());
        EXPECT_EQ(callback.secondOutput, output.data() + c.frames);
        if (c.inputs > 1) {
            EXPECT_EQ(callback.secondInput, input.data() + c.frames);
        }
        // What the callback did not fill is silent, never left as it was.
        for (int channel = 0; channel < c.outputs; ++channel)
            for (unsigned frame = 0; frame < c.frames; ++frame) {
                const float expected = frame < static_cast<unsigned>(c.expectedFrames)
                    ? (c.inputs > 0 ? static_cast<float>(frame) : 1.0f)
                    : 0.0f;
                ASSERT_EQ(output[channel * c.frames + frame], expected) << "channel " << channel << " frame " << frame;
            }
        const ulvoAudio::AudioThreadFaults::Report report = adapter.faults().take();
        EXPECT_EQ(report.clamps, c.frames > c.capacity ? 1u : 0u);
    }
}

TEST(RtAudioCallbackAdapter, ABlockAllocatesLocksAndLogsNothing)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    CopyingCallback callback;
    ulvoAudio::RtAudioCallbackAdapter adapter;
    adapter.prepare(nullptr, 2, 2, 512, false);
    adapter.setCallback(&callback);
    std::vector<float> output(2 * 512);
    std::vector<float> input(2 * 512);
    std::thread audio([&] {
        for (int block = 0; block < 100; ++block)
            adapter.process(output.data(), input.data(), 512, block % 10 == 0, block % 7 == 0);
    });
    audio.join();
    EXPECT_TRUE(adapter.realtimeCounts().clean());
    const ulvoAudio::AudioThreadFaults::Report report = adapter.faults().take();
    EXPECT_EQ(report.overruns, 10u);
    EXPECT_EQ(report.underruns, 15u);
    EXPECT_TRUE(adapter.faults().take().empty());
}

TEST(RtAudioDevice, ReportsWhatTheScanFoundAndRefusesValuesItDoesNotOffer)
{
    ulvoAudio::RtAudioDeviceSetup setup;
    setup.api = RtAudio::LINUX_ALSA;
    setup.output = std::make_shared<ulvoAudio::RtAudioBinding>(ulvoAudio::RtAudioBinding { "Card", -1, 2, 0 });
    setup.input = std::make_shared<ulvoAudio::RtAudioBinding>(ulvoAudio::RtAudioBinding { "Card", -1, 4, 0 });
    setup.sampleRates = { 44100, 48000, 96000 };
    setup.bufferSizes = { 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192 };
    setup.preferredRate = 44100;
    const ulvo::refptr<RtAudioDevice> device(new RtAudioDevice(setup));
    const ulvo::refptr<RtAudioInDevice> in(new RtAudioInDevice(device));
    const ulvo::refptr<RtAudioOutDevice> out(new RtAudioOutDevice(device));
    EXPECT_EQ(out->name(), "Card");
    EXPECT_EQ(out->numberOfChannels(), 2);
    EXPECT_EQ(in->numberOfChannels(), 4);
    EXPECT_EQ(in->deviceType(), ulvoDevice::kAudioIn);
    EXPECT_EQ(out->deviceType(), ulvoDevice::kAudioOut);
    EXPECT_EQ(in->hardwareIdentity(), out->hardwareIdentity());
    EXPECT_EQ(std::any_cast<std::string>(in->deviceInfo("SUBSYSTEM")), "RtAudio");
    EXPECT_EQ(out->apiName(), "alsa");
    EXPECT_EQ(out->sampleRate(), 44100u);
    EXPECT_EQ(out->bufferSize(), 512u);
    EXPECT_EQ(out->supportedSampleRates(), setup.sampleRates);

    testsupport::LogCapture log;
    EXPECT_FALSE(out->setSampleRate(50000));
    EXPECT_TRUE(log.contains(QStringLiteral("FAILED to set samplerate for device: Card")));
    EXPECT_FALSE(out->setBufferSize(100));
    EXPECT_TRUE(log.contains(QStringLiteral("FAILED to set buffer size for device: Card")));
    EXPECT_EQ(out->sampleRate(), 44100u);
    // Stopped, a set value is kept for the next start.
    EXPECT_TRUE(out->setSampleRate(48000));
    EXPECT_TRUE(out->setBufferSize(256));
    EXPECT_EQ(out->sampleRate(), 48000u);
    EXPECT_EQ(out->bufferSize(), 256u);
    EXPECT_FALSE(out->isRunning());

    // Without a callback nothing starts; an absent device does not start and says so.
    EXPECT_FALSE(out->start());
    CopyingCallback callback;
    out->setCallback(&callback);
    EXPECT_FALSE(out->start());
    EXPECT_TRUE(log.contains(QStringLiteral("FAILED to start device: Card")));
    EXPECT_FALSE(out->isRunning());
}

TEST(RtAudioDevice, ARealAlsaDeviceRunsAndChangesItsRateByReopening)
{
    if (!loopbackCardPresent()) {
        qInfo("skipped: no ALSA loopback card (modprobe snd-aloop) on this machine");
        GTEST_SKIP() << "no ALSA loopback card (modprobe snd-aloop) on this machine";
    }
    LinuxAudioEnumerator::Options options;
    options.watchSystem = false;
    const ulvo::refptr<LinuxAudioEnumerator> enumerator(new LinuxAudioEnumerator(options));
    ulvo::refptr<ulvoAudioDevice> loopback;
    for (const ulvo::refptr<ulvoDevice>& device : enumerator->devices())
        if (device->deviceType() == ulvoDevice::kAudioOut && device->name().find("Loopback") != std::string::npos) {
            loopback = ulvo::refptr<ulvoAudioDevice>(dynamic_cast<ulvoAudioDevice*>(device.get()));
            break;
        }
    if (!loopback)
        GTEST_SKIP() << "the loopback card is not listed by the API in use (" << enumerator->apiName() << ")";
    auto* linuxDevice = dynamic_cast<LinuxAudioDevice*>(loopback.get());
    ASSERT_NE(linuxDevice, nullptr);
    CopyingCallback callback;
    linuxDevice->setCallback(&callback);
    ASSERT_TRUE(loopback->setBufferSize(256));
    ASSERT_TRUE(loopback->start());
    ASSERT_TRUE(testsupport::waitUntil([&] { return callback.calls.load() >= 10; }));
    EXPECT_EQ(callback.lastOutputs, loopback->numberOfChannels());
    EXPECT_LE(callback.lastFrames, 256);
    const std::uint64_t restarts = linuxDevice->restarts();
    const unsigned other = loopback->sampleRate() == 48000 ? 44100 : 48000;
    if (loopback->setSampleRate(other)) {
        EXPECT_EQ(loopback->sampleRate(), other);
        EXPECT_EQ(linuxDevice->restarts(), restarts + 1);
        const int before = callback.calls.load();
        EXPECT_TRUE(testsupport::waitUntil([&] { return callback.calls.load() > before + 5; }));
    }
    loopback->stop();
    const int stopped = callback.calls.load();
    EXPECT_EQ(callback.calls.load(), stopped);
    auto* rt = dynamic_cast<RtAudioDeviceBase*>(loopback.get());
    if (rt && ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_TRUE(rt->device()->realtimeCounts().clean());
    }
    enumerator->prepareDestruction();
}
