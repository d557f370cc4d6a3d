// The saved loops' mirror of the loaded track's LoopData, both ways, and the
// move of one slot onto another.

#include "engine/loops/loopregionscontrol.h"

#include "controlsupport.h"

#include "engine/loops/loopowner.h"
#include "engine/mixer/decktypechecker.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "playback/deck/position/loopmodifier.h"

#include "state/redirectproperty.h"
#include "state/translators/colortranslator.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"
#include "trackdata/cues/loopdata.h"

#include <array>
#include <cmath>

using namespace loopsupport;

void LoopRegionsControl::connectLoopData()
{
    const ulvo::refptr<LoopData> loops = loopData();
    if (!loops)
        return;
    m_connectedLoopData = loops;
    LoopData* data = loops.get();
    connect(data, &LoopData::changed, this, &LoopRegionsControl::onLoopDataChanged);
    connect(data, &LoopData::nameChanged, this, &LoopRegionsControl::onLoopDataNameChanged);
    connect(data, &LoopData::colorChanged, this, &LoopRegionsControl::onLoopDataColorChanged);
    connect(data, &LoopData::changedRemotely, this, &LoopRegionsControl::onLoopDataChanged);
    connect(data, &LoopData::changedRemotely, this, &LoopRegionsControl::onLoopDataNameChanged);
    connect(data, &LoopData::changedRemotely, this, &LoopRegionsControl::onLoopDataColorChanged);
}

void LoopRegionsControl::disconnectLoopData()
{
    if (m_connectedLoopData)
        disconnect(m_connectedLoopData.get(), nullptr, this, nullptr);
    m_connectedLoopData = nullptr;
}

void LoopRegionsControl::fileLoaded(const ulvo::refptr<ITrackData>& track)
{
    disconnectLoopData();
    m_track = track;
    connectLoopData();
    onLoopDataChanged();
    onLoopDataNameChanged();
    onLoopDataColorChanged();
    m_trackLoaded = true;
}

void LoopRegionsControl::fileUnloaded()
{
    // Cancelling first unlocks the slot being created in the track's loop
    // data, which outlives the deck (cached, maybe shared with another deck).
    cancelLoopRegionCreation();
    m_trackLoaded = false;
    disconnectLoopData();
    m_track = nullptr;
    const bool trackDeck = m_deckTypeChecker->currentDeckTypeIs(MixerChannelControl::Track);
    for (int i = 0; i < kSlotCount; ++i) {
        Slot& s = m_slots[static_cast<std::size_t>(i)];
        setOn(s.filled, false);
        if (!trackDeck) {
            if (const auto name = translatorAs<StringTranslator>(s.name))
                name->setString(QString());
            setIcon(i, kLoopRegionIconIn);
        }
    }
    if (currentLoopRegionIsActive())
        setCurrentLoopRegionIsActive(false);
}

void LoopRegionsControl::onLoopDataChanged()
{
    const ulvo::refptr<LoopData> loops = loopData();
    if (!m_track || m_swapping || !loops)
        return;
    const bool pressableTrack = m_track->canBeSynchronized();
    const ulvo::refptr<LoopOwner> control = m_loopControl.lock();
    const bool deckLoop = control && control->currentLoop().loopComplete() && control->currentLoop().active();
    const int c = creationIndex();
    for (int i = 0; i < kSlotCount && static_cast<std::size_t>(i) < loops->count(); ++i) {
        const uint32_t slot = static_cast<uint32_t>(i);
        Slot& s = m_slots[static_cast<std::size_t>(i)];
        const bool locked = loops->isLoopLocked(slot);
        const bool pressable = pressableTrack && (i == c || !locked);
        if (pressableTrack && (i == c || (!locked && loops->isValidLoopRegion(slot))))
            createPreBufferForLoop(slot, loops);
        setEditable(s.activate, pressable, true);
        const bool filled = loops->isFilled(slot);
        const double in = filled ? loops->loopIn(slot) : 0.0;
        const double out = filled ? loops->loopOut(slot) : 0.0;
        if (isOn(s.filled) != filled) {
            if (!filled && currentLoopRegionIndex() == i) {
                setCurrentLoopRegionIndex(kInvalidLoopRegionIndex);
                setCurrentLoopRegionIsActive(false);
            }
            setOn(s.filled, filled);
        }
        if (filled)
            setIcon(i, "");
        else if (i != c)
            setIcon(i,
                deckLoop && currentLoopRegionIndex() == kInvalidLoopRegionIndex ? kLoopRegionIconComplete
                                                                                : kLoopRegionIconIn);
        for (const auto& [property, value] : { std::pair { s.inPosition, in }, std::pair { s.outPosition, out } }) {
            const auto t = translatorAs<DoubleTranslator>(property);
            if (t && !LoopModifier::fuzzyEqual(t->value(), value))
                t->setValue(value);
        }
    }
}

void LoopRegionsControl::onLoopDataNameChanged()
{
    const ulvo::refptr<LoopData> loops = loopData();
    if (!m_track || !loops)
        return;
    for (int i = 0; i < kSlotCount && static_cast<std::size_t>(i) < loops->count(); ++i) {
        const auto name = translatorAs<StringTranslator>(m_slots[static_cast<std::size_t>(i)].name);
        const QString stored = QString::fromStdString(loops->name(static_cast<uint32_t>(i)));
        if (name && name->string() != stored)
            name->setString(stored);
    }
}

