#include "engine/sync/effectssynccontrol.h"

#include "engine/mixer/deckaudibletimecalculator.h"
#include "engine/mixer/fxbankswitcher.h"
#include "engine/mixer/mainchannelcontrol.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/mixer/mixerchannels.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/synccontrol.h"
#include "engine/sync/syncdeck.h"
#include "engine/sync/syncupdater.h"
#include "playback/sync/syncabledspchain.h"

#include "state/files/configuration.h"
#include "state/statemap.h"

#include <QLoggingCategory>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace
{
Q_LOGGING_CATEGORY(log_effectssync, "ulvo.vantor.engine.effectssync")

using SyncGroupIndex = SyncControlDefinitions::SyncGroupIndex;

// The channel's effect chain as a syncable; null when the channel has none
// or its chain does not follow a sync group.
ulvo::refptr<ulvo::Syncable> channelFxChain(const ulvo::refptr<MixerControl>& mixer, unsigned channel)
{
    Mixer* const dsp = mixer ? mixer->mixer() : nullptr;
    MixerChannel* const ch = dsp ? dsp->mixerChannel(channel) : nullptr;
    if (!ch)
        return {};
    ulvo::Dsp* effects = ch->dspInSlot(MixerChannel::kFxPostFaderSlot);
    if (!effects)
        effects = ch->dspInSlot(MixerChannel::kFxPreFaderSlot);
    return ulvo::refptr<ulvo::Syncable>(dynamic_cast<ulvo::SyncableDspChain*>(effects));
}
} // namespace

EffectSyncSlot::EffectSyncSlot(ulvo::refptr<ulvo::Syncable> syncable, ulvo::refptr<ulvo::SyncUpdater> updater)
    : m_syncable(std::move(syncable))
    , m_updater(std::move(updater))
{
}

EffectSyncSlot::~EffectSyncSlot()
{
    if (m_syncable && m_updater)
        (void)m_updater->removeSlaveFromSyncGroup(static_cast<unsigned long>(m_group), m_syncable);
}

void EffectSyncSlot::moveToSyncGroup(SyncGroupIndex group)
{
    m_group = group;
    // A slot without a syncable was reported once when it was made.
    if (m_syncable && m_updater && !m_updater->moveSlaveToSyncGroup(static_cast<unsigned long>(group), m_syncable))
        qCWarning(log_effectssync) << "An effect was not moved to sync group" << static_cast<int>(group);
}

EffectsSyncControl::EffectsSyncControl(ulvo::refptr<ulvo::SyncUpdater> updater, ulvo::refptr<SyncControl> syncRoot,
    ulvo::refptr<StateMap> map, ulvo::refptr<MixerControl> mixer, std::vector<ulvo::refptr<SyncDeck>> decks)
    : RefcountedStateNode(syncRoot.get(), "DeckSync", map.get(), false)
    , m_map(std::move(map))
    , m_syncRoot(syncRoot)
{
    const unsigned configured = m_map ? Configuration::numberOfDecks(m_map.get()) : static_cast<unsigned>(decks.size());
    m_deckCount = std::min<unsigned>(configured, static_cast<unsigned>(MixerControl::kChannels));
    bool missingChain = false;
    for (unsigned d = 0; d < m_deckCount; ++d) {
        m_decks.emplace_back(d < decks.size() ? decks[d] : ulvo::refptr<SyncDeck>());
        const ulvo::refptr<ulvo::Syncable> chain = channelFxChain(mixer, d);
        missingChain = missingChain || !chain;
        for (unsigned b = 0; b < kBanksPerChannel; ++b) {
            const ulvo::refptr<EffectSyncSlot> slot(new EffectSyncSlot(chain, updater));
            m_slots.push_back(slot);
            slot->moveToSyncGroup(m_effectGroup);
        }
    }
    if (missingChain && mixer)
        qCWarning(log_effectssync) << "Failed to cast FxChain to SyncableDspChain: those channel effects keep their"
                                   << "sync group";
    if (m_map && Configuration::hasRiser(m_map.get())) {
        MainChannelControl* const main = mixer ? mixer->mainChannel() : nullptr;
        m_riserA = ulvo::refptr<EffectSyncSlot>(
            new EffectSyncSlot(main ? main->riserSyncable(0) : ulvo::refptr<ulvo::Syncable>(), updater));
        m_riserB = ulvo::refptr<EffectSyncSlot>(
            new EffectSyncSlot(main ? main->riserSyncable(1) : ulvo::refptr<ulvo::Syncable>(), updater));
    }
    putAllFxToSyncGroup(m_effectGroup);
    putAllRisersToSyncGroup(m_riserGroup);
}

EffectsSyncControl::~EffectsSyncControl() = default;

