// The least stereo reverb and vacuum delay parts on the reverb cores: their
// parameter tables and derived values, renders under the real-time scope
// (clean, finite, tails free of denormals), 'rset' clearing the reverb's tail
// and controller 120 clearing the delay's lines, and both parts through
// enginetool part.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/stereoreverb.h"
#include "soundengine/parts/effects/vacuumdelay.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef ULVO_ENGINETOOL_PATH
#include "testsupport/besideprogram.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#endif

namespace
{

constexpr long kBlock = 256;

// Renders `frames` frames of two channels through `part` in place, in
// blocks of kBlock, with input flags `inFlags`.
template <typename Part> void renderThrough(Part& part, std::vector<float>& l, std::vector<float>& r, long inFlags = 0)
{
    for (std::size_t at = 0; at < l.size(); at += kBlock) {
        const long n = static_cast<long>(std::min<std::size_t>(kBlock, l.size() - at));
        float* io[2] = { l.data() + at, r.data() + at };
        long flags = inFlags;
        part.render(io, io, n, flags, 0);
    }
}

// Non-finite or denormal samples.
long badSamples(const std::vector<float>& v)
{
    return std::count_if(
        v.begin(), v.end(), [](float x) { return !std::isfinite(x) || (x != 0.0f && std::fabs(x) < FLT_MIN); });
}

float peakOf(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    float p = 0.0f;
    for (std::size_t i = from; i < std::min(to, v.size()); ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}

TEST(StereoReverbPart, ItsSeventeenParametersAndDerivedValues)
{
    const char* const names[]
        = { "PreDelay", "ERGain", "RoomSize", "RTimeMain", "RTimeHigh", "RTFreqHigh", "HighCut", "Mix", "InWidth",
              "ERType", "ERSpread", "ReverbDelay", "Density", "Ambience", "RTimeLow", "RTFreqLow", "OutWidth" };
    const float defaults[] = { 0, 0.5f, 1, 0.5f, 0.5f, 0.5f, 0.75f, 0.5f, 0.5f, 0, 1, 0, 1, 0, 0.5f, 0.5f, 0.5f };
    StereoReverb reverb;
    ASSERT_EQ(reverb.numParameters(), 17);
    for (long i = 0; i < 17; ++i) {
        EXPECT_STREQ(reverb.getParameterInfo(i)->name, names[i]);
        EXPECT_FLOAT_EQ(reverb.getParameterInfo(i)->defaultValue, defaults[i]) << names[i];
    }
    qkStreamInfo stream;
    EXPECT_NE(
        dynamic_cast<StereoReverb*>(ZqPartFactory::builtIn().create("StereoReverb", nullptr, &stream).get()), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("StereoReverb"), 4);

    EXPECT_FLOAT_EQ(StereoReverb::gainCurve(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(StereoReverb::gainCurve(0.5f), 0.70625f);
    EXPECT_EQ(StereoReverb::gainCurve(1.0f), 0.0f);
    const struct {
        float x, mid, side;
    } widths[] = { { 0.0f, 1.0f, 0.0163f }, { 0.5f, 0.87295f, 0.87028f }, { 1.0f, 0.5956f, 1.78679f } };
    for (const auto& w : widths) {
        const StereoReverb::WidthMatrix m = StereoReverb::widthMatrix(w.x);
        EXPECT_NEAR(m.m00 + m.m01, w.mid, 1e-4) << w.x;
        EXPECT_NEAR(m.m00 - m.m01, w.side, 1e-4) << w.x;
    }

    stream.setSampleRate(44100.0f);
    reverb.reset(&stream);
    reverb.setParameter(StereoReverb::kMix, 0.0f);
    EXPECT_FLOAT_EQ(reverb.dryTarget(), 1.0f);
    EXPECT_FLOAT_EQ(reverb.wetTarget(), 0.0f);
    reverb.setParameter(StereoReverb::kERGain, 1.0f);
    EXPECT_FLOAT_EQ(reverb.erTarget(), 0.0f);
    EXPECT_FLOAT_EQ(reverb.tailTarget(), 1.0f);
    // 20 kHz at 44.1 kHz: w = 0.907, a stable high cut.
    reverb.setParameter(StereoReverb::kHighCut, 1.0f);
    const double theta = 2.0 * 20000.0 / 44100.0 * 1.5707964;
    EXPECT_NEAR(reverb.highCutA(), (std::cos(theta) - std::sin(theta)) / (std::cos(theta) + std::sin(theta)), 1e-5);
    EXPECT_LT(std::fabs(reverb.highCutA()), 1.0f);
    // The riser's "Concert Hall" choice selects the eleventh room.
    reverb.setParameter(StereoReverb::kERType, 0.74333334f);
    char text[kParameterTextSize] = {};
    reverb.getParameterInfo(StereoReverb::kERType)->type->value2string(text, 0.74333334f);
    EXPECT_STREQ(text, "Concert Hall");
    const qkParameterType* time = reverb.getParameterInfo(StereoReverb::kRTimeMain)->type;
    time->value2string(text, 0.995f);
    EXPECT_STREQ(text, "+inf");
    time->value2string(text, 0.5f);
    EXPECT_STREQ(text, "1.9");
    EXPECT_FLOAT_EQ(time->string2value("0.3", 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(time->string2value("200", 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(time->string2value("1.9", 0.5f), 1.45f / 2.9f);
    EXPECT_FLOAT_EQ(time->string2value("many", 0.5f), 0.5f);
    EXPECT_FALSE(reverb.setData(0x4E6F7065, nullptr, 0));
    reverb.setParameter(StereoReverb::kRTimeMain, 0.9f);
    EXPECT_TRUE(reverb.setData(StereoReverb::kDisableId, nullptr, 0));
    EXPECT_FLOAT_EQ(reverb.getParameter(StereoReverb::kRTimeMain), 0.9f); // stored value kept
}

TEST(StereoReverbPart, MixZeroPassesTheInputAndATailDecaysCleanlyUntilRsetClearsIt)
{
    qkStreamInfo stream;
    stream.setSampleRate(48000.0f);
    StereoReverb dry;
    dry.setParameter(StereoReverb::kMix, 0.0f);
    dry.reset(&stream);
    std::vector<float> l(4800), r(4800);
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = std::sin(0.01f * static_cast<float>(i));
        r[i] = -l[i];
    }
    const std::vector<float> inL = l, inR = r;
    renderThrough(dry, l, r);
    EXPECT_EQ(l, inL);
    EXPECT_EQ(r, inR);

    StereoReverb reverb;
    // The riser's settings.
    const float riser[] = { 0.05f, 0.85f, 0.84f, 0.7f, 0.4f, 0.6f, 0.7f, 1.0f, 0.5f, 0.74333334f, 1.0f, 0.0f, 1.0f,
        0.5f, 0.6f, 0.3f, 0.5f };
    for (long i = 0; i < StereoReverb::kParameters; ++i)
        reverb.setParameter(i, riser[i]);
    reverb.reset(&stream);
    std::vector<float> tailL(48000 * 30), tailR(tailL.size());
    tailL[0] = tailR[0] = 1.0f;
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        renderThrough(reverb, tailL, tailR);
        counts = scope.counts();
    }
    EXPECT_TRUE(counts.clean());
    EXPECT_GT(peakOf(tailL, 24000, 48000), 1e-3f); // still sounding after half a second
    EXPECT_LT(peakOf(tailL, tailL.size() - 48000, tailL.size()), 1e-5f); // gone after 30 s
    EXPECT_EQ(badSamples(tailL), 0);
    EXPECT_EQ(badSamples(tailR), 0);

    // A second impulse, then 'rset' in the middle of its tail.
    std::vector<float> l2(24000), r2(24000);
    l2[0] = r2[0] = 1.0f;
    renderThrough(reverb, l2, r2);
    ASSERT_GT(peakOf(l2, 12000, 24000), 1e-3f);
    std::vector<float> l3(4800), r3(4800);
    {
        ulvo::RealtimeScope scope;
        EXPECT_FALSE(reverb.setData(StereoReverb::kResetId, nullptr, 0));
        renderThrough(reverb, l3, r3);
        EXPECT_LT(peakOf(l3, 0, l3.size()), 1e-5f);
        EXPECT_LT(peakOf(r3, 0, r3.size()), 1e-5f);
        EXPECT_TRUE(scope.counts().clean());
    }
}

TEST(VacuumDelayPart, ItsSevenParametersAndDerivedValues)
{
    const char* const names[] = { "Mode", "Sync", "Time", "Feedback", "LowCut", "HighCut", "Mix" };
    const float defaults[] = { 1, 1, 0.44f, 0.4f, 0.1f, 0.7f, 0.4f };
    VacuumDelay delay;
    ASSERT_EQ(delay.numParameters(), 7);
    for (long i = 0; i < 7; ++i) {
        EXPECT_STREQ(delay.getParameterInfo(i)->name, names[i]);
        EXPECT_FLOAT_EQ(delay.getParameterInfo(i)->defaultValue, defaults[i]) << names[i];
    }
    qkStreamInfo stream;
    EXPECT_NE(
        dynamic_cast<VacuumDelay*>(ZqPartFactory::builtIn().create("VacuumDelay", nullptr, &stream).get()), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("VacuumDelay"), 4);

    stream.setSampleRate(44100.0f);
    (void)stream.setTempo(120.0);
    delay.reset(&stream);
    EXPECT_EQ(delay.bufferLength(), 2 * 44100 * 8);
    // Sync on, choice "8" (one beat): 22050 frames, echoes every 11025.
    delay.setParameter(VacuumDelay::kTime, 6.0f / 19.0f);
    EXPECT_EQ(delay.delay1Target(), 44100);
    EXPECT_EQ(delay.delay2Target(), 22049);
    // Sixteen beats at 100 BPM (423360 frames) do not fit in eight seconds: halved once.
    (void)stream.setTempo(100.0);
    delay.resync(0, 100.0);
    delay.setParameter(VacuumDelay::kTime, 1.0f);
    EXPECT_EQ(delay.delay1Target(), 2 * 211680);
    // Sync off: 8000 ms fill the buffer exactly (less the guard of the taps).
    delay.setParameter(VacuumDelay::kSync, 0.0f);
    delay.setParameter(VacuumDelay::kTime, 0.5f);
    EXPECT_EQ(delay.delay1Target(), 2 * static_cast<int>(std::floor((1.0 + 0.25 * 7999.0) * 0.001 * 44100.0)));
    // Stereo mode: both taps at the odd delay.
    delay.setParameter(VacuumDelay::kMode, 0.0f);
    EXPECT_EQ(delay.delay1Target(), delay.delay2Target());
    EXPECT_EQ(delay.delay2Target() % 2, 1);

    const struct {
        long index;
        float value;
        float feedback, wet, dry;
    } gains[] = { { VacuumDelay::kFeedback, 1.0f, 0.98f, -1, -1 }, { VacuumDelay::kFeedback, 0.0f, 0.0f, -1, -1 },
        { VacuumDelay::kMix, 1.0f, -1, 1.0f, 0.0f }, { VacuumDelay::kMix, 0.5f, -1, 0.25f, 0.75f } };
    for (const auto& g : gains) {
        delay.setParameter(g.index, g.value);
        if (g.feedback >= 0) {
            EXPECT_FLOAT_EQ(delay.feedbackTarget(), g.feedback);
        }
        if (g.wet >= 0) {
            EXPECT_FLOAT_EQ(delay.wetTarget(), g.wet);
            EXPECT_FLOAT_EQ(delay.dryTarget(), g.dry);
        }
    }
    delay.setParameter(VacuumDelay::kHighCut, 1.0f);
    EXPECT_FLOAT_EQ(delay.highCutCoefficient(), 1.0f);
}

TEST(VacuumDelayPart, TheTimeIsShownAsANoteValueWhileSyncIsOnElseAsTheTimeBetweenEchoes)
{
    VacuumDelay delay;
    const auto text = [&delay](float sync, float value) {
        delay.setParameter(VacuumDelay::kSync, sync);
        const qkParameterType* type = delay.getParameterInfo(VacuumDelay::kTime)->type;
        char number[kParameterTextSize] = {};
        char unit[kParameterTextSize] = {};
        type->value2string(number, value);
        type->units2string(unit, value);
        return std::string(number) + (unit[0] ? std::string(" ") + unit : std::string());
    };
    const struct {
        float sync, value;
        const char* shown;
    } rows[] = {
        { 1, 6.0f / 19.0f, "8" },
        { 1, 9.0f / 19.0f, "1" },
        { 1, 1.0f, "8/4" },
        { 0, 0.0f, "1 ms" }, // half of 1 ms, shown as 1.01
        { 0, 0.1f, "40 ms" }, // 80.99 ms between the taps
        { 0, 0.5f, "1.00 s" }, // 2000.75 ms
        { 0, 1.0f, "4.00 s" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(text(row.sync, row.value), row.shown) << row.sync << " " << row.value;
    // Another delay keeps its own Sync and so its own display.
    VacuumDelay other;
    int items = 0;
    EXPECT_NE(other.getParameterInfo(VacuumDelay::kTime)->type->getItemText(items), nullptr);
    EXPECT_EQ(items, 20);
    EXPECT_EQ(delay.getParameterInfo(VacuumDelay::kTime)->type->getItemText(items), nullptr);
}

TEST(StereoReverbPart, DvccMakesThePartFullyWetAndFullyWetItsOwnMixDefault)
{
    StereoReverb reverb;
    StereoReverb other;
    EXPECT_TRUE(reverb.setData(StereoReverb::kFullyWetId, nullptr, 0));
    EXPECT_FLOAT_EQ(reverb.getParameter(StereoReverb::kMix), 1.0f);
    EXPECT_FLOAT_EQ(reverb.getParameterInfo(StereoReverb::kMix)->defaultValue, 1.0f);
    EXPECT_FLOAT_EQ(reverb.dryTarget(), 0.0f);
    EXPECT_FLOAT_EQ(other.getParameterInfo(StereoReverb::kMix)->defaultValue, 0.5f);
    EXPECT_FLOAT_EQ(other.getParameter(StereoReverb::kMix), 0.5f);
    EXPECT_FALSE(reverb.setData(qkFourCC("DVCD"), nullptr, 0));
}

TEST(VacuumDelayPart, PingPongEchoesRightThenLeftAndControllerOneTwentyKeepsTheEchoes)
{
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    (void)stream.setTempo(120.0);
    VacuumDelay delay;
    delay.setParameter(VacuumDelay::kMix, 1.0f);
    delay.setParameter(VacuumDelay::kFeedback, 0.35f);
    delay.setParameter(VacuumDelay::kHighCut, 1.0f);
    delay.setParameter(VacuumDelay::kLowCut, 0.0f);
    delay.setParameter(VacuumDelay::kTime, 6.0f / 19.0f); // one beat: 22050 frames
    delay.reset(&stream);
    // Let the echo path fade in, then an impulse on the left.
    const std::size_t at = 100 * kBlock;
    std::vector<float> l(at + 80000), r(l.size());
    l[at] = 1.0f;
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        renderThrough(delay, l, r);
        counts = scope.counts();
    }
    EXPECT_TRUE(counts.clean());
    const auto argmax = [](const std::vector<float>& v, std::size_t from, std::size_t to) {
        return static_cast<std::size_t>(
            std::max_element(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to),
                [](float a, float b) { return std::fabs(a) < std::fabs(b); })
            - v.begin());
    };
    EXPECT_NEAR(static_cast<double>(argmax(r, at, at + 30000)), static_cast<double>(at + 11025), 2.0);
    EXPECT_NEAR(static_cast<double>(argmax(l, at + 1, at + 30000)), static_cast<double>(at + 22050), 2.0);
    EXPECT_GT(peakOf(r, at + 11000, at + 11050), 0.3f);
    EXPECT_EQ(badSamples(l), 0);
    EXPECT_EQ(badSamples(r), 0);

    // A second impulse, then controller 120 before its first echo: it clears
    // the filters only, the echo still comes; clearLines() ends it.
    std::vector<float> l2(30000), r2(30000);
    l2[0] = 1.0f;
    const unsigned char allSoundOff[4] = { 0xB0, 120, 0, 0 };
    std::vector<float> head(l2.begin(), l2.begin() + kBlock), headR(kBlock);
    std::vector<float> rest(l2.size() - kBlock), restR(rest.size());
    {
        ulvo::RealtimeScope scope;
        renderThrough(delay, head, headR);
        EXPECT_EQ(delay.midi(allSoundOff), 1);
        renderThrough(delay, rest, restR);
        EXPECT_GT(peakOf(restR, 0, rest.size()), 0.1f);
        EXPECT_TRUE(scope.counts().clean());
    }
    std::vector<float> l3(kBlock), r3(kBlock);
    l3[0] = 1.0f;
    renderThrough(delay, l3, r3);
    delay.clearLines();
    std::vector<float> l4(30000), r4(30000);
    renderThrough(delay, l4, r4);
    EXPECT_LT(peakOf(l4, 0, l4.size()), 1e-5f);
    EXPECT_LT(peakOf(r4, 0, r4.size()), 1e-5f);
}

#ifdef ULVO_ENGINETOOL_PATH
QJsonObject enginetoolPart(const QStringList& args)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), QStringList { "part" } + args);
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

TEST(EffectPartsTool, BothPartsRenderFiniteTailsWithoutAllocating)
{
    const struct {
        QStringList args;
    } runs[] = {
        { { "StereoReverb", "--rate", "44100", "--seconds", "3", "--in", "impulse", "--param", "Mix=1" } },
        { { "StereoReverb", "--rate", "48000", "--seconds", "2", "--in", "noise:-12", "--param", "RoomSize=0.3" } },
        { { "VacuumDelay", "--rate", "48000", "--seconds", "3", "--tempo", "120", "--in", "noise:-12", "--param",
            "Mix=1" } },
    };
    for (const auto& run : runs) {
        const QJsonObject json = enginetoolPart(run.args + QStringList { "--json" });
        const QString what = run.args.join(' ');
        EXPECT_EQ(json.value("nonFinite").toInt(-1), 0) << qPrintable(what);
        const QJsonObject realtime = json.value("realtime").toObject();
        EXPECT_EQ(realtime.value("allocations").toInt(-1), 0) << qPrintable(what);
        EXPECT_EQ(realtime.value("lockWaits").toInt(-1), 0) << qPrintable(what);
        EXPECT_GT(json.value("rms").toArray().at(0).toDouble(), 1e-4) << qPrintable(what);
    }
}
#endif

} // namespace
