#include "foreign/seratoupdatejob.h"

#include "library/clientpaths.h"
#include "library/libraryaccess/databaseutilities.h"
#include "library/libraryaccess/trackfilereader.h"

#include "librarian/database.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/errorcode.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/listtype.h"
#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "devices/ulvodevicehotplugger.h"

#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"

#include "foreign/foreignlogging.h"
#include "ulvo/filelisting.h"
#include "ulvo/freedheap.h"
#include "ulvo/key.h"

#include <QDateTime>
#include <QElapsedTimer>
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

QStringList supportedFileTypes(StateMap* map)
{
    if (!map)
        return {};
    const ulvo::refptr<Property> property = map->getProperty(LibraryClientPaths::kSupportedFileTypes);
    const auto* list = property ? qobject_cast<StringListTranslator*>(property->translator().get()) : nullptr;
    return list ? list->getQStringList() : QStringList();
}

QString nfc(const std::string& utf8)
{
    return QString::fromStdString(utf8).normalized(QString::NormalizationForm_C);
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

SeratoUpdateJob::SeratoUpdateJob(const std::shared_ptr<librarian::Librarian>& librarian,
    ulvo::refptr<StateMap> stateMap, const std::shared_ptr<ulvoDeviceHotPlugger>& hotPlugger)
    : m_librarian(librarian)
    , m_stateMap(std::move(stateMap))
    , m_supportedFileTypes(supportedFileTypes(m_stateMap.get()))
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
    m_tagPass.clear();
    m_self.reset();
}

void SeratoUpdateJob::process(librarian::Librarian& librarian)
{
    std::vector<long long> allIds;
    loadMirror(librarian, allIds);
    const std::shared_ptr<ulvoDeviceHotPlugger> hotPlugger = m_hotPlugger.lock();
    if (!hotPlugger) {
        setStatus(Status_Failed);
        return;
    }
    Libraries libraries;
    if (!chooseRecords(librarian, libraries))
        return;
    std::size_t damagedCrates = 0;
    for (const std::shared_ptr<SeratoDB::SeratoDatabase>& library : libraries)
        damagedCrates += library->damagedCrates();
    const auto noteCompleteness = [&] {
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        m_summary.complete = m_complete;
        m_summary.damagedCrates = damagedCrates;
    };
    noteCompleteness();
    const bool imported = importTracks(librarian, libraries);
    // The second read may have found a track list changed.
    noteCompleteness();
    if (!imported)
        return;
    reportProgress(m_self, 1.0f / 3.0f);
    reportProgressMessage(m_self, QStringLiteral("Creating crate structure"));
    if (aborted()) {
        setStatus(Status_Aborted);
        return;
    }
    if (!m_complete) {
        // What could not be read is not taken as gone: tracks and crates stay.
        qCWarning(log_vantor_database)
            << "A Serato library was read incomplete: no track and no crate is removed in this run";
        if (damagedCrates > 0)
            qCWarning(log_vantor_database) << damagedCrates << "Serato crates could not be read and are passed over";
    } else {
        removeVanishedTracks(librarian, allIds);
        if (aborted()) {
            setStatus(Status_Aborted);
            return;
        }
        if (const librarian::EErrorCode code = librarian.removeSeratoLists(librarian::Crate); code != librarian::Ok)
            qCWarning(log_vantor_database) << "Unable to remove the Serato crates - error code:" << code;
        for (const std::shared_ptr<SeratoDB::SeratoDatabase>& library : libraries) {
            if (aborted()) {
                setStatus(Status_Aborted);
                return;
            }
            buildCrateStructure(librarian, *library, library->crates(), {});
        }
    }
    if (status() == Status_Aborted)
        return;
    // The path map and the crates' records were the job thread's; the tag pass
    // allocates on threads of its own, which cannot reuse them.
    m_paths = Paths();
    ulvoUtils::memory::returnFreedHeap();
    updateMetadata();
    // A track list not read whole is no success, whatever of it was imported.
    if (!m_damaged.isEmpty() && status() != Status_Aborted && status() != Status_Failed) {
        setError(QStringLiteral("Serato library not read whole"),
            QStringLiteral("The Serato library could not be read whole (%1); the tracks that could be read were "
                           "imported and nothing was removed.")
                .arg(m_damaged));
        setStatus(Status_Failed);
    }
}

