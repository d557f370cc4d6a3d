#include "engine/loops/loopregionscontrol.h"

#include "controlsupport.h"

#include "engine/loops/loopowner.h"
#include "playback/loops/looptrackdeck.h"
#include "engine/mixer/decktypechecker.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "playback/deck/position/beataudioreader.h"
#include "playback/deck/position/loopmodifier.h"
#include "playback/deck/position/looputils.h"

#include "state/redirectproperty.h"
#include "state/statenode.h"
#include "state/translators/colortranslator.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/cues/loopdata.h"

#include <QtGlobal>

#include <cmath>
#include <utility>

namespace LU = ulvoDj::LoopUtils;
using namespace loopsupport;

namespace
{

State doubleState(double value)
{
    return DoubleTranslator::createInitialState(value);
}
State indexState(int value, int minimum, int maximum)
{
    return IntegerTranslator::createInitialState(value, minimum, maximum);
}

double doubleOf(const ulvo::refptr<Property>& property)
{
    const auto t = translatorAs<DoubleTranslator>(property);
    return t ? t->value() : 0.0;
}
int integerOf(const ulvo::refptr<Property>& property, int fallback)
{
    const auto t = translatorAs<IntegerTranslator>(property);
    return t ? t->getUnnormalized() : fallback;
}
void setInteger(const ulvo::refptr<Property>& property, int value)
{
    if (const auto t = translatorAs<IntegerTranslator>(property))
        t->setUnnormalized(value);
}
QString textOf(const ulvo::refptr<Property>& property)
{
    const auto t = translatorAs<StringTranslator>(property);
    return t ? t->string() : QString();
}
void setText(const ulvo::refptr<Property>& property, const QString& text)
{
    if (const auto t = translatorAs<StringTranslator>(property)) {
        if (t->string() != text)
            t->setString(text);
    }
}
QColor colorOf(const ulvo::refptr<Property>& property)
{
    const auto t = translatorAs<ColorTranslator>(property);
    return t ? t->color() : QColor(Qt::transparent);
}
void setColor(const ulvo::refptr<Property>& property, const QColor& color)
{
    if (const auto t = translatorAs<ColorTranslator>(property)) {
        if (t->color() != color)
            t->setColor(color);
    }
}

bool inRange(int slot)
{
    return slot >= 0 && slot < LoopRegionsControl::kSlotCount;
}

std::size_t at(int slot)
{
    return static_cast<std::size_t>(slot);
}

} // namespace

