#include "libjobs/reimporttrackmetadatajob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"
#include "libjobs/packedcopy.h"

#include "library/libraryaccess/databaseutilities.h"
#include "library/libraryaccess/tracktags.h"
#include "library/libraryaccess/trackoperationbodies.h"

#include "librarian/database.h"
#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include <QFileInfo>

#include <optional>
#include <utility>

namespace
{

// Every tag again, once the file was read; no album art, no performance data.
TrackTags::Options reimportOptions()
{
    TrackTags::Options options;
    options.albumArt = false;
    options.performanceData = false;
    options.replaceTags = true;
    return options;
}

// What the user and the analysis decided, kept across the re-read.
struct KeptValues {
    bool analyzed = false;
    librarian::ColumnValue key;
    librarian::ColumnValue rating;
    std::string path;
    std::string fileName;
    std::optional<int> length;
    double bpmAnalyzed = 0.0;

    explicit KeptValues(const librarian::Track& track)
        : analyzed(track._isAnalyzed.getValue())
        , key(track._key.getValueAsVariant())
        , rating(track._rating.getValueAsVariant())
        , path(track._path.getValue())
        , fileName(track._filename.getValue())
    {
        if (analyzed && !track._length.isNull())
            length = track._length.getValue();
        if (analyzed && !track._bpmAnalyzed.isNull())
            bpmAnalyzed = track._bpmAnalyzed.getValue();
    }
};

// The track as its row holds it now, a record of this job's own: the
// library's shared record may be older than the row (another program stored
// since) and other saves change it while the file is read.
std::shared_ptr<librarian::Track> ownRecord(const librarian::Track& shared)
{
    const std::shared_ptr<librarian::Database> database = shared.getDatabase().lock();
    const auto connection = database ? database->getDatabaseConnectionMetaData() : nullptr;
    if (!connection)
        return nullptr;
    auto own = std::make_shared<librarian::Track>();
    if (librarian::Track::findById(shared._id.getValue(), *connection, *own) != librarian::Ok)
        return nullptr;
    own->setUniversalId(shared.getUniversalId());
    return own;
}

// A column the re-read must not change: its value again, unmarked, so that
// the save takes the value stored then (another save's since this read too).
template <typename Column, typename Value> void keep(Column& column, const Value& value)
{
    column.setValue(value);
    column.resetHasChanged();
}

} // namespace

ReimportTrackMetadataJob::ReimportTrackMetadataJob(
    std::vector<long long> universalIds, std::shared_ptr<librarian::Librarian> librarian, bool takeKeyFromTags)
    : m_universalIds(std::move(universalIds))
    , m_librarian(std::move(librarian))
    , m_takeKeyFromTags(takeKeyFromTags)
{
}

void ReimportTrackMetadataJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    if (!m_librarian) {
        setStatus(Status_Failed);
        return;
    }
    const QVector<long long> ids = DatabaseUtilities::convertReferencesToReferencedUniversalIds(
        *m_librarian, QVector<long long>(m_universalIds.begin(), m_universalIds.end()));
    const std::size_t count = static_cast<std::size_t>(ids.size());
    const std::atomic<bool>& abort = shouldAbort(self);
    DriveUse drives(*this, self);
    RefusedItems refused(
        QStringLiteral("Reimporting track information"), QStringLiteral("%1 tracks could not be stored"));
    for (std::size_t i = 0; i < count; ++i) {
        if (abort) {
            setStatus(Status_Aborted);
            return;
        }
        std::shared_ptr<librarian::Track> track = m_librarian->getTrackByUniversalId(ids[static_cast<int>(i)]);
        if (track)
            track = track->_isExternalTrack.getValue() ? track->getReferencedTrack(*m_librarian) : ownRecord(*track);
        if (track) {
            drives.useDriveOf(track->getAbsoluteFilePath());
            const Outcome outcome = reimport(track, abort);
            if (outcome == Outcome::Aborted) {
                setStatus(Status_Aborted);
                return;
            }
            if (outcome != Outcome::Done)
                ++m_notReimported;
            if (outcome == Outcome::NotSaved)
                refused.add();
        }
        LibraryJobs::reportProgress(*this, self, static_cast<float>(i) / static_cast<float>(count));
        LibraryJobs::reportProgressMessage(*this, self, LibraryJobs::remainingMessage(count - i));
    }
    refused.end(*this, false);
}

ReimportTrackMetadataJob::Outcome ReimportTrackMetadataJob::reimport(
    const std::shared_ptr<librarian::Track>& track, const std::atomic<bool>& abort) const
{
    const std::string file = track->getAbsoluteFilePath();
    const KeptValues kept(*track);
    // A file that cannot be read leaves the record as it is: clearing it for
    // tags that cannot be read would lose it.
    const TrackTags::Result read = TrackTags::refreshFromFile(*m_librarian, track, reimportOptions());
    if (!read.succeeded()) {
        qCWarning(log_libjobs).nospace() << "Failed to read meta data of file: " << file.c_str() << " ("
                                         << read.problem.c_str() << ")";
        return Outcome::NotRead;
    }
    if (abort)
        return Outcome::Aborted;

    (void)track->_rating.setValueFromVariant(kept.rating);
    track->_rating.resetHasChanged();
    if (kept.length)
        DatabaseUtilities::setTrackLengthIfNotAnalyzed(*track, *m_librarian, *kept.length, true);
    const bool tagHasNoKey = track->_key.isNull() || track->_key.getValue() == -1;
    if (!m_takeKeyFromTags || (tagHasNoKey && kept.analyzed)) {
        (void)track->_key.setValueFromVariant(kept.key);
        track->_key.resetHasChanged();
    }
    if (kept.bpmAnalyzed != 0.0)
        keep(track->_bpmAnalyzed, kept.bpmAnalyzed);
    if (track->_path.getValue() != kept.path)
        keep(track->_path, kept.path);
    if (track->_filename.getValue() != kept.fileName)
        keep(track->_filename, kept.fileName);
    PackedCopy::markMetaDataChanged(*track);
    const QFileInfo info(QString::fromStdString(file));
    if (info.exists())
        track->_fileBytes.setValue(info.size());
    // Saved as the window's other saves are: under their lock, over what
    // another save stored since the row was read.
    if (track->hasChangedColumns() && (!ulvoLibraryAccess::_saveTrack(track, true) || !track->isValid())) {
        qCWarning(log_libjobs).nospace() << "Failed to save meta data for file: " << file.c_str();
        return Outcome::NotSaved;
    }
    return Outcome::Done;
}
