#pragma once
// A state map with the preferences and interface properties the pitch fader
// reads, registered with their shipped defaults (sync mode "Beat", default
// speed range ±8, tempo limits 30 and 250, no active decks), a deck stand-in
// at "/Engine/Deck1" that says what is loaded and records the tempi it is
// told, and the deck's pitch fader over them.

#include "library/analysis/analysispreferenceproperties.h"
#include "engine/preferences/enginepreferences.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/sync/speedsliderdeck.h"

#include "state/statemap.h"
#include "state/statepayload.h"
#include "state/translator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace speedslidertest
{

constexpr const char* kDeckPath = "/Engine/Deck1/";

// The deck as its pitch fader sees it.
class DeckStandIn : public RefcountedStateNode, public SpeedSliderDeck
{
public:
    DeckStandIn(ulvo::INode* parent, StateMap* map)
        : RefcountedStateNode(parent, "Deck1", map, false)
    {
    }

    bool somethingLoaded() const override { return loaded; }
    bool hasTrackDeck() const override { return trackDeck; }
    bool trackDeckIsPlaying() const override { return playing; }
    void tempoChanged(double bpm) override
    {
        tempi.push_back(bpm);
        // Answered once, as a sync settle answers the tempo it is told.
        if (onTempo)
            std::exchange(onTempo, nullptr)(bpm);
    }

    bool loaded = false;
    bool playing = false;
    bool trackDeck = true;
    std::vector<double> tempi;
    std::function<void(double)> onTempo;
};

// The preferences and interface properties with their shipped defaults.
inline void registerShippedPreferences(StateMap* map, const EnginePreferences& preferences)
{
    QStringList ranges;
    for (const char* range : { "4", "8", "10", "20", "50" })
        ranges << QStringLiteral("\u00B1") + QLatin1String(range);
    const auto set
        = [&preferences](EnginePreference key, const State& state) { preferences.property(key)->replace(state, true); };
    set(EnginePreference::DefaultSpeedRange, StringListTranslator::createInitialState(1, 1, ranges, 0, false));
    set(EnginePreference::SyncMode,
        StringListTranslator::createInitialStateCStr(1, 1, { "Bar", "Beat", "Tempo" }, 0, false));
    set(EnginePreference::TempoMinLimit,
        AnalysisPreferenceProperties::tempoLimitState(AnalysisPreferenceProperties::kDefaultTempoMinLimit));
    set(EnginePreference::TempoMaxLimit,
        AnalysisPreferenceProperties::tempoLimitState(AnalysisPreferenceProperties::kDefaultTempoMaxLimit));
    map->registerProperty(SpeedSliderControl::kActiveDecksPath,
        StringListTranslator::createInitialState(0, 0, QStringList(), 0, false), true);
}

template <class T> ulvo::refptr<T> translatorAt(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Property> property = map->findProperty(path);
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    return ulvo::refptr<T>(qobject_cast<T*>(translator.get()));
}

// One deck with its pitch fader over a fresh map.
struct Rig {
    explicit Rig(bool embedded = false)
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        if (embedded)
            map->registerProperty("/Configuration/Player", StringTranslator::createInitialState("True", false), true);
        registerShippedPreferences(map.get(), preferences);
        engine = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        deck = ulvo::refptr<DeckStandIn>(new DeckStandIn(engine.get(), map.get()));
        slider
            = ulvo::refptr<SpeedSliderControl>(new SpeedSliderControl(deck.get(), map.get(), preferences, 0, nullptr));
    }
    ~Rig()
    {
        if (slider)
            slider->prepareExit();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    ulvo::refptr<NormalizedFloatTranslator> normalized(const char* name) const
    {
        return translatorAt<NormalizedFloatTranslator>(map.get(), kDeckPath + std::string(name));
    }
    ulvo::refptr<TwoStateTranslator> twoState(const char* name) const
    {
        return translatorAt<TwoStateTranslator>(map.get(), kDeckPath + std::string(name));
    }
    ulvo::refptr<StringListTranslator> list(const char* name) const
    {
        return translatorAt<StringListTranslator>(map.get(), kDeckPath + std::string(name));
    }

    float fader() const { return normalized("Speed")->value(); }
    // A move of the fader by the interface.
    void moveFader(float v) const { normalized("Speed")->setValue(v, TakeOver::kNone, 0); }
    int rangeIndex() const { return list("SpeedRange")->currentIdx(); }
    // Writes "SpeedRange"'s index raw, as a peer may: unchecked against the list.
    void writeRawRangeIndex(int index) const
    {
        const ulvo::refptr<Property> range = map->findProperty(std::string(kDeckPath) + "SpeedRange");
        map->sendStateModify(range.get(),
            StatePayload::pack(StringListTranslator::kSetIndexModifyType, std::int32_t(index), 0u,
                StringListTranslator::kKeepChangeType));
    }
    float speedState() const { return normalized("SpeedState")->unnormalized(); }
    bool neutral() const { return twoState("SpeedNeutral")->state(); }
    void setPreferenceIndex(int index) const
    {
        const ulvo::refptr<Translator> range = preferences.property(EnginePreference::DefaultSpeedRange)->translator();
        qobject_cast<StringListTranslator*>(range.get())->setCurrentIdx(index);
    }

    ulvo::refptr<StateMap> map;
    EnginePreferences preferences { map.get() };
    ulvo::refptr<RefcountedStateNode> engine;
    ulvo::refptr<DeckStandIn> deck;
    ulvo::refptr<SpeedSliderControl> slider;
};

} // namespace speedslidertest
