#include "effectstestsupport.h"

#include "engine/effects/vantorstereoreverb.h"

#include "ulvo/realtimescope.h"

#include <cmath>
#include <string>

namespace
{

using namespace effectstest;
using Algo = VantorStereoReverbAlgo;

// A reverb on one deck of a slot, active, reset to a stream.
struct Reverb {
    explicit Reverb(float rate = 44100.0f, int maxFrames = 1024)
        : info(stream(rate, 120.0, maxFrames))
        , effect(VantorStereoReverb::create(slot.node.get(), "DSP", slot.map.get(), "Reverb"))
    {
        effect->init();
        effect->dsp(0)->reset(&info);
        setOn(slot.map.get(), "/Slot1/DSP/Active", true);
    }
    ~Reverb() { effect->cleanForDestruction(true); }
    std::string path(const char* name) const { return std::string("/Slot1/DSP/") + name; }
    void value(const char* name, float v) { setNormalized(slot.map.get(), path(name), v); }
    Algo& algo() const { return *static_cast<VantorStereoReverb*>(effect.get())->algo(0); }
    Stereo render(const Stereo& in, std::size_t split = 512) { return renderBlocks(*effect->dsp(0), info, in, split); }

    Slot slot { 1 };
    qkStreamInfo info;
    ulvo::refptr<VantorEffect> effect;
};

// An impulse louder on the left, so a swapped channel shows.
Stereo stereoImpulse(std::size_t frames)
{
    Stereo s = impulse(frames);
    s.right[0] = 0.5f;
    return s;
}

TEST(VantorStereoReverb, TheCrossfadeCurveAndWidthMatrices)
{
    EXPECT_FLOAT_EQ(Algo::g(0.0f), 1.0f);
    EXPECT_NEAR(Algo::g(0.5f), 0.70625f, 1e-6f);
    EXPECT_NEAR(Algo::g(1.0f), 0.0f, 1e-6f);
    const struct {
        float w;
        float direct;
        float cross;
    } widths[] = { { 0.0f, 0.508f, 0.492f }, { 0.5f, 0.872f, 0.001f }, { 1.0f, 1.191f, -0.596f } };
    for (const auto& w : widths) {
        const Algo::Matrix m = Algo::widthMatrix(w.w);
        EXPECT_NEAR(m[0], w.direct, 1e-3f) << w.w;
        EXPECT_NEAR(m[3], w.direct, 1e-3f) << w.w;
        EXPECT_NEAR(m[1], w.cross, 1e-3f) << w.w;
        EXPECT_NEAR(m[2], w.cross, 1e-3f) << w.w;
    }
}

TEST(VantorStereoReverb, ANewReverbIsFullyWetAndRoutesItsControls)
{
    Reverb reverb;
    EXPECT_FALSE(reverb.effect->isSynced());
    const auto* mix
        = qobject_cast<NormalizedFloatTranslator*>(translatorAt(reverb.slot.map.get(), reverb.path("Mix")).get());
    ASSERT_NE(mix, nullptr);
    EXPECT_FLOAT_EQ(mix->value(), 1.0f);
    EXPECT_FLOAT_EQ(reverb.algo().dryTarget(), 0.0f);
    EXPECT_FLOAT_EQ(reverb.algo().wetTarget(), 1.0f);
    EXPECT_EQ(translatorAt(reverb.slot.map.get(), reverb.path("ERType"))->string(), QStringLiteral("Off"));
    EXPECT_EQ(reverb.effect->listedProperties().size(), 18u);
    reverb.effect->setupStandardSmartControls();
    EXPECT_EQ(reverb.slot.routing("Knob1"), QStringLiteral("Mix"));
    EXPECT_EQ(reverb.slot.routing("Button1"), QStringLiteral("Active"));
    EXPECT_EQ(reverb.slot.routing("Button2"), QStringLiteral("ERType"));
    // Mix 0.5: dry and wet at full level.
    reverb.value("Mix", 0.5f);
    EXPECT_FLOAT_EQ(reverb.algo().dryTarget(), 1.0f);
    EXPECT_FLOAT_EQ(reverb.algo().wetTarget(), 1.0f);
}

TEST(VantorStereoReverb, MixZeroPassesTheInput)
{
    Reverb reverb;
    reverb.value("Mix", 0.0f);
    const Stereo in = noise(44100, 4);
    EXPECT_LT(maxDiff(reverb.render(in), in), 1e-6f);
}

// The late reverb takes each output channel from lines of its own, so even a
// mono feed comes out wide; the output width narrows it again.
TEST(VantorStereoReverb, NarrowWidthsGiveANearlyMonoReverb)
{
    Reverb reverb;
    reverb.value("InWidth", 0.0f);
    reverb.value("OutWidth", 0.0f);
    const Stereo out = reverb.render(noise(2 * 44100, 8));
    ASSERT_TRUE(allFinite(out));
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (std::size_t i = 4410; i < out.frames(); ++i) {
        lr += static_cast<double>(out.left[i]) * out.right[i];
        ll += static_cast<double>(out.left[i]) * out.left[i];
        rr += static_cast<double>(out.right[i]) * out.right[i];
    }
    EXPECT_GT(ll, 1e-3);
    EXPECT_GT(lr / std::sqrt(ll * rr), 0.95);
}

TEST(VantorStereoReverb, ReactivatedItAnswersAnImpulseAsAFreshReverb)
{
    const Stereo in = stereoImpulse(3 * 44100);
    Reverb used;
    used.value("ERGain", 0.3f);
    (void)used.render(noise(44100, 2));
    setOn(used.slot.map.get(), "/Slot1/DSP/Active", false);
    setOn(used.slot.map.get(), "/Slot1/DSP/Active", true);
    const Stereo again = used.render(in);

    Reverb fresh;
    fresh.value("ERGain", 0.3f);
    const Stereo first = fresh.render(in);
    EXPECT_GT(*std::max_element(first.left.begin(), first.left.end()), 1e-3f);
    EXPECT_EQ(maxDiff(again, first), 0.0f);
}

const char* const kRooms[] = { "Off", "Booth", "Club", "Room", "Small Chamber", "Medium Chamber", "Large Chamber",
    "Small Studio", "Large Studio", "Scoring Stage", "Philharmonic", "Concert Hall", "Church", "Opera House",
    "Vintage 1", "Vintage 2" };

TEST(VantorStereoReverb, EveryRoomStaysFiniteAndBlockSplitsAgree)
{
    const Stereo in = noise(44100, 6);
    for (int room = 0; room < 16; room += 3) {
        std::vector<Stereo> renders;
        for (const std::size_t split : { 512u, 1u, 7u, 64u, 1024u }) {
            Reverb reverb;
            reverb.value("ERGain", 0.6f);
            reverb.value("RTimeMain", 0.995f);
            reverb.value("RTimeLow", 1.0f);
            reverb.value("RTimeHigh", 0.0f);
            setEntry(reverb.slot.map.get(), reverb.path("ERType"), kRooms[room]);
            renders.push_back(reverb.render(in, split));
            ASSERT_TRUE(allFinite(renders.back())) << room;
        }
        for (std::size_t r = 1; r < renders.size(); ++r)
            EXPECT_LT(maxDiff(renders[r], renders[0]), 1e-4f) << room << " split " << r;
    }
}

TEST(VantorStereoReverb, TheFullPredelayHoldsAtEveryRate)
{
    for (const float rate : { 44100.0f, 96000.0f, 192000.0f }) {
        Reverb reverb(rate);
        reverb.value("PreDelay", 1.0f);
        const auto frames = static_cast<std::size_t>(rate * 0.4f);
        const Stereo out = reverb.render(stereoImpulse(frames));
        ASSERT_TRUE(allFinite(out)) << rate;
        std::size_t first = 0;
        while (first < frames && std::fabs(out.left[first]) < 1e-6f)
            ++first;
        EXPECT_GE(first, static_cast<std::size_t>(rate * 0.249f) - 1) << rate;
        EXPECT_LT(first, static_cast<std::size_t>(rate * 0.3f)) << rate;
    }
}

TEST(VantorStereoReverb, ABlockLongerThanTheStreamAnnouncedIsSilence)
{
    Reverb reverb(44100.0f, 256);
    EXPECT_EQ(reverb.algo().preparedFrames(), 256);
    const Stereo in = noise(512, 1);
    Stereo out = constant(0.3f, 512);
    float* i[2] = { const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data()) };
    float* o[2] = { out.left.data(), out.right.data() };
    long flags = 0;
    reverb.effect->dsp(0)->audio(2, i, 2, o, 512, flags, 0);
    EXPECT_EQ(out.left, std::vector<float>(512, 0.0f));
    EXPECT_EQ(out.right, std::vector<float>(512, 0.0f));
}

