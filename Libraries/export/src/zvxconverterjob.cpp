// The frame of the drive conversion for the older controller: the run, the
// legacy database's opening, wipe, save and rollback, the lists and the
// history, the drive locks and the progress.
#include "export/zvxconverterjob.h"

#include "export/zvxperformancedata.h"

#include "zvxfilemoves.h"
#include "zvxmovejournal.h"

#include "legacy/container.h"
#include "legacy/database.h"
#include "legacy/databasecheck.h"
#include "legacy/drivelock.h"
#include "legacy/drivesnapshot.h"
#include "legacy/drivetargets.h"
#include "legacy/qbedriver.h"
#include "legacy/util.h"

#include "export/packinghelper.h"
#include "library/clientpaths.h"

#include "librarian/database.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/librarywriterlock.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/translators/int64arraytranslator.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>

Q_DECLARE_LOGGING_CATEGORY(log_vantor_database)

namespace
{

const char* const kMemoFolderName = ".ZDJMEMO";
constexpr std::chrono::seconds kLegacyLockWait { 10 };

std::wstring wide(const QString& text)
{
    return Util::StringToWString(text.toStdString());
}

QString fromWide(const std::wstring& text)
{
    return QString::fromStdString(Util::WStringToString(text));
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Whether `folder` is `path` or lies above it.
bool isSameOrAbove(const QString& folder, const QString& path)
{
    const QString a = withoutTrailingSlash(QDir::cleanPath(folder));
    const QString b = withoutTrailingSlash(QDir::cleanPath(path));
    return a == b || a == QLatin1String("/") || b.startsWith(a + QLatin1Char('/'));
}

// Removes the empty folders below `folder` (hidden ones included, links
// never followed); true when `folder` itself is empty afterwards.
bool removeEmptyBelow(const QString& folder)
{
    QDir dir(folder);
    bool empty = true;
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            if (removeEmptyBelow(entry.absoluteFilePath()) && dir.rmdir(entry.fileName()))
                continue;
        }
        empty = false;
    }
    return empty;
}

} // namespace

ZvxConverterJob::ZvxConverterJob(StateMap* stateMap, std::shared_ptr<librarian::Librarian> librarian,
    std::shared_ptr<librarian::Device> device, int keyDisplayMode, std::shared_ptr<QbeDriver> qbeDriver,
    QObject* parent)
    : QObject(parent)
    , m_removeFromAnalysisQueue(
          stateMap ? stateMap->findProperty(LibraryClientPaths::kRemoveTrackFromAnalysisQueue) : nullptr)
    , m_keyDisplayMode(keyDisplayMode)
    , m_librarian(std::move(librarian))
    , m_device(std::move(device))
    , m_drive(m_device ? withoutTrailingSlash(QString::fromStdString(m_device->getPath())) : QString())
    , m_stateMap(stateMap)
    , m_qbeDriver(std::move(qbeDriver))
{
}

ZvxConverterJob::~ZvxConverterJob() = default;

void ZvxConverterJob::requestAbort()
{
    Job::requestAbort();
}

std::string ZvxConverterJob::getDevicePath() const
{
    return m_device ? m_device->getPath() : std::string();
}

void ZvxConverterJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    m_self = std::move(self);
    // The drive is released however the run ends.
    struct Release {
        ZvxConverterJob& job;
        ~Release()
        {
            if (job.m_device)
                job.releaseResource(job.m_drive);
            job.m_self.reset();
        }
    } release { *this };
    if (m_device)
        lockResource(m_drive);
    progress(0);
    if (!m_librarian || !m_device)
        return;
    setStatus(Status_Running);
    try {
        convert();
    } catch (const std::exception& error) {
        qCWarning(log_vantor_database) << "Converting" << m_drive << "stopped by an error:" << error.what();
        dropUnsavedDatabase();
        fail(QStringLiteral("Converting %1 was interrupted: %2").arg(m_drive, QString::fromUtf8(error.what())));
    } catch (...) {
        qCWarning(log_vantor_database) << "Converting" << m_drive << "stopped by an unknown error";
        dropUnsavedDatabase();
        fail(QStringLiteral("Converting %1 was interrupted.").arg(m_drive));
    }
    if (status() == Status_Running) {
        setStatus(Status_Success);
        emit incompatibleTracks(m_incompatibleTracks, m_unanalyzedTracks, m_missingTracks);
    }
}

