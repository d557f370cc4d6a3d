#include "libjobs/modified/syncmodifiedtracksjob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/copiedtracksource.h"
#include "librarian/tracks/track.h"

#include "library/libraryaccess/operationlocks.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarytrack/librariantrackdata.h"
#include "library/librarytrack/saveperformancedatajob.h"
#include "library/track/itrackdatafactory.h"

#include "trackdata/loudness/trackdatachunk.h"
#include "trackdata/perfdata/performancedatacolumns.h"

#include <QByteArray>

#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

namespace
{

const char* const kRunSignature
    = "virtual void SyncModifiedTracksJob::run(ThreadWeaver::JobPointer, ThreadWeaver::Thread *)";

constexpr std::size_t kMaxSummarySize = 4096;

// Whether the file lies on the drive (".../Drive2" is not on ".../Drive").
bool isOnDrive(const std::string& file, const std::string& drive)
{
    if (drive.empty())
        return false;
    const std::string root = drive.back() == '/' ? drive : drive + '/';
    return file.compare(0, root.size(), root) == 0;
}

using Record = librarian::PerformanceData;
using BlobColumn = librarian::ValueNullable<librarian::Bytes> Record::*;
using FlagColumn = librarian::Value<bool> Record::*;

// Whether the computer's column stays: the copy's holds nothing (NULL) where
// the computer's holds something. This program's edits and analyses never
// store NULL over a summary, cues or loops, and over a grid or waveforms only
// where an analysis is removed to be made again: the copy's column was empty
// when it was packed and the computer's was filled since, or the drive cleared
// an analysis the computer's stands in for. (Where both hold something, which
// side changed it since the packing is not known: the copy's comes home.)
bool computersColumnStays(const Record& copied, const Record& target, BlobColumn column)
{
    return (copied.*column).isNull() && !(target.*column).isNull();
}

// The copy's record as it comes home onto the computer's `target`: its
// columns, but where the computer's stays, with the flags that tell of that
// column (the grid's analysed mark, the overview's rendered mark, where the
// cues were imported from).
Record comingHome(const Record& copied, const Record& target)
{
    Record incoming = copied;
    const auto keep = [&](BlobColumn column, std::initializer_list<FlagColumn> flags) {
        if (!computersColumnStays(copied, target, column))
            return;
        (incoming.*column).copyValueFrom(target.*column);
        for (const FlagColumn flag : flags)
            (incoming.*flag).copyValueFrom(target.*flag);
    };
    keep(&Record::_trackData, {});
    keep(&Record::_beatData, { &Record::_isAnalyzed });
    keep(&Record::_highResolutionWaveFormData, {});
    keep(&Record::_overviewWaveFormData, { &Record::_isRendered });
    keep(&Record::_quickCues, { &Record::_hasSeratoValues, &Record::_hasRekordboxValues, &Record::_hasTraktorValues });
    keep(&Record::_loops, {});
    return incoming;
}

// Whether the computer's grid stays (and the row's analysed tempo with it).
// Each record is read under its own lock, one at a time.
bool computersGridStays(const std::shared_ptr<Record>& copyRecord, const std::shared_ptr<Record>& sourceRecord)
{
    if (!copyRecord || !sourceRecord)
        return false;
    bool copyHoldsNone = false;
    {
        const std::unique_lock<std::mutex> lock = SavePerformanceDataJob::recordLock(*copyRecord);
        copyHoldsNone = copyRecord->_beatData.isNull();
    }
    const std::unique_lock<std::mutex> lock = SavePerformanceDataJob::recordLock(*sourceRecord);
    return copyHoldsNone && !sourceRecord->_beatData.isNull();
}

// Writes the copy's performance data (`copied`) onto the source's (`target`)
// as comingHome gives it; true when it was saved (or the copy holds none, so
// there is nothing to carry back).
bool copyPerformanceData(const std::shared_ptr<Record>& copied, const std::shared_ptr<Record>& target,
    const librarian::CopiedTrackSource& source)
{
    if (!copied)
        return true;
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
        = source.database->getDatabaseConnectionPerformanceData();
    librarian::EErrorCode result = librarian::NoDatabase;
    if (target && connection) {
        // Both records are shared with the window, which reads them on its
        // thread: the copy's is read under its lock alone, and the source's
        // takes what comes home once the library kept it.
        Record drives;
        {
            const std::unique_lock<std::mutex> lock = SavePerformanceDataJob::recordLock(*copied);
            drives = *copied;
        }
        const std::unique_lock<std::mutex> lock = SavePerformanceDataJob::recordLock(*target);
        result = target->saveDataFrom(comingHome(drives, *target), *connection);
    }
    if (result == librarian::Ok)
        return true;
    qCWarning(log_libjobs).noquote() << kRunSignature << "Failed to save track performance data. Universal track id:"
                                     << source.universalId;
    return false;
}

// The key of a record's summary, or none for a record without one (the
// summary's blob is 28 bytes: a larger column, or one that inflates larger,
// is not read).
int summaryKey(const std::shared_ptr<librarian::PerformanceData>& record)
{
    if (!record)
        return TrackDataChunk::kNoKey;
    QByteArray stored;
    {
        const std::unique_lock<std::mutex> lock = SavePerformanceDataJob::recordLock(*record);
        if (record->_trackData.isNull())
            return TrackDataChunk::kNoKey;
        const librarian::Bytes& bytes = record->_trackData.getValue();
        if (bytes.empty() || bytes.size() > kMaxSummarySize)
            return TrackDataChunk::kNoKey;
        stored = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    }
    const QByteArray blob = PerformanceDataColumns::uncompress(stored, kMaxSummarySize);
    return blob.isEmpty() ? TrackDataChunk::kNoKey : TrackDataChunk(blob).detectedKey();
}

int rowKey(const librarian::Track& track)
{
    return track._key.isNull() ? TrackDataChunk::kNoKey : track._key.getValue();
}

// Whether the copy's key is one the drive's analysis found since the packing
// and the source's row may take it. The copy's analysis record came from the
// source's at the packing, and the source's still holds what was packed until
// a sync brings the copy's: a copy whose summary holds another key was
// analysed since, and its row holds that key when the analysis stored it
// there. A source row key other than its own summary's was set by the DJ (or
// a tag) and is never replaced by an analysis.
bool analysedKeyComesHome(const librarian::Track& source, const librarian::Track& copy,
    const std::shared_ptr<librarian::PerformanceData>& sourceRecord,
    const std::shared_ptr<librarian::PerformanceData>& copyRecord)
{
    const int copied = summaryKey(copyRecord);
    const int packed = summaryKey(sourceRecord);
    const int own = rowKey(source);
    return copied != TrackDataChunk::kNoKey && rowKey(copy) == copied && copied != packed
        && (own == TrackDataChunk::kNoKey || own == packed);
}

// An analysis stores the key and tempo it found in the track's row as well as
// in its analysis record: the tempo comes back with the record's grid (when
// `withTempo`: the computer's grid does not stay), the key when `withKey`,
// while the row's other columns come back only when the drive changed the
// track's metadata. True when either column of `target` is to be stored
// (changed now, or left so by a save that failed).
bool copyAnalysedColumns(librarian::Track& target, librarian::Track& copy, bool withKey, bool withTempo)
{
    const auto take = [](librarian::ValueBase& to, const librarian::ValueBase& from) {
        const librarian::ColumnValue value = from.getValueAsVariant();
        if (to.getValueAsVariant() != value) {
            to.setValueOfOwnKind(value);
            to.setHasChanged(true);
        }
        return to.hasChanged();
    };
    const bool key = withKey ? take(target._key, copy._key) : target._key.hasChanged();
    const bool tempo = withTempo ? take(target._bpmAnalyzed, copy._bpmAnalyzed) : target._bpmAnalyzed.hasChanged();
    return key || tempo;
}

} // namespace

