#include "foreign/seratoupdatejob.h"

#include "libjobs/updatetracksmetadatajob.h"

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

namespace
{

// Tempo and key where the track has none, no album art, and the tags' cue markers stored.
constexpr int kTagMode = UpdateTracksMetadataJob::kFastUpdate | UpdateTracksMetadataJob::kLeaveAlbumArt;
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
    m_tagJob.requestAbort();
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
    m_self.reset();
}

void SeratoUpdateJob::process(librarian::Librarian& librarian)
{
    const PathToTrack mirror
        = convertToPathToTrackMap(librarian.getAllTracksOfSeratoDatabase(librarian::TrackOrdering()));
    std::vector<long long> allIds;
    if (const auto collection = librarian.getAllTracksOfSeratoDatabase(librarian::TrackOrdering()))
        allIds = collection->getData();
    m_keptIds.reserve(allIds.size());
    m_tracks.clear();

    const std::shared_ptr<ulvoDeviceHotPlugger> hotPlugger = m_hotPlugger.lock();
    if (!hotPlugger) {
        setStatus(Status_Failed);
        return;
    }
    std::vector<std::string> locations;
    for (const QString& drive : hotPlugger->drivePaths())
        locations.push_back(drive.toStdString());
    const std::shared_ptr<librarian::Device> device = librarian.getDefaultDevice();
    if (!device) {
        qCWarning(log_vantor_database)
            << "Failed to retrieve default device from Librarian. Interrupting Serato database import.";
        reportProgress(m_self, 1.0f);
        setStatus(Status_Failed);
        return;
    }
    const std::filesystem::path deviceRoot(device->getPath());
    locations.emplace_back("/");
    reportProgress(m_self, 0.000001f);
    reportProgressMessage(m_self, QStringLiteral("Calculating..."));

    const QRegExp filter = ulvoUtils::file::regularExpressionFromFileExtensions(m_supportedFileTypes);
    std::vector<std::shared_ptr<SeratoDB::SeratoDatabase>> libraries;
    SelectedFiles selected;
    bool complete = true;
    // The first library whose track list could not be read whole, and why.
    QString damaged;
    std::size_t damagedCrates = 0;
    for (const std::string& location : locations) {
        if (aborted()) {
            setStatus(Status_Aborted);
            return;
        }
        const std::string text = std::filesystem::path(location).compare(deviceRoot) == 0 ? std::string() : location;
        std::shared_ptr<SeratoDB::SeratoDatabase> database = m_seratoManager.readDatabase(text.c_str());
        if (!database)
            continue;
        complete = complete && database->isComplete();
        damagedCrates += database->damagedCrates();
        if (database->areTracksDamaged() && damaged.isEmpty())
            damaged = QString::fromStdString(database->damage());
        libraries.push_back(database);
        const auto files = database->files();
        if (!files.empty() && !text.empty())
            ensureLibrarianHasSeratoDatabaseForPath(librarian, text);
        for (const auto& [key, file] : files) {
            const QString path = nfc(file->stringField(SeratoDB::SeratoFile::FilePath, nullptr, true));
            if (!file->path().empty() && !path.isEmpty() && filter.exactMatch(path))
                selected[path.toStdString()] = file;
        }
    }
    m_fileCount = selected.size();
    {
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        m_summary.complete = complete;
        m_summary.damagedCrates = damagedCrates;
    }

    if (!importTracks(librarian, selected, mirror))
        return;
    reportProgress(m_self, 1.0f / 3.0f);
    reportProgressMessage(m_self, QStringLiteral("Creating crate structure"));
    if (aborted()) {
        setStatus(Status_Aborted);
        return;
    }
    if (!complete) {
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
            const std::vector<std::shared_ptr<SeratoDB::SeratoCrate>> crates = library->crates();
            m_pathToTrack.reserve(m_tracks.size());
            for (const std::shared_ptr<librarian::Track>& track : m_tracks)
                m_pathToTrack.emplace(track->getAbsoluteFilePath(), track);
            buildCrateStructure(librarian, crates, {});
        }
    }
    if (status() == Status_Aborted)
        return;
    updateMetadata();
    // A track list not read whole is no success, whatever of it was imported.
    if (!damaged.isEmpty() && status() != Status_Aborted && status() != Status_Failed) {
        setError(QStringLiteral("Serato library not read whole"),
            QStringLiteral("The Serato library could not be read whole (%1); the tracks that could be read were "
                           "imported and nothing was removed.")
                .arg(damaged));
        setStatus(Status_Failed);
    }
}

SeratoUpdateJob::PathToTrack SeratoUpdateJob::convertToPathToTrackMap(
    const std::shared_ptr<librarian::TrackCollection>& collection)
{
    PathToTrack map;
    if (!collection)
        return map;
    map.max_load_factor(1.0f);
    map.reserve(collection->size());
    for (std::size_t i = 0; i < collection->size(); ++i)
        if (std::shared_ptr<librarian::Track> track = collection->getTrackAt(i))
            map.emplace(track->getAbsoluteFilePath(), std::move(track));
    return map;
}

void SeratoUpdateJob::ensureLibrarianHasSeratoDatabaseForPath(librarian::Librarian& librarian, const std::string& path)
{
    static_cast<void>(librarian.getOrCreateDatabaseForDatabaseRootPath(std::filesystem::path(path)));
}