void ZvxConverterJob::convert()
{
    m_libraryDatabase = m_device->getDatabase(librarian::NormalDatabase);
    if (!m_libraryDatabase)
        return;
    // The older controller reads drives: the computer's own library is never
    // laid out for it.
    if (m_device->isMain() || m_drive.isEmpty() || m_drive == QLatin1String("/")) {
        fail(QStringLiteral("%1 is no drive; it is not converted.").arg(m_drive));
        return;
    }
    m_rootPath = m_drive + QStringLiteral("/KESTROMDJ2/");
    m_targets = std::make_unique<Legacy::DriveTargets>(m_drive.toStdString());
    // The database's folder itself keeps the drive's rule before anything is made in it.
    if (const std::string why
        = m_targets->refusal(m_targets->databaseRoot() + Legacy::DriveTargets::kWorkspaceFolder + "/0.qbe",
            Legacy::DriveWriter::Workspace);
        !why.empty()) {
        fail(QStringLiteral("%1; the ZVX7000 database is refused.").arg(QString::fromStdString(why)));
        return;
    }
    // One writer of the drive's library at a time (packing, dropping), and
    // of the legacy database, also against the drive tools.
    std::string why;
    const std::unique_ptr<librarian::LibraryWriterLock> libraryLock
        = librarian::LibraryWriterLock::take(m_libraryDatabase->getPathToDatabase(), why);
    if (!libraryLock) {
        fail(QString::fromStdString(why));
        return;
    }
    const std::unique_ptr<Legacy::DriveLock> legacyLock = Legacy::DriveLock::take(*m_targets, kLegacyLockWait, why);
    if (!legacyLock) {
        fail(QString::fromStdString(why));
        return;
    }
    // Read before anything is written: a library that cannot be read would
    // claim no legacy track, and every one would be removed as unclaimed.
    const std::shared_ptr<librarian::TrackCollection> tracks = m_device->readAllTracks(librarian::NormalDatabase);
    if (!tracks) {
        fail(
            QStringLiteral("The library of %1 could not be read; its ZVX7000 database is left as it is.").arg(m_drive));
        return;
    }
    if (!recoverCutShortRun())
        return;
    // The lists are the database's own: a link in a list folder's place
    // (out of the drive or not) gives way to a real folder before the
    // database reads them, so nothing is read or written through it.
    if (const std::string why = m_targets->ownListFolders(); !why.empty()) {
        fail(QStringLiteral("%1; the ZVX7000 database is refused.").arg(QString::fromStdString(why)));
        std::string rolled;
        if (!m_snapshot->rollBack(rolled))
            qCWarning(log_vantor_database) << QString::fromStdString(rolled);
        return;
    }
    if (!openDatabase()) {
        if (status() == Status_Running)
            fail(QStringLiteral("The ZVX7000 database of %1 cannot be opened or made.").arg(m_drive));
        std::string rolled;
        if (!m_snapshot->rollBack(rolled))
            qCWarning(log_vantor_database) << QString::fromStdString(rolled);
        return;
    }
    removeAllTracksFromAnalysisQueue(*tracks);
    estimate(*tracks);
    getHistory();
    if (!processTracks(*tracks)) {
        // Nothing of the legacy database goes: what this run did is undone.
        resetQbeDatabase();
        dropUnsavedDatabase();
        if (status() == Status_Running)
            fail(QStringLiteral("A track of the library of %1 could not be read; its ZVX7000 database is left as "
                                "it was.")
                     .arg(m_drive));
        return;
    }
    removeOldQbeTracks();
    updateDatabase();
    // A library that could not follow the moves was rolled back: its lists
    // would name tracks the legacy database no longer holds.
    if (status() != Status_Failed) {
        processCrates();
        processPlaylists();
        reWriteHistory();
    }
    saveDatabase();
    // What was left out for a full database, a missing file or the drive's
    // rule is no success; what was converted is kept.
    if (status() == Status_Running && m_notFittedTracks > 0) {
        const auto tracks
            = [](int n) { return n == 1 ? QStringLiteral("1 track") : QStringLiteral("%1 tracks").arg(n); };
        fail(QStringLiteral("The ZVX7000 database of %1 is full: %2 did not fit; the %3 converted are kept.")
                 .arg(m_drive, tracks(m_notFittedTracks), tracks(m_convertedTracks)));
    }
    if (status() == Status_Running && m_missingTracks > 0)
        fail(QStringLiteral("The files of %1 tracks are missing from %2; they are not converted.")
                 .arg(m_missingTracks)
                 .arg(m_drive));
    if (status() == Status_Running && m_refusedTracks > 0)
        fail(QStringLiteral("%1 tracks were refused: %2").arg(m_refusedTracks).arg(m_firstRefusal));
}

