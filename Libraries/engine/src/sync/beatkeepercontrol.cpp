#include "engine/sync/beatkeepercontrol.h"

#include "engine/sync/globalsynccontrol.h"
#include "engine/sync/networksynccontrolbase.h"
#include "engine/sync/synccontrol.h"
#include "engine/sync/syncdeck.h"
#include "engine/sync/synctrackcontrol.h"
#include "playback/sync/synctrackdeck.h"
#include "playback/deck/position/syncmodifier.h"

#include "state/files/configuration.h"
#include "state/property.h"
#include "state/statemap.h"
#include "state/translators/integertranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translatorof.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
Q_LOGGING_CATEGORY(log_beatkeeper, "ulvo.vantor.engine.beatkeeper")

void writeBarPosition(const ulvo::refptr<Property>& property, int value)
{
    if (const ulvo::refptr<IntegerTranslator> integer = translatorOf<IntegerTranslator>(property)) {
        if (integer->getUnnormalized() != value)
            integer->setUnnormalized(value);
    }
}

std::size_t keptDeckCount(StateMap* map, std::size_t decks)
{
    if (!map)
        return decks;
    const std::size_t configured = Configuration::numberOfDecks(map);
    if (configured != decks)
        qCWarning(log_beatkeeper) << "Beat keeper: configured decks" << configured << "but" << decks
                                  << "deck controls; keeping the smaller number";
    return std::min(configured, decks);
}
} // namespace

BeatKeeperControl::BeatKeeperControl(
    ulvo::INode* parent, StateMap* map, std::vector<ulvo::refptr<SyncDeck>> decks, ulvo::refptr<SyncControl> sync)
    : RefcountedStateNode(parent, "BeatKeeper", map, false)
    , m_decks(std::move(decks))
    , m_sync(std::move(sync))
    , m_deckCount(keptDeckCount(map, m_decks.size()))
    , m_padDecks(map && Configuration::isULVODJ(map))
    , m_deckBeats(new std::atomic<double>[kDeckTypes * m_deckCount])
    , m_writtenBeats(kDeckTypes * m_deckCount, -1.0)
    , m_onBeatFlags(kDeckTypes * m_deckCount, false)
{
    for (std::size_t s = 0; s < kDeckTypes * m_deckCount; ++s)
        m_deckBeats[s].store(-1.0, std::memory_order_relaxed);
    for (std::size_t i = 0; i < m_deckCount; ++i) {
        const ulvo::refptr<SyncTrackControl> control = m_decks[i] ? m_decks[i]->syncTrackControl() : nullptr;
        m_trackDecks.push_back(control ? control->syncTrackDeck() : nullptr);
        const QString deckPath = QStringLiteral("/Engine/Deck%1/").arg(i + 1);
        m_pOnBeat.push_back(map ? map->findProperty((deckPath + "OnBeatWithOtherDecks").toStdString()) : nullptr);
        m_pBeatNumber.push_back(map ? map->findProperty((deckPath + "BeatNumber").toStdString()) : nullptr);
    }
    if (map)
        m_pSyncBeatNumber = registerProperty("SyncBeatNumber", IntegerTranslator::createInitialState(-1, -1, 3), 0);
}

BeatKeeperControl::~BeatKeeperControl() = default;

int BeatKeeperControl::barLimitedBeat(double beat) noexcept
{
    if (!std::isfinite(beat))
        return 3;
    const double whole = std::floor(beat);
    // Far beats wrap the same; the modulo runs on the double to stay in range.
    const int n = static_cast<int>(std::fmod(whole, 4.0));
    return n < 0 ? n + 4 : n;
}

double BeatKeeperControl::deckBeatCandidate(double deckBeat, double syncBeat) noexcept
{
    const double syncFraction = syncBeat - std::trunc(syncBeat);
    const double deckFraction = deckBeat - std::trunc(deckBeat);
    if (syncFraction - deckFraction > SyncModifier::kMinDistanceForTempoCorrection)
        return deckBeat;
    return std::trunc(deckBeat) + syncFraction;
}

