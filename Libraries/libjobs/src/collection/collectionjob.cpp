#include "libjobs/collection/collectionjob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"

#include "librarian/database.h"
#include "librarian/errorcode.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"

#include "ulvo/freedheap.h"

#include <QElapsedTimer>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

namespace
{

using librarian::TrackCollection;

// From this many tracks read or kept, a listing or search has passed
// through far more heap than its result keeps (rows, distinct values,
// statement caches, on this job's thread).
constexpr std::size_t kLargePass = 10000;

constexpr int kDispatchedKinds = librarian::TrackCollectionCrate | librarian::TrackCollectionFilesystem
    | librarian::TrackCollectionPlaylist | librarian::TrackCollectionHistoryList;

// Logs how long the run took, however it is left.
class RunTimer
{
public:
    RunTimer() { m_timer.start(); }
    ~RunTimer() { qCDebug(log_vantor_database_collector) << "CollectionJob took" << m_timer.elapsed() << "ms"; }
    RunTimer(const RunTimer&) = delete;
    RunTimer& operator=(const RunTimer&) = delete;

private:
    QElapsedTimer m_timer;
};

std::vector<std::string> utf8(const QStringList& texts)
{
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& text : texts)
        result.push_back(text.toStdString());
    return result;
}

} // namespace

CollectionJob::CollectionJob(Settings settings)
    : m_settings(std::move(settings))
    , m_words(m_settings.searchWords())
{
}

void CollectionJob::requestAbort()
{
    m_interruptor.interrupt();
    Job::requestAbort();
}

void CollectionJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread)
{
    const RunTimer timer;
    if (!m_settings.librarian) {
        qCWarning(log_libjobs) << "CollectionJob without a librarian";
        setStatus(Status_Failed);
        return;
    }
    lockResources(self, thread);
    reportProgress(self, LibraryJobs::kIndeterminateProgress);

    // A search of nothing but spaces is no search.
    const bool searching = !m_words.empty();
    m_workCollection = searching ? m_settings.baseCollection : m_settings.resultCollection;
    if (!m_workCollection || (searching && !m_workCollection->isComplete())) {
        m_workCollection = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            *m_settings.librarian, m_settings.trackCollectionType, true);
        // Without a search the working collection is the result.
        if (!searching && !m_settings.resultCollection)
            m_settings.resultCollection = m_workCollection;
    }
    m_workCollection->setOrdering(m_settings.ordering);

    // A complete working collection is narrowed without reading the list again.
    bool retrieved = m_workCollection->isComplete() || retrieve(self, thread);
    if (retrieved && searching) {
        if (m_workCollection)
            processSearchString(self, thread);
        else
            retrieved = false;
    }

    const std::shared_ptr<TrackCollection>& result = m_settings.resultCollection;
    qCDebug(log_vantor_database_collector) << "Final track collection size:" << (result ? result->size() : 0);
    // What the pass freed goes back to the system, not to this thread's pool.
    if (std::max(result ? result->size() : 0, m_workCollection ? m_workCollection->size() : 0) >= kLargePass)
        ulvoUtils::memory::returnFreedHeap();
    if (retrieved && result && result->isComplete()) {
        setStatus(Status_Success);
    } else if (m_readRefused && !shouldAbort(self)) {
        setError(QStringLiteral("Tracks"), QStringLiteral("The library could not read the tracks"));
        setStatus(Status_Failed);
    } else {
        setStatus(Status_Aborted);
    }
}

bool CollectionJob::retrieve(const ThreadWeaver::JobPointer& self, ThreadWeaver::Thread* thread)
{
    switch (m_settings.trackCollectionType & kDispatchedKinds) {
    case librarian::TrackCollectionCrate:
        if (!processCrate(self, thread))
            return false;
        // The result is shown (and its type read) on the main thread while
        // this job fills it: the type goes back with the result instead.
        m_settings.resultCollectionType = m_settings.trackCollectionType;
        return true;
    case librarian::TrackCollectionFilesystem: {
        const std::shared_ptr<TrackCollection>& base = m_settings.baseCollection;
        if (!m_words.empty() || !base)
            return true;
        // A listing already in the asked order is not sorted again.
        if (base->getOrdering() != m_settings.ordering) {
            m_workCollection = base;
            processResorting(self, thread);
        }
        return true;
    }
    case librarian::TrackCollectionPlaylist:
    case librarian::TrackCollectionHistoryList:
        return processList(self, thread);
    default:
        return true;
    }
}

void CollectionJob::lockResources(const ThreadWeaver::JobPointer& self, ThreadWeaver::Thread*)
{
    if (m_settings.trackCollectionType & librarian::TrackCollectionFilesystem)
        return;
    DrivesInUseInterface* drives = resourceLockInterface();
    if (!drives)
        return;
    if (m_settings.device)
        drives->jobUsingDrive(self, QString::fromStdString(m_settings.device->getPath()));
    else
        drives->jobUsingAllDrives(self);
}