LoopRegionsControl::LoopRegionsControl(RefcountedStateNode* node, StateMap* map, unsigned int deckIndex,
    ulvo::refptr<LoopTrackDeck> deck, LoopOwner* owner)
    : m_map(map)
    , m_deck(std::move(deck))
    , m_loopControl(owner)
    , m_deckTypeChecker(new DeckTypeChecker(map, static_cast<int>(deckIndex)))
{
    m_loopInStatePath = node->absolutePropertyPath("LoopInState");
    m_pLoopInState = node->getProperty("LoopInState");
    m_pDeleteLoopIn = node->getProperty("DeleteLoopIn");
    m_pActiveLoopColor = node->getProperty("ActiveLoopColor");
    if (m_pDeleteLoopIn)
        m_pDeleteLoopIn->addObserver(this);
    (void)node->registerProperty("ShiftAllCuesLeft", hold("Off", "On"), 0);
    (void)node->registerProperty("ShiftAllCuesRight", hold("Off", "On"), 0);
    for (int i = 0; i < kSlotCount; ++i) {
        const std::string n = std::to_string(i + 1);
        Slot& s = m_slots[at(i)];
        s.activate = node->registerProperty("LoopRegionActivate" + n, trigger("Off", "On"), 0);
        s.remove = node->registerProperty("LoopRegionDelete" + n, trigger("Off", "On"), 0);
        s.filled = node->registerProperty("LoopRegionFilled" + n, twoState("Off", "On"), 0);
        s.inPosition = node->registerProperty("LoopRegionInPosition" + n, doubleState(-1.0), 0);
        s.outPosition = node->registerProperty("LoopRegionOutPosition" + n, doubleState(-1.0), 0);
        s.setInPosition = node->registerProperty("LoopRegionSetInPosition" + n, doubleState(-1.0), 0);
        s.setOutPosition = node->registerProperty("LoopRegionSetOutPosition" + n, doubleState(-1.0), 0);
        s.name = node->registerProperty("LoopRegionName" + n, StringTranslator::createInitialState(), 0);
        s.color = node->registerProperty(
            "LoopRegion" + n + "Color", ColorTranslator::createInitialState(QString(LoopOwner::kDefaultLoopColor)), 0);
        s.filledPath = node->absolutePropertyPath("LoopRegionFilled" + n);
        s.statePath = node->registerProperty(
            "LoopRegionStatePath" + n, StringTranslator::createInitialState(s.filledPath, false), 0);
        s.state = map->getRedirectProperty(node->absolutePropertyPath("LoopRegionState" + n));
        if (s.state)
            s.state->setupRedirectedProperty(s.filledPath);
        s.icon = node->registerProperty(
            "LoopRegion" + n + "Icon", StringTranslator::createInitialState(kLoopRegionIconIn, false), 0);
        s.backgroundActive = node->registerProperty("LoopRegion" + n + "BackgroundActive", twoState("Off", "On"), 0);
        for (const ulvo::refptr<Property>& observed :
            { s.activate, s.remove, s.filled, s.setInPosition, s.setOutPosition, s.name, s.color })
            observed->addObserver(this);
    }
    m_pCancel = node->registerProperty("LoopRegionCancel", trigger("Off", "On"), 0);
    m_pSelectedIndex = node->registerProperty("LoopRegionSelectedIndex", indexState(-1, -16777216, 16777216), 0);
    m_pCurrentIsActive = node->registerProperty("CurrentLoopRegionIsActive", twoState("Off", "On"), 0);
    m_pCreationIndex = node->registerProperty("LoopRegionCreationIndex", indexState(-1, -16777216, 16777216), 0);
    m_pMoveSource = node->registerProperty("LoopRegionMoveSource", indexState(-1, -1, 8), 0);
    m_pMoveDestination = node->registerProperty("LoopRegionMoveDestination", indexState(-1, -1, 8), 0);
    m_pMove = node->registerProperty("LoopRegionMove", trigger("Off", "Triggered"), 0);
    for (const ulvo::refptr<Property>& observed : { m_pCancel, m_pCurrentIsActive, m_pMove })
        observed->addObserver(this);
    m_ready = true;
}

LoopRegionsControl::~LoopRegionsControl()
{
    disconnectLoopData();
}

// --- Inputs ---

void LoopRegionsControl::stateChanged(Property* property)
{
    if (!m_ready || !property || ControllerChange::isPresentationOnly(property))
        return;
    handleOrPost(this, &LoopRegionsControl::handleChange, m_map, m_loopControl, property);
}

void LoopRegionsControl::handleChange(Property* p, const Change& change)
{
    if (!m_deckTypeChecker->currentDeckTypeIs(MixerChannelControl::Track))
        return;
    if (p == m_pDeleteLoopIn.get()) {
        onDeleteLoopIn();
    } else if (p == m_pCancel.get()) {
        if (change.on)
            onCancelLoopRegion();
    } else if (p == m_pMove.get()) {
        if (change.on) {
            (void)moveRegion(integerOf(m_pMoveSource, -1), integerOf(m_pMoveDestination, -1));
            release(m_pMove);
        }
    } else {
        for (int i = 0; i < kSlotCount; ++i)
            handleSlotChange(i, p, change);
    }
}

