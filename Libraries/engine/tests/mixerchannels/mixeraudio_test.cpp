#include "mixerchannelstestsupport.h"

#include "engine/paddecks/zqvantorinstance.h"
#include "playback/dsp/buffersourcedsp.h"
#include "playback/dsp/sidechaindsp.h"
#include "playback/mixer/blocks/cuemix.h"

#include "devices/ulvonullaudiodevice.h"

#include "testsupport/waituntil.h"

#include "ulvo/realtimescope.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace
{

using namespace mixerchannelstest;

constexpr const char* kDesktopSwitches[] = { "CrossFader", "CueChannel", "Limiter" };
constexpr float kRate = 44100.0f;
constexpr unsigned int kFrames = 512;
const std::vector<const char*> kAllMixer = { "CrossFader", "CueChannel", "Limiter", "Meter", "ChannelVolumeControl",
    "Recorder", "Metronome", "Trim", "DualFilter", "DJFx" };

void registerTempo(const MixerRig& rig, int deck, float bpm)
{
    rig.map->registerProperty("/Engine/Deck" + std::to_string(deck) + "/CurrentMixerBPM",
        NormalizedFloatTranslator::createInitialState((bpm - 60.0f) / 180.0f, 0.5f, 60.0f, 240.0f, 0.0f, "%.2f", 0),
        true);
}

// Channel 1's DJ delay at a quarter beat of 120 BPM: 125 ms, 5512.5 frames.
TEST(MixerChannelAudio, TheDJDelayEchoesAClickAQuarterBeatLater)
{
    MixerRig rig(kAllMixer, 4);
    registerTempo(rig, 1, 120.0f);
    MixerControl& control = rig.build();
    constexpr size_t kLength = 44100 * 2;
    constexpr size_t kClickEvery = 22050;
    std::vector<float> clicks(kLength, 0.0f);
    // 2 ms bursts of 1 kHz.
    for (size_t at = 1000; at + 88 < kLength; at += kClickEvery) {
        for (size_t i = 0; i < 88; ++i)
            clicks[at + i]
                = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 44100.0));
    }
    MixerChannelControl& channel = *control.channel(0);
    channel.registerDsp(MixerChannelControl::Track, new ulvo::BufferSourceDsp(clicks, clicks));
    channel.setDspType(MixerChannelControl::Track);
    rig.setEntry(channelPath(1, "DJFx/Type"), "Delay");
    rig.setEntry(channelPath(1, "DJFx/Rate"), "1/4");
    rig.setState(channelPath(1, "DJFx/Active"), true);
    // Channel 1 starts on the left: the crossfader there passes it at unity.
    rig.setValue("/Engine/Mixer/Crossfader/Position", 0.0f);

    Mixer& mixer = *control.mixer();
    mixer.updateStreamInfo(kRate, static_cast<int>(kFrames));
    std::vector<float> out;
    out.reserve(kLength);
    while (out.size() + kFrames <= kLength) {
        std::vector<float> left(kFrames), right(kFrames), cueL(kFrames), cueR(kFrames), zoneL(kFrames), zoneR(kFrames);
        float* main[2] = { left.data(), right.data() };
        float* cue[2] = { cueL.data(), cueR.data() };
        float* zone[2] = { zoneL.data(), zoneR.data() };
        mixer.audio(main, nullptr, cue, zone, nullptr, nullptr, nullptr, kFrames);
        control.idle();
        out.insert(out.end(), left.begin(), left.end());
    }
    int checked = 0;
    const auto onsetFrom = [&](size_t from, size_t to) {
        for (size_t i = from; i < to && i < out.size(); ++i) {
            if (std::abs(out[i]) > 0.02f)
                return i;
        }
        return to;
    };
    for (size_t click = 1000; click + 8000 < out.size(); click += kClickEvery) {
        // The burst itself, then its echo.
        const size_t dry = onsetFrom(click - 10, click + 100);
        const size_t echo = onsetFrom(dry + 3000, click + 8000);
        EXPECT_LT(echo, click + 8000) << "an echo after the click at " << click;
        EXPECT_NEAR(static_cast<double>(echo) - static_cast<double>(dry), 5513.0, 1.0) << "the click at " << click;
        ++checked;
    }
    EXPECT_GE(checked, 3);
}