SyncModifiedTracksJob::SyncModifiedTracksJob(ulvo::weakptr<LibrarianController> librarianController,
    std::shared_ptr<librarian::Librarian> librarian, std::shared_ptr<librarian::Device> device,
    std::set<long long> universalIds)
    : m_librarianController(std::move(librarianController))
    , m_librarian(std::move(librarian))
    , m_device(std::move(device))
    , m_universalIds(std::move(universalIds))
{
}

void SyncModifiedTracksJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    setStatus(Status_Running);
    reportProgress(self, 0.0f);
    // Without the controller the program is going away: nothing is written.
    if (!m_librarian || !m_device || !m_librarianController.lock()) {
        reportProgress(self, 1.0f);
        setStatus(Status_Failed);
        return;
    }
    const ScopedDriveUse drive(*this, self, m_device->getPath());
    saveDeckTracks();

    const std::vector<std::shared_ptr<librarian::DatabaseConnectionInterface>> connections
        = m_device->getDatabaseConnectionMetaDataOfAllDatabases(librarian::NormalDatabase);
    if (!connections.empty() && connections.front()) {
        const std::atomic<bool>& abort = shouldAbort(self);
        RefusedItems refused(QStringLiteral("Saving changed tracks"), QStringLiteral("%1 tracks could not be saved"));
        const std::size_t count = m_universalIds.size();
        std::size_t done = 0;
        for (const long long id : m_universalIds) {
            if (abort) {
                setStatus(Status_Aborted);
                return;
            }
            ++done;
            reportProgress(self, static_cast<float>(done) / static_cast<float>(count));
            reportProgressMessage(self, LibraryJobs::remainingMessage(count - done));
            if (!syncTrack(*connections.front(), id))
                refused.add();
        }
        reportProgress(self, 1.0f);
        refused.end(*this, false);
        return;
    }
    reportProgress(self, 1.0f);
    setStatus(Status_Success);
}