void LoopRegionsControl::handleSlotChange(int i, Property* p, const Change& change)
{
    Slot& s = m_slots[at(i)];
    const ulvo::refptr<LoopData> loops = loopData();
    const uint32_t slot = static_cast<uint32_t>(i);
    if (p == s.activate.get()) {
        if (change.on)
            onActivateLoopRegion(i);
    } else if (p == s.remove.get()) {
        if (change.on)
            onDeleteLoopRegion(i);
    } else if (p == s.name.get()) {
        if (loops)
            loops->setName(slot, textOf(s.name).toStdString());
    } else if (p == s.color.get()) {
        if (loops)
            loops->setColor(slot, colorOf(s.color));
    } else if (p == s.filled.get()) {
        if (!change.on)
            setText(s.name, QString());
    } else if (p == s.setInPosition.get() || p == s.setOutPosition.get()) {
        const bool in = p == s.setInPosition.get();
        const double value = doubleOf(in ? s.setInPosition : s.setOutPosition);
        if (!loops || !loops->loopInSet(slot) || !loops->loopOutSet(slot) || !positionFits(value))
            return;
        // An in point at or after the out point (or the reverse) would store an inverted region.
        if (in ? !(value < loops->loopOut(slot)) : !(value > loops->loopIn(slot)))
            return;
        if (in)
            loops->setLoopIn(slot, value);
        else
            loops->setLoopOut(slot, value);
    }
}

bool LoopRegionsControl::positionFits(double samples) const
{
    if (!std::isfinite(samples) || samples < 0.0)
        return false;
    const ulvo::refptr<BeatGrid> grid = beatGrid();
    return !grid || grid->trackLengthInSamples() <= 0.0 || samples <= grid->trackLengthInSamples();
}

void LoopRegionsControl::onActivateLoopRegion(int n)
{
    Slot& s = m_slots[at(n)];
    const ulvo::refptr<LoopOwner> loops = m_loopControl.lock();
    if (m_trackLoaded && m_track && m_track->canBeSynchronized() && loops) {
        const int c = creationIndex();
        int found = kInvalidLoopRegionIndex;
        if (c == n) {
            if ((!loops->loopStartSet() && !loops->loopEndSet()) || loops->isCurrentBeatBeforeLoopStart())
                startLoopRegionCreation(n);
            else
                loops->dropLoopOut();
        } else if (loopRegionFilled(n)) {
            if (currentLoopRegionIsActive() && currentLoopRegionIndex() == n) {
                loops->disableCurrentLoop();
            } else {
                cancelLoopRegionCreation();
                activateLoopRegion(n, false);
            }
        } else if (loops->loopActive()) {
            if (currentLoopIsSavedAtIndex(loops->loopIn(), loops->loopOut(), found)) {
                startLoopRegionCreation(n);
            } else {
                storeLoopRegionAtIndex(n, loops->loopIn(), loops->loopOut());
                setCurrentLoopRegionIndex(n);
                setCurrentLoopRegionIsActive(true);
                updateLoopRegionIcons(kLoopRegionIconIn);
            }
        } else if (c == kInvalidLoopRegionIndex && loops->loopStartSet() && !loops->loopEndSet()) {
            setInteger(m_pCreationIndex, n);
            if (const ulvo::refptr<LoopData> data = loopData())
                (void)data->lockLoop(static_cast<uint32_t>(n));
            setDefaultLoopRegionColor(static_cast<unsigned int>(n));
            setLoopRegionStatePath(static_cast<unsigned int>(n), m_loopInStatePath);
            loops->dropLoopOut();
        } else {
            startLoopRegionCreation(n);
        }
    }
    release(s.activate);
}

void LoopRegionsControl::onDeleteLoopRegion(int n)
{
    Slot& s = m_slots[at(n)];
    if (currentLoopRegionIsActive() && currentLoopRegionIndex() == n) {
        setCurrentLoopRegionIsActive(false);
        setCurrentLoopRegionIndex(kInvalidLoopRegionIndex);
        if (const ulvo::refptr<LoopOwner> loops = m_loopControl.lock())
            loops->disableCurrentLoop();
    }
    setColor(s.color, QColor(Qt::transparent));
    deleteLoopRegion(n);
    release(s.remove);
}

void LoopRegionsControl::onCancelLoopRegion()
{
    if (creationIndex() != kInvalidLoopRegionIndex) {
        cancelLoopRegionCreation();
        if (const ulvo::refptr<LoopOwner> loops = m_loopControl.lock())
            loops->deleteLoop();
    }
    release(m_pCancel);
}

