// Writes a library onto a drive's legacy database as the drive conversion does:
//   legacy_convert [--wait SECONDS] LIB.json DRIVE
// DRIVE is the drive's mount point; the database lies in DRIVE/KESTROMDJ2/.
// LIB.json: "tracks" (objects with "path" (folder below the drive, ending
// with "/"), "fileName", "title", "artist", "album", "genre", "key",
// "comment", "label", "bpm", "duration", "year", "trackNumber", "dateAdded",
// the memo fields "averageBpm", "cues", "beats", "anchors", and optionally
// "source", a file copied to the track's place), "playlists" (name -> track
// paths), "crates" (crate path "A/B" -> track paths), "history" (track paths).
// In order: open (a database this program did not write, or one that does
// not open, is made anew), read the history, add the tracks and write their
// memos, delete the tracks LIB.json no longer holds, rebuild crates and
// playlists, write the history, mark the database, save, close. Then
// "added N", "deleted N" and "refused N" on standard output.
// Every file written keeps the drive's rule (legacy/drivetargets.h): a track
// whose file or memo would lie outside the drive, behind a link out of it
// or in the database's own folders, or whose copy would overwrite a file
// that is no earlier copy of it, is refused with its reason; a workspace
// behind such a link refuses the run.
// One writer at a time: the run holds the database's lock from before its
// first read to its end; a second run waits for it at most SECONDS (10 by
// default), then fails with "the drive's database is in use".
// Crash-safe: the database is copied aside before the run's first write and
// the copy dropped once the new database is synced (legacy/drivesnapshot.h);
// a run that finds the copy of one cut short puts it back first and says so.
// Checked (legacy/databasecheck.h): a database that fails its check at the
// open is made anew, and one that fails it after the run is made anew from
// the library once, saying so, or the run fails with the check's message.
#include "legacymemojson.h"
#include "legacy/database.h"
#include "legacy/databasecheck.h"
#include "legacy/drivecopy.h"
#include "legacy/drivelock.h"
#include "legacy/drivesnapshot.h"
#include "legacy/drivetargets.h"
#include "legacy/qbeappli.h"
#include "legacy/qbecontrol.h"
#include "legacy/qbedriver.h"
#include "legacy/util.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr qint64 kMaxLibraryBytes = 256 << 20;
constexpr int kDefaultWaitSeconds = 10;
constexpr int kLongestWaitSeconds = 3600;

int fail(const std::string& text)
{
    std::fprintf(stderr, "legacy_convert: %s\n", text.c_str());
    return 1;
}

std::wstring wide(const QString& text)
{
    return Util::StringToWString(text.toStdString());
}

std::wstring wide(const QJsonObject& object, const char* key)
{
    return wide(object.value(QLatin1String(key)).toString());
}

unsigned number(const QJsonObject& object, const char* key)
{
    double value = 0;
    return tools::wholeNumber(object.value(QLatin1String(key)), 0, 4294967295.0, value) ? static_cast<unsigned>(value)
                                                                                        : 0u;
}

void fillMetadata(const QJsonObject& object, Legacy::Track& track)
{
    using T = Legacy::Track;
    // The database keeps "/" as the separator: the copy lands where the record points.
    static_cast<void>(track.setStringMetadataValue(T::Path, Util::convertSeparatorToSlash(wide(object, "path"))));
    track.setFileName(wide(object, "fileName"));
    const std::pair<int, const char*> texts[] = { { T::Title, "title" }, { T::Artist, "artist" }, { T::Album, "album" },
        { T::Genre, "genre" }, { T::MusicKey, "key" }, { T::Comment, "comment" }, { T::Label, "label" } };
    for (const auto& [key, name] : texts)
        static_cast<void>(track.setStringMetadataValue(key, wide(object, name)));
    const std::pair<int, const char*> numbers[] = { { T::Bpm, "bpm" }, { T::Duration, "duration" },
        { T::RecordingYear, "year" }, { T::TrackNumber, "trackNumber" }, { T::DateAdded, "dateAdded" } };
    for (const auto& [key, name] : numbers)
        static_cast<void>(track.setIntMetadataValue(key, number(object, name)));
}

std::wstring fullPath(const Legacy::Track& track)
{
    return track.getStringMetadataValue(Legacy::Track::Path) + track.fileName();
}