void SeratoUpdateJob::loadMirror(librarian::Librarian& librarian, std::vector<long long>& allIds)
{
    const std::shared_ptr<librarian::TrackCollection> collection
        = librarian.getAllTracksOfSeratoDatabase(librarian::TrackOrdering());
    if (!collection)
        return;
    allIds = collection->getData();
    m_paths.max_load_factor(1.0f);
    m_paths.reserve(allIds.size());
    for (std::size_t i = 0; i < collection->size(); ++i)
        if (const std::shared_ptr<librarian::Track> track = collection->getTrackAt(i)) {
            Entry entry;
            entry.id = track->getUniversalId();
            entry.inMirror = true;
            m_paths.emplace(track->getAbsoluteFilePath(), entry);
        }
    m_keptIds.reserve(allIds.size());
    librarian.cleanupStailCache();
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
                  const QString path = nfc(file.stringField(SeratoDB::SeratoFile::FilePath, nullptr, true));
                  if (!file.path().empty() && !path.isEmpty() && filter.exactMatch(path)) {
                      Entry& entry = m_paths[path.toStdString()];
                      m_fileCount += entry.chosen ? 0 : 1;
                      entry.chosen = true;
                      entry.library = library;
                      entry.record = record;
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
            const QString path = nfc(file.stringField(SeratoDB::SeratoFile::FilePath, nullptr, true));
            if (file.path().empty() || path.isEmpty())
                return true;
            const auto found = m_paths.find(path.toStdString());
            if (found == m_paths.end() || !found->second.chosen || found->second.library != library
                || found->second.record != at)
                return true;
            ++n;
            Entry& entry = found->second;
            if (entry.inMirror) {
                m_keptIds.push_back(entry.id);
                const std::lock_guard<std::mutex> lock(m_summaryMutex);
                ++m_summary.found;
            } else {
                m_pendingTracks.emplace_back(createNewTrack(file, librarian), nullptr);
                m_pendingEntries.push_back(&entry);
            }
            setProgressForStep(StepTracks, static_cast<float>(n) / static_cast<float>(m_fileCount));
            reportProgressMessage(m_self, QStringLiteral("%1 remaining").arg(m_fileCount - n));
            if (m_pendingTracks.size() == kBatchSize)
                flushPendingTracks(librarian);
            return status() != Status_Aborted;
        });
        if (aborted() || status() == Status_Aborted) {
            setStatus(Status_Aborted);
            return false;
        }
    }
    flushPendingTracks(librarian);
    if (status() == Status_Aborted)
        return false;
    if (n != m_fileCount) {
        // A track list that changed between the two reads: what was not met again is not taken as gone.
        m_complete = false;
        if (m_damaged.isEmpty())
            m_damaged = QStringLiteral("a track list changed while it was read");
    }
    return true;
}

void SeratoUpdateJob::flushPendingTracks(librarian::Librarian& librarian)
{
    if (m_pendingTracks.empty())
        return;
    if (aborted()) {
        setStatus(Status_Aborted);
        return;
    }
    const librarian::EErrorCode code = librarian.addTracksWithPerformanceData(
        m_pendingTracks, librarian::SeratoDatabase, librarian::DatabaseInterruptor());
    if (code == librarian::Ok) {
        for (std::size_t i = 0; i < m_pendingTracks.size(); ++i) {
            m_pendingEntries[i]->id = m_pendingTracks[i].first->getUniversalId();
            m_keptIds.push_back(m_pendingEntries[i]->id);
        }
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        m_summary.added += m_pendingTracks.size();
    } else {
        qCWarning(log_vantor_database) << "Unable to add tracks to Serato database";
    }
    m_pendingTracks.clear();
    m_pendingEntries.clear();
    // The library's caches keep what a weak reference of theirs points at: let the batch's records go.
    librarian.cleanupStailCache();
}