void LoopRegionsControl::onDeleteLoopIn()
{
    if (creationIndex() == kInvalidLoopRegionIndex)
        return;
    cancelLoopRegionCreation();
    if (const ulvo::refptr<LoopOwner> loops = m_loopControl.lock())
        loops->deleteLoop();
}

// --- Loop events ---

void LoopRegionsControl::onSetLoopInEvent(LoopEvents::SetLoopIn* e)
{
    const int c = creationIndex();
    if (e->loop.loopComplete())
        updateFromLoopRegion(e->loop);
    else if (c == kInvalidLoopRegionIndex)
        updateLoopRegionIcons(kLoopRegionIconOut);
    else
        setIcon(c, kLoopRegionIconOut);
}

void LoopRegionsControl::onSetLoopOutEvent(LoopEvents::SetLoopOut* e)
{
    const int c = creationIndex();
    if (c == kInvalidLoopRegionIndex) {
        updateFromLoopRegion(e->loop);
        return;
    }
    const ulvoDj::LoopRegion& loop = e->loop;
    if (!loop.loopComplete())
        return;
    if (loop.active())
        storeLoopRegionAtIndex(c, loop.start(), loop.end());
    // A completion that stored nothing frees its slot again.
    if (const ulvo::refptr<LoopData> data = loopData())
        data->unlockLoop(static_cast<uint32_t>(c));
    setCurrentLoopRegionIndex(c);
    setCurrentLoopRegionIsActive(loop.active());
    setLoopRegionStatePath(static_cast<unsigned int>(c), m_slots[at(c)].filledPath);
    setColor(m_pActiveLoopColor, QColor(QString(LoopOwner::kDefaultLoopColor)));
    setInteger(m_pCreationIndex, kInvalidLoopRegionIndex);
    updateLoopRegionIcons(kLoopRegionIconIn);
}

void LoopRegionsControl::onEnableEvent(LoopEvents::Enable* e)
{
    if (e->accepted)
        updateFromLoopRegion(e->loop);
}

void LoopRegionsControl::onEnableClosestEvent(LoopEvents::EnableClosest* e)
{
    if (e->accepted)
        updateFromLoopRegion(e->loop);
}

void LoopRegionsControl::onDisableEvent(LoopEvents::Disable* e)
{
    if (!e->accepted)
        return;
    updateFromLoopRegion(e->loop);
    updateLoopRegionIcons(kLoopRegionIconIn);
}

void LoopRegionsControl::onDeleteEvent(LoopEvents::Delete* e)
{
    if (creationIndex() == kInvalidLoopRegionIndex)
        updateLoopRegionIcons(kLoopRegionIconIn);
    updateFromLoopRegion(e->loop);
}

void LoopRegionsControl::onDeleteLoopOutEvent(LoopEvents::DeleteLoopOut* e)
{
    const ulvo::refptr<LoopOwner> loops = m_loopControl.lock();
    if (loops && LU::startSet(e->loop, loops->direction()))
        updateLoopRegionIcons(kLoopRegionIconOut);
    updateFromLoopRegion(e->loop);
}

void LoopRegionsControl::onCreateLoopAtEvent(LoopEvents::CreateLoopAt* e)
{
    int found = kInvalidLoopRegionIndex;
    if (currentLoopIsSavedAtIndex(e->loop.start(), e->loop.end(), found)) {
        setCurrentLoopRegionIndex(found);
        setCurrentLoopRegionIsActive(e->loop.active());
    }
    if (creationIndex() == kInvalidLoopRegionIndex)
        updateLoopRegionIcons(kLoopRegionIconIn);
    else if (e->loop.active())
        updateLoopRegionIcons(kLoopRegionIconComplete);
}

void LoopRegionsControl::onChangeLengthEvent(LoopEvents::ChangeAutoLoopLength* e)
{
    updateFromLoopRegion(e->loop);
}

void LoopRegionsControl::onCreatedAutoLoopEvent(LoopEvents::CreateAutoLoop* e)
{
    if (creationIndex() != kInvalidLoopRegionIndex)
        cancelLoopRegionCreation();
    updateFromLoopRegion(e->loop);
}

void LoopRegionsControl::onBeatChanged(StackEvents::BeatChanged*)
{
    refreshCreationIcon();
}

