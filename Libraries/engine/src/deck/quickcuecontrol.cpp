#include "engine/deck/quickcuecontrol.h"

#include "trackdeckcontrolproperties.h"

#include "engine/deck/beatgridcontrol.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/mixer/decktypechecker.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/transport/playcuecontrol.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/events/timestretchingevents.h"

#include "state/presentationchange.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translators/colortranslator.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/cues/cuedata.h"
#include "trackdata/cues/quickcue.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

using namespace TrackDeckControlProperties;

namespace
{

constexpr const char* kEmptyIcon = "quickcue";
constexpr const char* kTransparent = "#00000000";

std::string numbered(const char* format, int number)
{
    std::string text(format);
    const std::size_t at = text.find("%1");
    return at == std::string::npos ? text : text.replace(at, 2, std::to_string(number));
}

bool validIndex(int index)
{
    return index >= 0 && index < QuickCueControl::kQuickCueCount;
}

QString colourText(const ulvo::refptr<Property>& property)
{
    const auto t = translatorAs<ColorTranslator>(property);
    return t ? t->string() : QString();
}

QColor colourOf(const ulvo::refptr<Property>& property)
{
    const auto t = translatorAs<ColorTranslator>(property);
    return t ? t->color() : QColor();
}

void setColourText(const ulvo::refptr<Property>& property, const QString& text)
{
    if (const auto t = translatorAs<ColorTranslator>(property))
        t->setString(text);
}

void setColour(const ulvo::refptr<Property>& property, const QColor& colour)
{
    if (const auto t = translatorAs<ColorTranslator>(property))
        t->setColor(colour);
}

State hold(const char* off, const char* on)
{
    return ActionHoldTranslator::createInitialState(false, false, off, on, false);
}
State trigger(const char* off, const char* on)
{
    return ActionTriggerTranslator::createInitialState(false, false, off, on);
}
State wholeNumber(int value, int minimum, int maximum)
{
    return IntegerTranslator::createInitialState(value, minimum, maximum);
}

} // namespace

QuickCueControl::QuickCueControl(
    RefcountedStateNode* node, StateMap* map, unsigned int deckIndex, ulvo::refptr<TrackDeck> deck)
    : m_node(node)
    , m_map(map)
    , m_trackDeckControl(dynamic_cast<TrackDeckControl*>(node))
    , m_deckIndex(deckIndex)
    , m_deck(std::move(deck))
{
    registerProperties();
    if (m_map)
        m_deckTypeChecker = ulvo::refptr<DeckTypeChecker>(new DeckTypeChecker(m_map, static_cast<int>(m_deckIndex)));
    if (m_deck)
        m_deck->eventManager()->subscribe(this, &QuickCueControl::onRequestedQuickCue, EventManager::Side::Idle);
}

QuickCueControl::~QuickCueControl()
{
    if (m_deck)
        m_deck->eventManager()->unsubscribe(this, &QuickCueControl::onRequestedQuickCue, EventManager::Side::Idle);
    for (Slot& slot : m_slots) {
        for (const ulvo::refptr<Property>& p :
            { slot.press, slot.remove, slot.exists, slot.setPosition, slot.name, slot.color }) {
            if (p)
                p->removeObserver(this);
        }
    }
    for (const ulvo::refptr<Property>& p : { m_move, m_reset }) {
        if (p)
            p->removeObserver(this);
    }
    for (QMetaObject::Connection& c : m_cueConnections)
        QObject::disconnect(c);
}

