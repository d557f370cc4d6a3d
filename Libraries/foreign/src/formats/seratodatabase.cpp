#include "foreign/formats/seratodatabase.h"

#include <QLoggingCategory>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>

Q_DECLARE_LOGGING_CATEGORY(log_vantor_serato)

namespace SeratoDB
{

namespace
{

// A diagnostic line: the stream first, then the log category.
void note(const std::string& line)
{
    std::cout << line << std::endl;
    qCInfo(log_vantor_serato).noquote() << QString::fromStdString(line);
}

void complain(const std::string& line)
{
    std::cerr << line << std::endl;
    qCWarning(log_vantor_serato).noquote() << QString::fromStdString(line);
}

enum class FileRead { Missing, TooLarge, Read };

// A regular file's bytes, when it opens and holds at most `cap` bytes.
FileRead readFile(const std::string& path, std::size_t cap, std::vector<std::uint8_t>& bytes)
{
    std::error_code error;
    const std::filesystem::path file(path);
    if (!std::filesystem::is_regular_file(file, error))
        return FileRead::Missing;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        return FileRead::Missing;
    if (size > cap)
        return FileRead::TooLarge;
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return FileRead::Missing;
    bytes.resize(static_cast<std::size_t>(size));
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that shrank while read keeps what was there.
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return FileRead::Read;
}

// A regular file opened for reading, when it holds at most `cap` bytes (`size`).
FileRead openFile(const std::string& path, std::size_t cap, std::ifstream& stream, std::uint64_t& size)
{
    std::error_code error;
    const std::filesystem::path file(path);
    if (!std::filesystem::is_regular_file(file, error))
        return FileRead::Missing;
    size = std::filesystem::file_size(file, error);
    if (error)
        return FileRead::Missing;
    if (size > cap)
        return FileRead::TooLarge;
    stream.open(file, std::ios::binary);
    return stream ? FileRead::Read : FileRead::Missing;
}

bool isReadableFile(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(path), error))
        return false;
    return static_cast<bool>(std::ifstream(path, std::ios::binary));
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool isTextType(char type)
{
    return type == 'p' || type == 't' || type == 'v';
}

template <typename T> std::optional<T> leafValue(const std::shared_ptr<Chunk>& field, char type)
{
    if (!field || field->type() != type || field->payloadSize() < sizeof(T))
        return std::nullopt;
    T value;
    std::memcpy(&value, field->payload(), sizeof(T));
    return value;
}

int crateLevels(const std::string& name)
{
    int levels = 1;
    for (std::size_t at = name.find("%%"); at != std::string::npos; at = name.find("%%", at + 2))
        ++levels;
    return levels;
}

// The entries of a crate file, read a record at a time: each entry's path to
// `entry`. When `report`, what cannot be read is complained about and marks
// `database` (if any) incomplete for a crate. True when read whole.
bool readCrateFile(
    const std::string& crateFilePath, Database* database, bool report, const Database::EntryVisitor& entry)
{
    const auto damaged = [&](const std::string& complaint, const std::string& reason) {
        if (!report)
            return;
        complain(complaint);
        if (database)
            database->markIncomplete(reason, Database::Damage::Crate);
    };
    std::ifstream stream;
    std::uint64_t size = 0;
    const FileRead read = openFile(crateFilePath, kMaxCrateFileBytes, stream, size);
    if (read != FileRead::Read) {
        const std::string why
            = read == FileRead::TooLarge ? "Serato crate too large: " + crateFilePath : "Couldn't open crate!";
        damaged(why, why);
        return false;
    }
    ChunkStream chunks(stream, size);
    const std::shared_ptr<Chunk> version = chunks.next();
    if (!version || version->type() != 'v') {
        damaged("Corrupted Serato crate did not start with Version info!",
            "the crate " + crateFilePath + " does not start with its version");
        return false;
    }
    while (const std::shared_ptr<Chunk> record = chunks.next()) {
        if (record->tag() != tagId("otrk"))
            continue;
        if (const std::shared_ptr<Chunk> path = chunkFromId(record, tagId("ptrk")))
            entry(isTextType(path->type()) ? chunkText(*path) : std::string());
    }
    if (!chunks.complete()) {
        damaged(chunks.damage() + " in " + crateFilePath, chunks.damage() + " in " + crateFilePath);
        return false;
    }
    return true;
}

} // namespace

