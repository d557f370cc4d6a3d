#include "libjobs/updatetracksmetadatajob.h"

#include "libjobs/calltask.h"
#include "libjobs/chunkedrecordwriter.h"
#include "libjobs/libraryjobconventions.h"

#include "libjobs/libjobslogging.h"

#include "library/libraryaccess/operationlocks.h"
#include "library/libraryaccess/tracktags.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "state/property.h"
#include "state/statemap.h"
#include "state/translators/colortranslator.h"

#include <ThreadWeaver/Queue>
#include <ThreadWeaver/ResourceRestrictionPolicy>

#include <QThread>

#include <algorithm>
#include <mutex>
#include <utility>

namespace
{

// Keeps the batch writers of every job of the process one at a time, so that
// large writes do not compete for the library files.
ThreadWeaver::ResourceRestrictionPolicy& batchWriterPolicy()
{
    static ThreadWeaver::ResourceRestrictionPolicy policy(1);
    return policy;
}

std::mutex& batchWriterMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<QColor> readPadPalette(StateMap* stateMap)
{
    std::vector<QColor> palette;
    if (!stateMap)
        return palette;
    for (int n = 1; n <= UpdateTracksMetadataJob::kPaletteSize; ++n) {
        QColor colour(Qt::white);
        const std::string path = QStringLiteral("/Scheme/ActionPanel/PadPalette/Color%1").arg(n).toStdString();
        if (const ulvo::refptr<Property> property = stateMap->findProperty(path)) {
            const ulvo::refptr<Translator> translator = property->translator();
            if (auto* colourTranslator = qobject_cast<ColorTranslator*>(translator.get()))
                colour = colourTranslator->color();
        }
        palette.push_back(colour);
    }
    return palette;
}

TrackTags::Options refreshOptions(int options, const std::vector<QColor>& padPalette)
{
    TrackTags::Options refresh;
    refresh.quick = (options & UpdateTracksMetadataJob::kFastUpdate) != 0;
    refresh.albumArt = !(options & UpdateTracksMetadataJob::kLeaveAlbumArt);
    refresh.performanceData = !(options & UpdateTracksMetadataJob::kWriteNoPerformanceData);
    refresh.padPalette = padPalette;
    return refresh;
}

template <typename Record> bool hasChangedColumns(const Record& record)
{
    const auto columns = record.columns();
    return std::any_of(columns.begin(), columns.end(), [](const librarian::ValueBase* v) { return v->hasChanged(); });
}

// The records of each library, in the order their libraries first appear.
template <typename Record> struct LibraryGroup {
    std::shared_ptr<librarian::Database> database;
    std::vector<std::shared_ptr<Record>> records;
};

template <typename Record>
void addToGroup(std::vector<LibraryGroup<Record>>& groups, const std::shared_ptr<librarian::Database>& database,
    std::shared_ptr<Record> record)
{
    const auto found = std::find_if(
        groups.begin(), groups.end(), [&](const LibraryGroup<Record>& group) { return group.database == database; });
    if (found != groups.end())
        found->records.push_back(std::move(record));
    else
        groups.push_back({ database, { std::move(record) } });
}

QString writeWarning(const char* what, librarian::EErrorCode code)
{
    return QStringLiteral("Unable to %1 in Serato database (%2)").arg(QLatin1String(what)).arg(static_cast<int>(code));
}

} // namespace

UpdateTracksMetadataJob::UpdateTracksMetadataJob(std::vector<LibrarianTrackPointer> tracks,
    const std::shared_ptr<librarian::Librarian>& librarian, StateMap* stateMap, int options)
    : m_tracks(std::move(tracks))
    , m_librarian(librarian)
    , m_options(options)
    , m_padPalette(readPadPalette(stateMap))
{
    m_pending.reserve(kBatchSize);
}

UpdateTracksMetadataJob::UpdateTracksMetadataJob(const std::vector<long long>& universalIds,
    const std::shared_ptr<librarian::Librarian>& librarian, StateMap* stateMap, int options)
    : UpdateTracksMetadataJob(std::vector<LibrarianTrackPointer>(), librarian, stateMap, options)
{
    // One statement per library for the lot, not one lookup per id.
    if (librarian)
        m_tracks = librarian->getTracksByUniversalIds(universalIds);
    else
        m_tracks.resize(universalIds.size());
}

void UpdateTracksMetadataJob::isZvx7000Compatible(const LibrarianTrackPointer& track, const MetaData& metaData)
{
    if (track)
        TrackTags::markZvx7000Compatibility(*track, metaData);
}

