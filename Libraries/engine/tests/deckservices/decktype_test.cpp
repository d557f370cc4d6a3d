// The deck type checker and the deck's sub-mix redirects over a real state
// map: a mixer channel switching "Track" → "DivirOdodaz" → "ZIR", and the
// sampler buses a clip deck publishes.
#include "engine/deck/decksubmixcontrol.h"
#include "engine/mixer/decktypechecker.h"

#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"

#include "testsupport/waituntil.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace
{

using Type = MixerChannelControl::DspType;

constexpr const char* kDspType = "/Engine/Mixer/Channel1/DSPType";

struct Map {
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    Map() { map->captureIdleThreadId(); }
    void registerChannel()
    {
        map->registerProperty(kDspType,
            StringListTranslator::createInitialStateCStr(0, 0, { "Track", "DivirOdodaz", "ZIR" }, 0, false), true);
    }
    void setType(int index)
    {
        const ulvo::refptr<Property> p = map->findProperty(kDspType);
        auto* list = qobject_cast<StringListTranslator*>(p->translator().get());
        ASSERT_NE(list, nullptr);
        list->setCurrentIdx(index);
    }
    ulvo::refptr<Property> level(const std::string& path, float value)
    {
        return map->registerProperty(
            path, NormalizedFloatTranslator::createInitialState(value, value, 0.0f, 1.0f, 0.0f, "%f", 0), true);
    }
    void set(const std::string& path, float value)
    {
        const ulvo::refptr<Property> p = map->findProperty(path);
        auto* f = qobject_cast<NormalizedFloatTranslator*>(p->translator().get());
        ASSERT_NE(f, nullptr);
        f->setValue(value);
    }
};

bool is(const DeckTypeChecker& checker, Type t)
{
    return checker.currentDeckTypeIs(t);
}

// Counts the announcements of a property (held by a reference: the
// property keeps its observers weakly).
class Count : public Property::Observer, public ulvo::refcounted
{
public:
    static ulvo::refptr<Count> on(const ulvo::refptr<Property>& property)
    {
        ulvo::refptr<Count> count(new Count);
        property->addObserver(count.get());
        return count;
    }
    void stateChanged(Property*) override { ++count; }
    std::atomic<int> count { 0 };
};

TEST(DeckTypeChecker, FollowsTheChannelFromBeforeItsRegistrationOn)
{
    Map m;
    const DeckTypeChecker checker(m.map.get(), 0);
    EXPECT_EQ(checker.path(), kDspType);
    for (const Type t : { Type::Track, Type::DivirOdodaz, Type::ZIR })
        EXPECT_FALSE(is(checker, t)) << "before the channel registers its type";

    m.registerChannel();
    EXPECT_TRUE(is(checker, Type::Track));
    EXPECT_FALSE(is(checker, Type::ZIR));

    struct Row {
        int index;
        Type answer;
    };
    for (const Row row : { Row { 1, Type::DivirOdodaz }, Row { 2, Type::ZIR }, Row { 0, Type::Track } }) {
        m.setType(row.index);
        for (const Type t : { Type::Track, Type::DivirOdodaz, Type::ZIR })
            EXPECT_EQ(is(checker, t), t == row.answer) << row.index << " asked " << t;
    }

    const DeckTypeChecker second(m.map.get(), 1);
    EXPECT_EQ(second.path(), "/Engine/Mixer/Channel2/DSPType");
    EXPECT_FALSE(is(second, Type::Track));
}

TEST(DeckTypeChecker, WithoutStateTreeEveryTypeIsFalse)
{
    const DeckTypeChecker checker(nullptr, 0);
    for (const Type t : { Type::Track, Type::DivirOdodaz, Type::ZIR })
        EXPECT_FALSE(is(checker, t));
}

std::string deckPath(const std::string& rest)
{
    return "/Engine/Deck1/" + rest;
}

// The stem channels of the track deck and the sampler's buses, each value
// telling its source apart: track channel k at k / 10, bus k at k / 10 + 0.5.
struct SubMixRig : Map {
    ulvo::refptr<RefcountedStateNode> engine;
    ulvo::refptr<RefcountedStateNode> deck;
    ulvo::refptr<DeckSubMixControl> subMix;
    SubMixRig()
    {
        registerChannel();
        for (int k = 1; k <= 4; ++k) {
            const std::string n = std::to_string(k);
            const float track = static_cast<float>(k) / 10.0f;
            level(deckPath("Track/SubMix/Channel" + n + "/Volume/Level"), track);
            level(deckPath("Track/SubMix/Channel" + n + "/DualFilter/Cutoff"), track);
            level(deckPath("Track/SubMix/Channel" + n + "/Meter/VolumeMeter"), track);
            level(deckPath("Sampler/Bus" + n + "Level"), track + 0.5f);
            level(deckPath("Sampler/Bus" + n + "Cutoff"), track + 0.5f);
            level(deckPath("Sampler/Bus" + n + "Meter"), track + 0.5f);
        }
        engine = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        deck = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(engine.get(), "Deck1", map.get(), false));
        engine->addChildNode(deck.get());
        subMix = ulvo::refptr<DeckSubMixControl>(new DeckSubMixControl(deck.get(), map.get(), 0));
        deck->addChildNode(subMix.get());
    }
    float value(const std::string& redirect) const
    {
        const ulvo::refptr<Property> p = map->findProperty(deckPath("SubMix/" + redirect));
        auto* f = p ? qobject_cast<NormalizedFloatTranslator*>(p->translator().get()) : nullptr;
        return f ? f->value() : -1.0f;
    }
    // Switches the channel and tells the sub-mix, as the deck control does.
    void switchType(int index)
    {
        setType(index);
        subMix->onDeckTypeIndexChanged(index);
    }
};