// ---- SeratoFile ----

SeratoFile::SeratoFile(std::shared_ptr<Chunk> record, std::shared_ptr<Database> database)
    : m_record(std::move(record))
    , m_database(database)
{
    if (const std::shared_ptr<Chunk> path = chunkFromId(m_record, FilePath); path && isTextType(path->type()))
        m_path = chunkText(*path);
}

std::string SeratoFile::stringField(StringFields field, bool* found, bool prefixRoot) const
{
    const std::shared_ptr<Database> database(m_database);
    const std::shared_ptr<Chunk> chunk = chunkFromId(m_record, static_cast<int>(field));
    const bool present = chunk && isTextType(chunk->type());
    if (found)
        *found = present;
    if (!present)
        return {};
    if (prefixRoot && chunk->type() == 'p')
        return database->root() + chunkText(*chunk);
    return chunkText(*chunk);
}

std::int32_t SeratoFile::intField(IntFields field, bool* found) const
{
    const std::optional<std::int32_t> value
        = leafValue<std::int32_t>(chunkFromId(m_record, static_cast<int>(field)), 'u');
    if (found)
        *found = value.has_value();
    return value.value_or(-1);
}

std::uint16_t SeratoFile::shortField(ShortFields field, bool* found) const
{
    const std::optional<std::uint16_t> value
        = leafValue<std::uint16_t>(chunkFromId(m_record, static_cast<int>(field)), 's');
    if (found)
        *found = value.has_value();
    return value.value_or(0xFFFF);
}

bool SeratoFile::boolField(BooleanFields field, bool* found) const
{
    const std::optional<std::uint8_t> value
        = leafValue<std::uint8_t>(chunkFromId(m_record, static_cast<int>(field)), 'b');
    if (found)
        *found = value.has_value();
    return value.value_or(0) != 0;
}

std::string SeratoFile::toDebugString() const
{
    const std::shared_ptr<Database> database(m_database);
    std::ostringstream text;
    text << "File: (Database root: " << database->root() << ")\n";
    bool hasPath = false;
    const std::string path = stringField(FilePath, &hasPath, true);
    if (hasPath)
        text << "\tPath: " << path << '\n';
    for (const std::shared_ptr<Chunk>& field : m_record ? m_record->children : std::vector<std::shared_ptr<Chunk>>()) {
        text << '\t' << field->tagText() << ": ";
        switch (field->type()) {
        case 'b':
            text << (leafValue<std::uint8_t>(field, 'b').value_or(0) ? "true" : "false");
            break;
        case 'p':
        case 't':
        case 'v':
            text << '"' << chunkText(*field) << '"';
            break;
        case 's':
            text << leafValue<std::uint16_t>(field, 's').value_or(0xFFFF);
            break;
        case 'u':
            text << leafValue<std::int32_t>(field, 'u').value_or(-1);
            break;
        default:
            text << "Type(" << field->type() << ")";
            break;
        }
        text << '\n';
    }
    return text.str();
}

// ---- SeratoCrate ----

SeratoCrate::SeratoCrate(
    const std::string& name, const std::string& crateFilePath, const std::shared_ptr<Database>& database)
    : m_crateFilePath(crateFilePath)
    , m_name(name)
    , m_database(database)
{
    const bool keep = !database || database->keepsRecords();
    m_damaged = !readCrateFile(crateFilePath, database.get(), true, [&](const std::string& relative) {
        if (!keep)
            return;
        if (database && database->findFileByPath(relative))
            m_files.push_back(database->root() + relative);
        else
            complain("Couldn't find file referenced in crate: " + relative);
    });
}

std::string SeratoCrate::cleanedCrateName() const
{
    const std::size_t last = m_name.rfind("%%");
    return last == std::string::npos ? m_name : m_name.substr(last + 2);
}

// ---- Database ----

std::string Database::locate(const std::string& rootPath)
{
    if (!rootPath.empty()) {
        m_root = rootPath;
        if (!endsWith(m_root, "/") && !endsWith(m_root, "\\"))
            m_root += '/';
        return rootPath + "/_Serato_/";
    }
    m_root = "/";
    const std::string music = m_musicFolder ? *m_musicFolder : userMusicFolderPath();
    if (music.empty())
        return {};
    const std::string folder = music + "/_Serato_/";
    return isReadableFile(folder + "database V2") ? folder : std::string();
}

