#include "foreign/rekordboxupdatejob.h"

#include "foreign/albumartpass.h"
#include "foreign/foreigncues.h"
#include "foreign/foreigntempo.h"
#include "foreign/foreignlogging.h"
#include "foreign/supportedfiletypes.h"
#include "foreign/formats/filelocation.h"
#include "foreign/formats/xmlstream.h"
#include "formats/xmlreadahead.h"
#include "foreign/mirrorlock.h"
#include "foreign/mirrortracks.h"
#include "foreign/refusedlist.h"

#include "libjobs/libraryjobconventions.h"

#include "library/libraryaccess/trackfilereader.h"

#include "librarian/database.h"
#include "librarian/database/transaction.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/errorcode.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"

#include "ulvo/key.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <functional>
#include <system_error>
#include <optional>
#include <array>
#include <iterator>

namespace
{

std::optional<int> toI32(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<std::int64_t> toI64(const QString& text)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

std::optional<double> toF64(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::string utf8(const foreign::XmlElement& element, const char* name)
{
    return element.attribute(QLatin1String(name)).toStdString();
}

const QLatin1String kCollection("COLLECTION");
const QLatin1String kPlaylists("PLAYLISTS");
const QLatin1String kTrack("TRACK");
const QLatin1String kNode("NODE");

// The first pass after the check: the collection's count of entries and of
// its TRACKs (anywhere in it), and the playlist tree, kept whole (names and
// keys: small beside the collection).
class Outline : public foreign::XmlVisitor
{
public:
    Outline(std::int64_t collection, std::int64_t playlists)
        : m_collection(collection)
        , m_playlists(playlists)
    {
    }
    Take start(const foreign::XmlElement& element, int depth) override
    {
        if (depth == 1)
            return Take::Enter;
        if (m_insideCollection > 0) {
            if (element.name == kTrack)
                ++tracks;
            return Take::Enter;
        }
        if (element.ordinal == m_collection) {
            entries = element.attribute(QLatin1String("Entries"));
            m_insideCollection = depth;
            return Take::Enter;
        }
        return element.ordinal == m_playlists ? Take::Whole : Take::Skip;
    }
    void whole(foreign::XmlElement&& element, int) override { playlists = std::move(element); }
    void end(int depth) override
    {
        if (depth == m_insideCollection)
            m_insideCollection = 0;
    }

    QString entries;
    int tracks = 0;
    std::optional<foreign::XmlElement> playlists;

private:
    const std::int64_t m_collection;
    const std::int64_t m_playlists;
    int m_insideCollection = 0;
};

// The collection's TRACKs one at a time, in document order (a TRACK inside
// another one comes after it), each taken whole with its marks.
class Tracks : public foreign::XmlVisitor
{
public:
    using Take = foreign::XmlVisitor::Take;
    // `visit` answers false to end the pass.
    Tracks(std::int64_t collection, std::function<bool(const foreign::XmlElement&)> visit)
        : m_collection(collection)
        , m_visit(std::move(visit))
    {
    }
    Take start(const foreign::XmlElement& element, int depth) override
    {
        if (depth == 1)
            return Take::Enter;
        if (m_insideCollection > 0)
            return element.name == kTrack ? Take::Whole : Take::Enter;
        if (element.ordinal == m_collection) {
            m_insideCollection = depth;
            return Take::Enter;
        }
        return Take::Skip;
    }
    void whole(foreign::XmlElement&& track, int) override
    {
        m_stopped = m_stopped || !m_visit(track);
        track.forEachDescendant(
            kTrack, [this](const foreign::XmlElement& inner) { m_stopped = m_stopped || !m_visit(inner); });
    }
    void end(int depth) override
    {
        if (depth == m_insideCollection)
            m_insideCollection = 0;
    }
    bool shouldStop() const override { return m_stopped; }
    void warning(const QString& text) override { qCWarning(log_vantor_database).noquote() << text; }

private:
    const std::int64_t m_collection;
    const std::function<bool(const foreign::XmlElement&)> m_visit;
    int m_insideCollection = 0;
    bool m_stopped = false;
};

// Only the columns the import sets go into a mirror record: its analysis
// results and everything else it holds keep their values.
void takeImportedColumns(const librarian::PerformanceData& imported, librarian::PerformanceData& record)
{
    record._hasRekordboxValues.setValue(true);
    if (!imported._quickCues.isNull())
        record._quickCues.setValue(imported._quickCues.getValue());
    if (!imported._loops.isNull())
        record._loops.setValue(imported._loops.getValue());
}

} // namespace

RekordBoxUpdateJob::RekordBoxUpdateJob(const std::shared_ptr<librarian::Librarian>& librarian, const QString& path,
    ulvo::refptr<StateMap> stateMap, QStringList supportedFileTypes)
    : m_librarian(librarian)
    , m_path(path)
    , m_stateMap(std::move(stateMap))
    , m_supportedFileTypes(std::move(supportedFileTypes))
{
    setStatus(Status_New);
}

RekordBoxUpdateJob::~RekordBoxUpdateJob() = default;

void RekordBoxUpdateJob::requestAbort()
{
    Job::requestAbort();
    m_albumArt.requestAbort();
}

bool RekordBoxUpdateJob::aborted() const
{
    return shouldAbort(m_self).load();
}

RekordBoxUpdateJob::Summary RekordBoxUpdateJob::summary() const
{
    const std::lock_guard<std::mutex> lock(m_summaryMutex);
    return m_summary;
}

void RekordBoxUpdateJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    m_self = self;
    setStatus(Status_Running);
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    std::optional<librarian::Librarian::ImportRunning> importRunning;
    if (librarian)
        importRunning.emplace(*librarian);
    {
        const ScopedDriveUse drive(*this, self, m_path.toStdString());
        if (librarian)
            process(*librarian);
        else
            fail(QStringLiteral("Librarian not available"));
    }
    if (status() == Status_Running)
        setStatus(aborted() ? Status_Aborted : Status_Success);
    m_self.reset();
}

void RekordBoxUpdateJob::process(librarian::Librarian& librarian)
{
    m_listPath.clear();
    m_albumArt.clear();
    m_existingIds.clear();
    m_trackIds.clear();
    m_seenPaths.clear();
    m_takenIds.clear();
    m_newTrackSlots.clear();
    m_sameFiles.clear();
    m_found.clear();
    m_foundStored = 0;
    m_playlistIds.clear();
    m_playlistsDone = 0;
    m_trackEstimate = 0;
    m_playlistEstimate = 0;

    // Checked whole before anything changes: a bad file leaves the mirror as it was.
    foreign::XmlStream stream;
    if (const foreign::XmlRead read = stream.open(m_path, { kCollection, kPlaylists }); !read) {
        switch (read.problem) {
        case foreign::XmlProblem::Missing:
            fail(QStringLiteral("Database file does not exist"));
            break;
        case foreign::XmlProblem::Unreadable:
            fail(QStringLiteral("Cannot open database file ") + read.error);
            break;
        default:
            fail(QStringLiteral("Cannot parse database file ") + read.error);
            break;
        }
        return;
    }
    // One import into the mirror at a time, also across processes.
    std::string why;
    const std::unique_ptr<librarian::LibraryWriterLock> lock
        = foreign::lockMirror(librarian.getRekordBoxDatabase(), why);
    if (!lock) {
        fail(QStringLiteral("The collection was not imported: ") + QString::fromStdString(why));
        return;
    }
    const std::int64_t collection = stream.place(kCollection).childOfRoot;
    Outline outline(collection, stream.place(kPlaylists).childOfRoot);
    if (stream.read(outline) != foreign::XmlStream::Pass::Done) {
        fail(QStringLiteral("Cannot parse database file ") + stream.error());
        return;
    }

    if (!loadMirror(librarian)) {
        fail(QStringLiteral("The collection %1 was not imported: its mirror's tracks could not be read").arg(m_path));
        return;
    }
    estimate(outline.entries, outline.tracks, outline.playlists ? &*outline.playlists : nullptr);
    m_priorTracks.clear();
    m_priorRecords.clear();
    const bool kept
        = importAll(librarian, stream, collection, outline.tracks, outline.playlists ? &*outline.playlists : nullptr);
    m_newTracks.clear();
    m_newTrackKeys.clear();
    m_found.clear();
    m_pathToId = {};
    if (!kept) {
        // Nothing of the run stays: neither do its changes in memory nor its counts.
        m_priorRecords.restore();
        m_priorTracks.restore();
        m_albumArt.clear();
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        m_summary = Summary();
        return;
    }
    if (!aborted())
        updateAlbumArt();
}

bool RekordBoxUpdateJob::importAll(librarian::Librarian& librarian, foreign::XmlStream& stream, std::int64_t collection,
    int tracks, const foreign::XmlElement* playlists)
{
    // Tracks and lists go in one transaction: a failed, stopped or killed run
    // keeps the mirror as it was, every list or none.
    try {
        librarian::Database::Transaction transaction(librarian.getRekordBoxDatabase());
        m_stored.clear();
        if (const librarian::EErrorCode code = librarian.removeAllPlaylistsFromRekordBoxDatabase();
            code != librarian::Ok) {
            fail(QStringLiteral("Failed to remove all old playlists from Rekordbox database %1").arg(code));
            return false;
        }
        if (!importTracks(librarian, stream, collection, tracks) || !importPlaylists(librarian, playlists) || aborted())
            return false;
        // Last before the commit, the tracks gone from the collection (the
        // library forgets them once the commit keeps their removal).
        if (!removeStaleTracks(librarian))
            return false;
        if (const librarian::EErrorCode code = transaction.commit(); code != librarian::Ok) {
            fail(QStringLiteral("Unable to save the Rekordbox collection %1").arg(code));
            return false;
        }
    } catch (const librarian::exception& error) {
        fail(QStringLiteral("Unable to add tracks to Rekordbox database: ") + QString::fromUtf8(error.what()));
        return false;
    }
    // The rows and decks showing the tracks found again show what was stored.
    m_priorTracks.clear();
    m_priorRecords.clear();
    m_stored.announce(librarian);
    return true;
}

bool RekordBoxUpdateJob::loadMirror(librarian::Librarian& librarian)
{
    m_pathToId = {};
    if (!foreign::readMirrorTracks(librarian.getAllTracksOfRekordBoxDatabase(librarian::TrackOrdering()),
            librarian.getRekordBoxDatabase().get(), m_existingIds, m_pathToId))
        return false;
    m_seenIds.reserve(m_existingIds.size());
    return true;
}

void RekordBoxUpdateJob::estimate(const QString& entriesText, int tracks, const foreign::XmlElement* playlists)
{
    // The file's count only scales the progress; nothing is sized from it.
    const std::optional<int> entries = toI32(entriesText);
    m_trackEstimate = entries && *entries >= 0 ? *entries : tracks;
    const int counted = playlists ? importPlaylistCount(*playlists) : 0;
    m_playlistEstimate = std::max(0, counted) + 1;
}

int RekordBoxUpdateJob::importPlaylistCount(const foreign::XmlElement& playlists)
{
    // The nodes below the root as the file holds them, each of which the
    // import goes through (the "Count"s another writer may leave out or get
    // wrong): they only scale the progress.
    constexpr long long kMost = 1 << 24;
    long long count = 0;
    if (const foreign::XmlElement* root = playlists.firstChild(kNode))
        root->forEachDescendant(kNode, [&count](const foreign::XmlElement&) { ++count; });
    return static_cast<int>(std::min(count, kMost));
}

bool RekordBoxUpdateJob::importTracks(
    librarian::Librarian& librarian, foreign::XmlStream& stream, std::int64_t collection, int n)
{
    m_newTracks.reserve(kInsertBatch);
    m_newTrackKeys.reserve(kInsertBatch);
    m_found.reserve(std::min({ static_cast<std::size_t>(std::max(n, 0)), m_existingIds.size(), kInsertBatch }));
    for (int slot = 0; slot < static_cast<int>(m_padColors.size()); ++slot) {
        const QColor pad = foreign::padPaletteColor(m_stateMap.get(), slot);
        m_padColors[static_cast<std::size_t>(slot)] = pad.isValid() ? pad : QColor(Qt::white);
    }
    // The file is read on a thread of its own while this one takes the
    // tracks in, in the file's order, and inserts the new ones as they come,
    // in the caller's transaction.
    bool added = true;
    std::optional<foreign::XmlReadAhead<ReadTrack>> reading;
    try {
        reading.emplace(kInsertBatch, [&](foreign::XmlReadAhead<ReadTrack>& ahead) {
            Tracks tracks(collection,
                [&](const foreign::XmlElement& element) { return !aborted() && ahead.put(readTrack(element)); });
            return stream.read(tracks);
        });
    } catch (const std::system_error& error) {
        fail(QStringLiteral("Cannot read database file %1: %2").arg(m_path, QString::fromLocal8Bit(error.what())));
        return false;
    }
    int i = 0;
    for (std::optional<ReadTrack> read = reading->take(); read; read = reading->take()) {
        if (aborted())
            break;
        takeTrack(std::move(*read));
        if ((m_newTracks.size() >= kInsertBatch && !addNewTracks(librarian))
            || (m_found.size() >= kInsertBatch && !storeFoundTracks(librarian))) {
            added = false;
            break;
        }
        if (n <= 1000 || (i + 1) % (n / 1000) == 0 || i + 1 == n)
            report(static_cast<float>(i + 1), QStringLiteral("%1 tracks remaining").arg(n - 1 - i));
        ++i;
    }
    reading->stop();
    if (reading->threw()) {
        fail(QStringLiteral("Cannot parse database file ") + m_path);
        return false;
    }
    if (added && reading->pass() == foreign::XmlStream::Pass::Failed) {
        fail(QStringLiteral("Cannot parse database file ") + stream.error());
        return false;
    }
    if (!added || aborted())
        return false;
    std::size_t windowsFiles = 0;
    QString firstWindowsFile;
    {
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        windowsFiles = m_summary.windowsFiles;
        firstWindowsFile = m_firstWindowsFile;
    }
    if (windowsFiles > 0)
        qCWarning(log_vantor_database).noquote()
            << QStringLiteral("%1 of the collection's tracks name files on a drive of a Windows computer (%2%3): they "
                              "are imported as missing, their files not being on this computer")
                   .arg(windowsFiles)
                   .arg(windowsFiles > 1 ? QStringLiteral("the first: ") : QString(), firstWindowsFile);
    report(-1.0f, QStringLiteral("Adding new tracks to database"));
    if (!addNewTracks(librarian))
        return false;
    report(static_cast<float>(summary().added) + static_cast<float>(m_trackEstimate), QString());
    return updateExistingTracks(librarian);
}

QString RekordBoxUpdateJob::fileLocation(const QString& location, QString* refusal)
{
    // One spelling of each file: "." and ".." and doubled separators
    // resolved, the name as the file system spells it.
    const QString path = foreign::localPathOfLocation(location, refusal);
    return path.isEmpty() ? path : foreign::spellingOnDisk(QDir::cleanPath(path));
}

bool RekordBoxUpdateJob::isWindowsDrivePath(const QString& path)
{
    // "/C:/..." or "/C:\...": a Location of "file://localhost/C:/...".
    const auto letter = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    };
    return path.size() >= 3 && path[0] == QLatin1Char('/') && letter(path[1]) && path[2] == QLatin1Char(':')
        && (path.size() == 3 || path[3] == QLatin1Char('/') || path[3] == QLatin1Char('\\'));
}

