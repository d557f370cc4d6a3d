// The tonewheel organ on sets the tests make: its pitch record, leakage and
// drawbar tables, the channel it listens on, the checks of a set's layout
// (a refused set leaves the old one playing), a held key's wheels at its
// drawbars' footages and levels (the spectrum of a set whose every wheel has
// a pitch of its own), the fold-back at the set's ends, the key click and
// the leakage beneath, and its pitch through enginetool part, measured in python.
#include "modeltestsupport.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/parts/synths/tonewheelorgan.h"
#include "ulvo/realtimescope.h"

#include <atomic>
#include <thread>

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
    // A drawbar's gain is the level of its setting 0..8, whichever drawbar it is.
    const int levels[9] = { 0, 100, 140, 200, 280, 400, 560, 790, 1120 };
    for (int setting = 0; setting <= 8; ++setting) {
        o.organ.setParameter(0, static_cast<float>(setting) / 8.0f);
        o.organ.setParameter(8, static_cast<float>(setting) / 8.0f);
        EXPECT_EQ(o.organ.drawbarGain(0), levels[setting]) << setting;
        EXPECT_EQ(o.organ.drawbarGain(8), levels[setting]) << setting;
    }
    EXPECT_EQ(o.organ.drawbarGain(2), 1120); // "8'" defaults to full
    EXPECT_EQ(o.organ.drawbarGain(3), 0);
    o.organ.setParameter(TonewheelOrgan::kKeyClick, 1.0f);
    EXPECT_FLOAT_EQ(o.organ.keyClickGain(), 4.0f * std::ldexp(1.0f, -31));
}

// A set in which wheel w is a sine of 25 (w + 3) Hz at 44.1 kHz and `amplitude`:
// every group loops over 1764 frames, a whole number of each wheel's periods.
constexpr int kWheelLoop = 1764;
constexpr double kWheelAmplitude = 8000.0;
double wheelHz(int wheel)
{
    return 25.0 * (wheel + 3);
}

QByteArray makeWheelSet()
{
    const int header = TonewheelOrgan::kHeaderBytes / 2;
    QByteArray bytes(TonewheelOrgan::kHeaderBytes, '\0');
    std::vector<std::int16_t> samples;
    for (int i = 0; i < TonewheelOrgan::kGroups; ++i) {
        const std::int32_t start = header + static_cast<std::int32_t>(samples.size());
        const std::int32_t loop = kWheelLoop * TonewheelOrgan::kTracks;
        std::memcpy(bytes.data() + 16 + 4 * i, &start, 4);
        std::memcpy(bytes.data() + 64 + 4 * i, &loop, 4);
        for (int f = 0; f < kWheelLoop; ++f) {
            for (int t = 0; t < TonewheelOrgan::kTracks; ++t) {
                const int wheel = t * TonewheelOrgan::kGroups + i;
                samples.push_back(static_cast<std::int16_t>(
                    std::lround(kWheelAmplitude * std::sin(2.0 * M_PI * wheelHz(wheel) * f / 44100.0))));
            }
        }
    }
    bytes.append(reinterpret_cast<const char*>(samples.data()), static_cast<int>(samples.size() * 2));
    return bytes;
}