TEST(DeckSubMix, RedirectsFollowTheDeckTypeAndZirKeepsThem)
{
    SubMixRig rig;
    EXPECT_EQ(rig.map->findProperty("/Engine/Deck1/SubMix/Volume3")->path(), "/Engine/Deck1/SubMix/Volume3")
        << "no target before the first type change";
    const ulvo::refptr<Property> volume3 = rig.map->findProperty(deckPath("SubMix/Volume3"));
    const ulvo::refptr<Count> counter = Count::on(volume3);
    const Count& observed = *counter;

    rig.switchType(0);
    EXPECT_FLOAT_EQ(rig.value("Volume3"), 0.3f);
    EXPECT_FLOAT_EQ(rig.value("DualFilter2"), 0.2f);
    EXPECT_FLOAT_EQ(rig.value("Meter4"), 0.4f);
    const int onTrack = observed.count.load();
    rig.set(deckPath("Sampler/Bus3Level"), 0.9f);
    EXPECT_EQ(observed.count.load(), onTrack) << "a bus is not heard on the track type";

    rig.switchType(1);
    EXPECT_FLOAT_EQ(rig.value("Volume3"), 0.9f);
    EXPECT_FLOAT_EQ(rig.value("Meter3"), 0.8f);
    EXPECT_FLOAT_EQ(rig.value("DualFilter1"), 0.6f);
    int before = observed.count.load();
    rig.set(deckPath("Sampler/Bus3Level"), 0.7f);
    EXPECT_GT(observed.count.load(), before) << "bus 3 is heard on the clip type";
    EXPECT_FLOAT_EQ(rig.value("Volume3"), 0.7f);

    // The drum type changes no target; only the index is stored.
    rig.switchType(2);
    EXPECT_EQ(rig.subMix->deckTypeIndex(), 2);
    EXPECT_FLOAT_EQ(rig.value("Volume3"), 0.7f);
    EXPECT_EQ(rig.subMix->meter(2)->target()->path(), deckPath("Sampler/Bus3Meter"));

    // The same type twice gives the same targets; back on the track type the
    // bus is no longer heard.
    rig.switchType(0);
    rig.switchType(0);
    EXPECT_EQ(rig.subMix->volume(2)->target()->path(), deckPath("Track/SubMix/Channel3/Volume/Level"));
    before = observed.count.load();
    rig.set(deckPath("Sampler/Bus3Level"), 0.1f);
    EXPECT_EQ(observed.count.load(), before);
    volume3->removeObserver(counter.get());
}

// The audio thread keeps reading a redirect's translator while the main
// thread retargets it: the reads stay real-time clean.
TEST(DeckSubMix, RenderThreadStaysCleanWhileRetargeted)
{
    SubMixRig rig;
    rig.switchType(0);
    const ulvo::refptr<RedirectProperty> volume(rig.subMix->volume(2));
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread render([&] {
        const ulvo::RealtimeScope guard;
        while (!stop.load(std::memory_order_acquire)) {
            (void)volume->stateType();
            reads.fetch_add(1, std::memory_order_relaxed);
        }
        counts = guard.counts();
    });
    // The retargets go on until many reads have overlapped them.
    const bool started = testsupport::waitUntil([&] { return reads.load(std::memory_order_relaxed) > 0; });
    const int readsBefore = reads.load(std::memory_order_relaxed);
    int retargets = 0;
    while (started && (retargets < 200 || reads.load(std::memory_order_relaxed) - readsBefore < 1000))
        rig.switchType(retargets++ % 2);
    const int readsDuring = reads.load(std::memory_order_relaxed) - readsBefore;
    stop.store(true, std::memory_order_release);
    render.join();
    ASSERT_TRUE(started);
    EXPECT_GE(readsDuring, 1000);
    EXPECT_GE(retargets, 200);
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits";
}

} // namespace
