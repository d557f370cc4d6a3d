#pragma once
// A state map with the configured deck count, a bank slot node with the
// smart controls' "ParameterID" properties, and an offline stereo render of
// one effect block with the beat advancing from block to block.

#include "engine/effects/vantoreffect.h"

#include "soundengine/framework/qkstreaminfo.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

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

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
    std::size_t frames() const { return left.size(); }
};

inline Stereo sine(double hz, double rate, std::size_t frames, float amplitude = 0.5f)
{
    Stereo s;
    s.left.resize(frames);
    s.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
        s.left[i] = v;
        s.right[i] = v;
    }
    return s;
}

inline Stereo constant(float value, std::size_t frames)
{
    return Stereo { std::vector<float>(frames, value), std::vector<float>(frames, value) };
}

// Renders `in` through `block` in blocks of `split` frames, the stream's
// current beat set at each block start from `beat0` and the tempo.
inline Stereo renderBlocks(
    ulvo::Dsp& block, qkStreamInfo& info, const Stereo& in, std::size_t split, double beat0 = 0.0)
{
    Stereo out { std::vector<float>(in.frames()), std::vector<float>(in.frames()) };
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