void ZvxConverterJob::dropUnsavedDatabase()
{
    m_legacyDatabase.reset();
    // What the run wrote of the database may not be whole: the one before it goes back.
    std::string why;
    if (m_snapshot && !m_snapshot->rollBack(why))
        qCWarning(log_vantor_database) << QString::fromStdString(why);
    m_snapshot.reset();
}

bool ZvxConverterJob::recoverCutShortRun()
{
    m_snapshot = std::make_unique<Legacy::DriveSnapshot>(*m_targets);
    std::string why;
    switch (m_snapshot->recover(why)) {
    case Legacy::DriveSnapshot::Recovery::Nothing:
        break;
    case Legacy::DriveSnapshot::Recovery::PutBack:
        message(QStringLiteral("An earlier conversion was cut short; the ZVX7000 database before it is put back"));
        qCWarning(log_vantor_database) << "An earlier conversion of" << m_drive
                                       << "was cut short; the database before it is put back";
        break;
    case Legacy::DriveSnapshot::Recovery::Failed:
        fail(QString::fromStdString(why));
        return false;
    }
    // The moves of that run the library never followed go back.
    const QString musicFolder = m_rootPath + QStringLiteral("ZDJ_MUSIC/");
    m_journal = std::make_unique<zvxconvert::MoveJournal>(*m_targets, musicFolder,
        m_drive + QString::fromStdString(librarian::Librarian::kLibraryDirectory)
            + PackingHelper::kPathToCopyiedTracksRelativeToDatabaseLocation);
    int undone = 0;
    QString failure;
    const bool recovered = m_journal->recover(
        [this](const zvxconvert::MoveJournal::Entry& entry) {
            return !m_libraryDatabase->isTrackInDatabase(entry.to.toStdString())
                && m_libraryDatabase->isTrackInDatabase(entry.from.toStdString());
        },
        undone, failure);
    if (undone > 0) {
        message(QStringLiteral("An earlier conversion was cut short; %1 moved files are put back").arg(undone));
        qCWarning(log_vantor_database) << undone << "files an earlier conversion moved are put back";
        cleanupDirectory(musicFolder);
    }
    if (!recovered) {
        fail(
            QStringLiteral("An earlier conversion of %1 was cut short and cannot be undone: %2").arg(m_drive, failure));
        return false;
    }
    if (!m_snapshot->save(why)) {
        fail(QString::fromStdString(why));
        return false;
    }
    return true;
}

void ZvxConverterJob::removeDatabaseFolders()
{
    static_cast<void>(Util::DeleteDirectory(
        wide(m_rootPath + QLatin1String(Legacy::DriveTargets::kWorkspaceFolder) + QLatin1Char('/'))));
    for (const std::string& folder : Legacy::DriveTargets::listFolders())
        static_cast<void>(Util::DeleteDirectory(wide(m_rootPath + QString::fromStdString(folder) + QLatin1Char('/'))));
}

bool ZvxConverterJob::openDatabase()
{
    const std::wstring root = wide(QDir::toNativeSeparators(m_rootPath));
    // Checked before the open, which would make the indexes it misses.
    if (const std::string fault = Legacy::checkCatalogue(root + L"qbeWork"); !fault.empty()) {
        message(QStringLiteral("The ZVX7000 database is damaged; it is made anew"));
        qCWarning(log_vantor_database) << "The legacy database of" << m_drive
                                       << "fails its check:" << QString::fromStdString(fault) << "; made anew";
        removeDatabaseFolders();
    }
    m_legacyDatabase = std::make_unique<Legacy::Database>(root, m_qbeDriver.get(), wide(m_drive));
    if (m_legacyDatabase->isDatabaseOpen()) {
        if (const std::string fault = Legacy::checkDatabase(*m_legacyDatabase); !fault.empty()) {
            message(QStringLiteral("The ZVX7000 database is damaged; it is made anew"));
            qCWarning(log_vantor_database) << "The legacy database of" << m_drive
                                           << "fails its check:" << QString::fromStdString(fault) << "; made anew";
            m_legacyDatabase->closeDatabase();
            m_legacyDatabase.reset();
            removeDatabaseFolders();
            m_legacyDatabase = std::make_unique<Legacy::Database>(root, m_qbeDriver.get(), wide(m_drive));
        }
    }
    if (!m_legacyDatabase->isDatabaseOpen())
        return false;
    if (m_legacyDatabase->getSourceIdentifier() == 1 || m_legacyDatabase->getMasterKeys().empty())
        return true;
    // A database with tracks that this job did not write gives way to a new one.
    m_legacyDatabase->closeDatabase();
    m_legacyDatabase.reset();
    if (!removeExistingQbe())
        return false;
    m_legacyDatabase = std::make_unique<Legacy::Database>(root, m_qbeDriver.get(), wide(m_drive));
    return m_legacyDatabase->isDatabaseOpen();
}

