// The physical model: its parameter derivations, releases, the loop's length
// and all-pass share, the first period, a map without the note's zone, a
// failed load, and the strings' pitch on a generated sample map through
// enginetool part, measured in python.
#include "modeltestsupport.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/parts/synths/physicalmodel.h"

#include <cstring>

using namespace modeltest;

namespace
{

// A short noise burst and a map playing it on the keys given.
QString makeMap(const QTemporaryDir& dir, const QString& name, const QString& keys = "lokey=0 hikey=127")
{
    const QString burst = dir.filePath("burst.wav");
    if (!QFile::exists(burst)) {
        QProcess sox;
        sox.start(
            "sox", { "-n", "-r", "44100", "-b", "16", "-c", "1", burst, "synth", "0.02", "whitenoise", "vol", "0.5" });
        EXPECT_TRUE(sox.waitForFinished(30000));
        EXPECT_EQ(sox.exitCode(), 0);
    }
    return writeFile(dir, name, ("<region> sample=burst.wav " + keys + "\n").toUtf8());
}

struct Strings {
    Stream stream;
    ZqVoiceManager manager;
    ZqContent content;
    PhysicalModel part { nullptr, &stream.info, &manager, &content };
    Outputs out;

    bool load(const QString& path)
    {
        const QByteArray bytes = path.toUtf8();
        return part.setData(PhysicalModel::kContent, bytes.constData(), bytes.size() + 1);
    }
    void note(int key, int velocity = 100)
    {
        const unsigned char m[4] = { 0x90, static_cast<unsigned char>(key), static_cast<unsigned char>(velocity), 0 };
        (void)part.midi(m);
    }
    PhysicalModel::Voice* voice() { return part.voices() ? PhysicalModel::recordOf(part.voices()) : nullptr; }
};

bool mapIsLoaded(const ZqContent& content, const QString& path)
{
    const QByteArray name = path.toUtf8();
    for (const ZqContentItem* item = content.firstLoaded(); item; item = ZqContent::nextLoaded(item)) {
        if (std::strcmp(item->name(), name.constData()) == 0)
            return true;
    }
    return false;
}

} // namespace

TEST(PhysicalModel, DerivesDampingStretchAndTransposition)
{
    Strings s;
    EXPECT_FLOAT_EQ(s.part.transposition(), 0.0f);
    EXPECT_FLOAT_EQ(s.part.stretch(), 0.0f);
    const struct {
        float v, d;
    } rows[] = { { 1.0f, 1.0f }, { 0.0f, 0.1f }, { 0.95f, 0.955f } };
    for (const auto& r : rows) {
        s.part.setParameter(PhysicalModel::kDamping, r.v);
        EXPECT_FLOAT_EQ(s.part.dampingCoefficient(), r.d) << r.v;
    }
    EXPECT_EQ(s.part.cache().bufferSize(), 2205);
    EXPECT_EQ(s.part.cache().createdCount(), PhysicalModel::kBuffers);
}

TEST(PhysicalModel, TheLoopTakesTheFirstPeriodFromTheExcitationAlone)
{
    Strings s;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(s.load(makeMap(dir, "all.sfz")));
    s.part.setParameter(PhysicalModel::kDamping, 1.0f); // no low-pass delay
    s.note(40); // 82.4 Hz: a period of 535 frames, longer than a block
    s.out.render(s.part);
    ASSERT_NE(s.voice(), nullptr);
    const float period = 44100.0f / (440.0f * std::exp((40 - 69) * 0.0577622f));
    EXPECT_EQ(s.voice()->length, static_cast<int>(period - 0.5f));
    EXPECT_EQ(s.voice()->feedback, 0.0f);
    s.out.render(s.part);
    EXPECT_EQ(s.voice()->feedback, 1.0f);
    // Inharmonic moves whole samples of the period into the all-pass.
    Strings t;
    ASSERT_TRUE(t.load(makeMap(dir, "all.sfz")));
    t.part.setParameter(PhysicalModel::kDamping, 1.0f);
    t.part.setParameter(PhysicalModel::kInharmonic, 1.0f);
    t.note(40);
    t.out.render(t.part);
    EXPECT_EQ(t.voice()->length, static_cast<int>(period - 0.5f - std::floor(0.5f * period)));
    // A note below 20 Hz is held at the buffer.
    Strings low;
    ASSERT_TRUE(low.load(makeMap(dir, "all.sfz")));
    low.note(1);
    low.out.render(low.part);
    EXPECT_EQ(low.voice()->length, 2205 - 2);
}

