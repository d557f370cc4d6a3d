#include "libjobs/metadataupdatejob.h"

#include "libjobs/libjobslogging.h"
#include "libjobs/libraryjobconventions.h"
#include "libjobs/packedcopy.h"

#include "library/libraryaccess/trackoperationbodies.h"

#include "librarian/database.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "trackdata/metadata/metadatawriter.h"

#include <utility>

namespace
{

// The job's failure code for a missing track or a value it cannot set.
constexpr unsigned int kFailure = 1;
// The save was refused because another program holds the track's library,
// and the window was told so already.
constexpr unsigned int kRefusedAndTold = 2;

bool toText(const QVariant& value, std::string& out)
{
    if (!value.isValid() || !value.canConvert<QString>())
        return false;
    out = value.toString().toStdString();
    return true;
}

bool toInt(const QVariant& value, int& out)
{
    if (!value.isValid() || value.isNull())
        return false;
    bool ok = false;
    out = value.toInt(&ok);
    return ok;
}

bool toLongLong(const QVariant& value, long long& out)
{
    if (!value.isValid() || value.isNull())
        return false;
    bool ok = false;
    out = value.toLongLong(&ok);
    return ok;
}

template <typename Column> bool setText(Column& column, const QVariant& value)
{
    std::string text;
    if (!toText(value, text))
        return false;
    column.setValue(text);
    return true;
}

template <typename Column> bool setInt(Column& column, const QVariant& value)
{
    int number = 0;
    if (!toInt(value, number))
        return false;
    column.setValue(number);
    return true;
}

} // namespace

MetaDataUpdateJob::MetaDataUpdateJob(std::shared_ptr<ulvoFileFactory> fileFactory,
    std::shared_ptr<librarian::Librarian> librarian, Target target, int field, QVariant value)
    : m_fileFactory(std::move(fileFactory))
    , m_librarian(std::move(librarian))
    , m_target(std::move(target))
    , m_field(field)
    , m_value(std::move(value))
{
}

void MetaDataUpdateJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    DrivesInUseInterface* drives = resourceLockInterface();
    if (drives)
        drives->jobUsingAllDrives(self);
    LibraryJobs::reportProgressMessage(*this, self, QStringLiteral("Updating..."));
    LibraryJobs::reportProgress(*this, self, LibraryJobs::kIndeterminateProgress);

    if (const QString* path = std::get_if<QString>(&m_target)) {
        updateFile(*path);
    } else {
        const long long universalId = std::get<long long>(m_target);
        const unsigned int result = updateTrack(universalId);
        if (result == kRefusedAndTold) {
            // One box says the change was not saved: this job adds none.
            setStatus(Status_Failed);
        } else if (result != 0) {
            qCWarning(log_libjobs) << "Failed updating meta data for universal id:" << universalId << ", error code"
                                   << result;
            setError(QStringLiteral("Metadata update"), QStringLiteral("Failed"));
            setStatus(Status_Failed);
        } else {
            setStatus(Status_Success);
        }
    }
    if (drives)
        drives->jobDoneUsingAllDrives(self);
}

void MetaDataUpdateJob::updateFile(const QString& path)
{
    const MetaDataWriter::Outcome outcome = m_field > MetaData::NoField && m_field < MetaData::kFieldCount
        ? MetaDataWriter::writeField(m_fileFactory, path, static_cast<MetaData::MetaDataField>(m_field), m_value)
        : MetaDataWriter::Outcome::Failed;
    if (outcome == MetaDataWriter::Outcome::Written) {
        setStatus(Status_Success);
        return;
    }
    if (outcome == MetaDataWriter::Outcome::OffItsDrive) {
        qCWarning(log_libjobs).noquote() << "The tag of" << path
                                         << "is not written: the file is a link that leads off its drive";
        setError(QStringLiteral("Metadata update"),
            QStringLiteral("Not written: ") + path + QStringLiteral(" is a link that leads off its drive"));
    } else {
        setError(QStringLiteral("Metadata update"), QStringLiteral("Failed for ") + path);
    }
    setStatus(Status_Failed);
}

unsigned int MetaDataUpdateJob::updateTrack(long long universalId)
{
    std::shared_ptr<librarian::Track> track = m_librarian ? m_librarian->getTrackByUniversalId(universalId) : nullptr;
    if (!track) {
        qCWarning(log_libjobs) << "Failed to retrieve referenced track for universal id:" << universalId;
        return kFailure;
    }
    if (track->_isExternalTrack.getValue()) {
        track = track->getReferencedTrack(*m_librarian);
        if (!track)
            return kFailure;
    }
    // Made and saved under the lock of the window's other saves, over what
    // was stored since the track was read (a deck's save or another
    // program's).
    const auto change = [this](librarian::Track& held) {
        if (!setTrackField(held, m_field, m_value))
            return false;
        PackedCopy::markMetaDataChanged(held);
        return true;
    };
    if (!ulvoLibraryAccess::_changeAndSaveTrack(track, change, true)) {
        const std::shared_ptr<librarian::Database> database = track->getDatabase().lock();
        const bool told = database && m_librarian->getNetworkFileSystem()
            && m_librarian->getNetworkFileSystem()->refusalToldOf(database->getPathToDatabase());
        return told ? kRefusedAndTold : kFailure;
    }
    return track->isValid() ? 0U : static_cast<unsigned int>(librarian::TrackNotValid);
}

bool MetaDataUpdateJob::setTrackField(librarian::Track& track, int field, const QVariant& value)
{
    switch (field) {
    case Song:
        return setText(track._title, value);
    case Artist:
        return setText(track._artist, value);
    case Album:
        return setText(track._album, value);
    case Key:
        return setInt(track._key, value);
    case Rating:
        return setInt(track._rating, value);
    case Comment:
        return setText(track._comment, value);
    case TrackNumber:
        return setInt(track._playOrder, value);
    case Genre:
        return setText(track._genre, value);
    case Year:
        return setInt(track._year, value);
    case Label:
        return setText(track._label, value);
    case Composer:
        return setText(track._composer, value);
    case Remixer:
        return setText(track._remixer, value);
    case FileBytes: {
        long long bytes = 0;
        if (!toLongLong(value, bytes))
            return false;
        track._fileBytes.setValue(bytes);
        return true;
    }
    default:
        return false;
    }
}
