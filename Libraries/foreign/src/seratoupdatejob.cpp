#include "foreign/seratoupdatejob.h"

#include "foreign/formats/filelocation.h"
#include "foreign/foundfilename.h"

#include "library/libraryaccess/databaseutilities.h"
#include "library/libraryaccess/trackfilereader.h"

#include "librarian/database.h"
#include "librarian/database/transaction.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/errorcode.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/listtype.h"
#include "librarian/lists/list.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "devices/ulvodevicehotplugger.h"

#include "state/statemap.h"

#include "foreign/foreignlogging.h"
#include "foreign/supportedfiletypes.h"
#include "foreign/foreigntempo.h"
#include "foreign/mirrorlock.h"
#include "ulvo/filelisting.h"
#include "ulvo/freedheap.h"
#include "ulvo/key.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegExp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>

namespace
{

constexpr std::size_t kBatchSize = 1024;

// The file a Serato path of the library at `root` names, in one spelling:
// "." and ".." and doubled separators resolved where the file stays below
// the root (a path leading out of a drive stays as written, for the mirror
// to refuse), the name as the file system spells it
// (foreign::spellingOnDisk). Empty, with `refusal` saying why, where it can
// name no file (foreign::refusalOfBytes).
QString pathOfText(const std::string& utf8, const std::string& root, QString* refusal = nullptr)
{
    const QByteArray bytes = QByteArray::fromStdString(utf8);
    if (QString why = foreign::refusalOfBytes(bytes); !why.isEmpty()) {
        if (refusal)
            *refusal = std::move(why);
        return {};
    }
    const QString written = QString::fromUtf8(bytes);
    const QString resolved = QDir::cleanPath(written);
    const QString folder = QDir::cleanPath(QString::fromStdString(root));
    const bool below = folder == QLatin1String("/") || resolved.startsWith(folder + QLatin1Char('/'));
    return foreign::spellingOnDisk(below ? resolved : written);
}

// The file a track record's "pfil" names (pathOfText, below its library's root).
QString pathOfFile(const SeratoDB::SeratoFile& file, QString* refusal = nullptr)
{
    const std::string absolute = file.stringField(SeratoDB::SeratoFile::FilePath, nullptr, true);
    const std::string relative = file.stringField(SeratoDB::SeratoFile::FilePath, nullptr, false);
    const std::string root = absolute.size() >= relative.size()
            && absolute.compare(absolute.size() - relative.size(), relative.size(), relative) == 0
        ? absolute.substr(0, absolute.size() - relative.size())
        : std::string("/");
    return pathOfText(absolute, root, refusal);
}

// The leading decimal number, as the C locale reads it.
std::optional<float> leadingNumber(const std::string& text)
{
    const char* begin = text.data();
    const char* const end = text.data() + text.size();
    while (begin != end && (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r'))
        ++begin;
    float value = 0.0f;
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (error != std::errc() || stop == begin || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void setText(librarian::MetaDataTextColumn& column, const std::string& text)
{
    if (!text.empty())
        column.setValue(text);
}

} // namespace

// The Serato mirrors a run writes: each one's writer lock, taken before the
// mirror is read, and a transaction on each, begun before the first write and
// committed with the others once the whole run is in. Each mirror is kept
// whole or not at all; a kill between two commits keeps the first mirror new
// and the second as it was.
class SeratoUpdateJob::MirrorWrites
{
public:
    // Empty once `mirror` (if any) is locked, else why it could not be.
    std::string lock(const std::shared_ptr<librarian::Database>& mirror)
    {
        if (!mirror || held(*mirror))
            return {};
        std::string why;
        std::unique_ptr<librarian::LibraryWriterLock> taken = foreign::lockMirror(mirror, why);
        if (!taken)
            return why.empty() ? std::string("its writer lock could not be taken") : why;
        m_held.push_back(Held { mirror, std::move(taken), nullptr });
        return {};
    }

    // A transaction on every locked mirror without one; empty or why not.
    std::string begin()
    {
        for (Held& held : m_held) {
            if (held.transaction)
                continue;
            try {
                held.transaction = std::make_unique<librarian::Database::Transaction>(held.mirror);
            } catch (const librarian::exception& error) {
                return error.what();
            }
        }
        return {};
    }

    // A mirror first met while the tracks go in: locked and begun at once.
    std::string hold(const std::shared_ptr<librarian::Database>& mirror)
    {
        const std::string why = lock(mirror);
        return why.empty() ? begin() : why;
    }

    // Commits each in the order locked; empty, or the first failure (the
    // mirrors after it are rolled back). The locks stay.
    std::string commit()
    {
        std::string why;
        for (Held& held : m_held) {
            if (!held.transaction)
                continue;
            if (!why.empty()) {
                static_cast<void>(held.transaction->rollback());
            } else if (const librarian::EErrorCode code = held.transaction->commit(); code != librarian::Ok) {
                why = "the mirror " + held.mirror->getPathToDatabase() + " refused to keep it (error "
                    + std::to_string(static_cast<int>(code)) + ")";
            }
            held.transaction.reset();
        }
        return why;
    }

    // The crates of every mirror held but those of `kept`; Ok or the first failure.
    librarian::EErrorCode removeCrates(const std::vector<std::shared_ptr<librarian::Database>>& kept) const
    {
        for (const Held& held : m_held) {
            if (std::find(kept.begin(), kept.end(), held.mirror) != kept.end())
                continue;
            const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
                = held.mirror->getDatabaseConnectionMetaData();
            const librarian::EErrorCode code
                = connection ? librarian::List::removeAll(librarian::Crate, *connection) : librarian::NoConnection;
            if (code != librarian::Ok)
                return code;
        }
        return librarian::Ok;
    }

    std::vector<std::shared_ptr<librarian::Database>> mirrors() const
    {
        std::vector<std::shared_ptr<librarian::Database>> all;
        for (const Held& held : m_held)
            all.push_back(held.mirror);
        return all;
    }

    void rollback()
    {
        for (Held& held : m_held)
            if (held.transaction) {
                static_cast<void>(held.transaction->rollback());
                held.transaction.reset();
            }
    }

private:
    struct Held {
        std::shared_ptr<librarian::Database> mirror;
        std::unique_ptr<librarian::LibraryWriterLock> lock;
        // Ends before the lock goes.
        std::unique_ptr<librarian::Database::Transaction> transaction;
    };

    bool held(const librarian::Database& mirror) const
    {
        return std::any_of(
            m_held.begin(), m_held.end(), [&](const Held& held) { return held.mirror.get() == &mirror; });
    }

    std::vector<Held> m_held;
};

SeratoUpdateJob::SeratoUpdateJob(const std::shared_ptr<librarian::Librarian>& librarian,
    ulvo::refptr<StateMap> stateMap, QStringList supportedFileTypes,
    const std::shared_ptr<ulvoDeviceHotPlugger>& hotPlugger)
    : m_librarian(librarian)
    , m_stateMap(std::move(stateMap))
    , m_supportedFileTypes(std::move(supportedFileTypes))
    , m_hotPlugger(hotPlugger)
{
    setStatus(Status_New);
}

SeratoUpdateJob::~SeratoUpdateJob() = default;

void SeratoUpdateJob::requestAbort()
{
    Job::requestAbort();
    m_tagPass.requestAbort();
}

bool SeratoUpdateJob::aborted() const
{
    return shouldAbort(m_self).load();
}

SeratoUpdateJob::Summary SeratoUpdateJob::summary() const
{
    const std::lock_guard<std::mutex> lock(m_summaryMutex);
    return m_summary;
}

void SeratoUpdateJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    m_self = self;
    setStatus(Status_Running);
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    std::optional<librarian::Librarian::ImportRunning> importRunning;
    if (librarian)
        importRunning.emplace(*librarian);
    qCInfo(log_vantor_serato).noquote() << "Update job started at"
                                        << QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    QElapsedTimer timer;
    timer.start();
    if (librarian)
        process(*librarian);
    qCInfo(log_vantor_serato).noquote() << "Update took" << timer.elapsed() << "miliseconds";
    qCInfo(log_vantor_serato).noquote() << "Update job finished at"
                                        << QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    m_pendingTracks.clear();
    m_pendingEntries.clear();
    m_paths = Paths();
    m_keptIds = std::vector<long long>();
    m_respelledIds.clear();
    m_prior.clear();
    m_tagPass.clear();
    // The mirrors' locks go once the tag pass wrote its marks.
    m_writes.reset();
    m_self.reset();
}

void SeratoUpdateJob::process(librarian::Librarian& librarian)
{
    const std::shared_ptr<ulvoDeviceHotPlugger> hotPlugger = m_hotPlugger.lock();
    if (!hotPlugger) {
        setStatus(Status_Failed);
        return;
    }
    Libraries libraries;
    if (!chooseRecords(librarian, libraries))
        return;
    for (const std::shared_ptr<SeratoDB::SeratoDatabase>& library : libraries) {
        m_damagedCrates += library->damagedCrates();
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        m_summary.missingCrates += library->missingCrates();
    }
    noteCompleteness();
    m_writes = std::make_unique<MirrorWrites>();
    // One import into each mirror at a time, also across processes: every
    // mirror known now is locked before it is read.
    if (!lockMirrors(librarian))
        return;
    std::vector<long long> allIds;
    if (!loadMirror(librarian, allIds)) {
        fail(QStringLiteral("the mirror's tracks could not be read"));
        return;
    }
    const bool kept = importAll(librarian, libraries, allIds);
    // The second read may have found a track list changed.
    noteCompleteness();
    if (!kept) {
        m_writes->rollback();
        m_prior.restore();
        // Nothing of the run stays: neither do its counts, its changes in memory, nor its records in the caches.
        {
            const std::lock_guard<std::mutex> lock(m_summaryMutex);
            m_summary.added = m_summary.found = m_summary.removed = m_summary.crates = 0;
            m_summary.refusedTracks = m_summary.skippedEntries = m_summary.skippedCrates = 0;
        }
        m_keptIds = std::vector<long long>();
        librarian.cleanupStailCache();
        if (status() == Status_Running)
            setStatus(Status_Failed);
        return;
    }
    // The path map and the crates' records were the job thread's; the tag pass
    // allocates on threads of its own, which cannot reuse them.
    m_paths = Paths();
    ulvoUtils::memory::returnFreedHeap();
    updateMetadata();
}

void SeratoUpdateJob::noteCompleteness()
{
    const std::lock_guard<std::mutex> lock(m_summaryMutex);
    m_summary.complete = m_complete;
    m_summary.damagedCrates = m_damagedCrates;
}

void SeratoUpdateJob::fail(const QString& why)
{
    qCWarning(log_vantor_database).noquote() << "Unable to import the Serato libraries:" << why;
    setError(QStringLiteral("Serato libraries not imported"),
        QStringLiteral("The Serato libraries were not imported: %1. Nothing was imported or removed.").arg(why));
    setStatus(Status_Failed);
}

bool SeratoUpdateJob::lockMirrors(librarian::Librarian& librarian)
{
    std::vector<std::shared_ptr<librarian::Database>> mirrors;
    for (const std::shared_ptr<librarian::Device>& device : librarian.getDevices())
        for (const std::shared_ptr<librarian::Database>& database :
            device ? device->getDatabases() : std::vector<std::shared_ptr<librarian::Database>>())
            if (database && database->isSeratoDatabase())
                mirrors.push_back(database);
    // In one order in every process.
    std::sort(mirrors.begin(), mirrors.end(),
        [](const auto& a, const auto& b) { return a->getPathToDatabase() < b->getPathToDatabase(); });
    for (const std::shared_ptr<librarian::Database>& mirror : mirrors)
        if (const std::string why = m_writes->lock(mirror); !why.empty()) {
            fail(QString::fromStdString(why));
            return false;
        }
    return true;
}

bool SeratoUpdateJob::importAll(
    librarian::Librarian& librarian, const Libraries& libraries, std::vector<long long>& allIds)
{
    try {
        if (const std::string why = m_writes->begin(); !why.empty()) {
            fail(QString::fromStdString(why));
            return false;
        }
        if (!importTracks(librarian, libraries))
            return false;
        // A track list not read whole is no success: nothing of the run is kept.
        if (!m_damaged.isEmpty()) {
            qCWarning(log_vantor_database).noquote() << "Serato library not read whole:" << m_damaged;
            setError(QStringLiteral("Serato library not read whole"),
                QStringLiteral("The Serato library could not be read whole (%1); nothing was imported or removed.")
                    .arg(m_damaged));
            setStatus(Status_Failed);
            return false;
        }
        reportProgress(m_self, 1.0f / 3.0f);
        reportProgressMessage(m_self, QStringLiteral("Creating crate structure"));
        if (aborted()) {
            setStatus(Status_Aborted);
            return false;
        }
        if (m_damagedCrates > 0)
            qCWarning(log_vantor_database)
                << m_damagedCrates << "Serato crates could not be read: each keeps what the mirror held";
        if (!rebuildCrates(librarian, libraries))
            return false;
        if (aborted())
            setStatus(Status_Aborted);
        if (status() != Status_Running)
            return false;
        // Last before the commit, the tracks gone from the libraries (the
        // library forgets them once the commit keeps their removal). Once
        // tracks were removed the run is kept whatever asks it to stop.
        if (!removeVanishedTracks(librarian, allIds))
            return false;
        if (const std::string why = m_writes->commit(); !why.empty()) {
            qCWarning(log_vantor_database).noquote()
                << "Unable to keep the Serato import:" << QString::fromStdString(why);
            setError(QStringLiteral("Serato libraries not imported"),
                QStringLiteral("The Serato libraries were not imported: %1.").arg(QString::fromStdString(why)));
            setStatus(Status_Failed);
            return false;
        }
    } catch (const librarian::exception& error) {
        fail(QString::fromUtf8(error.what()));
        return false;
    }
    // The rows showing a track that took its file's name read it again now
    // that the commit kept it.
    if (!m_respelledIds.empty())
        librarian.notifyTrackChangeObserversTrackChanged(m_respelledIds, false);
    return true;
}

bool SeratoUpdateJob::loadMirror(librarian::Librarian& librarian, std::vector<long long>& allIds)
{
    const std::shared_ptr<librarian::TrackCollection> collection
        = librarian.getAllTracksOfSeratoDatabase(librarian::TrackOrdering());
    if (!collection || !collection->isComplete())
        return false;
    allIds = collection->getData();
    std::unordered_map<std::string, long long> stored;
    stored.reserve(allIds.size());
    for (std::size_t i = 0; i < collection->size(); ++i) {
        const std::shared_ptr<librarian::Track> track = collection->getTrackAt(i);
        if (!track)
            return false;
        stored.emplace(track->getAbsoluteFilePath(), track->getUniversalId());
    }
    // Beside the records the first read chose: the track of the file's name,
    // or, where the stored name is no file's, of another spelling of it
    // (imports once stored every name composed), which takes the file's.
    for (auto& [path, entry] : m_paths) {
        auto found = stored.find(path);
        const bool exact = found != stored.end();
        if (!exact)
            found = foreign::storedUnderASpelling(stored, path);
        if (found == stored.end())
            continue;
        entry.id = found->second;
        entry.inMirror = true;
        entry.respelled = !exact;
        stored.erase(found);
    }
    m_keptIds.reserve(allIds.size());
    librarian.cleanupStailCache();
    return true;
}

bool SeratoUpdateJob::chooseRecords(librarian::Librarian& librarian, Libraries& libraries)
{
    const std::shared_ptr<ulvoDeviceHotPlugger> hotPlugger = m_hotPlugger.lock();
    std::vector<std::string> locations;
    for (const QString& drive : hotPlugger ? hotPlugger->drivePaths() : QStringList())
        locations.push_back(drive.toStdString());
    const std::shared_ptr<librarian::Device> device = librarian.getDefaultDevice();
    if (!device) {
        qCWarning(log_vantor_database)
            << "Failed to retrieve default device from Librarian. Interrupting Serato database import.";
        reportProgress(m_self, 1.0f);
        setStatus(Status_Failed);
        return false;
    }
    const std::filesystem::path deviceRoot(device->getPath());
    locations.emplace_back("/");
    reportProgress(m_self, 0.000001f);
    reportProgressMessage(m_self, QStringLiteral("Calculating..."));

    const QRegExp filter = ulvoUtils::file::regularExpressionFromFileExtensions(m_supportedFileTypes);
    m_paths.max_load_factor(1.0f);
    for (const std::string& location : locations) {
        if (aborted()) {
            setStatus(Status_Aborted);
            return false;
        }
        const std::string text = std::filesystem::path(location).compare(deviceRoot) == 0 ? std::string() : location;
        const auto library = static_cast<std::uint32_t>(libraries.size());
        std::uint32_t record = 0;
        std::shared_ptr<SeratoDB::SeratoDatabase> database
            = m_seratoManager.streamDatabase(text.c_str(), [&](const SeratoDB::SeratoFile& file) {
                  QString refusal;
                  const QString path = pathOfFile(file, &refusal);
                  if (!refusal.isEmpty())
                      qCWarning(log_vantor_database).noquote() << "A track's path" << refusal.left(512);
                  if (!file.path().empty() && !path.isEmpty() && filter.exactMatch(path)) {
                      Entry& entry = m_paths[path.toStdString()];
                      m_fileCount += entry.chosen ? 0 : 1;
                      if (entry.chosen) {
                          const std::lock_guard<std::mutex> lock(m_summaryMutex);
                          ++m_summary.repeatedTracks;
                      }
                      entry.chosen = true;
                      entry.library = library;
                      entry.record = record;
                  } else {
                      const std::lock_guard<std::mutex> lock(m_summaryMutex);
                      ++m_summary.unsupportedTracks;
                  }
                  ++record;
                  return !aborted();
              });
        if (!database)
            continue;
        m_complete = m_complete && database->isComplete();
        if (database->areTracksDamaged() && m_damaged.isEmpty())
            m_damaged = QString::fromStdString(database->damage());
        if (record > 0 && !text.empty())
            ensureLibrarianHasSeratoDatabaseForPath(librarian, text);
        libraries.push_back(std::move(database));
    }
    if (aborted()) {
        setStatus(Status_Aborted);
        return false;
    }
    return true;
}

void SeratoUpdateJob::ensureLibrarianHasSeratoDatabaseForPath(librarian::Librarian& librarian, const std::string& path)
{
    static_cast<void>(librarian.getOrCreateDatabaseForDatabaseRootPath(std::filesystem::path(path)));
}

bool SeratoUpdateJob::importTracks(librarian::Librarian& librarian, const Libraries& libraries)
{
    m_pendingTracks.clear();
    m_pendingTracks.reserve(kBatchSize);
    m_pendingEntries.reserve(kBatchSize);
    std::uint64_t n = 0;
    for (std::uint32_t library = 0; library < libraries.size(); ++library) {
        std::uint32_t record = 0;
        libraries[library]->streamTracksAgain([&](const SeratoDB::SeratoFile& file) {
            if (aborted())
                return false;
            const std::uint32_t at = record++;
            const QString path = pathOfFile(file);
            if (file.path().empty() || path.isEmpty())
                return true;
            const auto found = m_paths.find(path.toStdString());
            if (found == m_paths.end() || !found->second.chosen || found->second.library != library
                || found->second.record != at)
                return true;
            ++n;
            Entry& entry = found->second;
            if (entry.inMirror) {
                if (entry.respelled && !takeFileName(librarian, entry.id, path))
                    return false;
                m_keptIds.push_back(entry.id);
                const std::lock_guard<std::mutex> lock(m_summaryMutex);
                ++m_summary.found;
            } else {
                // Each new track comes with its analysis record, one not analysed yet.
                m_pendingTracks.emplace_back(
                    createNewTrack(file, librarian), std::make_shared<librarian::PerformanceData>());
                m_pendingEntries.push_back(&entry);
            }
            setProgressForStep(StepTracks, static_cast<float>(n) / static_cast<float>(m_fileCount));
            reportProgressMessage(m_self, QStringLiteral("%1 remaining").arg(m_fileCount - n));
            if (m_pendingTracks.size() == kBatchSize)
                flushPendingTracks(librarian);
            return status() == Status_Running;
        });
        if (aborted() && status() == Status_Running)
            setStatus(Status_Aborted);
        if (status() != Status_Running)
            return false;
    }
    flushPendingTracks(librarian);
    if (status() != Status_Running)
        return false;
    if (n != m_fileCount) {
        // A track list that changed between the two reads: what was not met again is not taken as gone.
        m_complete = false;
        if (m_damaged.isEmpty())
            m_damaged = QStringLiteral("a track list changed while it was read");
    }
    return true;
}

bool SeratoUpdateJob::takeFileName(librarian::Librarian& librarian, long long id, const QString& path)
{
    const std::shared_ptr<librarian::Track> track = librarian.getTrackByUniversalId(id);
    m_prior.keep(track);
    const librarian::EErrorCode code
        = track ? foreign::takeFileName(*track, path.toStdString(), false) : librarian::TrackNotValid;
    if (code == librarian::Ok) {
        m_respelledIds.push_back(id);
        return true;
    }
    fail(QStringLiteral("the mirror refused the new name of %1 (error %2)").arg(path).arg(static_cast<int>(code)));
    return false;
}

void SeratoUpdateJob::flushPendingTracks(librarian::Librarian& librarian)
{
    if (m_pendingTracks.empty())
        return;
    if (aborted()) {
        setStatus(Status_Aborted);
        return;
    }
    // A track goes into the mirror of its drive: one the run did not lock
    // yet (a drive whose mirror was made for it) is locked and begun first.
    for (const auto& [track, performanceData] : m_pendingTracks)
        if (const std::string why
            = m_writes->hold(librarian.getOrCreateSeratoDatabaseForFilePath(track->getAbsoluteFilePath()));
            !why.empty()) {
            fail(QString::fromStdString(why));
            return;
        }
    std::vector<librarian::RefusedTrack> refused;
    const librarian::EErrorCode code = librarian.addTracksWithPerformanceData(
        m_pendingTracks, librarian::SeratoDatabase, librarian::DatabaseInterruptor(), &refused);
    // A mirror that refused some records has stored the others.
    if (code != librarian::Ok && (refused.empty() || refused.front().error != code)) {
        fail(QStringLiteral("the mirror refused its new tracks (error %1)").arg(code));
        return;
    }
    std::size_t added = 0;
    for (std::size_t i = 0; i < m_pendingTracks.size(); ++i) {
        const librarian::Track& track = *m_pendingTracks[i].first;
        if (track._id.isNull())
            continue;
        m_pendingEntries[i]->id = track.getUniversalId();
        m_keptIds.push_back(m_pendingEntries[i]->id);
        ++added;
    }
    for (const librarian::RefusedTrack& record : refused)
        qCWarning(log_vantor_database).noquote()
            << "A Serato track the mirror cannot hold is passed over:" << QString::fromStdString(record.path);
    {
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        m_summary.added += added;
        m_summary.refusedTracks += refused.size();
    }
    m_pendingTracks.clear();
    m_pendingEntries.clear();
    // The library's caches keep what a weak reference of theirs points at: let the batch's records go.
    librarian.cleanupStailCache();
}

bool SeratoUpdateJob::removeVanishedTracks(librarian::Librarian& librarian, std::vector<long long>& allIds)
{
    std::vector<long long> kept = m_keptIds;
    std::sort(allIds.begin(), allIds.end());
    std::sort(kept.begin(), kept.end());
    std::vector<long long> vanished;
    std::set_difference(allIds.begin(), allIds.end(), kept.begin(), kept.end(), std::back_inserter(vanished));
    if (vanished.empty())
        return true;
    if (!librarian.removeTracks(vanished)) {
        fail(QStringLiteral("the tracks gone from the Serato libraries could not be removed"));
        return false;
    }
    const std::lock_guard<std::mutex> lock(m_summaryMutex);
    m_summary.removed += vanished.size();
    return true;
}

namespace
{

std::vector<std::string> childTitlePath(const std::vector<std::string>& parentPath, const SeratoDB::SeratoCrate& crate)
{
    std::vector<std::string> titlePath = parentPath;
    titlePath.push_back(librarian::List::replacePathSeperator(crate.cleanedCrateName()));
    return titlePath;
}

// The title paths of the crates of the tree that could not be read.
void collectDamaged(const std::vector<std::shared_ptr<SeratoDB::SeratoCrate>>& crates,
    const std::vector<std::string>& parentPath, std::vector<std::vector<std::string>>& out)
{
    for (const std::shared_ptr<SeratoDB::SeratoCrate>& crate : crates) {
        const std::vector<std::string> titlePath = childTitlePath(parentPath, *crate);
        if (crate->isDamaged())
            out.push_back(titlePath);
        collectDamaged(crate->childCrates(), titlePath, out);
    }
}

} // namespace

bool SeratoUpdateJob::rebuildCrates(librarian::Librarian& librarian, const Libraries& libraries)
{
    // What each crate that could not be read held in the mirrors, before
    // the crates go: it is built again as it was.
    m_keptCrates.clear();
    std::vector<std::vector<std::string>> damaged;
    for (const std::shared_ptr<SeratoDB::SeratoDatabase>& library : libraries)
        collectDamaged(library->crates(), {}, damaged);
    for (const std::vector<std::string>& titlePath : damaged) {
        if (m_keptCrates.count(titlePath))
            continue;
        KeptCrate& kept = m_keptCrates[titlePath];
        for (const std::shared_ptr<librarian::Database>& mirror : m_writes->mirrors()) {
            const auto connection = mirror->getDatabaseConnectionMetaData();
            librarian::List list;
            if (!connection
                || librarian::List::findByPath(*connection, librarian::Crate, titlePath, list) != librarian::Ok)
                continue;
            std::vector<librarian::ListTrackList::Pointer> entries;
            if (const librarian::EErrorCode code = librarian::ListTrackList::findAllByListIdOrderedByPlayOrder(
                    *connection, list.getId(), librarian::Crate, entries);
                code != librarian::Ok) {
                fail(QStringLiteral("the crate %1 could not be read from the mirror (error %2)")
                         .arg(QString::fromStdString(
                             librarian::List::convertFromVectorListPathToStringListPath(titlePath)))
                         .arg(code));
                return false;
            }
            kept.mirrors.push_back(mirror);
            for (const librarian::ListTrackList::Pointer& entry : entries)
                if (entry && entry->getUniversalId() > 0)
                    kept.ids.push_back(entry->getUniversalId());
        }
    }
    // A library whose crate list could not be read keeps every crate of its
    // own mirror: which of them it still has is not known.
    std::vector<std::shared_ptr<librarian::Database>> untouched;
    for (const std::shared_ptr<SeratoDB::SeratoDatabase>& library : libraries)
        if (library->isCrateListDamaged())
            if (const std::shared_ptr<librarian::Database> mirror
                = librarian.getSeratoDatabaseForFilePath(library->root()))
                untouched.push_back(mirror);
    // On each mirror's own connection: one over all libraries could not
    // read a mirror this run writes.
    if (const librarian::EErrorCode code = m_writes->removeCrates(untouched); code != librarian::Ok) {
        fail(QStringLiteral("the earlier crates could not be removed (error %1)").arg(code));
        return false;
    }
    for (const std::shared_ptr<SeratoDB::SeratoDatabase>& library : libraries) {
        if (aborted())
            setStatus(Status_Aborted);
        if (status() != Status_Running)
            return false;
        buildCrateStructure(librarian, *library, library->crates(), {});
    }
    m_keptCrates.clear();
    return status() == Status_Running;
}

SeratoUpdateJob::Mirrors SeratoUpdateJob::buildCrateStructure(librarian::Librarian& librarian,
    const SeratoDB::SeratoDatabase& library, const std::vector<std::shared_ptr<SeratoDB::SeratoCrate>>& crates,
    const std::vector<std::string>& parentPath)
{
    Mirrors holding;
    const std::size_t crateCount = crates.size();
    for (std::size_t c = 0; c < crateCount && status() == Status_Running; ++c) {
        const SeratoDB::SeratoCrate& crate = *crates[c];
        const std::vector<std::string> titlePath = childTitlePath(parentPath, crate);
        Mirrors made;
        if (crate.isDamaged()) {
            // Kept as the mirrors held it (nothing where they held none).
            const auto kept = m_keptCrates.find(titlePath);
            if (kept != m_keptCrates.end()) {
                for (const std::shared_ptr<librarian::Database>& mirror : kept->second.mirrors)
                    if (!makeCrate(mirror, titlePath, crate.crateName(), made))
                        return holding;
                fillCrate(
                    librarian, kept->second.ids, titlePath, crate.crateName(), parentPath.empty(), c, crateCount, made);
            }
        } else {
            // The crate's tracks of this run, by id, in crate order.
            std::vector<long long> ids;
            const bool read = library.readCrateEntries(crate, [&](const std::string& relative) {
                const std::string path = pathOfText(library.root() + relative, library.root()).toStdString();
                const auto found = m_paths.find(path);
                if (found == m_paths.end() || !found->second.chosen || found->second.id == 0) {
                    qCWarning(log_vantor_database).noquote()
                        << "Unable to find track " + QString::fromStdString(path) + "in serato database";
                    const std::lock_guard<std::mutex> lock(m_summaryMutex);
                    ++m_summary.skippedEntries;
                    return;
                }
                ids.push_back(found->second.id);
            });
            // Read whole in the first read: changed since.
            if (!read) {
                fail(QStringLiteral("the crate %1 changed while it was read")
                         .arg(QString::fromStdString(crate.crateFilePath())));
                return holding;
            }
            fillCrate(librarian, ids, titlePath, crate.crateName(), parentPath.empty(), c, crateCount, made);
        }
        if (status() != Status_Running)
            return holding;
        // A crate is made where its tracks are, and where a crate below it
        // got tracks: the library makes it there as the level above.
        const Mirrors below = buildCrateStructure(librarian, library, crate.childCrates(), titlePath);
        std::size_t madeAbove = 0;
        for (const std::shared_ptr<librarian::Database>& mirror : below)
            if (std::find(made.begin(), made.end(), mirror) == made.end()) {
                made.push_back(mirror);
                ++madeAbove;
            }
        // Holding no track of the run, it is not made: passed over, counted
        // (one that could not be read is counted as damaged).
        const bool passedOver = made.empty() && !crate.isDamaged();
        if (passedOver)
            qCWarning(log_vantor_database).noquote()
                << "Passing over the Serato crate" << ('"' + QString::fromStdString(crate.crateName()).left(256) + '"')
                << ": it holds no track of the run";
        {
            const std::lock_guard<std::mutex> lock(m_summaryMutex);
            m_summary.crates += madeAbove;
            m_summary.skippedCrates += passedOver ? 1 : 0;
        }
        for (const std::shared_ptr<librarian::Database>& mirror : made)
            if (std::find(holding.begin(), holding.end(), mirror) == holding.end())
                holding.push_back(mirror);
    }
    return holding;
}

bool SeratoUpdateJob::makeCrate(const std::shared_ptr<librarian::Database>& mirror,
    const std::vector<std::string>& titlePath, const std::string& crateName, Mirrors& made)
{
    if (std::find(made.begin(), made.end(), mirror) != made.end())
        return true;
    const auto connection = mirror->getDatabaseConnectionMetaData();
    librarian::List list;
    const librarian::EErrorCode code = connection
        ? librarian::List::findOrCreateByTitlePath(*connection, librarian::Crate, titlePath, list)
        : librarian::NoConnection;
    if (code != librarian::Ok) {
        fail(QStringLiteral("the crate %1 could not be made (error %2)")
                 .arg(QString::fromStdString(crateName))
                 .arg(code));
        return false;
    }
    made.push_back(mirror);
    const std::lock_guard<std::mutex> lock(m_summaryMutex);
    ++m_summary.crates;
    return true;
}

void SeratoUpdateJob::fillCrate(librarian::Librarian& librarian, const std::vector<long long>& ids,
    const std::vector<std::string>& titlePath, const std::string& crateName, bool reportProgress, std::size_t crate,
    std::size_t crateCount, Mirrors& made)
{
    for (std::size_t from = 0; from < ids.size(); from += foreign::AlbumArtPass::kBatch) {
        if (aborted()) {
            setStatus(Status_Aborted);
            return;
        }
        if (reportProgress)
            setProgressForStep(StepCrates,
                (static_cast<float>(from) / static_cast<float>(ids.size()) + static_cast<float>(crate))
                    / static_cast<float>(crateCount));
        const auto first = ids.begin() + static_cast<std::ptrdiff_t>(from);
        const std::vector<long long> batch(
            first, first + static_cast<std::ptrdiff_t>(std::min(foreign::AlbumArtPass::kBatch, ids.size() - from)));
        std::map<std::shared_ptr<librarian::Database>, std::vector<std::shared_ptr<librarian::Track>>> groups;
        for (std::shared_ptr<librarian::Track>& track : librarian.getTracksByUniversalIds(batch)) {
            const std::shared_ptr<librarian::Database> database = track ? track->getDatabase().lock() : nullptr;
            if (!database) {
                qCWarning(log_vantor_database) << "Track has no database";
                continue;
            }
            groups[database].push_back(std::move(track));
        }
        for (const auto& [database, tracks] : groups) {
            if (!makeCrate(database, titlePath, crateName, made))
                return;
            if (const librarian::EErrorCode code
                = librarian.addTracksToCrateWithListPath(tracks, titlePath, librarian::SeratoDatabase, -1);
                code != librarian::Ok) {
                fail(QStringLiteral("the tracks of the crate %1 could not be added (error %2)")
                         .arg(QString::fromStdString(crateName))
                         .arg(code));
                return;
            }
        }
        groups.clear();
        librarian.cleanupStailCache();
    }
}

void SeratoUpdateJob::updateMetadata()
{
    if (m_keptIds.empty())
        return;
    if (aborted()) {
        setStatus(Status_Aborted);
        return;
    }
    m_tagPass.clear();
    for (const long long id : m_keptIds)
        m_tagPass.add(id);
    m_keptIds = std::vector<long long>();
    static_cast<void>(m_tagPass.run(
        m_librarian.lock(), m_stateMap.get(), this,
        [](librarian::Librarian& librarian) {
            // Every Serato mirror's cache.
            librarian.cleanupStailCache();
            return std::shared_ptr<librarian::Database>();
        },
        [this] { return aborted(); }));
}

void SeratoUpdateJob::setProgressForStep(UpdateSteps step, float fraction)
{
    reportProgress(m_self, (fraction + static_cast<float>(step)) / 3.0f);
}

void SeratoUpdateJob::setProgress(const ThreadWeaver::JobPointer& job, float progress)
{
    if (!m_tagPass.isRunning(job))
        return;
    const std::size_t done = m_tagPass.done(progress);
    const std::size_t count = m_tagPass.size();
    setProgressForStep(StepTags, static_cast<float>(done) / static_cast<float>(count) * 2.0f / 3.0f);
    reportProgressMessage(m_self, QStringLiteral("%1 tags remaining").arg(static_cast<qulonglong>(count - done)));
}

void SeratoUpdateJob::setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message)
{
    if (!m_tagPass.isRunning(job))
        return;
    reportProgressMessage(m_self, message);
}

std::optional<int> SeratoUpdateJob::lengthOfText(const QString& text)
{
    auto digit = [&text](int i) { return text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); };
    if (text.size() != 8 || text.at(2) != QLatin1Char(':') || text.at(5) == QLatin1Char('\n'))
        return std::nullopt;
    for (const int i : { 0, 1, 3, 4, 6, 7 })
        if (!digit(i))
            return std::nullopt;
    return text.midRef(0, 2).toInt() * 60 + text.midRef(3, 2).toInt();
}

std::optional<int> SeratoUpdateJob::leadingInteger(const std::string& text)
{
    const std::optional<float> value = leadingNumber(text);
    if (!value || std::fabs(*value) >= 2147483520.0f)
        return std::nullopt;
    return static_cast<int>(*value);
}

std::shared_ptr<librarian::Track> SeratoUpdateJob::createNewTrack(
    const SeratoDB::SeratoFile& file, librarian::Librarian& librarian)
{
    using Fields = SeratoDB::SeratoFile;
    auto track = std::make_shared<librarian::Track>();
    auto field = [&file](Fields::StringFields which) { return file.stringField(which, nullptr, true); };
    setText(track->_title, field(Fields::Title));
    setText(track->_artist, field(Fields::Artist));
    setText(track->_album, field(Fields::Album));
    setText(track->_genre, field(Fields::Genre));
    setText(track->_comment, field(Fields::Comment));
    setText(track->_label, field(Fields::Label));
    setText(track->_composer, field(Fields::Composer));
    setText(track->_remixer, field(Fields::Remixer));
    bool hasKey = false;
    const std::string key = file.stringField(Fields::Key, &hasKey, true);
    if (hasKey)
        track->_key.setValue(Key::getIndex(QString::fromStdString(key), Key::Alphabetical));
    if (const std::optional<int> length = lengthOfText(QString::fromStdString(field(Fields::Length))))
        DatabaseUtilities::setTrackLengthIfNotAnalyzed(*track, librarian, *length, false);
    if (const std::optional<int> bitrate = leadingInteger(field(Fields::Bitrate)))
        track->_bitrate.setValue(*bitrate);
    if (const std::optional<float> bpm = leadingNumber(field(Fields::Bpm)); bpm && foreign::usableTempo(*bpm)) {
        const int whole = static_cast<int>(*bpm);
        track->_bpm.setValue(whole);
        track->_bpmAnalyzed.setValue(static_cast<double>(whole));
    }
    const QString path = pathOfFile(file);
    if (!path.isEmpty()) {
        const std::string absolute = path.toStdString();
        track->_path.setValue(absolute);
        track->_filename.setValue(path.section(QLatin1Char('/'), -1).toStdString());
        track->_dateCreated.setValue(TrackFileReader::dateCreated(absolute));
        const QFileInfo info(path);
        if (info.exists())
            track->_fileBytes.setValue(info.size());
    }
    return track;
}