void SeratoUpdateJob::removeVanishedTracks(librarian::Librarian& librarian, std::vector<long long>& allIds)
{
    std::vector<long long> kept = m_keptIds;
    std::sort(allIds.begin(), allIds.end());
    std::sort(kept.begin(), kept.end());
    std::vector<long long> vanished;
    std::set_difference(allIds.begin(), allIds.end(), kept.begin(), kept.end(), std::back_inserter(vanished));
    if (vanished.empty())
        return;
    if (!librarian.removeTracks(vanished)) {
        qCWarning(log_vantor_database) << "Unable to remove the tracks gone from the Serato libraries";
        return;
    }
    const std::lock_guard<std::mutex> lock(m_summaryMutex);
    m_summary.removed += vanished.size();
}

void SeratoUpdateJob::buildCrateStructure(librarian::Librarian& librarian, const SeratoDB::SeratoDatabase& library,
    const std::vector<std::shared_ptr<SeratoDB::SeratoCrate>>& crates, const std::vector<std::string>& parentPath)
{
    const std::size_t crateCount = crates.size();
    for (std::size_t c = 0; c < crateCount && status() != Status_Aborted; ++c) {
        const SeratoDB::SeratoCrate& crate = *crates[c];
        std::vector<std::string> titlePath = parentPath;
        titlePath.push_back(librarian::List::replacePathSeperator(crate.cleanedCrateName()));
        // The crate's tracks of this run, by id, in crate order.
        std::vector<long long> ids;
        library.readCrateEntries(crate, [&](const std::string& relative) {
            const std::string path = nfc(library.root() + relative).toStdString();
            const auto found = m_paths.find(path);
            if (found == m_paths.end() || !found->second.chosen || found->second.id == 0) {
                qCWarning(log_vantor_database).noquote()
                    << "Unable to find track " + QString::fromStdString(path) + "in serato database";
                return;
            }
            ids.push_back(found->second.id);
        });
        fillCrate(librarian, ids, titlePath, crate.crateName(), parentPath.empty(), c, crateCount);
        buildCrateStructure(librarian, library, crate.childCrates(), titlePath);
    }
}

void SeratoUpdateJob::fillCrate(librarian::Librarian& librarian, const std::vector<long long>& ids,
    const std::vector<std::string>& titlePath, const std::string& crateName, bool reportProgress, std::size_t crate,
    std::size_t crateCount)
{
    // The mirrors whose crate of this path was made (or found).
    std::vector<std::shared_ptr<librarian::Database>> made;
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
            if (std::find(made.begin(), made.end(), database) == made.end()) {
                const auto connection = database->getDatabaseConnectionMetaData();
                if (!connection) {
                    qCWarning(log_vantor_database) << "Database has no database connection meta data";
                    continue;
                }
                librarian::List list;
                const librarian::EErrorCode code
                    = librarian::List::findOrCreateByTitlePath(*connection, librarian::Crate, titlePath, list);
                if (code != librarian::Ok) {
                    qCWarning(log_vantor_database).noquote()
                        << "Unable to find or create crate - error code: " + QString::number(static_cast<int>(code));
                    continue;
                }
                made.push_back(database);
                const std::lock_guard<std::mutex> lock(m_summaryMutex);
                ++m_summary.crates;
            }
            if (librarian.addTracksToCrateWithListPath(tracks, titlePath, librarian::SeratoDatabase, -1)
                != librarian::Ok)
                qCWarning(log_vantor_database)
                    << "Unable to add tracks to the Serato crate" << QString::fromStdString(crateName);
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
    if (const std::optional<float> bpm = leadingNumber(field(Fields::Bpm)); bpm && *bpm > 1.0f && *bpm < 1.0e6f) {
        const int whole = static_cast<int>(*bpm);
        track->_bpm.setValue(whole);
        track->_bpmAnalyzed.setValue(static_cast<double>(whole));
    }
    const QString path = nfc(field(Fields::FilePath));
    if (!path.isEmpty()) {
        const std::string absolute = path.toStdString();
        track->_path.setValue(absolute);
        track->_filename.setValue(
            path.section(QLatin1Char('/'), -1).normalized(QString::NormalizationForm_C).toStdString());
        track->_dateCreated.setValue(TrackFileReader::dateCreated(absolute));
        const QFileInfo info(path);
        if (info.exists())
            track->_fileBytes.setValue(info.size());
    }
    return track;
}