void LoopRegionsControl::onLoopDataColorChanged()
{
    const ulvo::refptr<LoopData> loops = loopData();
    if (!m_track || !loops)
        return;
    for (int i = 0; i < kSlotCount && static_cast<std::size_t>(i) < loops->count(); ++i) {
        const auto colour = translatorAs<ColorTranslator>(m_slots[static_cast<std::size_t>(i)].color);
        const QColor stored = loops->color(static_cast<uint32_t>(i));
        if (colour && colour->color() != stored)
            colour->setColor(stored);
    }
}

// --- Moves ---

bool LoopRegionsControl::moveRegion(int source, int destination)
{
    const ulvo::refptr<LoopData> loops = loopData();
    const bool inside = source >= 0 && source < kSlotCount && destination >= 0 && destination < kSlotCount;
    // An empty source would write its stale positions as a filled region,
    // and a move onto itself has nothing to exchange.
    if (!inside || source == destination || !loops || !loopRegionFilled(source))
        return false;
    const int current = currentLoopRegionIndex();
    const bool active = currentLoopRegionIsActive();
    const bool destinationFilled = loopRegionFilled(destination);
    const bool destinationCreating = destination == creationIndex();
    swapPropertyStates(source, destination, destinationCreating);
    swapLoopData(loops, source, destination, destinationFilled, destinationCreating);
    if (current == source) {
        setCurrentLoopRegionIndex(destination);
        if (active)
            activateLoopRegion(destination, false);
    } else if (current == destination) {
        setCurrentLoopRegionIndex(source);
        if (active)
            activateLoopRegion(source, false);
    }
    return true;
}

void LoopRegionsControl::swapPropertyStates(int source, int destination, bool destinationCreating)
{
    Slot& s = m_slots[static_cast<std::size_t>(source)];
    Slot& d = m_slots[static_cast<std::size_t>(destination)];
    const std::array<ulvo::refptr<Property>, 7> from { s.filled, s.inPosition, s.outPosition, s.icon, s.name, s.color,
        s.backgroundActive };
    const std::array<ulvo::refptr<Property>, 7> to { d.filled, d.inPosition, d.outPosition, d.icon, d.name, d.color,
        d.backgroundActive };
    std::array<State, 7> saved;
    for (std::size_t i = 0; i < to.size(); ++i)
        saved[i] = to[i]->state();
    for (std::size_t i = 0; i < to.size(); ++i)
        (void)to[i]->replace(from[i]->state(), true);
    for (std::size_t i = 0; i < from.size(); ++i)
        (void)from[i]->replace(saved[i], true);
    setLoopRegionStatePath(static_cast<unsigned int>(destination), d.filledPath);
    if (destinationCreating) {
        if (const auto index = translatorAs<IntegerTranslator>(m_pCreationIndex))
            index->setUnnormalized(source);
        setLoopRegionStatePath(static_cast<unsigned int>(source), m_loopInStatePath);
    } else {
        setLoopRegionStatePath(static_cast<unsigned int>(source), s.filledPath);
    }
}

void LoopRegionsControl::writeNameAndColor(const ulvo::refptr<LoopData>& loops, int slot)
{
    const Slot& s = m_slots[static_cast<std::size_t>(slot)];
    const auto name = translatorAs<StringTranslator>(s.name);
    const auto colour = translatorAs<ColorTranslator>(s.color);
    if (name)
        loops->setName(static_cast<uint32_t>(slot), name->string().toStdString());
    if (colour)
        loops->setColor(static_cast<uint32_t>(slot), colour->color());
}

void LoopRegionsControl::swapLoopData(
    const ulvo::refptr<LoopData>& loops, int source, int destination, bool destinationFilled, bool destinationCreating)
{
    struct SwapGuard {
        bool& flag;
        explicit SwapGuard(bool& f)
            : flag(f)
        {
            flag = true;
        }
        ~SwapGuard() { flag = false; }
        SwapGuard(const SwapGuard&) = delete;
        SwapGuard& operator=(const SwapGuard&) = delete;
    } guard(m_swapping);
    const uint32_t s = static_cast<uint32_t>(source);
    const uint32_t d = static_cast<uint32_t>(destination);
    if (destinationCreating) {
        loops->unlockLoop(d);
        (void)loops->lockLoop(s);
        loops->setFilled(s, false);
    }
    const double sourceIn = loops->loopIn(s);
    const double sourceOut = loops->loopOut(s);
    const double destinationIn = loops->loopIn(d);
    const double destinationOut = loops->loopOut(d);
    loops->setLoopRegion(d, sourceIn, sourceOut, true);
    writeNameAndColor(loops, destination);
    if (destinationFilled) {
        loops->setLoopRegion(s, destinationIn, destinationOut, true);
        writeNameAndColor(loops, source);
    } else if (destinationCreating) {
        loops->setFilled(s, false);
        writeNameAndColor(loops, source);
    } else {
        if (const auto remove = translatorAs<TwoStateTranslator>(m_slots[static_cast<std::size_t>(source)].remove))
            remove->toggle(true);
        loops->removeLoopRegion(s);
    }
}
