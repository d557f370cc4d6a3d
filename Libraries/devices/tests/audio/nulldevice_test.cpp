// The null audio device: what it offers, its settings and the
// reconfiguration bracket, its real-time thread and its offline mode, and a
// render cycle that allocates, locks and logs nothing.
#include "devices/linux/audiothreadpriority.h"
#include "devices/ulvonullaudiodevice.h"

#include "testsupport/logcapture.h"
#include "testsupport/waituntil.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <vector>

namespace
{

using Values = std::vector<unsigned>;

// Counts blocks and writes a ramp (frame number since the start) into every output.
class CountingCallback : public ulvoDeviceCallback
{
public:
    void audio(ulvoAudioDevice* device, int numInputs, float**, int numOutputs, float** outputs, int frames) override
    {
        lastDevice = device;
        lastInputs = numInputs;
        lastOutputs = numOutputs;
        lastFrames = frames;
        for (int channel = 0; channel < numOutputs; ++channel)
            for (int frame = 0; frame < frames; ++frame)
                outputs[channel][frame] = static_cast<float>(position + frame) + 0.5f * static_cast<float>(channel);
        position += frames;
        calls.fetch_add(1);
        if (allocate)
            held = std::make_unique<int>(frames);
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

    std::atomic<int> calls { 0 };
    std::atomic<int> lastInputs { -1 };
    std::atomic<int> lastOutputs { -1 };
    std::atomic<int> lastFrames { 0 };
    std::atomic<ulvoAudioDevice*> lastDevice { nullptr };
    long position = 0;
    bool allocate = false;
    std::unique_ptr<int> held;
};

ulvo::refptr<ulvoNullAudioDevice> offlineDevice(CountingCallback& callback, int outputs = 2)
{
    ulvo::refptr<ulvoNullAudioDevice> device(new ulvoNullAudioDevice("Null Output", outputs, 0, true));
    device->setCallback(&callback);
    return device;
}

bool allocationHooks()
{
    return ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook);
}

} // namespace

TEST(NullAudioDevice, OffersStereoOutAtThreeRatesAndPowerOfTwoSizes)
{
    const ulvo::refptr<ulvoNullAudioDevice> device(new ulvoNullAudioDevice());
    EXPECT_EQ(device->name(), "Null Output");
    EXPECT_EQ(device->internalName(), "Null Output");
    EXPECT_EQ(device->numberOfChannels(), 2);
    EXPECT_EQ(device->numberOfOutputChannels(), 2);
    EXPECT_EQ(device->numberOfInputChannels(), 0);
    EXPECT_EQ(device->supportedSampleRates(), (Values { 44100, 48000, 96000 }));
    EXPECT_EQ(device->supportedBufferSizes(), (Values { 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192 }));
    EXPECT_EQ(device->sampleRate(), 44100u);
    EXPECT_EQ(device->bufferSize(), 512u);
    EXPECT_FALSE(device->hasControlPanel());
    EXPECT_FALSE(device->isRunning());
}

TEST(NullAudioDevice, SettingsTakeOfferedValuesOnlyAndNameTheDeviceOtherwise)
{
    struct Case {
        const char* what;
        bool rate;
        unsigned value;
        bool accepted;
        const char* warning;
    };
    const Case cases[] = {
        { "an offered rate", true, 96000, true, nullptr },
        { "the current rate", true, 44100, true, nullptr },
        { "a rate not offered", true, 50000, false, "FAILED to set samplerate for device: Null Output" },
        { "an offered size", false, 256, true, nullptr },
        { "a size not offered", false, 300, false, "FAILED to set buffer size for device: Null Output" },
        { "a size too large", false, 16384, false, "FAILED to set buffer size for device: Null Output" },
    };
    for (bool running : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (running ? ", running" : ", stopped"));
            CountingCallback callback;
            const ulvo::refptr<ulvoNullAudioDevice> device = offlineDevice(callback);
            if (running) {
                ASSERT_TRUE(device->start());
            }
            testsupport::LogCapture log;
            const bool accepted = c.rate ? device->setSampleRate(c.value) : device->setBufferSize(c.value);
            EXPECT_EQ(accepted, c.accepted);
            const unsigned now = c.rate ? device->sampleRate() : device->bufferSize();
            EXPECT_EQ(now, c.accepted ? c.value : (c.rate ? 44100u : 512u));
            if (c.warning) {
                EXPECT_TRUE(log.contains(QString::fromLatin1(c.warning))) << log.captured().join('\n').toStdString();
            } else {
                EXPECT_TRUE(log.captured().isEmpty()) << log.captured().join('\n').toStdString();
            }
            // A running device runs on; a stopped one stays stopped.
            EXPECT_EQ(device->isRunning(), running);
        }
    }
}

