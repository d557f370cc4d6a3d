// The effect factory: its twelve names in listing order, exact and
// case-sensitive lookups, the synced flag of each type, and effects handed
// out with init() done.
#include "algotestsupport.h"

#include "engine/effects/fxfactory.h"
#include "engine/effects/vantorstereoreverb.h"

#include <atomic>
#include <random>
#include <thread>

namespace
{

using namespace algotest;

TEST(FxFactory, ListsTheTwelveNamesInOrder)
{
    const ulvo::refptr<FxFactory> factory(new FxFactory);
    EXPECT_EQ(factory->registeredFxTypes(),
        QStringList({ "Brake", "Decimator", "DecimatorSynced", "DynDelay", "DynDelaySynced", "Flanger", "FlangerSynced",
            "Phaser", "PhaserSynced", "Pumper", "Reverb", "TranceGate" }));
    for (const QString& name : factory->registeredFxTypes())
        EXPECT_TRUE(factory->isDspRegistered(name)) << name.toStdString();
    for (const char* name : { "", "flanger", "PHASER", "StereoReverb", "Reverb ", "Gate" })
        EXPECT_FALSE(factory->isDspRegistered(name)) << name;
}

TEST(FxFactory, CreatesEveryTypeReadyAndSyncedAsNamed)
{
    const ulvo::refptr<FxFactory> factory(new FxFactory);
    const struct {
        const char* type;
        bool synced;
    } cases[] = { { "Brake", false }, { "Decimator", false }, { "DecimatorSynced", true }, { "DynDelay", false },
        { "DynDelaySynced", true }, { "Flanger", false }, { "FlangerSynced", true }, { "Phaser", false },
        { "PhaserSynced", true }, { "Pumper", false }, { "Reverb", false }, { "TranceGate", true } };
    ASSERT_EQ(std::size(cases), 12u);
    for (const auto& c : cases) {
        Slot slot(2);
        const ulvo::refptr<VantorEffect> effect = factory->createFx(slot.node.get(), "DSP", slot.map.get(), c.type);
        ASSERT_TRUE(effect) << c.type;
        EXPECT_EQ(effect->typeID(), QString(c.type));
        EXPECT_EQ(effect->isSynced(), c.synced) << c.type;
        // init() has run: one block per deck, the parameters published.
        EXPECT_EQ(effect->numberOfDsps(), 2u) << c.type;
        EXPECT_GT(effect->listedProperties().size(), 1u) << c.type;
        EXPECT_TRUE(slot.map->findProperty("/Slot1/DSP/Active")) << c.type;
        effect->setupStandardSmartControls();
        EXPECT_EQ(slot.routing("Button1"), QStringLiteral("Active")) << c.type;
        effect->cleanForDestruction(true);
    }
    Slot slot(1);
    const ulvo::refptr<VantorEffect> reverb = factory->createFx(slot.node.get(), "DSP", slot.map.get(), "Reverb");
    EXPECT_TRUE(dynamic_cast<VantorStereoReverb*>(reverb.get()));
    reverb->cleanForDestruction(true);
}

TEST(FxFactory, UnknownEmptyAndMiscasedTypesGiveNothing)
{
    const ulvo::refptr<FxFactory> factory(new FxFactory);
    Slot slot(1);
    for (const char* type : { "", "flanger", "StereoReverb", "Brake2", "trancegate" }) {
        EXPECT_FALSE(factory->createFx(slot.node.get(), "DSP", slot.map.get(), type)) << type;
        EXPECT_FALSE(slot.map->findProperty("/Slot1/DSP/Active")) << type;
    }
}

TEST(FxFactory, EveryTypeRendersAtEveryRateWithoutNonFiniteSamples)
{
    const ulvo::refptr<FxFactory> factory(new FxFactory);
    for (const QString& type : factory->registeredFxTypes()) {
        // Prepared for each rate on the control side, then reset to it.
        for (const float rate : { 44100.0f, 48000.0f, 96000.0f, 192000.0f }) {
            Slot slot(1);
            qkStreamInfo info = stream(rate, 128.0);
            const ulvo::refptr<VantorEffect> effect = factory->createFx(slot.node.get(), "DSP", slot.map.get(), type);
            ASSERT_TRUE(effect);
            effect->prepare(info);
            effect->dsp(0)->reset(&info);
            setOn(slot.map.get(), "/Slot1/DSP/Active", true);
            effect->idle();
            // NaN from a control is refused by every algorithm.
            for (long p = 0; p < effect->effectDsp(0)->algo()->numParameters(); ++p)
                effect->effectDsp(0)->algo()->setParameter(p, std::nanf(""));
            const Stereo out = renderBlocks(*effect->dsp(0), info, sineAt(220.0, rate, 32768, 0.9f), 700);
            EXPECT_TRUE(allFinite(out)) << type.toStdString() << " " << rate;
            effect->cleanForDestruction(true);
        }
    }
}

TEST(FxFactory, EveryTypeTakesParameterChangesWhileAnotherThreadRenders)
{
    const ulvo::refptr<FxFactory> factory(new FxFactory);
    for (const QString& type : factory->registeredFxTypes()) {
        Slot slot(1);
        qkStreamInfo info = stream(44100.0f, 124.0);
        const ulvo::refptr<VantorEffect> effect = factory->createFx(slot.node.get(), "DSP", slot.map.get(), type);
        ASSERT_TRUE(effect);
        effect->dsp(0)->reset(&info);
        setOn(slot.map.get(), "/Slot1/DSP/Active", true);
        effect->idle();
        std::atomic<bool> done { false };
        std::atomic<bool> finite { true };
        std::thread renderer([&] {
            const Stereo in = sineAt(330.0, 44100.0, 512, 0.8f);
            Stereo out = in;
            float* i[2] = { const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data()) };
            float* o[2] = { out.left.data(), out.right.data() };
            double beat = 0.0;
            while (!done.load()) {
                info.setCurrentBeat(beat);
                beat += 512.0 * info.getBeatsPerFrame();
                long flags = 0;
                effect->dsp(0)->audio(2, i, 2, o, 512, flags, 0);
                for (const float v : out.left)
                    if (!std::isfinite(v))
                        finite = false;
            }
        });
        std::mt19937 generator(3);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        ZqEffect* algo = effect->effectDsp(0)->algo();
        for (int n = 0; n < 2000; ++n) {
            effect->_setParameter(static_cast<int>(static_cast<long>(n) % algo->numParameters()), value(generator));
            if (n % 100 == 0)
                effect->idle();
        }
        done = true;
        renderer.join();
        EXPECT_TRUE(finite.load()) << type.toStdString();
        effect->cleanForDestruction(true);
    }
}

} // namespace
