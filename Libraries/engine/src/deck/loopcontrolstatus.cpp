// The loop control's published loop and the availability of its buttons.
// Every refresh that runs on each beat update reads first and writes only
// what changed, so an unchanged deck costs no property traffic.

#include "engine/deck/loopcontrol.h"

#include "../loops/controlsupport.h"

#include "engine/deck/beatgridcontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/loops/autoloopcontrol.h"
#include "engine/loops/loopregionscontrol.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/events/timestretchingevents.h"
#include "playback/deck/position/beataudioreader.h"
#include "playback/deck/position/looputils.h"

#include "state/translators/doubletranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "trackdata/beatgrid/beatgrid.h"

#include <cmath>

namespace LU = ulvoDj::LoopUtils;
using namespace loopsupport;
using Region = ulvoDj::LoopRegion;

// --- Counted writes ---

void LoopControl::setDoubleIfChanged(const ulvo::refptr<Property>& property, double value)
{
    const auto t = translatorAs<DoubleTranslator>(property);
    if (!t || sameDouble(t->value(), value))
        return;
    t->setValue(value);
    ++m_propertyWrites;
}

void LoopControl::setEditableIfChanged(const ulvo::refptr<Property>& property, bool on)
{
    if (editable(property) == on)
        return;
    setEditable(property, on);
    ++m_propertyWrites;
}

void LoopControl::setEditableAlways(const ulvo::refptr<Property>& property, bool on)
{
    setEditable(property, on);
    ++m_propertyWrites;
}

void LoopControl::setOnIfChanged(const ulvo::refptr<Property>& property, bool on)
{
    const auto t = translatorAs<TwoStateTranslator>(property);
    if (!t || t->state() == on)
        return;
    t->toggle(on);
    ++m_propertyWrites;
}

// --- Taking over the engine's loop ---

void LoopControl::updateFromLoopRegion(const Region& region)
{
    const double previousStart = m_currentLoop.start();
    const bool wasPending = m_loopInPending;
    m_currentLoop = region;
    if (const auto status = translatorAs<IntegerTranslator>(m_pCurrentLoopStatus)) {
        status->setUnnormalized((region.startSet() ? 1 : 0) + (region.endSet() ? 2 : 0));
        ++m_propertyWrites;
    }
    const bool startUnchanged = previousStart == region.start();
    const bool justClosed = region.startSet() && region.endSet() && startUnchanged && wasPending;
    const bool noNewStart = !region.startSet() && startUnchanged;
    if (!justClosed && !noNewStart) {
        if (std::unique_ptr<TimeStretchingEvents::CreatePreBufferAt> e
            = TimeStretchingEvents::CreatePreBufferAt::create(region.start(), kLoopStartPreBufferPurpose))
            m_deck->eventManager()->executeEventInIdle(*e);
    }
    m_loopInPending = LU::startSet(region, m_direction) && !LU::endSet(region, m_direction);
    setOnIfChanged(m_pLoopInState, m_loopInPending);
    updateLoopOperationsStatus();
    updateLoopProperties();
    updateLoopProgressStatus();
}

void LoopControl::updateSubControls(const Region& region)
{
    m_autoLoop->updateAutoLoopButtonStates(region);
    m_loopRegions->updateFromLoopRegion(region);
}

// --- Refreshes ---

void LoopControl::updateLoopProperties()
{
    const ulvo::refptr<TrackDeckControl> deck = trackDeckControl();
    const ulvo::refptr<BeatGridControl> grids = deck ? deck->beatGridControl() : ulvo::refptr<BeatGridControl>();
    const ulvo::refptr<BeatGrid> grid = grids ? grids->beatGrid() : ulvo::refptr<BeatGrid>();
    if (!grid)
        return;
    setDoubleIfChanged(m_pCurrentLoopInPosition, grid->positionInBeatsToPositionInSamples(m_currentLoop.start()));
    setDoubleIfChanged(m_pCurrentLoopOutPosition, grid->positionInBeatsToPositionInSamples(m_currentLoop.end()));
    setOnIfChanged(m_pLoopEnableState, m_currentLoop.active());
    setDoubleIfChanged(m_pCurrentLoopSizeInBeats, m_currentLoop.end() - m_currentLoop.start());
}