// The amplitude of `hz` (Goertzel) over the whole loops of the set in `x`,
// so that no other wheel leaks into it.
double amplitudeAt(const std::vector<float>& x, double hz, double rate = 44100.0)
{
    const double w = 2.0 * M_PI * hz / rate;
    double s1 = 0.0, s2 = 0.0;
    const std::size_t frames = x.size() / kWheelLoop * kWheelLoop;
    for (std::size_t i = 0; i < frames; ++i) {
        const double s0 = x[i] + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(frames);
}

// Renders `seconds` into one channel after `warm` blocks.
std::vector<float> renderSeconds(TonewheelOrgan& organ, double seconds, int warm = 4)
{
    Outputs out;
    for (int b = 0; b < warm; ++b)
        out.render(organ);
    std::vector<float> all;
    while (all.size() < static_cast<std::size_t>(seconds * 44100.0)) {
        out.render(organ);
        all.insert(all.end(), out.left.begin(), out.left.end());
    }
    return all;
}

// What a wheel at `gain` gives: its samples times the gain, 1e-9 and the two half steps.
double expectedAmplitude(int gain)
{
    return 2.0 * kWheelAmplitude * gain * 1e-9;
}

const unsigned char kNoteOn60[4] = { 0x90, 60, 100, 0 };

TEST(TonewheelOrgan, AHeldKeySoundsEachDrawbarsWheelAtItsLevel)
{
    Organ o;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(load(o.organ, writeFile(dir, "wheels.twh", makeWheelSet())));
    // 16' to 1' at settings 8, 7, 6, 5, 4, 3, 2, 1, 8.
    const int settings[9] = { 8, 7, 6, 5, 4, 3, 2, 1, 8 };
    const int levels[9] = { 0, 100, 140, 200, 280, 400, 560, 790, 1120 };
    for (int d = 0; d < 9; ++d)
        o.organ.setParameter(d, static_cast<float>(settings[d]) / 8.0f);
    // Silent with no key held (and no leakage).
    const std::vector<float> before = renderSeconds(o.organ, 0.2);
    EXPECT_LT(*std::max_element(before.begin(), before.end()), 1e-7f);
    ASSERT_EQ(o.organ.midi(kNoteOn60), 1);
    const std::vector<float> held = renderSeconds(o.organ, 0.4);
    // Middle C's footages: wheels 24, 43, 36, 48, 55, 60, 64, 67 and 72.
    const int wheels[9] = { 24, 43, 36, 48, 55, 60, 64, 67, 72 };
    for (int d = 0; d < 9; ++d) {
        EXPECT_EQ(TonewheelOrgan::wheelOf(60, d), wheels[d]) << d;
        const double level
            = 20.0 * std::log10(amplitudeAt(held, wheelHz(wheels[d])) / expectedAmplitude(levels[settings[d]]));
        EXPECT_NEAR(level, 0.0, 0.15) << "drawbar " << d << " wheel " << wheels[d];
    }
    // Wheels no drawbar reaches stay silent.
    for (const int quiet : { 0, 30, 37, 61, 90 })
        EXPECT_LT(amplitudeAt(held, wheelHz(quiet)), expectedAmplitude(1)) << quiet;
    // The key up: the wheels stop sounding.
    const unsigned char off[4] = { 0x80, 60, 0, 0 };
    ASSERT_EQ(o.organ.midi(off), 1);
    const std::vector<float> after = renderSeconds(o.organ, 0.2);
    EXPECT_LT(amplitudeAt(after, wheelHz(36)), expectedAmplitude(1));
}

TEST(TonewheelOrgan, FootagesFoldBackAtTheEndsOfTheWheelSet)
{
    struct Row {
        int note, drawbar, wheel;
    };
    // Wheel 0 is note 24, wheel 95 note 119: beyond them a footage sounds an octave (or more) nearer.
    for (const Row& r : { Row { 24, 0, 0 }, Row { 30, 0, 6 }, Row { 36, 0, 0 }, Row { 24, 2, 0 }, Row { 12, 2, 0 },
             Row { 119, 2, 95 }, Row { 119, 3, 95 }, Row { 119, 8, 95 }, Row { 119, 1, 90 }, Row { 100, 8, 88 },
             Row { 0, 0, 0 }, Row { 127, 8, 91 } })
        EXPECT_EQ(TonewheelOrgan::wheelOf(r.note, r.drawbar), r.wheel) << r.note << " " << r.drawbar;
    // Two footages on one wheel add up: the lowest key's 16' and 8'.
    Organ o;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(load(o.organ, writeFile(dir, "wheels.twh", makeWheelSet())));
    o.organ.setParameter(0, 1.0f);
    const unsigned char low[4] = { 0x90, 24, 100, 0 };
    ASSERT_EQ(o.organ.midi(low), 1);
    const std::vector<float> held = renderSeconds(o.organ, 0.4);
    EXPECT_EQ(o.organ.wheelGain(0), 2 * 1120);
    EXPECT_NEAR(20.0 * std::log10(amplitudeAt(held, wheelHz(0)) / expectedAmplitude(2 * 1120)), 0.0, 0.15);
}

TEST(TonewheelOrgan, TheLeakageSoundsBeneathAndTheKeyClickOnTheAttack)
{
    Organ o;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(load(o.organ, writeFile(dir, "wheels.twh", makeWheelSet())));
    o.organ.setParameter(TonewheelOrgan::kLeakage, 1.0f);
    ASSERT_EQ(o.organ.midi(kNoteOn60), 1);
    const std::vector<float> held = renderSeconds(o.organ, 0.4);
    // The 8' wheel at its level over the leakage, every other wheel at the leakage's 50.
    EXPECT_NEAR(20.0 * std::log10(amplitudeAt(held, wheelHz(36)) / expectedAmplitude(1120 + 50)), 0.0, 0.15);
    for (const int other : { 0, 35, 37, 95 })
        EXPECT_NEAR(20.0 * std::log10(amplitudeAt(held, wheelHz(other)) / expectedAmplitude(50)), 0.0, 0.3) << other;

    // Key click: with every drawbar in and no leakage only the click sounds, on the attack alone.
    for (const float click : { 0.0f, 1.0f }) {
        Organ quiet;
        ASSERT_TRUE(load(quiet.organ, dir.filePath("wheels.twh")));
        for (int d = 0; d < 9; ++d)
            quiet.organ.setParameter(d, 0.0f);
        quiet.organ.setParameter(TonewheelOrgan::kKeyClick, click);
        Outputs out;
        out.render(quiet.organ);
        ASSERT_EQ(quiet.organ.midi(kNoteOn60), 1);
        const long flags = out.render(quiet.organ);
        const float first = *std::max_element(out.left.begin(), out.left.begin() + 44);
        // 10 ms: 441 frames of the 512-frame block.
        const float tail = *std::max_element(out.left.begin() + 442, out.left.end());
        if (click > 0.0f) {
            EXPECT_GT(first, 0.05f);
            EXPECT_LE(first, TonewheelOrgan::kClickPeak);
            EXPECT_EQ(flags & qkDSP::kFlagOutputSilent, 0);
        } else {
            EXPECT_EQ(first, 0.0f);
        }
        EXPECT_EQ(tail, 0.0f) << click;
    }
}

// Keys pressed and released on a render thread while the control side moves
// the drawbars: render and midi allocate, lock and log nothing.
TEST(TonewheelOrgan, KeysAndDrawbarsMoveWhileRenderingWithoutAllocating)
{
    Organ o;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(load(o.organ, writeFile(dir, "wheels.twh", makeWheelSet())));
    o.organ.setParameter(TonewheelOrgan::kKeyClick, 1.0f);
    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    bool finite = true;
    std::thread audio([&] {
        Outputs out;
        const ulvo::RealtimeScope scope;
        for (int i = 0; !stop.load(std::memory_order_acquire); ++i) {
            const unsigned char key[4] = { static_cast<unsigned char>(i % 3 == 2 ? 0x80 : 0x90),
                static_cast<unsigned char>(36 + i % 48), 100, 0 };
            o.organ.midi(key);
            out.render(o.organ);
            for (const float v : out.left)
                finite = finite && std::isfinite(v);
            blocks.fetch_add(1, std::memory_order_release);
        }
        counts = scope.counts();
    });
    for (int i = 0; i < 2000 || blocks.load(std::memory_order_acquire) < 200; ++i)
        o.organ.setParameter(i % 9, static_cast<float>(i % 9) / 8.0f);
    stop.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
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
