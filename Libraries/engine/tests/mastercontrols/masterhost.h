#pragma once
// An engine over a real state map in a temporary user folder, built with the
// configuration keys a test names, for the master and channel controls.

#include "enginehostsupport.h"

#include "../propertyat.h"

#include "engine/preferences/locationcontrol.h"
#include "engine/timer/vantortimer.h"
#include "engine/vantorengine.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QString>

#include <map>
#include <memory>
#include <string>

namespace mastertest
{

class EngineHost
{
public:
    EngineHost(const QString& userData, const std::map<std::string, std::string>& config)
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        std::map<std::string, std::string> keys { { "Name", "desktop" }, { "NumberOfDecks", "2" },
            { "MinimumWaveformZoomInSeconds", "3" }, { "DefaultWaveformZoomInSeconds", "6" },
            { "MaximumWaveformZoomInSeconds", "30" } };
        for (const auto& [key, value] : config)
            keys[key] = value;
        for (const auto& [key, value] : keys)
            enginetest::configure(*map, key, value);
        map->registerProperty(
            "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
        enginetest::buildEngine(*this, userData);
    }
    ~EngineHost()
    {
        engine->setAudioInfo(nullptr);
        enginetest::shutDown(engine);
    }
    void init()
    {
        engine->initEngine(nullptr, nullptr, nullptr, nullptr);
        engine->stopIdleTimer();
    }
    // A path of the map or one of the engine's preferences.
    ulvo::refptr<Property> property(const enginetest::At& at) const { return at.find(*map, engine->preferences()); }
    ulvo::refptr<Translator> translator(const enginetest::At& path) const
    {
        const ulvo::refptr<Property> p = property(path);
        return p ? p->translator() : ulvo::refptr<Translator>();
    }
    template <class T> T* as(const enginetest::At& path, ulvo::refptr<Translator>& holder) const
    {
        holder = translator(path);
        return qobject_cast<T*>(holder.get());
    }
    QString text(const enginetest::At& path) const
    {
        const ulvo::refptr<Translator> t = translator(path);
        return t ? t->string() : QStringLiteral("<none>");
    }
    bool state(const enginetest::At& path) const
    {
        ulvo::refptr<Translator> holder;
        const auto* t = as<TwoStateTranslator>(path, holder);
        return t && t->state();
    }
    void toggle(const enginetest::At& path, bool on) const
    {
        ulvo::refptr<Translator> holder;
        if (auto* t = as<TwoStateTranslator>(path, holder))
            t->toggle(on);
    }
    float value(const enginetest::At& path) const
    {
        ulvo::refptr<Translator> holder;
        const auto* t = as<NormalizedFloatTranslator>(path, holder);
        return t ? t->value() : -1.0f;
    }
    float unnormalized(const enginetest::At& path) const
    {
        ulvo::refptr<Translator> holder;
        const auto* t = as<NormalizedFloatTranslator>(path, holder);
        return t ? t->unnormalized() : -1.0f;
    }
    void setValue(const enginetest::At& path, float value, unsigned changeType = 0) const
    {
        ulvo::refptr<Translator> holder;
        holder = translator(path);
        if (auto* c = dynamic_cast<ExternalControllerTranslator*>(holder.get()))
            c->setValue(value, 0, changeType);
    }
    int index(const enginetest::At& path) const
    {
        ulvo::refptr<Translator> holder;
        const auto* t = as<StringListTranslator>(path, holder);
        return t ? t->currentIdx() : -1;
    }
    void setIndex(const enginetest::At& path, int index) const
    {
        ulvo::refptr<Translator> holder;
        if (auto* t = as<StringListTranslator>(path, holder))
            t->setCurrentIdx(index);
    }

    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<LocationControl> locations;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<VantorEngine> engine;
};

} // namespace mastertest
