// make_legacy_library --version X.Y.Z [--profile bare|small|edge|large]
//                     [--tracks N] [--seed N] --out DIR
//
// Writes a library pair (DIR/m.db, DIR/p.db) of an older schema version as
// a program of that version made it, from literal SQL (never through the
// program's records or migration steps), filled with generated content:
//   bare   tracks only (Track rows)
//   small  tracks with metadata, integer attributes, performance data,
//          playlists and crates with entries (default)
//   edge   as small, with texts that try the migrations: quotes, ";" in
//          list titles, non-ASCII, empty and very long texts, NULLs, empty
//          blobs, gaps in the ids, lists of different kinds with one id,
//          a playlist and a crate holding a track twice; up to 1.8.1 also
//          the damage older crate tables could hold: two crates that are
//          each other's parent, a crate without a parent row, a crate with
//          an empty title and entries of tracks that do not exist (crate
//          entries, and playlist entries up to 1.7.1)
// Before 1.2.0 the performance data also holds beat data, loops and quick
// cues in the blob layouts of those versions.
//   large  as small, 100 000 tracks unless --tracks says otherwise
// Every third track of a small or edge library has a real file under
// DIR/Files (relative and absolute paths, names with "?", ";" and a trailing
// "." or space); the others name files that do not exist. An edge library
// also has a track without a path, one whose path is a folder, one whose
// path is a symlink loop and, before 1.11.0, two whose art row does not
// exist.
// The same version, profile, count and seed give the same pair. DIR must
// not hold a pair already. Every version from 1.0.0 to 1.14.0 is spelled;
// lists and crates go into the tables of the version (the per-kind tables
// up to 1.7.1, crates of their own up to 1.8.1). Exit status 0 on success,
// 1 when the pair cannot be written, 2 on wrong usage.
#include "librarian/schemalayouts.h"

#include <QByteArray>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <variant>
#include <vector>

namespace
{

namespace fs = std::filesystem;

struct Version {
    int major = 0;
    int minor = 0;
    int patch = 0;
    librarian::DatabaseVersion database() const { return librarian::DatabaseVersion(major, minor, patch); }
    bool atLeast(int otherMajor, int otherMinor, int otherPatch) const
    {
        return database() >= librarian::DatabaseVersion(otherMajor, otherMinor, otherPatch);
    }
    std::string text() const
    {
        return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    }
};

enum class Profile { Bare, Small, Edge, Large };

struct Options {
    Version version;
    Profile profile = Profile::Small;
    std::optional<long long> tracks;
    unsigned seed = 1;
    std::string out;
};

int usage()
{
    std::cerr << "usage: make_legacy_library --version X.Y.Z [--profile bare|small|edge|large] [--tracks N] "
                 "[--seed N] --out DIR"
              << std::endl;
    return 2;
}

std::optional<long long> number(const std::string& text, long long largest)
{
    static const std::regex digits(R"(\d{1,9})");
    if (!std::regex_match(text, digits))
        return std::nullopt;
    const long long value = std::stoll(text);
    return value <= largest ? std::optional<long long>(value) : std::nullopt;
}

std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    bool versionGiven = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--version") {
            static const std::regex pattern(R"((\d{1,3})\.(\d{1,3})\.(\d{1,3}))");
            std::smatch match;
            if (!std::regex_match(value, match, pattern))
                return std::nullopt;
            options.version = { std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]) };
            versionGiven = true;
        } else if (key == "--profile") {
            if (value == "bare")
                options.profile = Profile::Bare;
            else if (value == "small")
                options.profile = Profile::Small;
            else if (value == "edge")
                options.profile = Profile::Edge;
            else if (value == "large")
                options.profile = Profile::Large;
            else
                return std::nullopt;
        } else if (key == "--tracks") {
            options.tracks = number(value, 10000000);
            if (!options.tracks)
                return std::nullopt;
        } else if (key == "--seed") {
            const auto seed = number(value, 0xffffffffLL);
            if (!seed)
                return std::nullopt;
            options.seed = static_cast<unsigned>(*seed);
        } else if (key == "--out") {
            options.out = value;
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 == 0 || !versionGiven || options.out.empty())
        return std::nullopt;
    return options;
}

