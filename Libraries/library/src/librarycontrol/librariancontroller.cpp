#include "library/librarycontrol/librariancontroller.h"

#include "library/librarycontrol/browserjobs.h"
#include "library/librarycontrol/collectionroles.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/libraryaccess/trackoperationbodies.h"
#include "library/librarylogging.h"
#include "library/librarytrack/librariantrackdataenums.h"
#include "library/preferences/librarypreferences.h"
#include "library/track/itrackdatafactory.h"

#include "trackdata/metadata/metadatawriter.h"

#include "jobs/framework/driveuseguard.h"
#include "jobs/framework/job.h"
#include "jobs/framework/jobcontroller.h"
#include "jobs/framework/jobmonitornode.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "network/nfs/ulvonfs.h"

#include "ulvo/key.h"
#include "ulvo/pathutils.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSharedPointer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace
{

// Sets the record's value of a collection role; false for a role that is no
// editable track value.
bool assignRoleValue(librarian::Track& track, int role, const QVariant& value)
{
    const std::string text = value.toString().toStdString();
    bool isNumber = false;
    const int number = value.toInt(&isNumber);
    switch (role) {
    case CollectionRoles::Song:
        track._title.setValue(text);
        return true;
    case CollectionRoles::Artist:
        track._artist.setValue(text);
        return true;
    case CollectionRoles::Album:
        track._album.setValue(text);
        return true;
    case CollectionRoles::Comment:
        track._comment.setValue(text);
        return true;
    case CollectionRoles::Genre:
        track._genre.setValue(text);
        return true;
    case CollectionRoles::Label:
        track._label.setValue(text);
        return true;
    case CollectionRoles::Composer:
        track._composer.setValue(text);
        return true;
    case CollectionRoles::Remixer:
        track._remixer.setValue(text);
        return true;
    case CollectionRoles::Key:
        track._key.setValue(value.toInt());
        return true;
    case CollectionRoles::Rating:
        track._rating.setValue(value.toInt());
        return true;
    case CollectionRoles::TrackNumber:
        if (isNumber)
            track._playOrder.setValue(number);
        return isNumber;
    case CollectionRoles::Year:
        if (isNumber)
            track._year.setValue(number);
        return isNumber;
    default:
        return false;
    }
}

// The value a field of the file's tags takes from the track's record (the
// key in the user's notation); invalid for one no record value fills.
QVariant recordTagValue(const librarian::Track& track, int field, const std::function<int()>& keyDisplayMode)
{
    const auto text = [](const std::string& value) { return QVariant(QString::fromStdString(value)); };
    const auto number = [](const auto& column) { return column.isNull() ? QVariant() : QVariant(column.getValue()); };
    switch (field) {
    case MetaData::Title:
        return text(track._title.getValue());
    case MetaData::Artist:
        return text(track._artist.getValue());
    case MetaData::Album:
        return text(track._album.getValue());
    case MetaData::Genre:
        return text(track._genre.getValue());
    case MetaData::Comment:
        return text(track._comment.getValue());
    case MetaData::Label:
        return text(track._label.getValue());
    case MetaData::Composer:
        return text(track._composer.getValue());
    case MetaData::Remixer:
        return text(track._remixer.getValue());
    case MetaData::TrackNumber:
        return number(track._playOrder);
    case MetaData::Year:
        return number(track._year);
    case MetaData::Key: {
        const int key = track._key.isNull() ? -1 : track._key.getValue();
        const int mode = keyDisplayMode ? keyDisplayMode() : Key::Standard;
        const Key::Format format
            = mode >= Key::Standard && mode < Key::NoFormat ? static_cast<Key::Format>(mode) : Key::Standard;
        return key < 0 || key > 23 ? QVariant(QString())
                                   : QVariant(Key::getTextualRepresentation(key, format, Key::Alphabetical));
    }
    default:
        return {};
    }
}

} // namespace

