// Vocal cords: note pitch and octave, the scoop, sustain, mono glides, the
// attack rates, pressure vibrato and the body corner; and middle C through
// enginetool part, measured in python.
#include "modeltestsupport.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/parts/synths/vocalcords.h"

using namespace modeltest;

namespace
{

struct Cords {
    Cords() { pitch(); }
    void pitch()
    {
        unsigned char record[20] = { 0x30, 2, 2, 0 };
        (void)part.midi(record);
    }
    void note(int key, int velocity = 100) { (void)part.midi(ZqNoteOn::fromMidi(key, velocity).bytes()); }
    void raw(unsigned char a, unsigned char b, unsigned char c)
    {
        const unsigned char m[4] = { a, b, c, 0 };
        (void)part.midi(m);
    }
    VocalCords::Voice* voice() { return part.voices() ? VocalCords::recordOf(part.voices()) : nullptr; }
    int count()
    {
        int n = 0;
        for (ZqVoice* v = part.voices(); v; v = v->nextOfUser)
            ++n;
        return n;
    }

    Stream stream;
    ZqVoiceManager manager;
    VocalCords part { nullptr, &stream.info, &manager };
    Outputs out;
};

} // namespace

TEST(VocalCords, NotePitchFollowsTheOctave)
{
    const struct {
        float octave;
        float hz;
    } rows[] = { { 0.5f, 261.62558f }, { 1.0f, 4.0f * 261.62558f }, { 0.0f, 261.62558f / 4.0f },
        { 0.75f, 2.0f * 261.62558f } };
    for (const auto& r : rows) {
        Cords c;
        c.part.setParameter(VocalCords::kOctave, r.octave);
        c.note(60);
        ASSERT_NE(c.voice(), nullptr);
        EXPECT_NEAR(c.voice()->f * 44100.0f, r.hz, r.hz * 1e-5f) << r.octave;
    }
}

TEST(VocalCords, ScoopZeroStartsAtPitchAndFallsNot)
{
    Cords c;
    c.part.setParameter(VocalCords::kScoop, 0.0f);
    EXPECT_FLOAT_EQ(c.part.scoop(), 1.0f);
    c.note(60);
    EXPECT_FLOAT_EQ(c.voice()->p, c.voice()->f);
    const float f = c.voice()->f;
    c.raw(0x80, 60, 64);
    EXPECT_FLOAT_EQ(c.voice()->f, f);
    // The default scoop starts below the pitch and falls at the release.
    Cords d;
    d.note(60);
    EXPECT_LT(d.voice()->p, d.voice()->f);
    const float g = d.voice()->f;
    d.raw(0x80, 60, 64);
    EXPECT_FLOAT_EQ(d.voice()->f, g * std::exp(-0.015f));
}

TEST(VocalCords, SustainKeepsAReleasedNoteUntilThePedalLifts)
{
    Cords c;
    c.raw(0xB0, 64, 127);
    c.note(60);
    c.out.render(c.part);
    c.raw(0x80, 60, 64);
    EXPECT_EQ(c.part.voices()->state, 2);
    for (int i = 0; i < 10; ++i)
        c.out.render(c.part);
    EXPECT_GT(c.out.peak(), 0.001f);
    c.raw(0xB0, 64, 0);
    EXPECT_EQ(c.part.voices()->state, 1);
    EXPECT_FLOAT_EQ(c.voice()->levelRate, 0.01f);
    for (int i = 0; i < 20 && c.part.voices(); ++i)
        c.out.render(c.part);
    EXPECT_EQ(c.part.voices(), nullptr);
}

TEST(VocalCords, MonoGlidesBetweenHeldNotesAndAttacksFast)
{
    Cords c;
    c.part.setParameter(VocalCords::kMono, 1.0f);
    c.note(60);
    EXPECT_FLOAT_EQ(c.voice()->levelRate, 2000.0f / 44100.0f);
    c.out.render(c.part);
    c.note(64);
    EXPECT_EQ(c.count(), 1);
    EXPECT_EQ(c.voice()->note, 64);
    const float before = c.voice()->p;
    for (int i = 0; i < 20; ++i)
        c.out.render(c.part);
    EXPECT_GT(c.voice()->p, before); // the glide carries the pitch up
    EXPECT_NEAR(c.voice()->p, c.part.noteFrequency(64), c.part.noteFrequency(64) * 0.03f);
    c.raw(0x80, 64, 64);
    EXPECT_EQ(c.voice()->note, 60);
    EXPECT_EQ(c.part.voices()->state, 4);
    c.raw(0x80, 60, 64);
    EXPECT_EQ(c.part.voices()->state, 1);
    // Poly notes attack with 100 / sr.
    Cords poly;
    poly.note(60);
    poly.note(64);
    EXPECT_EQ(poly.count(), 2);
    EXPECT_FLOAT_EQ(poly.voice()->levelRate, 100.0f / 44100.0f);
}

TEST(VocalCords, PressureVibratoAndBodyCorner)
{
    Cords c;
    c.part.setParameter(VocalCords::kVibAT, 1.0f);
    c.part.setParameter(VocalCords::kVibDepth, 0.0f);
    c.note(60);
    c.raw(0xD0, 127, 0);
    c.out.render(c.part);
    EXPECT_FLOAT_EQ(c.voice()->vibDepth, 0.06f);
    c.part.setParameter(VocalCords::kBody, 0.0f);
    EXPECT_NEAR(c.part.bodyCorner(), 602.0f, 0.5f);
    c.part.setParameter(VocalCords::kBody, 1.0f);
    EXPECT_NEAR(c.part.bodyCorner(), 67.0f, 0.5f);
    EXPECT_FLOAT_EQ(VocalCords::onePoleFreq(0.0f), 0.0f);
    // Unhandled records play nothing.
    const unsigned char slice[4] = { 0x60, 60, 100, 0 };
    EXPECT_EQ(c.part.midi(slice), 0);
}

TEST(VocalCordsTool, Note60SoundsAtMiddleC)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ZqNoteOn record = ZqNoteOn::fromMidi(60, 100);
    const QByteArray bytes(reinterpret_cast<const char*>(record.bytes()), ZqNoteOn::kBytes);
    const QString events = writeFile(dir, "events.txt", recordLine(0.0, bytes).toUtf8());
    const QString wav = dir.filePath("cords.wav");
    // No vibrato or jitter: one steady pitch to measure.
    const ToolRun run = runPart({ "VocalCords", "--seconds", "1.0", "--events", events, "--param", "VibDepth=0",
        "--param", "Jitter=0", "--out", wav, "--json" });
    ASSERT_EQ(run.exitCode, 0);
    expectCleanRealtime(run.json);
    EXPECT_GT(run.json.value("rms").toArray().at(0).toDouble(), 0.001);
    EXPECT_NEAR(pitchOf(wav, 200.0, 320.0, 0.3), 261.63, 261.63 * 0.005);
}