bool SeratoUpdateJob::importTracks(
    librarian::Librarian& librarian, const SelectedFiles& selected, const PathToTrack& mirror)
{
    m_pendingTracks.clear();
    m_pendingTracks.reserve(kBatchSize);
    std::uint64_t n = 0;
    for (const auto& [path, file] : selected) {
        if (aborted()) {
            setStatus(Status_Aborted);
            return false;
        }
        ++n;
        if (const auto found = mirror.find(path); found != mirror.end() && found->second) {
            m_keptIds.push_back(found->second->getUniversalId());
            m_tracks.push_back(found->second);
            const std::lock_guard<std::mutex> lock(m_summaryMutex);
            ++m_summary.found;
        } else {
            m_pendingTracks.emplace_back(createNewTrack(*file, librarian), nullptr);
        }
        setProgressForStep(StepTracks, static_cast<float>(n) / static_cast<float>(m_fileCount));
        reportProgressMessage(m_self, QStringLiteral("%1 remaining").arg(m_fileCount - n));
        if (m_pendingTracks.size() == kBatchSize)
            flushPendingTracks(librarian);
    }
    flushPendingTracks(librarian);
    return status() != Status_Aborted;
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
        for (const auto& pending : m_pendingTracks)
            m_tracks.push_back(pending.first);
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        m_summary.added += m_pendingTracks.size();
    } else {
        qCWarning(log_vantor_database) << "Unable to add tracks to Serato database";
    }
    m_pendingTracks.clear();
}

void SeratoUpdateJob::removeVanishedTracks(librarian::Librarian& librarian, std::vector<long long>& allIds)
{
    if (allIds.size() == m_keptIds.size())
        return;
    std::sort(allIds.begin(), allIds.end());
    std::sort(m_keptIds.begin(), m_keptIds.end());
    std::vector<long long> vanished;
    std::set_difference(allIds.begin(), allIds.end(), m_keptIds.begin(), m_keptIds.end(), std::back_inserter(vanished));
    if (vanished.empty())
        return;
    if (!librarian.removeTracks(vanished)) {
        qCWarning(log_vantor_database) << "Unable to remove the tracks gone from the Serato libraries";
        return;
    }
    const std::lock_guard<std::mutex> lock(m_summaryMutex);
    m_summary.removed += vanished.size();
}

void SeratoUpdateJob::buildCrateStructure(librarian::Librarian& librarian,
    const std::vector<std::shared_ptr<SeratoDB::SeratoCrate>>& crates, const std::vector<std::string>& parentPath)
{
    const std::size_t crateCount = crates.size();
    for (std::size_t c = 0; c < crateCount; ++c) {
        const SeratoDB::SeratoCrate& crate = *crates[c];
        std::vector<std::string> titlePath = parentPath;
        titlePath.push_back(librarian::List::replacePathSeperator(crate.cleanedCrateName()));
        const std::vector<std::string>& files = crate.files();
        std::map<std::shared_ptr<librarian::Database>, std::vector<std::shared_ptr<librarian::Track>>> groups;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (aborted()) {
                setStatus(Status_Aborted);
                break;
            }
            if (parentPath.empty() && i % 10 == 0)
                setProgressForStep(StepCrates,
                    (static_cast<float>(i) / static_cast<float>(files.size()) + static_cast<float>(c))
                        / static_cast<float>(crateCount));
            const std::string path = nfc(files[i]).toStdString();
            const auto found = m_pathToTrack.find(path);
            if (found == m_pathToTrack.end()) {
                qCWarning(log_vantor_database).noquote()
                    << "Unable to find track " + QString::fromStdString(path) + "in serato database";
                continue;
            }
            const std::shared_ptr<librarian::Database> database = found->second->getDatabase().lock();
            if (!database) {
                qCWarning(log_vantor_database) << "Track has no database";
                continue;
            }
            groups[database].push_back(found->second);
        }
        for (const auto& [database, tracks] : groups) {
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
            if (librarian.addTracksToCrateWithListPath(tracks, titlePath, librarian::SeratoDatabase, -1)
                != librarian::Ok)
                qCWarning(log_vantor_database)
                    << "Unable to add tracks to the Serato crate" << QString::fromStdString(crate.crateName());
            const std::lock_guard<std::mutex> lock(m_summaryMutex);
            ++m_summary.crates;
        }
        buildCrateStructure(librarian, crate.childCrates(), titlePath);
    }
}

void SeratoUpdateJob::updateMetadata()
{
    if (m_tracks.empty())
        return;
    if (aborted()) {
        setStatus(Status_Aborted);
        return;
    }
    const QSharedPointer<UpdateTracksMetadataJob> job(
        new UpdateTracksMetadataJob(m_tracks, m_librarian.lock(), m_stateMap.get(), kTagMode));
    job->setProgressInterface(this);
    m_tagJob.run(job, [this] { return aborted(); });
}

void SeratoUpdateJob::setProgressForStep(UpdateSteps step, float fraction)
{
    reportProgress(m_self, (fraction + static_cast<float>(step)) / 3.0f);
}

void SeratoUpdateJob::setProgress(const ThreadWeaver::JobPointer& job, float progress)
{
    if (!m_tagJob.isRunning(job))
        return;
    setProgressForStep(StepTags, progress * 2.0f / 3.0f);
    const float count = static_cast<float>(m_fileCount);
    reportProgressMessage(
        m_self, QStringLiteral("%1 tags remaining").arg(static_cast<long long>(count - progress * count)));
}

void SeratoUpdateJob::setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message)
{
    if (!m_tagJob.isRunning(job))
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