void BeatKeeperControl::audio() noexcept
{
    // Only the audio thread counts: a plain add, no locked instruction.
    m_blockSteps.store(m_blockSteps.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    updateAllDeckBeats();
}

void BeatKeeperControl::updateAllDeckBeats() noexcept
{
    for (std::size_t i = 0; i < m_deckCount; ++i) {
        if (const SyncTrackDeck* deck = m_trackDecks[i].get())
            m_deckBeats[slot(0, i)].store(deck->getCurrentBeat(), std::memory_order_relaxed);
        if (!m_padDecks || !m_decks[i])
            continue;
        // The pad decks' beat is read from whichever of them is active.
        const unsigned type = static_cast<unsigned>(m_decks[i]->activeDeckType());
        if (type == 0 || type >= kDeckTypes)
            continue;
        m_deckBeats[slot(type, i)].store(m_decks[i]->beatInfo().beat, std::memory_order_relaxed);
    }
    m_syncBeat.store(m_sync ? m_sync->audioThreadSyncBeat() : 0.0, std::memory_order_relaxed);
}

void BeatKeeperControl::idle()
{
    updateBeatsProperties();
    updateOnBeatWithOtherDecks();
}

bool BeatKeeperControl::anyNetworkMaster() const
{
    const GlobalSyncControl* global = m_sync ? m_sync->globalSyncControl() : nullptr;
    const ulvo::refptr<NetworkSyncControlBase> network = global ? global->networkSyncControl() : nullptr;
    return network && (network->isMaster() || network->isAnyOtherDeviceMaster());
}

void BeatKeeperControl::updateSyncBeatProperty()
{
    double candidate = -1.0;
    if ((m_sync && m_sync->isAnySyncedDeckPlaying()) || anyNetworkMaster()) {
        candidate = m_syncBeat.load(std::memory_order_relaxed);
    } else if (m_lastSyncBeat == -1.0) {
        return;
    }
    // Exact on purpose: a changed beat is written again, and NaN never equals.
    if (candidate == m_lastSyncBeat)
        return;
    m_lastSyncBeat = candidate;
    writeBarPosition(m_pSyncBeatNumber, barLimitedBeat(candidate));
}

void BeatKeeperControl::updateBeatsProperties()
{
    updateSyncBeatProperty();
    for (std::size_t i = 0; i < m_deckCount; ++i) {
        const SyncDeck* deck = m_decks[i].get();
        if (!deck)
            continue;
        const unsigned type = static_cast<unsigned>(deck->activeDeckType());
        if (type >= kDeckTypes)
            continue;
        bool hasBeat = false;
        if (type == 0) {
            const ulvo::refptr<SyncTrackControl> control = deck->syncTrackControl();
            hasBeat = control && control->songAnalyzed();
        } else {
            hasBeat = deck->isPlaying();
        }
        const double candidate = hasBeat
            ? deckBeatCandidate(m_deckBeats[slot(type, i)].load(std::memory_order_relaxed), m_lastSyncBeat)
            : -1.0;
        double& written = m_writtenBeats[slot(type, i)];
        if (candidate == written)
            continue;
        written = candidate;
        // A deck without a beat (no analysed track, unloaded, a pad deck
        // stopped) shows none, as before its first: not the bar's last beat.
        writeBarPosition(m_pBeatNumber[i], hasBeat ? barLimitedBeat(candidate) : -1);
    }
}

void BeatKeeperControl::updateOnBeatWithOtherDecks()
{
    for (std::size_t i = 0; i < m_deckCount; ++i) {
        const SyncDeck* deck = m_decks[i].get();
        if (!deck || !m_sync)
            continue;
        const unsigned type = static_cast<unsigned>(deck->activeDeckType());
        if (type >= kDeckTypes)
            continue;
        const ulvo::refptr<DeckSyncControl> control = m_sync->activeDeckSyncControl(i);
        const bool on = control && (control->syncState() == DeckSyncControl::BeatOrBarSync || control->isMaster());
        if (on == m_onBeatFlags[slot(type, i)])
            continue;
        if (const ulvo::refptr<TwoStateTranslator> twoState = translatorOf<TwoStateTranslator>(m_pOnBeat[i]))
            twoState->toggle(on);
        m_onBeatFlags[slot(type, i)] = on;
    }
}