void QuickCueControl::registerProperties()
{
    if (!m_node || !m_map)
        return;
    constexpr int Force = StateNode::Force;
    // Observed by this control, not by the node it registers them in.
    constexpr int Observed = StateNode::Force;
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    for (int i = 0; i < kQuickCueCount; ++i) {
        const int n = i + 1;
        Slot& s = m_slots[static_cast<std::size_t>(i)];
        s.press = m_node->registerProperty(numbered("QuickCue%1", n), hold("Idle", "Trigger"), Observed);
        s.remove = m_node->registerProperty(numbered("DeleteQuickCue%1", n), trigger("Idle", "Delete"), Observed);
        s.exists = m_node->registerProperty(numbered("QuickCue%1Exists", n),
            TwoStateTranslator::createInitialState(false, false, "Empty", "Exists", false), Observed);
        s.position = m_node->registerProperty(numbered("QuickCue%1Position", n), wholeNumber(0, kMin, kMax), Force);
        s.setPosition
            = m_node->registerProperty(numbered("QuickCue%1SetPosition", n), wholeNumber(0, kMin, kMax), Observed);
        s.name
            = m_node->registerProperty(numbered("QuickCue%1Name", n), StringTranslator::createInitialState(), Observed);
        s.color = m_node->registerProperty(
            numbered("QuickCue%1Color", n), ColorTranslator::createInitialState(QString(kTransparent)), Observed);
        s.icon = m_node->registerProperty(
            numbered("QuickCue%1Icon", n), StringTranslator::createInitialState(kEmptyIcon, false), Force);
        if (const auto icon = translatorAs<StringTranslator>(s.icon))
            icon->setEditable(false);
    }
    m_moveSource = m_node->registerProperty("QuickCueMoveSource", wholeNumber(-1, -1, kQuickCueCount), Force);
    m_moveDestination = m_node->registerProperty("QuickCueMoveDestination", wholeNumber(-1, -1, kQuickCueCount), Force);
    m_move = m_node->registerProperty("QuickCueMove", trigger("Idle", "Triggered"), Observed);
    m_reset = m_node->registerProperty("ResetQuickCues", trigger("Idle", "Reset"), Observed);
    for (Slot& s : m_slots) {
        for (const ulvo::refptr<Property>& p : { s.press, s.remove, s.exists, s.setPosition, s.name, s.color }) {
            if (p)
                p->addObserver(this);
        }
    }
    for (const ulvo::refptr<Property>& p : { m_move, m_reset }) {
        if (p)
            p->addObserver(this);
    }
}

// --- Inputs ---