TEST(VantorStereoReverb, AStreamOfBlocksLongerThan1024RendersThemInPieces)
{
    const Stereo in = noise(8 * 2048, 4);
    Reverb whole(44100.0f, 2048);
    EXPECT_EQ(whole.algo().preparedFrames(), Algo::kMaxBlock);
    const Stereo out = whole.render(in, 2048);
    Reverb pieces(44100.0f, 2048);
    const Stereo reference = pieces.render(in, 1024);
    ASSERT_TRUE(allFinite(out));
    double energy = 0.0;
    for (std::size_t k = 0; k < out.frames(); ++k)
        energy += static_cast<double>(out.left[k]) * out.left[k];
    EXPECT_GT(energy / static_cast<double>(out.frames()), 1e-4);
    EXPECT_LT(maxDiff(out, reference), 1e-6f);
}

TEST(VantorStereoReverb, SilenceAfterTheTailIsReportedAndWritten)
{
    Reverb reverb;
    reverb.value("RTimeMain", 0.0f);
    const Stereo loud = noise(256, 3);
    Stereo out = constant(0.0f, 256);
    float* in[2] = { const_cast<float*>(loud.left.data()), const_cast<float*>(loud.right.data()) };
    float* o[2] = { out.left.data(), out.right.data() };
    long flags = 0;
    reverb.algo().render(in, o, 256, flags, 0);
    const Stereo quiet = constant(0.0f, 256);
    float* silent[2] = { const_cast<float*>(quiet.left.data()), const_cast<float*>(quiet.right.data()) };
    int blocks = 0;
    for (; blocks < 2000; ++blocks) {
        flags = ZqEffect::kInputSilent;
        std::fill(out.left.begin(), out.left.end(), 0.7f);
        reverb.algo().render(silent, o, 256, flags, 0);
        if (flags & ZqEffect::kOutputSilent)
            break;
    }
    EXPECT_GT(blocks, 8820 / 256);
    EXPECT_LT(blocks, 2000);
    EXPECT_EQ(out.left, std::vector<float>(256, 0.0f));
}

