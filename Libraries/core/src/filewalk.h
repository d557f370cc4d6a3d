#pragma once
// The folder walk behind collectFiles(): byte-exact names, natural order,
// links followed, every file on disk collected once, every entry passed over
// named. Iterative, so deep trees cost no stack.

#include "ulvo/filelisting.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QRegularExpression>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ulvoUtils
{
namespace file
{
namespace detail
{

// A file or folder on disk (device, inode), whatever path reaches it.
using FileId = std::pair<unsigned long long, unsigned long long>;

struct FolderCloser {
    void operator()(DIR* folder) const;
};
using FolderHandle = std::unique_ptr<DIR, FolderCloser>;

class FileWalk
{
public:
    FileWalk(const QRegExp& pattern, bool recursive, const CancelCallback& cancel, const WalkLimits& limits = {});
    FileWalk(const FileWalk&) = delete;
    FileWalk& operator=(const FileWalk&) = delete;

    // Walks one given file or folder; false once cancelled.
    bool walk(const QString& path);
    // Everything collected and passed over so far.
    const CollectedFiles& result() const { return m_result; }
    CollectedFiles takeResult() { return std::move(m_result); }

private:
    struct Entry {
        std::string name;
        std::string sortKey;
        unsigned char type; // d_type
        unsigned long long inode; // d_ino
    };
    // A folder being walked, with its entries still to visit.
    struct Folder {
        std::string path;
        std::string canonicalPath;
        FileId id;
        int depth = 0;
        FolderHandle handle;
        std::vector<Entry> entries;
        std::size_t next = 0;
        // Whether its entries may be examined (search permission).
        bool searchable = false;
    };

    bool cancelled();
    void walkTree(Folder root);
    // Returns the sub-folder to enter, if the entry is one.
    std::optional<Folder> visit(const Folder& parent, const Entry& entry);
    std::optional<Folder> enterFolder(const std::string& path, const FileId& id, int depth, int base,
        const std::string& openName, std::string canonicalPath);
    void takeFile(const std::string& path, const std::string& name, const FileId& id, std::string canonicalPath);
    void readEntries(Folder& folder);
    // `canonicalPath`, or the path with its links resolved by the system;
    // empty after naming why it cannot be resolved.
    std::string resolvedOrSkipped(const std::string& path, std::string canonicalPath);
    void skip(const std::string& path, SkipReason reason, const QString& detail = {});
    // Names why `name` (relative to `base`) could not be examined.
    void skipUnexaminable(int base, const std::string& name, const std::string& path, int error);
    void skipNotRegular(const std::string& path, mode_t mode);
    // The folder among those being walked with this id, if any.
    const Folder* ancestor(const FileId& id) const;
    QString asPath(const std::string& bytes) const;

    // Whether a name is one to collect.
    bool matches(const std::string& name);

    QRegExp m_pattern;
    // The same pattern for Perl's engine, which is many times faster, where
    // it means the same (a plain regular expression that Perl's engine takes).
    QRegularExpression m_fastPattern;
    bool m_useFastPattern = false;
    const bool m_recursive;
    const CancelCallback m_cancel;
    const WalkLimits m_limits;
    bool m_cancelled = false;
    bool m_convertNames = false;
    std::vector<Folder> m_stack;
    std::map<FileId, std::size_t> m_files; // index into m_result.files
    std::map<FileId, std::string> m_folders; // path first walked
    CollectedFiles m_result;
};

} // namespace detail
} // namespace file
} // namespace ulvoUtils
