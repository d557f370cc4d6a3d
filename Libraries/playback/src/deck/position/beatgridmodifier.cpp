#include "playback/deck/position/beatgridmodifier.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/playbackmodifier.h"
#include "playback/deck/position/positionmodifierstack.h"
#include "playback/deck/position/syncmodifier.h"

#include "trackdata/beatgrid/beatgrid.h"

#include <QtGlobal>

#include <cmath>
#include <utility>

using Side = EventManager::Side;

BeatGridModifier::BeatGridModifier(PositionModifierStack* stack, unsigned int deckCount)
    : LeastStage(stack, 1)
    , OtherStackListener(stack->eventManager(), deckCount)
{
    setChecker(stack->currentBeatGrid().getGridDiscontiuityCheckerForward(0.0));
    EventManager* m = stack->eventManager();
    m->subscribe(this, &BeatGridModifier::beatGridUpdated, Side::Audio);
    m->subscribe(this, &BeatGridModifier::insertAnchorAtPlayPosition, Side::Audio);
    m->subscribe(this, &BeatGridModifier::deleteAnchorAtPlayPosition, Side::Audio);
    m->subscribe(this, &BeatGridModifier::scratchStop, Side::Audio);
    m->subscribe(this, &BeatGridModifier::directionChange, Side::Audio);
    m->subscribe(this, &BeatGridModifier::analyzed, Side::Audio);
    m->subscribe(this, &BeatGridModifier::follow, Side::Audio);
    m->subscribe(this, &BeatGridModifier::followDone, Side::Idle);
}

BeatGridModifier::~BeatGridModifier()
{
    EventManager* m = stack()->eventManager();
    m->unsubscribe(this, &BeatGridModifier::beatGridUpdated, Side::Audio);
    m->unsubscribe(this, &BeatGridModifier::insertAnchorAtPlayPosition, Side::Audio);
    m->unsubscribe(this, &BeatGridModifier::deleteAnchorAtPlayPosition, Side::Audio);
    m->unsubscribe(this, &BeatGridModifier::scratchStop, Side::Audio);
    m->unsubscribe(this, &BeatGridModifier::directionChange, Side::Audio);
    m->unsubscribe(this, &BeatGridModifier::analyzed, Side::Audio);
    m->unsubscribe(this, &BeatGridModifier::follow, Side::Audio);
    m->unsubscribe(this, &BeatGridModifier::followDone, Side::Idle);
}

void BeatGridModifier::reset()
{
    m_direction = ulvoDj::PlayDirection::Forward;
    setChecker(stack()->currentBeatGrid().getGridDiscontiuityCheckerForward(0.0));
}

void BeatGridModifier::registerAudioCallbackToOtherStacks(EventManager* other)
{
    if (!other)
        return;
    if (!other->scheduleEventForAudio(
            std::make_unique<BeatGridEvents::Follow>(ulvo::refptr<PositionModifierStack>(stack()), true)))
        qWarning("The deck could not follow another deck's grid: its queue is full");
}

void BeatGridModifier::unregisterAudioCallbackToOtherStacks(EventManager* other)
{
    if (!other)
        return;
    if (!other->scheduleEventForAudio(
            std::make_unique<BeatGridEvents::Follow>(ulvo::refptr<PositionModifierStack>(stack()), false)))
        qWarning("The deck could not stop following another deck's grid: its queue is full");
}

void BeatGridModifier::follow(BeatGridEvents::Follow* e)
{
    PositionModifierStack* const who = e->follower.get();
    if (!who || who == stack())
        return;
    for (ulvo::refptr<PositionModifierStack>& slot : m_followers) {
        if (slot.get() == who) {
            // The slot's reference goes into the event (which holds the
            // same stack, so none is the last here), to be released with it
            // on the idle side.
            if (!e->on)
                e->follower = std::move(slot);
            e->accepted = true;
            return;
        }
    }
    if (!e->on)
        return;
    for (ulvo::refptr<PositionModifierStack>& slot : m_followers) {
        if (!slot) {
            slot = e->follower;
            e->accepted = true;
            return;
        }
    }
    // No slot left (the update event's slots bound them): refused, and the
    // follower's deck warns on its idle side.
}

void BeatGridModifier::followDone(BeatGridEvents::Follow* e)
{
    if (e->on && !e->accepted && e->follower && e->follower.get() != stack())
        qWarning("Deck %u does not follow the grid of deck %u: that deck is followed by %d decks already",
            e->follower->beatGridModifier()->deckIndex() + 1, deckIndex() + 1, static_cast<int>(m_followers.size()));
}

std::size_t BeatGridModifier::followers() const noexcept
{
    std::size_t n = 0;
    for (const ulvo::refptr<PositionModifierStack>& slot : m_followers)
        n += slot ? 1 : 0;
    return n;
}

void BeatGridModifier::releaseFollowers() noexcept
{
    for (ulvo::refptr<PositionModifierStack>& slot : m_followers)
        slot.reset();
}

