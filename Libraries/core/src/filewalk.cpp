#include "filewalk.h"

#include "ulvo/naturalorder.h"
#include "ulvo/pathutils.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace ulvoUtils
{
namespace file
{
namespace detail
{

namespace
{

FileId fileId(const struct stat& status)
{
    return { static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino) };
}

QString systemError(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

QString displayed(const std::string& bytes)
{
    return QString::fromStdString(path::escapedForDisplay(bytes));
}

std::string joined(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

std::string lastElement(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with every link resolved; empty with `error` set when it cannot be.
std::string resolved(const std::string& path, int& error)
{
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) {
        error = errno;
        return {};
    }
    return real.get();
}

bool isLink(int base, const std::string& name, unsigned char type)
{
    if (type != DT_UNKNOWN)
        return type == DT_LNK;
    struct stat status {
    };
    return ::fstatat(base, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

std::string linkTarget(int base, const std::string& name)
{
    std::string target(4096, '\0');
    const ssize_t length = ::readlinkat(base, name.c_str(), target.data(), target.size());
    target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return target;
}

FolderHandle openFolder(int base, const std::string& name, int& error)
{
    const int descriptor = ::openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        error = errno;
        return {};
    }
    DIR* folder = ::fdopendir(descriptor);
    if (!folder) {
        error = errno;
        ::close(descriptor);
        return {};
    }
    return FolderHandle(folder);
}

// Relative paths start at the working folder; "." and ".." elements and
// doubled or trailing slashes are taken out.
std::string absoluteBytes(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toStdString();
}

} // namespace

void FolderCloser::operator()(DIR* folder) const
{
    // A listing has nothing to lose when closing fails.
    static_cast<void>(::closedir(folder));
}

FileWalk::FileWalk(const QRegExp& pattern, bool recursive, const CancelCallback& cancel, const WalkLimits& limits)
    : m_pattern(pattern)
    , m_recursive(recursive)
    , m_cancel(cancel)
    , m_limits(limits)
{
    const QRegExp::PatternSyntax syntax = m_pattern.patternSyntax();
    if (syntax == QRegExp::RegExp || syntax == QRegExp::RegExp2) {
        // "." matches every character in both, a newline in a name too.
        QRegularExpression::PatternOptions options
            = QRegularExpression::DontCaptureOption | QRegularExpression::DotMatchesEverythingOption;
        if (m_pattern.caseSensitivity() == Qt::CaseInsensitive)
            options |= QRegularExpression::CaseInsensitiveOption;
        m_fastPattern = QRegularExpression(QRegularExpression::anchoredPattern(m_pattern.pattern()), options);
        m_useFastPattern = m_pattern.isValid() && m_fastPattern.isValid();
        if (m_useFastPattern)
            m_fastPattern.optimize();
    }
}

bool FileWalk::matches(const std::string& name)
{
    const QString text = QString::fromStdString(name);
    return m_useFastPattern ? m_fastPattern.match(text).hasMatch() : m_pattern.exactMatch(text);
}

bool FileWalk::cancelled()
{
    if (!m_cancelled && m_cancel && m_cancel())
        m_cancelled = true;
    return m_cancelled;
}

bool FileWalk::walk(const QString& givenPath)
{
    if (cancelled())
        return false;
    if (givenPath.isEmpty())
        return true;
    const std::string path = absoluteBytes(givenPath);
    m_convertNames = needsNameConversion(fileSystemType(QString::fromStdString(path)));
    struct stat status {
    };
    if (::stat(path.c_str(), &status) != 0) {
        skipUnexaminable(AT_FDCWD, path, path, errno);
        return !m_cancelled;
    }
    if (S_ISREG(status.st_mode)) {
        takeFile(path, lastElement(path), fileId(status), {});
    } else if (S_ISDIR(status.st_mode)) {
        std::optional<Folder> folder = enterFolder(path, fileId(status), 0, AT_FDCWD, path, {});
        if (folder)
            walkTree(std::move(*folder));
    } else {
        skipNotRegular(path, status.st_mode);
    }
    return !m_cancelled;
}

void FileWalk::walkTree(Folder root)
{
    m_stack.push_back(std::move(root));
    while (!m_stack.empty() && !cancelled()) {
        Folder& folder = m_stack.back();
        if (folder.next == folder.entries.size()) {
            m_stack.pop_back();
            continue;
        }
        std::optional<Folder> sub = visit(folder, folder.entries[folder.next++]);
        if (sub)
            m_stack.push_back(std::move(*sub));
    }
    m_stack.clear();
}

std::optional<FileWalk::Folder> FileWalk::visit(const Folder& parent, const Entry& entry)
{
    const int base = ::dirfd(parent.handle.get());
    const std::string path = joined(parent.path, entry.name);
    if (entry.type == DT_REG && parent.searchable) {
        // The listing already says what it is: a regular file (not a link) of
        // the folder's own file system, known by its inode.
        takeFile(path, entry.name, { parent.id.first, entry.inode }, joined(parent.canonicalPath, entry.name));
        return std::nullopt;
    }
    struct stat status {
    };
    if (::fstatat(base, entry.name.c_str(), &status, 0) != 0) {
        skipUnexaminable(base, entry.name, path, errno);
        return std::nullopt;
    }
    const auto canonicalPath = [&] {
        // Only links need the system to resolve them.
        return isLink(base, entry.name, entry.type) ? std::string() : joined(parent.canonicalPath, entry.name);
    };
    if (S_ISREG(status.st_mode)) {
        takeFile(path, entry.name, fileId(status), canonicalPath());
        return std::nullopt;
    }
    if (!S_ISDIR(status.st_mode)) {
        skipNotRegular(path, status.st_mode);
        return std::nullopt;
    }
    if (!m_recursive)
        return std::nullopt;
    if (!m_limits.followFolderLinks && isLink(base, entry.name, entry.type)) {
        skip(path, SkipReason::FolderLink, QStringLiteral("points to %1").arg(displayed(linkTarget(base, entry.name))));
        return std::nullopt;
    }
    return enterFolder(path, fileId(status), parent.depth + 1, base, entry.name, canonicalPath());
}

std::optional<FileWalk::Folder> FileWalk::enterFolder(const std::string& path, const FileId& id, int depth, int base,
    const std::string& openName, std::string canonicalPath)
{
    if (!path::isValidUtf8(path)) {
        skip(path, SkipReason::NotUtf8);
        return std::nullopt;
    }
    if (const Folder* above = ancestor(id)) {
        skip(path, SkipReason::LinkLoop, QStringLiteral("leads back to %1").arg(displayed(above->path)));
        return std::nullopt;
    }
    const auto walked = m_folders.find(id);
    if (walked != m_folders.end()) {
        skip(path, SkipReason::ReachedTwice, QStringLiteral("same folder as %1").arg(displayed(walked->second)));
        return std::nullopt;
    }
    if (depth > m_limits.maxDepth) {
        skip(path, SkipReason::TooDeep, QStringLiteral("more than %1 folders deep").arg(m_limits.maxDepth));
        return std::nullopt;
    }
    canonicalPath = resolvedOrSkipped(path, std::move(canonicalPath));
    if (canonicalPath.empty())
        return std::nullopt;
    int error = 0;
    Folder folder { path, std::move(canonicalPath), id, depth, openFolder(base, openName, error), {}, 0 };
    if (!folder.handle) {
        skip(path, SkipReason::UnreadableFolder, systemError(error));
        return std::nullopt;
    }
    m_folders.emplace(id, path);
    readEntries(folder);
    return folder;
}

void FileWalk::readEntries(Folder& folder)
{
    folder.searchable = ::faccessat(::dirfd(folder.handle.get()), ".", X_OK, AT_EACCESS) == 0;
    errno = 0;
    while (const dirent* entry = ::readdir(folder.handle.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (name.front() == '.')
            ++m_result.hidden;
        else
            folder.entries.push_back(
                { name, path::naturalOrderKey(name), entry->d_type, static_cast<unsigned long long>(entry->d_ino) });
        errno = 0;
    }
    if (errno != 0)
        skip(folder.path, SkipReason::UnreadableFolder, QStringLiteral("listed in part: %1").arg(systemError(errno)));
    std::sort(folder.entries.begin(), folder.entries.end(), [](const Entry& a, const Entry& b) {
        const int byKey = path::compareNaturalOrderKeys(a.sortKey, b.sortKey);
        return byKey != 0 ? byKey < 0 : a.name < b.name;
    });
}

void FileWalk::takeFile(const std::string& path, const std::string& name, const FileId& id, std::string canonicalPath)
{
    if (!path::isValidUtf8(path)) {
        skip(path, SkipReason::NotUtf8);
        return;
    }
    if (!matches(name)) {
        skip(path, SkipReason::UnsupportedType);
        return;
    }
    const auto first = m_files.find(id);
    if (first != m_files.end()) {
        skip(path, SkipReason::ReachedTwice, QStringLiteral("same file as %1").arg(m_result.files[first->second].path));
        return;
    }
    canonicalPath = resolvedOrSkipped(path, std::move(canonicalPath));
    if (canonicalPath.empty())
        return;
    if (!path::isValidUtf8(canonicalPath)) {
        skip(path, SkipReason::NotUtf8, QStringLiteral("its real path %1 is not UTF-8").arg(displayed(canonicalPath)));
        return;
    }
    m_files.emplace(id, m_result.files.size());
    m_result.files.push_back({ asPath(path), asPath(canonicalPath) });
    if (m_limits.maxFiles != 0 && m_result.files.size() >= m_limits.maxFiles && !m_cancelled) {
        m_cancelled = true;
        skip(path, SkipReason::TooManyFiles, QStringLiteral("stopped after %1 files").arg(m_limits.maxFiles));
    }
}

std::string FileWalk::resolvedOrSkipped(const std::string& path, std::string canonicalPath)
{
    if (!canonicalPath.empty())
        return canonicalPath;
    int error = 0;
    canonicalPath = resolved(path, error);
    if (canonicalPath.empty())
        skip(path, SkipReason::Inaccessible, systemError(error));
    return canonicalPath;
}

void FileWalk::skip(const std::string& path, SkipReason reason, const QString& detail)
{
    m_result.skipped.push_back({ path, reason, detail });
}

void FileWalk::skipUnexaminable(int base, const std::string& name, const std::string& path, int error)
{
    if (error == ELOOP) {
        skip(path, SkipReason::LinkLoop, systemError(error));
        return;
    }
    struct stat status {
    };
    const bool link = ::fstatat(base, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
    if (link && (error == ENOENT || error == ENOTDIR))
        skip(path, SkipReason::BrokenLink, QStringLiteral("points to %1").arg(displayed(linkTarget(base, name))));
    else
        skip(path, SkipReason::Inaccessible, systemError(error));
}

void FileWalk::skipNotRegular(const std::string& path, mode_t mode)
{
    const char* kind = S_ISFIFO(mode) ? "FIFO"
        : S_ISSOCK(mode)              ? "socket"
        : S_ISCHR(mode)               ? "character device"
        : S_ISBLK(mode)               ? "block device"
                                      : "unknown kind";
    skip(path, SkipReason::NotARegularFile, QString::fromLatin1(kind));
}

const FileWalk::Folder* FileWalk::ancestor(const FileId& id) const
{
    const auto found
        = std::find_if(m_stack.begin(), m_stack.end(), [&](const Folder& folder) { return folder.id == id; });
    return found == m_stack.end() ? nullptr : &*found;
}

// Only valid UTF-8 reaches here.
QString FileWalk::asPath(const std::string& bytes) const
{
    const QString text = QString::fromStdString(bytes);
    return m_convertNames ? path::transformMacSpecificCharactersToUnicode(text) : text;
}

} // namespace detail

const char* describe(SkipReason reason)
{
    switch (reason) {
    case SkipReason::UnreadableFolder:
        return "unreadable folder";
    case SkipReason::NotARegularFile:
        return "not a regular file (FIFO, socket or device)";
    case SkipReason::LinkLoop:
        return "link loop";
    case SkipReason::BrokenLink:
        return "broken link";
    case SkipReason::NotUtf8:
        return "name is not UTF-8";
    case SkipReason::UnsupportedType:
        return "unsupported file type";
    case SkipReason::ReachedTwice:
        return "reached twice";
    case SkipReason::TooDeep:
        return "folders nested too deep";
    case SkipReason::Inaccessible:
        return "cannot be examined";
    case SkipReason::FolderLink:
        return "link to a folder (not followed)";
    case SkipReason::TooManyFiles:
        return "too many files";
    }
    return "unknown reason";
}

CollectedFiles collectFiles(const QStringList& paths, const QRegExp& pattern, bool recursive,
    const CancelCallback& cancel, const WalkLimits& limits)
{
    detail::FileWalk walk(pattern, recursive, cancel, limits);
    for (const QString& path : paths)
        if (!walk.walk(path))
            break;
    return walk.takeResult();
}

} // namespace file
} // namespace ulvoUtils