// Hands the null device's blocks to the mixer's outputs.
class MixerCallback : public ulvoDeviceCallback
{
public:
    explicit MixerCallback(Mixer* mixer)
        : m_mixer(mixer)
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int outputs, float** buffers, int frames) override
    {
        if (outputs < 4)
            return;
        float* main[2] = { buffers[0], buffers[1] };
        float* cue[2] = { buffers[2], buffers[3] };
        m_mixer->audio(main, nullptr, cue, nullptr, nullptr, nullptr, nullptr, static_cast<unsigned int>(frames));
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

private:
    Mixer* const m_mixer;
};

// Starts the offline null device with blocks of `frames`, handing them to
// `callback`; false when it could not be.
bool startOffline(ulvoNullAudioDevice& device, ulvoDeviceCallback& callback, int frames)
{
    if (!device.setBufferSize(frames))
        return false;
    device.setCallback(&callback);
    return device.start();
}

// A mapping thread writes levels, knobs, DJ effect settings and deck types
// while the null device renders four playing channels.
TEST(MixerChannelAudio, MappingWritesWhileRenderingAllocateLockAndLogNothingOnTheAudioSide)
{
    MixerRig rig(kAllMixer, 4, true);
    for (int d = 1; d <= 4; ++d)
        registerTempo(rig, d, 124.0f);
    MixerControl& control = rig.build();
    for (unsigned int c = 0; c < 4; ++c) {
        std::vector<float> s(44100);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = 0.2f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * (c + 1) * static_cast<double>(i) / 44100.0));
        MixerChannelControl& channel = *control.channel(static_cast<int>(c));
        channel.registerDsp(MixerChannelControl::Track, new ulvo::BufferSourceDsp(s, s));
        channel.registerDsp(MixerChannelControl::ZIR, new ulvo::BufferSourceDsp(s, s));
        channel.setDspType(MixerChannelControl::Track);
    }
    Mixer& mixer = *control.mixer();
    mixer.updateStreamInfo(kRate, static_cast<int>(kFrames));
    MixerCallback callback(&mixer);
    ulvoNullAudioDevice device(ulvoNullAudioDevice::kDefaultName, 4, 0, true);
    ASSERT_TRUE(startOffline(device, callback, static_cast<int>(kFrames)));
    ASSERT_TRUE(device.renderOffline(1));

    constexpr int kBlocks = 4000;
    bool rendered = false;
    std::thread render([&] { rendered = device.renderOffline(kBlocks); });
    std::atomic<bool> writing { true };
    ulvo::RealtimeScope::Counts mappingCounts;
    std::thread mapping([&] {
        const char* types[] = { "Delay", "Reverb", "None" };
        const ulvo::RealtimeScope scope;
        for (int i = 0; writing.load(); ++i) {
            const int c = i % 4 + 1;
            rig.setValue(channelPath(c, "Volume/Level"), static_cast<float>(i % 100) / 100.0f);
            rig.setValue(channelPath(c, "DualFilter/Cutoff"), static_cast<float>(i % 50) / 50.0f);
            rig.setInteger(channelPath(c, "Trim/Knob"), i % 128);
            rig.setEntry(channelPath(c, "DJFx/Type"), QString::fromLatin1(types[i % 3]));
            rig.setState(channelPath(c, "DJFx/Active"), i % 2 == 0);
            rig.setListIndex(channelPath(c, "DSPType"), i % 3 == 0 ? 2 : 0);
            std::this_thread::yield();
        }
        mappingCounts = scope.counts();
    });
    // The main thread's idle work: deferred deck types and the DJ effect
    // queues, with the user changing the DJ effects at the same time.
    int step = 0;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        const int c = step % 4 + 1;
        rig.setEntry(channelPath(c, "DJFx/Type"), step % 2 == 0 ? "Reverb" : "Delay");
        rig.setState(channelPath(c, "DJFx/Active"), step % 3 != 0);
        ++step;
        rig.map->sendQueuedStateChanges();
        control.idle();
        return device.blocksRendered() >= static_cast<std::uint64_t>(kBlocks);
    }));
    writing.store(false);
    mapping.join();
    render.join();
    rig.map->sendQueuedStateChanges();
    control.idle();
    EXPECT_TRUE(rendered);
    device.stop();
    device.setCallback(nullptr);
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks in this build";
    const ulvo::RealtimeScope::Counts counts = device.realtimeCounts();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
    // The state's own writes allocate there; the mixer's handling of them,
    // deferred to the main thread, never warns from the mapping's thread.
    EXPECT_EQ(mappingCounts.logCalls, 0) << "the mapping's side";
}