void LoopControl::updateLoopEnableStatus()
{
    const auto enableable = [this] {
        if (m_currentLoop.active())
            return true;
        if (LU::startSet(m_currentLoop, m_direction) && !LU::endSet(m_currentLoop, m_direction))
            return false;
        if (m_currentLoop.loopComplete()
            && (LU::beatBeforeStart(m_currentBeat, m_currentLoop, m_direction)
                || m_currentLoop.isBeatPositionInLoop(m_currentBeat, m_direction)))
            return true;
        for (const Region& saved : m_loopRegions->savedLoopRegions()) {
            if (!LU::startSet(saved, m_direction))
                continue;
            if (LU::beatBeforeOrEqualStart(m_currentBeat, saved, m_direction)
                || saved.isBeatPositionInLoop(m_currentBeat, m_direction))
                return true;
        }
        return false;
    };
    setEditableIfChanged(m_pLoopEnable, enableable());
}

void LoopControl::updateLoopInOutStatus(double beat)
{
    const double q = m_deck->numberOf16thToQuantizeTo();
    const bool startSet = LU::startSet(m_currentLoop, m_direction);
    const bool endSet = LU::endSet(m_currentLoop, m_direction);
    if (LU::beatBeforeStart(beat, m_currentLoop, m_direction)
        && std::fabs(LU::getLoopStart(m_currentLoop, m_direction) - beat) > q * 0.25 * 0.5 && m_loopInPending) {
        m_loopInPending = false;
        setOnIfChanged(m_pLoopInState, false);
        setEditableAlways(m_pLoopOut, false);
        return;
    }
    if (startSet && !endSet && LU::beatAfterStart(beat, m_currentLoop, m_direction) && !m_loopInPending) {
        m_loopInPending = true;
        setOnIfChanged(m_pLoopInState, true);
        setEditableAlways(m_pLoopOut, true);
        return;
    }
    if (m_currentLoop.active() && m_currentLoop.isBeatPositionInLoop(beat, m_direction)) {
        setEditableIfChanged(m_pLoopOut, true);
        return;
    }
    setEditableIfChanged(
        m_pLoopOut, m_loopInPending || (m_songAnalyzed && LU::forward(m_direction) && beat > m_cueBeat));
}

void LoopControl::updateLoopOperationsStatus()
{
    const double length = m_currentLoop.length();
    const bool some = length > 0.0;
    const std::shared_ptr<BeatAudioReaderBase> reader = m_deck->beatAudioReader();
    const double newEnd = LU::advance(LU::getLoopEnd(m_currentLoop, m_direction), length, m_direction);
    setEditableIfChanged(m_pHalveLoop, some && length * 0.5 >= LU::kMinLoopLength);
    setEditableIfChanged(m_pDoubleLoop, some && reader && reader->isBeatValid(newEnd));
    setEditableIfChanged(
        m_pShiftLoopLeft, some && reader && m_currentLoop.start() - length >= reader->firstValidBeat());
    setEditableIfChanged(m_pShiftLoopRight, some && reader && reader->lastValidBeat() >= m_currentLoop.end() + length);
    setEditableIfChanged(m_pReloop, some);
}

void LoopControl::updateLoopProgressStatus()
{
    const bool inside = m_currentLoop.active() && LU::startSet(m_currentLoop, m_direction)
        && LU::endSet(m_currentLoop, m_direction) && m_currentLoop.isBeatPositionInLoop(m_currentBeat, m_direction);
    setEditableIfChanged(m_pLoopProgress, inside);
    if (!inside)
        return;
    const auto progress = translatorAs<NormalizedFloatTranslator>(m_pLoopProgress);
    const double length = m_currentLoop.end() - m_currentLoop.start();
    if (!progress || !(length > 0.0))
        return;
    const float value = static_cast<float>((m_currentBeat - m_currentLoop.start()) / length);
    if (progress->unnormalized() != value) {
        progress->setUnnormalized(value);
        ++m_propertyWrites;
    }
}

void LoopControl::setAllButtonsEnabled(bool enabled)
{
    setEditableAlways(m_pLoopIn, enabled);
    if (!enabled)
        setEditableAlways(m_pLoopOut, false);
    updateLoopProperties();
}

bool LoopControl::isBeatNearTrackEnd(double beat) const
{
    const double margin = m_deck->numberOf16thToQuantizeTo() * 1.5 * 0.25;
    if (!LU::forward(m_direction))
        return beat < margin;
    const std::shared_ptr<BeatAudioReaderBase> reader = m_deck->beatAudioReader();
    return reader && beat > reader->lastValidBeat() - margin;
}

