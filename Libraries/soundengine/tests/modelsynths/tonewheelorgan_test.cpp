// The tonewheel organ on sets the tests make: its pitch record, leakage and
// drawbar tables, the channel it listens on, the checks of a set's layout
// (a refused set leaves the old one playing), and its pitch through
// enginetool part, measured in python.
#include "modeltestsupport.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/parts/synths/tonewheelorgan.h"

#include <cstring>

using namespace modeltest;

namespace
{

constexpr float kLnSemi = 0.057762265f;

// A set whose group 0 plays a sine of `period` frames on all 8 tracks; the
// other groups are one silent frame. `patch` may spoil the header.
QByteArray makeSet(int period = 100, float tuning = 0.0f, int spoilStart = -1, int spoilLoop = -1)
{
    const int groupZeroUnits = period * TonewheelOrgan::kTracks;
    const int header = TonewheelOrgan::kHeaderBytes / 2;
    QByteArray bytes(TonewheelOrgan::kHeaderBytes, '\0');
    std::memcpy(bytes.data() + 4, &tuning, sizeof tuning);
    std::vector<std::int16_t> samples;
    for (int f = 0; f < period; ++f) {
        const auto s = static_cast<std::int16_t>(16000.0 * std::sin(2.0 * M_PI * f / period));
        for (int t = 0; t < TonewheelOrgan::kTracks; ++t)
            samples.push_back(s);
    }
    samples.resize(samples.size() + 11 * TonewheelOrgan::kTracks, 0);
    for (int i = 0; i < TonewheelOrgan::kGroups; ++i) {
        std::int32_t start = i == 0 ? header : header + groupZeroUnits + (i - 1) * TonewheelOrgan::kTracks;
        std::int32_t loop = i == 0 ? groupZeroUnits : TonewheelOrgan::kTracks;
        if (i == 3 && spoilStart >= 0)
            start = spoilStart;
        if (i == 3 && spoilLoop >= 0)
            loop = spoilLoop;
        std::memcpy(bytes.data() + 16 + 4 * i, &start, 4);
        std::memcpy(bytes.data() + 64 + 4 * i, &loop, 4);
    }
    bytes.append(reinterpret_cast<const char*>(samples.data()), static_cast<int>(samples.size() * 2));
    return bytes;
}

QByteArray pitchRecord(float bend, float transpose)
{
    QByteArray record(20, '\0');
    record[0] = 0x30;
    record[1] = 2;
    record[2] = 2;
    std::memcpy(record.data() + 4, &bend, 4);
    std::memcpy(record.data() + 8, &transpose, 4);
    return record;
}

bool load(TonewheelOrgan& organ, const QString& path)
{
    const QByteArray text = path.toUtf8();
    return organ.setData(TonewheelOrgan::kContent, text.constData(), text.size() + 1);
}

struct Organ {
    Stream stream;
    ZqContent content;
    TonewheelOrgan organ { nullptr, &stream.info, &content };
};

} // namespace

TEST(TonewheelOrgan, PitchRecordsLeakageAndDrawbars)
{
    Organ o;
    const struct {
        float bend, transpose, factor;
    } pitches[] = {
        { -1.0f, 0.0f, 0.01f * std::exp(-2.0f * kLnSemi) },
        { 0.0f, 0.0f, 1.0f },
        { 0.5f, 1.0f, std::exp(2.0f * kLnSemi) },
        { -0.5f, 0.0f, std::exp(-kLnSemi) * (0.5f * 0.99f + 0.01f) },
    };
    for (const auto& p : pitches) {
        const QByteArray record = pitchRecord(p.bend, p.transpose);
        EXPECT_EQ(o.organ.midi(reinterpret_cast<const unsigned char*>(record.constData())), 1);
        EXPECT_NEAR(o.organ.pitchFactor(), p.factor, 1e-6f) << p.bend;
    }
    o.organ.setParameter(TonewheelOrgan::kLeakage, 0.0f);
    EXPECT_EQ(o.organ.leakage(), 0);
    o.organ.setParameter(TonewheelOrgan::kLeakage, 1.0f);
    EXPECT_EQ(o.organ.leakage(), 50);
    o.organ.setParameter(3, 1.0f);
    EXPECT_EQ(o.organ.drawbarGain(3), 200 * 8);
    EXPECT_EQ(o.organ.drawbarGain(2), 140 * 8); // "8'" defaults to full
    o.organ.setParameter(TonewheelOrgan::kKeyClick, 1.0f);
    EXPECT_FLOAT_EQ(o.organ.keyClickGain(), 4.0f * std::ldexp(1.0f, -31));
}

