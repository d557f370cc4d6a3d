// The hardware mixer's effect slot over a real state map: the effect
// encoder's positions, the beat-length lists and their remembered indexes,
// the parameter names and values, and the frequency encoder's dead centre.
#include "engine/hardwaremixer/kt07fxcontrol.h"

#include "state/statemap.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct Slot {
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<RefcountedStateNode> mixer;
    ulvo::refptr<KT07FXControl> fx;
    mutable ulvo::refptr<Translator> keep;

    Slot()
    {
        map->captureIdleThreadId();
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        mixer = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(client.get(), "Mixer", map.get(), false));
        client->addChildNode(mixer.get());
        fx = ulvo::refptr<KT07FXControl>(new KT07FXControl(mixer.get(), map.get(), 0));
        mixer->addChildNode(fx.get());
        // The tree's first announcement of the selection at the end of the start-up.
        fx->stateChanged(map->findProperty("/Client/Mixer/FXSlot1/EffectList").get());
    }
    template <class T> T* at(const char* name) const
    {
        const ulvo::refptr<Property> p = map->findProperty(std::string("/Client/Mixer/FXSlot1/") + name);
        keep = p ? p->translator() : ulvo::refptr<Translator>();
        return qobject_cast<T*>(keep.get());
    }
    void select(const char* effect) const { at<StringListTranslator>("EffectList")->setString(effect); }
    QString effect() const { return at<StringListTranslator>("EffectList")->string(); }
    QStringList beats() const { return at<StringListTranslator>("BeatLength")->getQStringList(); }
    int beatIndex() const { return at<StringListTranslator>("BeatLength")->currentIdx(); }
    QString text(const char* name) const { return at<StringTranslator>(name)->string(); }
    float value(const char* name) const { return at<NormalizedFloatTranslator>(name)->value(); }
    bool on(const char* name) const { return at<TwoStateTranslator>(name)->state(); }
};

const QStringList kBeats { "1/32", "1/16", "1/8", "1/4", "1/2", "3/4", "1", "2", "4", "8" };

TEST(KT07FXControl, TheSlotsAreNamedByIndexAndHoldFourteenEffects)
{
    const Slot slot;
    EXPECT_EQ(slot.fx->path(), "/Client/Mixer/FXSlot1");
    ASSERT_EQ(KT07FXControl::effects().size(), 14u);
    EXPECT_EQ(KT07FXControl::effects().front().name, "Echo");
    EXPECT_EQ(KT07FXControl::effects()[10].name, "Rev. Roll");
    EXPECT_EQ(KT07FXControl::effects().back().name, "Reverb");
    const ulvo::refptr<KT07FXControl> second(new KT07FXControl(slot.mixer.get(), slot.map.get(), 1));
    EXPECT_EQ(second->path(), "/Client/Mixer/FXSlot2");
    EXPECT_EQ(slot.effect(), "Echo");
    EXPECT_EQ(slot.text("ParamName"), "Feedback");
    EXPECT_EQ(slot.text("TwoStateParamName"), "Freeze");
    EXPECT_EQ(slot.beats(), kBeats);
    EXPECT_EQ(slot.beatIndex(), 6);
}

TEST(KT07FXControl, EffectEncoderPositionsSelectEffects)
{
    struct Row {
        int position;
        const char* effect;
    };
    const Slot slot;
    for (const Row row : { Row { 0, "Echo" }, Row { 8, "Echo" }, Row { 9, "Delay" }, Row { 24, "Delay" },
             Row { 105, "Phaser" }, Row { 210, "Reverb" }, Row { 0, "Echo" } }) {
        slot.at<IntegerTranslator>("EffectJogWrapper")->setUnnormalized(row.position);
        EXPECT_EQ(slot.effect(), row.effect) << row.position;
    }
}

TEST(KT07FXControl, TurningInsideOneEffectsSpanResetsNothing)
{
    const Slot slot;
    slot.at<IntegerTranslator>("EffectJogWrapper")->setUnnormalized(12);
    ASSERT_EQ(slot.effect(), "Delay");
    slot.at<TwoStateTranslator>("Enable")->toggle(true);
    slot.at<IntegerTranslator>("EffectJogWrapper")->setUnnormalized(20);
    EXPECT_TRUE(slot.on("Enable"));
}