bool ZvxConverterJob::isRemovableDriveRoot() const
{
    if (!m_device || m_device->isMain() || m_drive.isEmpty() || m_drive == QLatin1String("/"))
        return false;
    if (isSameOrAbove(m_drive, QDir::homePath()))
        return false;
    if (const std::shared_ptr<librarian::Device> computer = m_librarian->getDefaultDevice())
        if (isSameOrAbove(m_drive, QString::fromStdString(computer->getPath())))
            return false;
    return withoutTrailingSlash(ulvoUtils::path::getRootFromPath(m_drive)) == m_drive;
}

bool ZvxConverterJob::removeExistingQbe()
{
    if (aborted())
        return false;
    message(QStringLiteral("Removing old ZVX7000 database"));
    if (aborted())
        return false;
    // The walk below covers the whole drive: only ever a removable drive's.
    if (!isRemovableDriveRoot()) {
        qCWarning(log_vantor_database) << "Not wiping the legacy database of" << m_drive << ": no removable drive root";
        fail(QStringLiteral("%1 is no removable drive; its ZVX7000 database is left as it is.").arg(m_drive));
        return false;
    }
    int failures = 0;
    QDir work(m_rootPath + QStringLiteral("qbeWork/"));
    if (work.exists() && !work.removeRecursively())
        failures = 1;
    QStringList memoFolders;
    QDirIterator it(
        m_drive, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (aborted())
            return false;
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink() && info.fileName() == QLatin1String(kMemoFolderName))
            memoFolders << path;
    }
    for (const QString& folder : memoFolders) {
        if (aborted())
            return false;
        QDir memo(folder);
        if (memo.exists() && !memo.removeRecursively())
            ++failures;
    }
    return failures == 0;
}

void ZvxConverterJob::removeAllTracksFromAnalysisQueue(const librarian::TrackCollection& tracks)
{
    if (!m_removeFromAnalysisQueue)
        return;
    const std::vector<long long> ids = tracks.getData();
    if (ids.empty())
        return;
    const ulvo::refptr<Translator> translator = m_removeFromAnalysisQueue->translator();
    if (auto* array = qobject_cast<Int64ArrayTranslator*>(translator.get()))
        array->setArray(QVector<int64_t>(ids.begin(), ids.end()));
}

void ZvxConverterJob::estimate(const librarian::TrackCollection& tracks)
{
    m_trackCount = tracks.size();
    m_playlistCount = m_libraryDatabase->getLists(librarian::Playlist, librarian::NormalDatabase).size();
    m_crateCount = m_libraryDatabase->getLists(librarian::Crate, librarian::NormalDatabase).size();
    const std::uint64_t sum = m_trackCount + m_playlistCount + m_crateCount;
    m_reserveSteps = sum / 10;
    m_totalSteps = sum + m_reserveSteps + 1;
}

void ZvxConverterJob::removeOldQbeTracks()
{
    // After an abort the legacy tracks not visited yet are still the
    // hardware's: nothing of them is removed.
    if (m_oldTrackIds.isEmpty() || abortRequested())
        return;
    message(QStringLiteral("Removing old tracks from database"));
    QElapsedTimer timer;
    timer.start();
    for (const unsigned id : qAsConst(m_oldTrackIds)) {
        if (const std::shared_ptr<Legacy::Track> track = m_legacyDatabase->getTrack(id)) {
            const QString memo = fromWide(track->getMemoFilePath());
            if (!memo.isEmpty())
                QFile::remove(memo);
        }
        if (!m_legacyDatabase->DeleteTrack(id))
            qCWarning(log_vantor_database) << "Could not remove legacy track" << id;
    }
    m_oldTrackIds.clear();
    qCInfo(log_vantor_database) << "Removing old tracks took " << timer.elapsed() << " ms";
}

