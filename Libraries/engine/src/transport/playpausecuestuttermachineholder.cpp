#include "engine/transport/playpausecuestuttermachineholder.h"

#include "engine/transport/playpausecuestuttermachinearchive.h"
#include "engine/transport/transportlogging.h"

#include <QString>

#include <exception>
#include <typeinfo>

namespace PlayPauseCueStutterMachine
{

MachineHolder::MachineHolder(PlayCueControlFSMAccess& access)
    : m_access(access)
    , m_ownerThread(std::this_thread::get_id())
    , m_machine(std::make_shared<Machine>())
    , m_posted([this] { postedEventsReady(); })
{
    m_machine->setPlayCueControl(&m_access);
    m_machine->publishStatusTo(&m_status);
}

MachineHolder::~MachineHolder()
{
    // A deck freed inside its own firing (a posted press whose work drops the
    // last reference, on the owner's thread): the firing unwinds into this
    // freed holder afterwards. That is the caller's fault; say so loudly.
    if (isFiringOnThisThread()) {
        qCCritical(log_vantor_engine_playstatemachine)
            << "A transport machine is being freed inside its own firing: the firing will run on into freed memory";
        Q_ASSERT_X(false, "MachineHolder", "freed inside its own firing");
    }
    // The owner stops posted events first in its own teardown; a holder on
    // its own (or an owner that forgot) is still covered here.
    stopPostedEvents();
    // A machine someone still holds must not keep writing to our copies.
    m_machine->publishStatusTo(nullptr);
}

void MachineHolder::postedEventsReady()
{
    if (isFiringOnThisThread()) {
        // The firing may run the event loop for a while: the readable
        // eventfd must not keep waking it meanwhile.
        m_takePostedAfterFiring = true;
        m_posted.quietWakeUp();
        return;
    }
    takePosted();
}

void MachineHolder::takePosted()
{
    m_takePostedAfterFiring = false;
    const PostedEventQueue::Taken taken
        = m_posted.take([this](PostedEvent& posted) { static_cast<void>(fireHere(posted.event, posted.after)); });
    // The deck went while one of its events ran: this holder is gone too.
    if (taken.ownerGone)
        return;
    if (taken.refused > 0)
        qCWarning(log_vantor_engine_playstatemachine).noquote()
            << "[ Deck" << m_access.deckIndex() + 1 << "]" << taken.refused
            << "transport event(s) from other threads dropped: more were waiting than the deck holds";
}

void MachineHolder::start()
{
    if (!m_posted.watched())
        qCWarning(log_vantor_engine_playstatemachine).noquote()
            << "[ Deck" << m_access.deckIndex() + 1 << "]"
            << "Transport events from other threads will be refused: this thread has no event loop";
    {
        const Firing firing(*this);
        if (!firing.entered())
            return;
        machine()->start();
    }
    takePostedIfDeferred();
}

MachineHolder::Firing::Firing(const MachineHolder& holder)
    : m_holder(holder)
{
    if (m_holder.isFiringOnThisThread())
        return;
    m_holder.m_lockWaiters.fetch_add(1, std::memory_order_acq_rel);
    m_gate.emplace(m_holder.m_posted);
    m_holder.m_fsmMutex.lock();
    m_holder.m_lockWaiters.fetch_sub(1, std::memory_order_acq_rel);
    m_holder.m_firingThread.store(std::this_thread::get_id(), std::memory_order_release);
    m_entered = true;
}

MachineHolder::Firing::~Firing()
{
    if (!m_entered)
        return;
    m_holder.m_firingThread.store(std::thread::id(), std::memory_order_release);
    m_holder.m_fsmMutex.unlock();
}

namespace
{

// The event's type name as the firing debug line shows it.
const char* eventTypeName(EventId event)
{
    switch (event) {
    case EventId::PlayPause:
        return typeid(PlayPause).name();
    case EventId::Pause:
        return typeid(Pause).name();
    case EventId::PlayStutter:
        return typeid(PlayStutter).name();
    case EventId::CueDown:
        return typeid(CueDown).name();
    case EventId::CueUp:
        return typeid(CueUp).name();
    case EventId::SetCuePoint:
        return typeid(SetCuePoint).name();
    case EventId::QuickCueDown:
        return typeid(QuickCueDown).name();
    case EventId::QuickCueUp:
        return typeid(QuickCueUp).name();
    case EventId::LoadTrack:
        return typeid(LoadTrack).name();
    case EventId::UnloadTrack:
        return typeid(UnloadTrack).name();
    case EventId::AnalysisFinished:
        return typeid(AnalysisFinished).name();
    case EventId::NewCuePointFromOtherDeck:
        return typeid(NewCuePointFromOtherDeck).name();
    case EventId::MovePaused:
        return typeid(MovePaused).name();
    case EventId::CloseToCue:
        return typeid(CloseToCue).name();
    case EventId::EndOfFile:
        return typeid(EndOfFile).name();
    case EventId::LeaveCurrentState:
        return typeid(LeaveCurrentState).name();
    case EventId::ReEnterCurrentState:
        return typeid(ReEnterCurrentState).name();
    }
    return "?";
}

} // namespace

void MachineHolder::logRecursiveFiring(EventId event) const
{
    if (!log_vantor_engine_playstatemachine().isDebugEnabled())
        return;
    qCDebug(log_vantor_engine_playstatemachine).noquote()
        << QStringLiteral("void PlayCueControl::processEventOnStateMachine(const EventType &) "
                          "[EventType = PlayPauseCueStutterMachine::%1]")
               .arg(QLatin1String(eventName(event)))
        << "Prevented recursive FSM call! Ignoring event.";
}

void MachineHolder::logFiring(EventId event) const
{
    if (log_vantor_engine_playstatemachine().isDebugEnabled())
        qCDebug(log_vantor_engine_playstatemachine).noquote() << "[ Deck" << m_access.deckIndex() + 1 << "]"
                                                              << "Firing event:" << eventTypeName(event);
}

std::string MachineHolder::serialize() const
{
    // Inside this thread's own firing the machine is busy and says so (P = 1),
    // which a restore refuses; otherwise wait for the machine to be at rest.
    const Firing firing(*this);
    return writeArchive(*machine());
}

bool MachineHolder::deserialize(std::string_view text)
{
    if (isFiringOnThisThread()) {
        qCWarning(log_vantor_engine_playstatemachine).noquote()
            << "[ Deck" << m_access.deckIndex() + 1 << "]"
            << "Refusing transport state: the machine is processing an event on this thread";
        return false;
    }
    bool restored = false;
    {
        const Firing firing(*this);
        restored = restore(text);
    }
    takePostedIfDeferred();
    return restored;
}

bool MachineHolder::restore(std::string_view text)
{
    const ArchiveReading reading = readArchive(text);
    if (!reading) {
        qCWarning(log_vantor_engine_playstatemachine).noquote()
            << "[ Deck" << m_access.deckIndex() + 1 << "]"
            << "Refusing transport state:" << QString::fromStdString(reading.error);
        return false;
    }

    // The new machine is made before the current state is left, so a failure
    // to make it leaves the deck as it was.
    std::shared_ptr<Machine> restored;
    try {
        restored = std::make_shared<Machine>(*reading.state);
    } catch (const std::exception& error) {
        qCWarning(log_vantor_engine_playstatemachine).noquote() << "[ Deck" << m_access.deckIndex() + 1 << "]"
                                                                << "Refusing transport state:" << error.what();
        return false;
    }
    restored->setPlayCueControl(&m_access);

    const std::shared_ptr<Machine> previous = machine();
    const bool wasPlaying = previous->is_flag_active<Machine::IsPlaying>();
    static_cast<void>(previous->process_event(LeaveCurrentState {}));
    previous->publishStatusTo(nullptr);
    restored->publishStatusTo(&m_status);
    std::atomic_store(&m_machine, restored);
    if (wasPlaying && !restored->is_flag_active<Machine::IsPlaying>()) {
        // The restored state is a stopped one: stop this deck too, and its
        // playing lights with it.
        adjustPlaybackForRestore("Stopping", [this] {
            m_access.stopPlayback(false);
            m_access.setPlayingLEDsEnabled(false);
        });
    } else if (!wasPlaying && restored->currentState() == StateId::Cueing) {
        // Cueing's entry only sets lights; a stopped deck must also sound,
        // or it would show cueing in silence.
        restored->setEnteringPlayState(true);
        adjustPlaybackForRestore("Starting", [this] { m_access.startPlayback(false); });
        restored->setEnteringPlayState(false);
    }
    static_cast<void>(restored->process_event(ReEnterCurrentState {}));
    return true;
}

template <class Adjust> void MachineHolder::adjustPlaybackForRestore(const char* what, Adjust&& adjust)
{
    try {
        adjust();
    } catch (const std::exception& error) {
        logFailedAdjustment(what, error.what());
    } catch (...) {
        logFailedAdjustment(what, "an exception that is not a standard one");
    }
}

void MachineHolder::logFailedAdjustment(const char* what, const char* error) const
{
    qCWarning(log_vantor_engine_playstatemachine).noquote()
        << "[ Deck" << m_access.deckIndex() + 1 << "]" << what << "for the restored transport state failed:" << error;
}

} // namespace PlayPauseCueStutterMachine
