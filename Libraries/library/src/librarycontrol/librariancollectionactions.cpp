// The track list's actions on tracks: a file dropped on a deck added and
// loaded, the selection analysed, re-analysed or read again, missing album
// art filled in.
#include "library/librarycontrol/librariancollectioncontroller.h"

#include "library/analysis/analysiscontroller.h"
#include "library/librarycontrol/browserjobs.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarylogging.h"
#include "library/preferences/librarypreferences.h"

#include "jobs/framework/job.h"
#include "jobs/framework/jobcontroller.h"
#include "jobs/framework/jobmonitornode.h"

#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"

#include "state/statemap.h"
#include "state/translators/int64arraytranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <ThreadWeaver/QObjectDecorator>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace
{

bool isOn(const ulvo::refptr<Property>& property)
{
    return property && TwoStateTranslator::isTwoStateType(property->stateType())
        && TwoStateTranslator::getStateFromState(property->state());
}

} // namespace

bool LibrarianCollectionController::addTrackToDatabaseAndLoadToTrackDeck(const QUrl& url, int deck)
{
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    const std::shared_ptr<BrowserJobs> makers = browserJobs();
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    const ulvo::refptr<LibrarianController> librarianController = m_librarianController.lock();
    if (!jobs || !makers || !librarian || !librarianController)
        return false;
    // The request every import makes (folders, supported file types).
    AddTracksRequest request = librarianController->makeAddRequest({ url });
    request.importSeratoData = isOn(librarianController->preferences().find(LibraryPreference::ImportSeratoData));
    std::unique_ptr<ThreadWeaver::JobInterface> job = makers->makeAddTracksJob(librarian, request);
    if (!job)
        return false;
    // One import at a time: the same file dropped twice is added once.
    JobController::lockAndAssignQueuePolicy(job.get(), &JobController::kImportJobPolicy);
    ThreadWeaver::JobInterface* const inner = job.get();
    auto decorator = std::make_unique<ThreadWeaver::QObjectDecorator>(job.release(), true);
    // The result is read on the job's thread while the job lives; the deck
    // is loaded on the controller's thread, and only while the controller
    // is there and the program is not closing. The job holds the controller
    // only weakly, so it never ends the controller's life on its thread.
    const QPointer<LibrarianCollectionController> self(this);
    connect(
        decorator.get(), &ThreadWeaver::QObjectDecorator::done, decorator.get(),
        [self, makers, inner, deck](ThreadWeaver::JobPointer done) {
            const Job* const finished = done ? JobController::getJobPtr(done.data()) : nullptr;
            if (!finished || finished->status() != ThreadWeaver::JobInterface::Status_Success)
                return;
            const QStringList files = makers->addJobTrackList(inner);
            if (files.isEmpty())
                return;
            const QString first = files.front();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, first, deck] {
                    if (!self)
                        return;
                    const ulvo::refptr<LibrarianController> controller = self->m_librarianController.lock();
                    if (!controller || controller->isClosing())
                        return;
                    self->loadTrackToDeck(first, deck);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    const bool here = QThread::currentThread() == jobs->thread();
    const QSharedPointer<JobEndBeacon> handle = jobs->enqueueJob(decorator.release(), QStringLiteral("Import tracks"),
        QString::fromLatin1(JobController::kIconAddTracks), true, false);
    // From another thread the job is handed over and queued there.
    return !here || !handle.isNull();
}

void LibrarianCollectionController::loadTrackToDeck(const QString& path, int deck)
{
    if (deck < 1 || static_cast<std::size_t>(deck) > m_loadToDeck.size())
        return;
    const ulvo::refptr<Property>& property = m_loadToDeck[static_cast<std::size_t>(deck - 1)];
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (auto* text = qobject_cast<StringTranslator*>(translator.get()))
        text->setString(path);
}

void LibrarianCollectionController::analyzeSelectedTracks()
{
    const std::vector<long long> ids = getUniversalIdsOfSelection();
    if (ids.empty() || !m_analysisQueue)
        return;
    const ulvo::refptr<Translator> translator = m_analysisQueue->translator();
    if (auto* array = qobject_cast<Int64ArrayTranslator*>(translator.get()))
        array->setArray(QVector<int64_t>(ids.begin(), ids.end()));
}

void LibrarianCollectionController::reAnalyzeSelectedTracks()
{
    const std::vector<long long> ids = removeLoadedTracks(getUniversalIdsOfSelection());
    if (ids.empty())
        return;
    if (const ulvo::refptr<AnalysisController> analysis = m_analysisController.lock())
        analysis->reAnalyzeTracks(QVector<qint64>(ids.begin(), ids.end()));
}

void LibrarianCollectionController::reReadMetadataOfSelectedTracks()
{
    const std::vector<long long> ids = removeLoadedTracks(getUniversalIdsOfSelection());
    if (ids.empty())
        return;
    if (const ulvo::refptr<LibrarianController> controller = m_librarianController.lock())
        controller->reimportTracksMetadata(QVector<int64_t>(ids.begin(), ids.end()), false);
}

void LibrarianCollectionController::UpdateMissingAlbumArt()
{
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    const std::shared_ptr<BrowserJobs> makers = browserJobs();
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (!jobs || !makers || !librarian)
        return;
    std::unique_ptr<ThreadWeaver::JobInterface> job = makers->makePopulateMissingAlbumArtJob(librarian);
    if (!job)
        return;
    auto decorator = std::make_unique<ThreadWeaver::QObjectDecorator>(job.release(), true);
    connect(decorator.get(), &ThreadWeaver::QObjectDecorator::done, this,
        &LibrarianCollectionController::onAlbumArtUpdateFinished, Qt::QueuedConnection);
    (void)jobs->enqueueJob(decorator.release(), QStringLiteral("Update Missing Artwork"),
        QString::fromLatin1(JobController::kIconDefault), false, false);
}

void LibrarianCollectionController::onAlbumArtUpdateFinished()
{
    if (const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection())
        displayed->invalidate();
}