TEST(VantorStereoReverb, DataActsOnItsOwnInstanceOnly)
{
    Algo a, b;
    EXPECT_TRUE(a.setData(Algo::kFullyWetId, nullptr, 0));
    EXPECT_FLOAT_EQ(a.getParameterInfo(Algo::kMix)->defaultValue, 1.0f);
    EXPECT_FLOAT_EQ(a.getParameter(Algo::kMix), 1.0f);
    EXPECT_FLOAT_EQ(b.getParameterInfo(Algo::kMix)->defaultValue, 0.5f);
    EXPECT_FLOAT_EQ(b.getParameter(Algo::kMix), 0.5f);
    a.setParameter(Algo::kRTimeMain, 0.9f);
    EXPECT_TRUE(a.setData(Algo::kShortenTailId, nullptr, 0));
    EXPECT_FLOAT_EQ(a.getParameter(Algo::kRTimeMain), 0.9f);
    EXPECT_TRUE(a.lateReverb().changePending());
    EXPECT_FALSE(a.setData(13, nullptr, 0));
    EXPECT_FALSE(a.setData(qkFourCC("Zqzy"), nullptr, 0));
}

TEST(VantorStereoReverb, TheReverbTimeReadsItsTextsBack)
{
    Algo algo;
    const qkParameterType& type = *algo.getParameterInfo(Algo::kRTimeMain)->type;
    const auto text = [&type](float value) {
        char buffer[kParameterTextSize];
        type.value2string(buffer, value);
        return std::string(buffer);
    };
    // A typed text, the value it reads as and the text that value shows.
    const struct {
        const char* typed;
        float value;
        const char* shown;
    } texts[] = {
        { "2.5 s", 2.05f / 3.5f, "2.5" },
        { "2.5", 2.05f / 3.5f, "2.5" },
        { " 2.5s ", 2.05f / 3.5f, "2.5" },
        { "800 ms", 0.35f / 1.8f, "0.8" },
        { "800MS", 0.35f / 1.8f, "0.8" },
        { "0.45 s", 0.0f, "0.4" }, // the shortest time (0.45 in single precision is just below)
        { "0.2 s", 0.0f, "0.4" },
        { "-3", 0.0f, "0.4" },
        { "144", 0.99f, "144.0" },
        { "200 s", 1.0f, "+inf" },
        { "+inf", 1.0f, "+inf" },
        { "INF", 1.0f, "+inf" },
    };
    for (const auto& row : texts) {
        const float value = type.string2value(row.typed, 0.3f);
        EXPECT_NEAR(value, row.value, 1e-6f) << row.typed;
        EXPECT_EQ(text(value), row.shown) << row.typed;
    }
    // Texts without a time keep the value they were given.
    for (const char* typed : { "", "s", "fast", "2.5 sec", "2,5", "1e999" })
        EXPECT_FLOAT_EQ(type.string2value(typed, 0.3f), 0.3f) << typed;
    EXPECT_FLOAT_EQ(type.string2value(nullptr, 0.3f), 0.3f);
    // Every shown time reads back as a value that shows the same text.
    for (int step = 0; step <= 100; ++step) {
        const float value = static_cast<float>(step) / 100.0f;
        const std::string shown = text(value);
        EXPECT_EQ(text(type.string2value(shown.c_str(), 0.5f)), shown) << value;
    }
}

