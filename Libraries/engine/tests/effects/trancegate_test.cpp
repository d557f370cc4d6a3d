#include "effectstestsupport.h"

#include "engine/effects/vantortrancegate.h"

#include "ulvo/realtimescope.h"

#include <array>
#include <cmath>

namespace
{

using namespace effectstest;

// A trance gate on one deck of a slot, active, reset to a stream.
struct Gate {
    explicit Gate(float rate = 44100.0f, double bpm = 120.0)
        : info(stream(rate, bpm))
        , effect(new VantorTranceGate(slot.node.get(), "DSP", slot.map.get(), "TranceGate"))
    {
        effect->init();
        effect->dsp(0)->reset(&info);
        setOn(slot.map.get(), "/Slot1/DSP/Active", true);
    }
    ~Gate() { effect->cleanForDestruction(true); }
    std::string path(const char* name) const { return std::string("/Slot1/DSP/") + name; }
    void entry(const char* name, const char* text) { setEntry(slot.map.get(), path(name), text); }
    void value(const char* name, float v) { setNormalized(slot.map.get(), path(name), v); }
    VantorTranceGateAlgo& algo() const { return *effect->algo(0); }
    Stereo render(const Stereo& in, std::size_t split = 512, double beat0 = 0.0)
    {
        return renderBlocks(*effect->dsp(0), info, in, split, beat0);
    }
    double framesPerBeat() const { return info.getFramesPerBeat(); }

