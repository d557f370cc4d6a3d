#pragma once
// An engine over a real state map in a temporary user folder, built with the
// configuration keys a test names, for the master and channel controls.

#include "enginehostsupport.h"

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
    ulvo::refptr<Translator> translator(const std::string& path) const
    {
        const ulvo::refptr<Property> p = map->findProperty(path);
        return p ? p->translator() : ulvo::refptr<Translator>();
    }
    template <class T> T* as(const std::string& path, ulvo::refptr<Translator>& holder) const
    {
        holder = translator(path);
        return qobject_cast<T*>(holder.get());
    }
    QString text(const std::string& path) const
    {
        const ulvo::refptr<Translator> t = translator(path);
        return t ? t->string() : QStringLiteral("<none>");
    }
    bool state(const std::string& path) const
    {
        ulvo::refptr<Translator> holder;
        const auto* t = as<TwoStateTranslator>(path, holder);
        return t && t->state();
    }
    void toggle(const std::string& path, bool on) const
    {
        ulvo::refptr<Translator> holder;
        if (auto* t = as<TwoStateTranslator>(path, holder))
            t->toggle(on);
    }
    float value(const std::string& path) const
    {
        ulvo::refptr<Translator> holder;
        const auto* t = as<NormalizedFloatTranslator>(path, holder);
        return t ? t->value() : -1.0f;
    }
    float unnormalized(const std::string& path) const
    {
        ulvo::refptr<Translator> holder;
        const auto* t = as<NormalizedFloatTranslator>(path, holder);
        return t ? t->unnormalized() : -1.0f;
    }
    void setValue(const std::string& path, float value, unsigned changeType = 0) const
    {
        ulvo::refptr<Translator> holder;
        holder = translator(path);
        if (auto* c = dynamic_cast<ExternalControllerTranslator*>(holder.get()))
            c->setValue(value, 0, changeType);
    }
    int index(const std::string& path) const
    {
        ulvo::refptr<Translator> holder;
        const auto* t = as<StringListTranslator>(path, holder);
        return t ? t->currentIdx() : -1;
    }
    void setIndex(const std::string& path, int index) const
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