LibrarianController::LibrarianController(std::shared_ptr<librarian::Librarian> librarian, QObject* parent)
    : QObject(parent)
    , StateNode(nullptr, "Librarian", nullptr, false)
    , _librarian(librarian)
    , m_preferences(std::make_shared<const LibraryPreferences>(nullptr))
{
    LibrarianTrackDataEnums::registerMetaTypes();
    _editThread.setMaxThreadCount(1);
    _editThread.setExpiryTimeout(-1);
    for (std::atomic<qint64>& slot : m_loadedTracks)
        slot.store(kInvalidTrackId);
}

bool LibrarianController::enqueueMetaDataUpdate(
    const std::variant<QString, long long>& target, int field, const QVariant& value, std::function<void(bool)> reply)
{
    const ulvo::refptr<JobController> jobs = jobController();
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (!m_browserJobs || !jobs || !librarian || QThread::currentThread() != jobs->thread())
        return false;
    std::unique_ptr<ThreadWeaver::JobInterface> job
        = m_browserJobs->makeMetaDataUpdateJob(librarian, target, field, value);
    ThreadWeaver::JobInterface* const inner = job.get();
    const QSharedPointer<JobEndBeacon> handle = jobs->enqueueJob(job.release(), QStringLiteral("Metadata update"));
    if (!handle) {
        // Not queued: the edit is not made, and the asker hears so.
        reply(false);
        return true;
    }
    // The job is alive while its end is told (direct connection); the handle
    // is kept until then.
    JobEndBeacon* const beacon = handle.data();
    m_metaDataJobs.push_back(handle);
    connect(
        beacon, &JobEndBeacon::done, this,
        [this, inner, reply, beacon]() {
            const Job* done = JobController::getJobPtr(inner);
            reply(done && done->status() == ThreadWeaver::JobInterface::Status_Success);
            m_metaDataJobs.erase(std::remove_if(m_metaDataJobs.begin(), m_metaDataJobs.end(),
                                     [beacon](const QSharedPointer<JobEndBeacon>& held) { return held == beacon; }),
                m_metaDataJobs.end());
        },
        Qt::DirectConnection);
    return true;
}

void LibrarianController::updateMetaData(qint64 universalId, int role, const QVariant& value)
{
    updateMetaDataAndTag(universalId, role, value, QString(), 0, QVariant());
}

void LibrarianController::updateMetaDataAndTag(
    qint64 universalId, int role, const QVariant& value, const QString& path, int field, const QVariant& tagValue)
{
    updateRecordThenTag(universalId, role, value, path, field, tagValue, false);
}

void LibrarianController::updateMetaDataAndTagWhenFree(
    qint64 universalId, int role, const QVariant& value, const QString& path, int field, const QVariant& tagValue)
{
    updateRecordThenTag(universalId, role, value, path, field, tagValue, true);
}

void LibrarianController::updateRecordThenTag(qint64 universalId, int role, const QVariant& value, const QString& path,
    int field, const QVariant& tagValue, bool whenFree)
{
    const QPointer<LibrarianController> self(this);
    if (m_browserJobs && jobController() && QThread::currentThread() != thread()) {
        // The job is made on the controller's thread.
        QMetaObject::invokeMethod(
            this,
            [self, universalId, role, value, path, field, tagValue, whenFree] {
                if (self)
                    self->updateRecordThenTag(universalId, role, value, path, field, tagValue, whenFree);
            },
            Qt::QueuedConnection);
        return;
    }
    // The tag follows the stored record.
    if (enqueueMetaDataUpdate(static_cast<long long>(universalId), role, value,
            [self, universalId, role, path, field, tagValue, whenFree](bool ok) {
                if (!self)
                    return;
                emit self->metaDataUpdated(universalId, role, ok);
                if (!ok || path.isEmpty())
                    return;
                if (whenFree)
                    self->keepTagUntilFree(path, field, tagValue);
                else
                    self->updateMetaData(path, field, tagValue);
            }))
        return;
    _editThread.start([this, universalId, role, value, path, field, tagValue, whenFree] {
        bool stored = false;
        if (const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock()) {
            if (const std::shared_ptr<librarian::Track> track = librarian->getTrackByUniversalId(universalId)) {
                // Made and saved under the lock of the window's other saves,
                // over what was stored since the track was read.
                stored
                    = ulvoLibraryAccess::_changeAndSaveTrack(
                          track, [role, &value](librarian::Track& held) { return assignRoleValue(held, role, value); },
                          true)
                    && track->isValid();
            }
        }
        emit metaDataUpdated(universalId, role, stored);
        if (!stored || path.isEmpty())
            return;
        if (whenFree)
            keepTagUntilFree(path, field, tagValue);
        else
            writeTagOnEditThread(path, field, tagValue);
    });
}