void SyncModifiedTracksJob::saveDeckTracks() const
{
    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    if (!controller)
        return;
    const ulvo::refptr<ITrackDataFactory> factory = controller->trackDataFactory();
    for (const qint64 id : controller->loadedTracksUniversalIds()) {
        const std::shared_ptr<librarian::Track> track = id >= 0 ? m_librarian->getTrackByUniversalId(id) : nullptr;
        if (!track || !factory || !track->_hasPerformanceDataOfPackedTrackChanged.getValue())
            continue;
        const std::string path = track->getAbsoluteFilePath();
        if (!isOnDrive(path, m_device->getPath()))
            continue;
        const ulvo::refptr<ITrackData> data = factory->getTrackData(QString::fromStdString(path));
        if (auto* loaded = dynamic_cast<LibrarianTrackData*>(data.get()))
            loaded->updatePerformanceData();
    }
}

bool SyncModifiedTracksJob::syncTrack(librarian::DatabaseConnectionInterface& connection, long long universalId) const
{
    const std::shared_ptr<librarian::Track> copy = m_librarian->getTrackByUniversalId(universalId);
    if (!copy)
        return true;
    const librarian::CopiedTrackSource source = librarian::findSourceOfCopiedTrack(*m_librarian, connection, *copy);
    const std::shared_ptr<librarian::Track> original
        = source.database ? source.database->getTrackByUniversalId(source.universalId) : nullptr;
    if (!original)
        return true;

    // Both records may be the window's, read some time ago: only what the
    // sync changes is stored, so that what another save stored since (in the
    // columns and analysis the drive did not change) stays on both sides.
    std::unique_lock<std::mutex> saves(ulvoLibraryAccess::trackSaveLock());
    bool saved = true;
    bool marksChanged = false;
    bool performanceDataStored = false;
    const bool metaDataChanged = copy->_hasMetaDataOfPackedTrackChanged.getValue();
    const bool performanceDataChanged = copy->_hasPerformanceDataOfPackedTrackChanged.getValue();
    const std::shared_ptr<Record> sourceRecord
        = performanceDataChanged ? m_librarian->getOrCreatePerformanceDataByUniversalId(source.universalId) : nullptr;
    const std::shared_ptr<Record> copyRecord
        = performanceDataChanged ? m_librarian->getPerformanceDataByUniversalId(universalId) : nullptr;
    const bool gridStays = computersGridStays(copyRecord, sourceRecord);
    bool rowChanged = false;
    if (metaDataChanged) {
        // The analysed tempo is the grid's, not a tag: it stays with the
        // computer's grid.
        const librarian::ColumnValue tempo = original->_bpmAnalyzed.getValueAsVariant();
        const bool tempoChanged = original->_bpmAnalyzed.hasChanged();
        original->copyMetaDataFromTrack(*copy);
        if (gridStays) {
            original->_bpmAnalyzed.setValueOfOwnKind(tempo);
            original->_bpmAnalyzed.setHasChanged(tempoChanged);
        }
        rowChanged = true;
    } else if (performanceDataChanged) {
        const bool withKey = analysedKeyComesHome(*original, *copy, sourceRecord, copyRecord);
        rowChanged = copyAnalysedColumns(*original, *copy, withKey, !gridStays);
    }
    const bool rowStored = !rowChanged || original->saveChangedColumns(true) == librarian::Ok;
    if (!rowStored) {
        qCWarning(log_libjobs).noquote() << kRunSignature << "Failed to save track:"
                                         << QString::fromStdString(original->getAbsoluteFilePath());
        saved = false;
    } else if (metaDataChanged) {
        copy->_hasMetaDataOfPackedTrackChanged.setValue(false);
        marksChanged = true;
    }
    // Under this mark alone the record comes back with the analysed columns
    // of the row, or neither (the source's summary decides the key until
    // then), and the mark stays until both are stored.
    if (performanceDataChanged && (rowStored || metaDataChanged)) {
        performanceDataStored = copyPerformanceData(copyRecord, sourceRecord, source);
        if (performanceDataStored) {
            copy->_hasPerformanceDataOfPackedTrackChanged.setValue(false);
            marksChanged = true;
        } else {
            saved = false;
        }
    }
    if (marksChanged && copy->saveChangedColumns(true) != librarian::Ok) {
        qCWarning(log_libjobs).noquote() << kRunSignature << "Failed to save track:"
                                         << QString::fromStdString(copy->getAbsoluteFilePath());
        saved = false;
    }
    saves.unlock();
    // Decks holding the source show what the drive brought back (observers
    // run outside the lock: they may read the record).
    if (performanceDataStored)
        m_librarian->notifyPerformanceDataChangeObservers(source.universalId, false);
    return saved;
}
