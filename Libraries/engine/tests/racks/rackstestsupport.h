#pragma once
// A state map with the configuration's riser and effect-bank switches, the
// client's location control and an engine initialised over it, as the
// program builds them; helpers that read and set properties by path.

#include "engine/mixer/mainchannelcontrol.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/mixer/riserfxdsp.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/racks/rackcontrol.h"
#include "engine/racks/riserfxcontrol.h"
#include "engine/vantorengine.h"

#include "soundengine/parts/riser/djriser.h"

#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

namespace rackstest
{

inline ulvo::refptr<StateMap> makeMap()
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    return map;
}

inline void setConfiguration(StateMap* map, const std::string& key, bool on)
{
    map->registerProperty(
        "/Configuration/" + key, StringTranslator::createInitialState(on ? "True" : "False", false), true);
}

inline ulvo::refptr<Translator> translatorAt(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Property> property = map->findProperty(path);
    return property ? property->translator() : ulvo::refptr<Translator>();
}

// The text of the property at `path`; "<none>" when it has no translator.
inline QString textAt(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Translator> translator = translatorAt(map, path);
    return translator ? translator->string() : QStringLiteral("<none>");
}

inline bool stateAt(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Translator> translator = translatorAt(map, path);
    const auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get());
    EXPECT_NE(twoState, nullptr) << path;
    return twoState && twoState->state();
}

inline bool editableAt(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Translator> translator = translatorAt(map, path);
    const auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get());
    EXPECT_NE(twoState, nullptr) << path;
    return twoState && twoState->editable();
}

inline void setStateAt(StateMap* map, const std::string& path, bool on)
{
    const ulvo::refptr<Translator> translator = translatorAt(map, path);
    auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get());
    ASSERT_NE(twoState, nullptr) << path;
    twoState->toggle(on);
}

inline void setEntryAt(StateMap* map, const std::string& path, const QString& entry)
{
    const ulvo::refptr<Translator> translator = translatorAt(map, path);
    auto* list = qobject_cast<StringListTranslator*>(translator.get());
    ASSERT_NE(list, nullptr) << path;
    list->setString(entry);
}

// The target's path of the redirect at `path`, "-" without a target.
inline std::string targetOf(StateMap* map, const std::string& path)
{
    const ulvo::refptr<RedirectProperty> redirect = map->getRedirectProperty(path);
    EXPECT_TRUE(redirect) << path;
    if (!redirect)
        return "?";
    const ulvo::refptr<Property> target = redirect->target();
    if (!target)
        return "-";
    if (auto* chained = dynamic_cast<RedirectProperty*>(target.get()))
        return chained->realPath();
    return target->path();
}

// Counts what observers of a property are told.
class CountingObserver : public ulvo::refcounted, public Property::Observer
{
public:
    void translatorChanged(Property*, Translator*) override { ++translators; }
    void stateChanged(Property*) override { ++states; }
    int translators = 0;
    int states = 0;
};

// An engine with its mixer, risers and racks over a fresh map.
class EngineRig
{
public:
    explicit EngineRig(bool riser = true, bool fxBanks = true, const QString& presets = QString())
        : map(makeMap())
    {
        setConfiguration(map.get(), "Riser", riser);
        setConfiguration(map.get(), "FxBanks", fxBanks);
        if (!presets.isNull())
            map->registerProperty(RiserFXControl::kPresetFolderPath,
                StringTranslator::createInitialState(presets.toStdString(), false), true);
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
        locations = ulvo::refptr<LocationControl>(new LocationControl(client.get(), map.get()));
        client->addChildNode(locations.get());
        engine = ulvo::refptr<VantorEngine>(new VantorEngine(map.get(), nullptr, nullptr, locations.get()));
        engine->initEngine(nullptr, nullptr, nullptr, nullptr);
    }

    MainChannelControl* main() const { return engine->mixer()->mainChannel(); }
    RiserFXControl* riser(int index) const { return main()->riserControl(index); }
    DJRiser* riserPart(int index) const
    {
        RiserFXControl* control = riser(index);
        return control ? dynamic_cast<DJRiser*>(control->riserPart()) : nullptr;
    }
    // "/Engine/Mixer/Main/RiserFX<index + 1>/<name>"
    static std::string riserPath(int index, const std::string& name)
    {
        return "/Engine/Mixer/Main/RiserFX" + std::to_string(index + 1) + "/" + name;
    }
    static std::string rackPath(int index, const std::string& name)
    {
        return "/Engine/Rack" + std::to_string(index + 1) + "/" + name;
    }

    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<LocationControl> locations;
    ulvo::refptr<VantorEngine> engine;
};

} // namespace rackstest