    Slot slot { 1 };
    qkStreamInfo info;
    ulvo::refptr<VantorTranceGate> effect;
};

// RMS of out over in between two fractions of a beat.
double gainOver(const Stereo& in, const std::vector<float>& out, double fpb, int beat, double from, double to)
{
    const auto a = static_cast<std::size_t>((beat + from) * fpb);
    const auto b = static_cast<std::size_t>((beat + to) * fpb);
    double eIn = 0.0, eOut = 0.0;
    for (std::size_t i = a; i < b; ++i) {
        eIn += static_cast<double>(in.left[i]) * in.left[i];
        eOut += static_cast<double>(out[i]) * out[i];
    }
    return std::sqrt(eOut / std::max(eIn, 1e-30));
}

TEST(VantorTranceGate, InitPublishesItsParametersWithTheirDefaultsAndRoutesTheSmartControls)
{
    Gate gate;
    const struct {
        const char* name;
        const char* text;
    } texts[] = { { "Pattern", "Straight" }, { "FilterMode", "LP" }, { "LfoSteps", "Random" }, { "Active", "On" } };
    for (const auto& t : texts)
        EXPECT_EQ(translatorAt(gate.slot.map.get(), gate.path(t.name))->string(), QString(t.text)) << t.name;
    EXPECT_FALSE(gate.slot.map->findProperty(gate.path("Rate")));
    EXPECT_EQ(gate.effect->syncParameterIndex(), 1);
    EXPECT_TRUE(gate.effect->isSynced());
    EXPECT_TRUE(gate.algo().patterns().presetsLoaded());
    EXPECT_FLOAT_EQ(gate.algo().getParameter(VantorTranceGateAlgo::kMix), 1.0f);
    EXPECT_FLOAT_EQ(gate.algo().rate(), 1.0f);
    gate.effect->setupStandardSmartControls();
    EXPECT_EQ(gate.slot.routing("Knob1"), QStringLiteral("Mix"));
    EXPECT_EQ(gate.slot.routing("Knob2"), QStringLiteral("Cutoff"));
    EXPECT_EQ(gate.slot.routing("Knob3"), QStringLiteral("Reso"));
    EXPECT_EQ(gate.slot.routing("Button1"), QStringLiteral("Active"));
    // The bank's rate: "1/4" (the last of seven) is four steps a beat.
    gate.effect->setNormalizedRate(1.0f);
    EXPECT_FLOAT_EQ(gate.algo().rate(), 4.0f);
}

TEST(VantorTranceGate, StraightInOffModeOpensAtUnityAndClosesEveryBeat)
{
    for (const float rate : { 44100.0f, 48000.0f }) {
        Gate gate(rate, 120.0);
        gate.entry("FilterMode", "Off");
        const Stereo in = sine(1000.0, 0.5, static_cast<std::size_t>(4 * gate.framesPerBeat()), rate);
        const Stereo out = gate.render(in);
        EXPECT_TRUE(allFinite(out));
        // The first frame starts a step: the attack begins from silence.
        EXPECT_LT(std::fabs(out.left[1]), 1e-3f);
        for (int beat = 0; beat < 4; ++beat) {
            EXPECT_NEAR(gainOver(in, out.left, gate.framesPerBeat(), beat, 0.05, 0.45), 1.0, 0.02)
                << rate << " " << beat;
            EXPECT_NEAR(gainOver(in, out.right, gate.framesPerBeat(), beat, 0.05, 0.45), 1.0, 0.02)
                << rate << " " << beat;
            EXPECT_LT(20.0 * std::log10(gainOver(in, out.left, gate.framesPerBeat(), beat, 0.8, 1.0)), -20.0)
                << rate << " " << beat;
        }
    }
}

TEST(VantorTranceGate, HardPanKeepsThreeQuartersOfTheLevelOnOneSide)
{
    Gate gate;
    gate.entry("FilterMode", "Off");
    gate.entry("Pattern", "L/R Pan");
    const Stereo in = constant(1.0f, static_cast<std::size_t>(4 * gate.framesPerBeat()));
    const Stereo out = gate.render(in);
    const auto mid = [&](int beat) { return static_cast<std::size_t>((beat + 0.25) * gate.framesPerBeat()); };
    EXPECT_NEAR(out.left[mid(0)], 1.5f, 1e-3f);
    EXPECT_NEAR(out.right[mid(0)], 0.0f, 1e-3f);
    EXPECT_NEAR(out.left[mid(1)], 0.0f, 1e-3f);
    EXPECT_NEAR(out.right[mid(1)], 1.5f, 1e-3f);
    // Per beat the energy sits on one side by more than 40 dB.
    for (int beat = 0; beat < 4; ++beat) {
        const double l = gainOver(in, out.left, gate.framesPerBeat(), beat, 0.02, 0.5);
        const double r = gainOver(in, out.right, gate.framesPerBeat(), beat, 0.02, 0.5);
        EXPECT_GT(std::fabs(20.0 * std::log10(l / r)), 40.0) << beat;
    }
}

TEST(VantorTranceGate, SwingSpeedsOddStepsAndSlowsEvenOnes)
{
    for (const double beat0 : { 0.0, 1.0 }) {
        Gate gate;
        gate.value("Swing", 1.0f);
        EXPECT_FLOAT_EQ(gate.algo().swing(), 0.1666667f);
        (void)gate.render(constant(0.1f, 16), 16, beat0);
        const double factor = beat0 == 0.0 ? 0.8333333 : 1.1666667;
        EXPECT_NEAR(gate.algo().phaseIncrement() * gate.framesPerBeat(), factor, 1e-5) << beat0;
    }
}

TEST(VantorTranceGate, BeforeTheReferenceBeatStepsCountBackFromTheLast)
{
    Gate gate;
    (void)gate.render(constant(0.1f, 16), 16, -0.5);
    EXPECT_EQ(gate.algo().currentStep(), 15);
    long length = 0;
    const char* step = gate.algo().getData(46, length);
    ASSERT_EQ(length, 4);
    std::int32_t value = 0;
    std::memcpy(&value, step, 4);
    EXPECT_EQ(value, 15);
}

TEST(VantorTranceGate, MixZeroPassesTheDrySignalInEveryMode)
{
    for (const char* mode : { "Off", "LP", "BP", "HP", "Phaser" }) {
        Gate gate;
        gate.entry("FilterMode", mode);
        gate.value("Mix", 0.0f);
        const Stereo in = noise(static_cast<std::size_t>(2 * gate.framesPerBeat()), 3);
        const Stereo out = gate.render(in);
        float worst = 0.0f;
        for (std::size_t i = 0; i < in.frames(); ++i)
            worst = std::max({ worst, std::fabs(out.left[i] - in.left[i]), std::fabs(out.right[i] - in.right[i]) });
        EXPECT_LT(worst, 1e-6f) << mode;
    }
}

TEST(VantorTranceGate, EveryPatternAndModeStaysFiniteAndBlockSplitsAgree)
{
    const Stereo in = noise(44100, 11);
    for (const char* mode : { "Off", "LP", "BP", "HP", "Phaser" }) {
        for (int pattern = 0; pattern < TranceGatePatterns::kPatterns; pattern += 5) {
            std::vector<Stereo> renders;
            for (const std::size_t split : { 512u, 1u, 7u, 64u, 1024u }) {
                Gate gate;
                gate.entry("FilterMode", mode);
                gate.entry("Pattern", TranceGatePatterns::presetName(pattern));
                gate.value("Cutoff", 0.9f);
                gate.value("LfoMod", 0.5f);
                renders.push_back(gate.render(in, split));
                ASSERT_TRUE(allFinite(renders.back())) << mode << " " << pattern;
            }
            for (std::size_t r = 1; r < renders.size(); ++r) {
                float worst = 0.0f;
                for (std::size_t i = 0; i < in.frames(); ++i)
                    worst = std::max(worst, std::fabs(renders[r].left[i] - renders[0].left[i]));
                EXPECT_LT(worst, 1e-4f) << mode << " " << TranceGatePatterns::presetName(pattern) << " split " << r;
            }
        }
    }
}

TEST(VantorTranceGate, ReactivationStartsAStepLikeAFreshGate)
{
    // With the LFO on, the fresh gate's random sequence has to start again too.
    const struct {
        const char* mode;
        float lfoMod;
    } rows[] = { { "Off", 0.0f }, { "LP", 1.0f }, { "Phaser", 1.0f } };
    for (const auto& row : rows) {
        Gate used;
        used.entry("FilterMode", row.mode);
        used.value("LfoMod", row.lfoMod);
        const std::size_t beat = static_cast<std::size_t>(used.framesPerBeat());
        const Stereo in = row.lfoMod > 0.0f ? noise(2 * beat, 3) : sine(1000.0, 0.5, 2 * beat, 44100.0);
        (void)used.render(sine(500.0, 0.5, 3 * beat + 100, 44100.0));
        setOn(used.slot.map.get(), "/Slot1/DSP/Active", false);
        setOn(used.slot.map.get(), "/Slot1/DSP/Active", true);
        const Stereo again = used.render(in, 512, 5.0);

        Gate fresh;
        fresh.entry("FilterMode", row.mode);
        fresh.value("LfoMod", row.lfoMod);
        const Stereo first = fresh.render(in, 512, 5.0);
        float worst = 0.0f;
        for (std::size_t i = 0; i < in.frames(); ++i)
            worst = std::max(worst, std::fabs(again.left[i] - first.left[i]));
        EXPECT_LT(worst, 1e-5f) << row.mode;
    }
}

TEST(VantorTranceGate, EveryDeckPlaysARandomSequenceOfItsOwn)
{
    Slot slot(2);
    qkStreamInfo info = stream(44100.0f, 120.0);
    ulvo::refptr<VantorTranceGate> effect(new VantorTranceGate(slot.node.get(), "DSP", slot.map.get(), "TranceGate"));
    effect->init();
    for (unsigned int deck = 0; deck < 2; ++deck)
        effect->dsp(deck)->reset(&info);
    setOn(slot.map.get(), "/Slot1/DSP/Active", true);
    setEntry(slot.map.get(), "/Slot1/DSP/FilterMode", "LP");
    setEntry(slot.map.get(), "/Slot1/DSP/LfoSteps", "Random");
    setNormalized(slot.map.get(), "/Slot1/DSP/LfoMod", 1.0f);
    const Stereo in = noise(4 * static_cast<std::size_t>(info.getFramesPerBeat()), 9);
    const Stereo deck0 = renderBlocks(*effect->dsp(0), info, in, 512);
    const Stereo deck1 = renderBlocks(*effect->dsp(1), info, in, 512);
    ASSERT_TRUE(allFinite(deck0));
    ASSERT_TRUE(allFinite(deck1));
    float worst = 0.0f;
    for (std::size_t i = 0; i < in.frames(); ++i)
        worst = std::max(worst, std::fabs(deck0.left[i] - deck1.left[i]));
    EXPECT_GT(worst, 1e-3f);
    EXPECT_NE(effect->algo(0)->random().seed(), effect->algo(1)->random().seed());
    effect->cleanForDestruction(true);
}

// A host that offers a groove and counts the questions.
class GrooveHost : public qkDSP_Parent
{
public:
    const char* getData(long, long& length) override
    {
        ++asked;
        length = static_cast<long>(sizeof offsets);
        return reinterpret_cast<const char*>(offsets.data());
    }
    std::array<float, 16> offsets { 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f,
        0.1f, 0.1f };
    int asked = 0;
};

TEST(VantorTranceGate, TheIdlePassTakesNoGrooveFromAParent)
{
    // The groove is read on the rendering thread; the idle thread must not write it.
    GrooveHost host;
    VantorTranceGateAlgo algo(&host);
    for (int i = 0; i < 25; ++i)
        algo.idle();
    EXPECT_EQ(host.asked, 0);
    EXPECT_FALSE(algo.groove().hasGroove());
}

TEST(VantorTranceGate, ASilentInputPastTheTailWritesZeros)
{
    Gate gate;
    const Stereo loud = constant(0.5f, 256);
    float* in[2] = { const_cast<float*>(loud.left.data()), const_cast<float*>(loud.right.data()) };
    Stereo out = constant(0.7f, 256);
    float* o[2] = { out.left.data(), out.right.data() };
    long flags = 0;
    gate.effect->dsp(0)->audio(2, in, 2, o, 256, flags, 0);
    EXPECT_EQ(flags & ZqEffect::kOutputSilent, 0);
    // 0.2 s of tail, then the silent path.
    int silentBlocks = 0;
    for (int block = 0; block < 40; ++block) {
        flags = ZqEffect::kInputSilent;
        std::fill(out.left.begin(), out.left.end(), 0.7f);
        gate.effect->dsp(0)->audio(2, in, 2, o, 256, flags, 0);
        if (flags & ZqEffect::kOutputSilent) {
            ++silentBlocks;
            EXPECT_EQ(out.left, std::vector<float>(256, 0.0f));
        }
    }
    EXPECT_EQ(silentBlocks, 40 - static_cast<int>(std::ceil(8820.0 / 256.0)));
}

TEST(VantorTranceGate, RenderAndResetAllocateAndWaitForNothing)
{
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "this build counts no allocations";
    for (const char* mode : { "Off", "LP", "Phaser" }) {
        Gate gate;
        gate.entry("FilterMode", mode);
        Stereo in = noise(4096, 5);
        Stereo out = in;
        float* i[2] = { in.left.data(), in.right.data() };
        float* o[2] = { out.left.data(), out.right.data() };
        ulvo::RealtimeScope scope;
        for (int block = 0; block < 8; ++block) {
            long flags = 0;
            gate.info.setCurrentBeat(block * 512 * gate.info.getBeatsPerFrame());
            gate.effect->dsp(0)->audio(2, i, 2, o, 512, flags, block * 512);
        }
        gate.effect->dsp(0)->reset(&gate.info);
        gate.algo().resetState();
        gate.algo().resetDezip();
        const ulvo::RealtimeScope::Counts counts = scope.counts();
        EXPECT_EQ(counts.allocations, 0) << mode;
        EXPECT_EQ(counts.frees, 0) << mode;
        EXPECT_EQ(counts.lockWaits, 0) << mode;
        EXPECT_EQ(counts.logCalls, 0) << mode;
    }
}

} // namespace