// Every folder of a database, so that a new one starts empty.
void removeDatabase(const std::wstring& root)
{
    static_cast<void>(Util::DeleteDirectory(root + L"qbeWork/"));
    for (const std::string& folder : Legacy::DriveTargets::listFolders())
        static_cast<void>(Util::DeleteDirectory(root + Util::StringToWString(folder) + L"/"));
}

// Why the workspace cannot be used: its folder (or the database's) is a link
// out of the drive, or it holds something other than plain files. Empty
// when it can.
std::string workspaceRefusal(const Legacy::DriveTargets& targets)
{
    const std::string folder = targets.databaseRoot() + Legacy::DriveTargets::kWorkspaceFolder;
    std::string why = targets.refusal(folder + "/0.qbe", Legacy::DriveWriter::Workspace);
    if (!why.empty())
        return why;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return {};
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat info {
        };
        if (name == "." || name == ".."
            || (::lstat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)))
            continue;
        why = folder + "/" + name + " is no plain file";
        break;
    }
    ::closedir(dir);
    return why;
}

// Stores a list unless its file breaks the drive's rule.
bool store(const Legacy::DriveTargets& targets, const Legacy::Container& list)
{
    const std::string file = Util::WStringToString(list.fileToWrite());
    if (const std::string why = targets.refusal(file, Legacy::DriveWriter::List); !why.empty()) {
        std::fprintf(stderr, "legacy_convert: %s; the list is not written\n", why.c_str());
        return false;
    }
    return list.storeContainer();
}

// Opens the database; one this program did not write (and that holds
// tracks), one that does not open, and one that fails its check are made
// anew, saying why.
std::unique_ptr<Legacy::Database> openDatabase(const std::wstring& root, const std::wstring& drive, QbeDriver* driver)
{
    // Checked before the open, which would make the indexes it misses.
    std::string why = Legacy::checkCatalogue(root + L"qbeWork");
    if (!why.empty()) {
        std::fprintf(stderr, "legacy_convert: the drive's database fails its check: %s; made anew\n", why.c_str());
        removeDatabase(root);
        why.clear();
    }
    auto db = std::make_unique<Legacy::Database>(root, driver, drive);
    if (!db->isDatabaseOpen())
        why = "the drive's database does not open";
    else if (db->getSourceIdentifier() != 1 && !db->getMasterKeys().empty())
        why = "the drive's database was not written here";
    else if (const std::string fault = Legacy::checkDatabase(*db); !fault.empty())
        why = "the drive's database fails its check: " + fault;
    if (why.empty())
        return db;
    std::fprintf(stderr, "legacy_convert: %s; made anew\n", why.c_str());
    db->closeDatabase();
    db.reset();
    removeDatabase(root);
    db = std::make_unique<Legacy::Database>(root, driver, drive);
    return db->isDatabaseOpen() ? std::move(db) : nullptr;
}

// The fault of the database as a new open finds it; empty when it holds.
std::string faultAfterRun(const std::wstring& root, const std::wstring& drive, QbeDriver* driver)
{
    if (std::string fault = Legacy::checkCatalogue(root + L"qbeWork"); !fault.empty())
        return fault;
    Legacy::Database db(root, driver, drive);
    std::string fault = Legacy::checkDatabase(db);
    db.closeDatabase();
    return fault;
}

// Saves and closes the database; false when it may not be whole.
bool saveAndClose(std::unique_ptr<Legacy::Database>& db)
{
    const bool saved = db->SaveDatabase();
    const bool closed = db->closeDatabase() == 0;
    db.reset();
    return saved && closed;
}

// The ids of a list's paths; a path the drive does not hold is named and
// makes the run fail.
std::vector<unsigned> idsOf(Legacy::Database& db, const QJsonArray& paths, bool& ok)
{
    std::vector<unsigned> ids;
    for (const QJsonValue& path : paths) {
        const QString text = path.toString();
        if (const unsigned id = db.getTrackID(Util::convertSeparatorToSlash(wide(text)))) {
            ids.push_back(id);
            continue;
        }
        std::fprintf(stderr, "legacy_convert: list entry %s is no track on the drive\n", text.toStdString().c_str());
        ok = false;
    }
    return ids;
}