void BeatGridModifier::updateGridDiscontinuityChecker(double beat)
{
    const BeatGrid& grid = stack()->currentBeatGrid();
    switch (m_direction) {
    case ulvoDj::PlayDirection::Forward:
        setChecker(grid.getGridDiscontiuityCheckerForward(beat));
        break;
    case ulvoDj::PlayDirection::Backward:
        setChecker(grid.getGridDiscontiuityCheckerBackward(beat));
        break;
    default:
        // Directions are checked where they enter (directionChange); the
        // checker is left as it is.
        return;
    }
}

void BeatGridModifier::beatGridDiscontiuityOccured(double beat)
{
    updateGridDiscontinuityChecker(beat);
    ++m_discontinuities;
    stack()->eventManager()->executeEventInAudio(&m_discontinuity);
}

void BeatGridModifier::jumpTo(double const& target)
{
    note(target);
    beatGridDiscontiuityOccured(target);
}

void BeatGridModifier::scratchStop(ScratchEvents::Stop*)
{
    beatGridDiscontiuityOccured(stack()->beat());
}

void BeatGridModifier::directionChange(PlaybackEvents::DirectionChange* e)
{
    if (e->direction != ulvoDj::PlayDirection::Forward && e->direction != ulvoDj::PlayDirection::Backward)
        return; // not a direction; the deck keeps its own
    m_direction = e->direction;
    beatGridDiscontiuityOccured(stack()->beat());
}

void BeatGridModifier::analyzed(BeatGridEvents::Analyzed*)
{
    stack()->beatQuantizer().setAnalyzed(true);
}

void BeatGridModifier::insertAnchorAtPlayPosition(BeatGridEvents::InsertAnchorAtPlayPosition* e)
{
    const double b = stack()->beat();
    BeatAudioReaderBase* reader = stack()->reader();
    if (reader && reader->isBeatValid(b)) {
        e->value = b;
        e->accepted = true;
    }
}

void BeatGridModifier::deleteAnchorAtPlayPosition(BeatGridEvents::DeleteAnchorAtPlayPosition* e)
{
    const double b = stack()->beat();
    BeatAudioReaderBase* reader = stack()->reader();
    if (reader && reader->isBeatValid(b)) {
        e->value = b;
        e->accepted = true;
    }
}

void BeatGridModifier::beatGridUpdated(BeatGridEvents::BeatGridUpdated* e)
{
    const bool local = isLocalStack(e);
    if (local || isListeningToOtherStack(e)) {
        install(e, e->replacedGrid, local);
    }
    // The decks that follow this one hear the update after it, each
    // handing its replaced grid into its own slot of the event.
    if (!local)
        return;
    for (std::size_t i = 0; i < m_followers.size(); ++i) {
        BeatGridModifier* f = m_followers[i] ? m_followers[i]->beatGridModifier() : nullptr;
        if (f && f->isListeningToOtherStack(e)) {
            f->install(e, e->followerReplacedGrids[i], false);
            // The follower's sync stage hears the edit as its own deck's.
            m_followers[i]->syncModifier()->beatGridUpdated(e);
        }
    }
}

void BeatGridModifier::install(BeatGridEvents::BeatGridUpdated* e, ulvo::refptr<BeatGrid>& replaced, bool local)
{
    if (!e->grid)
        return;
    PositionModifierStack* const s = stack();
    // The event keeps the replaced grid until the idle thread deletes it.
    replaced = s->beatGrid();
    const double oldMean = replaced ? replaced->getMeanTempoInBpm() : 0.0;
    // The change is announced once, at the beat counted in the new grid:
    // by the jump, or below when there is none.
    s->setBeatGrid(e->grid, false);

    // Back to the sample last read, counted in the new grid's beats.
    bool jumped = false;
    if (BeatAudioReaderBase* reader = s->reader()) {
        const double samples = reader->lastSamplePosition();
        if (std::isfinite(samples)) {
            const double b = e->grid->positionInSamplesToPositionInBeats(samples);
            if (std::isfinite(b)) {
                s->jump(b - s->beat(), this);
                jumped = true;
            }
        }
    }

    const double mean = e->grid->getMeanTempoInBpm();
    double tempo = mean;
    bool tellEvent = true;
    if (e->options & BeatGridEvents::BeatGridUpdated::kTempoFromGrid) {
        tempo = mean * e->speedMultiplier;
    } else if (e->options & BeatGridEvents::BeatGridUpdated::kKeepTempoRatio) {
        // Without a usable old tempo the ratio is 1.
        const double ratio = oldMean > 0.0 && std::isfinite(oldMean) ? s->playbackModifier()->tempo() / oldMean : 1.0;
        tempo = mean * ratio;
        tellEvent = local;
    }
    if (tempo > 0.0 && m_tempoChange.setValue(tempo)) {
        m_tempoChange.executed = false;
        s->eventManager()->executeEventInAudio(&m_tempoChange);
        if (tellEvent)
            e->playbackTempo = tempo;
    }
    if (!jumped)
        beatGridDiscontiuityOccured(s->beat());
}
