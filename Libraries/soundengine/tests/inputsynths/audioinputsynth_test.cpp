// The audio input synth: its parameter derivations, the quick release, the
// muted thru, the resonator's channels, the meter reads, and the live input
// through its voices in enginetool part, measured in python.
#include "modeltestsupport.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqstreammanager.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/parts/synths/audioinputsynth.h"

#include <atomic>
#include <thread>

using namespace modeltest;

namespace
{

struct InputRig {
    InputRig()
    {
        EXPECT_TRUE(streams.reset(kBlock, 2, 0));
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 44100.0));
        channels[0] = left.data();
        channels[1] = right.data();
        streams.setInputBuffers(channels);
    }
    void note(int key, int velocity = 100) { (void)part.midi(ZqNoteOn::fromMidi(key, velocity).bytes()); }
    void raw(unsigned char a, unsigned char b, unsigned char c)
    {
        const unsigned char m[4] = { a, b, c, 0 };
        (void)part.midi(m);
    }
    float rightPeak() const
    {
        float p = 0.0f;
        for (const float s : out.right)
            p = std::max(p, std::fabs(s));
        return p;
    }

    Stream stream;
    ZqVoiceManager manager;
    ZqStreamManager streams;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock, 0.0f);
    float* channels[ZqStreamManager::kSlots] = {};
    AudioInputSynth part { nullptr, &stream.info, &manager, &streams };
    Outputs out;
};

} // namespace

TEST(AudioInputSynth, DerivesPolyphonyAndPitchOffset)
{
    InputRig r;
    EXPECT_EQ(r.part.maxVoices(), 4);
    const struct {
        float pitch, fine, offset;
    } rows[] = { { 0.5f, 0.5f, 0.0f }, { 0.5f, 0.0f, -1.0f }, { 0.5f, 1.0f, 1.0f }, { 1.0f, 0.5f, 24.0f },
        { 0.0f, 0.5f, -24.0f } };
    for (const auto& row : rows) {
        r.part.setParameter(AudioInputSynth::kPitch, row.pitch);
        r.part.setParameter(AudioInputSynth::kFine, row.fine);
        EXPECT_NEAR(r.part.pitchOffset(), row.offset, 1e-5f) << row.pitch << " " << row.fine;
    }
    r.part.setParameter(AudioInputSynth::kPolyphony, 0.0f);
    EXPECT_EQ(r.part.maxVoices(), 1);
    r.part.setParameter(AudioInputSynth::kPolyphony, 0.44f);
    EXPECT_EQ(r.part.maxVoices(), 4);
    r.part.setParameter(AudioInputSynth::kPolyphony, 1.0f);
    EXPECT_EQ(r.part.maxVoices(), 8);
}

TEST(AudioInputSynth, AKillVelocityNoteOffEndsWithTheQuickRelease)
{
    InputRig r;
    const struct {
        unsigned char velocity;
        int state, stage;
    } rows[] = { { 0x80, 0, EnvelopeParams::kForcedRelease }, { 64, 1, EnvelopeParams::kRelease } };
    for (const auto& row : rows) {
        r.part.reset(&r.stream.info);
        r.note(60);
        r.out.render(r.part);
        r.raw(0x80, 60, row.velocity);
        ASSERT_NE(r.part.voices(), nullptr);
        EXPECT_EQ(r.part.voices()->state, row.state);
        EXPECT_EQ(AudioInputSynth::recordOf(r.part.voices())->envelope.stage, row.stage);
    }
    // The quick release ends the voice within a few blocks.
    r.part.reset(&r.stream.info);
    r.note(60);
    r.out.render(r.part);
    r.raw(0x80, 60, 0x80);
    for (int i = 0; i < 40 && r.part.voices(); ++i)
        r.out.render(r.part);
    EXPECT_EQ(r.part.voices(), nullptr);
}

TEST(AudioInputSynth, TheMutedThruStaysSilent)
{
    InputRig r;
    r.part.setParameter(AudioInputSynth::kThru, 1.0f);
    r.part.reset(&r.stream.info);
    r.out.render(r.part);
    EXPECT_GT(r.out.peak(), 1.9f); // 4 × 0.5
    EXPECT_TRUE(r.part.setData(AudioInputSynth::kMuteThru, nullptr, 0));
    r.part.setParameter(AudioInputSynth::kThru, 1.0f);
    EXPECT_EQ(r.part.thruTarget(), 0.0f);
    EXPECT_EQ(r.part.getParameter(AudioInputSynth::kThru), 0.0f);
    // The thru glides down to silence (32 / sr per frame) and stays there.
    for (int i = 0; i < 60; ++i)
        r.out.render(r.part);
    EXPECT_LT(r.out.peak(), 1e-6f);
}

