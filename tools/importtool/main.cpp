// importtool [--verbose] --library DIR --device-roots DIR itunes FILE [--abort-after N] [--json]
//     imports the iTunes library file into the iTunes mirror of the library
//     in DIR through a real job controller and prints what it did: one JSON
//     object with --json ("status", "added", "found", "removed", "playlists",
//     "skippedPlaylists" (passed over: a name no list takes) and the progress
//     "messages" in order), else one line of counts; with
//     --abort-after N the import is asked to abort once N tracks were read.
// Every import says what it left out the same way: "leftOut", the count of
// every track, list and entry the file named and the run passed over (lists,
// folders or crates no list takes or that could not be read, playlists and
// crates not made for holding no track of the run, tracks without a usable
// file, paths named twice, entries naming no track of the run; each
// kind beside it: "skippedPlaylists", "skippedTracks", "skippedEntries"), and
// "complete", true when nothing was left out; the exit status is 0 when the
// import succeeded whole, 3 when it succeeded but left something out, 1
// otherwise.
// importtool ... pdb DRIVE
//     prints the Rekordbox export on the drive as one JSON object: "valid",
//     "counter", the row "counts" per table, the rows of every table and the
//     "cues" of each track read from its analysis files.
// importtool ... drive DRIVE [--abort-in tracks|playlists|removal] [--fail-in tracks|playlists|removal]
//     requests the import of the drive's export and starts it, as the drives
//     view does, and prints JSON: "offered", "status", "counter", "stored",
//     "imported", "removed", "playlists", "skipped" (its progress messages on
//     standard error). Exit 0 only on Success.
// importtool ... drive-request DRIVE
//     prints JSON "offered": whether the drive's export would be offered.
// importtool ... rekordbox-xml FILE [--json]
// importtool ... traktor FILE [--volume NAME=DIR]... [--json]
//     import the Rekordbox collection XML or the Traktor collection NML into
//     its mirror and print what it did as "itunes" does; --volume maps a
//     Traktor volume name to a folder ("versionIncompatible" and
//     "skippedPlaylists", the playlists passed over, in the JSON).
// importtool ... serato [--music DIR]
//     imports the Serato libraries of the drives below the device roots and of
//     the computer (the Music folder, or DIR) into the Serato mirrors; prints
//     JSON "status", "added", "found", "removed", "crates", "complete",
//     "damagedCrates", "missingCrates", "unsupportedTracks",
//     "repeatedTracks", "refusedTracks", "skippedEntries", "skippedCrates"
//     (not made: holding no track of the run), "error" (the
//     job's, when it set one) and the first "messages" of each kind, and
//     "leftOut" (all of them);
//     "complete" is false also when a library was not read whole. Every
//     progress message also goes to standard error.
// importtool ... serato-dump ROOT
//     prints the Serato library at ROOT ("/" for the computer's) as the
//     reader sees it: "root", "version", "complete", "files" by path with
//     their fields, the "crates" tree; the reader's diagnostics on stderr.
#include "foreign/formats/pdbreader.h"
#include "foreign/itunesupdatejob.h"
#include "foreign/rekordboximportjob.h"
#include "foreign/rekordboximportjobcontroller.h"
#include "foreign/rekordboxupdatejob.h"
#include "foreign/traktorupdatejob.h"

#include "jobs/framework/jobcontroller.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "trackdata/readers/fileformats.h"

#include "librarianoptions.h"
#include "seratocommands.h"

#include <ThreadWeaver/QObjectDecorator>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <iostream>
#include <map>
#include <optional>

