#pragma once
// A state map with the configured deck count, a bank slot node with the
// smart controls' "ParameterID" properties, and an offline stereo render of
// one effect block with the beat advancing from block to block. The signals
// are the mixer block tests' own.

#include "../mixerdsp/dsptest.h"

#include "engine/effects/vantoreffect.h"

#include "soundengine/framework/qkstreaminfo.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace effectstest
{

inline ulvo::refptr<StateMap> makeMap(int decks)
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    map->registerProperty("/Configuration/NumberOfDecks",
        StringTranslator::createInitialState(std::to_string(decks).c_str(), false), true);
    return map;
}

// The slot an effect lives under, with the routing properties its smart controls would have.
struct Slot {
    explicit Slot(int decks = 2)
        : map(makeMap(decks))
        , node(new RefcountedStateNode(nullptr, "Slot1", map.get(), false))
    {
        for (const char* control : { "Knob1", "Knob2", "Knob3", "Knob4", "Button1", "Button2" })
            map->registerProperty(routingPath(control), StringTranslator::createInitialState("", false), true);
    }
    std::string routingPath(const std::string& control) const
    {
        return "/Slot1/Parameters/" + control + "/ParameterID";
    }
    QString routing(const std::string& control) const
    {
        const ulvo::refptr<Property> p = map->findProperty(routingPath(control));
        return p && p->translator() ? p->translator()->string() : QString();
    }
    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> node;
};

inline ulvo::refptr<Translator> translatorAt(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Property> property = map->findProperty(path);
    return property ? property->translator() : ulvo::refptr<Translator>();
}

inline void setOn(StateMap* map, const std::string& path, bool on)
{
    auto* twoState = qobject_cast<TwoStateTranslator*>(translatorAt(map, path).get());
    ASSERT_NE(twoState, nullptr) << path;
    twoState->toggle(on);
}

inline void setEntry(StateMap* map, const std::string& path, const QString& entry)
{
    auto* list = qobject_cast<StringListTranslator*>(translatorAt(map, path).get());
    ASSERT_NE(list, nullptr) << path;
    list->setString(entry);
}

inline void setNormalized(StateMap* map, const std::string& path, float value)
{
    auto* number = qobject_cast<NormalizedFloatTranslator*>(translatorAt(map, path).get());
    ASSERT_NE(number, nullptr) << path;
    number->setValue(value);
}

// The signals and checks the mixer block tests use.
using dsptest::allFinite;
using dsptest::impulse;
using dsptest::noise;
using dsptest::sine;
using dsptest::Stereo;

inline Stereo constant(float value, std::size_t frames)
{
    Stereo s(frames);
    s.left.assign(frames, value);
    s.right.assign(frames, value);
    return s;
}

// The largest difference between two signals of equal length, over both channels.
inline float maxDiff(const Stereo& a, const Stereo& b)
{
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.frames(); ++i)
        worst = std::max({ worst, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i]) });
    return worst;
}

// Renders `in` through `block` in blocks of `split` frames, the stream's
// current beat set at each block start from `beat0` and the tempo.
inline Stereo renderBlocks(
    ulvo::Dsp& block, qkStreamInfo& info, const Stereo& in, std::size_t split, double beat0 = 0.0)
{
    Stereo out(in.frames());
    for (std::size_t at = 0; at < in.frames(); at += split) {
        const std::size_t n = std::min(split, in.frames() - at);
        info.setCurrentBeat(beat0 + static_cast<double>(at) * info.getBeatsPerFrame());
        float* i[2] = { const_cast<float*>(in.left.data() + at), const_cast<float*>(in.right.data() + at) };
        float* o[2] = { out.left.data() + at, out.right.data() + at };
        long status = 0;
        block.audio(2, i, 2, o, static_cast<unsigned int>(n), status, 0);
    }
    return out;
}

inline qkStreamInfo stream(float rate, double bpm, int maxFrames = 1024)
{
    qkStreamInfo info;
    info.setSampleRate(rate);
    info.setTempo(bpm);
    info.setMaxFrames(maxFrames);
    return info;
}

} // namespace effectstest
