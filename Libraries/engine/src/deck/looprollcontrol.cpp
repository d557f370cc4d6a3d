#include "engine/deck/looprollcontrol.h"

#include "../loops/controlsupport.h"

#include "playback/deck/trackdeck.h"
#include "engine/mixer/decktypechecker.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/events/timestretchingevents.h"

#include "state/translators/stringtranslator.h"

#include <algorithm>
#include <string>
#include <utility>

using namespace loopsupport;

LoopRoll::LoopRoll(
    LoopRollControl* owner, StateMap* map, int divider, unsigned int button, ulvo::refptr<DeckTypeChecker> deckType)
    : RefcountedStateNode(owner, "", map, false)
    , m_owner(owner)
    , m_deckType(std::move(deckType))
    , m_divider(divider)
{
    m_button = registerProperty("QuickLoop" + std::to_string(button), hold("Off", "On"), Observe | NotifyInIdle);
    setEditable(m_button, false);
}

void LoopRoll::stateChanged(Property* property)
{
    if (!property || property != m_button.get())
        return;
    // Notified in idle, a press may arrive after a later change of the
    // editable flag: the held state itself tells a press from the rest.
    const bool held = isOn(m_button);
    if (held == m_seenHeld)
        return;
    m_seenHeld = held;
    const ulvo::refptr<LoopRollControl> owner = m_owner.lock();
    if (!owner)
        return;
    if (m_deckType->currentDeckTypeIs(MixerChannelControl::Track))
        owner->setLoopRoll(m_divider, held);
    else if (!held)
        owner->forgetLoopRoll(m_divider);
}

LoopRollControl::LoopRollControl(
    RefcountedStateNode* parent, StateMap* map, unsigned int deckIndex, ulvo::refptr<TrackDeck> deck)
    : RefcountedStateNode(parent, kNodeName, map, false)
    , m_deckIndex(deckIndex)
    , m_deckType(new DeckTypeChecker(map, static_cast<int>(deckIndex)))
    , m_deck(std::move(deck))
{
    m_held.reserve(kRolls);
    m_rollNodes.reserve(kRolls);
    for (unsigned int n = 0; n < kRolls; ++n) {
        m_rollNodes.emplace_back(new LoopRoll(this, map, kRollTable[n].divider, n + 1, m_deckType));
        setEditable(registerProperty("QuickLoop" + std::to_string(n + 1) + "Label",
                        StringTranslator::createInitialState(kRollTable[n].label, false), 0),
            false);
    }
    if (m_deck && m_deck->eventManager())
        m_deck->eventManager()->subscribe(this, &LoopRollControl::onDividerChangeEvent, EventManager::Side::Idle);
}

LoopRollControl::~LoopRollControl()
{
    if (m_deck && m_deck->eventManager())
        m_deck->eventManager()->unsubscribe(this, &LoopRollControl::onDividerChangeEvent, EventManager::Side::Idle);
    // A node may outlive the control by a notification in flight: it leaves
    // the control's path now.
    for (const ulvo::refptr<LoopRoll>& node : m_rollNodes)
        node->cleanForDestruction(false);
}

void LoopRollControl::cleanForDestruction(bool recursive)
{
    for (const ulvo::refptr<LoopRoll>& node : m_rollNodes)
        node->cleanForDestruction(recursive);
    RefcountedStateNode::cleanForDestruction(recursive);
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
    for (const ulvo::refptr<LoopRoll>& node : m_rollNodes)
        setEditable(node->buttonProperty(), active);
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
