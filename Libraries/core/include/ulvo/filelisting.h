#pragma once
// Collecting files for the library: every audio file below dropped or chosen
// URLs and folders, a folder's content at once or in portions, and tests of
// URLs and paths. Names listed from FAT and exFAT drives come back in the
// private-use form of the path utilities.

#include <QDir>
#include <QDirIterator>
#include <QList>
#include <QRegExp>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <set>
#include <utility>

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

QString asQString(const QUrl& url);

// Folders are entered when `recursive` is set; symbolic links that lead back
// into a folder already being listed are not followed again.
QStringList filesFromUrls(
    const QList<QUrl>& urls, const QRegExp& pattern, bool recursive, const CancelCallback& cancel);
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

// Folders by device and inode, to notice a folder reached a second time.
using VisitedFolders = std::set<std::pair<unsigned long long, unsigned long long>>;

// Whether names on a file system of this type need the private-use mapping.
bool needsNameConversion(const QByteArray& fileSystemType);
QStringList convertUnicode(const QDir& folder, QStringList entries);
QString convertUnicode(const QString& path);
QStringList filesFromDirectoryImpl(
    const QDir& folder, const QRegExp& pattern, bool recursive, const CancelCallback& cancel, VisitedFolders& visited);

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
