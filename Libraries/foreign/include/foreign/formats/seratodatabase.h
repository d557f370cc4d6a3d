#pragma once
// The Serato library of one folder as an in-memory model: the track records
// of "_Serato_/database V2" keyed by their paths, and the crate tree of
// "neworder.pref" with the tracks of each "SubCrates/<name>.crate". Read
// once, read-only afterwards; files and crates refer to their database
// weakly, the caller's `SeratoDatabase` keeps it all alive.
//
// Or streamed: the track records go to the caller one at a time and the
// crates keep no entries, so that what is held does not grow with the
// library (the files are read a record at a time, `ChunkStream`); the
// caller reads the records and a crate's entries again when it needs them.
//
// The reader's diagnostics are lines on the standard streams and the same
// texts in the category "ulvo.vantor.serato". A library whose files are
// damaged (a bad version chunk, a chunk that does not fit, a file past its
// size cap) is marked incomplete: a caller must not take what is missing
// from it as removed.

#include "foreign/formats/seratochunk.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SeratoDB
{

class Database;

// Caps on what one library may make the reader hold.
constexpr std::size_t kMaxDatabaseBytes = std::size_t(1) << 30;
constexpr std::size_t kMaxCrateFileBytes = std::size_t(64) << 20;
constexpr std::size_t kMaxCrateListBytes = std::size_t(16) << 20;
constexpr std::size_t kMaxCrates = 65536;
// Levels of a crate name ("A%%B" has two).
constexpr int kMaxCrateLevels = 64;

class SeratoFile
{
public:
    enum StringFields : std::uint32_t {
        FilePath = tagId("pfil"),
        Title = tagId("tsng"),
        Artist = tagId("tart"),
        Album = tagId("talb"),
        Genre = tagId("tgen"),
        Comment = tagId("tcom"),
        Label = tagId("tlbl"),
        Composer = tagId("tcmp"),
        Remixer = tagId("trmx"),
        Key = tagId("tkey"),
        Length = tagId("tlen"),
        Bitrate = tagId("tbit"),
        Bpm = tagId("tbpm"),
    };
    enum IntFields : std::uint32_t {};
    enum ShortFields : std::uint32_t {};
    enum BooleanFields : std::uint32_t {};

    SeratoFile(std::shared_ptr<Chunk> record, std::shared_ptr<Database> database);

    // UTF-8 text of a 'p', 't' or 'v' field; a path field with the
    // database root in front when `prefixRoot`. `found` may be null.
    std::string stringField(StringFields field, bool* found, bool prefixRoot) const;
    std::int32_t intField(IntFields field, bool* found) const;
    std::uint16_t shortField(ShortFields field, bool* found) const;
    bool boolField(BooleanFields field, bool* found) const;

    // The "pfil" path relative to the database root.
    const std::string& path() const { return m_path; }
    const std::shared_ptr<Chunk>& record() const { return m_record; }
    void setUserData(void* data) { m_userData = data; }
    void* getUserData() const { return m_userData; }
    std::string toDebugString() const;

private:
    std::shared_ptr<Chunk> m_record;
    std::weak_ptr<Database> m_database;
    std::string m_path;
    void* m_userData = nullptr;
};

class SeratoCrate
{
public:
    // Reads the crate file at once (of a streamed database: only for its
    // damage, no entry kept).
    SeratoCrate(const std::string& name, const std::string& crateFilePath, const std::shared_ptr<Database>& database);

    void addChildCrate(std::shared_ptr<SeratoCrate> child) { m_children.push_back(std::move(child)); }
    const std::string& crateName() const { return m_name; }
    // The crate's own name: the text after the last "%%".
    std::string cleanedCrateName() const;
    const std::vector<std::shared_ptr<SeratoCrate>>& childCrates() const { return m_children; }
    // Absolute paths (root followed by the entry's path), in crate order.
    const std::vector<std::string>& files() const { return m_files; }
    const std::string& crateFilePath() const { return m_crateFilePath; }
    // Whether its file could not be read whole when the crate was made: what
    // it holds is not known.
    bool isDamaged() const { return m_damaged; }

private:
    std::string m_crateFilePath;
    std::string m_name;
    bool m_damaged = false;
    std::weak_ptr<Database> m_database;
    std::vector<std::shared_ptr<SeratoCrate>> m_children;
    std::vector<std::string> m_files;
};

class Database : public std::enable_shared_from_this<Database>
{
public:
    // Given each track record as it is read; false stops the read.
    using TrackVisitor = std::function<bool(const SeratoFile&)>;
    // Given the path of each entry of a crate, as the crate file holds it.
    using EntryVisitor = std::function<void(const std::string&)>;

    // The folder that holds the computer's own library (the user's Music
    // folder unless set).
    void setMusicFolder(std::string folder) { m_musicFolder = std::move(folder); }
    // Always true; what was found is in the model.
    bool read(const std::string& rootPath);
    // The library `read` would find, streamed: its records go to `track`
    // and none is kept; the crate tree is read without entries. Always true.
    bool stream(const std::string& rootPath, const TrackVisitor& track);
    // The records of a streamed library read again, up to the same damage
    // (noted once, by the first read), or until `track` says stop.
    void streamTracksAgain(const TrackVisitor& track);
    // The entries of a crate of this library, read from its file again
    // (its damage was noted when the crate was made); false when it could
    // not be read whole this time.
    [[nodiscard]] bool readCrateEntries(const SeratoCrate& crate, const EntryVisitor& entry) const;
    // False for a streamed library: no record and no crate entry is kept.
    bool keepsRecords() const { return m_keepRecords; }
    void readDatabaseFile(const std::string& seratoFolder);
    void readCrates(const std::string& seratoFolder, bool ignoreSmartCrates);

    std::string root() const { return m_root; }
    const std::string& version() const { return m_version; }
    std::map<std::string, std::shared_ptr<SeratoFile>>& files() { return m_files; }
    std::vector<std::shared_ptr<SeratoCrate>>& crates() { return m_crates; }
    std::shared_ptr<SeratoFile> findFileByPath(const std::string& relativePath) const;

    // False once damage was met: a file cut short, a chunk that does not
    // fit, a bad version chunk, a file past its cap.
    bool isComplete() const { return m_complete; }
    // Where the damage lies: the track list of "database V2", one crate
    // file, or the crate list (which crates there are is then not known).
    enum class Damage { Tracks, Crate, CrateList };
    // The first reason is kept.
    void markIncomplete(const std::string& reason = {}, Damage damage = Damage::Tracks)
    {
        m_complete = false;
        if (damage == Damage::Tracks)
            m_tracksDamaged = true;
        else
            ++m_damagedCrates;
        if (damage == Damage::CrateList)
            m_crateListDamaged = true;
        if (m_damage.empty())
            m_damage = reason;
    }
    // Whether the track list itself could not be read whole.
    bool areTracksDamaged() const { return m_tracksDamaged; }
    // Whether the crate list could not be read whole.
    bool isCrateListDamaged() const { return m_crateListDamaged; }
    std::size_t damagedCrates() const { return m_damagedCrates; }
    // Crates the list names that are not taken: no crate file, or no
    // crate listed above them.
    std::size_t missingCrates() const { return m_missingCrates; }
    const std::string& damage() const { return m_damage; }

private:
    // The library's folder ("…/_Serato_/") for `rootPath`, the root set;
    // empty when there is none to read.
    std::string locate(const std::string& rootPath);
    // The records of the folder's track list to `track`; the diagnostics
    // and damage noted only when `first`. False when the file is not a
    // track list (missing, too large, no version).
    bool streamTracks(const std::string& seratoFolder, bool first, const TrackVisitor& track);

    std::optional<std::string> m_musicFolder;
    bool m_keepRecords = true;
    // The folder of the track list streamed, for a read again.
    std::string m_streamedFolder;
    std::string m_root;
    std::string m_version;
    std::map<std::string, std::shared_ptr<SeratoFile>> m_files;
    std::vector<std::shared_ptr<SeratoCrate>> m_crates;
    bool m_complete = true;
    bool m_tracksDamaged = false;
    bool m_crateListDamaged = false;
    std::size_t m_damagedCrates = 0;
    std::size_t m_missingCrates = 0;
    std::string m_damage;
};

class SeratoDatabase
{
public:
    explicit SeratoDatabase(std::shared_ptr<Database> database)
        : m_database(std::move(database))
    {
    }
    std::map<std::string, std::shared_ptr<SeratoFile>>& files() { return m_database->files(); }
    std::vector<std::shared_ptr<SeratoCrate>>& crates() { return m_database->crates(); }
    std::string root() const { return m_database->root(); }
    const std::string& version() const { return m_database->version(); }
    bool isComplete() const { return m_database->isComplete(); }
    bool areTracksDamaged() const { return m_database->areTracksDamaged(); }
    bool isCrateListDamaged() const { return m_database->isCrateListDamaged(); }
    std::size_t damagedCrates() const { return m_database->damagedCrates(); }
    std::size_t missingCrates() const { return m_database->missingCrates(); }
    const std::string& damage() const { return m_database->damage(); }
    void streamTracksAgain(const Database::TrackVisitor& track) { m_database->streamTracksAgain(track); }
    [[nodiscard]] bool readCrateEntries(const SeratoCrate& crate, const Database::EntryVisitor& entry) const
    {
        return m_database->readCrateEntries(crate, entry);
    }

private:
    std::shared_ptr<Database> m_database;
};

struct SeratoManagerPrivate {
    std::optional<std::string> musicFolder;
};

class SeratoManager
{
public:
    SeratoManager();
    // Never null: an empty `rootPath` or "/" reads the library in the
    // user's Music folder, whose root is "/".
    std::shared_ptr<SeratoDatabase> readDatabase(const char* rootPath);
    // The same library streamed (`Database::stream`): its records go to
    // `track`, and the model keeps none of them.
    std::shared_ptr<SeratoDatabase> streamDatabase(const char* rootPath, const Database::TrackVisitor& track);
    // Reads the computer's library from `folder` in place of the Music folder.
    void setMusicFolder(const std::string& folder) { m_private->musicFolder = folder; }

private:
    // Read into the model, or streamed to `track` when it is given.
    std::shared_ptr<SeratoDatabase> load(const char* rootPath, const Database::TrackVisitor* track);

    std::shared_ptr<SeratoManagerPrivate> m_private;
};

// The crate list "neworder.pref" parsed from its bytes.
struct CrateList {
    // Whether the first line read "[begin record]".
    bool begun = false;
    std::string firstLine;
    // The crate names in list order (UTF-8).
    std::vector<std::string> names;
};
CrateList parseCrateList(const std::uint8_t* data, std::size_t size);

// Whether a crate name may name a file under "SubCrates/".
bool isSafeCrateName(const std::string& name);

// The user's Music folder (UTF-8), empty when there is none.
std::string userMusicFolderPath();

// Writes a crate tree to standard output.
void debugCrates(const std::vector<std::shared_ptr<SeratoCrate>>& crates, int depth);

} // namespace SeratoDB
