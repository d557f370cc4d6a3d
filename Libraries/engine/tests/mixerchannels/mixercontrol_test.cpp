#include "testsupport/besideprogram.h"
#include "mixerchannelstestsupport.h"

#include "playback/dsp/sidechaindsp.h"
#include "playback/mixer/blocks/channelcrossfadesender.h"
#include "playback/mixer/blocks/channeldjfx.h"
#include "playback/mixer/blocks/channeldualfilter.h"
#include "playback/mixer/blocks/channelequalizer.h"
#include "playback/mixer/blocks/channelmeter.h"
#include "playback/mixer/blocks/channelvolume.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <list>

namespace
{

using namespace mixerchannelstest;

constexpr const char* kDesktopSwitches[] = { "CrossFader", "CueChannel", "Limiter" };
const std::vector<const char*> kAllMixer = { "CrossFader", "CueChannel", "Limiter", "Meter", "ChannelVolumeControl",
    "Recorder", "Metronome", "Trim", "DualFilter", "DJFx" };

QString blockName(ulvo::Dsp* dsp)
{
    if (!dsp)
        return QStringLiteral("-");
    if (dynamic_cast<ChannelCrossfadeSender*>(dsp))
        return QStringLiteral("ChannelCrossfadeSender");
    if (dynamic_cast<ulvo::SideChainSenderDsp*>(dsp))
        return QStringLiteral("SideChainSenderDsp");
    if (dynamic_cast<ulvo::SideChainDsp*>(dsp))
        return QStringLiteral("SideChainDsp");
    if (dynamic_cast<RVM2000ChannelFader*>(dsp))
        return QStringLiteral("RVM2000ChannelFader");
    if (dynamic_cast<ChannelVolume*>(dsp))
        return QStringLiteral("ChannelVolume");
    if (dynamic_cast<ChannelEqualizer*>(dsp))
        return QStringLiteral("ChannelEqualizer");
    if (dynamic_cast<ChannelDualFilter*>(dsp))
        return QStringLiteral("ChannelDualFilter");
    if (dynamic_cast<ChannelMeter*>(dsp))
        return QStringLiteral("ChannelMeter");
    if (dynamic_cast<ChannelDJFx*>(dsp))
        return QStringLiteral("ChannelDJFx");
    if (dynamic_cast<ulvo::DspChain*>(dsp))
        return QStringLiteral("DspChain");
    return QStringLiteral("?");
}

QJsonArray children(ulvo::INode* node)
{
    QJsonArray ids;
    std::list<ulvo::INode*> list;
    if (node)
        node->getChildNodes(list, std::string());
    for (ulvo::INode* child : list)
        ids.append(QString::fromStdString(child->id()));
    return ids;
}

// The mixer's nodes, the first channel's nodes and its slots 0 to 11.
QJsonObject channelTable(const std::vector<const char*>& switches, unsigned int decks)
{
    MixerRig rig(switches, decks);
    MixerControl& control = rig.build();
    QJsonObject table { { "mixerNodes", children(&control) }, { "channels", control.channelCount() } };
    if (MixerChannelControl* first = control.channel(0)) {
        QJsonArray names;
        for (unsigned int slot = 0; slot <= MixerChannel::kCrossfadeSenderSlot; ++slot)
            names.append(blockName(first->mixerChannel()->dspInSlot(slot)));
        table.insert("channelSlots", names);
        table.insert("channelNodes", children(first));
        table.insert("djfxNodes", children(first->firstChildNode("DJFx")));
    }
    return table;
}

QJsonObject golden(const char* name)
{
    QFile file(
        testsupport::besideProgram(ULVO_MIXERCHANNELS_GOLDEN_DIR) + QLatin1Char('/') + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QJsonDocument::fromJson(file.readAll()).object();
}

TEST(MixerControlTables, DesktopAndEveryMixerSwitchMatchTheirGoldenTables)
{
    const QJsonObject desktop
        = channelTable(std::vector<const char*>(std::begin(kDesktopSwitches), std::end(kDesktopSwitches)), 2);
    EXPECT_EQ(desktop, golden("ks05.json")) << QJsonDocument(desktop).toJson().toStdString();
    const QJsonObject all = channelTable(kAllMixer, 4);
    EXPECT_EQ(all, golden("allmixer.json")) << QJsonDocument(all).toJson().toStdString();
    // The effect banks' node comes after every channel's.
    const QJsonObject banks = channelTable({ "CrossFader", "CueChannel", "FxBanks" }, 2);
    EXPECT_EQ(banks, golden("fxbanks.json")) << QJsonDocument(banks).toJson().toStdString();
}

TEST(MixerControl, ChannelCountFollowsTheConfiguration)
{
    for (const unsigned int decks : { 0u, 1u, 2u, 4u, 9u }) {
        MixerRig rig({ "CrossFader", "CueChannel" }, decks);
        MixerControl& control = rig.build();
        const int expected = static_cast<int>(std::min(decks, 4u));
        EXPECT_EQ(control.channelCount(), expected) << decks;
        EXPECT_EQ(control.channel(expected), nullptr) << decks;
        EXPECT_EQ(rig.exists(channelPath(expected + 1, "PFL")), false) << decks;
        // Every loop over the channels copes with none.
        rig.setState("/Engine/Mixer/ChannelLimiterEnabled", false);
        rig.setInteger("/Engine/Mixer/AutoPFLDeckIndex", 0);
        control.idle();
    }
}

TEST(MixerControl, AMapWithoutADeckCountKeepsTheMixersFourChannels)
{
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
    const ulvo::refptr<MixerControl> control(
        new MixerControl(engine.get(), map.get(), EnginePreferences(map.get()), nullptr));
    control->setup();
    EXPECT_EQ(control->channelCount(), MixerControl::kChannels);
    control->cleanForDestruction(true);
}

TEST(MixerControl, InternalMixerModeSelectsInternalOrExternalNeverThreaded)
{
    MixerRig rig({ "CrossFader" }, 2);
    MixerControl& control = rig.build();
    EXPECT_EQ(control.mixer()->internalMixerMode(), Mixer::Internal);
    rig.setState("/Engine/Mixer/InternalMixerMode", false);
    EXPECT_EQ(control.mixer()->internalMixerMode(), Mixer::External);
    rig.setState("/Engine/Mixer/InternalMixerMode", true);
    EXPECT_EQ(control.mixer()->internalMixerMode(), Mixer::Internal);
}

TEST(MixerControl, AutoPflSwitchesTheNamedChannelOnAndTheOthersOff)
{
    const struct {
        int index;
        std::vector<bool> pfl;
    } rows[] = {
        { 1, { false, true, false, false } },
        { 3, { false, false, false, true } },
        { -1, { false, false, false, false } },
        { 0, { true, false, false, false } },
        { 3, { false, false, false, true } },
    };
    MixerRig rig({ "CrossFader", "CueChannel" }, 4);
    rig.build();
    // Exclusive cue is on: the automatic PFL still ends with one channel.
    for (const auto& row : rows) {
        rig.setInteger("/Engine/Mixer/AutoPFLDeckIndex", row.index);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(rig.state(channelPath(c + 1, "PFL")), row.pfl[static_cast<size_t>(c)])
                << "index " << row.index << " channel " << c;
    }
}

TEST(MixerControl, AutoPflAtOrAboveTheChannelCountSwitchesEveryPflOff)
{
    MixerRig rig({ "CueChannel" }, 2);
    rig.build();
    rig.setState("/Engine/Mixer/CueExclusive", false);
    rig.setState(channelPath(1, "PFL"), true);
    rig.setState(channelPath(2, "PFL"), true);
    rig.setInteger("/Engine/Mixer/AutoPFLDeckIndex", 3);
    EXPECT_FALSE(rig.state(channelPath(1, "PFL")));
    EXPECT_FALSE(rig.state(channelPath(2, "PFL")));
}

TEST(MixerControl, ExclusiveCueDefersToTheNextPflSwitchedOn)
{
    MixerRig rig({ "CueChannel" }, 4);
    rig.build();
    rig.setState("/Engine/Mixer/CueExclusive", false);
    rig.setState(channelPath(1, "PFL"), true);
    rig.setState(channelPath(2, "PFL"), true);
    rig.setState("/Engine/Mixer/CueExclusive", true);
    EXPECT_TRUE(rig.state(channelPath(1, "PFL")));
    EXPECT_TRUE(rig.state(channelPath(2, "PFL")));
    rig.setState(channelPath(3, "PFL"), true);
    EXPECT_FALSE(rig.state(channelPath(1, "PFL")));
    EXPECT_FALSE(rig.state(channelPath(2, "PFL")));
    EXPECT_TRUE(rig.state(channelPath(3, "PFL")));
}

TEST(MixerControl, CueExclusiveFollowsCueSoloOnlyWhenItHadATranslator)
{
    {
        MixerRig rig({ "CueChannel" }, 2);
        rig.property(EnginePreference::CueSolo)
            ->replace(TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        rig.build();
        EXPECT_FALSE(rig.state("/Engine/Mixer/CueExclusive"));
        rig.setState(EnginePreference::CueSolo, true);
        EXPECT_TRUE(rig.state("/Engine/Mixer/CueExclusive"));
        rig.setState(EnginePreference::CueSolo, false);
        EXPECT_FALSE(rig.state("/Engine/Mixer/CueExclusive"));
    }
    {
        MixerRig rig({ "CueChannel" }, 2);
        rig.build();
        EXPECT_TRUE(rig.state("/Engine/Mixer/CueExclusive"));
        // Registered later: never followed.
        rig.property(EnginePreference::CueSolo)
            ->replace(TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        rig.setState(EnginePreference::CueSolo, true);
        rig.setState(EnginePreference::CueSolo, false);
        EXPECT_TRUE(rig.state("/Engine/Mixer/CueExclusive"));
    }
}

TEST(MixerControl, ChannelLimiterEnabledReachesTheChannelsThatHaveALimiter)
{
    MixerRig rig({ "CueChannel" }, 3);
    rig.build();
    for (const int c : { 1, 3 })
        rig.map->registerProperty(channelPath(c, "Limiter/Activation"),
            TwoStateTranslator::createInitialState(true, true, "Off", "On", false), true);
    rig.setState("/Engine/Mixer/ChannelLimiterEnabled", false);
    EXPECT_FALSE(rig.state(channelPath(1, "Limiter/Activation")));
    EXPECT_FALSE(rig.state(channelPath(3, "Limiter/Activation")));
    // Nothing was made for the channel without one.
    EXPECT_FALSE(rig.exists(channelPath(2, "Limiter/Activation")));
    rig.setState("/Engine/Mixer/ChannelLimiterEnabled", true);
    EXPECT_TRUE(rig.state(channelPath(1, "Limiter/Activation")));
}

} // namespace