bool CollectionJob::processCrate(const ThreadWeaver::JobPointer& self, ThreadWeaver::Thread*)
{
    if (shouldAbort(self)) {
        // The end of the run decides by the result's completeness.
        setStatus(Status_Success);
        return false;
    }
    librarian::Librarian& library = *m_settings.librarian;
    const std::vector<std::string> path = utf8(m_settings.listPath);
    const std::shared_ptr<librarian::List> list = librarian::List::createList(librarian::Crate, nullptr);
    const bool serato = m_settings.databaseType == librarian::SeratoDatabase;

    librarian::EErrorCode found = librarian::Ok;
    if (m_settings.device) {
        m_workCollection->setDevice(m_settings.device);
        if (serato) {
            // A drive's crates are never looked up in a Serato library: the
            // result is empty, and complete, so a search has a base.
            qCWarning(log_libjobs) << "INVALIDDDDD";
            completeEmpty(nullptr);
            return true;
        }
        found = library.getListByListPathOfDevice(
            m_settings.device, librarian::Crate, path, librarian::NormalDatabase, *list);
    } else {
        found = library.getListByListPath(
            librarian::Crate, path, serato ? librarian::SeratoDatabase : librarian::NormalDatabase, *list);
    }

    if (found == librarian::NoDevice) {
        // No library of the asked kind: nothing to show, and that is all.
        completeEmpty(list);
        return true;
    }
    if (found != librarian::Ok) {
        qCWarning(log_libjobs).noquote()
            << "bool CollectionJob::processCrate(ThreadWeaver::JobPointer, ThreadWeaver::Thread *)"
            << "Failed to retrieve crate for crate path" << m_settings.listPath.join(QLatin1Char('/'))
            << ". Errorcode: " << static_cast<int>(found);
        m_readRefused = true;
        return false;
    }
    const librarian::EErrorCode read = list->getTrackCollectionOfCrate(
        m_settings.databaseType, m_workCollection, m_settings.ordering, m_interruptor);
    if (read == librarian::Ok || read == librarian::Interrupted)
        return true;
    qCWarning(log_libjobs) << "Failed to retrieve tracks of crate" << m_settings.listPath.join(QLatin1Char('/'))
                           << ". Errorcode: " << static_cast<int>(read);
    m_readRefused = true;
    return false;
}

void CollectionJob::completeEmpty(const std::shared_ptr<librarian::List>& list)
{
    m_workCollection->setOrdering(m_settings.ordering);
    if (list)
        m_workCollection->setList(list);
    // An incomplete result ends the job as aborted.
    const librarian::EErrorCode completed = m_workCollection->setComplete(true, librarian::DatabaseInterruptor());
    if (completed != librarian::Ok) {
        qCWarning(log_libjobs) << "An empty result could not be completed. ErrorCode:" << static_cast<int>(completed);
        m_readRefused = true;
    }
}

void CollectionJob::processResorting(const ThreadWeaver::JobPointer& self, ThreadWeaver::Thread*)
{
    if (shouldAbort(self)) {
        setStatus(Status_Success);
        return;
    }
    m_workCollection->orderTrackCollection(m_settings.ordering, m_settings.resultCollection, m_interruptor);
}

bool CollectionJob::processList(const ThreadWeaver::JobPointer&, ThreadWeaver::Thread*)
{
    const std::shared_ptr<librarian::List> list = m_settings.librarian->getListByUniqueListId(m_settings.listId);
    if (!list) {
        // A list that is gone is a failed read, not an abort: the browser
        // shows an empty list instead of waiting for this one for ever.
        qCWarning(log_libjobs) << "Failed to find the list with the unique id" << m_settings.listId;
        m_readRefused = true;
        return false;
    }
    const librarian::EErrorCode read = list->getTrackCollection(m_workCollection, m_settings.ordering, m_interruptor);
    if (read == librarian::Ok || read == librarian::Interrupted)
        return true;
    qCWarning(log_libjobs) << "Failed to retrieve tracks of playlist. errorCode: " << static_cast<int>(read);
    m_readRefused = true;
    return false;
}

void CollectionJob::processSearchString(const ThreadWeaver::JobPointer&, ThreadWeaver::Thread*)
{
    std::shared_ptr<TrackCollection>& result = m_settings.resultCollection;
    // The result must be a collection of its own: searching a collection
    // into itself would search the whole library.
    if (!result || result == m_workCollection)
        result = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            *m_settings.librarian, m_settings.trackCollectionType, true);
    if (narrowsInBaseOrder())
        narrowInBaseOrder();
    else if (m_workCollection->isPlaylistBased() && m_workCollection->getList())
        searchInList(m_workCollection->getList());
    else
        result = m_settings.librarian->getAllTrackContainingText(
            m_words, m_settings.ordering, m_settings.databaseType, *m_workCollection, result, m_interruptor);
    if (result)
        result->setDevice(m_workCollection->getDevice());
}