// A second of a 1 kHz sine at half scale, written by sox as raw 32-bit
// floats and read back; empty when sox is missing or failed.
std::vector<float> soxTone(const QString& folder)
{
    const QString path = folder + QStringLiteral("/tone.raw");
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
        return {};
    const int rc = QProcess::execute(QStringLiteral("sox"),
        { QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
            QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-e"),
            QStringLiteral("floating-point"), QStringLiteral("-t"), QStringLiteral("raw"), path,
            QStringLiteral("synth"), QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("1000"),
            QStringLiteral("vol"), QStringLiteral("0.5") });
    QFile file(path);
    if (rc != 0 || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(static_cast<size_t>(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// Renders the mixer and keeps the peak of one output pair's left side (0
// main, 2 cue) once `settled` blocks have passed.
class PeakCallback : public ulvoDeviceCallback
{
public:
    PeakCallback(Mixer* mixer, int settled, int output = 0)
        : m_mixer(mixer)
        , m_settled(settled)
        , m_output(output)
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int outputs, float** buffers, int frames) override
    {
        if (outputs < 4)
            return;
        for (int c = 0; c < 4; ++c)
            std::fill(buffers[c], buffers[c] + frames, 0.0f);
        float* main[2] = { buffers[0], buffers[1] };
        float* cue[2] = { buffers[2], buffers[3] };
        m_mixer->audio(main, nullptr, cue, nullptr, nullptr, nullptr, nullptr, static_cast<unsigned int>(frames));
        if (++m_blocks <= m_settled)
            return;
        for (int i = 0; i < frames; ++i)
            m_peak = std::max(m_peak, std::abs(buffers[m_output][i]));
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }
    float peak() const { return m_peak; }

private:
    Mixer* const m_mixer;
    const int m_settled;
    const int m_output;
    int m_blocks = 0;
    float m_peak = 0.0f;
};

// Plays whole cycles of a tone round and round, however long a test renders.
class LoopingToneDsp : public ulvo::Dsp
{
public:
    explicit LoopingToneDsp(std::vector<float> cycle)
        : m_cycle(std::move(cycle))
    {
    }
    void audio(unsigned int, float**, unsigned int numOut, float** out, unsigned int frames, long&,
        long offset) noexcept override
    {
        if (!out || numOut < 2 || !out[0] || !out[1] || m_cycle.empty())
            return;
        for (unsigned int i = 0; i < frames; ++i) {
            out[0][offset + i] = out[1][offset + i] = m_cycle[m_position];
            m_position = (m_position + 1) % m_cycle.size();
        }
    }
    void idle() override { }
    void resync(long, double) override { }

private:
    const std::vector<float> m_cycle;
    std::size_t m_position = 0;
};

// The desktop mixer on the null device: channel 1, on the crossfader's left
// side as it starts, passes a tone at unity with the crossfader left and
// closes it with the crossfader right.
TEST(MixerControlAudio, DesktopCrossfaderPassesChannelOneAtUnityAndClosesIt)
{
    const QTemporaryDir folder;
    const std::vector<float> tone = soxTone(folder.path());
    if (tone.empty())
        GTEST_SKIP() << "sox is not installed";
    ASSERT_EQ(tone.size(), 44100u);
    const auto peakAt = [&](float position) {
        MixerRig rig(std::vector<const char*>(std::begin(kDesktopSwitches), std::end(kDesktopSwitches)), 2);
        MixerControl& control = rig.build();
        MixerChannelControl& channel = *control.channel(0);
        channel.registerDsp(MixerChannelControl::Track, new ulvo::BufferSourceDsp(tone, tone));
        channel.setDspType(MixerChannelControl::Track);
        EXPECT_TRUE(rig.state(channelPath(1, "Crossfader/SendLeft")));
        rig.setValue("/Engine/Mixer/Crossfader/Position", position);
        Mixer& mixer = *control.mixer();
        mixer.updateStreamInfo(kRate, static_cast<int>(kFrames));
        PeakCallback callback(&mixer, 20); // past every glide
        ulvoNullAudioDevice device(ulvoNullAudioDevice::kDefaultName, 4, 0, true);
        EXPECT_TRUE(startOffline(device, callback, static_cast<int>(kFrames)));
        EXPECT_TRUE(device.renderOffline(40));
        device.stop();
        device.setCallback(nullptr);
        control.idle();
        return callback.peak();
    };
    const float open = peakAt(0.0f);
    EXPECT_NEAR(20.0f * std::log10(open / 0.5f), 0.0f, 0.1f);
    const float closed = peakAt(1.0f);
    EXPECT_LT(20.0f * std::log10(std::max(closed, 1e-12f)), -60.0f);
}

// The desktop mixer on the null device, its cue mix at cue only: channel 1's
// deck is heard in the cue output while its PFL is on, and not while it is
// off, at the usual block and at the mixer's largest.
TEST(MixerControlAudio, AChannelsPflPutsItsDeckIntoTheCueOutput)
{
    std::vector<float> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 44100.0));
    const struct {
        bool pfl;
        unsigned int frames;
    } rows[] = { { true, kFrames }, { false, kFrames }, { true, 1024 }, { false, 1024 } };
    for (const auto& row : rows) {
        MixerRig rig(std::vector<const char*>(std::begin(kDesktopSwitches), std::end(kDesktopSwitches)), 2);
        MixerControl& control = rig.build();
        MixerChannelControl& channel = *control.channel(0);
        channel.registerDsp(MixerChannelControl::Track, new ulvo::BufferSourceDsp(tone, tone));
        channel.setDspType(MixerChannelControl::Track);
        rig.setValue("/Engine/Mixer/Crossfader/Position", 0.0f);
        rig.setState(channelPath(1, "PFL"), row.pfl);
        Mixer& mixer = *control.mixer();
        mixer.updateStreamInfo(kRate, static_cast<int>(row.frames));
        PeakCallback callback(&mixer, 20, 2); // past every glide
        ulvoNullAudioDevice device(ulvoNullAudioDevice::kDefaultName, 4, 0, true);
        ASSERT_TRUE(startOffline(device, callback, static_cast<int>(row.frames)));
        ASSERT_TRUE(device.renderOffline(40));
        const ulvo::RealtimeScope::Counts counts = device.realtimeCounts();
        device.stop();
        device.setCallback(nullptr);
        control.idle();
        const float level = 20.0f * std::log10(std::max(callback.peak(), 1e-12f) / 0.5f);
        if (row.pfl)
            EXPECT_NEAR(level, 0.0f, 0.5f) << row.frames;
        else
            EXPECT_LT(level, -60.0f) << row.frames;
        if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
            EXPECT_TRUE(counts.clean()) << row.frames << ": " << counts.allocations << " allocations, " << counts.frees
                                        << " frees, " << counts.lockWaits << " lock waits, " << counts.logCalls
                                        << " log calls";
        }
    }
}