void ZvxConverterJob::updateDatabase()
{
    if (abortRequested()) {
        resetQbeDatabase();
        return;
    }
    if (!updateSolvaneDatabase()) {
        // The library could not follow the moves: the files go back, so that
        // the library and the drive agree again.
        resetQbeDatabase();
        setStatus(Status_Failed);
    }
}

void ZvxConverterJob::resetQbeDatabase()
{
    message(QStringLiteral("Rolling back database"));
    for (const std::wstring& path : m_addedTrackPaths) {
        const unsigned id = m_legacyDatabase->getTrackID(path);
        if (id == 0)
            continue;
        if (const std::shared_ptr<Legacy::Track> track = m_legacyDatabase->getTrack(id)) {
            const QString memo = fromWide(track->getMemoFilePath());
            if (!memo.isEmpty())
                QFile::remove(memo);
        }
        if (!m_legacyDatabase->DeleteTrack(id))
            qCWarning(log_vantor_database) << "Could not remove legacy track" << id;
    }
    if (const unsigned empty = m_legacyDatabase->getTrackID(std::wstring()))
        static_cast<void>(m_legacyDatabase->DeleteTrack(empty));
    m_addedTrackPaths.clear();
    // Every file back first; only then the folders the moves left empty go.
    for (auto it = m_moves.rbegin(); it != m_moves.rend(); ++it) {
        if (!renameWithoutReplacing(it->to, it->from))
            qCWarning(log_vantor_database) << "Could not move" << it->to << "back to" << it->from;
        else
            ++m_movesUndone;
    }
    cleanupDirectory(m_rootPath + QStringLiteral("ZDJ_MUSIC/"));
    // Every file back where the library has it: the journal is done.
    QString why;
    if (m_movesUndone == m_moves.size() && !m_journal->clear(why))
        qCWarning(log_vantor_database).noquote() << why;
    if (abortRequested())
        setStatus(Status_Aborted);
}

void ZvxConverterJob::saveDatabase()
{
    message(QStringLiteral("Finalizing ZVX7000 database"));
    const bool abortedRun = abortRequested();
    if (!abortedRun) {
        static_cast<void>(Util::DeleteDirectory(wide(m_rootPath + QStringLiteral(".RECENT/"))));
        if (!m_legacyDatabase->setSourceIdentifier(1, 0, 1))
            qCWarning(log_vantor_database) << "Could not mark the legacy database of" << m_drive;
    }
    const bool saved = m_legacyDatabase->SaveDatabase();
    const bool closed = m_legacyDatabase->closeDatabase() == 0;
    m_legacyDatabase.reset();
    // Never left behind failing its check: the database before the run stays instead.
    std::string fault;
    if (saved && closed) {
        const std::wstring root = wide(QDir::toNativeSeparators(m_rootPath));
        fault = Legacy::checkCatalogue(root + L"qbeWork");
        if (fault.empty()) {
            Legacy::Database written(root, m_qbeDriver.get(), wide(m_drive));
            fault = Legacy::checkDatabase(written);
            written.closeDatabase();
        }
        // The check's open lays out the recent list again: the run had it gone.
        if (!abortedRun)
            static_cast<void>(Util::DeleteDirectory(wide(m_rootPath + QStringLiteral(".RECENT/"))));
    }
    std::string why;
    if (!saved || !closed || !fault.empty()) {
        qCWarning(log_vantor_database) << "The legacy database of" << m_drive << "could not be saved"
                                       << QString::fromStdString(fault);
        if (!m_snapshot->rollBack(why))
            qCWarning(log_vantor_database) << QString::fromStdString(why);
        fail(fault.empty() ? QStringLiteral("The ZVX7000 database of %1 could not be saved.").arg(m_drive)
                           : QStringLiteral("The ZVX7000 database of %1 fails its check (%2); the one before is kept.")
                                 .arg(m_drive, QString::fromStdString(fault)));
    } else if (!m_snapshot->commit(why)) {
        fail(QString::fromStdString(why));
    }
    m_snapshot.reset();
    progress(m_totalSteps);
}