void EffectsSyncControl::attachToBankSwitchers(const ulvo::refptr<MixerControl>& mixer)
{
    const ulvo::refptr<EffectsSyncControl> self(this);
    for (unsigned d = 0; mixer && d < m_deckCount; ++d) {
        MixerChannelControl* const channel = mixer->mixerChannelControl(d);
        for (unsigned b = 0; channel && b < kBanksPerChannel; ++b) {
            try {
                if (const ulvo::refptr<FxBankSwitcher> switcher = channel->fxBankSwitcher(b))
                    switcher->setEffectsSyncControl(self);
            } catch (const std::runtime_error&) {
                // The channel has fewer banks: nothing reports for this one.
            }
        }
    }
}

EffectSyncSlot* EffectsSyncControl::riserSlot(unsigned index) const noexcept
{
    return index == 0 ? m_riserA.get() : index == 1 ? m_riserB.get() : nullptr;
}

void EffectsSyncControl::setFxBankState(unsigned channelIndex, unsigned bankIndex, bool on)
{
    if (m_map && m_map->isUpdatingObservers())
        return;
    const unsigned long long slot
        = static_cast<unsigned long long>(channelIndex) * kBanksPerChannel + static_cast<unsigned long long>(bankIndex);
    if (bankIndex < kBanksPerChannel && slot < m_slots.size())
        m_slots[slot]->setEnabled(on);
    updateEffectSync();
}

void EffectsSyncControl::putAllFxToSyncGroup(SyncGroupIndex group)
{
    for (const ulvo::refptr<EffectSyncSlot>& slot : m_slots)
        slot->moveToSyncGroup(group);
}

void EffectsSyncControl::putAllRisersToSyncGroup(SyncGroupIndex group)
{
    if (m_riserA)
        m_riserA->moveToSyncGroup(group);
    if (m_riserB)
        m_riserB->moveToSyncGroup(group);
}

bool EffectsSyncControl::isDeckPlaying(unsigned long deckIndex) const
{
    if (deckIndex >= m_decks.size())
        return false;
    const ulvo::refptr<SyncDeck> deck = m_decks[deckIndex].lock();
    return deck && SyncControl::deckPlays(*deck);
}

bool EffectsSyncControl::isDeckPlayingAndHasActiveEffect(unsigned long deckIndex) const
{
    if (!isDeckPlaying(deckIndex))
        return false;
    const std::size_t first = deckIndex * kBanksPerChannel;
    for (std::size_t s = first; s < first + kBanksPerChannel && s < m_slots.size(); ++s) {
        if (m_slots[s]->enabled())
            return true;
    }
    return false;
}

SyncControlDefinitions::SyncGroupIndex EffectsSyncControl::determineNewUnsyncedMaster() const
{
    const ulvo::refptr<SyncControl> root = m_syncRoot.lock();
    double best = 0.0;
    int result = 0;
    for (unsigned d = 0; root && d < m_deckCount; ++d) {
        const ulvo::refptr<DeckAudibleTimeCalculator> calculator = root->deckAudibleTimeCalculator(d);
        const double audible = calculator ? calculator->audibleTime() : 0.0;
        if (audible > best && isDeckPlayingAndHasActiveEffect(d)) {
            result = static_cast<int>(d) + 1;
            best = audible;
        }
    }
    return static_cast<SyncGroupIndex>(result);
}

void EffectsSyncControl::updateEffectSync()
{
    ++m_evaluations;
    const ulvo::refptr<SyncControl> root = m_syncRoot.lock();
    if (!root || !root->isAnyDeckPlaying() || root->isAnySyncedDeckPlaying()) {
        m_effectGroup = SyncControlDefinitions::MainGroup;
        m_riserGroup = SyncControlDefinitions::MainGroup;
        putAllFxToSyncGroup(m_effectGroup);
        putAllRisersToSyncGroup(m_riserGroup);
        return;
    }
    const auto unsyncedGroup = [](const ulvo::refptr<DeckSyncControl>& control) {
        return static_cast<SyncGroupIndex>(control->syncGroupIndexWhenUnsynced());
    };
    for (unsigned d = 0; d < m_deckCount; ++d) {
        const ulvo::refptr<DeckSyncControl> control = root->activeDeckSyncControl(d);
        if (isDeckPlayingAndHasActiveEffect(d)) {
            if (m_effectGroup == SyncControlDefinitions::MainGroup && control)
                m_effectGroup = unsyncedGroup(control);
            putAllFxToSyncGroup(m_effectGroup);
        } else if (control && unsyncedGroup(control) == m_effectGroup) {
            m_effectGroup = determineNewUnsyncedMaster();
            putAllFxToSyncGroup(m_effectGroup);
        }
    }
    for (unsigned d = 0; d < m_deckCount; ++d) {
        const ulvo::refptr<DeckSyncControl> control = root->activeDeckSyncControl(d);
        if (isDeckPlaying(d)) {
            if (m_riserGroup == SyncControlDefinitions::MainGroup && control)
                m_riserGroup = unsyncedGroup(control);
            putAllRisersToSyncGroup(m_riserGroup);
        } else if (control && unsyncedGroup(control) == m_riserGroup) {
            m_riserGroup = determineNewUnsyncedMaster();
            putAllRisersToSyncGroup(m_riserGroup);
        }
    }
}