std::int64_t RekordBoxUpdateJob::dateStrToUnixTime(const QString& text)
{
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? localMidnight(date) : QDateTime::currentSecsSinceEpoch();
}

std::int64_t RekordBoxUpdateJob::localMidnight(const QDate& date)
{
    return QDateTime(date, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
}

std::int64_t RekordBoxUpdateJob::dateAdded(const QString& text)
{
    // Many tracks share a day: each text is parsed once (a bounded number of them).
    constexpr int kMostDays = 1 << 14;
    if (const auto found = m_dates.constFind(text); found != m_dates.constEnd())
        return found.value();
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    // A text that is no date means now, which moves on.
    if (!date.isValid())
        return QDateTime::currentSecsSinceEpoch();
    const std::int64_t seconds = localMidnight(date);
    if (m_dates.size() < kMostDays)
        m_dates.insert(text, seconds);
    return seconds;
}

RekordBoxUpdateJob::ReadTrack RekordBoxUpdateJob::readTrack(const foreign::XmlElement& element)
{
    ReadTrack read;
    const std::optional<std::int64_t> trackId = toI64(element.attribute(QLatin1String("TrackID")));
    if (!trackId) {
        qCWarning(log_vantor_database) << "Invalid Track element, TrackID not valid "
                                       << element.attribute(QLatin1String("TrackID")).left(64);
        skipTrack();
        return read;
    }
    // An empty path would make one mirror track of every entry without a file.
    if (!element.hasAttribute(QLatin1String("Location"))) {
        qCWarning(log_vantor_database) << "Track element without Location skipped, TrackID" << *trackId;
        skipTrack();
        return read;
    }
    QString refusal;
    const QString path = fileLocation(element.attribute(QLatin1String("Location")), &refusal);
    if (!refusal.isEmpty()) {
        qCWarning(log_vantor_database).noquote()
            << "Track element skipped, its Location" << refusal << "TrackID" << *trackId;
        skipTrack();
        return read;
    }
    const QFileInfo info(path);
    if (path.isEmpty() || !foreign::isOfSupportedType(m_supportedFileTypes, path)) {
        qCWarning(log_vantor_database) << "Unsupported track type " << path;
        skipTrack();
        return read;
    }
    const std::string key = path.toStdString();
    // The first element of a path is the one taken; the entries naming a
    // later one's TrackID find that track.
    if (const auto [seen, first] = m_seenPaths.try_emplace(key, m_seenPaths.size()); !first) {
        read.trackId = *trackId;
        read.sameFileAs = seen->second;
        skipTrack();
        return read;
    }

    // One look at the file tells whether it is there, its size and its birth.
    const TrackFileReader::FileFacts file = TrackFileReader::factsOf(key);
    if (!file.isFile && isWindowsDrivePath(path)) {
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        if (m_summary.windowsFiles++ == 0)
            m_firstWindowsFile = path.mid(1).left(256);
    }
    auto values = std::make_unique<TrackValues>();
    values->exists = file.isFile;
    values->created = file.isFile ? file.created : QDateTime::currentSecsSinceEpoch();
    values->drive = driveOf(info.absolutePath());
    values->path = key;
    values->filename = info.fileName().toStdString();
    const char* const texts[] = { "Name", "Artist", "Album", "Genre", "Comments", "Label", "Composer", "Remixer" };
    for (std::size_t i = 0; i < values->texts.size(); ++i)
        values->texts[i] = utf8(element, texts[i]);
    values->key = Key::getIndex(element.attribute(QLatin1String("Tonality")), Key::Alphabetical);
    values->dateImported = dateAdded(element.attribute(QLatin1String("DateAdded")));
    values->bitrate = toI32(element.attribute(QLatin1String("BitRate")));
    if (const auto bpm = toF64(element.attribute(QLatin1String("AverageBpm"))))
        if (const auto tempo = foreign::usableTempo(*bpm))
            values->bpm = static_cast<int>(*tempo);
    if (const auto seconds = toI32(element.attribute(QLatin1String("TotalTime"))))
        values->length = foreign::usableLength(*seconds);
    values->year = toI32(element.attribute(QLatin1String("Year")));
    if (const auto rating = toI32(element.attribute(QLatin1String("Rating"))))
        values->rating = *rating / 51 * 20;
    if (const auto size = toI64(element.attribute(QLatin1String("Size"))))
        values->fileBytes = *size;
    else if (file.isFile)
        values->fileBytes = file.bytes;

    std::shared_ptr<librarian::PerformanceData> marks;
    // Positions are in seconds: without a rate they cannot be placed.
    if (const auto sampleRate = toI32(element.attribute(QLatin1String("SampleRate"))); sampleRate && *sampleRate > 0)
        marks = importCuesLoops(element, *sampleRate);

    read.trackId = *trackId;
    // A mirror track is read with its batch; a new one is made here.
    if (const auto mirrored = foreign::storedUnderASpelling(m_pathToId, key); mirrored != m_pathToId.end()) {
        read.mirrorId = mirrored->second;
        read.values = std::move(values);
        read.track.second = std::move(marks);
        return read;
    }
    auto track = std::make_shared<librarian::Track>();
    writeValues(*track, *values);
    read.track = { std::move(track), std::move(marks) };
    return read;
}

void RekordBoxUpdateJob::writeValues(librarian::Track& track, const TrackValues& values)
{
    track._dateCreated.setValue(values.created);
    track._isFileAvailable.setValue(values.exists);
    track._drive.setValue(values.drive);
    track._path.setValue(values.path);
    track._filename.setValue(values.filename);
    track._title.setValue(values.texts[0]);
    track._artist.setValue(values.texts[1]);
    track._album.setValue(values.texts[2]);
    track._genre.setValue(values.texts[3]);
    track._comment.setValue(values.texts[4]);
    track._label.setValue(values.texts[5]);
    track._composer.setValue(values.texts[6]);
    track._remixer.setValue(values.texts[7]);
    track._key.setValue(values.key);
    track._dateImported.setValue(values.dateImported);
    if (values.bitrate)
        track._bitrate.setValue(*values.bitrate);
    if (values.bpm)
        track._bpm.setValue(*values.bpm);
    if (values.length)
        track.setLength(*values.length);
    if (values.year)
        track._year.setValue(*values.year);
    if (values.rating)
        track._rating.setValue(*values.rating);
    if (values.fileBytes)
        track._fileBytes.setValue(*values.fileBytes);
}

void RekordBoxUpdateJob::takeTrack(ReadTrack&& read)
{
    auto& [track, marks] = read.track;
    if (read.sameFileAs)
        m_sameFiles.emplace_back(read.trackId, *read.sameFileAs);
    if (read.mirrorId >= 0 && read.values) {
        m_seenIds.push_back(read.mirrorId);
        m_trackIds[read.trackId] = read.mirrorId;
        m_takenIds.push_back(read.mirrorId);
        m_found.push_back({ read.mirrorId, std::move(read.values), std::move(marks) });
        return;
    }
    if (!track)
        return;
    m_trackIds[read.trackId] = -2 - static_cast<long long>(m_newTracks.size());
    m_takenIds.push_back(m_trackIds[read.trackId]);
    m_newTrackSlots.push_back(m_takenIds.size() - 1);
    m_newTrackKeys.push_back(read.trackId);
    m_newTracks.emplace_back(std::move(track), std::move(marks));
}

const std::string& RekordBoxUpdateJob::driveOf(const QString& folder)
{
    // Each lookup reads the system's mount table: once per folder is enough.
    auto found = m_driveOfFolder.find(folder);
    if (found == m_driveOfFolder.end())
        found = m_driveOfFolder.insert(folder, QStorageInfo(folder).rootPath().toStdString());
    return found.value();
}

bool RekordBoxUpdateJob::useDefaultCueColor(const QColor& colour, int slot)
{
    if (static_cast<unsigned int>(slot) > 7u)
        return false;
    using Rgb = std::array<int, 3>;
    static const std::array<std::array<Rgb, 3>, 8> kDefaults { {
        { { { 80, 160, 255 }, { 31, 163, 146 }, { 255, 55, 111 } } },
        { { { 16, 177, 118 }, { 50, 210, 230 }, { 69, 172, 219 } } },
        { { { 197, 66, 255 }, { 69, 172, 219 }, { 125, 193, 61 } } },
        { { { 69, 172, 219 }, { 80, 180, 255 }, { 170, 114, 255 } } },
        { { { 33, 180, 185 }, { 80, 140, 255 }, { 48, 210, 110 } } },
        { { { 170, 114, 255 }, { 48, 90, 255 }, { 224, 100, 27 } } },
        { { { 31, 163, 146 }, { 130, 114, 255 }, { 48, 90, 255 } } },
        { { { 48, 90, 255 }, { 170, 90, 255 }, { 195, 175, 4 } } },
    } };
    const auto is = [&colour](const Rgb& rgb) { return colour == QColor(rgb[0], rgb[1], rgb[2], 255); };
    if (is({ 40, 226, 20 }))
        return true;
    const auto& row = kDefaults[static_cast<std::size_t>(slot)];
    return std::any_of(row.begin(), row.end(), is);
}

QColor RekordBoxUpdateJob::getColor(int slot) const
{
    return slot >= 0 && slot < static_cast<int>(m_padColors.size()) ? m_padColors[static_cast<std::size_t>(slot)]
                                                                    : QColor(Qt::white);
}

std::shared_ptr<librarian::PerformanceData> RekordBoxUpdateJob::importCuesLoops(
    const foreign::XmlElement& track, int sampleRate) const
{
    std::vector<const foreign::XmlElement*> elements;
    track.forEachDescendant(
        QLatin1String("POSITION_MARK"), [&elements](const foreign::XmlElement& mark) { elements.push_back(&mark); });
    if (elements.empty())
        return nullptr;
    foreign::CuesAndLoops marks;
    int nextLoop = 0;
    bool cueSet = false;
    bool loopSet = false;
    for (const foreign::XmlElement* each : elements) {
        const foreign::XmlElement& mark = *each;
        const std::optional<int> num = toI32(mark.attribute(QLatin1String("Num")));
        const std::optional<double> start = toF64(mark.attribute(QLatin1String("Start")));
        // Slot 8 and above has no quick cue to go into.
        if (!num || !start || *start < 0.0 || *num >= foreign::kCueSlots) {
            qCWarning(log_vantor_database)
                << "Unexpected cue/loop data " << mark.attribute(QLatin1String("Num")).left(64);
            continue;
        }
        QString name = mark.attribute(QLatin1String("Name"));
        const double position = *start * sampleRate;
        if (*num < 0) {
            const std::optional<double> end = toF64(mark.attribute(QLatin1String("End")));
            if (nextLoop == foreign::kLoopSlots || !end)
                continue;
            if (name.isEmpty())
                name = QStringLiteral("Loop %1").arg(nextLoop + 1);
            if (!marks.setLoop(nextLoop, position, *end * sampleRate, name, getColor(nextLoop))) {
                qCWarning(log_vantor_database) << "Loop passed over, its end not after its start: Start"
                                               << mark.attribute(QLatin1String("Start")).left(64) << "End"
                                               << mark.attribute(QLatin1String("End")).left(64);
                continue;
            }
            ++nextLoop;
            loopSet = true;
            continue;
        }
        if (name.isEmpty())
            name = QStringLiteral("Cue %1").arg(*num + 1);
        QColor colour = getColor(*num);
        const std::optional<int> red = toI32(mark.attribute(QLatin1String("Red")));
        const std::optional<int> green = toI32(mark.attribute(QLatin1String("Green")));
        const std::optional<int> blue = toI32(mark.attribute(QLatin1String("Blue")));
        if (red && green && blue) {
            const QColor own(std::clamp(*red, 0, 255), std::clamp(*green, 0, 255), std::clamp(*blue, 0, 255), 255);
            if (!useDefaultCueColor(own, *num))
                colour = own;
        }
        cueSet = marks.setQuickCue(*num, position, name, colour) || cueSet;
    }
    if (!cueSet && !loopSet)
        return nullptr;
    librarian::PerformanceData packed;
    marks.storeInto(packed);
    auto record = std::make_shared<librarian::PerformanceData>();
    record->_hasRekordboxValues.setValue(true);
    if (cueSet)
        record->_quickCues.setValue(packed._quickCues.getValue());
    if (loopSet)
        record->_loops.setValue(packed._loops.getValue());
    return record;
}

bool RekordBoxUpdateJob::addNewTracks(librarian::Librarian& librarian)
{
    if (m_newTracks.empty())
        return true;
    librarian::EErrorCode code = librarian::Ok;
    {
        std::vector<librarian::Librarian::TrackWithPerformanceData> batch;
        batch.reserve(m_newTracks.size());
        for (const auto& [track, data] : m_newTracks)
            batch.emplace_back(track, data ? data : std::make_shared<librarian::PerformanceData>());
        code = librarian.addTracksWithPerformanceData(
            batch, librarian::RekordBoxDatabase, librarian::DatabaseInterruptor());
    }
    if (code != librarian::Ok) {
        fail(QStringLiteral("Unable to add tracks to Rekordbox database %1").arg(code));
        return false;
    }
    for (std::size_t i = 0; i < m_newTracks.size(); ++i) {
        const long long id = m_newTracks[i].first->getUniversalId();
        // Only where no later entry of the file took the TrackID over.
        if (long long& mapped = m_trackIds[m_newTrackKeys[i]]; mapped == -2 - static_cast<long long>(i))
            mapped = id;
        m_takenIds[m_newTrackSlots[i]] = id;
        if (id != -1) {
            if (wantsTagPass(*m_newTracks[i].first))
                m_albumArt.add(id);
            m_addedIds.push_back(id);
        }
    }
    {
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        m_summary.added += m_newTracks.size();
    }
    m_newTracks.clear();
    m_newTrackKeys.clear();
    m_newTrackSlots.clear();
    // The library's caches keep what a weak reference of theirs points at: let the batch's records go.
    if (const std::shared_ptr<librarian::Database> mirror = librarian.getRekordBoxDatabase())
        mirror->cleanupStailCache();
    return true;
}

bool RekordBoxUpdateJob::wantsTagPass(const librarian::Track& track)
{
    // The pass's quick read only fills a missing tempo and key; the import
    // always sets the key, so a track with a tempo has nothing to read.
    return track._bpm.isNull() || track._key.isNull();
}

bool RekordBoxUpdateJob::updateExistingTracks(librarian::Librarian& librarian)
{
    report(-1.0f, QStringLiteral("Updating existing tracks"));
    if (!storeFoundTracks(librarian))
        return false;
    {
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        m_summary.found = m_foundStored;
    }
    if (m_foundStored > 0)
        report(static_cast<float>(m_foundStored) + static_cast<float>(m_trackEstimate), QString());
    return true;
}

bool RekordBoxUpdateJob::storeFoundTracks(librarian::Librarian& librarian)
{
    if (m_found.empty())
        return true;
    const std::shared_ptr<librarian::Database> mirror = librarian.getRekordBoxDatabase();
    if (!mirror) {
        fail(QStringLiteral("Can't get rekordbox database"));
        return false;
    }
    if (!mirror->getDatabaseConnectionMetaData()) {
        fail(QStringLiteral("Can't get metadata connection"));
        return false;
    }
    if (!mirror->getDatabaseConnectionPerformanceData()) {
        fail(QStringLiteral("Can't get performance data connection"));
        return false;
    }
    // The batch's records, read in one go: the window's own where it holds
    // them (their changes not yet stored count), else as stored.
    std::vector<long long> ids;
    ids.reserve(m_found.size());
    for (const Found& found : m_found)
        ids.push_back(found.id);
    librarian::Track::Pointers tracks = librarian.getTracksByUniversalIds(ids);
    std::vector<std::shared_ptr<librarian::PerformanceData>> records;
    for (std::size_t i = 0; i < m_found.size(); ++i) {
        const std::shared_ptr<librarian::Track>& track = tracks[i];
        if (!track) {
            fail(QStringLiteral("The collection %1 was not imported: its mirror's track %2 could not be read")
                     .arg(m_path)
                     .arg(ids[i]));
            return false;
        }
        Found& found = m_found[i];
        m_priorTracks.keep(track);
        writeValues(*track, *found.values);
        if (found.marks)
            if (std::shared_ptr<librarian::PerformanceData> record
                = librarian.getOrCreatePerformanceDataByUniversalId(found.id)) {
                m_priorRecords.keep(record);
                takeImportedColumns(*found.marks, *record);
                records.push_back(std::move(record));
            }
        if (wantsTagPass(*track))
            m_albumArt.add(found.id);
    }
    // Inside the run's transaction (the lock of the window's saves is taken
    // before a transaction, never inside one). Each statement of a batch
    // costs as much as the batch has written so far: batches keep it linear.
    if (const foreign::StoredChanges::Result stored = m_stored.store(*mirror, tracks, records); !stored.ok()) {
        fail((stored.refused == foreign::StoredChanges::Refused::Tracks
                ? QStringLiteral("Can't update existing track metadata %1")
                : QStringLiteral("Can't update existing performance data %1"))
                 .arg(stored.code));
        return false;
    }
    m_foundStored += m_found.size();
    m_found.clear();
    // The batch's tracks found as they were, and those nobody else holds,
    // need nothing put back; the library's caches keep what a weak
    // reference of theirs points at: let the batch's records go.
    tracks.clear();
    records.clear();
    m_priorTracks.settle();
    m_priorRecords.settle();
    mirror->cleanupStailCache();
    return true;
}

bool RekordBoxUpdateJob::removeStaleTracks(librarian::Librarian& librarian)
{
    if (m_seenIds.size() == m_existingIds.size())
        return true;
    report(-1.0f, QStringLiteral("Removing any deleted tracks"));
    std::sort(m_existingIds.begin(), m_existingIds.end());
    std::sort(m_seenIds.begin(), m_seenIds.end());
    std::vector<long long> stale;
    stale.reserve(m_existingIds.size() - std::min(m_existingIds.size(), m_seenIds.size()));
    std::set_difference(
        m_existingIds.begin(), m_existingIds.end(), m_seenIds.begin(), m_seenIds.end(), std::back_inserter(stale));
    if (!librarian.removeTracks(stale)) {
        fail(QStringLiteral("Can't remove stale tracks"));
        return false;
    }
    const std::lock_guard<std::mutex> lock(m_summaryMutex);
    m_summary.removed = stale.size();
    return true;
}

bool RekordBoxUpdateJob::importPlaylists(librarian::Librarian& librarian, const foreign::XmlElement* playlists)
{
    resolveSameFiles();
    if (!createCollectionPlaylist(librarian))
        return false;
    const foreign::XmlElement* root = playlists ? playlists->firstChild(kNode) : nullptr;
    if (!root)
        return true;
    return importPlaylistsOrFolders(librarian, *root);
}

bool RekordBoxUpdateJob::createCollectionPlaylist(librarian::Librarian& librarian)
{
    // Every mirror track once the tracks are in: the ones found again and the
    // new ones, in the mirror's order (the ids the run holds: a query would
    // not see the transaction's own rows).
    std::vector<long long> ids = m_seenIds;
    ids.insert(ids.end(), m_addedIds.begin(), m_addedIds.end());
    std::sort(ids.begin(), ids.end());
    if (ids.empty())
        return true;
    m_listPath.push_back("Collection");
    const std::shared_ptr<librarian::List> list = createFolderOrPlaylist(librarian, false);
    m_listPath.pop_back();
    if (!list)
        return false;
    if (const librarian::EErrorCode code = list->setAndInsertTracksWithoutDatabaseCheck(ids); code != librarian::Ok) {
        fail(QStringLiteral("Failed to save tracks to playlist %1").arg(code));
        return false;
    }
    return true;
}

bool RekordBoxUpdateJob::importPlaylistsOrFolders(librarian::Librarian& librarian, const foreign::XmlElement& folder)
{
    for (const foreign::XmlElement& node : folder.children) {
        if (node.name != kNode)
            continue;
        ++m_playlistsDone;
        report(static_cast<float>(m_trackEstimate) + static_cast<float>(m_playlistsDone),
            QStringLiteral("%1 playlists remaining").arg(std::max(0, m_playlistEstimate - m_playlistsDone)));
        if (!importPlaylistOrFolder(librarian, node))
            return false;
    }
    return true;
}

bool RekordBoxUpdateJob::importPlaylistOrFolder(librarian::Librarian& librarian, const foreign::XmlElement& node)
{
    if (aborted())
        return false;
    const std::optional<int> type = toI32(node.attribute(QLatin1String("Type")));
    if (!type || (*type != 0 && *type != 1)) {
        qCWarning(log_vantor_database) << "Invalid Node element, unkown type";
        std::size_t passedOver = 1;
        node.forEachDescendant(kNode, [&passedOver](const foreign::XmlElement&) { ++passedOver; });
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        m_summary.skippedPlaylists += passedOver;
        return true;
    }
    std::string name = utf8(node, "Name");
    if (name.empty())
        name = "<no name>";
    else
        name.erase(std::remove(name.begin(), name.end(), ';'), name.end());
    m_listPath.push_back(name);
    bool refused = false;
    const std::shared_ptr<librarian::List> list = createFolderOrPlaylist(librarian, *type == 0, &refused);
    bool done = list != nullptr || refused;
    if (refused) {
        // Passed over with what it holds, counted; the rest is imported.
        std::size_t passedOver = 1;
        node.forEachDescendant(kNode, [&passedOver](const foreign::XmlElement&) { ++passedOver; });
        const std::lock_guard<std::mutex> lock(m_summaryMutex);
        m_summary.skippedPlaylists += passedOver;
    } else if (done && *type == 1) {
        if (const librarian::EErrorCode code = list->setAndInsertTracksWithoutDatabaseCheck(importPlaylist(node));
            code != librarian::Ok) {
            fail(QStringLiteral("Failed to save tracks to playlist %1").arg(code));
            done = false;
        } else if (m_playlistIds.insert(list->getId()).second) {
            // Sibling playlists of one name are one list, which holds the tracks of each.
            const std::lock_guard<std::mutex> lock(m_summaryMutex);
            ++m_summary.playlists;
        }
    } else if (done) {
        done = importPlaylistsOrFolders(librarian, node);
    }
    m_listPath.pop_back();
    return done;
}

std::shared_ptr<librarian::List> RekordBoxUpdateJob::createFolderOrPlaylist(
    librarian::Librarian& librarian, bool isFolder, bool* refused)
{
    const std::shared_ptr<librarian::Database> mirror = librarian.getRekordBoxDatabase();
    if (!mirror) {
        fail(QStringLiteral("Can't get rekordbox database %1").arg(librarian::NoRekordBoxDatabase));
        return nullptr;
    }
    auto list = std::make_shared<librarian::List>();
    std::vector<std::string> path = m_listPath;
    if (const librarian::EErrorCode code = isFolder
            ? librarian.createList(librarian::Playlist, mirror, path, true, *list, false)
            : librarian.createListForTracks(librarian::Playlist, mirror, path, *list, false);
        code != librarian::Ok) {
        if (const QString reason = foreign::refusedListReason(code); refused && !reason.isEmpty()) {
            qCWarning(log_vantor_database).noquote() << foreign::passingOverRefusedList(
                isFolder ? QStringLiteral("Rekordbox folder") : QStringLiteral("Rekordbox playlist"),
                QString::fromStdString(path.back()), reason);
            *refused = true;
            return nullptr;
        }
        fail(QStringLiteral("Failed to create playlist %1").arg(code));
        return nullptr;
    }
    return list;
}

void RekordBoxUpdateJob::skipTrack()
{
    const std::lock_guard<std::mutex> lock(m_summaryMutex);
    ++m_summary.skippedTracks;
}

void RekordBoxUpdateJob::skipEntry()
{
    const std::lock_guard<std::mutex> lock(m_summaryMutex);
    ++m_summary.skippedEntries;
}

void RekordBoxUpdateJob::resolveSameFiles()
{
    for (const auto& [trackId, taken] : m_sameFiles)
        if (taken < m_takenIds.size() && m_takenIds[taken] >= 0)
            m_trackIds.try_emplace(trackId, m_takenIds[taken]);
    m_sameFiles.clear();
}

long long RekordBoxUpdateJob::entryTrack(const QString& key, bool byLocation) const
{
    if (byLocation) {
        const QString path = fileLocation(key);
        const auto seen = path.isEmpty() ? m_seenPaths.end() : m_seenPaths.find(path.toStdString());
        return seen != m_seenPaths.end() && seen->second < m_takenIds.size() ? m_takenIds[seen->second] : -1;
    }
    const std::optional<std::int64_t> trackId = toI64(key);
    const auto found = trackId ? m_trackIds.find(*trackId) : m_trackIds.end();
    return found != m_trackIds.end() ? found->second : -1;
}

std::vector<long long> RekordBoxUpdateJob::importPlaylist(const foreign::XmlElement& node)
{
    // A node's entries name their tracks by TrackID, or by Location where its "KeyType" is 1.
    const bool byLocation = toI32(node.attribute(QLatin1String("KeyType"))) == 1;
    std::vector<long long> ids;
    node.forEachChild(kTrack, [&](const foreign::XmlElement& entry) {
        const QString key = entry.attribute(QLatin1String("Key"));
        if (!byLocation && !toI64(key)) {
            qCWarning(log_vantor_database) << "Invalid Track element, Key not valid " << key.left(64);
            skipEntry();
            return;
        }
        const long long id = entryTrack(key, byLocation);
        if (id < 0) {
            qCWarning(log_vantor_database) << "Track not found in rekordbox database" << key.left(256);
            skipEntry();
            return;
        }
        ids.push_back(id);
    });
    return ids;
}

void RekordBoxUpdateJob::updateAlbumArt()
{
    const bool whole = m_albumArt.run(
        m_librarian.lock(), m_stateMap.get(), this,
        [](librarian::Librarian& librarian) { return librarian.getRekordBoxDatabase(); }, [this] { return aborted(); });
    if (!whole)
        setStatus(Status_Aborted);
}

void RekordBoxUpdateJob::setProgress(const ThreadWeaver::JobPointer& job, float progress)
{
    if (!m_albumArt.isRunning(job))
        return;
    const std::size_t count = m_albumArt.size();
    const std::size_t done = m_albumArt.done(progress);
    report(static_cast<float>(m_playlistEstimate) + static_cast<float>(m_trackEstimate) + static_cast<float>(done),
        QStringLiteral("%1 album artworks remaining").arg(count - std::min(done, count)));
}

void RekordBoxUpdateJob::setProgressMessage(const ThreadWeaver::JobPointer& job, const QString& message)
{
    if (!m_albumArt.isRunning(job))
        return;
    reportProgressMessage(m_self, message);
}

void RekordBoxUpdateJob::report(float done, const QString& message)
{
    if (done >= 0.0f) {
        const float total = static_cast<float>(m_playlistEstimate) + 2.0f * static_cast<float>(m_trackEstimate);
        reportProgress(m_self, total > 0.0f ? std::min(1.0f, done / total) : 1.0f);
    }
    if (!message.isEmpty())
        reportProgressMessage(m_self, message);
}

void RekordBoxUpdateJob::fail(const QString& message)
{
    Job::requestAbort();
    qCCritical(log_vantor_database).noquote() << message;
    setError(QStringLiteral("Rekordbox collection not imported"), message);
    setStatus(Status_Failed);
}
