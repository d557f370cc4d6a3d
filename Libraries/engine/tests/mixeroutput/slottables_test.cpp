#include "testsupport/besideprogram.h"
#include "mixeroutputtestsupport.h"

#include "engine/mixer/mixercontrol.h"
#include "playback/mixer/blocks/channellimiter.h"
#include "playback/mixer/blocks/channelmeter.h"
#include "playback/mixer/blocks/channelmetronome.h"
#include "playback/mixer/blocks/channelrecorder.h"
#include "playback/mixer/blocks/channelvolume.h"
#include "playback/mixer/blocks/cuemix.h"
#include "playback/mixer/crossfader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <list>

namespace
{

using namespace mixeroutputtest;

QString blockName(ulvo::Dsp* dsp)
{
    if (!dsp)
        return QStringLiteral("-");
    if (dynamic_cast<Crossfader*>(dsp))
        return QStringLiteral("Crossfader");
    if (dynamic_cast<CueMix*>(dsp))
        return QStringLiteral("CueMix");
    if (dynamic_cast<ChannelMetronome*>(dsp))
        return QStringLiteral("ChannelMetronome");
    if (dynamic_cast<ChannelLimiter*>(dsp))
        return QStringLiteral("ChannelLimiter");
    if (dynamic_cast<ChannelRecorder*>(dsp))
        return QStringLiteral("ChannelRecorder");
    if (dynamic_cast<ChannelMeter*>(dsp))
        return QStringLiteral("ChannelMeter");
    if (dynamic_cast<ChannelVolume*>(dsp))
        return QStringLiteral("ChannelVolume");
    if (dynamic_cast<ulvo::SideChainDsp*>(dsp))
        return QStringLiteral("SideChainDsp");
    return QStringLiteral("?");
}

QJsonArray slotNames(ulvo::DspChain& chain, unsigned int from, unsigned int to)
{
    QJsonArray names;
    for (unsigned int slot = from; slot <= to; ++slot)
        names.append(blockName(chain.dspInSlot(slot)));
    return names;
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

// The main channel's slots 1 to 7, the cue channel's 0 to 6 and the nodes
// under "Main" and "Cue", for a configuration.
QJsonObject slotTable(const std::vector<const char*>& switches)
{
    ControlRig rig;
    for (const char* key : switches)
        rig.setConfiguration(key, true);
    const ulvo::refptr<MixerControl> mixer(new MixerControl(rig.engine.get(), rig.map.get(), rig.preferences, nullptr));
    mixer->setup();
    QJsonObject table { { "main", slotNames(*mixer->mixer()->mainChannel(), 1, 7) },
        { "cue", slotNames(*mixer->mixer()->cueChannel(), 0, 6) }, { "mixerNodes", children(mixer.get()) },
        { "mainNodes", children(mixer->firstChildNode("Main")) },
        { "cueNodes", children(mixer->firstChildNode("Cue")) } };
    mixer->cleanForDestruction(true);
    return table;
}

QJsonObject golden(const char* name)
{
    QFile file(testsupport::besideProgram(ULVO_MIXEROUTPUT_GOLDEN_DIR) + QLatin1Char('/') + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QJsonDocument::fromJson(file.readAll()).object();
}

TEST(MixerSlotTables, TheShippedDesktopConfiguration)
{
    // The desktop configuration's mixer switches: crossfader, cue channel, limiters.
    const QJsonObject table = slotTable({ "CrossFader", "CueChannel", "Limiter" });
    EXPECT_EQ(table, golden("ks05.json")) << QJsonDocument(table).toJson().toStdString();
}

TEST(MixerSlotTables, EveryMixerSwitchOn)
{
    const QJsonObject table = slotTable(
        { "CrossFader", "CueChannel", "Limiter", "Meter", "ChannelVolumeControl", "Recorder", "Metronome" });
    EXPECT_EQ(table, golden("allmixer.json")) << QJsonDocument(table).toJson().toStdString();
}

} // namespace
