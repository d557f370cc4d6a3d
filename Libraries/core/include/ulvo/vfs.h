#pragma once
// The packed file system: read-only content shipped in ".vfsb" packages.
// Every package found in the watched folders is loaded; their trees merge
// into one index (folder and file names matched without regard to case) and
// a Qt file-engine handler serves the merged tree to QFile, QFileInfo, QDir
// and QDirIterator under "vfs:/..." and "/vfs:/...". Writes always fail.
//
// A package ("vfsb" plain, "vfsx" with scrambled contents) is read once when
// it is loaded; its entries are then read through the descriptor it was
// indexed from, so a package replaced on disk never serves new bytes under
// an old index (a rescan reloads it when its size or time changed).
//
// The index is guarded by a read-write lock: lookups, opens and listings may
// run on any thread while the owning thread loads packages.

#include "ulvo/refcounted.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <QLoggingCategory>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractFileEngine;
class ulvoVfsPrivate;

// "ulvo.vfs": the file system's own messages; "ulvo.vfs.fileenging": its
// file engine's. Both from warnings up unless logging rules say otherwise.
Q_DECLARE_LOGGING_CATEGORY(log_ulvo_vfs)
const QLoggingCategory& log_ulvo_vfs_fileengine();

// One directory or file of a package as its index lays it out.
struct ulvoVfsPackageEntry {
    QString name;
    std::int32_t offset = 0; // files: the first content byte
    std::int32_t size = 0; // files: the content length
};

struct ulvoVfsPackageDir {
    QString name;
    std::vector<ulvoVfsPackageDir> subdirectories;
    std::vector<ulvoVfsPackageEntry> files;
};

// The index of one package read from its bytes.
struct ulvoVfsPackageIndex {
    bool scrambled = false;
    ulvoVfsPackageDir root;
};

namespace ulvoVfsFormat
{
// What a package holds at its start.
constexpr char kPlainMagic[] = "vfsb";
constexpr char kScrambledMagic[] = "vfsx";
constexpr char kIndexMagic[] = "vfsi";
constexpr int kHeaderSize = 28;
constexpr int kKeyLength = 38;
// The smallest records: a length and four integers, a length and two.
constexpr int kMinimumDirRecord = 20;
constexpr int kMinimumFileRecord = 12;
// Limits on what a package may ask of the reader.
constexpr int kMaximumDepth = 64;
constexpr int kMaximumNameBytes = 4096;

// The key that scrambles contents: the setting "Vfs/ScramblingKey" when it
// holds 38 ASCII letters, else the built-in one. Never logged.
QByteArray scramblingKey();

enum class ReadResult { Ok, NotAPackage, CorruptIndex };

// Fills `count` bytes from an absolute offset; false unless all came.
using ReadAt = std::function<bool(std::int64_t offset, char* data, std::int64_t count)>;

// Reads a package's header and index through `read` from a file of
// `fileSize` bytes. Counts are checked against the remaining bytes, depth
// is limited, no record is read twice and records may together be no larger
// than the file, so a lying or looping package is refused (CorruptIndex) in
// time linear in its size. Every file entry lies inside the file.
[[nodiscard]] ReadResult readIndex(const ReadAt& read, std::int64_t fileSize, ulvoVfsPackageIndex& index);

// The same over bytes in memory.
[[nodiscard]] ReadResult readIndex(const QByteArray& bytes, ulvoVfsPackageIndex& index);

// (Un)scrambles `count` bytes of an entry starting at entry position `q`.
void scramble(char* data, std::int64_t count, std::int64_t q, const QByteArray& key);

// Writes a package of `folder`'s sub-folders and their files (files directly
// in `folder` cannot be held: a package root holds folders only). False with
// `error` set when something cannot be read or written, or is too large.
[[nodiscard]] bool writePackage(const QString& folder, const QString& output, bool scrambled, QString* error);
} // namespace ulvoVfsFormat

class ulvoVfsFile;

// One open entry of a package: reads and (un)scrambles its bytes.
class ulvoVfsFileProxy
{
public:
    ulvoVfsFileProxy(ulvo::refptr<ulvoVfsFile> package, std::int64_t offset, std::int64_t size);
    virtual ~ulvoVfsFileProxy();
    ulvoVfsFileProxy(const ulvoVfsFileProxy&) = delete;
    ulvoVfsFileProxy& operator=(const ulvoVfsFileProxy&) = delete;

    bool open();
    bool seek(std::int64_t position);
    // Up to the entry's end; -1 on a read error.
    std::int64_t read(char* data, std::int64_t maximum);
    std::int64_t pos() const { return m_position; }
    std::int64_t size() const { return m_size; }
    bool close();

private:
    const ulvo::refptr<ulvoVfsFile> m_package;
    const std::int64_t m_offset;
    const std::int64_t m_size;
    std::int64_t m_position = 0;
    bool m_open = false;
};

class ulvoVfs : public virtual ulvo::refcounted
{
public:
    enum EntryType { None = 0, Directory = 1, File = 2 };

    ulvoVfs();
    ~ulvoVfs() override;
    ulvoVfs(const ulvoVfs&) = delete;
    ulvoVfs& operator=(const ulvoVfs&) = delete;

    // Watches a folder and loads its packages ("*.vfsb", any case) before
    // it returns; false when the folder does not exist.
    bool watchPath(const char* folder);
    // Loads one package; true when it is (or already was) loaded.
    bool loadVfsFile(const char* path);
    // Loads the packages of a watched folder again: new ones, and those
    // whose size or time changed.
    void scanPath(const QString& folder);

    // Paths inside the file system, no prefix, "/"-separated.
    std::unique_ptr<ulvoVfsFileProxy> createFileProxy(const char* path) const;
    EntryType entryType(const char* path) const;
    EntryType entryType(const QString& path) const;
    // The names of a directory's sub-folders, then its files (one per
    // package that holds it); empty when there is no such directory.
    std::optional<QStringList> list(const QString& path) const;
    // How many directories and files the index holds.
    std::int64_t entryCount() const;

private:
    const std::unique_ptr<ulvoVfsPrivate> d;
};

// Serves "vfs:" names through Qt's file classes while it lives.
class ulvoVfsFileEngineHandlerPrivate;

class ulvoVfsFileEngineHandler
{
public:
    explicit ulvoVfsFileEngineHandler(const ulvo::refptr<ulvoVfs>& vfs);
    virtual ~ulvoVfsFileEngineHandler();
    ulvoVfsFileEngineHandler(const ulvoVfsFileEngineHandler&) = delete;
    ulvoVfsFileEngineHandler& operator=(const ulvoVfsFileEngineHandler&) = delete;

    // A new engine for a "vfs:" or "/vfs:" name; null for any other name.
    QAbstractFileEngine* create(const QString& fileName) const;
    // Whether a handler serves "vfs:" names now. Without one such a name
    // would reach the local file system as a relative path.
    static bool isInstalled();

private:
    const std::unique_ptr<ulvoVfsFileEngineHandlerPrivate> d;
};
