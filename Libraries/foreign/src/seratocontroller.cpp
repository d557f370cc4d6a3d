#include "foreign/seratocontroller.h"

#include "foreign/seratoupdatejob.h"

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

SeratoController::SeratoController(StateNode* parentNode, StateMap* map, const QStringList& supportedFileTypes,
    std::shared_ptr<librarian::Librarian> librarian, const std::shared_ptr<ulvoDeviceHotPlugger>& hotPlugger,
    const ulvo::refptr<LibrarianCollectionController>& collection, const ulvo::weakptr<JobController>& jobController,
    QObject* parent)
    : ForeignLibraryController(parentNode, "Serato", map, std::move(librarian), collection, jobController, parent)
    , m_hotPlugger(hotPlugger)
{
    m_stopRefreshing = registerProperty(
        "StopRefreshing", ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), Observe);
    const std::weak_ptr<librarian::Librarian> weakLibrarian = this->librarian();
    const std::weak_ptr<ulvoDeviceHotPlugger> weakPlugger = hotPlugger;
    const ulvo::refptr<StateMap> ownMap(map);
    setJobMaker([weakLibrarian, weakPlugger, ownMap, supportedFileTypes](const QString&) -> std::unique_ptr<Job> {
        const std::shared_ptr<librarian::Librarian> locked = weakLibrarian.lock();
        if (!locked)
            return nullptr;
        return std::make_unique<SeratoUpdateJob>(locked, ownMap, supportedFileTypes, weakPlugger.lock());
    });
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
