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
//          blobs, gaps in the ids
//   large  as small, 100 000 tracks unless --tracks says otherwise
// The same version, profile, count and seed give the same pair. DIR must
// not hold a pair already. Layouts spelled: 1.12.0, 1.13.0, 1.13.1, 1.13.2,
// 1.14.0. Exit status 0 on success, 1 when the pair cannot be written, 2 on
// wrong usage.
#include "legacyschema.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace
{

namespace fs = std::filesystem;

struct Version {
    int major = 0;
    int minor = 0;
    int patch = 0;
    bool operator<(const Version& other) const
    {
        return std::tie(major, minor, patch) < std::tie(other.major, other.minor, other.patch);
    }
    bool operator==(const Version& other) const
    {
        return std::tie(major, minor, patch) == std::tie(other.major, other.minor, other.patch);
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

const Version kSpelled[] = { { 1, 12, 0 }, { 1, 13, 0 }, { 1, 13, 1 }, { 1, 13, 2 }, { 1, 14, 0 } };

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

std::optional<Options> parse(int argc, char** argv, bool& versionGiven)
{
    Options options;
    versionGiven = false;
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

// The 1.14.0 statements changed to the layout of `version`.
std::vector<std::string> metaDataLayout(const Version& version)
{
    std::vector<std::string> statements = legacy::metaDataStatements1_14_0();
    if (version < Version { 1, 14, 0 }) {
        // The file size of tracks came with 1.14.0.
        for (std::string& statement : statements) {
            if (statement.rfind("CREATE TABLE Track ", 0) != 0)
                continue;
            const std::string column = " [fileBytes] INTEGER,";
            const auto at = statement.find(column);
            if (at != std::string::npos)
                statement.erase(at, column.size());
        }
    }
    if (Version { 1, 12, 0 } < version && version < Version { 1, 14, 0 })
        statements.push_back(
            "CREATE TABLE IF NOT EXISTS InternalDatabase([uuid] TEXT, [name] TEXT, PRIMARY KEY([uuid]))");
    return statements;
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
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int position = static_cast<int>(i + 1);
            const Value& value = values[i];
            if (const auto* integer = std::get_if<long long>(&value))
                sqlite3_bind_int64(statement, position, *integer);
            else if (const auto* real = std::get_if<double>(&value))
                sqlite3_bind_double(statement, position, *real);
            else if (const auto* text = std::get_if<std::string>(&value))
                sqlite3_bind_text(statement, position, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
            else if (const auto* bytes = std::get_if<std::vector<unsigned char>>(&value))
                sqlite3_bind_blob(
                    statement, position, bytes->data(), static_cast<int>(bytes->size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(statement, position);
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

bool writeInformation(Writer& writer, const Options& options, const char* which)
{
    char uuid[40];
    std::snprintf(uuid, sizeof(uuid), "%08x-0000-4000-8000-%012x", options.seed, static_cast<unsigned>(which[0]));
    return writer.insert("INSERT INTO Information (id, uuid, schemaVersionMajor, schemaVersionMinor, "
                         "schemaVersionPatch, currentPlayedIndiciator) VALUES (1, ?, ?, ?, ?, 0)",
        { std::string(uuid), static_cast<long long>(options.version.major),
            static_cast<long long>(options.version.minor), static_cast<long long>(options.version.patch) });
}

bool writeMetaData(Writer& writer, const Options& options, Content& content)
{
    const bool withFileBytes = !(options.version < Version { 1, 14, 0 });
    const long long tracks = content.trackCount();
    for (long long i = 0; i < tracks; ++i) {
        const long long id = content.trackId(i);
        const bool edge = options.profile == Profile::Edge;
        const std::string name = (edge ? content.edgeText(i) : "Track " + std::to_string(i)) + ".mp3";
        const std::string path = "../Music/" + std::to_string(i % 7) + "/" + name;
        const long long bpm = 80 + content.next() % 100;
        std::vector<Writer::Value> values = { id, static_cast<long long>(i + 1),
            static_cast<long long>(120 + content.next() % 400), static_cast<long long>(1), bpm,
            static_cast<long long>(1970 + content.next() % 55), path, name, static_cast<long long>(320),
            edge && i % 4 == 0 ? Writer::Value() : Writer::Value(static_cast<double>(bpm) + 0.25),
            static_cast<long long>(1), static_cast<long long>(0) };
        std::string sql = "INSERT INTO Track (id, playOrder, length, lengthCalculated, bpm, year, path, filename, "
                          "bitrate, bpmAnalyzed, trackType, isExternalTrack";
        if (withFileBytes) {
            sql += ", fileBytes";
            values.emplace_back(static_cast<long long>(1000000 + content.next() % 9000000));
        }
        sql += ") VALUES (?";
        for (std::size_t v = 1; v < values.size(); ++v)
            sql += ", ?";
        sql += ")";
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
        for (long long type : { 1LL, 12LL }) {
            if (!writer.insert("INSERT INTO MetaDataInteger (id, type, value) VALUES (?, ?, ?)",
                    { id, type, static_cast<long long>(content.next() % 6) }))
                return false;
        }
    }
    if (options.profile == Profile::Bare)
        return true;
    // Playlists (1) and crates (4), each holding some tracks.
    const bool withOrdering = !(options.version < Version { 1, 12, 0 });
    long long entry = 1;
    for (long long list = 1; list <= 6; ++list) {
        const long long type = list <= 3 ? 1 : 4;
        std::string title = options.profile == Profile::Edge ? content.edgeText(list) : content.word();
        if (title.empty())
            title = "Untitled";
        std::string stored;
        for (const char c : title)
            stored += c == ';' ? std::string("\xCD\xBE") : std::string(1, c);
        const std::string sql = withOrdering
            ? "INSERT INTO List (id, type, title, path, isFolder, ordering) VALUES (?, ?, ?, ?, 0, ?)"
            : "INSERT INTO List (id, type, title, path, isFolder) VALUES (?, ?, ?, ?, 0)";
        std::vector<Writer::Value> values = { list, type, title, stored + ";" };
        if (withOrdering)
            values.emplace_back(list);
        if (!writer.insert(sql, values))
            return false;
        for (long long i = 0; i < tracks; i += 1 + static_cast<long long>(content.next() % 5)) {
            if (!writer.insert("INSERT INTO ListTrackList (id, listId, listType, trackId, trackIdInOriginDatabase, "
                               "databaseUuid, trackNumber) VALUES (?, ?, ?, ?, ?, ?, ?)",
                    { entry++, list, type, content.trackId(i), content.trackId(i), std::string("local"), entry }))
                return false;
        }
    }
    return true;
}

bool writePerformanceData(Writer& writer, const Options& options, Content& content)
{
    if (options.profile == Profile::Bare)
        return true;
    const long long tracks = content.trackCount();
    for (long long i = 0; i < tracks; ++i) {
        Bytes data(options.profile == Profile::Edge && i % 6 == 0 ? 0 : 64);
        for (unsigned char& byte : data)
            byte = static_cast<unsigned char>(content.next());
        if (!writer.insert("INSERT INTO PerformanceData (id, isAnalyzed, isRendered, trackData, hasSeratoValues, "
                           "hasRekordboxValues, hasTraktorValues) VALUES (?, 1, 0, ?, 0, 0, 0)",
                { content.trackId(i), data }))
            return false;
    }
    return true;
}

bool writeFile(const std::string& path, const std::vector<std::string>& layout,
    const std::function<bool(Writer&)>& fill, std::string& error)
{
    Writer writer(path, error);
    if (!error.empty())
        return false;
    bool ok = writer.run("BEGIN");
    for (const std::string& statement : layout)
        ok = ok && writer.run(statement);
    ok = ok && fill(writer) && writer.run("COMMIT");
    if (!ok)
        error = writer.error();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    bool versionGiven = false;
    const std::optional<Options> options = parse(argc, argv, versionGiven);
    if (!options)
        return usage();
    bool spelled = false;
    for (const Version& version : kSpelled)
        spelled = spelled || version == options->version;
    if (!spelled) {
        std::cerr << "error: the layout of schema " << options->version.text()
                  << " is not spelled in this tool (it writes 1.12.0, 1.13.0, 1.13.1, 1.13.2 and 1.14.0)" << std::endl;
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
    std::string error;
    const bool written
        = writeFile(
              metaData, metaDataLayout(options->version),
              [&](Writer& writer) {
                  return writeInformation(writer, *options, "m") && writeMetaData(writer, *options, content);
              },
              error)
        && writeFile(
            performanceData, legacy::performanceDataStatements1_14_0(),
            [&](Writer& writer) {
                return writeInformation(writer, *options, "p") && writePerformanceData(writer, *options, content);
            },
            error);
    if (!written) {
        std::cerr << "error: cannot write the pair in " << options->out << ": " << error << std::endl;
        return 1;
    }
    std::cerr << "wrote a library pair of schema " << options->version.text() << " with " << content.trackCount()
              << " tracks in " << options->out << std::endl;
    return 0;
}
