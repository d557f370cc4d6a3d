#include "libjobs/reimporttrackmetadatajob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"
#include "libjobs/packedcopy.h"
#include "libjobs/trackfilereader.h"
#include "libjobs/updatetracksmetadatajob.h"

#include "library/libraryaccess/databaseutilities.h"

#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "ulvo/filefactory.h"

#include <QFileInfo>

#include <optional>
#include <utility>

namespace
{

// Full update from the tags, no album art, no performance data, no save.
constexpr int kReimportOptions = UpdateTracksMetadataJob::kLeaveAlbumArt
    | UpdateTracksMetadataJob::kWriteNoPerformanceData | UpdateTracksMetadataJob::kSaveNoTracks;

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

bool hasReadableTags(const std::string& file, const std::shared_ptr<librarian::Librarian>& librarian)
{
    std::shared_ptr<ulvoFileFactory> files = librarian->getFileFactory();
    if (!files)
        files = std::make_shared<ulvoFileFactory>(false);
    // A file without audio properties is no audio file its tags could be
    // trusted from.
    const std::optional<TrackFileReader::FullRead> read = TrackFileReader::readFull(*files, file, false);
    return read && !read->tags.text(MetaData::SampleRate).isEmpty();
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
    for (std::size_t i = 0; i < count; ++i) {
        if (abort) {
            setStatus(Status_Aborted);
            return;
        }
        std::shared_ptr<librarian::Track> track = m_librarian->getTrackByUniversalId(ids[static_cast<int>(i)]);
        if (track && track->_isExternalTrack.getValue())
            track = track->getReferencedTrack(*m_librarian);
        const std::string file = track ? track->getAbsoluteFilePath() : std::string();
        if (track)
            drives.useDriveOf(file);
        if (track && !hasReadableTags(file, m_librarian)) {
            // Clearing the record for tags that cannot be read would lose it.
            qCWarning(log_vantor_database) << "Failed to read meta data of file:" << file.c_str();
        } else if (track) {
            const KeptValues kept(*track);
            track->_bpmAnalyzed.setNull();
            track->clearMetaData();

            UpdateTracksMetadataJob reader({ track }, m_librarian, nullptr, kReimportOptions);
            reader.blockingExecute();
            if (abort) {
                setStatus(Status_Aborted);
                return;
            }

            (void)track->_rating.setValueFromVariant(kept.rating);
            if (kept.length)
                DatabaseUtilities::setTrackLengthIfNotAnalyzed(*track, *m_librarian, *kept.length, true);
            const bool tagHasNoKey = track->_key.isNull() || track->_key.getValue() == -1;
            if (!m_takeKeyFromTags || (tagHasNoKey && kept.analyzed))
                (void)track->_key.setValueFromVariant(kept.key);
            if (kept.bpmAnalyzed != 0.0)
                track->_bpmAnalyzed.setValue(kept.bpmAnalyzed);
            if (track->_path.getValue() != kept.path)
                track->_path.setValue(kept.path);
            if (track->_filename.getValue() != kept.fileName)
                track->_filename.setValue(kept.fileName);
            PackedCopy::markMetaDataChanged(*track);
            const QFileInfo info(QString::fromStdString(file));
            if (info.exists())
                track->_fileBytes.setValue(info.size());
            if (track->hasChangedColumns()) {
                const librarian::EErrorCode saved = track->save();
                if (saved != librarian::Ok)
                    qCWarning(log_vantor_database).nospace()
                        << "Failed to save meta data for file: " << file.c_str() << ", error code: " << saved;
            }
        }
        LibraryJobs::reportProgress(*this, self, static_cast<float>(i) / static_cast<float>(count));
        LibraryJobs::reportProgressMessage(*this, self, LibraryJobs::remainingMessage(count - i));
    }
}