void LoopRegionsControl::onDirectionChanged(PlaybackEvents::DirectionChange*)
{
    refreshCreationIcon();
}

void LoopRegionsControl::refreshCreationIcon()
{
    const int c = creationIndex();
    const ulvo::refptr<LoopOwner> loops = m_loopControl.lock();
    if (c == kInvalidLoopRegionIndex || !loops)
        return;
    setIcon(c, loops->isCurrentBeatBeforeLoopStart() ? kLoopRegionIconIn : kLoopRegionIconOut);
}

void LoopRegionsControl::updateFromLoopRegion(const ulvoDj::LoopRegion& loop)
{
    int found = kInvalidLoopRegionIndex;
    if (currentLoopIsSavedAtIndex(loop.start(), loop.end(), found)) {
        setCurrentLoopRegionIndex(found);
        setCurrentLoopRegionIsActive(loop.active());
        updateLoopRegionIcons(kLoopRegionIconIn);
        return;
    }
    if (currentLoopRegionIsActive())
        setCurrentLoopRegionIsActive(false);
    if (loop.loopComplete() && loop.active())
        updateLoopRegionIcons(kLoopRegionIconComplete);
}

// --- Queries ---

int LoopRegionsControl::currentLoopRegionIndex() const
{
    return integerOf(m_pSelectedIndex, kInvalidLoopRegionIndex);
}

bool LoopRegionsControl::currentLoopRegionIsActive() const
{
    return isOn(m_pCurrentIsActive);
}

int LoopRegionsControl::activeLoopRegionIndex() const
{
    return currentLoopRegionIsActive() ? currentLoopRegionIndex() : kInvalidLoopRegionIndex;
}

bool LoopRegionsControl::loopRegionFilled(int slot) const
{
    return inRange(slot) && isOn(m_slots[at(slot)].filled);
}

int LoopRegionsControl::creationIndex() const
{
    return integerOf(m_pCreationIndex, kInvalidLoopRegionIndex);
}

ulvo::refptr<LoopData> LoopRegionsControl::loopData() const
{
    // Loop data with fewer regions than slots counts as none: its indexed
    // calls would throw for the slots it lacks.
    ulvo::refptr<LoopData> loops = m_track ? m_track->loopData() : ulvo::refptr<LoopData>();
    if (loops && loops->count() < static_cast<std::size_t>(kSlotCount))
        return {};
    return loops;
}

ulvo::refptr<BeatGrid> LoopRegionsControl::beatGrid() const
{
    return m_track ? m_track->beatGrid() : ulvo::refptr<BeatGrid>();
}

bool LoopRegionsControl::currentLoopIsSavedAtIndex(double inBeats, double outBeats, int& slot) const
{
    const ulvo::refptr<LoopData> loops = loopData();
    const ulvo::refptr<BeatGrid> grid = beatGrid();
    if (!loops || !grid)
        return false;
    const double in = grid->positionInBeatsToPositionInSamples(inBeats);
    const double out = grid->positionInBeatsToPositionInSamples(outBeats);
    const int current = currentLoopRegionIndex();
    int first = kInvalidLoopRegionIndex;
    for (uint32_t i = 0; i < loops->count(); ++i) {
        if (!loops->isValidLoopRegion(i) || !LoopModifier::fuzzyEqual(loops->loopIn(i), in)
            || !LoopModifier::fuzzyEqual(loops->loopOut(i), out))
            continue;
        if (static_cast<int>(i) == current) {
            slot = current;
            return true;
        }
        if (first == kInvalidLoopRegionIndex)
            first = static_cast<int>(i);
    }
    if (first == kInvalidLoopRegionIndex)
        return false;
    slot = first;
    return true;
}

std::vector<ulvoDj::LoopRegion> LoopRegionsControl::savedLoopRegions() const
{
    std::vector<ulvoDj::LoopRegion> out;
    const ulvo::refptr<LoopData> loops = loopData();
    const ulvo::refptr<BeatGrid> grid = beatGrid();
    if (!loops || !grid)
        return out;
    for (uint32_t i = 0; i < loops->count(); ++i) {
        if (!loops->isValidLoopRegion(i))
            continue;
        const ulvoDj::LoopRegion region(grid->positionInSamplesToPositionInBeats(loops->loopIn(i)),
            grid->positionInSamplesToPositionInBeats(loops->loopOut(i)));
        if (region.loopComplete() && region.isValid())
            out.push_back(region);
    }
    return out;
}

