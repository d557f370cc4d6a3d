#pragma once
// A mixer control built over a real state map from configuration switches,
// with setters for the property kinds its channels publish.

#include "deferringstatemap.h"
#include "mixeroutputtestsupport.h"

#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/mixer/mixercontrol.h"

#include "state/translators/integertranslator.h"

#include <string>
#include <vector>

namespace mixerchannelstest
{

using mixeroutputtest::ControlRig;

using statetest::DeferringStateMap;

struct MixerRig : ControlRig {
    ulvo::refptr<MixerControl> control;

    MixerRig(const std::vector<const char*>& switches, unsigned int decks, bool deferring = false)
    {
        // The rig's plain "Mixer" node gives way to the control's own.
        engine->removeChildNode(mixer.get());
        mixer->cleanForDestruction(true);
        if (deferring) {
            engine->cleanForDestruction(true);
            map = ulvo::refptr<StateMap>(new DeferringStateMap);
            map->captureIdleThreadId();
            preferences = EnginePreferences(map.get());
            engine = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        }
        for (const char* key : switches)
            setConfiguration(key, true);
        map->registerProperty("/Configuration/NumberOfDecks",
            StringTranslator::createInitialState(std::to_string(decks).c_str(), false), true);
    }
    ~MixerRig()
    {
        if (control)
            control->cleanForDestruction(true);
    }

    // The switches are all registered: builds the mixer.
    MixerControl& build()
    {
        control = ulvo::refptr<MixerControl>(new MixerControl(engine.get(), map.get(), preferences, nullptr));
        control->setup();
        engine->addChildNode(control.get());
        return *control;
    }

    int integer(const std::string& path) const
    {
        ulvo::refptr<Translator> holder;
        const auto* t = as<IntegerTranslator>(path, holder);
        EXPECT_NE(t, nullptr) << path;
        return t ? t->getUnnormalized() : -100;
    }
    void setInteger(const std::string& path, int value) const
    {
        ulvo::refptr<Translator> holder;
        auto* t = as<IntegerTranslator>(path, holder);
        ASSERT_NE(t, nullptr) << path;
        t->setUnnormalized(value);
    }
    int listIndex(const std::string& path) const
    {
        ulvo::refptr<Translator> holder;
        const auto* t = as<StringListTranslator>(path, holder);
        EXPECT_NE(t, nullptr) << path;
        return t ? t->currentIdx() : -100;
    }
    void setListIndex(const std::string& path, int index, unsigned int changeType = 0) const
    {
        ulvo::refptr<Translator> holder;
        auto* t = as<StringListTranslator>(path, holder);
        ASSERT_NE(t, nullptr) << path;
        if (changeType == 0)
            t->setCurrentIdx(index);
        else
            t->setValue(static_cast<float>(index) / 2.0f, 0, changeType);
    }
    // A trigger the channels press, counting its presses.
    void registerTrigger(const std::string& path) const
    {
        map->registerProperty(path, ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), true);
    }
};

inline std::string channelPath(int channel, const std::string& name)
{
    return "/Engine/Mixer/Channel" + std::to_string(channel) + "/" + name;
}

} // namespace mixerchannelstest