namespace
{

int usage()
{
    std::cerr << "usage: importtool [--verbose] [--create] --library DIR --device-roots DIR COMMAND\n"
                 "  itunes FILE [--abort-after N] [--json]\n"
                 "  pdb DRIVE\n"
                 "  drive DRIVE [--abort-in tracks|playlists|removal] [--fail-in tracks|playlists|removal]\n"
                 "  drive-request DRIVE\n"
                 "  rekordbox-xml FILE [--json]\n"
                 "  traktor FILE [--volume NAME=DIR]... [--json]\n"
                 "  serato [--music DIR]\n"
                 "  serato-dump ROOT\n";
    return 2;
}

// 0 for a whole success, 3 for a success that left something out, 1 otherwise.
int exitStatusOf(ThreadWeaver::JobInterface::Status status, std::size_t leftOut)
{
    if (status != ThreadWeaver::JobInterface::Status_Success)
        return 1;
    return leftOut > 0 ? 3 : 0;
}

// What every import's JSON says of what it left out.
void addLeftOut(QJsonObject& result, std::size_t leftOut)
{
    result.insert(QStringLiteral("leftOut"), static_cast<qint64>(leftOut));
    result.insert(QStringLiteral("complete"), leftOut == 0);
}

// A collection import's counts of what it passed over, and what it left out.
template <typename Summary> void addSkipped(QJsonObject& result, const Summary& summary)
{
    result.insert(QStringLiteral("skippedPlaylists"), static_cast<qint64>(summary.skippedPlaylists));
    result.insert(QStringLiteral("skippedTracks"), static_cast<qint64>(summary.skippedTracks));
    result.insert(QStringLiteral("skippedEntries"), static_cast<qint64>(summary.skippedEntries));
    addLeftOut(result, summary.leftOut());
}

const char* statusName(ThreadWeaver::JobInterface::Status status)
{
    switch (status) {
    case ThreadWeaver::JobInterface::Status_Success:
        return "Success";
    case ThreadWeaver::JobInterface::Status_Aborted:
        return "Aborted";
    default:
        return "Failed";
    }
}

struct ITunesOptions {
    QString file;
    std::optional<int> abortAfter;
    bool json = false;
};

std::optional<ITunesOptions> parseITunes(const QStringList& rest)
{
    ITunesOptions options;
    for (int i = 0; i < rest.size(); ++i) {
        if (rest[i] == QLatin1String("--json")) {
            options.json = true;
        } else if (rest[i] == QLatin1String("--abort-after") && i + 1 < rest.size()) {
            bool ok = false;
            options.abortAfter = rest[++i].toInt(&ok);
            if (!ok || *options.abortAfter < 1)
                return std::nullopt;
        } else if (options.file.isEmpty() && !rest[i].startsWith(QLatin1String("--"))) {
            options.file = rest[i];
        } else {
            return std::nullopt;
        }
    }
    if (options.file.isEmpty())
        return std::nullopt;
    return options;
}

QJsonObject colorJson(const PDBCue::Color& color)
{
    return { { "alpha", color.alpha }, { "red", color.red }, { "green", color.green }, { "blue", color.blue } };
}

QJsonObject cueJson(const PDBCue& cue)
{
    return { { "hotCue", cue.hotCue }, { "isLoop", cue.isLoop }, { "isMemory", cue.isMemory },
        { "position", static_cast<qint64>(cue.position) }, { "loopEnd", static_cast<qint64>(cue.loopEnd) },
        { "comment", cue.comment }, { "color", colorJson(cue.color) } };
}

QJsonObject trackJson(const PDBTrack& track)
{
    return { { "id", track.id }, { "sampleRate", static_cast<qint64>(track.sampleRate) },
        { "composerId", static_cast<qint64>(track.composerId) }, { "artistId", static_cast<qint64>(track.artistId) },
        { "originalArtistId", static_cast<qint64>(track.originalArtistId) },
        { "remixerId", static_cast<qint64>(track.remixerId) }, { "labelId", static_cast<qint64>(track.labelId) },
        { "albumId", static_cast<qint64>(track.albumId) }, { "genreId", static_cast<qint64>(track.genreId) },
        { "artworkId", static_cast<qint64>(track.artworkId) }, { "keyId", static_cast<qint64>(track.keyId) },
        { "fileSize", static_cast<qint64>(track.fileSize) }, { "bitrate", static_cast<qint64>(track.bitrate) },
        { "trackNumber", static_cast<qint64>(track.trackNumber) }, { "tempo", static_cast<qint64>(track.tempo) },
        { "year", track.year }, { "sampleDepth", track.sampleDepth }, { "rating", track.rating },
        { "duration", track.duration }, { "rawValue", static_cast<qint64>(track.rawValue) },
        { "lyricist", track.lyricist }, { "message", track.message }, { "publishFlag", track.publishFlag },
        { "autoloadHotCues", track.autoloadHotCues }, { "mixName", track.mixName },
        { "analyzePath", track.analyzePath }, { "analyzeDate", track.analyzeDate }, { "dateAdded", track.dateAdded },
        { "releaseDate", track.releaseDate }, { "title", track.title }, { "comment", track.comment },
        { "fileName", track.fileName }, { "filePath", track.filePath } };
}

template <typename Row> QJsonArray namedJson(const std::vector<Row>& rows)
{
    QJsonArray array;
    for (const Row& row : rows)
        array.append(QJsonObject { { "id", static_cast<qint64>(row.id) }, { "name", row.name } });
    return array;
}

void print(const QJsonObject& object)
{
    std::cout << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() << '\n';
}

int printExport(const QString& drive)
{
    PDBReader reader(QFileInfo(drive).absoluteFilePath(), false);
    std::vector<PDBTrack> tracks;
    std::vector<PDBGenre> genres;
    std::vector<PDBArtist> artists;
    std::vector<PDBAlbum> albums;
    std::vector<PDBLabel> labels;
    std::vector<PDBKey> keys;
    std::vector<PDBPlaylist> playlists;
    std::vector<PDBPlaylistItem> items;
    std::vector<PDBArtwork> artwork;
    reader.readTracks(tracks, 0, PDBReader::kToTheEnd);
    reader.readGenres(genres, 0, PDBReader::kToTheEnd);
    reader.readArtists(artists, 0, PDBReader::kToTheEnd);
    reader.readAlbums(albums, 0, PDBReader::kToTheEnd);
    reader.readLabels(labels, 0, PDBReader::kToTheEnd);
    reader.readKeys(keys, 0, PDBReader::kToTheEnd);
    reader.readPlaylists(playlists, 0, PDBReader::kToTheEnd);
    reader.readPlaylistItems(items, 0, PDBReader::kToTheEnd);
    reader.readArtwork(artwork, 0, PDBReader::kToTheEnd);

    QJsonArray trackRows;
    QJsonArray cues;
    for (const PDBTrack& track : tracks) {
        trackRows.append(trackJson(track));
        std::vector<PDBCue> found;
        const bool read = !track.analyzePath.isEmpty() && PDBReader::isConfinedPath(track.analyzePath)
            && reader.getCuePoints(found, track.analyzePath);
        QJsonArray list;
        for (const PDBCue& cue : found)
            list.append(cueJson(cue));
        cues.append(QJsonObject {
            { "id", track.id }, { "analyzePath", track.analyzePath }, { "read", read }, { "cues", list } });
    }
    QJsonArray keyRows;
    for (const PDBKey& key : keys)
        keyRows.append(QJsonObject {
            { "id", static_cast<qint64>(key.id) }, { "id2", static_cast<qint64>(key.id2) }, { "name", key.name } });
    QJsonArray playlistRows;
    for (const PDBPlaylist& list : playlists)
        playlistRows.append(QJsonObject { { "id", static_cast<qint64>(list.id) },
            { "parentId", static_cast<qint64>(list.parentId) }, { "sortOrder", static_cast<qint64>(list.sortOrder) },
            { "isFolder", list.isFolder }, { "name", list.name } });
    QJsonArray itemRows;
    for (const PDBPlaylistItem& item : items)
        itemRows.append(QJsonObject { { "entryIndex", static_cast<qint64>(item.entryIndex) },
            { "trackId", static_cast<qint64>(item.trackId) }, { "playlistId", static_cast<qint64>(item.playlistId) } });
    QJsonArray artworkRows;
    for (const PDBArtwork& row : artwork)
        artworkRows.append(QJsonObject { { "id", static_cast<qint64>(row.id) }, { "path", row.path } });

    const QJsonObject counts { { "tracks", reader.getNumTracks() }, { "genres", reader.getNumGenres() },
        { "artists", reader.getNumArtists() }, { "albums", reader.getNumAlbums() }, { "labels", reader.getNumLabels() },
        { "keys", reader.getNumKeys() }, { "playlists", reader.getNumPlaylists() },
        { "playlistItems", reader.getNumPlaylistItems() }, { "artwork", reader.getNumArtwork() } };
    print({ { "valid", reader.isValidDB() }, { "counter", reader.getReadCounter() }, { "counts", counts },
        { "tracks", trackRows }, { "genres", namedJson(genres) }, { "artists", namedJson(artists) },
        { "albums", namedJson(albums) }, { "labels", namedJson(labels) }, { "keys", keyRows },
        { "playlists", playlistRows }, { "playlistItems", itemRows }, { "artwork", artworkRows }, { "cues", cues } });
    return reader.isValidDB() ? 0 : 1;
}

std::optional<int> phaseNamed(const QString& name)
{
    if (name == QLatin1String("tracks"))
        return 1;
    if (name == QLatin1String("playlists"))
        return 2;
    if (name == QLatin1String("removal"))
        return 3;
    return std::nullopt;
}

struct DriveOptions {
    QString drive;
    int abortIn = 0;
    int failIn = 0;
};

std::optional<DriveOptions> parseDrive(const QStringList& rest, bool withPhases)
{
    DriveOptions options;
    for (int i = 0; i < rest.size(); ++i) {
        if (withPhases && (rest[i] == QLatin1String("--abort-in") || rest[i] == QLatin1String("--fail-in"))
            && i + 1 < rest.size()) {
            const std::optional<int> phase = phaseNamed(rest[i + 1]);
            if (!phase)
                return std::nullopt;
            (rest[i] == QLatin1String("--abort-in") ? options.abortIn : options.failIn) = *phase;
            ++i;
        } else if (options.drive.isEmpty() && !rest[i].startsWith(QLatin1String("--"))) {
            options.drive = QDir::cleanPath(QFileInfo(rest[i]).absoluteFilePath());
        } else {
            return std::nullopt;
        }
    }
    if (options.drive.isEmpty())
        return std::nullopt;
    return options;
}

// The drive as a device with its own library (made with --create).
bool haveDriveLibrary(librarian::Librarian& librarian, const QString& drive, bool create)
{
    const std::shared_ptr<librarian::Device> device = librarian.getDeviceByPath(drive.toStdString());
    if (device && device->getDatabase(librarian::NormalDatabase))
        return true;
    if (create && librarian.findOrCreateDeviceForPath(drive.toStdString(), true))
        if (const auto made = librarian.getDeviceByPath(drive.toStdString())) {
            if (made->getDatabase(librarian::NormalDatabase))
                return true;
            // Busy (another writer held the drive's library past the wait) or refused.
            if (const std::string why = made->takeUnusableMessage(); !why.empty())
                std::cerr << why << '\n';
            return false;
        }
    std::cerr << "no library on the drive " << drive.toStdString() << " (pass --create to make one)\n";
    return false;
}

// Asks the controller whether the drive's export is offered, as the drives view does.
bool offered(QCoreApplication& app, RekordBoxImportJobController& controller, const QString& drive)
{
    bool offer = false;
    const QMetaObject::Connection connection = QObject::connect(&controller,
        &RekordBoxImportJobController::requestAnswered, &app, [&offer, &app, &drive](const QString& path, bool yes) {
            if (path != drive)
                return;
            offer = yes;
            app.quit();
        });
    controller.setQueueNotifications(false);
    controller.request(drive);
    app.exec();
    QObject::disconnect(connection);
    return offer;
}

const char* statusNameOf(int status)
{
    return statusName(static_cast<ThreadWeaver::JobInterface::Status>(status));
}

int importDrive(
    QCoreApplication& app, const tools::LibrarianOptions& options, const DriveOptions& drive, bool requestOnly)
{
    const std::shared_ptr<librarian::Librarian> librarian = tools::openLibrarian(options);
    if (!librarian || !haveDriveLibrary(*librarian, drive.drive, options.create))
        return 1;
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    ulvo::refptr<JobController> jobs(new JobController(nullptr, map.get()));
    ulvo::refptr<RekordBoxImportJobController> controller(new RekordBoxImportJobController(
        nullptr, map.get(), librarian, nullptr, ulvo::weakptr<JobController>(jobs.get())));
    const bool offer = offered(app, *controller, drive.drive);
    if (requestOnly) {
        print({ { "offered", offer } });
        return 0;
    }
    controller->setFailInForTest(drive.failIn);
    controller->setAbortInForTest(drive.abortIn);
    RekordBoxImportJob::Summary summary;
    int status = ThreadWeaver::JobInterface::Status_NoStatus;
    bool storedFinished = false;
    // The job's end reaches the job controller and the import controller in either order.
    bool jobDone = false;
    bool importEnded = false;
    QObject::connect(jobs.get(), &JobController::jobDone, [&](ThreadWeaver::JobPointer done) {
        if (const auto* job = dynamic_cast<const RekordBoxImportJob*>(JobController::getBaseJob(done.data()))) {
            status = job->status();
            summary = job->summary();
            jobDone = true;
            if (importEnded)
                app.quit();
        }
    });
    QObject::connect(
        jobs.get(), &JobController::jobProgressMessage, [](ThreadWeaver::JobPointer, const QString& message) {
            std::cerr << "message: " << message.toStdString() << '\n';
        });
    QObject::connect(controller.get(), &RekordBoxImportJobController::finished, [&] { storedFinished = true; });
    QObject::connect(controller.get(), &RekordBoxImportJobController::jobStateChanged, [&](bool running) {
        if (running)
            return;
        importEnded = true;
        if (jobDone)
            app.quit();
    });
    controller->start(drive.drive);
    app.exec();
    QJsonObject result { { "offered", offer }, { "status", QString::fromLatin1(statusNameOf(status)) },
        { "counter", summary.counter }, { "stored", controller->lastImportReadCounter(drive.drive) },
        { "finished", storedFinished }, { "imported", static_cast<qint64>(summary.imported) },
        { "removed", static_cast<qint64>(summary.removed) }, { "playlists", static_cast<qint64>(summary.playlists) },
        { "skipped", static_cast<qint64>(summary.skipped) } };
    addLeftOut(result, summary.skipped);
    print(result);
    if (!jobs->jobError().isEmpty())
        std::cerr << "error: " << jobs->jobError().toStdString() << '\n';
    return exitStatusOf(static_cast<ThreadWeaver::JobInterface::Status>(status), summary.skipped);
}

struct CollectionOptions {
    QString file;
    std::map<QString, QString> volumes;
    bool json = false;
};

std::optional<CollectionOptions> parseCollection(const QStringList& rest, bool withVolumes)
{
    CollectionOptions options;
    for (int i = 0; i < rest.size(); ++i) {
        if (rest[i] == QLatin1String("--json")) {
            options.json = true;
        } else if (withVolumes && rest[i] == QLatin1String("--volume") && i + 1 < rest.size()) {
            const QString mapping = rest[++i];
            const int equals = mapping.indexOf(QLatin1Char('='));
            if (equals <= 0)
                return std::nullopt;
            options.volumes[mapping.left(equals)] = QFileInfo(mapping.mid(equals + 1)).absoluteFilePath();
        } else if (options.file.isEmpty() && !rest[i].startsWith(QLatin1String("--"))) {
            options.file = rest[i];
        } else {
            return std::nullopt;
        }
    }
    if (options.file.isEmpty())
        return std::nullopt;
    return options;
}

// Runs a collection import through a real job controller and prints its JSON.
template <typename ImportJob>
int importCollection(QCoreApplication& app, StateMap* map, const CollectionOptions& collection,
    std::unique_ptr<ImportJob> job, const QString& title, const char* icon,
    const std::function<void(const ImportJob&, QJsonObject&)>& extra)
{
    ulvo::refptr<JobController> controller(new JobController(nullptr, map));
    ImportJob* const import = job.get();
    QJsonArray messages;
    typename ImportJob::Summary summary;
    QJsonObject more;
    ThreadWeaver::JobInterface::Status status = ThreadWeaver::JobInterface::Status_NoStatus;
    QObject::connect(
        controller.get(), &JobController::jobProgressMessage, [&](ThreadWeaver::JobPointer, const QString& message) {
            messages.append(message);
            if (!collection.json)
                std::cerr << "message: " << message.toStdString() << '\n';
        });
    QObject::connect(controller.get(), &JobController::jobDone, [&](ThreadWeaver::JobPointer done) {
        status = done->status();
        summary = import->summary();
        if (extra)
            extra(*import, more);
        app.quit();
    });
    auto* decorator = new ThreadWeaver::QObjectDecorator(job.release());
    if (!controller->enqueueJob(decorator, title, QString::fromLatin1(icon), true, false)) {
        std::cerr << "the job controller refused the job\n";
        return 1;
    }
    app.exec();
    QJsonObject result { { "status", QString::fromLatin1(statusName(status)) },
        { "added", static_cast<qint64>(summary.added) }, { "found", static_cast<qint64>(summary.found) },
        { "removed", static_cast<qint64>(summary.removed) }, { "playlists", static_cast<qint64>(summary.playlists) },
        { "messages", messages } };
    for (auto it = more.begin(); it != more.end(); ++it)
        result.insert(it.key(), it.value());
    addSkipped(result, summary);
    if (collection.json)
        print(result);
    else
        std::cout << "added: " << summary.added << ", found: " << summary.found << ", removed: " << summary.removed
                  << ", playlists: " << summary.playlists << ", left out: " << summary.leftOut()
                  << "\nstatus: " << statusName(status) << '\n';
    if (!controller->jobError().isEmpty())
        std::cerr << "error: " << controller->jobError().toStdString() << '\n';
    return exitStatusOf(status, summary.leftOut());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<tools::LibrarianOptions> options = tools::parseLibrarianOptions(app.arguments());
    if (!options)
        return usage();
    if (options->command == QLatin1String("pdb")) {
        if (options->rest.size() != 1)
            return usage();
        return printExport(options->rest.front());
    }
    if (options->command == QLatin1String("drive") || options->command == QLatin1String("drive-request")) {
        const bool requestOnly = options->command == QLatin1String("drive-request");
        const std::optional<DriveOptions> drive = parseDrive(options->rest, !requestOnly);
        if (!drive)
            return usage();
        return importDrive(app, *options, *drive, requestOnly);
    }
    if (options->command == QLatin1String("rekordbox-xml") || options->command == QLatin1String("traktor")) {
        const bool traktor = options->command == QLatin1String("traktor");
        const std::optional<CollectionOptions> collection = parseCollection(options->rest, traktor);
        if (!collection)
            return usage();
        const std::shared_ptr<librarian::Librarian> librarian = tools::openLibrarian(*options);
        if (!librarian)
            return 1;
        ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
        map->captureIdleThreadId();
        const QStringList types = ulvoFileFormats::supportedReadExtensions();
        const QString file = QFileInfo(collection->file).absoluteFilePath();
        if (!traktor)
            return importCollection<RekordBoxUpdateJob>(app, map.get(), *collection,
                std::make_unique<RekordBoxUpdateJob>(librarian, file, map, types),
                QStringLiteral("Import Rekordbox Library"), JobController::kIconUpdateRekordBox,
                [](const RekordBoxUpdateJob& job, QJsonObject& more) {
                    more.insert(QStringLiteral("windowsFiles"), static_cast<qint64>(job.summary().windowsFiles));
                });
        TraktorUpdateJob::Settings settings;
        settings.volumes = collection->volumes;
        return importCollection<TraktorUpdateJob>(app, map.get(), *collection,
            std::make_unique<TraktorUpdateJob>(librarian, file, map, types, settings),
            QStringLiteral("Import Traktor Library"), JobController::kIconUpdateTraktor,
            [](const TraktorUpdateJob& job, QJsonObject& more) {
                more.insert(QStringLiteral("versionIncompatible"), job.nmlVersionWasIncompatible());
            });
    }
    if (options->command == QLatin1String("serato-dump")) {
        if (options->rest.size() != 1)
            return usage();
        return dumpSeratoLibrary(options->rest.front());
    }
    if (options->command == QLatin1String("serato")) {
        const bool music = options->rest.size() == 2 && options->rest.front() == QLatin1String("--music");
        if (!options->rest.isEmpty() && !music)
            return usage();
        const std::shared_ptr<librarian::Librarian> librarian = tools::openLibrarian(*options);
        if (!librarian)
            return 1;
        return importSeratoLibraries(app, librarian, options->roots, music ? options->rest.back() : QString());
    }
    if (options->command != QLatin1String("itunes"))
        return usage();
    const std::optional<ITunesOptions> itunes = parseITunes(options->rest);
    if (!itunes)
        return usage();
    const std::shared_ptr<librarian::Librarian> librarian = tools::openLibrarian(*options);
    if (!librarian)
        return 1;

    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    ulvo::refptr<JobController> controller(new JobController(nullptr, map.get()));

    auto job = std::make_unique<ITunesUpdateJob>(
        librarian, QFileInfo(itunes->file).absoluteFilePath(), map, ulvoFileFormats::supportedReadExtensions());
    ITunesUpdateJob* const import = job.get();
    QJsonArray messages;
    int tracksRead = 0;
    QSharedPointer<JobEndBeacon> beacon;
    ThreadWeaver::JobInterface::Status status = ThreadWeaver::JobInterface::Status_NoStatus;
    QObject::connect(
        controller.get(), &JobController::jobProgressMessage, [&](ThreadWeaver::JobPointer, const QString& message) {
            messages.append(message);
            if (!itunes->json)
                std::cerr << "message: " << message.toStdString() << '\n';
            if (message.endsWith(QLatin1String(" tracks remaining")) && itunes->abortAfter
                && ++tracksRead == *itunes->abortAfter && beacon)
                beacon->abortJob();
        });
    // The job is the controller's and goes once it ended: its counts are read as it ends.
    ITunesUpdateJob::Summary summary;
    QObject::connect(controller.get(), &JobController::jobDone, [&](ThreadWeaver::JobPointer done) {
        status = done->status();
        summary = import->summary();
        app.quit();
    });
    auto* decorator = new ThreadWeaver::QObjectDecorator(job.release());
    beacon = controller->enqueueJob(decorator, QStringLiteral("Import iTunes Library"),
        QString::fromLatin1(JobController::kIconUpdateITunes), true, false);
    if (!beacon) {
        std::cerr << "the job controller refused the job\n";
        return 1;
    }
    app.exec();

    if (itunes->json) {
        QJsonObject result { { "status", QString::fromLatin1(statusName(status)) },
            { "added", static_cast<qint64>(summary.added) }, { "found", static_cast<qint64>(summary.found) },
            { "removed", static_cast<qint64>(summary.removed) },
            { "playlists", static_cast<qint64>(summary.playlists) }, { "messages", messages } };
        addSkipped(result, summary);
        std::cout << QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString() << '\n';
    } else {
        std::cout << "added: " << summary.added << ", found: " << summary.found << ", removed: " << summary.removed
                  << ", playlists: " << summary.playlists << ", left out: " << summary.leftOut() << '\n';
        std::cerr << "status: " << statusName(status) << '\n';
    }
    if (!controller->jobError().isEmpty())
        std::cerr << "error: " << controller->jobError().toStdString() << '\n';
    return exitStatusOf(status, summary.leftOut());
}