// --- Commands ---

void LoopRegionsControl::activateLoopRegion(int slot, bool)
{
    const ulvo::refptr<LoopData> loops = loopData();
    const ulvo::refptr<BeatGrid> grid = beatGrid();
    const ulvo::refptr<LoopOwner> control = m_loopControl.lock();
    if (!inRange(slot) || !m_trackLoaded || !loopRegionFilled(slot) || !loops || !grid || !control)
        return;
    const uint32_t i = static_cast<uint32_t>(slot);
    if (control->createLoop(grid->positionInSamplesToPositionInBeats(loops->loopIn(i)),
            grid->positionInSamplesToPositionInBeats(loops->loopOut(i)), true))
        setCurrentLoopRegionIndex(slot);
}

void LoopRegionsControl::deleteLoopRegion(int slot)
{
    if (!inRange(slot) || !m_trackLoaded)
        return;
    if (loopRegionFilled(slot)) {
        if (const ulvo::refptr<LoopData> loops = loopData())
            loops->removeLoopRegion(static_cast<uint32_t>(slot));
    } else if (creationIndex() == slot) {
        cancelLoopRegionCreation();
        if (const ulvo::refptr<LoopOwner> loops = m_loopControl.lock())
            loops->deleteLoop();
    }
}

void LoopRegionsControl::storeLoopRegionAtIndex(int slot, double inBeats, double outBeats)
{
    if (!inRange(slot) || !m_trackLoaded || loopRegionFilled(slot))
        return;
    Slot& s = m_slots[at(slot)];
    setOn(s.filled, true);
    if (colorOf(s.color).alpha() == 0)
        setDefaultLoopRegionColor(static_cast<unsigned int>(slot));
    const ulvo::refptr<LoopData> loops = loopData();
    const ulvo::refptr<BeatGrid> grid = beatGrid();
    if (!loops || !grid)
        return;
    const uint32_t i = static_cast<uint32_t>(slot);
    loops->setLoopRegion(
        i, grid->positionInBeatsToPositionInSamples(inBeats), grid->positionInBeatsToPositionInSamples(outBeats), true);
    const QString name = textOf(s.name);
    loops->setName(i, (name.isEmpty() ? QStringLiteral("Loop %1").arg(slot + 1) : name).toStdString());
    loops->setColor(i, colorOf(s.color));
    loops->unlockLoop(i);
}

void LoopRegionsControl::startLoopRegionCreation(int slot)
{
    if (!inRange(slot))
        return;
    cancelLoopRegionCreation();
    setInteger(m_pCreationIndex, slot);
    if (m_trackLoaded) {
        if (const ulvo::refptr<LoopData> loops = loopData())
            (void)loops->lockLoop(static_cast<uint32_t>(slot));
    }
    setDefaultLoopRegionColor(static_cast<unsigned int>(slot));
    setColor(m_pActiveLoopColor, colorOf(m_slots[at(slot)].color));
    if (const ulvo::refptr<LoopOwner> loops = m_loopControl.lock())
        loops->dropLoopIn();
    setLoopRegionStatePath(static_cast<unsigned int>(slot), m_loopInStatePath);
}

void LoopRegionsControl::cancelLoopRegionCreation()
{
    const int c = creationIndex();
    if (!inRange(c))
        return;
    Slot& s = m_slots[at(c)];
    setColor(s.color, QColor(Qt::transparent));
    setIcon(c, kLoopRegionIconIn);
    setLoopRegionStatePath(static_cast<unsigned int>(c), s.filledPath);
    setInteger(m_pCreationIndex, kInvalidLoopRegionIndex);
    if (m_trackLoaded) {
        if (const ulvo::refptr<LoopData> loops = loopData())
            loops->unlockLoop(static_cast<uint32_t>(c));
    }
}