void LoopControl::updateAvailability(double previousBeat, double beat)
{
    const bool wasNear = isBeatNearTrackEnd(previousBeat);
    const bool near = isBeatNearTrackEnd(beat);
    if (wasNear == near)
        return;
    setEditableAlways(m_pLoopIn, !near);
    m_loopRegions->updateLoopRegionAvailability(!near);
}

void LoopControl::updateAvailability()
{
    // The quantisation changed, so the margin may have moved: judge the
    // current beat against the new margin at once.
    if (!m_track)
        return;
    const bool near = isBeatNearTrackEnd(m_currentBeat);
    if (editable(m_pLoopIn) == near) {
        setEditableAlways(m_pLoopIn, !near);
        m_loopRegions->updateLoopRegionAvailability(!near);
    }
}

void LoopControl::padViewStateChanged()
{
    const auto view = translatorAs<StringListTranslator>(m_pPadView);
    const QString text = view ? view->string() : QString();
    const bool slicer = text == QLatin1String("SLICER") || text == QLatin1String("FIXED");
    const bool enabled = !slicer;
    // Without a track the loop in and out stay unavailable whatever the view.
    setAllButtonsEnabled(enabled && m_track);
    if (slicer || m_songAnalyzed) {
        m_loopRegions->setButtonsEnabled(enabled);
        m_autoLoop->setButtonsEnabled(enabled);
    }
    if (slicer) {
        if (isOn(m_pLoopEnableState)) {
            if (const auto enable = translatorAs<TwoStateTranslator>(m_pLoopEnable))
                enable->toggle(true);
        }
        updateFromLoopRegion(Region());
        updateLoopEnableStatus();
    }
    setEditableAlways(m_pLoopEnable, enabled);
    setEditableAlways(m_pLoopEnableState, enabled);
}

// --- Beat and direction ---

void LoopControl::onBeatChanged(StackEvents::BeatChanged* e)
{
    const bool engineActive = m_engineLoopActive.load(std::memory_order_acquire);
    if (engineActive != m_currentLoop.active()) {
        m_currentLoop.setActive(engineActive);
        m_autoLoop->updateAutoLoopButtonStates(m_currentLoop);
        m_loopRegions->updateFromLoopRegion(m_currentLoop);
    }
    const double beat = e->value;
    updateAvailability(m_currentBeat, beat);
    m_currentBeat = beat;
    updateLoopInOutStatus(beat);
    updateLoopProperties();
    updateLoopEnableStatus();
    updateLoopProgressStatus();
    m_loopRegions->onBeatChanged(e);
}

void LoopControl::onDirectionChanged(PlaybackEvents::DirectionChange* e)
{
    const ulvoDj::PlayDirection old = m_direction;
    m_direction = e->direction;
    if (old == m_direction && m_currentLoop.startSet() == m_currentLoop.endSet()) {
        updateLoopOperationsStatus();
    } else {
        updateLoopInOutStatus(m_currentBeat);
        updateFromLoopRegion(m_currentLoop);
    }
    const bool near = isBeatNearTrackEnd(m_currentBeat);
    setEditableAlways(m_pLoopIn, !near);
    m_loopRegions->updateLoopRegionAvailability(!near);
    m_loopRegions->onDirectionChanged(e);
}

// --- Lifecycle ---

void LoopControl::fileLoaded(const ulvo::refptr<ITrackData>& track)
{
    m_track = track;
    updateCueBeat();
    updateFromLoopRegion(Region());
    m_loopRegions->fileLoaded(track);
    m_autoLoop->fileLoaded();
    setAllButtonsEnabled(true);
    m_autoLoop->setButtonsEnabled(true);
}

void LoopControl::fileUnloaded()
{
    setAllButtonsEnabled(false);
    m_loopRegions->setButtonsEnabled(false);
    m_autoLoop->setButtonsEnabled(false);
    updateFromLoopRegion(Region());
    (void)m_engineLoopActive.exchange(false, std::memory_order_acq_rel);
    m_loopRegions->fileUnloaded();
    updateLoopEnableStatus();
    m_track = nullptr;
    m_songAnalyzed = false;
    m_autoLoop->setSongAnalyzed(false);
}

void LoopControl::prepareExit()
{
    fileUnloaded();
}

void LoopControl::setSongAnalyzed(bool analyzed)
{
    m_songAnalyzed = analyzed;
    m_autoLoop->setSongAnalyzed(analyzed);
    updateLoopInOutStatus(m_currentBeat);
    if (analyzed) {
        m_loopRegions->setButtonsEnabled(true);
        m_autoLoop->setButtonsEnabled(true);
    }
}
