#pragma once
// A drum deck over a real state map and its real drum patch (ZIRSequencer
// and DrumModule), without a deck container: the deck node "ZIR" under
// "/Engine/Deck<n>", with the engine timer and the engine's preferences
// handed over by key, with the tempo limits asked for.

#include "deferringstatemap.h"
#include "engine/paddecks/djpaddecksaveandrestore.h"
#include "engine/paddecks/zircontrol.h"
#include "engine/paddecks/zirpadcontrol.h"
#include "engine/preferences/enginepreferences.h"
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
#include "state/translators/zirlanetranslator.h"

#include <QDataStream>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace drumdecktest
{

// A mono 16-bit WAV of a decaying 100 Hz tone.
inline bool writeTone(const QString& path, int frames, int rate)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 bytes = static_cast<quint32>(frames) * 2;
    out.writeRawData("RIFF", 4);
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << bytes;
    for (int k = 0; k < frames; ++k) {
        const double t = static_cast<double>(k) / rate;
        out << static_cast<qint16>(20000.0 * std::exp(-6.0 * t) * std::sin(6.283185307 * 100.0 * t));
    }
    return out.status() == QDataStream::Ok;
}

// Sample indices where sound starts after at least `gap` silent samples.
inline std::vector<std::size_t> onsets(const std::vector<float>& samples, std::size_t gap)
{
    std::vector<std::size_t> found;
    std::size_t silent = gap;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > 1e-4f) {
            if (silent >= gap)
                found.push_back(i);
            silent = 0;
        } else {
            ++silent;
        }
    }
    return found;
}

// The preferences a rig's deck follows: free-standing, with the tempo limits
// `tempoMin` and `tempoMax` (BPM); with 0, a set that keeps those two
// nowhere, as a program without them would, and the others at paths of the
// rig's own.
inline EnginePreferences drumDeckPreferences(StateMap* map, float tempoMin, float tempoMax)
{
    if (tempoMin <= 0.0f) {
        return EnginePreferences(map, [](EnginePreference preference) {
            return preference == EnginePreference::TempoMinLimit || preference == EnginePreference::TempoMaxLimit
                ? std::string()
                : "/RigPreferences/Preference" + std::to_string(static_cast<int>(preference));
        });
    }
    const EnginePreferences preferences(map);
    (void)preferences.property(EnginePreference::TempoMinLimit)
        ->replace(AnalysisPreferenceProperties::tempoLimitState(tempoMin), false);
    (void)preferences.property(EnginePreference::TempoMaxLimit)
        ->replace(AnalysisPreferenceProperties::tempoLimitState(tempoMax), false);
    return preferences;
}

struct DrumDeckRig {
    // Deck `number` (counted from 1); tempo limits in BPM, none when 0
    // (drumDeckPreferences).
    // `before` runs on the map before the deck is made (properties the deck looks up once).
    // With `deferring`, changes made off the idle thread reach idle-notified
    // properties' observers at sendQueuedStateChanges.
    explicit DrumDeckRig(int number, float tempoMin = 60.0f, float tempoMax = 180.0f,
        const ZqPartFactory* factory = nullptr, const std::function<void(StateMap&)>& before = {},
        bool deferring = false)
        : map(deferring ? new statetest::DeferringStateMap : new StateMap(new TranslatorFactory, nullptr, true))
        , engine(new RefcountedStateNode(nullptr, "Engine", map.get(), true))
        , preferences(drumDeckPreferences(map.get(), tempoMin, tempoMax))
    {
        map->captureIdleThreadId();
        if (before)
            before(*map);
        deckNode = ulvo::refptr<RefcountedStateNode>(
            new RefcountedStateNode(engine.get(), "Deck" + std::to_string(number), map.get(), true));
        timer = std::make_unique<VantorTimer>(map.get());
        deck = ulvo::refptr<ZIRControl>(new ZIRControl(static_cast<unsigned>(number - 1), timer.get(), nullptr,
            deckNode.get(), map.get(), preferences, nullptr, factory));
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

    ulvo::refptr<StateMap> map;
    ulvo::refptr<RefcountedStateNode> engine;
    const EnginePreferences preferences;
    ulvo::refptr<RefcountedStateNode> deckNode;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<ZIRControl> deck;
};

// The set "Beats" in `folder`'s "DrumDecks": pad 1 sounds `kick`, and its
// pattern's lane 1 has steps 1, 9, 17 and 25 of 32 on (the bar's four beats).
inline QString saveBeatSet(const QTemporaryDir& folder, const QString& kick)
{
    DrumDeckRig rig(1);
    rig.at<StringTranslator>("Pad1/NewSamplePath")->setString(kick);
    std::vector<char> steps(ZIRPadControl::kLaneBytes, 0);
    for (int beat = 0; beat < 4; ++beat) {
        steps[static_cast<std::size_t>(64 * beat)] = 1;
        steps[static_cast<std::size_t>(64 * beat + 4)] = 100;
    }
    (void)rig.property("Pad1/Lane1")->replace(ZIRLaneTranslator::createInitialState(steps.data()), true);
    DJPadDeckSaveAndRestore sets(static_cast<int>(rig.deck->index()), ZIRControl::kPads, ".jdrumset", ".drumset", "1.0",
        folder.filePath("DrumDecks"), folder.filePath("ImportedAudio"), "DrumDeck", rig.deck.get());
    if (!sets.saveState(QStringLiteral("Beats")))
        return {};
    return sets.saveTarget(QStringLiteral("Beats"));
}

} // namespace drumdecktest