TEST(AudioInputSynth, ResoOfALeftOnlyInputLeavesTheRightSilent)
{
    InputRig r;
    r.part.setParameter(AudioInputSynth::kThru, 0.0f);
    r.part.setParameter(AudioInputSynth::kMode, 1.0f); // Reso
    r.part.reset(&r.stream.info);
    r.note(69);
    for (int i = 0; i < 4; ++i)
        r.out.render(r.part);
    EXPECT_GT(r.out.peak(), 0.01f);
    EXPECT_LT(r.rightPeak(), 1e-6f);
}

TEST(AudioInputSynth, EveryMeterReadHalvesThePeakHold)
{
    InputRig r;
    r.out.render(r.part);
    const float hold = r.part.peakHold();
    EXPECT_NEAR(hold, 0.5f, 0.01f); // the default thru (gain 1) passes the input's 0.5
    long length = 0;
    const char* level = r.part.getData(AudioInputSynth::kOutputLevel, length);
    EXPECT_EQ(length, 4);
    EXPECT_NE(level, nullptr);
    EXPECT_FLOAT_EQ(r.part.peakHold(), hold * 0.5f);
    (void)r.part.getData(AudioInputSynth::kDisplayState, length);
    EXPECT_EQ(length, 4);
    EXPECT_FLOAT_EQ(r.part.peakHold(), hold * 0.25f);
    const auto* info = reinterpret_cast<const std::int32_t*>(r.part.getData(AudioInputSynth::kDisplayInfo, length));
    ASSERT_EQ(length, 20);
    EXPECT_EQ(info[2], 1);
    EXPECT_EQ(r.part.getData(99, length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST(AudioInputSynthTool, PassesTheInputThroughItsVoices)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ZqNoteOn record = ZqNoteOn::fromMidi(60, 100);
    const QByteArray bytes(reinterpret_cast<const char*>(record.bytes()), ZqNoteOn::kBytes);
    const QString events = writeFile(dir, "events.txt", recordLine(0.05, bytes).toUtf8());
    const QString wav = dir.filePath("gate.wav");
    // Thru (5) off: all that sounds is the voice gating the input.
    const ToolRun run = runPart({ "AudioInputSynth", "--seconds", "0.8", "--in", "sine:330:-12", "--param", "5=0",
        "--events", events, "--out", wav, "--json" });
    ASSERT_EQ(run.exitCode, 0);
    expectCleanRealtime(run.json);
    EXPECT_GT(run.json.value("rms").toArray().at(0).toDouble(), 0.01);
    EXPECT_NEAR(pitchOf(wav, 250.0, 400.0, 0.2), 330.0, 330.0 * 0.005);
}

// The voice limit a host thread asks for is taken by the audio side, which
// allocates the voices: the sounding voices never pass the larger of the two
// limits asked, and once a block has run after the last change, the last.
TEST(AudioInputSynth, PolyphonyFromAHostThreadIsTakenByTheAudioSide)
{
    InputRig r;
    const auto sounding = [&] {
        int count = 0;
        for (ZqVoice* voice = r.part.voices(); voice; voice = voice->nextOfUser)
            count += voice->state > 1 ? 1 : 0;
        return count;
    };
    // 2 and 6 voices.
    const float two = 1.0f / 7.0f;
    const float six = 5.0f / 7.0f;
    // The larger of the two from the start (the default is 4).
    r.part.setParameter(AudioInputSynth::kPolyphony, six);
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    int most = 0;
    std::thread audio([&] {
        for (int i = 0; !done.load(std::memory_order_acquire); ++i) {
            r.out.render(r.part, kBlock);
            for (int n = 0; n < 4; ++n)
                r.note(36 + (4 * i + n) % 60);
            most = std::max(most, sounding());
            blocks.fetch_add(1, std::memory_order_release);
        }
    });
    for (int i = 0; i < 2000 || blocks.load(std::memory_order_acquire) < 200; ++i)
        r.part.setParameter(AudioInputSynth::kPolyphony, i % 2 == 0 ? six : two);
    r.part.setParameter(AudioInputSynth::kPolyphony, two);
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(r.part.maxVoices(), 2);
    EXPECT_GT(most, 0);
    EXPECT_LE(most, 6);
    // Every voice ends with the quick release; then a third note takes the place of the oldest.
    for (int key = 0; key < 128; ++key)
        r.raw(0x80, static_cast<unsigned char>(key), 0x80);
    for (int i = 0; i < 200 && r.part.voices(); ++i)
        r.out.render(r.part, kBlock);
    ASSERT_EQ(r.part.voices(), nullptr);
    for (int n = 0; n < 3; ++n)
        r.note(40 + n);
    EXPECT_EQ(sounding(), 2);
}