TEST(TonewheelOrgan, TakesNotesOnTheFirstChannelOnly)
{
    Organ o;
    const unsigned char second[4] = { 0x91, 60, 100, 0 };
    EXPECT_EQ(o.organ.midi(second), 0);
    EXPECT_EQ(o.organ.heldNotes().count(), 0);
    const unsigned char first[4] = { 0x90, 60, 100, 0 };
    EXPECT_EQ(o.organ.midi(first), 1);
    EXPECT_TRUE(o.organ.heldNotes().noteIsHeld(60));
    const unsigned char off[4] = { 0x80, 60, 0, 0 };
    EXPECT_EQ(o.organ.midi(off), 1);
    EXPECT_EQ(o.organ.heldNotes().count(), 0);
    const unsigned char allOff[4] = { 0xB0, 123, 0, 0 };
    EXPECT_EQ(o.organ.midi(first), 1);
    EXPECT_EQ(o.organ.midi(allOff), 1);
    EXPECT_EQ(o.organ.heldNotes().count(), 0);
}

TEST(TonewheelOrgan, SilentWithoutASetAndLeakageSoundsWithOne)
{
    Organ o;
    Outputs out;
    EXPECT_EQ(out.render(o.organ), qkDSP::kFlagOutputSilent);
    EXPECT_EQ(out.peak(), 0.0f);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(load(o.organ, writeFile(dir, "set.twh", makeSet())));
    // Leakage 0: every gain is 0 and nothing sounds.
    EXPECT_EQ(out.render(o.organ), qkDSP::kFlagOutputSilent);
    o.organ.setParameter(TonewheelOrgan::kLeakage, 1.0f);
    EXPECT_EQ(out.render(o.organ) & qkDSP::kFlagOutputSilent, 0);
    out.render(o.organ);
    // 8 tracks of 16000 at gain 50, scaled by 1e-9, two half steps per frame.
    EXPECT_NEAR(out.peak(), 2.0f * 8 * 16000 * 50 * 1e-9f, 2e-4f);
    long length = 0;
    EXPECT_STREQ(o.organ.getData(TonewheelOrgan::kContent, length), dir.filePath("set.twh").toUtf8().constData());
}

TEST(TonewheelOrgan, RefusesABadLayoutAndKeepsTheOldSetPlaying)
{
    Organ o;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = writeFile(dir, "good.twh", makeSet());
    ASSERT_TRUE(load(o.organ, good));
    o.organ.setParameter(TonewheelOrgan::kLeakage, 1.0f);
    Outputs out;
    out.render(o.organ);
    const struct {
        const char* name;
        QByteArray bytes;
    } bad[] = {
        { "beyond.twh", makeSet(100, 0.0f, 1 << 20) },
        { "loop7.twh", makeSet(100, 0.0f, -1, 7) },
        { "loop0.twh", makeSet(100, 0.0f, -1, 0) },
        { "longloop.twh", makeSet(100, 0.0f, -1, 1 << 20) },
        { "tuning.twh", makeSet(100, std::nanf("")) },
        { "short.twh", QByteArray(40, '\x01') },
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(load(o.organ, writeFile(dir, b.name, b.bytes))) << b.name;
        long length = 0;
        EXPECT_STREQ(o.organ.getData(TonewheelOrgan::kContent, length), good.toUtf8().constData()) << b.name;
        EXPECT_EQ(out.render(o.organ) & qkDSP::kFlagOutputSilent, 0) << b.name;
        EXPECT_GT(out.peak(), 0.001f) << b.name;
    }
    EXPECT_FALSE(load(o.organ, dir.filePath("missing.twh")));
    EXPECT_EQ(TonewheelOrgan::checkSet(
                  nullptr, 0, *std::make_unique<std::array<TonewheelOrgan::Group, 12>>(), *std::make_unique<float>()),
        TonewheelOrgan::SetCheck::TooShort);
}