bool rebuildCrates(const Legacy::DriveTargets& targets, Legacy::Database& db, const QJsonObject& crates)
{
    const std::wstring folder = db.getRootCrate().path();
    static_cast<void>(Util::DeleteDirectory(folder));
    db.crateTree().rescan();
    bool ok = true;
    for (auto it = crates.begin(); it != crates.end(); ++it) {
        Legacy::Container* parent = &db.getRootCrate();
        for (const QString& part : it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            const std::wstring name = wide(part);
            Legacy::Container* crate = db.getCrate(parent->path() + name + L"/", name);
            if (!crate && parent->addCrate(name))
                crate = db.getCrate(parent->path() + name + L"/", name);
            if (!crate) {
                std::fprintf(stderr, "legacy_convert: crate \"%s\" refused\n", it.key().toStdString().c_str());
                ok = false;
                parent = nullptr;
                break;
            }
            parent = crate;
        }
        if (!parent || parent == &db.getRootCrate())
            continue;
        for (const unsigned id : idsOf(db, it.value().toArray(), ok))
            parent->addTrack(id);
        ok = store(targets, *parent) && ok;
    }
    return ok;
}

bool rebuildPlaylists(const Legacy::DriveTargets& targets, Legacy::Database& db, const QJsonObject& playlists)
{
    static_cast<void>(Util::DeleteDirectory(db.rootPath() + L".PLAYLIST/"));
    db.playlists().clear();
    bool ok = true;
    for (auto it = playlists.begin(); it != playlists.end(); ++it) {
        if (!db.addPlaylist(wide(it.key()))) {
            std::fprintf(stderr, "legacy_convert: playlist \"%s\" refused\n", it.key().toStdString().c_str());
            ok = false;
            continue;
        }
        Legacy::Container& playlist = db.playlists().back();
        for (const unsigned id : idsOf(db, it.value().toArray(), ok))
            playlist.addTrack(id);
        ok = store(targets, playlist) && ok;
    }
    return ok;
}

// What a run did, as the output says it.
struct RunCounts {
    unsigned added = 0;
    unsigned deleted = 0;
    unsigned refused = 0;
    bool ok = true;
};