bool UpdateTracksMetadataJob::shouldAbort() const
{
    return m_self && Job::shouldAbort(m_self).load(std::memory_order_relaxed);
}

std::vector<QString> UpdateTracksMetadataJob::notRefreshedExamples() const
{
    const std::lock_guard<std::mutex> lock(m_examplesMutex);
    return m_notRefreshedExamples;
}

void UpdateTracksMetadataJob::warnNotRefreshed(std::size_t count, const std::vector<QString>& examples)
{
    if (count == 0)
        return;
    QString named;
    for (const QString& example : examples)
        named += (named.isEmpty() ? QString() : QStringLiteral("; ")) + example;
    qCWarning(log_libjobs).noquote().nospace()
        << count << (count == 1 ? " track" : " tracks") << " not refreshed from their files"
        << (count > examples.size() ? QStringLiteral(", the first %1").arg(examples.size()) : QString()) << ": "
        << named;
}

void UpdateTracksMetadataJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    m_self = self;
    reportProgress(self, 0.0f);
    if (!m_librarian.expired())
        refreshAll();
    if (m_warnsNotRefreshed)
        warnNotRefreshed(m_notRefreshed.load(), notRefreshedExamples());
    if (shouldAbort()) {
        setStatus(Status_Aborted);
    } else {
        const std::lock_guard<std::mutex> lock(m_errorMutex);
        if (m_writeError != librarian::Ok) {
            setError(QStringLiteral("Track information not saved"), m_writeErrorMessage);
            setStatus(Status_Failed);
        }
    }
    // The job must not keep itself alive.
    m_self.reset();
}

void UpdateTracksMetadataJob::refreshAll()
{
    DriveUse drives(*this, m_self);
    // One track (a file being added) is refreshed on the calling thread:
    // starting and stopping a private queue would cost more than the read.
    if (m_tracks.size() == 1) {
        if (const LibrarianTrackPointer& track = m_tracks.front(); track && !shouldAbort()) {
            drives.useDriveOf(track->getAbsoluteFilePath());
            batchUpdateTracks(refreshTrack(track));
        }
    } else {
        refreshInParallel(drives);
    }

    std::vector<TrackWithPerformanceData> rest;
    {
        const std::lock_guard<std::mutex> lock(m_bufferMutex);
        rest.swap(m_pending);
    }
    batchUpdateTracks(rest);
}

void UpdateTracksMetadataJob::refreshInParallel(DriveUse& drives)
{
    ThreadWeaver::Queue queue;
    const int threads = m_threads > 0 ? m_threads : QThread::idealThreadCount();
    queue.setMaximumNumberOfThreads(std::max(1, std::min<int>(threads, static_cast<int>(m_tracks.size()))));
    for (const LibrarianTrackPointer& track : m_tracks) {
        if (shouldAbort())
            break;
        if (!track)
            continue;
        drives.useDriveOf(track->getAbsoluteFilePath());
        queue.enqueue(CallTask::make([this, track, &queue] {
            std::vector<TrackWithPerformanceData> full = refreshTrack(track);
            if (full.empty())
                return;
            auto writer = CallTask::make([this, pairs = std::move(full)] { batchUpdateTracks(pairs); });
            writer->assignQueuePolicy(&batchWriterPolicy());
            queue.enqueue(writer);
        }));
    }
    queue.finish();
}

std::vector<UpdateTracksMetadataJob::TrackWithPerformanceData> UpdateTracksMetadataJob::refreshTrack(
    const LibrarianTrackPointer& track)
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (shouldAbort() || !track || !librarian)
        return {};
    const TrackTags::Result refreshed
        = TrackTags::refreshFromFile(*librarian, track, refreshOptions(m_options, m_padPalette));
    if (!refreshed.succeeded()) {
        ++m_notRefreshed;
        const std::lock_guard<std::mutex> lock(m_examplesMutex);
        if (m_notRefreshedExamples.size() < kNotRefreshedNamed)
            m_notRefreshedExamples.push_back(QString::fromStdString(track->getAbsoluteFilePath()) + QStringLiteral(": ")
                + QString::fromStdString(refreshed.problem));
        return {};
    }
    // Option 8 leaves the records in memory: the caller stores them.
    if (refreshed.outcome != TrackTags::Outcome::Refreshed || (m_options & kWriteNoPerformanceData))
        return {};
    return pushTrackWithPerformanceDataReturnBufferForBatchUpdate(refreshed.track, refreshed.performanceData);
}