void LoopRegionsControl::setCurrentLoopRegionIndex(int slot)
{
    if (slot != kInvalidLoopRegionIndex && !loopRegionFilled(slot))
        return;
    const int current = currentLoopRegionIndex();
    if (currentLoopRegionIsActive() && inRange(current))
        setOn(m_slots[at(current)].backgroundActive, false);
    setInteger(m_pSelectedIndex, slot);
}

void LoopRegionsControl::setCurrentLoopRegionIsActive(bool active)
{
    const int current = currentLoopRegionIndex();
    if (inRange(current))
        setOn(m_slots[at(current)].backgroundActive, active);
    setOn(m_pCurrentIsActive, active);
}

void LoopRegionsControl::setLoopRegionFilled(int slot, bool filled)
{
    if (inRange(slot))
        setOn(m_slots[at(slot)].filled, filled);
}

void LoopRegionsControl::setDefaultLoopRegionColor(unsigned int slot)
{
    if (slot >= static_cast<unsigned int>(kSlotCount))
        return;
    const ulvo::refptr<Property> scheme
        = m_map->findProperty("/Scheme/ActionPanel/PadPalette/Color" + std::to_string(slot + 1));
    const auto colour = translatorAs<ColorTranslator>(scheme);
    const auto target = translatorAs<ColorTranslator>(m_slots[slot].color);
    if (colour && target && target->string() != colour->string())
        target->setString(colour->string());
}

void LoopRegionsControl::setLoopRegionStatePath(unsigned int slot, const std::string& path)
{
    if (slot >= static_cast<unsigned int>(kSlotCount))
        return;
    Slot& s = m_slots[slot];
    if (!translatorAs<StringTranslator>(s.statePath))
        return;
    setText(s.statePath, QString::fromStdString(path));
    if (s.state)
        s.state->setupRedirectedProperty(path);
}

void LoopRegionsControl::setIcon(int slot, const char* icon)
{
    if (inRange(slot))
        setText(m_slots[at(slot)].icon, QString::fromLatin1(icon));
}

void LoopRegionsControl::updateLoopRegionIcons(const std::string& icon)
{
    for (int i = 0; i < kSlotCount; ++i)
        setIcon(i, loopRegionFilled(i) ? "" : icon.c_str());
}

void LoopRegionsControl::setButtonsEnabled(bool enabled)
{
    // A track that cannot be synchronised keeps its slots unpressable.
    const bool pressable = enabled && (!m_track || m_track->canBeSynchronized());
    for (const Slot& s : m_slots)
        setEditable(s.activate, pressable);
}

void LoopRegionsControl::updateLoopRegionAvailability(bool available)
{
    const ulvo::refptr<LoopData> loops = loopData();
    if (!m_track || !m_track->canBeSynchronized())
        return;
    const int c = creationIndex();
    for (int i = 0; i < kSlotCount; ++i) {
        const uint32_t slot = static_cast<uint32_t>(i);
        if (loopRegionFilled(i) || i == c || (loops && loops->isLoopLocked(slot)))
            continue;
        if (editable(m_slots[at(i)].activate) != available) {
            setEditable(m_slots[at(i)].activate, available);
            setIcon(i, available ? kLoopRegionIconIn : kLoopRegionIconDisabled);
        }
    }
}

void LoopRegionsControl::createPreBufferForLoop(unsigned int slot, const ulvo::refptr<LoopData>& loops)
{
    const std::shared_ptr<BeatAudioReaderBase> reader = m_deck->beatAudioReader();
    const ulvo::refptr<BeatGrid> grid = beatGrid();
    if (!reader || !grid || !loops || slot >= loops->count())
        return;
    const double in = grid->positionInSamplesToPositionInBeats(loops->loopIn(slot));
    if (std::isfinite(in))
        reader->createSpecialBufferAt(in, kLoopInPreBufferPurpose + static_cast<int>(slot));
    if (loops->isValidLoopRegion(slot)) {
        const double out = grid->positionInSamplesToPositionInBeats(loops->loopOut(slot));
        if (std::isfinite(out))
            reader->createSpecialBufferAt(out, kLoopOutPreBufferPurpose + static_cast<int>(slot));
    }
}
