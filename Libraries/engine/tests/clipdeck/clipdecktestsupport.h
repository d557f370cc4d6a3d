#pragma once
// A clip deck over a real state map and its real clip patch (DJSampler,
// sixteen DJStretcher and four DJDualFilter parts), without a deck
// container: the deck node "Sampler" under "/Engine/Deck<n>", the engine
// timer, the tempo limits and the mixer channel's deck type, the clip deck's
// by default. The sampler may be a recording one, which notes every
// parameter and data id it is sent.

#include "engine/paddecks/djsamplercontrol.h"
#include "engine/paddecks/samplerpadcontrol.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/preferences/enginepreferences.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/timer/vantortimer.h"

#include "../zqinstanceplayer.h"
#include "deferringstatemap.h"
#include "library/track/itrackdatafactory.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/dj/djdualfilter.h"
#include "soundengine/parts/dj/djsampler.h"
#include "soundengine/parts/dj/djstretcher.h"
#include "state/property.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translator.h"
#include "state/translatorof.h"
#include "state/translators/stringlisttranslator.h"

#include <QDataStream>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace clipdecktest
{

// What the sampler was sent, in order: a parameter (index, value) or a data id (id, payload size, -1 for none).
struct Sent {
    bool data;
    long id;
    float value;
    bool operator==(const Sent& other) const { return data == other.data && id == other.id && value == other.value; }
};

inline Sent parameter(long id, float value)
{
    return { false, id, value };
}

// A data id sent with a payload of `size` bytes (-1: none).
inline Sent data(long id, float size = -1.0f)
{
    return { true, id, size };
}

inline std::vector<Sent>& trace()
{
    static std::vector<Sent> sent;
    return sent;
}

class RecordingSampler : public DJSampler
{
public:
    using DJSampler::DJSampler;
    void setParameter(long index, float value) override
    {
        trace().push_back({ false, index, value });
        DJSampler::setParameter(index, value);
    }
    bool setData(long id, const void* data, long size) override
    {
        trace().push_back({ true, id, data ? static_cast<float>(size) : -1.0f });
        return DJSampler::setData(id, data, size);
    }
};

template <class Part> std::unique_ptr<qkDSP> make(qkDSP_Parent* parent, qkStreamInfo* info)
{
    return std::make_unique<Part>(parent, info);
}

// The three clip parts, the sampler a recording one.
class RecordingFactory : public ZqPartFactory
{
public:
    RecordingFactory()
    {
        for (const Row& row : ZqPartFactory::builtIn().rows()) {
            if (row.name == "DJSampler")
                registerType(row.name, &make<RecordingSampler>, row.category, row.voiceBytes);
            else if (row.name == "DJStretcher")
                registerType(row.name, &make<DJStretcher>, row.category, row.voiceBytes);
            else if (row.name == "DJDualFilter")
                registerType(row.name, &make<DJDualFilter>, row.category, row.voiceBytes);
        }
    }
};

struct ClipDeckRig {
    // Deck `number` (counted from 1) with the tempo limits 30 and 250 BPM;
    // `clipType` false leaves the channel on the track deck.
    explicit ClipDeckRig(int number, const ZqPartFactory* factory = nullptr, bool clipType = true,
        ulvo::refptr<SpeedSliderControl> slider = {})
    {
        map->captureIdleThreadId();
        map->registerProperty("/Engine/Mixer/Channel" + std::to_string(number) + "/DSPType",
            StringListTranslator::createInitialStateCStr(
                clipType ? 1 : 0, 0, { "Track", "DivirOdodaz", "ZIR" }, 0, false),
            true);
        deckNode = ulvo::refptr<RefcountedStateNode>(
            new RefcountedStateNode(engine.get(), "Deck" + std::to_string(number), map.get(), true));
        timer = std::make_unique<VantorTimer>(map.get());
        trace().clear();
        deck = ulvo::refptr<DJSamplerControl>(new DJSamplerControl(static_cast<unsigned>(number - 1), timer.get(),
            nullptr, deckNode.get(), map.get(), preferences, slider, factory));
        deckNode->addChildNode(deck.get());
    }

    std::string path(const std::string& leaf) const { return deck->path() + "/" + leaf; }
    std::string pad(int number, const std::string& leaf) const
    {
        return path("Pad" + std::to_string(number) + "/" + leaf);
    }
    ulvo::refptr<Property> property(const std::string& leaf) const { return map->findProperty(path(leaf)); }
    template <class T> ulvo::refptr<T> at(const std::string& leaf) const { return translatorOf<T>(property(leaf)); }
    template <class T> ulvo::refptr<T> atPad(int number, const std::string& leaf) const
    {
        return translatorOf<T>(map->findProperty(pad(number, leaf)));
    }
    QString text(const std::string& leaf) const
    {
        const ulvo::refptr<Translator> translator = property(leaf) ? property(leaf)->translator() : nullptr;
        return translator ? translator->string() : QString();
    }
    void setChannelType(int type) const
    {
        translatorOf<StringListTranslator>(map->findProperty("/Engine/Mixer/Channel" + deckNumber() + "/DSPType"))
            ->setCurrentIdx(type);
    }
    std::string deckNumber() const { return std::to_string(deck->index() + 1); }

    // Defers the changes of properties told in idle made off the test (idle) thread.
    ulvo::refptr<StateMap> map { new statetest::DeferringStateMap };
    // Handed to the deck by key, free-standing: the tempo limits are 30 and 250 BPM.
    const EnginePreferences preferences { map.get() };
    ulvo::refptr<RefcountedStateNode> engine { new RefcountedStateNode(nullptr, "Engine", map.get(), true) };
    ulvo::refptr<RefcountedStateNode> deckNode;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<DJSamplerControl> deck;
};

// A stereo 16-bit WAV of `seconds` at 44.1 kHz: a short 1 kHz click on every
// beat of `bpm`, silence between.
inline bool writeClip(const QString& path, double seconds, double bpm)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const int rate = 44100;
    const auto frames = static_cast<quint32>(seconds * rate);
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 bytes = frames * 4;
    out.writeRawData("RIFF", 4);
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(2) << quint32(rate) << quint32(rate * 4) << quint16(4) << quint16(16);
    out.writeRawData("data", 4);
    out << bytes;
    const double beat = 60.0 / bpm * rate;
    for (quint32 k = 0; k < frames; ++k) {
        const double inBeat = std::fmod(static_cast<double>(k), beat);
        const double sample
            = inBeat < 2000.0 ? 20000.0 * std::exp(-inBeat / 300.0) * std::sin(6.283185307 * 1000.0 * k / rate) : 0.0;
        out << static_cast<qint16>(sample) << static_cast<qint16>(sample);
    }
    return out.status() == QDataStream::Ok;
}

using paddecktest::InstancePlayer;

// The parameters (or data ids) in [first, last] the sampler was sent since the trace was cleared.
inline std::vector<Sent> sentIn(long first, long last, bool data = false)
{
    std::vector<Sent> picked;
    for (const Sent& sent : trace()) {
        if (sent.data == data && sent.id >= first && sent.id <= last)
            picked.push_back(sent);
    }
    return picked;
}

} // namespace clipdecktest