std::vector<UpdateTracksMetadataJob::TrackWithPerformanceData>
UpdateTracksMetadataJob::pushTrackWithPerformanceDataReturnBufferForBatchUpdate(
    const LibrarianTrackPointer& track, const LibrarianPerformanceDataPointer& performanceData)
{
    std::vector<TrackWithPerformanceData> full;
    const std::lock_guard<std::mutex> lock(m_bufferMutex);
    ++m_done;
    reportProgress(m_self, static_cast<float>(m_done) / static_cast<float>(std::max<std::size_t>(1, m_tracks.size())));
    m_pending.reserve(kBatchSize);
    m_pending.emplace_back(track, performanceData);
    if (m_pending.size() == kBatchSize)
        full.swap(m_pending);
    return full;
}

void UpdateTracksMetadataJob::batchUpdateTracks(const std::vector<TrackWithPerformanceData>& pairs)
{
    if (pairs.empty() || shouldAbort() || m_librarian.expired())
        return;
    const std::lock_guard<std::mutex> writing(batchWriterMutex());
    reportProgressMessage(m_self, QStringLiteral("Writing tags info into database"));
    const auto refused = [&](const char* what, librarian::EErrorCode code) {
        const QString message = writeWarning(what, code);
        qCWarning(log_libjobs).noquote() << message;
        noteWriteError(code, message);
    };

    if (!(m_options & kLeaveAlbumArt)) {
        for (const auto& [track, record] : pairs) {
            if (track->_albumArtUrl.getValue().empty() || !track->hasAlbumArt()
                || (!track->_idAlbumArt.isNull()
                    && track->_idAlbumArt.getValue() != librarian::AlbumArt::kInvalidAlbumArtId))
                continue;
            if (const librarian::EErrorCode code = track->retrieveAlbumartIdAndAddAlbumArtIfMissing();
                code != librarian::Ok)
                refused("insert album art", code);
        }
    }

    if (!(m_options & kWriteNoPerformanceData)) {
        std::vector<LibraryGroup<librarian::PerformanceData>> groups;
        for (const auto& [track, record] : pairs)
            if (record && hasChangedColumns(*record))
                if (const std::shared_ptr<librarian::Database> database = track->getDatabase().lock())
                    addToGroup(groups, database, record);
        for (const auto& group : groups) {
            const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
                = group.database->getDatabaseConnectionPerformanceData();
            const librarian::EErrorCode code = connection ? ChunkedRecordWriter::write(*connection, group.records)
                                                          : librarian::NoPerformanceDataConnection;
            if (code != librarian::Ok) {
                refused("insert performance data", code);
                continue;
            }
            // Decks holding the tracks show the cues and loops the tags held.
            if (const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock())
                for (const auto& record : group.records)
                    librarian->notifyPerformanceDataChangeObservers(
                        group.database->convertIdToUniversalId(record->getId()), false);
        }
    }

    if (!(m_options & kSaveNoTracks)) {
        std::vector<LibraryGroup<librarian::Track>> groups;
        for (const auto& pair : pairs)
            if (pair.first->hasChangedColumns())
                if (const std::shared_ptr<librarian::Database> database = pair.first->getDatabase().lock())
                    addToGroup(groups, database, pair.first);
        for (auto& group : groups) {
            // The records were read before their files (they may be the
            // window's, read long before): written over the rows as stored
            // now, under the lock of the window's saves.
            librarian::EErrorCode code = librarian::Ok;
            {
                const std::lock_guard<std::mutex> saves(ulvoLibraryAccess::trackSaveLock());
                code = librarian::Track::updateMultiplePtrOverStoredRows(*group.database, group.records);
            }
            if (code != librarian::Ok) {
                refused("update tracks", code);
                continue;
            }
            // The rows and decks showing the tracks read what the tags held,
            // as after every save of one track (outside the lock: observers
            // may read the library).
            if (const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock()) {
                std::vector<long long> universalIds;
                universalIds.reserve(group.records.size());
                for (const std::shared_ptr<librarian::Track>& track : group.records)
                    universalIds.push_back(track->getUniversalId());
                librarian->notifyTrackChangeObserversTrackChanged(universalIds, false);
            }
        }
    }
}

void UpdateTracksMetadataJob::noteWriteError(librarian::EErrorCode error, const QString& message)
{
    const std::lock_guard<std::mutex> lock(m_errorMutex);
    if (m_writeError != librarian::Ok)
        return;
    m_writeError = error;
    m_writeErrorMessage = message;
}