void LibrarianController::keepTagUntilFree(const QString& path, int field, const QVariant& value)
{
    m_deferredTags.keep(path, field, value);
    writeDeferredTags();
}

void LibrarianController::writeDeferredTags()
{
    m_deferredTagRetriesLeft.store(kDeferredTagRetries, std::memory_order_relaxed);
    startDeferredTagWrite();
}

void LibrarianController::startDeferredTagWrite()
{
    if (m_deferredTags.count() == 0)
        return;
    _editThread.start([this] { writeDeferredTagsOnEditThread(false); });
}

void LibrarianController::writeDeferredTagsOnEditThread(bool last)
{
    for (const DeferredTagWrites::Failure& failure : m_deferredTags.writeKept()) {
        qCWarning(log_library).noquote() << "A tag edit kept while its file was in use could not be written:"
                                         << failure.path;
        // One the journal brought back has no value to hand on.
        if (!last && failure.value.isValid())
            updateMetaData(failure.path, failure.field, failure.value);
    }
    if (last || m_deferredTags.count() == 0 || isClosing()
        || m_deferredTagRetriesLeft.fetch_sub(1, std::memory_order_relaxed) <= 0)
        return;
    QMetaObject::invokeMethod(
        this, [this] { QTimer::singleShot(kDeferredTagRetryMs, this, [this] { startDeferredTagWrite(); }); },
        Qt::QueuedConnection);
}

void LibrarianController::updateMetaData(const QString& path, int field, const QVariant& value)
{
    const QPointer<LibrarianController> self(this);
    if (m_browserJobs && jobController() && QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this,
            [self, path, field, value] {
                if (self)
                    self->updateMetaData(path, field, value);
            },
            Qt::QueuedConnection);
        return;
    }
    if (enqueueMetaDataUpdate(path, field, value, [self, path, field](bool ok) {
            if (self)
                emit self->fileMetaDataUpdated(path, field, ok);
        }))
        return;
    _editThread.start([this, path, field, value] { writeTagOnEditThread(path, field, value); });
}

void LibrarianController::writeTagOnEditThread(const QString& path, int field, const QVariant& value)
{
    const MetaDataWriter::Outcome outcome = writeTagNow(path, field, value);
    if (outcome == MetaDataWriter::Outcome::OffItsDrive)
        qCWarning(log_library).noquote() << "The tag of" << path
                                         << "is not written: the file is a link that leads off its drive";
    emit fileMetaDataUpdated(path, field, outcome == MetaDataWriter::Outcome::Written);
}

MetaDataWriter::Outcome LibrarianController::writeTagNow(const QString& path, int field, const QVariant& value) const
{
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (!librarian)
        return MetaDataWriter::Outcome::Failed;
    return MetaDataWriter::writeField(
        librarian->getFileFactory(), path, static_cast<MetaData::MetaDataField>(field), value);
}

void LibrarianController::keepTagEditsIn(const QString& file)
{
    QString problem;
    if (!m_deferredTags.attachJournal(file, problem))
        qCWarning(log_library).noquote() << "The tag edits kept for files in use in" << file
                                         << "were not written:" << problem
                                         << "- the journal was set aside, the files keep their tags";
    writeDeferredTags();
}

