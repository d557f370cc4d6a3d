#include "engine/deck/deckcontrol.h"

#include "engine/deck/deckservices.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/sync/speedslidercontrol.h"

#include "library/track/itrackdatafactory.h"
#include "state/statemap.h"

DeckControl::DeckControl(ulvo::INode* parent, StateMap* map, unsigned index)
    : RefcountedStateNode(parent, "Deck" + std::to_string(index + 1), map, false)
    , m_index(index)
{
    m_speedSlider
        = ulvo::refptr<SpeedSliderControl>(new SpeedSliderControl(this, map, static_cast<int>(index), nullptr));
}

DeckControl::~DeckControl()
{
    // The fader is not among the deck's child nodes, so the deck's own
    // teardown would leave it pointing at a deck that is gone.
    if (m_speedSlider)
        m_speedSlider->cleanForDestruction(false);
}

void DeckControl::prepareExit()
{
    if (m_exitPrepared)
        return;
    if (m_trackDeckControl)
        m_trackDeckControl->prepareExit();
    m_exitPrepared = true;
    if (m_speedSlider)
        m_speedSlider->prepareExit();
}

void DeckControl::idle()
{
    m_events.idle();
    if (m_trackDeckControl)
        m_trackDeckControl->idle();
}

void DeckControl::setupTrackDeck(ulvo::refptr<ITrackDataFactory> factory, VantorTimer* timer,
    ulvo::refptr<SpeedSliderControl> speedSlider, ulvo::refptr<MixerChannelControl> mixerChannel,
    ulvo::refptr<AutoPlayControl> autoPlay, ulvoDeviceManager* devices)
{
    if (m_trackDeckControl)
        return;
    if (!speedSlider)
        speedSlider = m_speedSlider;
    ulvo::refptr<TrackDeckControl> control(new TrackDeckControl(std::move(factory), this, m_index, stateMap().get(),
        timer, std::move(speedSlider), std::move(mixerChannel), autoPlay, devices));
    addChildNode(control.get());
    control->setAutoPlayControl(std::move(autoPlay));
    m_trackDeckControl = std::move(control);
}

void DeckControl::connectTrackDecks(const std::vector<ulvo::refptr<DeckControl>>& decks)
{
    for (const ulvo::refptr<DeckControl>& deck : decks) {
        if (deck && deck->m_trackDeckControl)
            deck->m_trackDeckControl->setAllTrackDecks(decks);
    }
}

void DeckControl::setupInstantDoubleControl(
    ulvoNetworkExchange::AbstractNetwork*, ulvoDeviceManager*, BeatInfoSenderControl*)
{
    if (!m_instantDouble)
        m_instantDouble = ulvo::refptr<InstantDoubleControl>(new InstantDoubleControl);
}

bool DeckControl::somethingLoaded() const
{
    return m_trackDeckControl && m_trackDeckControl->trackData();
}

// Nothing follows a deck's tempo yet.
void DeckControl::tempoChanged(double) { }