TEST(PhysicalModel, ReleasesFadeAndAFastKillFadesFaster)
{
    Strings s;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(s.load(makeMap(dir, "all.sfz")));
    const struct {
        unsigned char velocity;
        float decay;
    } rows[] = { { 0x80, 0.99f }, { 64, 0.999f } };
    for (const auto& r : rows) {
        s.part.reset(&s.stream.info);
        s.note(60);
        s.out.render(s.part);
        const unsigned char off[4] = { 0x80, 60, r.velocity, 0 };
        EXPECT_EQ(s.part.midi(off), 1);
        EXPECT_FLOAT_EQ(s.voice()->decay, r.decay);
        EXPECT_FALSE(s.voice()->held);
    }
    for (int i = 0; i < 100 && s.part.voices(); ++i)
        s.out.render(s.part);
    EXPECT_EQ(s.part.voices(), nullptr);
    EXPECT_EQ(s.part.cache().freeCount(), PhysicalModel::kBuffers); // the line went back
}

TEST(PhysicalModel, AReplacedMapWaitsWhileAVoicePlaysIt)
{
    Strings s;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = makeMap(dir, "a.sfz");
    ASSERT_TRUE(s.load(a));
    s.note(60);
    s.out.render(s.part);
    ASSERT_TRUE(s.load(makeMap(dir, "b.sfz")));
    auto idles = [&] {
        for (int i = 0; i <= ZqContent::IDLES_BEFORE_UNLOAD + 2; ++i)
            s.content.idle();
    };
    s.out.render(s.part);
    idles();
    EXPECT_TRUE(mapIsLoaded(s.content, a)); // the held string still reads it
    const unsigned char kill[4] = { 0x80, 60, 0x80, 0 };
    EXPECT_EQ(s.part.midi(kill), 1);
    for (int i = 0; i < 100 && s.part.voices(); ++i)
        s.out.render(s.part);
    ASSERT_EQ(s.part.voices(), nullptr);
    s.out.render(s.part);
    idles();
    EXPECT_FALSE(mapIsLoaded(s.content, a));
}

TEST(PhysicalModel, NoZoneNoVoiceAndAFailedLoadKeepsTheMap)
{
    Strings s;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString map = makeMap(dir, "c.sfz", "lokey=60 hikey=60");
    ASSERT_TRUE(s.load(map));
    s.note(40);
    EXPECT_EQ(s.part.voices(), nullptr);
    EXPECT_FALSE(s.load(dir.filePath("missing.sfz")));
    long length = 0;
    EXPECT_STREQ(s.part.getData(PhysicalModel::kContent, length), map.toUtf8().constData());
    s.note(60);
    ASSERT_NE(s.part.voices(), nullptr);
    EXPECT_EQ(s.out.render(s.part) & qkDSP::kFlagOutputSilent, 0);
    // Without content a note is consumed silently; other statuses are not taken.
    Strings empty;
    empty.note(60);
    EXPECT_EQ(empty.part.voices(), nullptr);
    const unsigned char slice[4] = { 0x60, 60, 100, 0 };
    EXPECT_EQ(empty.part.midi(slice), 0);
}

TEST(PhysicalModelTool, StringsSoundAtTheirNotesPitch)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString map = makeMap(dir, "all.sfz");
    for (const int key : { 40, 48, 57, 69, 80 }) {
        const double hz = 440.0 * std::pow(2.0, (key - 69) / 12.0);
        ZqNoteOn record = ZqNoteOn::fromMidi(key, 100);
        const QByteArray bytes(reinterpret_cast<const char*>(record.bytes()), ZqNoteOn::kBytes);
        const QString events = writeFile(dir, "events.txt", recordLine(0.0, bytes).toUtf8());
        const QString wav = dir.filePath(QStringLiteral("string%1.wav").arg(key));
        const ToolRun run = runPart({ "PhysicalModel", "--seconds", "0.6", "--data", "3=text:" + map, "--events",
            events, "--out", wav, "--json" });
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.json.value("dataAccepted").toArray().at(0).toBool());
        expectCleanRealtime(run.json);
        EXPECT_NEAR(pitchOf(wav, hz * 0.85, hz * 1.15, 0.1), hz, hz * 0.01) << key;
    }
}