TEST(KT07FXControl, EveryEffectChangeSwitchesOffAndCentres)
{
    const Slot slot;
    for (const char* effect : { "Delay", "Bit Crush", "Beat Break", "Reverb", "Echo" }) {
        slot.at<TwoStateTranslator>("Enable")->toggle(true);
        slot.at<TwoStateTranslator>("TwoStateParam")->toggle(true);
        slot.at<NormalizedFloatTranslator>("ParamValueJogWrapper")->setValue(0.9f);
        slot.at<NormalizedFloatTranslator>("FrequencyJogWrapper")->setValue(0.1f);
        slot.select(effect);
        EXPECT_FALSE(slot.on("Enable")) << effect;
        EXPECT_FALSE(slot.on("TwoStateParam")) << effect;
        EXPECT_FLOAT_EQ(slot.value("ParamValueJogWrapper"), 0.5f) << effect;
        EXPECT_FLOAT_EQ(slot.value("FrequencyJogWrapper"), 0.5f) << effect;
        EXPECT_FLOAT_EQ(slot.value("Frequency"), 0.5f) << effect;
    }
}

TEST(KT07FXControl, BeatLengthListsRememberTheirIndexes)
{
    struct Row {
        const char* select;
        int chooseIndex; // chosen after the selection, -1 for none
        QStringList list;
        int index;
    };
    const QStringList crush { "8", "16", "32" };
    const Slot slot;
    for (const Row& row : {
             Row { "Bit Crush", -1, crush, 0 },
             Row { "Echo", -1, kBeats, 6 },
             Row { "Delay", 3, kBeats, 6 },
             Row { "Bit Crush", 2, crush, 0 },
             Row { "Roll", -1, kBeats, 3 },
             Row { "Bit Crush", -1, crush, 2 },
             // The empty list of "Beat Break" selects nothing and leaves the
             // shared choice for the next effect.
             Row { "Beat Break", -1, {}, -1 },
             Row { "Scratch", -1, kBeats, 3 },
             Row { "Reverb", -1, {}, -1 },
             Row { "Echo", -1, kBeats, 3 },
         }) {
        slot.select(row.select);
        EXPECT_EQ(slot.beats(), row.list) << row.select;
        EXPECT_EQ(slot.beatIndex(), row.index) << row.select;
        if (row.chooseIndex >= 0)
            slot.at<StringListTranslator>("BeatLength")->setCurrentIdx(row.chooseIndex);
    }
}

TEST(KT07FXControl, ParameterNamesAndCentredValues)
{
    struct Row {
        const char* effect;
        const char* param;
        const char* twoState;
        float value;
    };
    const Slot slot;
    for (const Row row : { Row { "Beat Break", "Pattern", "", 40.0f / 127.0f },
             Row { "Hall Echo", "Decay", "Freeze", 64.0f / 127.0f }, Row { "Delay", "", "", 64.0f / 127.0f },
             Row { "Bit Crush", "AVG", "", 64.0f / 127.0f }, Row { "Reverb", "Decay", "Freeze", 64.0f / 127.0f } }) {
        slot.select(row.effect);
        EXPECT_EQ(slot.text("ParamName"), row.param) << row.effect;
        EXPECT_EQ(slot.text("TwoStateParamName"), row.twoState) << row.effect;
        EXPECT_NEAR(slot.value("ParamValue"), row.value, 1e-6) << row.effect;
    }
}

TEST(KT07FXControl, FrequencyEncoderHasASilentCentre)
{
    struct Row {
        float position;
        float frequency;
    };
    const Slot slot;
    for (const Row row : { Row { 60.0f, 0.5f }, Row { 63.5f, 0.5f }, Row { 67.0f, 0.5f }, Row { 127.0f, 1.0f },
             Row { 30.0f, 0.25f }, Row { 0.0f, 0.0f }, Row { 97.0f, 0.75f } }) {
        slot.at<NormalizedFloatTranslator>("FrequencyJogWrapper")->setUnnormalized(row.position);
        EXPECT_NEAR(slot.value("Frequency"), row.frequency, 1e-5) << row.position;
    }
}

} // namespace