bool Database::read(const std::string& rootPath)
{
    m_keepRecords = true;
    if (const std::string folder = locate(rootPath); !folder.empty())
        readDatabaseFile(folder);
    return true;
}

bool Database::stream(const std::string& rootPath, const TrackVisitor& track)
{
    m_keepRecords = false;
    const std::string folder = locate(rootPath);
    if (!folder.empty() && streamTracks(folder, true, track)) {
        m_streamedFolder = folder;
        readCrates(folder, true);
    }
    return true;
}

void Database::streamTracksAgain(const TrackVisitor& track)
{
    if (!m_streamedFolder.empty())
        static_cast<void>(streamTracks(m_streamedFolder, false, track));
}

bool Database::readCrateEntries(const SeratoCrate& crate, const EntryVisitor& entry) const
{
    return readCrateFile(crate.crateFilePath(), nullptr, false, entry);
}

void Database::readDatabaseFile(const std::string& seratoFolder)
{
    const bool read = streamTracks(seratoFolder, true, [this](const SeratoFile& file) {
        m_files[file.path()] = std::make_shared<SeratoFile>(file);
        return true;
    });
    if (read)
        readCrates(seratoFolder, true);
}

bool Database::streamTracks(const std::string& seratoFolder, bool first, const TrackVisitor& track)
{
    std::ifstream stream;
    std::uint64_t size = 0;
    switch (openFile(seratoFolder + "database V2", kMaxDatabaseBytes, stream, size)) {
    case FileRead::Missing:
        if (first)
            complain("No Serato Library found at: " + seratoFolder);
        return false;
    case FileRead::TooLarge:
        if (first) {
            complain("Serato Database too large at: " + seratoFolder);
            markIncomplete(seratoFolder + "database V2 is larger than the reader takes");
        }
        return false;
    case FileRead::Read:
        break;
    }
    if (first)
        note("Loading Serato Library at: " + seratoFolder);
    ChunkStream chunks(stream, size);
    const std::shared_ptr<Chunk> version = chunks.next();
    if (!version || version->type() != 'v') {
        if (first) {
            complain("Corrupted Serato Database did not start with Version info!");
            markIncomplete(seratoFolder + "database V2 does not start with its version");
        }
        return false;
    }
    if (first) {
        m_version = chunkText(*version);
        note("Serato Database version: " + m_version);
    }
    const std::shared_ptr<Database> self = shared_from_this();
    while (std::shared_ptr<Chunk> record = chunks.next())
        if (!track(SeratoFile(std::move(record), self)))
            return true;
    if (!chunks.complete() && first) {
        complain(chunks.damage() + " in " + seratoFolder + "database V2");
        markIncomplete(chunks.damage() + " in " + seratoFolder + "database V2");
    }
    return true;
}

void Database::readCrates(const std::string& seratoFolder, bool ignoreSmartCrates)
{
    std::vector<std::uint8_t> bytes;
    switch (readFile(seratoFolder + "neworder.pref", kMaxCrateListBytes, bytes)) {
    case FileRead::Missing:
        complain("No creates found at: " + seratoFolder);
        return;
    case FileRead::TooLarge:
        complain("Serato crate list too large at: " + seratoFolder);
        markIncomplete(seratoFolder + "neworder.pref is larger than the reader takes", Damage::CrateList);
        return;
    case FileRead::Read:
        break;
    }
    const CrateList list = parseCrateList(bytes.data(), bytes.size());
    if (!list.begun) {
        complain("First line was not \"[begin record]\", but: \"" + list.firstLine + "\"");
        markIncomplete(seratoFolder + "neworder.pref does not begin with its record", Damage::CrateList);
        return;
    }
    const std::shared_ptr<Database> self = shared_from_this();
    std::vector<std::shared_ptr<SeratoCrate>> working;
    // A name listed again names the same crate file: the first listing counts.
    std::map<std::string, std::shared_ptr<SeratoCrate>> byName;
    for (const std::string& name : list.names) {
        if (working.size() >= kMaxCrates) {
            complain("Too many Serato crates at: " + seratoFolder);
            markIncomplete("too many crates at " + seratoFolder, Damage::CrateList);
            break;
        }
        if (byName.count(name))
            continue;
        const std::string crateFile = seratoFolder + "SubCrates/" + name + ".crate";
        const std::string smartFile = seratoFolder + "SmartCrates/" + name + ".scrate";
        std::string chosen;
        if (isSafeCrateName(name)) {
            if (!ignoreSmartCrates && isReadableFile(smartFile))
                chosen = smartFile;
            else if (isReadableFile(crateFile))
                chosen = crateFile;
        }
        if (chosen.empty()) {
            complain("Referenced crate " + name.substr(0, name.find('\0')) + " did not exist!");
            ++m_missingCrates;
            continue;
        }
        auto crate = std::make_shared<SeratoCrate>(name, chosen, self);
        byName.emplace(name, crate);
        working.push_back(std::move(crate));
    }
    for (const std::shared_ptr<SeratoCrate>& crate : working) {
        const std::size_t last = crate->crateName().rfind("%%");
        if (last == std::string::npos) {
            m_crates.push_back(crate);
            continue;
        }
        if (const auto parent = byName.find(crate->crateName().substr(0, last)); parent != byName.end()) {
            parent->second->addChildCrate(crate);
        } else {
            ++m_missingCrates;
        }
    }
}