void ZvxConverterJob::cleanupDirectory(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink())
        return;
    if (removeEmptyBelow(folder))
        QDir(folder).removeRecursively();
}

// ---- History, crates, playlists -------------------------------------------

void ZvxConverterJob::getHistory()
{
    message(QStringLiteral("Getting ZVX7000 history"));
    Legacy::Container& history = m_legacyDatabase->getHistory();
    for (std::int64_t i = 0; i < history.numberOfTracks(); ++i)
        if (const std::shared_ptr<Legacy::Track> track = history.getTrack(static_cast<unsigned>(i)))
            m_historyTrackPaths.push_back(track->getStringMetadataValue(Legacy::Track::Path) + track->fileName());
}

void ZvxConverterJob::reWriteHistory()
{
    if (aborted() || m_historyTrackPaths.empty())
        return;
    message(QStringLiteral("Re-writing ZVX7000 history"));
    m_legacyDatabase->getRecent().tracks().clear();
    Legacy::Container& history = m_legacyDatabase->getHistory();
    history.tracks().clear();
    for (const std::wstring& path : m_historyTrackPaths)
        if (const unsigned id = m_legacyDatabase->getTrackID(path))
            history.tracks().push_back(id);
    if (!history.storeContainer())
        qCWarning(log_vantor_database) << "Failed to store the history.";
}

unsigned ZvxConverterJob::legacyIdOf(const librarian::Track& track, const char* missWarning) const
{
    const QString path = QDir::cleanPath(QString::fromStdString(track.getAbsoluteFilePath()));
    const auto found = m_trackIdsByPath.constFind(path.toStdString());
    if (found != m_trackIdsByPath.constEnd())
        return found.value();
    qCWarning(log_vantor_database) << missWarning << path;
    return 0;
}

void ZvxConverterJob::processCrates()
{
    if (aborted())
        return;
    const std::wstring folder = m_legacyDatabase->getRootCrate().path();
    if (QFileInfo::exists(fromWide(folder)) && !Util::DeleteDirectory(folder))
        qCWarning(log_vantor_database) << "Failed to remove old .CRATE dir";
    m_legacyDatabase->crateTree().rescan();
    std::vector<std::shared_ptr<librarian::List>> crates
        = m_device->getLists(librarian::Crate, librarian::NormalDatabase);
    if (crates.empty())
        return;
    std::sort(crates.begin(), crates.end(),
        [](const auto& a, const auto& b) { return a->_id.getValue() < b->_id.getValue(); });
    message(QStringLiteral("%1 crates remaining").arg(m_crateCount));
    // Tree order: a crate right after its parent, before the parent's next sibling.
    std::map<std::vector<std::string>, std::size_t> positionByPath;
    for (std::size_t k = 0; k < crates.size(); ++k)
        positionByPath[crates[k]->getListPath()] = k;
    std::vector<std::vector<std::string>> paths;
    for (const auto& entry : positionByPath)
        paths.push_back(entry.first);
    std::vector<Legacy::Container*> parents { &m_legacyDatabase->getRootCrate() };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Legacy::Container* crate = processCrate(crates[positionByPath[paths[i]]], parents.back());
        if (i + 1 < paths.size()) {
            const std::size_t depth = paths[i].size();
            const std::size_t next = paths[i + 1].size();
            if (next > depth)
                parents.push_back(crate);
            for (std::size_t pop = next; pop < depth && parents.size() > 1; ++pop)
                parents.pop_back();
        }
        progress(m_trackCount + m_reserveSteps + i + 1);
        message(QStringLiteral("%1 crates remaining").arg(m_crateCount - std::min<std::uint64_t>(m_crateCount, i + 1)));
    }
}

