#include "engine/deck/beatgridcontrol.h"

#include "engine/deck/events/eventmanager.h"
#include "engine/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/sync/speedslidercontrol.h"

#include <QLoggingCategory>

#include <cmath>
#include <utility>

namespace
{
Q_LOGGING_CATEGORY(log_beatgridcontrol, "ulvo.vantor.engine.trackdeck")

EventManager* eventsOf(TrackDeckControl* owner)
{
    const ulvo::refptr<TrackDeck> deck = owner ? owner->trackDeck() : nullptr;
    return deck ? deck->eventManager() : nullptr;
}

unsigned int decksOf(TrackDeckControl* owner)
{
    const ulvo::refptr<TrackDeck> deck = owner ? owner->trackDeck() : nullptr;
    return deck ? deck->numberOfDecks() : 0;
}
} // namespace

BeatGridControl::BeatGridControl(RefcountedStateNode*, StateMap*, TrackDeckControl* owner, VantorTimer*,
    ulvo::refptr<SpeedSliderControl> speedSlider)
    : OtherStackListener(eventsOf(owner), decksOf(owner))
    , m_owner(owner)
    , m_speedSlider(std::move(speedSlider))
{
}

BeatGridControl::~BeatGridControl() = default;

bool BeatGridControl::setBeatGrid(const ulvo::refptr<BeatGrid>& grid, int options)
{
    EventManager* const events = eventsOf(m_owner);
    if (!grid || !events)
        return false;
    const double multiplier = m_speedSlider ? m_speedSlider->speedMultiplier() : 1.0;
    QString error;
    std::unique_ptr<BeatGridEvents::BeatGridUpdated> event
        = BeatGridEvents::BeatGridUpdated::create(grid, multiplier, options, m_owner->deckIndex(), &error);
    if (!event) {
        qCWarning(log_beatgridcontrol) << "Beat grid not handed to the deck:" << error;
        return false;
    }
    m_grid = grid;
    return events->scheduleEventForAudio(std::move(event));
}

void BeatGridControl::moveGrid(double beats, int options)
{
    if (!m_grid || !std::isfinite(beats))
        return;
    // Shared grids are never edited in place: a copy moves and replaces it.
    ulvo::refptr<BeatGrid> moved(new BeatGrid(m_grid->serialize()));
    moved->moveDownbeat(beats);
    if (!setBeatGrid(moved, options))
        qCWarning(log_beatgridcontrol) << "The moved grid was not handed to the deck";
}

void BeatGridControl::fileUnLoaded()
{
    m_grid = nullptr;
}

void BeatGridControl::idle() { }
