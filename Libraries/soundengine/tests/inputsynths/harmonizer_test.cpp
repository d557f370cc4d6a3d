// The harmonizer: its tracker's decimation, the formant increment, the test
// tone, the overwritten outputs, note-offs, mono voices, and the pitch of its
// voices on a generated input through enginetool part, measured in python.
#include "modeltestsupport.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/parts/synths/harmonizer.h"

using namespace modeltest;

namespace
{

struct HarmonizerRig {
    explicit HarmonizerRig(float rate = 44100.0f)
        : stream(rate)
    {
    }
    // Fills both channels with a sine (or left only) and renders in place.
    long renderSine(double hz, bool stereoSame = true)
    {
        for (long i = 0; i < kBlock; ++i) {
            const auto s = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * static_cast<double>(at + i) / rate()));
            out.left[static_cast<std::size_t>(i)] = s;
            out.right[static_cast<std::size_t>(i)] = stereoSame ? s : 0.0f;
        }
        at += kBlock;
        float* buffers[2] = { out.left.data(), out.right.data() };
        long flags = qkDSP::kFlagOutputSilent;
        part.render(buffers, buffers, kBlock, flags, 0);
        return flags;
    }
    double rate() const { return stream.info.getSampleRate(); }
    void note(int key, int velocity = 100) { (void)part.midi(ZqNoteOn::fromMidi(key, velocity).bytes()); }

    Stream stream;
    ZqVoiceManager manager;
    Harmonizer part { nullptr, &stream.info, &manager };
    Outputs out;
    long at = 0;
};

QString noteEvents(const QTemporaryDir& dir, int key)
{
    ZqNoteOn record = ZqNoteOn::fromMidi(key, 127);
    const QByteArray bytes(reinterpret_cast<const char*>(record.bytes()), ZqNoteOn::kBytes);
    return writeFile(dir, "events.txt", recordLine(0.05, bytes).toUtf8());
}

} // namespace

TEST(Harmonizer, DecimatesTheTrackerAtEveryRate)
{
    const struct {
        float rate;
        int d;
    } rows[] = { { 44100.0f, 6 }, { 48000.0f, 6 }, { 96000.0f, 13 }, { 8000.0f, 1 }, { 6000.0f, 1 } };
    for (const auto& r : rows) {
        EXPECT_EQ(Harmonizer::decimationFor(r.rate), r.d) << r.rate;
        HarmonizerRig rig(r.rate);
        EXPECT_EQ(rig.part.decimation(), r.d);
        rig.note(60);
        for (int i = 0; i < 20; ++i)
            rig.renderSine(220.0);
        for (const float s : rig.out.left)
            ASSERT_TRUE(std::isfinite(s)) << r.rate;
    }
}

TEST(Harmonizer, FormantIncrementFollowsKeyAndShift)
{
    HarmonizerRig r;
    r.part.setParameter(Harmonizer::kKeyFormant, 0.0f);
    for (const int key : { 36, 60, 84 })
        EXPECT_FLOAT_EQ(r.part.formantIncrement(key), 0.5f) << key;
    r.part.setParameter(Harmonizer::kKeyFormant, 1.0f);
    EXPECT_NEAR(r.part.formantIncrement(72), 1.0f, 1e-5f);
    r.part.setParameter(Harmonizer::kFormant, 1.0f);
    EXPECT_NEAR(r.part.formantIncrement(60), 1.0f, 1e-5f);
}

TEST(Harmonizer, TheTestToneReplacesTheInput)
{
    HarmonizerRig r;
    r.part.setParameter(Harmonizer::kThru, 1.0f);
    r.part.setParameter(Harmonizer::kTest, 0.5f);
    r.part.reset(&r.stream.info);
    EXPECT_NEAR(r.part.testIncrement(), 1000.0f / 44100.0f, 1e-7f);
    const long flags = r.renderSine(220.0);
    EXPECT_EQ(flags & qkDSP::kFlagOutputSilent, 0);
    EXPECT_NEAR(r.out.peak(), 0.25f, 1e-3f);
    int crossings = 0;
    for (long i = 1; i < kBlock; ++i)
        crossings
            += (r.out.left[static_cast<std::size_t>(i - 1)] < 0.0f) != (r.out.left[static_cast<std::size_t>(i)] < 0.0f);
    EXPECT_NEAR(crossings, 2.0 * 1000.0 * kBlock / 44100.0, 1.5);
}

TEST(Harmonizer, WithoutThruOrVoicesTheOutputIsSilence)
{
    HarmonizerRig r;
    r.renderSine(220.0);
    EXPECT_EQ(r.out.peak(), 0.0f);
}

TEST(Harmonizer, ANoteOffAsNoteOnReleasesAndAMonoInputGivesEqualChannels)
{
    HarmonizerRig r;
    r.note(64);
    for (int i = 0; i < 10; ++i)
        r.renderSine(220.0);
    EXPECT_GT(r.out.peak(), 0.01f);
    EXPECT_EQ(r.out.left, r.out.right);
    const unsigned char off[4] = { 0x90, 64, 0, 0 };
    EXPECT_EQ(r.part.midi(off), 1);
    ASSERT_NE(r.part.voices(), nullptr);
    EXPECT_EQ(r.part.voices()->state, 1);
    for (int i = 0; i < 40 && r.part.voices(); ++i)
        r.renderSine(220.0);
    EXPECT_EQ(r.part.voices(), nullptr);
    const unsigned char secondChannel[4] = { 0x91, 64, 0, 0 };
    EXPECT_EQ(r.part.midi(secondChannel), 0);
}

TEST(HarmonizerTool, VoicesSoundAtTheirKeysDistanceFromKey60)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        int key;
        double hz;
    } cases[] = { { 60, 220.0 }, { 72, 440.0 }, { 48, 110.0 } };
    for (const auto& c : cases) {
        const QString wav = dir.filePath(QStringLiteral("harmonizer%1.wav").arg(c.key));
        const ToolRun run = runPart({ "Harmonizer", "--seconds", "1.0", "--in", "sine:220:-6", "--events",
            noteEvents(dir, c.key), "--out", wav, "--json" });
        ASSERT_EQ(run.exitCode, 0);
        expectCleanRealtime(run.json);
        EXPECT_NEAR(pitchOf(wav, c.hz * 0.75, c.hz * 1.25, 0.3), c.hz, c.hz * 0.005) << c.key;
    }
}

TEST(HarmonizerTool, TheTestToneIsOneKilohertzAtMinus12dB)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wav = dir.filePath("test.wav");
    // Two seconds: the thru glides up from 0 over the first tenth of a second.
    const ToolRun run
        = runPart({ "Harmonizer", "--seconds", "2.0", "--param", "0=1", "--param", "5=0.5", "--out", wav, "--json" });
    ASSERT_EQ(run.exitCode, 0);
    expectCleanRealtime(run.json);
    EXPECT_NEAR(pitchOf(wav, 800.0, 1200.0), 1000.0, 5.0);
    const double rms = run.json.value("rms").toArray().at(0).toDouble();
    EXPECT_NEAR(20.0 * std::log10(rms * std::sqrt(2.0)), -12.04, 0.2);
}