void QuickCueControl::stateChanged(Property* property)
{
    if (!property || ControllerChange::isPresentationOnly(property))
        return;
    if (!deckIsTrack())
        return;
    const bool on = isOn(property);
    if (m_map && !m_map->isIdleThread()) {
        // The button state is taken now: a press and its release may both
        // be waiting by the time the idle pass gets to them.
        if (!m_pendingChanges.tryPush([property, on](PendingChange& slot) { slot = { property, on }; }))
            m_droppedChanges.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    handleChange(property, on);
}

void QuickCueControl::idle()
{
    // At most one queue's worth, so a controller that keeps pressing cannot
    // hold the idle thread here.
    PendingChange change;
    for (std::size_t handled = 0; handled < kPendingChangeCapacity && m_pendingChanges.pop(change); ++handled)
        handleChange(change.property, change.on);
    const std::uint64_t dropped = droppedChanges();
    if (dropped != m_droppedReported) {
        qCWarning(lcTrackDeckControl) << "Hot cues dropped" << (dropped - m_droppedReported)
                                      << "presses from another thread: more were waiting than the queue holds";
        m_droppedReported = dropped;
    }
}

bool QuickCueControl::deckIsTrack() const
{
    return m_deckTypeChecker && m_deckTypeChecker->currentDeckTypeIs(MixerChannelControl::Track);
}

void QuickCueControl::handleChange(Property* p, bool on)
{
    if (p == m_move.get()) {
        if (on) {
            moveQuickCue(integer(m_moveSource), integer(m_moveDestination));
            setOn(m_move, false);
        }
        return;
    }
    if (p == m_reset.get()) {
        if (on) {
            resetAllQuickCues();
            setOn(m_reset, false);
        }
        return;
    }
    for (int i = 0; i < kQuickCueCount; ++i) {
        if (p == m_slots[static_cast<std::size_t>(i)].exists.get()) {
            mirrorExistence(i, on);
            return;
        }
    }
    if (!m_trackLoaded)
        return;
    for (int i = 0; i < kQuickCueCount; ++i) {
        const Slot& s = m_slots[static_cast<std::size_t>(i)];
        const auto index = static_cast<unsigned int>(i);
        if (p == s.press.get()) {
            if (on)
                setOrJumpToQuickCue(i);
            else
                releaseQuickCue(i);
            return;
        }
        if (p == s.remove.get()) {
            if (on)
                removeQuickCueWithIndex(i);
            return;
        }
        if (p == s.name.get()) {
            if (const ulvo::refptr<CueData> cues = cueData())
                cues->setQuickCueName(index, text(s.name).toStdString());
            return;
        }
        if (p == s.color.get()) {
            if (const ulvo::refptr<CueData> cues = cueData())
                cues->setQuickCueColor(index, colourOf(s.color));
            return;
        }
        if (p == s.setPosition.get()) {
            // Only a position inside the track reaches the cue data.
            const int samples = integer(s.setPosition);
            const ulvo::refptr<CueData> cues = cueData();
            if (cues && samples >= 0 && static_cast<std::uint64_t>(samples) <= m_trackLength)
                cues->setQuickCuePosition(index, static_cast<double>(samples));
            return;
        }
    }
}

void QuickCueControl::mirrorExistence(int index, bool exists)
{
    const Slot& s = m_slots[static_cast<std::size_t>(index)];
    if (exists) {
        setText(s.icon, QString());
        if (m_paletteColour && m_map) {
            const ulvo::refptr<Property> palette
                = m_map->getProperty(numbered("/Scheme/ActionPanel/PadPalette/Color%1", index + 1));
            if (translatorAs<ColorTranslator>(palette))
                setColourText(s.color, colourText(palette));
        }
    } else {
        setText(s.icon, QString::fromLatin1(kEmptyIcon));
        setText(s.name, QString());
    }
}

// --- Operations ---

bool QuickCueControl::slotExists(int index) const
{
    return validIndex(index) && isOn(m_slots[static_cast<std::size_t>(index)].exists);
}

ulvo::refptr<CueData> QuickCueControl::cueData() const
{
    return m_track ? m_track->cueData() : ulvo::refptr<CueData>();
}

ulvo::refptr<BeatGrid> QuickCueControl::beatGrid() const
{
    const ulvo::refptr<BeatGridControl> grid
        = m_trackDeckControl ? m_trackDeckControl->beatGridControl() : ulvo::refptr<BeatGridControl>();
    return grid ? grid->beatGrid() : ulvo::refptr<BeatGrid>();
}

double QuickCueControl::beatsOfSamples(double samples) const
{
    const ulvo::refptr<BeatGrid> grid = beatGrid();
    return grid ? grid->positionInSamplesToPositionInBeats(samples) : std::numeric_limits<double>::quiet_NaN();
}

void QuickCueControl::setOrJumpToQuickCue(int index)
{
    if (!validIndex(index))
        return;
    if (slotExists(index)) {
        jumpToQuickCue(index);
        return;
    }
    // A creating press lets go of a hot cue whose pad is already up, so its
    // later release cannot act on it; a pad still held keeps its release.
    if (validIndex(m_heldQuickCue) && !isOn(m_slots[static_cast<std::size_t>(m_heldQuickCue)].press))
        m_heldQuickCue = -1;
    requestQuickCue(index);
}

void QuickCueControl::setQuickCue(int index)
{
    if (validIndex(index))
        requestQuickCue(index);
}

void QuickCueControl::requestQuickCue(int index)
{
    if (m_deck)
        static_cast<void>(
            m_deck->eventManager()->scheduleEventForAudio(std::make_unique<CueEvents::RequestQuickCue>(index, 0.0)));
}

void QuickCueControl::jumpToQuickCue(int index)
{
    const ulvo::refptr<CueData> cues = cueData();
    if (!validIndex(index) || !cues || m_trackLength == 0)
        return;
    const double position = cues->quickCuePosition(static_cast<unsigned int>(index));
    if (position == QuickCue::kNoQuickCue)
        return;
    const double beats = beatsOfSamples(position);
    const ulvo::refptr<PlayCueControl> playCue
        = m_trackDeckControl ? m_trackDeckControl->playCueControl() : ulvo::refptr<PlayCueControl>();
    if (!std::isfinite(beats) || !playCue)
        return;
    m_heldQuickCue = index;
    playCue->quickCuePressed(index, beats);
}

void QuickCueControl::releaseQuickCue(int index)
{
    const ulvo::refptr<CueData> cues = cueData();
    if (!validIndex(index) || index != m_heldQuickCue || !slotExists(index) || !cues || m_trackLength == 0)
        return;
    const double beats = beatsOfSamples(cues->quickCuePosition(static_cast<unsigned int>(index)));
    const ulvo::refptr<PlayCueControl> playCue
        = m_trackDeckControl ? m_trackDeckControl->playCueControl() : ulvo::refptr<PlayCueControl>();
    // Released once: a later release of the same pad finds nothing held.
    m_heldQuickCue = -1;
    if (std::isfinite(beats) && playCue)
        playCue->quickCueReleased(index, beats);
}

void QuickCueControl::removeQuickCueWithIndex(int index)
{
    if (!validIndex(index))
        return;
    const Slot& s = m_slots[static_cast<std::size_t>(index)];
    if (slotExists(index)) {
        setColourText(s.color, QString::fromLatin1(kTransparent));
        setOn(s.exists, false);
        removeQuickCue(index);
    }
    setOn(s.remove, false);
}

void QuickCueControl::removeQuickCue(int index)
{
    if (const ulvo::refptr<CueData> cues = cueData(); cues && validIndex(index))
        cues->removeQuickCue(static_cast<unsigned int>(index));
}

void QuickCueControl::moveQuickCue(int source, int destination)
{
    // An empty source would write a stale position into the cue data, and a
    // move onto itself would delete the hot cue: both are refused.
    if (!validIndex(source) || !validIndex(destination) || source == destination || !slotExists(source))
        return;
    const ulvo::refptr<CueData> cues = cueData();
    if (!cues)
        return;
    const Slot& from = m_slots[static_cast<std::size_t>(source)];
    const Slot& to = m_slots[static_cast<std::size_t>(destination)];
    const bool destinationSet = slotExists(destination);
    const std::array<const ulvo::refptr<Property>*, 5> kinds[2] = {
        { &from.press, &from.exists, &from.position, &from.name, &from.color },
        { &to.press, &to.exists, &to.position, &to.name, &to.color },
    };
    std::array<State, 5> kept;
    for (std::size_t k = 0; k < kept.size(); ++k)
        kept[k] = (*kinds[1][k])->state();
    for (std::size_t k = 0; k < kept.size(); ++k)
        (*kinds[1][k])->replace((*kinds[0][k])->state(), true);
    for (std::size_t k = 0; k < kept.size(); ++k)
        (*kinds[0][k])->replace(kept[k], true);

    // The stored positions, exact: the whole-number properties may round or
    // (beyond an int's range) not hold them.
    const double sourcePosition = cues->quickCuePosition(static_cast<unsigned int>(source));
    const double destinationPosition = cues->quickCuePosition(static_cast<unsigned int>(destination));
    const auto write = [&cues](int index, double position, const Slot& slot) {
        const auto i = static_cast<unsigned int>(index);
        cues->setQuickCuePosition(i, position);
        cues->setQuickCueName(i, text(slot.name).toStdString());
        cues->setQuickCueColor(i, colourOf(slot.color));
    };
    write(destination, sourcePosition, to);
    if (destinationSet)
        write(source, destinationPosition, from);
    else
        setOn(from.remove, true);
}

void QuickCueControl::resetAllQuickCues()
{
    for (const Slot& s : m_slots)
        setOn(s.exists, false);
}

void QuickCueControl::onRequestedQuickCue(CueEvents::RequestQuickCue* e)
{
    if (!e || !validIndex(e->index) || !std::isfinite(e->value))
        return;
    // The answer may come after an unload or a change of deck type: a hot
    // cue is shown only once it can be stored.
    if (!m_trackLoaded || !deckIsTrack())
        return;
    const ulvo::refptr<BeatGrid> grid = beatGrid();
    const ulvo::refptr<CueData> cues = cueData();
    if (!grid || !cues)
        return;
    const double samples = grid->positionInBeatsToPositionInSamples(e->value);
    if (!std::isfinite(samples))
        return;
    const int index = e->index;
    const Slot& s = m_slots[static_cast<std::size_t>(index)];
    QString name = text(s.name);
    if (name.isEmpty())
        name = QStringLiteral("Cue %1").arg(index + 1);
    setOn(s.exists, true);
    setPositionProperty(index, samples);
    cues->setQuickCuePosition(static_cast<unsigned int>(index), samples);
    cues->setQuickCueName(static_cast<unsigned int>(index), name.toStdString());
}

// --- Track data ---

void QuickCueControl::fileLoaded(const ulvo::refptr<ITrackData>& track)
{
    m_trackLoaded = true;
    disconnectTrackData(m_track);
    m_track = track;
    if (const ulvo::refptr<CueData> cues = cueData()) {
        CueData* const c = cues.get();
        QObject* const context = &m_signalContext;
        m_cueConnections = {
            QObject::connect(c, &CueData::changed, context, [this] { onCueDataChanged(); }),
            QObject::connect(c, &CueData::nameChanged, context, [this] { onCueDataNameChanged(); }),
            QObject::connect(c, &CueData::colorChanged, context, [this] { onCueDataColorChanged(); }),
            QObject::connect(c, &CueData::changedRemotely, context, [this] { onCueDataChanged(); }),
            QObject::connect(c, &CueData::changedRemotely, context, [this] { onCueDataNameChanged(); }),
            QObject::connect(c, &CueData::changedRemotely, context, [this] { onCueDataColorChanged(); }),
        };
    }
    onCueDataChanged();
    onCueDataNameChanged();
    onCueDataColorChanged();
    m_trackLength = track ? track->lengthInSamples() : 0;
    setAllButtonsEnabled(true);
}

void QuickCueControl::fileUnloaded()
{
    setAllButtonsEnabled(false);
    m_trackLoaded = false;
    disconnectTrackData(m_track);
    m_track = nullptr;
    m_heldQuickCue = -1;
    const bool trackDeck = deckIsTrack();
    for (const Slot& s : m_slots) {
        setOn(s.exists, false);
        if (!trackDeck) {
            setText(s.name, QString());
            setText(s.icon, QString::fromLatin1(kEmptyIcon));
        }
    }
}

void QuickCueControl::disconnectTrackData(const ulvo::refptr<ITrackData>& track)
{
    if (!track || track != m_track)
        return;
    for (QMetaObject::Connection& c : m_cueConnections)
        QObject::disconnect(c);
    m_cueConnections = {};
}

void QuickCueControl::setAllButtonsEnabled(bool enabled)
{
    m_buttonsEnabled = enabled;
    for (const Slot& s : m_slots) {
        for (const ulvo::refptr<Property>& p : { s.press, s.remove }) {
            if (const auto t = translatorAs<TwoStateTranslator>(p))
                t->setEditable(enabled);
        }
    }
}

void QuickCueControl::setDeckSyncControl(const ulvo::refptr<DeckSyncControl>& control)
{
    m_deckSync = control;
}

void QuickCueControl::setPositionProperty(int index, double samples)
{
    // The nearest whole sample, exact far beyond a float's 24 bits.
    const double rounded = std::trunc(samples + 0.5);
    if (rounded < static_cast<double>(std::numeric_limits<int>::min())
        || rounded > static_cast<double>(std::numeric_limits<int>::max()))
        return;
    const Slot& s = m_slots[static_cast<std::size_t>(index)];
    if (samples != static_cast<double>(integer(s.position)))
        setInteger(s.position, static_cast<int>(rounded));
}

// --- Cue data to properties ---

void QuickCueControl::onCueDataChanged()
{
    const ulvo::refptr<CueData> cues = cueData();
    if (!cues)
        return;
    for (int i = 0; i < kQuickCueCount; ++i) {
        const auto index = static_cast<unsigned int>(i);
        const Slot& s = m_slots[index];
        const bool exists = cues->exists(index);
        const double position = cues->quickCuePosition(index);
        if (exists != isOn(s.exists)) {
            // A hot cue coming in from the cue data keeps its stored colour.
            m_paletteColour = !exists;
            setOn(s.exists, exists);
            m_paletteColour = true;
        }
        if (exists) {
            setText(s.icon, QString());
            if (m_deck) {
                if (auto prebuffer = TimeStretchingEvents::CreatePreBufferAt::create(
                        beatsOfSamples(position), i + kPreBufferPurposeBase))
                    m_deck->eventManager()->executeEventInIdle(*prebuffer);
            }
            setPositionProperty(i, position);
        } else {
            setText(s.icon, QString::fromLatin1(kEmptyIcon));
        }
    }
}

void QuickCueControl::onCueDataNameChanged()
{
    const ulvo::refptr<CueData> cues = cueData();
    if (!cues)
        return;
    for (int i = 0; i < kQuickCueCount; ++i) {
        const auto index = static_cast<unsigned int>(i);
        const QString name = QString::fromStdString(cues->quickCueName(index));
        if (name != text(m_slots[index].name))
            setText(m_slots[index].name, name);
    }
}

void QuickCueControl::onCueDataColorChanged()
{
    const ulvo::refptr<CueData> cues = cueData();
    if (!cues)
        return;
    for (int i = 0; i < kQuickCueCount; ++i) {
        const auto index = static_cast<unsigned int>(i);
        const QColor colour = cues->quickCueColor(index);
        if (colour != colourOf(m_slots[index].color))
            setColour(m_slots[index].color, colour);
    }
}
