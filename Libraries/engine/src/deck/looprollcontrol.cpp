#include "engine/deck/looprollcontrol.h"

#include "../loops/controlsupport.h"

#include "engine/deck/decktypechecker.h"
#include "engine/deck/events/deckevents.h"
#include "engine/deck/events/eventmanager.h"
#include "engine/deck/events/timestretchingevents.h"
#include "engine/deck/trackdeck.h"

#include "state/translators/stringtranslator.h"

#include <algorithm>
#include <string>
#include <utility>

using namespace loopsupport;

LoopRollControl::LoopRollControl(
    RefcountedStateNode* parent, StateMap* map, unsigned int deckIndex, ulvo::refptr<TrackDeck> deck)
    : RefcountedStateNode(parent, kNodeName, map, false)
    , m_deckIndex(deckIndex)
    , m_deckType(new DeckTypeChecker(map, static_cast<int>(deckIndex)))
    , m_deck(std::move(deck))
{
    m_held.reserve(kRolls);
    for (unsigned int n = 0; n < kRolls; ++n) {
        const std::string name = "QuickLoop" + std::to_string(n + 1);
        m_buttons[n] = registerProperty(name, hold("Off", "On"), Observe | NotifyInIdle);
        setEditable(m_buttons[n], false);
        setEditable(
            registerProperty(name + "Label", StringTranslator::createInitialState(kRollTable[n].label, false), 0),
            false);
    }
    if (m_deck && m_deck->eventManager())
        m_deck->eventManager()->subscribe(this, &LoopRollControl::onDividerChangeEvent, EventManager::Side::Idle);
    m_constructed = true;
}

LoopRollControl::~LoopRollControl()
{
    if (m_deck && m_deck->eventManager())
        m_deck->eventManager()->unsubscribe(this, &LoopRollControl::onDividerChangeEvent, EventManager::Side::Idle);
}

void LoopRollControl::stateChanged(Property* property)
{
    if (!m_constructed || !property)
        return;
    for (unsigned int n = 0; n < kRolls; ++n) {
        if (m_buttons[n].get() != property)
            continue;
        // Notified in idle, a press may arrive after a later change of the
        // editable flag: the held state itself tells a press from the rest.
        const bool held = isOn(m_buttons[n]);
        if (held == m_seenHeld[n])
            return;
        m_seenHeld[n] = held;
        if (m_deckType->currentDeckTypeIs(MixerChannelControl::Track))
            setLoopRoll(kRollTable[n].divider, held);
        else if (!held)
            forgetLoopRoll(kRollTable[n].divider);
        return;
    }
}

void LoopRollControl::setLoopRoll(int divider, bool on)
{
    const std::lock_guard<std::mutex> lock(m_heldMutex);
    const auto found = std::find(m_held.begin(), m_held.end(), divider);
    if (on) {
        if (found != m_held.end())
            return;
        scheduleDivider(divider);
        m_held.push_back(divider);
        return;
    }
    if (found == m_held.end())
        return;
    const int sounding = m_held.back();
    m_held.erase(found);
    if (m_held.empty())
        scheduleDivider(0);
    else if (m_held.back() != sounding)
        scheduleDivider(m_held.back());
}

void LoopRollControl::forgetLoopRoll(int divider)
{
    // Off the track deck nothing sounds: the release is only taken off the
    // held list, so that it cannot sound later.
    const std::lock_guard<std::mutex> lock(m_heldMutex);
    m_held.erase(std::remove(m_held.begin(), m_held.end(), divider), m_held.end());
}

void LoopRollControl::setLoopRollDivider(int divider)
{
    scheduleDivider(divider);
}

void LoopRollControl::scheduleDivider(int divider)
{
    std::unique_ptr<LoopRollEvents::DividerChange> e = LoopRollEvents::DividerChange::create(divider);
    if (e && m_deck && m_deck->eventManager())
        (void)m_deck->eventManager()->scheduleEventForAudio(std::move(e));
}

void LoopRollControl::setActive(bool const& active)
{
    m_active = active;
    for (const ulvo::refptr<Property>& button : m_buttons)
        setEditable(button, active);
}

void LoopRollControl::onDividerChangeEvent(LoopRollEvents::DividerChange* e)
{
    if (!e || !e->rollActive || !m_deck || !m_deck->eventManager())
        return;
    if (const std::unique_ptr<TimeStretchingEvents::CreatePreBufferAt> request
        = TimeStretchingEvents::CreatePreBufferAt::create(e->rollStart, kRollPreBufferPurpose))
        m_deck->eventManager()->executeEventInIdle(*request);
}

std::vector<int> LoopRollControl::heldDividers() const
{
    const std::lock_guard<std::mutex> lock(m_heldMutex);
    return m_held;
}