bool CollectionJob::narrowsInBaseOrder() const
{
    // A list's own search reads the list; only a finished result of the same
    // ordering (an earlier search) is narrowed by its ids alone.
    return m_workCollection == m_settings.baseCollection && m_workCollection->isComplete()
        && !m_workCollection->getList() && m_workCollection->getOrdering() == m_settings.ordering;
}

std::shared_ptr<TrackCollection> CollectionJob::matchingTracks(TrackCollection& searched)
{
    const std::shared_ptr<TrackCollection> found = TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        *m_settings.librarian, m_settings.trackCollectionType, false);
    // Only its ids are read: the result made of them finds its own values.
    found->setUniqueColumnValuesOnComplete(false);
    m_settings.librarian->getAllTrackContainingText(
        m_words, {}, m_settings.databaseType, searched, found, m_interruptor);
    return found->isComplete() ? found : nullptr;
}

void CollectionJob::searchInList(const std::shared_ptr<librarian::List>& list)
{
    // An earlier result of the list is narrowed by its ids alone, without
    // reading the list again.
    std::shared_ptr<TrackCollection> searched = m_workCollection;
    if (m_workCollection == m_settings.baseCollection && m_workCollection->isComplete()) {
        searched = std::make_shared<TrackCollection>(*m_settings.librarian, m_settings.trackCollectionType, false);
        std::vector<long long> held = m_workCollection->getData();
        const librarian::EErrorCode copied = searched->setData(std::move(held), m_interruptor);
        if (copied != librarian::Ok) {
            // A failed copy is a failed read, not an abort (which the browser would wait out).
            if (copied != librarian::Interrupted)
                m_readRefused = true;
            return;
        }
    }
    const std::shared_ptr<TrackCollection> found = matchingTracks(*searched);
    if (!found)
        return;
    const std::vector<long long> ids = found->getData();
    const std::unordered_set<long long> matching(ids.begin(), ids.end());
    // The list's entries in the list's reading, which has the asked ordering.
    std::vector<librarian::ListTrackListEntry> entries;
    for (const librarian::ListTrackListEntry& entry : m_workCollection->getOrderList())
        if (matching.count(entry.universalId) != 0)
            entries.push_back(entry);
    TrackCollection& result = *m_settings.resultCollection;
    const librarian::ETrackCollectionType type = result.getTrackCollectionType();
    result.setList(list);
    result.setTrackCollectionType(type);
    result.setOrdering(m_settings.ordering);
    librarian::EErrorCode filled = result.appendTracksWithOrder(entries);
    if (filled == librarian::Ok)
        filled = result.setComplete(true, m_interruptor);
    if (filled != librarian::Ok && filled != librarian::Interrupted) {
        qCWarning(log_libjobs) << "The playlist's search result could not be filled. ErrorCode:"
                               << static_cast<int>(filled);
        m_readRefused = true;
    }
}

void CollectionJob::narrowInBaseOrder()
{
    // The tracks that still match keep their order in the base, which is the
    // asked ordering: the search need not sort them again.
    const std::shared_ptr<TrackCollection> found = matchingTracks(*m_workCollection);
    if (!found)
        return;
    // The found tracks in the base's order (each at its first place there),
    // then any the base does not hold, in the order found.
    const std::vector<long long> matched = found->getData();
    std::vector<long long> sorted(matched);
    std::sort(sorted.begin(), sorted.end());
    std::vector<bool> taken(sorted.size(), false);
    const auto take = [&](long long id) {
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), id);
        if (at == sorted.end() || *at != id)
            return false;
        const auto index = static_cast<std::size_t>(at - sorted.begin());
        if (taken[index])
            return false;
        taken[index] = true;
        return true;
    };
    std::vector<long long> ids;
    ids.reserve(matched.size());
    for (const long long id : m_workCollection->getData()) {
        if (ids.size() == matched.size())
            break;
        if (take(id))
            ids.push_back(id);
    }
    for (const long long id : matched)
        if (take(id))
            ids.push_back(id);
    TrackCollection& result = *m_settings.resultCollection;
    result.setOrdering(m_settings.ordering);
    // An incomplete result ends the job as aborted.
    librarian::EErrorCode filled = result.appendTracksByUniversalId(ids, true, false);
    if (filled == librarian::Ok)
        filled = result.setComplete(true, m_interruptor);
    if (filled != librarian::Ok && filled != librarian::Interrupted) {
        qCWarning(log_libjobs) << "The ordered result could not be filled. ErrorCode:" << static_cast<int>(filled);
        m_readRefused = true;
    }
}