DeferredTagWrites::Outcome LibrarianController::writeKeptTag(const QString& path, int field, QVariant value) const
{
    const QString root = ulvoUtils::path::getRootFromPath(path);
    if (root == QLatin1String("/") || ulvoNfs::isNetworkPath(path))
        return writeKeptTagNow(path, field, std::move(value));
    // The drive is in use while its file's tag is written, as a job marks it:
    // an ejection waits for the write before it closes the drive's library
    // and unmounts it. Marked first, then asked: an ejection marks the drive
    // first, then waits for its users, so one of the two sees the other.
    const ulvo::refptr<JobController> jobs = jobController();
    const DriveUseGuard use(jobs.get(), root);
    if (const DevicesController* devices = devicesControllerPtr(); devices && devices->isDeviceBeingEjected(root))
        return DeferredTagWrites::Outcome::InUse; // tried again once the ejection ends
    if (!QFileInfo::exists(path))
        return isDriveAttached(root) ? writeKeptTagNow(path, field, std::move(value))
                                     : DeferredTagWrites::Outcome::InUse; // written once the drive is back
    if (!value.isValid()) {
        // The library's value of a file on a drive is in the drive's own
        // library, which opens a while after the drive comes.
        const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
        if (librarian && !librarian->getDatabaseForFilePath(path.toStdString())
            && QFileInfo(root + QString::fromStdString(librarian::Librarian::kLibraryDirectory)).isDir())
            return DeferredTagWrites::Outcome::InUse;
    }
    return writeKeptTagNow(path, field, std::move(value));
}

bool LibrarianController::isDriveAttached(const QString& root) const
{
    if (const std::shared_ptr<ulvoDeviceHotPlugger> plugger = hotPlugger())
        return plugger->drivePaths().contains(root);
    return QFileInfo(root).isDir();
}

DeferredTagWrites::Outcome LibrarianController::writeKeptTagNow(const QString& path, int field, QVariant value) const
{
    if (!value.isValid()) {
        const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
        if (!librarian)
            return DeferredTagWrites::Outcome::InUse; // asked again once there is one
        const std::shared_ptr<librarian::Track> track
            = QFileInfo::exists(path) ? librarian->findTrackByPath(path.toStdString()) : nullptr;
        if (!track) {
            qCWarning(log_library).noquote()
                << "A tag edit kept for" << path << "is dropped: its track or its file is gone";
            return DeferredTagWrites::Outcome::Gone;
        }
        value = recordTagValue(*track, field, librarian->getFunctionToGetKeyDisplayMode());
    }
    switch (writeTagNow(path, field, value)) {
    case MetaDataWriter::Outcome::Written:
        return DeferredTagWrites::Outcome::Written;
    case MetaDataWriter::Outcome::InUse:
        return DeferredTagWrites::Outcome::InUse;
    case MetaDataWriter::Outcome::OffItsDrive:
        qCWarning(log_library).noquote() << "A tag edit kept for" << path
                                         << "is dropped: the file is a link that leads off its drive";
        return DeferredTagWrites::Outcome::Gone; // not handed to a job that would try it again
    case MetaDataWriter::Outcome::Failed:
        break;
    }
    return DeferredTagWrites::Outcome::Failed;
}

QString LibrarianController::generateHistorylistTitle()
{
    return QLatin1String(kTitleNotEditedMarker) + QString::number(QDateTime::currentSecsSinceEpoch());
}

void LibrarianController::addHistorylistToPlaylistController(qint64, const QString&, int) { }

void LibrarianController::setTrackDataFactory(const ulvo::refptr<ITrackDataFactory>& factory)
{
    _trackDataFactory = factory;
}

ulvo::refptr<ITrackDataFactory> LibrarianController::trackDataFactory() const
{
    return _trackDataFactory.lock();
}

bool LibrarianController::saveLoadedTrackData()
{
    const ulvo::refptr<ITrackDataFactory> factory = _trackDataFactory.lock();
    return factory ? factory->saveCacheEntries() : false;
}

void LibrarianController::waitForEdits()
{
    _editThread.waitForDone();
}

bool LibrarianController::hasEdits()
{
    return !_editThread.waitForDone(0);
}