TEST(TonewheelOrgan, AReplacedSetIsReleasedOnceRenderLetsGo)
{
    Organ o;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(load(o.organ, writeFile(dir, "a.twh", makeSet(100))));
    Outputs out;
    out.render(o.organ);
    ASSERT_TRUE(load(o.organ, writeFile(dir, "b.twh", makeSet(50))));
    const ZqContentItem* a = o.content.firstLoaded();
    while (a && std::strcmp(a->name(), dir.filePath("a.twh").toUtf8().constData()) != 0)
        a = ZqContent::nextLoaded(a);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->refCount(), 1); // still the organ's while render plays it
    out.render(o.organ); // takes b up, hands a to the deferred release
    for (int i = 0; i <= ZqContent::IDLES_BEFORE_UNLOAD + 2; ++i)
        o.content.idle();
    bool stillLoaded = false;
    for (const ZqContentItem* item = o.content.firstLoaded(); item; item = ZqContent::nextLoaded(item))
        stillLoaded = stillLoaded || std::strcmp(item->name(), dir.filePath("a.twh").toUtf8().constData()) == 0;
    EXPECT_FALSE(stillLoaded);
}

TEST(TonewheelOrgan, FastRatiosAndLongBlocksStayInsideTheRing)
{
    Stream stream(22050.0f, 256);
    ZqContent content;
    TonewheelOrgan organ(nullptr, &stream.info, &content);
    EXPECT_EQ(organ.ringSize(), static_cast<std::size_t>(256 * TonewheelOrgan::kMaxRatio) + 8);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(load(organ, writeFile(dir, "fast.twh", makeSet(100, 1.0f))));
    organ.setParameter(TonewheelOrgan::kLeakage, 1.0f);
    const QByteArray up = pitchRecord(1.0f, 24.0f);
    ASSERT_EQ(organ.midi(reinterpret_cast<const unsigned char*>(up.constData())), 1);
    Outputs out(1000);
    for (int i = 0; i < 20; ++i)
        out.render(organ, 1000);
    EXPECT_NEAR(organ.rateFactor(), std::exp(1.0f) * 2.0f, 1e-4f);
    for (const float s : out.left)
        ASSERT_TRUE(std::isfinite(s) && std::fabs(s) < 0.1f);
}

TEST(TonewheelOrganTool, ResamplesTheSetToTheOutputRateAndBends)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 441 Hz recorded at 44.1 kHz, played at 48 kHz.
    const QString set = writeFile(dir, "sine441.twh", makeSet(100));
    const struct {
        float bend;
        double hz;
    } cases[] = { { 0.0f, 441.0 }, { 1.0f, 441.0 * std::pow(2.0, 2.0 / 12.0) } };
    for (const auto& c : cases) {
        // After the patch's own pitch record of its first block.
        const QString events = writeFile(dir, "events.txt", recordLine(0.02, pitchRecord(c.bend, 0.0f)).toUtf8());
        const QString wav = dir.filePath(QStringLiteral("organ%1.wav").arg(c.bend));
        const ToolRun run = runPart({ "TonewheelOrgan", "--rate", "48000", "--seconds", "0.6", "--param", "Leakage=1",
            "--data", "11=text:" + set, "--events", events, "--out", wav, "--json" });
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.json.value("dataAccepted").toArray().at(0).toBool());
        expectCleanRealtime(run.json);
        EXPECT_NEAR(pitchOf(wav, c.hz * 0.8, c.hz * 1.2), c.hz, c.hz * 0.005) << c.bend;
    }
}