Legacy::Container* ZvxConverterJob::processCrate(
    const std::shared_ptr<librarian::List>& list, Legacy::Container* parent)
{
    if (!parent || !list)
        return nullptr;
    const std::shared_ptr<librarian::TrackCollection> tracks
        = list->getTrackCollection(librarian::DatabaseInterruptor());
    const std::wstring name = zvxconvert::legacyListName(Util::StringToWString(list->getTitle()));
    if (!Legacy::Container::isValidName(name))
        return nullptr;
    // Adding fails when the parent holds that name already: the crates merge.
    static_cast<void>(parent->addCrate(name));
    Legacy::Container* crate = m_legacyDatabase->getCrate(parent->path() + name + Util::getSeparator(), name);
    if (!crate || !tracks)
        return crate;
    // A crate's collection holds the crates of that path of every library:
    // only the drive's own tracks go to the drive.
    for (std::size_t i = 0; i < tracks->size(); ++i)
        if (const std::shared_ptr<librarian::Track> track = tracks->getTrackAt(i))
            if (track->getDatabase().lock() == m_libraryDatabase)
                if (const unsigned id = legacyIdOf(*track, "Track not found in whole collection"))
                    crate->addTrack(id);
    if (crate->storeContainer())
        ++m_cratesWritten;
    else
        qCWarning(log_vantor_database) << "Failed to store crate.";
    return crate;
}

void ZvxConverterJob::processPlaylists()
{
    if (aborted())
        return;
    const std::wstring folder = wide(m_rootPath + QStringLiteral(".PLAYLIST/"));
    if (QFileInfo::exists(fromWide(folder)) && !Util::DeleteDirectory(folder))
        qCWarning(log_vantor_database) << "Failed to remove old .PLAYLIST dir";
    m_legacyDatabase->playlists().clear();
    std::vector<std::shared_ptr<librarian::List>> lists
        = m_device->getLists(librarian::Playlist, librarian::NormalDatabase);
    if (lists.empty())
        return;
    std::sort(
        lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a->_id.getValue() < b->_id.getValue(); });
    message(QStringLiteral("%1 playlists remaining").arg(m_playlistCount));
    std::uint64_t n = 0;
    for (const std::shared_ptr<librarian::List>& list : lists) {
        if (list && !list->isFolder()) {
            const std::shared_ptr<librarian::TrackCollection> tracks
                = list->getTrackCollection(librarian::DatabaseInterruptor());
            const std::wstring name = zvxconvert::legacyListName(Util::StringToWString(list->getTitle()));
            // The database's own container: it stores it again when it saves.
            Legacy::Container* playlist = nullptr;
            if (Legacy::Container::isValidName(name)) {
                if (!m_legacyDatabase->getPlaylist(name))
                    static_cast<void>(m_legacyDatabase->addPlaylist(name));
                for (Legacy::Container& held : m_legacyDatabase->playlists())
                    if (held.getName() == name) {
                        playlist = &held;
                        break;
                    }
            }
            if (playlist && tracks) {
                // The last list of a name decides its tracks.
                playlist->tracks().clear();
                for (std::size_t i = 0; i < tracks->size(); ++i)
                    if (const std::shared_ptr<librarian::Track> track = tracks->getTrackAt(i))
                        if (const unsigned id = legacyIdOf(*track, "Track not found in whole track collection"))
                            playlist->tracks().push_back(id);
                if (playlist->storeContainer())
                    ++m_playlistsWritten;
                else
                    qCWarning(log_vantor_database) << "Failed to store playlist.";
            }
        }
        ++n;
        progress(m_trackCount + m_reserveSteps + m_crateCount + n + 1);
        message(QStringLiteral("%1 playlists remaining").arg(m_playlistCount - std::min(m_playlistCount, n)));
    }
}

// ---- Status, progress, locks -------------------------------------------------

bool ZvxConverterJob::abortRequested() const
{
    return Job::shouldAbort(m_self).load();
}

bool ZvxConverterJob::aborted()
{
    if (!abortRequested())
        return false;
    setStatus(Status_Aborted);
    return true;
}

void ZvxConverterJob::fail(const QString& text)
{
    setError(QStringLiteral("ZVX7000 export failed"), text);
    setStatus(Status_Failed);
}

void ZvxConverterJob::progress(std::uint64_t numerator)
{
    reportProgress(m_self,
        static_cast<float>(std::min(numerator, m_totalSteps))
            / static_cast<float>(std::max<std::uint64_t>(1, m_totalSteps)));
}

void ZvxConverterJob::message(const QString& text)
{
    reportProgressMessage(m_self, text);
}

void ZvxConverterJob::lockResource(const QString& path)
{
    m_driveLocks.lock(resourceLockInterface(), m_self, path);
}

void ZvxConverterJob::releaseResource(const QString& path)
{
    m_driveLocks.release(resourceLockInterface(), m_self, path);
}