// Writes the library into the open database: the tracks (copied, registered
// and their memos written), the removal of those it no longer holds, the
// crates and playlists, the history (the drive's own, `history`, then the
// library's) and the source identifier.
RunCounts writeLibrary(Legacy::Database& db, const QJsonObject& library, const Legacy::DriveTargets& targets,
    Legacy::DriveCopier& copier, const std::vector<std::wstring>& history)
{
    const std::wstring driveRoot = Util::StringToWString(targets.drive());
    const std::wstring root = db.rootPath();
    RunCounts counts;
    unsigned& added = counts.added;
    unsigned& deleted = counts.deleted;
    unsigned& refused = counts.refused;
    bool& ok = counts.ok;
    std::string why;
    std::set<unsigned> kept;
    // Every track LIB.json holds, so that none is deleted when the pass below stops early.
    std::set<std::wstring> listed;
    for (const QJsonValue& value : library.value(QLatin1String("tracks")).toArray()) {
        Legacy::Track track;
        fillMetadata(value.toObject(), track);
        listed.insert(fullPath(track));
    }
    for (const QJsonValue& value : library.value(QLatin1String("tracks")).toArray()) {
        const QJsonObject object = value.toObject();
        Legacy::Track track;
        fillMetadata(object, track);
        const std::wstring source = wide(object, "source");
        const std::wstring memo
            = Legacy::memoFilePath(driveRoot, track.getStringMetadataValue(Legacy::Track::Path), track.fileName());
        if (memo.empty() || !Legacy::Container::isValidName(track.fileName())
            || fullPath(track).size() > static_cast<std::size_t>(QbeControl::kKeyUnits)) {
            ++refused;
            continue;
        }
        // The track's file and its memo each in their place on the drive.
        const std::string target = Util::WStringToString(driveRoot + L"/" + fullPath(track));
        why = targets.refusal(target, Legacy::DriveWriter::TrackCopy);
        if (why.empty())
            why = targets.refusal(Util::WStringToString(memo), Legacy::DriveWriter::Memo);
        if (!why.empty()) {
            std::fprintf(stderr, "legacy_convert: %s; the track is refused\n", why.c_str());
            ++refused;
            continue;
        }
        // The copy this run made, removed again when the track is refused.
        std::string created;
        if (!source.empty()) {
            struct stat before {
            };
            const bool existed = ::lstat(target.c_str(), &before) == 0;
            const Legacy::DriveCopier::Result copied
                = copier.copy(Util::WStringToString(source), target, db.getTrackID(fullPath(track)) != 0, why);
            if (copied == Legacy::DriveCopier::Result::Refused || copied == Legacy::DriveCopier::Result::Failed) {
                std::fprintf(stderr, "legacy_convert: %s; the track is refused\n", why.c_str());
                ++refused;
                continue;
            }
            if (!existed)
                created = target;
        }
        unsigned id = db.getTrackID(fullPath(track));
        if (id != 0) {
            if (!db.UpdateTrack(&track)) {
                std::fprintf(
                    stderr, "legacy_convert: track %s not updated\n", Util::WStringToString(fullPath(track)).c_str());
                ok = false;
            }
        } else {
            const std::int64_t result = db.AddTrack(&track);
            if (result <= 0 && !created.empty())
                std::remove(created.c_str());
            if (result == -2) {
                std::fprintf(stderr, "legacy_convert: the database takes no more tracks\n");
                ok = false;
                break;
            }
            if (result <= 0) {
                ++refused;
                continue;
            }
            id = static_cast<unsigned>(result);
            ++added;
        }
        kept.insert(id);
        std::shared_ptr<Legacy::Track> record = db.getTrack(id);
        why.clear();
        if (!record || !tools::readMemoFields(object, *record, why) || !record->setMemoData()) {
            std::fprintf(stderr, "legacy_convert: memo of %s not written%s%s\n",
                Util::WStringToString(fullPath(track)).c_str(), why.empty() ? "" : ": ", why.c_str());
            ok = false;
        }
    }

    for (const unsigned id : db.getMasterKeys()) {
        if (kept.count(id))
            continue;
        const auto track = db.getTrack(id);
        if (track && listed.count(fullPath(*track)))
            continue;
        // Its memo goes with it, unless a link took the memo folder off the drive.
        if (track) {
            const std::string memo = Util::WStringToString(track->getMemoFilePath());
            if (!memo.empty() && targets.refusal(memo, Legacy::DriveWriter::Memo).empty())
                std::remove(memo.c_str());
        }
        if (db.DeleteTrack(id))
            ++deleted;
        else
            ok = false;
    }

    ok = rebuildCrates(targets, db, library.value(QLatin1String("crates")).toObject()) && ok;
    ok = rebuildPlaylists(targets, db, library.value(QLatin1String("playlists")).toObject()) && ok;

    db.getRecent().tracks().clear();
    db.getHistory().tracks().clear();
    for (const std::wstring& path : history)
        if (const unsigned id = db.getTrackID(path))
            db.getHistory().addTrack(id);
    for (const unsigned id : idsOf(db, library.value(QLatin1String("history")).toArray(), ok))
        db.getHistory().addTrack(id);
    if (const std::string why = targets.ownListFolders(); !why.empty()) {
        std::fprintf(stderr, "legacy_convert: %s\n", why.c_str());
        ok = false;
    }
    ok = store(targets, db.getHistory()) && ok;

    static_cast<void>(Util::DeleteDirectory(root + L".RECENT/"));
    ok = db.setSourceIdentifier(1, 0, 1) && ok;
    return counts;
}

} // namespace