// The sampler and the cue send change receivers while the null device
// renders on another thread, each hand-over after at least one more block,
// and a controller thread presses the channel's PFL meanwhile: the audio side
// sees each hand-over whole, the cue mixes count the send where it is, and
// afterwards the PFL is heard in the cue output exactly while it is on, at
// once (nothing re-pointed first) and at the level a fresh send has.
TEST(MixerControlAudio, ReceiversChangedWhileRenderingAllocateLockAndLogNothingOnTheAudioSide)
{
    MixerRig rig({ "CrossFader", "CueChannel", "ChannelVolumeControl" }, 2);
    MixerControl& control = rig.build();
    std::vector<float> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 441.0 * static_cast<double>(i) / 44100.0));
    MixerChannelControl& channel = *control.channel(0);
    const ulvo::refptr<ZqVantorInstance> clips(new ZqVantorInstance(ZqStreamInfo { 2, 2 }, 1, nullptr, rig.map.get()));
    // One cycle is 100 frames: the looping track sounds however long the
    // hand-overs take.
    channel.registerDsp(
        MixerChannelControl::Track, new LoopingToneDsp(std::vector<float>(tone.begin(), tone.begin() + 100)));
    channel.registerDsp(MixerChannelControl::DivirOdodaz, clips.get());
    channel.setDspType(MixerChannelControl::Track);
    rig.setValue("/Engine/Mixer/Crossfader/Position", 0.0f);
    const ulvo::refptr<CueChannel> spare(new CueChannel);
    const ulvo::refptr<CueMix> spareMix(new CueMix(1));
    spare->setDspToSlot(spareMix.get(), CueChannel::kCueMixSlot);
    Mixer& mixer = *control.mixer();
    auto* cueMix = dynamic_cast<ulvo::SideChainDsp*>(mixer.cueChannel()->dspInSlot(CueChannel::kCueMixSlot));
    auto* send = dynamic_cast<ulvo::SideChainSenderDsp*>(channel.mixerChannel()->dspInSlot(MixerChannel::kCueSendSlot));
    ASSERT_NE(cueMix, nullptr);
    ASSERT_NE(send, nullptr);
    mixer.updateStreamInfo(kRate, static_cast<int>(kFrames));
    MixerCallback callback(&mixer);
    ulvoNullAudioDevice device(ulvoNullAudioDevice::kDefaultName, 4, 0, true);
    ASSERT_TRUE(startOffline(device, callback, static_cast<int>(kFrames)));
    ASSERT_TRUE(device.renderOffline(1));

    constexpr int kHandOvers = 300;
    std::atomic<bool> done { false };
    std::atomic<bool> rendering { true };
    std::thread render([&] {
        while (!done.load() && rendering.load())
            rendering.store(device.renderOffline(4));
    });
    std::thread controller([&] {
        for (int i = 0; !done.load(); ++i) {
            rig.setState(channelPath(1, "PFL"), i % 2 == 0);
            std::this_thread::yield();
        }
    });
    int handOvers = 0;
    for (; handOvers < kHandOvers; ++handOvers) {
        const std::uint64_t before = device.blocksRendered();
        channel.setCueChannel(handOvers % 3 == 0 ? spare.get() : mixer.cueChannel());
        channel.setDspType(handOvers % 2 == 0 ? MixerChannelControl::DivirOdodaz : MixerChannelControl::Track);
        control.idle();
        if (!testsupport::waitUntil([&] { return device.blocksRendered() > before || !rendering.load(); }))
            break;
    }
    done.store(true);
    controller.join();
    render.join();
    EXPECT_EQ(handOvers, kHandOvers);
    EXPECT_TRUE(rendering.load());
    const ulvo::RealtimeScope::Counts counts = device.realtimeCounts();
    device.stop();
    device.setCallback(nullptr);
    for (ulvo::SideChainDsp* mix : { cueMix, static_cast<ulvo::SideChainDsp*>(spareMix.get()) }) {
        const bool holds = send->isEnabled() && send->receiver() == mix;
        EXPECT_EQ(mix->senderCount(), holds ? 1 : 0) << (mix == cueMix ? "the mixer's cue mix" : "the spare");
    }
    // The last hand-over left the track on the mixer's cue channel. PFL on,
    // with nothing re-pointed or switched in: the track is heard in the cue.
    ASSERT_EQ(channel.dspType(), MixerChannelControl::Track);
    ASSERT_EQ(send->receiver(), cueMix);
    auto cueLevel = [&](float amplitude) {
        PeakCallback peak(&mixer, 20, 2); // past every glide
        device.setCallback(&peak);
        EXPECT_TRUE(device.start());
        EXPECT_TRUE(device.renderOffline(40));
        device.stop();
        device.setCallback(nullptr);
        return 20.0f * std::log10(std::max(peak.peak(), 1e-12f) / amplitude);
    };
    rig.setState(channelPath(1, "PFL"), true);
    const float afterHandOvers = cueLevel(0.25f);

    // The sampler takes the receivers as it is switched in.
    channel.setDspType(MixerChannelControl::Track);
    channel.setCueChannel(mixer.cueChannel());
    channel.setDspType(MixerChannelControl::DivirOdodaz);
    EXPECT_EQ(clips->receiver(), cueMix);
    EXPECT_EQ(clips->fxBypassReceiver(), channel.mixerChannel()->dspInSlot(MixerChannel::kFxBypassReceiverSlot));
    // A fresh tone: the first one may have played to its end by now.
    channel.registerDsp(MixerChannelControl::ZIR, new ulvo::BufferSourceDsp(tone, tone));
    channel.setDspType(MixerChannelControl::ZIR);
    for (const bool pfl : { true, false }) {
        rig.setState(channelPath(1, "PFL"), pfl);
        // The cue channel's own volume stands at its default, below unity.
        const float level = cueLevel(0.25f);
        if (pfl) {
            EXPECT_GT(level, -20.0f);
            EXPECT_NEAR(afterHandOvers, level, 1.0f) << "the send as the hand-overs left it, against a fresh one";
        } else {
            EXPECT_LT(level, -60.0f);
        }
    }
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks in this build";
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
}

} // namespace