TEST(NullAudioDevice, TheReconfigurationBracketRestartsOnceWhenNested)
{
    struct Case {
        const char* what;
        bool running;
        int depth;
        std::uint64_t restarts;
    };
    const Case cases[] = {
        { "stopped", false, 1, 0 },
        { "running", true, 1, 1 },
        { "running, nested twice", true, 2, 1 },
        { "running, nested three times", true, 3, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingCallback callback;
        const ulvo::refptr<ulvoNullAudioDevice> device = offlineDevice(callback);
        if (c.running) {
            ASSERT_TRUE(device->start());
        }
        std::vector<bool> runningInside;
        std::function<bool(int)> nest = [&](int level) {
            return device->reconfigure([&] {
                runningInside.push_back(device->isRunning());
                return level + 1 < c.depth ? nest(level + 1) : true;
            });
        };
        EXPECT_TRUE(nest(0));
        EXPECT_EQ(device->restarts(), c.restarts);
        EXPECT_EQ(device->isRunning(), c.running);
        for (bool inside : runningInside)
            EXPECT_FALSE(inside);
    }
}

TEST(NullAudioDevice, ARateChangeWhileRunningRestartsAtTheNewRate)
{
    CountingCallback callback;
    const ulvo::refptr<ulvoNullAudioDevice> device = offlineDevice(callback);
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(device->setBufferSize(256));
    ASSERT_TRUE(device->setSampleRate(96000));
    EXPECT_EQ(device->restarts(), 2u);
    ASSERT_TRUE(device->renderOffline(1));
    EXPECT_EQ(callback.lastFrames.load(), 256);
    EXPECT_EQ(device->sampleRate(), 96000u);
}

TEST(NullAudioDevice, StartNeedsACallbackAndStopEndsTheCalls)
{
    const ulvo::refptr<ulvoNullAudioDevice> device(new ulvoNullAudioDevice());
    EXPECT_FALSE(device->start());
    CountingCallback callback;
    device->setCallback(&callback);
    ASSERT_TRUE(device->setBufferSize(64));
    ASSERT_TRUE(device->start());
    EXPECT_TRUE(testsupport::waitUntil([&] { return callback.calls.load() >= 3; }));
    device->stop();
    const int afterStop = callback.calls.load();
    EXPECT_FALSE(device->isRunning());
    // stop() returned after the thread ended: no call comes later.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(callback.calls.load(), afterStop);
    EXPECT_EQ(callback.lastDevice.load(), device.get());
    EXPECT_EQ(callback.lastOutputs.load(), 2);
    EXPECT_EQ(callback.lastInputs.load(), 0);
    EXPECT_EQ(callback.lastFrames.load(), 64);
}

TEST(NullAudioDevice, ADeviceWithoutOutputsNeverCallsBack)
{
    CountingCallback callback;
    const ulvo::refptr<ulvoNullAudioDevice> device(new ulvoNullAudioDevice("Input only", 0, 2, true));
    device->setCallback(&callback);
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(device->renderOffline(4));
    EXPECT_EQ(callback.calls.load(), 0);
    EXPECT_EQ(device->blocksRendered(), 4u);
}

TEST(NullAudioDevice, OfflineRendersBackToBackOnTheCallersThread)
{
    CountingCallback callback;
    const ulvo::refptr<ulvoNullAudioDevice> device = offlineDevice(callback);
    EXPECT_FALSE(device->renderOffline(1)); // not started
    ASSERT_TRUE(device->setBufferSize(128));
    ASSERT_TRUE(device->start());
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(device->renderOffline(1000));
    // 1000 blocks of 128 frames are 2.9 s of audio at 44100 Hz.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    EXPECT_EQ(callback.calls.load(), 1000);
    EXPECT_EQ(device->blocksRendered(), 1000u);
    const ulvo::refptr<ulvoNullAudioDevice> realtime(new ulvoNullAudioDevice());
    realtime->setCallback(&callback);
    ASSERT_TRUE(realtime->start());
    EXPECT_FALSE(realtime->renderOffline(1));
}

TEST(NullAudioDevice, TheCaptureRingKeepsTheLastFramesOfEveryOutput)
{
    struct Case {
        const char* what;
        std::size_t ring;
        int blocks;
        std::size_t kept;
    };
    // Blocks of 32 frames; the ramp is the frame number since the start.
    const Case cases[] = {
        { "fewer frames than the ring", 100, 2, 64 },
        { "exactly the ring", 64, 2, 64 },
        { "wrapped several times", 50, 7, 50 },
        { "a ring smaller than a block", 10, 3, 10 },
        { "no ring", 0, 3, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingCallback callback;
        const ulvo::refptr<ulvoNullAudioDevice> device = offlineDevice(callback);
        ASSERT_TRUE(device->setBufferSize(32));
        ASSERT_TRUE(device->setCaptureFrames(c.ring));
        ASSERT_TRUE(device->start());
        EXPECT_FALSE(device->setCaptureFrames(c.ring)); // not while running
        ASSERT_TRUE(device->renderOffline(c.blocks));
        device->stop();
        const std::vector<std::vector<float>> captured = device->capturedOutput();
        ASSERT_EQ(captured.size(), c.ring > 0 ? 2u : 0u);
        const long total = 32L * c.blocks;
        for (std::size_t channel = 0; channel < captured.size(); ++channel) {
            ASSERT_EQ(captured[channel].size(), c.kept);
            for (std::size_t i = 0; i < c.kept; ++i)
                ASSERT_EQ(captured[channel][i],
                    static_cast<float>(total - static_cast<long>(c.kept) + static_cast<long>(i))
                        + 0.5f * static_cast<float>(channel));
        }
    }
}

TEST(NullAudioDevice, TheRenderCyclePassesTheRealtimeGuard)
{
    if (!allocationHooks())
        GTEST_SKIP() << "this build counts no allocations";
    for (bool offline : { true, false }) {
        SCOPED_TRACE(offline ? "offline" : "real time");
        CountingCallback callback;
        const ulvo::refptr<ulvoNullAudioDevice> device(new ulvoNullAudioDevice("Null Output", 2, 2, offline));
        device->setCallback(&callback);
        ASSERT_TRUE(device->setBufferSize(32));
        ASSERT_TRUE(device->setCaptureFrames(4096));
        ASSERT_TRUE(device->start());
        if (offline) {
            ASSERT_TRUE(device->renderOffline(200));
        } else {
            ASSERT_TRUE(testsupport::waitUntil([&] { return callback.calls.load() >= 50; }));
        }
        device->stop();
        const ulvo::RealtimeScope::Counts counts = device->realtimeCounts();
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                    << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
    }
}

TEST(NullAudioDevice, TheGuardSeesACallbackThatAllocates)
{
    if (!allocationHooks())
        GTEST_SKIP() << "this build counts no allocations";
    CountingCallback callback;
    callback.allocate = true;
    const ulvo::refptr<ulvoNullAudioDevice> device = offlineDevice(callback);
    ASSERT_TRUE(device->start());
    ASSERT_TRUE(device->renderOffline(3));
    EXPECT_GE(device->realtimeCounts().allocations, 3);
}

TEST(NullAudioDevice, ManyStartStopCyclesEndCleanly)
{
    CountingCallback callback;
    const ulvo::refptr<ulvoNullAudioDevice> device(new ulvoNullAudioDevice());
    device->setCallback(&callback);
    ASSERT_TRUE(device->setBufferSize(32));
    for (int cycle = 0; cycle < 200; ++cycle) {
        ASSERT_TRUE(device->start());
        if (cycle % 20 == 0) {
            const int before = callback.calls.load();
            ASSERT_TRUE(testsupport::waitUntil([&] { return callback.calls.load() > before; }));
        }
        if (cycle % 2 == 0) {
            ASSERT_TRUE(device->setSampleRate(cycle % 4 == 0 ? 48000 : 44100));
        }
        device->stop();
        ASSERT_FALSE(device->isRunning());
    }
    if (allocationHooks()) {
        EXPECT_TRUE(device->realtimeCounts().clean());
    }
}

TEST(NullAudioDevice, ARefusedRealtimePriorityIsLoggedOnce)
{
    if (ulvoAudio::makeCurrentThreadRealtime()) {
        sched_param normal {};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
        GTEST_SKIP() << "this process may use SCHED_FIFO, so nothing is refused";
    }
    CountingCallback callback;
    const ulvo::refptr<ulvoNullAudioDevice> device(new ulvoNullAudioDevice());
    device->setCallback(&callback);
    testsupport::LogCapture log;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(device->start());
        const int before = callback.calls.load();
        ASSERT_TRUE(testsupport::waitUntil([&] { return callback.calls.load() > before; }));
        device->stop();
        device->idle();
    }
    EXPECT_EQ(log.count(QStringLiteral("refused real-time scheduling")), 1);
}