int main(int argc, char** argv)
{
    // "--wait SECONDS": how long a second writer waits for the drive's database.
    int waitSeconds = kDefaultWaitSeconds;
    int first = 1;
    if (argc == 5 && std::string(argv[1]) == "--wait") {
        char* end = nullptr;
        const long seconds = std::strtol(argv[2], &end, 10);
        if (!end || *end || seconds < 0 || seconds > kLongestWaitSeconds) {
            std::fprintf(stderr, "legacy_convert: --wait takes 0 to %d seconds\n", kLongestWaitSeconds);
            return 2;
        }
        waitSeconds = static_cast<int>(seconds);
        first = 3;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: legacy_convert [--wait SECONDS] LIB.json DRIVE\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[first]));
    if (!file.open(QIODevice::ReadOnly))
        return fail(std::string("cannot read ") + argv[first]);
    if (file.size() > kMaxLibraryBytes)
        return fail("the library is larger than 256 MiB");
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxLibraryBytes), &error);
    if (!document.isObject())
        return fail("the library is no JSON object: " + error.errorString().toStdString());
    const QJsonObject library = document.object();

    // Absolute, so that every target can be held against the drive's rule.
    std::string drive = std::filesystem::absolute(argv[first + 1]).lexically_normal().string();
    while (drive.size() > 1 && drive.back() == '/')
        drive.pop_back();
    const std::wstring driveRoot = Util::StringToWString(drive);
    const std::wstring root = driveRoot + L"/KESTROMDJ2/";
    const Legacy::DriveTargets targets(drive);
    if (const std::string why = workspaceRefusal(targets); !why.empty())
        return fail(why + "; the drive's database is refused");

    std::string why;
    const std::unique_ptr<Legacy::DriveLock> lock
        = Legacy::DriveLock::take(targets, std::chrono::seconds(waitSeconds), why);
    if (!lock)
        return fail(why);

    // What a run cut short left is put back first; then this run's own
    // copy of the database is made before its first write.
    const Legacy::DriveSnapshot snapshot(targets);
    switch (snapshot.recover(why)) {
    case Legacy::DriveSnapshot::Recovery::Nothing:
        break;
    case Legacy::DriveSnapshot::Recovery::PutBack:
        std::fprintf(stderr, "legacy_convert: an earlier run was cut short; the database before it is put back\n");
        break;
    case Legacy::DriveSnapshot::Recovery::Failed:
        return fail(why);
    }
    if (!snapshot.save(why))
        return fail(why);

    QbeDriver driver;
    if (!driver.isRegistered())
        return fail("the engine's driver could not be registered");
    std::unique_ptr<Legacy::Database> db = openDatabase(root, driveRoot, &driver);
    if (!db) {
        if (!snapshot.rollBack(why))
            std::fprintf(stderr, "legacy_convert: %s\n", why.c_str());
        return fail("the drive's database cannot be opened or made");
    }

    // The history as the drive holds it, by path.
    std::vector<std::wstring> history;
    Legacy::Container& held = db->getHistory();
    for (std::int64_t i = 0; i < held.numberOfTracks(); ++i)
        if (const auto track = held.getTrack(static_cast<unsigned>(i)))
            history.push_back(track->getStringMetadataValue(Legacy::Track::Path) + track->fileName());

    Legacy::DriveCopier copier(targets);
    RunCounts counts = writeLibrary(*db, library, targets, copier, history);
    // A database that was not written whole gives way to the one before the run.
    const auto keepTheOneBefore = [&snapshot, &why](const std::string& failure) {
        if (!snapshot.rollBack(why))
            std::fprintf(stderr, "legacy_convert: %s\n", why.c_str());
        return fail(failure + "; the database before the run is kept");
    };
    if (!saveAndClose(db))
        return keepTheOneBefore("the drive's database cannot be saved");
    // Never left behind failing its check: made anew from the library once.
    if (std::string fault = faultAfterRun(root, driveRoot, &driver); !fault.empty()) {
        std::fprintf(
            stderr, "legacy_convert: the database fails its check after the run: %s; made anew\n", fault.c_str());
        removeDatabase(root);
        db = std::make_unique<Legacy::Database>(root, &driver, driveRoot);
        if (!db->isDatabaseOpen())
            return keepTheOneBefore("the drive's database cannot be made");
        counts = writeLibrary(*db, library, targets, copier, history);
        if (!saveAndClose(db))
            return keepTheOneBefore("the drive's database cannot be saved");
        fault = faultAfterRun(root, driveRoot, &driver);
        if (!fault.empty())
            return keepTheOneBefore("the database fails its check: " + fault);
    }
    if (!snapshot.commit(why))
        return fail(why);
    std::printf("added %u\ndeleted %u\nrefused %u\n", counts.added, counts.deleted, counts.refused);
    return counts.ok ? 0 : 1;
}