TEST(VantorStereoReverb, TheHighCutKeepsItsAngleInRange)
{
    Reverb slow(32000.0f);
    slow.value("HighCut", 1.0f);
    const float fixed = (std::cos(1.5692255f) - std::sin(1.5692255f)) / (std::cos(1.5692255f) + std::sin(1.5692255f));
    EXPECT_FLOAT_EQ(slow.algo().highCutCoefficient(), fixed);
    const Stereo out = slow.render(noise(8192, 9));
    EXPECT_TRUE(allFinite(out));
}

TEST(VantorStereoReverb, RenderAndResetAllocateAndWaitForNothing)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    Reverb reverb;
    reverb.value("ERGain", 0.4f);
    setEntry(reverb.slot.map.get(), reverb.path("ERType"), "Church");
    Stereo in = noise(4096, 5);
    Stereo out = in;
    float* i[2] = { in.left.data(), in.right.data() };
    float* o[2] = { out.left.data(), out.right.data() };
    ulvo::RealtimeScope scope;
    for (int block = 0; block < 8; ++block) {
        long flags = 0;
        reverb.effect->dsp(0)->audio(2, i, 2, o, 512, flags, block * 512);
    }
    reverb.effect->dsp(0)->reset(&reverb.info);
    reverb.algo().resetState();
    reverb.algo().resetDezip();
    const ulvo::RealtimeScope::Counts counts = scope.counts();
    EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.frees << " " << counts.lockWaits << " "
                                << counts.logCalls;
}

} // namespace