class Writer
{
public:
    Writer(const std::string& path, std::string& error)
    {
        if (sqlite3_open_v2(path.c_str(), &_handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            error = _handle ? sqlite3_errmsg(_handle) : "cannot open";
    }
    ~Writer() { sqlite3_close(_handle); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool run(const std::string& sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(_handle, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
            return true;
        _error = (message ? message : "failed") + std::string(" in: ") + sql.substr(0, 200);
        sqlite3_free(message);
        return false;
    }

    using Value = std::variant<std::monostate, long long, double, std::string, std::vector<unsigned char>>;
    // One statement with its values bound in order.
    bool insert(const std::string& sql, const std::vector<Value>& values)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(_handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            _error = sqlite3_errmsg(_handle);
            return false;
        }
        // Every value has its place: a statement and values out of step would
        // write a wrong fixture that still looks made.
        if (sqlite3_bind_parameter_count(statement) != static_cast<int>(values.size())) {
            _error = "the values do not match the statement's parameters in: " + sql;
            sqlite3_finalize(statement);
            return false;
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int position = static_cast<int>(i + 1);
            const Value& value = values[i];
            int bound = SQLITE_OK;
            if (const auto* integer = std::get_if<long long>(&value))
                bound = sqlite3_bind_int64(statement, position, *integer);
            else if (const auto* real = std::get_if<double>(&value))
                bound = sqlite3_bind_double(statement, position, *real);
            else if (const auto* text = std::get_if<std::string>(&value))
                bound = sqlite3_bind_text(
                    statement, position, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
            else if (const auto* bytes = std::get_if<std::vector<unsigned char>>(&value); bytes && bytes->empty())
                // An empty blob stays a blob (no bytes to point at would bind NULL).
                bound = sqlite3_bind_zeroblob(statement, position, 0);
            else if (bytes)
                bound = sqlite3_bind_blob(
                    statement, position, bytes->data(), static_cast<int>(bytes->size()), SQLITE_TRANSIENT);
            else
                bound = sqlite3_bind_null(statement, position);
            if (bound != SQLITE_OK) {
                _error = sqlite3_errmsg(_handle) + std::string(" binding in: ") + sql;
                sqlite3_finalize(statement);
                return false;
            }
        }
        const int stepped = sqlite3_step(statement);
        if (stepped != SQLITE_DONE)
            _error = sqlite3_errmsg(_handle) + std::string(" in: ") + sql;
        sqlite3_finalize(statement);
        return stepped == SQLITE_DONE;
    }
    const std::string& error() const { return _error; }
    bool opened() const { return _handle != nullptr && _error.empty(); }

private:
    sqlite3* _handle = nullptr;
    std::string _error;
};

using Bytes = std::vector<unsigned char>;

class Content
{
public:
    Content(const Options& options)
        : _options(options)
        , _random(options.seed)
    {
    }

    long long trackCount() const
    {
        if (_options.tracks)
            return *_options.tracks;
        return _options.profile == Profile::Large ? 100000 : _options.profile == Profile::Bare ? 20 : 50;
    }
    // Edge libraries leave gaps in the track ids.
    long long trackId(long long index) const { return _options.profile == Profile::Edge ? index * 3 + 1 : index + 1; }

    unsigned next() { return static_cast<unsigned>(_random()); }
    std::string word()
    {
        static const char* const kWords[] = { "Night", "Drive", "Glass", "Echo", "Pulse", "River", "Neon", "Dust",
            "Orbit", "Velvet", "Signal", "Harbour" };
        return kWords[next() % 12];
    }
    // Texts that try the migrations' statements and path handling.
    std::string edgeText(long long index)
    {
        static const char* const kTexts[] = { "It's \"quoted\"", "semi;colon", "Ünïcødé ♫ 日本", "", "back\\slash",
            "percent % and _underscore", "trailing space ", "new\nline", "tab\there", "'; DROP TABLE Track; --" };
        if (index % 11 == 10)
            return std::string(10000, 'x');
        return kTexts[index % 10];
    }
    std::string title(long long index)
    {
        return _options.profile == Profile::Edge ? edgeText(index) : word() + " " + word();
    }

private:
    const Options& _options;
    std::mt19937 _random;
};

std::string uuidOf(const Options& options, char which)
{
    char uuid[40];
    std::snprintf(uuid, sizeof(uuid), "%08x-0000-4000-8000-%012x", options.seed, static_cast<unsigned>(which));
    return uuid;
}

bool writeInformation(Writer& writer, const Options& options, char which)
{
    std::string sql = "INSERT INTO Information (id, uuid, schemaVersionMajor, schemaVersionMinor, schemaVersionPatch";
    std::vector<Writer::Value> values = { 1LL, uuidOf(options, which), static_cast<long long>(options.version.major),
        static_cast<long long>(options.version.minor), static_cast<long long>(options.version.patch) };
    if (options.version.atLeast(1, 6, 0)) {
        sql += ", currentPlayedIndiciator";
        values.emplace_back(0LL);
    }
    sql += ") VALUES (?, ?, ?, ?, ?";
    sql += options.version.atLeast(1, 6, 0) ? ", ?)" : ")";
    return writer.insert(sql, values);
}

std::string placeholders(std::size_t count)
{
    std::string text = "?";
    for (std::size_t i = 1; i < count; ++i)
        text += ", ?";
    return text;
}

// Where a track's file is: every third track of a small or edge library has
// a real file under DIR/Files (named with "?", ";" or a trailing "." or
// space; relative to DIR and absolute in turn), the others name files that
// do not exist. An edge library also has a track without a path, one whose
// path is a folder and one whose path is a symlink loop.
struct TrackFile {
    std::optional<std::string> path;
    std::string name;
    long long bytes = -1; // a file to write, of this size
};

TrackFile trackFile(const Options& options, Content& content, long long i)
{
    const bool edge = options.profile == Profile::Edge;
    TrackFile file;
    file.name = (edge ? content.edgeText(i) : "Track " + std::to_string(i)) + ".mp3";
    file.path = "../Music/" + std::to_string(i % 7) + "/" + file.name;
    if (options.profile == Profile::Bare || options.profile == Profile::Large)
        return file;
    if (edge && i == 1) {
        file.path.reset();
    } else if (edge && i == 2) {
        file.path = "Files";
        file.name = "Files";
    } else if (edge && i == 4) {
        file.path = "loop1";
        file.name = "loop1";
    } else if (i % 3 == 0) {
        static const char* const kNames[] = { "What?.mp3", "semi;colon.mp3", "ends with period.", "ends with space " };
        file.name = std::to_string(i) + " " + kNames[(i / 3) % 4];
        const std::string relative = "Files/" + std::to_string(i % 2) + "/" + file.name;
        file.path = (i / 3) % 2 ? fs::absolute(fs::path(options.out) / relative).lexically_normal().string() : relative;
        file.bytes = 1000 + i * 17;
    }
    return file;
}

bool writeFiles(const Options& options, const std::vector<TrackFile>& files, std::string& error)
{
    const fs::path base(options.out);
    std::error_code failure;
    for (const TrackFile& file : files) {
        if (file.bytes < 0 || !file.path)
            continue;
        const fs::path where = fs::path(*file.path).is_absolute() ? fs::path(*file.path) : base / *file.path;
        fs::create_directories(where.parent_path(), failure);
        std::FILE* out = std::fopen(where.c_str(), "wb");
        const std::string bytes(static_cast<std::size_t>(file.bytes), 'a');
        const bool written = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        if (out && std::fclose(out) != 0)
            return false;
        if (!written) {
            error = "cannot write " + where.string();
            return false;
        }
    }
    if (options.profile == Profile::Edge) {
        fs::create_directories(base / "Files", failure);
        fs::create_symlink("loop2", base / "loop1", failure);
        fs::create_symlink("loop1", base / "loop2", failure);
    }
    return true;
}

bool writeTracks(Writer& writer, const Options& options, Content& content, std::vector<TrackFile>& files)
{
    const Version& version = options.version;
    const bool edge = options.profile == Profile::Edge;
    const long long tracks = content.trackCount();
    for (long long i = 0; i < tracks; ++i) {
        const long long id = content.trackId(i);
        files.push_back(trackFile(options, content, i));
        const std::string name = files.back().name;
        const Writer::Value path = files.back().path ? Writer::Value(*files.back().path) : Writer::Value();
        const long long bpm = 80 + content.next() % 100;
        std::vector<Writer::Value> values
            = { id, static_cast<long long>(i + 1), static_cast<long long>(120 + content.next() % 400), 1LL, bpm,
                  static_cast<long long>(1970 + content.next() % 55), path, name, 320LL,
                  edge && i % 4 == 0 ? Writer::Value() : Writer::Value(static_cast<double>(bpm) + 0.25), 1LL, 0LL };
        std::string sql = "INSERT INTO Track (id, playOrder, length, lengthCalculated, bpm, year, path, filename, "
                          "bitrate, bpmAnalyzed, trackType, isExternalTrack";
        // Two edge tracks of a version before 1.11.0 name an art row that
        // does not exist (the rebuild of 1.10.3 repairs them; a later file
        // holding one fails the foreign-key check of every open).
        if (edge && (i == 5 || i == 6) && !version.atLeast(1, 11, 0)) {
            sql += ", idAlbumArt";
            values.emplace_back(900000 + i);
        }
        if (version.atLeast(1, 14, 0)) {
            sql += ", fileBytes";
            values.emplace_back(static_cast<long long>(1000000 + content.next() % 9000000));
        }
        sql += ") VALUES (" + placeholders(values.size()) + ")";
        if (!writer.insert(sql, values))
            return false;
        if (options.profile == Profile::Bare)
            continue;
        // Title, artist, album and genre; an edge library leaves some out.
        for (long long type = 1; type <= 4; ++type) {
            if (edge && (i + type) % 5 == 0)
                continue;
            if (!writer.insert("INSERT INTO MetaData (id, type, text) VALUES (?, ?, ?)",
                    { id, type, type == 1 ? content.title(i) : content.word() }))
                return false;
        }
        // The integer attribute of type 12 came with 1.10.2, for every track.
        for (long long type : { 1LL, 12LL }) {
            if (type == 12 && !version.atLeast(1, 10, 2))
                continue;
            if (!writer.insert("INSERT INTO MetaDataInteger (id, type, value) VALUES (?, ?, ?)",
                    { id, type, static_cast<long long>(content.next() % 6) }))
                return false;
        }
    }
    if (options.profile == Profile::Bare || tracks == 0 || !version.atLeast(1, 3, 0))
        return true;
    // The first track was copied from another library.
    if (version.atLeast(1, 4, 0))
        return writer.insert(
            "INSERT INTO CopiedTrack (trackId, uuidOfSourceDatabase, idOfTrackInSourceDatabase) VALUES (?, ?, ?)",
            { content.trackId(0), std::string("00000000-0000-4000-8000-00000000c0de"), 7LL });
    return writer.insert("INSERT INTO CopiedTrack (trackId) VALUES (?)", { content.trackId(0) });
}

// The lists of a library: two playlists, a history list, a prepare list and
// three crates, each inside the one before. An edge library gives lists of
// different kinds the same ids.
struct ListItem {
    long long id = 0;
    long long type = 0;
    std::string title;
    const ListItem* parent = nullptr;
    long long ordering = 0;
    long long trackCount = 0;
};

struct Entry {
    long long list = 0;
    long long type = 0;
    long long track = 0;
    long long number = 0;
};

// ";" inside a title is stored as U+037E once lists are paths.
std::string withoutSeparator(const std::string& title)
{
    std::string stored;
    for (const char c : title)
        stored += c == ';' ? std::string("\xCD\xBE") : std::string(1, c);
    return stored;
}

std::string pathOf(const ListItem& list)
{
    return (list.parent ? pathOf(*list.parent) : std::string()) + withoutSeparator(list.title) + ";";
}

struct Lists {
    std::vector<ListItem> lists;
    std::vector<Entry> entries;
};

Lists makeLists(const Options& options, Content& content)
{
    const bool edge = options.profile == Profile::Edge;
    Lists made;
    const long long types[] = { 1, 1, 2, 3, 4, 4, 4 };
    const long long sharedIds[] = { 1, 2, 2, 1, 1, 2, 3 };
    made.lists.reserve(7);
    long long position[5] = { 0, 0, 0, 0, 0 };
    for (int i = 0; i < 7; ++i) {
        ListItem list;
        list.id = edge ? sharedIds[i] : i + 1;
        list.type = types[i];
        list.title = edge ? content.edgeText(i + 1) : content.word();
        if (list.title.empty())
            list.title = "Untitled";
        list.ordering = position[list.type]++;
        made.lists.push_back(list);
    }
    made.lists[5].parent = &made.lists[4];
    made.lists[6].parent = &made.lists[5];
    const long long tracks = content.trackCount();
    for (ListItem& list : made.lists) {
        long long number = 1;
        for (long long i = 0; i < tracks; i += 1 + static_cast<long long>(content.next() % 5))
            made.entries.push_back({ list.id, list.type, content.trackId(i), list.type == 2 ? 0 : number++ });
        // An edge playlist and crate hold their first track twice.
        if (edge && (list.type == 4 || list.type == 1) && tracks > 0)
            made.entries.push_back({ list.id, list.type, content.trackId(0), number++ });
    }
    for (const Entry& entry : made.entries)
        for (ListItem& list : made.lists)
            if (list.id == entry.list && list.type == entry.type)
                ++list.trackCount;
    return made;
}

// A track id no track of the library has.
long long missingTrack(Content& content)
{
    return content.trackId(content.trackCount()) + 1000;
}

// Up to 1.7.1: one table of lists and one of entries per kind; an edge
// library's first playlist also names a track that does not exist.
bool writeKindTables(Writer& writer, const Lists& made, bool edge, Content& content)
{
    static const char* const kListTables[] = { "", "Playlist", "Historylist", "Preparelist" };
    long long date = 1500000000;
    for (const ListItem& list : made.lists) {
        if (list.type == 4)
            continue;
        if (!writer.insert(std::string("INSERT INTO ") + kListTables[list.type] + " (id, title) VALUES (?, ?)",
                { list.id, list.title }))
            return false;
    }
    for (const Entry& entry : made.entries) {
        bool ok = true;
        if (entry.type == 1 || entry.type == 3)
            ok = writer.insert(std::string("INSERT INTO ")
                    + (entry.type == 1 ? "PlaylistTrackList" : "PreparelistTrackList")
                    + " (playlistId, trackId, trackIdInOriginDatabase, databaseUuid, trackNumber) VALUES (?, ?, ?, ?, "
                      "?)",
                { entry.list, entry.track, entry.track, std::string("local"), entry.number });
        else if (entry.type == 2)
            ok = writer.insert("INSERT INTO HistorylistTrackList (historylistId, trackId, trackIdInOriginDatabase, "
                               "databaseUuid, date) VALUES (?, ?, ?, ?, ?)",
                { entry.list, entry.track, entry.track, std::string("local"), date++ });
        if (!ok)
            return false;
    }
    if (edge)
        for (const ListItem& list : made.lists)
            if (list.type == 1)
                return writer.insert("INSERT INTO PlaylistTrackList (playlistId, trackId, trackIdInOriginDatabase, "
                                     "databaseUuid, trackNumber) VALUES (?, ?, ?, ?, ?)",
                    { list.id, missingTrack(content), missingTrack(content), std::string("local"), 99LL });
    return true;
}

// Up to 1.8.1 crates have tables of their own; the tree's pairs name every
// crate above a crate.
bool writeCrateTables(Writer& writer, const Lists& made, bool edge, Content& content)
{
    const auto crate = [&](long long id, const std::string& title, const std::string& path) {
        return writer.insert("INSERT INTO Crate (id, title, path) VALUES (?, ?, ?)", { id, title, path });
    };
    const auto parentRow = [&](long long id, long long parent) {
        return writer.insert(
            "INSERT INTO CrateParentList (crateOriginId, crateParentId) VALUES (?, ?)", { id, parent });
    };
    const auto pair = [&](long long above, long long below) {
        return writer.insert("INSERT INTO CrateHierarchy (crateId, crateIdChild) VALUES (?, ?)", { above, below });
    };
    const auto entry = [&](long long id, long long track) {
        return writer.insert("INSERT INTO CrateTrackList (crateId, trackId) VALUES (?, ?)", { id, track });
    };
    for (const ListItem& list : made.lists) {
        if (list.type != 4)
            continue;
        if (!crate(list.id, list.title, pathOf(list)) || !parentRow(list.id, list.parent ? list.parent->id : list.id))
            return false;
        for (const ListItem* above = list.parent; above; above = above->parent)
            if (!pair(above->id, list.id))
                return false;
    }
    for (const Entry& listEntry : made.entries)
        if (listEntry.type == 4 && !entry(listEntry.list, listEntry.track))
            return false;
    if (!edge)
        return true;
    // Two crates that are each other's parent, one without a parent row, one
    // without a title, and an entry of a track that does not exist.
    return crate(101, "Cycle A", "Cycle B;Cycle A;") && crate(102, "Cycle B", "Cycle A;Cycle B;") && parentRow(101, 102)
        && parentRow(102, 101) && pair(102, 101) && pair(101, 102) && crate(103, "No parent", "No parent;")
        && crate(104, "", ";") && parentRow(104, 104) && entry(101, content.trackId(0))
        && entry(104, content.trackId(0)) && entry(101, missingTrack(content));
}

// From 1.8.0 the one list table (crates too from 1.9.0) with its entries.
bool writeListTable(Writer& writer, const Options& options, const Lists& made)
{
    const Version& version = options.version;
    const bool crates = version.atLeast(1, 9, 0);
    const std::string uuid = uuidOf(options, 'm');
    for (const ListItem& list : made.lists) {
        if (list.type == 4 && !crates)
            continue;
        std::string sql = "INSERT INTO List (id, type, title, path, isFolder";
        std::vector<Writer::Value> values = { list.id, list.type, withoutSeparator(list.title), pathOf(list), 0LL };
        if (version.atLeast(1, 10, 0)) {
            sql += ", trackCount";
            values.emplace_back(list.trackCount);
        }
        if (version.atLeast(1, 12, 0)) {
            sql += ", ordering";
            values.emplace_back(list.ordering);
        }
        sql += ") VALUES (" + placeholders(values.size()) + ")";
        if (!writer.insert(sql, values))
            return false;
        if (!crates)
            continue;
        const ListItem& parent = list.parent ? *list.parent : list;
        if (!writer.insert("INSERT INTO ListParentList (listOriginId, listOriginType, listParentId, listParentType) "
                           "VALUES (?, ?, ?, ?)",
                { list.id, list.type, parent.id, parent.type }))
            return false;
        for (const ListItem* above = list.parent; above; above = above->parent)
            if (!writer.insert("INSERT INTO ListHierarchy (listId, listType, listIdChild, listTypeChild) VALUES (?, ?, "
                               "?, ?)",
                    { above->id, above->type, list.id, list.type }))
                return false;
    }
    long long id = 1;
    for (const Entry& entry : made.entries) {
        if (entry.type == 4 && !crates)
            continue;
        if (!writer.insert("INSERT INTO ListTrackList (id, listId, listType, trackId, trackIdInOriginDatabase, "
                           "databaseUuid, trackNumber) VALUES (?, ?, ?, ?, ?, ?, ?)",
                { id++, entry.list, entry.type, entry.track, entry.track, uuid, entry.number }))
            return false;
    }
    return true;
}

bool writeLists(Writer& writer, const Options& options, Content& content)
{
    if (options.profile == Profile::Bare)
        return true;
    const Lists made = makeLists(options, content);
    const Version& version = options.version;
    const bool edge = options.profile == Profile::Edge;
    if (!version.atLeast(1, 8, 0) && !writeKindTables(writer, made, edge, content))
        return false;
    if (!version.atLeast(1, 9, 0) && !writeCrateTables(writer, made, edge, content))
        return false;
    return !version.atLeast(1, 8, 0) || writeListTable(writer, options, made);
}

// Numbers in a Qt data stream's order (big-endian) and in the machine's
// (little-endian on every supported machine), for the older blobs.
void bigEndian(Bytes& out, std::uint64_t value, int width)
{
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}
void littleEndian(Bytes& out, std::uint64_t value, int width)
{
    for (int shift = 0; shift < width * 8; shift += 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}
std::uint64_t bitsOf(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The blobs of the layouts before 1.2.0: the beat data as a first beat and
// a tempo (compressed), the loop regions (in beats from the first beat at
// 1.0.0, in samples at 1.1.0) and the quick cues with integer positions.
// An edge library has tracks without a sample rate, tempos out of range,
// loops with one point set, short and empty loop blobs, long names,
// positions beyond 2^53 and damaged blobs (below).
struct OlderBlobs {
    Bytes beatData;
    Bytes loops;
    Bytes quickCues;
};

// Damaged blobs of an edge library: a loop blob cut short, loop and cue
// counts far beyond the bytes, beat data that is no zlib stream or that
// announces 2 GB.
void damage(OlderBlobs& blobs, long long index)
{
    switch (index % 12) {
    case 4:
        if (blobs.loops.size() > 10)
            blobs.loops.resize(blobs.loops.size() - 10);
        break;
    case 6:
        if (blobs.loops.size() >= 8) {
            Bytes count;
            littleEndian(count, std::uint64_t(1) << 62, 8);
            std::copy(count.begin(), count.end(), blobs.loops.begin());
        }
        break;
    case 7:
        for (std::size_t i = 4; i < blobs.beatData.size(); ++i)
            blobs.beatData[i] = static_cast<unsigned char>(0xA5 ^ i);
        break;
    case 9: {
        Bytes announced;
        bigEndian(announced, std::uint64_t(1) << 31, 4);
        std::copy(announced.begin(), announced.end(), blobs.beatData.begin());
        break;
    }
    case 11: {
        Bytes count;
        bigEndian(count, std::uint64_t(1) << 40, 8);
        std::copy(count.begin(), count.end(), blobs.quickCues.begin());
        break;
    }
    default:
        break;
    }
}

OlderBlobs olderBlobs(const Options& options, Content& content, long long index)
{
    const bool edge = options.profile == Profile::Edge;
    const bool firstBeats = !(edge && index % 7 == 3);
    const std::int32_t sampleRate = edge && index % 9 == 0 ? 0 : 44100;
    const std::int64_t length = static_cast<std::int64_t>(44100) * (60 + content.next() % 300);
    const std::int64_t firstBeat = edge && index % 4 == 1 ? -1000 : 1000 + content.next() % 20000;
    double tempo = 80 + content.next() % 100 + 0.5;
    if (edge && index % 10 == 2)
        tempo = 300;
    else if (edge && index % 10 == 5)
        tempo = 10;
    else if (edge && index % 10 == 8)
        tempo = std::numeric_limits<double>::quiet_NaN();

    OlderBlobs blobs;
    Bytes stream;
    stream.push_back(firstBeats ? 1 : 0);
    bigEndian(stream, static_cast<std::uint32_t>(sampleRate), 4);
    bigEndian(stream, static_cast<std::uint64_t>(length), 8);
    if (firstBeats) {
        bigEndian(stream, static_cast<std::uint64_t>(firstBeat), 8);
        bigEndian(stream, static_cast<std::uint64_t>(firstBeat + 4410), 8);
    }
    bigEndian(stream, bitsOf(tempo), 8);
    bigEndian(stream, bitsOf(tempo), 8);
    const QByteArray compressed
        = qCompress(reinterpret_cast<const uchar*>(stream.data()), static_cast<int>(stream.size()));
    blobs.beatData.assign(compressed.begin(), compressed.end());

    // Eight loop regions; an edge library also has three and none.
    const long long regions = edge && index % 5 == 1 ? 3 : edge && index % 5 == 2 ? -1 : 8;
    const double samplesPerBeat = 44100.0 * 60.0 / (std::isnan(tempo) ? 30.0 : std::clamp(tempo, 30.0, 240.0));
    if (regions >= 0) {
        littleEndian(blobs.loops, static_cast<std::uint64_t>(regions), 8);
        for (long long region = 0; region < regions; ++region) {
            const std::string name = edge && region == 2 ? std::string(255, 'L') : "Loop " + std::to_string(region);
            blobs.loops.push_back(static_cast<unsigned char>(name.size()));
            blobs.loops.insert(blobs.loops.end(), name.begin(), name.end());
            double in = static_cast<double>(region * 4);
            double out = in + 4;
            if (options.version.atLeast(1, 1, 0)) {
                in = static_cast<double>(firstBeat) + in * samplesPerBeat;
                out = static_cast<double>(firstBeat) + out * samplesPerBeat;
            }
            littleEndian(blobs.loops, bitsOf(in), 8);
            littleEndian(blobs.loops, bitsOf(out), 8);
            const bool set = region < 4;
            blobs.loops.push_back(set ? 1 : 0);
            blobs.loops.push_back(set && !(edge && region == 1) ? 1 : 0);
            for (int c = 0; c < 4; ++c)
                blobs.loops.push_back(static_cast<unsigned char>(content.next()));
        }
    }

    const long long cues = 8;
    bigEndian(blobs.quickCues, static_cast<std::uint64_t>(cues), 8);
    for (long long cue = 0; cue < cues; ++cue) {
        const std::string name = "Cue " + std::to_string(cue);
        blobs.quickCues.push_back(static_cast<unsigned char>(name.size()));
        blobs.quickCues.insert(blobs.quickCues.end(), name.begin(), name.end());
        std::int64_t position = cue < 3 ? static_cast<std::int64_t>(44100) * (cue + 1) * 10 : -1;
        if (edge && cue == 5)
            position = (static_cast<std::int64_t>(1) << 53) + 1;
        bigEndian(blobs.quickCues, static_cast<std::uint64_t>(position), 8);
        for (int c = 0; c < 4; ++c)
            blobs.quickCues.push_back(static_cast<unsigned char>(content.next()));
    }
    bigEndian(blobs.quickCues, static_cast<std::uint64_t>(firstBeat), 8);
    blobs.quickCues.push_back(edge && index % 2 ? 1 : 0);
    bigEndian(blobs.quickCues, static_cast<std::uint64_t>(firstBeat), 8);
    if (edge)
        damage(blobs, index);
    return blobs;
}

bool writePerformanceData(Writer& writer, const Options& options, Content& content)
{
    if (options.profile == Profile::Bare)
        return true;
    const Version& version = options.version;
    const bool older = !version.atLeast(1, 2, 0);
    std::string sql = "INSERT INTO PerformanceData (id, isAnalyzed, isRendered, trackData";
    std::string tail = "?, 1, 0, ?";
    if (older) {
        sql += ", beatData, quickCues, loops";
        tail += ", ?, ?, ?";
    }
    for (const auto& [column, since] :
        { std::pair("hasSeratoValues", Version { 1, 5, 0 }), std::pair("hasRekordboxValues", Version { 1, 7, 0 }),
            std::pair("hasTraktorValues", Version { 1, 11, 1 }) })
        if (version.atLeast(since.major, since.minor, since.patch)) {
            sql += std::string(", ") + column;
            tail += ", 0";
        }
    sql += ") VALUES (" + tail + ")";
    const long long tracks = content.trackCount();
    for (long long i = 0; i < tracks; ++i) {
        Bytes data(options.profile == Profile::Edge && i % 6 == 0 ? 0 : 64);
        for (unsigned char& byte : data)
            byte = static_cast<unsigned char>(content.next());
        std::vector<Writer::Value> values = { content.trackId(i), data };
        if (older) {
            OlderBlobs blobs = olderBlobs(options, content, i);
            values.emplace_back(std::move(blobs.beatData));
            values.emplace_back(std::move(blobs.quickCues));
            // An edge library leaves some tracks without loops.
            if (options.profile == Profile::Edge && i % 5 == 3)
                values.resize(values.size() + 1);
            else
                values.emplace_back(std::move(blobs.loops));
        }
        if (!writer.insert(sql, values))
            return false;
    }
    return true;
}

// The tables, the content, then the triggers, in one transaction.
bool writeFile(const std::string& path, const std::vector<std::string>& layout,
    const std::vector<std::string>& triggers, const std::function<bool(Writer&)>& fill, std::string& error)
{
    Writer writer(path, error);
    if (!error.empty())
        return false;
    bool ok = writer.run("BEGIN");
    for (const std::string& statement : layout)
        ok = ok && writer.run(statement);
    ok = ok && fill(writer);
    for (const std::string& statement : triggers)
        ok = ok && writer.run(statement);
    ok = ok && writer.run("COMMIT");
    if (!ok)
        error = writer.error();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = parse(argc, argv);
    if (!options)
        return usage();
    const librarian::SchemaLayout layout = librarian::schemaLayoutOf(options->version.database());
    if (layout.metaData.empty()) {
        std::cerr << "error: no program wrote a library of schema " << options->version.text()
                  << " (this tool writes the versions 1.0.0 to 1.14.0)" << std::endl;
        return 1;
    }
    std::error_code failure;
    fs::create_directories(options->out, failure);
    const std::string metaData = options->out + "/m.db";
    const std::string performanceData = options->out + "/p.db";
    if (fs::exists(metaData) || fs::exists(performanceData)) {
        std::cerr << "error: " << options->out << " holds a library pair already" << std::endl;
        return 1;
    }
    Content content(*options);
    std::vector<TrackFile> files;
    std::string error;
    const bool written = writeFile(
                             metaData, layout.metaData, layout.metaDataTriggers,
                             [&](Writer& writer) {
                                 return writeInformation(writer, *options, 'm')
                                     && writeTracks(writer, *options, content, files)
                                     && writeLists(writer, *options, content);
                             },
                             error)
        && writeFile(
            performanceData, layout.performanceData, {},
            [&](Writer& writer) {
                return writeInformation(writer, *options, 'p') && writePerformanceData(writer, *options, content);
            },
            error)
        && writeFiles(*options, files, error);
    if (!written) {
        std::cerr << "error: cannot write the pair in " << options->out << ": " << error << std::endl;
        return 1;
    }
    std::cerr << "wrote a library pair of schema " << options->version.text() << " with " << content.trackCount()
              << " tracks in " << options->out << std::endl;
    return 0;
}
