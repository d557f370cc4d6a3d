#include "foreign/seratocontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "state/property.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/twostatetranslator.h"

#include <ThreadWeaver/ResourceRestrictionPolicy>

namespace
{

// Shared by every Serato import for the life of the program: one executes at a time.
ThreadWeaver::ResourceRestrictionPolicy& seratoPolicy()
{
    static ThreadWeaver::ResourceRestrictionPolicy policy(1);
    return policy;
}

} // namespace

SeratoController::SeratoController(StateNode* parentNode, StateMap* map,
    std::shared_ptr<librarian::Librarian> librarian, const std::shared_ptr<ulvoDeviceHotPlugger>& hotPlugger,
    const ulvo::refptr<LibrarianCollectionController>& collection, const ulvo::weakptr<JobController>& jobController,
    QObject* parent)
    : ForeignLibraryController(parentNode, "Serato", map, std::move(librarian), collection, jobController, parent)
    , m_hotPlugger(hotPlugger)
{
    m_stopRefreshing = registerProperty(
        "StopRefreshing", ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), Observe);
}

SeratoController::~SeratoController() = default;

void SeratoController::stateChanged(Property* property)
{
    if (!property || property != m_stopRefreshing.get())
        return;
    auto* trigger = qobject_cast<TwoStateTranslator*>(property->translator().get());
    if (!trigger || !trigger->state())
        return;
    abortJob();
    trigger->toggle(false);
}

void SeratoController::updateSeratoDatabase()
{
    // Not held back: a request before start-up is dropped.
    if (!isWorkerAllowed())
        return;
    abortJob();
    if (!librarian())
        return;
    startJob(QString(), QStringLiteral("Import Serato Library"), JobController::kIconUpdateSerato,
        "onSeratoDatabaseParseStarted", "onSeratoDatabaseParseFinished", &seratoPolicy());
}
