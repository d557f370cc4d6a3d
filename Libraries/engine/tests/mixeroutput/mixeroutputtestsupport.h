#pragma once
// A state map with configuration switches and a "Mixer" node to hang the
// output controls on, the engine's preferences over it, and readers and
// setters of their properties.

#include "../propertyat.h"

#include "playback/dsp/dsp.h"

#include "soundengine/framework/qkstreaminfo.h"

#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/metertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/node.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace mixeroutputtest
{

using enginetest::At;

// The ids of a node's children, space separated, in registration order.
inline std::string childIds(ulvo::INode& node)
{
    std::list<ulvo::INode*> children;
    node.getChildNodes(children, std::string());
    std::string ids;
    for (ulvo::INode* child : children)
        ids += (ids.empty() ? "" : " ") + child->id();
    return ids;
}

inline qkStreamInfo streamAt(float rate, int maxFrames = 1024)
{
    qkStreamInfo info;
    info.setSampleRate(rate);
    info.setMaxFrames(maxFrames);
    return info;
}

// One block of a constant stereo value through `dsp`, in place.
inline void runConstant(ulvo::Dsp& dsp, float value, unsigned int frames = 256)
{
    std::vector<float> left(frames, value);
    std::vector<float> right(frames, value);
    float* ptrs[2] = { left.data(), right.data() };
    long status = 0;
    dsp.audio(2, ptrs, 2, ptrs, frames, status, 0);
}

struct ControlRig {
    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> engine;
    ulvo::refptr<RefcountedStateNode> mixer;
    EnginePreferences preferences { map.get() };

    ControlRig()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        engine = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        mixer = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(engine.get(), "Mixer", map.get(), false));
        engine->addChildNode(mixer.get());
        // The mixer builds one channel per deck.
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("4", false), true);
    }

    void setConfiguration(const std::string& key, bool on) const
    {
        map->registerProperty(
            "/Configuration/" + key, StringTranslator::createInitialState(on ? "True" : "False", false), true);
    }
    void setConstant(const std::string& key, const char* text) const
    {
        map->registerProperty("/Constants/" + key, StringTranslator::createInitialState(text, false), true);
    }

    ulvo::refptr<Property> property(const At& at) const { return at.find(*map, preferences); }
    ulvo::refptr<Translator> translator(const At& at) const
    {
        const ulvo::refptr<Property> found = property(at);
        return found ? found->translator() : ulvo::refptr<Translator>();
    }
    template <class T> T* as(const At& path, ulvo::refptr<Translator>& holder) const
    {
        holder = translator(path);
        return qobject_cast<T*>(holder.get());
    }

    bool exists(const At& path) const { return translator(path) != nullptr; }
    float value(const At& path) const
    {
        ulvo::refptr<Translator> holder;
        const auto* t = as<NormalizedFloatTranslator>(path, holder);
        EXPECT_NE(t, nullptr) << path;
        return t ? t->value() : -1.0f;
    }
    void setValue(const At& path, float value, unsigned int changeType = 0) const
    {
        ulvo::refptr<Translator> holder;
        auto* t = as<NormalizedFloatTranslator>(path, holder);
        ASSERT_NE(t, nullptr) << path;
        t->setValue(value, 0, changeType);
    }
    bool state(const At& path) const
    {
        ulvo::refptr<Translator> holder;
        const auto* t = as<TwoStateTranslator>(path, holder);
        EXPECT_NE(t, nullptr) << path;
        return t && t->state();
    }
    void setState(const At& path, bool on, unsigned int changeType = 0) const
    {
        ulvo::refptr<Translator> holder;
        auto* t = as<TwoStateTranslator>(path, holder);
        ASSERT_NE(t, nullptr) << path;
        if (changeType == 0)
            t->toggle(on);
        else
            t->setValue(on ? 1.0f : 0.0f, 0, changeType);
    }
    bool editable(const At& path) const
    {
        const ulvo::refptr<Translator> holder = translator(path);
        const auto* t = dynamic_cast<const ExternalControllerTranslator*>(holder.get());
        EXPECT_NE(t, nullptr) << path;
        return t && t->editable();
    }
    QString text(const At& path) const
    {
        const ulvo::refptr<Translator> t = translator(path);
        return t ? t->string() : QStringLiteral("<none>");
    }
    void setEntry(const At& path, const QString& entry) const
    {
        ulvo::refptr<Translator> holder;
        auto* t = as<StringListTranslator>(path, holder);
        ASSERT_NE(t, nullptr) << path;
        t->setString(entry);
    }
    float meter(const At& path) const
    {
        ulvo::refptr<Translator> holder;
        const auto* t = as<MeterTranslator>(path, holder);
        EXPECT_NE(t, nullptr) << path;
        return t ? t->value() : -1.0f;
    }
};

} // namespace mixeroutputtest
