#pragma once
// Collecting files for the library: every audio file below dropped or chosen
// URLs and folders, a folder's content at once or in portions, and tests of
// URLs and paths. Names listed from FAT and exFAT drives come back in the
// private-use form of the path utilities.
//
// The walk reads names as the bytes they are, takes them in natural order,
// follows links, collects each file on disk once, and names every entry it
// passes over with the reason.

#include <QDir>
#include <QDirIterator>
#include <QList>
#include <QRegExp>
#include <QStringList>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ulvoUtils
{
namespace file
{

// Called before each entry; true stops the listing (what was collected is kept).
using CancelCallback = std::function<bool()>;

// Lists a folder in portions.
class DirectoryContentHandle
{
public:
    virtual ~DirectoryContentHandle() = default;
    virtual bool hasNext() const = 0;
    // Up to `count` entry names (not paths).
    virtual QStringList getNext(unsigned long count) = 0;
};

// Why the walk passed over an entry.
enum class SkipReason {
    UnreadableFolder,
    NotARegularFile,
    LinkLoop,
    BrokenLink,
    NotUtf8,
    UnsupportedType,
    ReachedTwice,
    TooDeep,
    // Cannot be examined at all: missing, or in a folder that may be listed
    // but not searched.
    Inaccessible,
    // A link to a folder, where the walk does not follow them.
    FolderLink,
    // The walk stopped: it had collected as many files as it may.
    TooManyFiles,
};
// The reason in words ("link loop", "name is not UTF-8", ...).
const char* describe(SkipReason reason);

struct SkippedEntry {
    std::string path; // the bytes as on disk
    SkipReason reason;
    QString detail; // the system's error text, "same file as <path>", ...
};

// A file to add: the path as the walk reached it, and the same file with
// every link resolved.
struct CollectedFile {
    QString path;
    QString canonicalPath;
};

struct CollectedFiles {
    std::vector<CollectedFile> files;
    std::vector<SkippedEntry> skipped;
    std::size_t hidden = 0; // names beginning with "." (skipped by rule, only counted)
};

// Folders nested deeper than this below a given folder are not entered.
constexpr int kMaxFolderDepth = 64;

// How far a walk may go.
struct WalkLimits {
    bool followFolderLinks = true;
    int maxDepth = kMaxFolderDepth;
    // Files collected before the walk stops; 0 for no limit.
    std::size_t maxFiles = 0;
};

// Walks the given files and folders in the order given; a folder's entries
// in natural name order, its sub-folders (when `recursive`) where they fall in
// that order. Files whose names match `pattern` are collected, each file on
// disk once across all given paths. Names beginning with "." are counted,
// everything else passed over is named in `skipped`. Without `recursive`
// sub-folders are ignored.
CollectedFiles collectFiles(const QStringList& paths, const QRegExp& pattern, bool recursive,
    const CancelCallback& cancel, const WalkLimits& limits = {});

QString asQString(const QUrl& url);

// The paths of collectFiles(); entries passed over are logged. Without
// `recursive`, filesFromUrls tests each URL's own path against the pattern.
QStringList filesFromUrls(const QList<QUrl>& urls, const QRegExp& pattern, bool recursive, const CancelCallback& cancel,
    const WalkLimits& limits = {});
QStringList filesFromDirectory(
    const QDir& folder, const QRegExp& pattern, bool recursive, const CancelCallback& cancel);
QStringList filesFromPaths(const QStringList& paths, const QRegExp& pattern, const CancelCallback& cancel);

QStringList directoryContent(const QDir& folder, QDir::Filters filters);
std::unique_ptr<DirectoryContentHandle> directoryContentHandle(const QDir& folder, QDir::Filters filters);

// Case-insensitive; matches names ending in one of the extensions (".mp3")
// and the empty text; every name when the list is empty.
QRegExp regularExpressionFromFileExtensions(const QStringList& extensions);
// A folder, or a file with one of the extensions ("*.mp3" and ".mp3" alike).
bool containsFileExtension(const QUrl& url, const QStringList& extensions);
bool containsFileExtensions(const QList<QUrl>& urls, const QStringList& extensions);
bool isDirectory(const QUrl& url);
QStringList extensionListToWildcardList(const QStringList& extensions);
// Whether `path` lies on the drive mounted at `devicePath`; "/" stands for the
// system drive (anything not under a removable-media mount folder).
bool isFileFromDevice(const QString& path, const QString& devicePath);

namespace detail
{

// The type of the file system holding `path` ("ext4", "vfat", ...); empty
// when unknown.
QByteArray fileSystemType(const QString& path);
// Whether names on a file system of this type need the private-use mapping.
bool needsNameConversion(const QByteArray& fileSystemType);
QStringList convertUnicode(const QDir& folder, QStringList entries);
QString convertUnicode(const QString& path);

class DirectoryContentHandleImpl : public DirectoryContentHandle
{
public:
    DirectoryContentHandleImpl(const QDir& folder, QDir::Filters filters);
    ~DirectoryContentHandleImpl() override;
    bool hasNext() const override;
    QStringList getNext(unsigned long count) override;

private:
    QDir m_folder;
    std::unique_ptr<QDirIterator> m_iterator;
    bool m_convertNames = false;
};

} // namespace detail

} // namespace file
} // namespace ulvoUtils
