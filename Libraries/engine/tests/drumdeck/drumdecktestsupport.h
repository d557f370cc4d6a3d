#pragma once
// A drum deck over a real state map and its real drum patch (ZIRSequencer
// and DrumModule), without a deck container: the deck node "ZIR" under
// "/Engine/Deck<n>", with the engine timer and, when asked, tempo limits.

#include "engine/paddecks/zircontrol.h"
#include "engine/paddecks/zirpadcontrol.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/timer/vantortimer.h"

#include "library/analysis/analysispreferenceproperties.h"
#include "state/property.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translator.h"
#include "state/translatorof.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringtranslator.h"

#include <QStringList>

#include <algorithm>
#include <memory>
#include <string>

namespace drumdecktest
{

struct DrumDeckRig {
    // Deck `number` (counted from 1); tempo limits in BPM, none when 0.
    explicit DrumDeckRig(
        int number, float tempoMin = 60.0f, float tempoMax = 180.0f, const ZqPartFactory* factory = nullptr)
    {
        map->captureIdleThreadId();
        if (tempoMin > 0.0f) {
            map->registerProperty(
                "/Client/Preferences/TempoMinLimit", AnalysisPreferenceProperties::tempoLimitState(tempoMin), true);
            map->registerProperty(
                "/Client/Preferences/TempoMaxLimit", AnalysisPreferenceProperties::tempoLimitState(tempoMax), true);
        }
        deckNode = ulvo::refptr<RefcountedStateNode>(
            new RefcountedStateNode(engine.get(), "Deck" + std::to_string(number), map.get(), true));
        timer = std::make_unique<VantorTimer>(map.get());
        deck = ulvo::refptr<ZIRControl>(new ZIRControl(
            static_cast<unsigned>(number - 1), timer.get(), nullptr, deckNode.get(), map.get(), nullptr, factory));
        deckNode->addChildNode(deck.get());
    }
    ~DrumDeckRig()
    {
        if (deck)
            deck->prepareExit();
    }

    std::string path(const std::string& leaf) const { return deck->path() + "/" + leaf; }
    ulvo::refptr<Property> property(const std::string& leaf) const { return map->findProperty(path(leaf)); }
    template <class T> ulvo::refptr<T> at(const std::string& leaf) const { return translatorOf<T>(property(leaf)); }
    QString text(const std::string& leaf) const
    {
        const ulvo::refptr<Translator> translator = property(leaf) ? property(leaf)->translator() : nullptr;
        return translator ? translator->string() : QString();
    }
    // Whether `node` observes or lists the property.
    static bool observes(StateNode* node, const ulvo::refptr<Property>& property)
    {
        const std::vector<ulvo::refptr<Property>> observed = node->observedProperties();
        return std::find(observed.begin(), observed.end(), property) != observed.end();
    }
    static bool lists(StateNode* node, const ulvo::refptr<Property>& property)
    {
        const std::vector<ulvo::refptr<Property>> listed = node->listedProperties();
        return std::find(listed.begin(), listed.end(), property) != listed.end();
    }

    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> engine { new RefcountedStateNode(nullptr, "Engine", map.get(), true) };
    ulvo::refptr<RefcountedStateNode> deckNode;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<ZIRControl> deck;
};

} // namespace drumdecktest
