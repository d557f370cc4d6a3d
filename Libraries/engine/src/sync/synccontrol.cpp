#include "engine/sync/synccontrol.h"

#include "engine/deck/deckcontrol.h"

#include "state/statemap.h"
#include "engine/mixer/deckaudibletimecalculator.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/sync/syncupdater.h"

#include <utility>

SyncControl::SyncControl(ulvo::INode*, StateMap*, std::vector<ulvo::refptr<DeckControl>> decks,
    std::vector<ulvo::refptr<DeckAudibleTimeCalculator>> calculators)
    : m_decks(std::move(decks))
    , m_calculators(std::move(calculators))
    , m_global(std::make_unique<GlobalSyncControl>())
{
}

SyncControl::~SyncControl() = default;

void SyncControl::initialize(
    ulvo::refptr<ulvo::SyncUpdater> updater, VantorTimer* timer, ulvo::refptr<MixerControl> mixer)
{
    m_updater = std::move(updater);
    m_timer = timer;
    m_mixer = std::move(mixer);
}

void SyncControl::setupNetworkSyncControl(ulvoNetworkExchange::AbstractNetwork*, NetworkService::NetworkTimeController*)
{
}

void SyncControl::idle() { }

void SyncControl::onQuit()
{
    m_quit = true;
}