std::shared_ptr<SeratoFile> Database::findFileByPath(const std::string& relativePath) const
{
    const auto found = m_files.find(relativePath);
    return found == m_files.end() ? nullptr : found->second;
}

// ---- SeratoManager ----

SeratoManager::SeratoManager()
    : m_private(std::make_shared<SeratoManagerPrivate>())
{
}

std::shared_ptr<SeratoDatabase> SeratoManager::readDatabase(const char* rootPath)
{
    return load(rootPath, nullptr);
}

std::shared_ptr<SeratoDatabase> SeratoManager::streamDatabase(const char* rootPath, const Database::TrackVisitor& track)
{
    return load(rootPath, &track);
}

std::shared_ptr<SeratoDatabase> SeratoManager::load(const char* rootPath, const Database::TrackVisitor* track)
{
    auto database = std::make_shared<Database>();
    if (m_private->musicFolder)
        database->setMusicFolder(*m_private->musicFolder);
    std::string root = rootPath ? rootPath : "";
    if (root == "/")
        root.clear();
    static_cast<void>(track ? database->stream(root, *track) : database->read(root));
    return std::make_shared<SeratoDatabase>(std::move(database));
}

// ---- free functions ----

CrateList parseCrateList(const std::uint8_t* data, std::size_t size)
{
    CrateList list;
    std::vector<char16_t> line;
    bool first = true;
    auto endLine = [&] {
        if (first) {
            list.firstLine = utf16ToUtf8(line.data(), line.size());
            static const std::u16string kBegin = u"[begin record]";
            list.begun = std::u16string(line.begin(), line.end()) == kBegin;
            first = false;
        } else if (line.size() >= 8 && std::u16string(line.begin(), line.begin() + 7) == u"[crate]") {
            std::size_t end = 7;
            while (end < line.size() && line[end] != 0)
                ++end;
            list.names.push_back(
                utf16ToUtf8(line.data() + 7, end - 7) + (end < line.size() ? std::string(1, '\0') : ""));
        }
        line.clear();
    };
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(data[i] << 8 | data[i + 1]);
        if (unit == u'\n') {
            endLine();
            if (!list.begun)
                return list;
        } else {
            line.push_back(unit);
        }
    }
    if (first || !line.empty())
        endLine();
    return list;
}

bool isSafeCrateName(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos
        || name.find('\0') != std::string::npos || name.find("..") != std::string::npos)
        return false;
    return crateLevels(name) <= kMaxCrateLevels;
}

std::string userMusicFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation).toStdString();
}

void debugCrates(const std::vector<std::shared_ptr<SeratoCrate>>& crates, int depth)
{
    const std::string tabs(static_cast<std::size_t>(std::max(depth, 0)), '\t');
    for (const std::shared_ptr<SeratoCrate>& crate : crates) {
        std::cout << tabs << crate->cleanedCrateName() << ":\n";
        for (const std::string& file : crate->files())
            std::cout << tabs << "\t+ Title: " << file << '\n';
        debugCrates(crate->childCrates(), depth + 1);
    }
    std::cout.flush();
}

} // namespace SeratoDB
