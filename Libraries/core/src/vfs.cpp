#include "ulvo/vfs.h"

#include "ulvo/filedescriptor.h"

#include <QtCore/private/qabstractfileengine_p.h>

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMap>
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(log_ulvo_vfs, "ulvo.vfs", QtWarningMsg)
Q_LOGGING_CATEGORY(log_ulvo_vfs_fileengine_category, "ulvo.vfs.fileenging", QtWarningMsg)

const QLoggingCategory& log_ulvo_vfs_fileengine()
{
    return log_ulvo_vfs_fileengine_category();
}

namespace
{

// The key every package maker and reader shares unless the setting holds
// another; 38 ASCII letters.
constexpr char kBuiltInKey[] = "QmVtrLhKaPzJwXcNbRsGdTfYuEiOpAsDkLgHjM";
static_assert(sizeof(kBuiltInKey) - 1 == ulvoVfsFormat::kKeyLength, "the key has 38 letters");

std::int32_t littleEndian32(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8)
        | (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
}

void appendLittleEndian32(QByteArray& out, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    const char bytes[4] = { static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
        static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff) };
    out.append(bytes, 4);
}

void putLittleEndian32(QByteArray& out, int at, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Reads one package's index within the limits the header describes.
class IndexReader
{
public:
    IndexReader(const ulvoVfsFormat::ReadAt& read, std::int64_t fileSize)
        : m_read(read)
        , m_fileSize(fileSize)
        , m_budget(fileSize)
    {
    }

    bool readDirTable(std::int64_t offset, std::int64_t count, int depth, std::vector<ulvoVfsPackageDir>& out)
    {
        if (depth > ulvoVfsFormat::kMaximumDepth || count < 0 || offset < 0 || offset >= m_fileSize
            || count > (m_fileSize - offset) / ulvoVfsFormat::kMinimumDirRecord)
            return false;
        out.resize(static_cast<std::size_t>(count));
        std::int64_t position = offset;
        for (ulvoVfsPackageDir& dir : out)
            if (!readDir(position, depth, dir))
                return false;
        return true;
    }

private:
    bool take(std::int64_t recordStart, std::int64_t bytes)
    {
        m_budget -= bytes;
        return m_budget >= 0 && m_visited.insert(recordStart).second;
    }

    bool readInt(std::int64_t& position, std::int32_t& value)
    {
        char bytes[4];
        if (position < 0 || position + 4 > m_fileSize || !m_read(position, bytes, 4))
            return false;
        value = littleEndian32(bytes);
        position += 4;
        return true;
    }

    bool readName(std::int64_t& position, QString& name)
    {
        std::int32_t length = 0;
        if (!readInt(position, length) || length < 0 || length > ulvoVfsFormat::kMaximumNameBytes
            || position + length > m_fileSize)
            return false;
        QByteArray bytes(length, Qt::Uninitialized);
        if (length > 0 && !m_read(position, bytes.data(), length))
            return false;
        position += length;
        const int end = bytes.indexOf('\0');
        name = QString::fromUtf8(bytes.constData(), end < 0 ? bytes.size() : end);
        // A name is one path segment.
        return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
            && name != QLatin1String("..");
    }

    bool readDir(std::int64_t& position, int depth, ulvoVfsPackageDir& dir)
    {
        const std::int64_t start = position;
        std::int32_t subOffset = 0, subCount = 0, fileOffset = 0, fileCount = 0;
        if (!readName(position, dir.name) || !readInt(position, subOffset) || !readInt(position, subCount)
            || !readInt(position, fileOffset) || !readInt(position, fileCount) || !take(start, position - start))
            return false;
        if (subOffset != -1 && subCount != 0 && !readDirTable(subOffset, subCount, depth + 1, dir.subdirectories))
            return false;
        if (fileOffset != -1 && fileCount != 0) {
            if (fileCount < 0 || fileOffset < 0 || fileOffset >= m_fileSize
                || fileCount > (m_fileSize - fileOffset) / ulvoVfsFormat::kMinimumFileRecord)
                return false;
            dir.files.resize(static_cast<std::size_t>(fileCount));
            std::int64_t filePosition = fileOffset;
            for (ulvoVfsPackageEntry& file : dir.files) {
                const std::int64_t fileStart = filePosition;
                if (!readName(filePosition, file.name) || !readInt(filePosition, file.offset)
                    || !readInt(filePosition, file.size) || !take(fileStart, filePosition - fileStart))
                    return false;
                if (file.offset < 0 || file.size < 0 || std::int64_t(file.offset) + file.size > m_fileSize)
                    return false;
            }
        }
        return true;
    }

    const ulvoVfsFormat::ReadAt& m_read;
    const std::int64_t m_fileSize;
    // What the records may take together: no more than the file holds.
    std::int64_t m_budget;
    std::unordered_set<std::int64_t> m_visited;
};

} // namespace

namespace ulvoVfsFormat
{

QByteArray scramblingKey()
{
    const QByteArray setting = QSettings().value(QStringLiteral("Vfs/ScramblingKey")).toString().toLatin1();
    const bool letters = setting.size() == kKeyLength && std::all_of(setting.begin(), setting.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    return letters ? setting : QByteArray(kBuiltInKey);
}

ReadResult readIndex(const ReadAt& read, std::int64_t fileSize, ulvoVfsPackageIndex& index)
{
    index = ulvoVfsPackageIndex();
    char header[kHeaderSize];
    if (fileSize < 4 || !read(0, header, 4))
        return ReadResult::NotAPackage;
    if (std::equal(header, header + 4, kScrambledMagic))
        index.scrambled = true;
    else if (!std::equal(header, header + 4, kPlainMagic))
        return ReadResult::NotAPackage;
    if (fileSize < kHeaderSize || !read(0, header, kHeaderSize) || !std::equal(header + 20, header + 24, kIndexMagic))
        return ReadResult::CorruptIndex;
    IndexReader reader(read, fileSize);
    const std::int32_t count = littleEndian32(header + 24);
    if (count != 0 && !reader.readDirTable(kHeaderSize, count, 0, index.root.subdirectories)) {
        index.root = ulvoVfsPackageDir();
        return ReadResult::CorruptIndex;
    }
    return ReadResult::Ok;
}

ReadResult readIndex(const QByteArray& bytes, ulvoVfsPackageIndex& index)
{
    const ReadAt read = [&bytes](std::int64_t offset, char* data, std::int64_t count) {
        if (offset < 0 || count < 0 || offset + count > bytes.size())
            return false;
        std::copy_n(bytes.constData() + offset, count, data);
        return true;
    };
    return readIndex(read, bytes.size(), index);
}

void scramble(char* data, std::int64_t count, std::int64_t q, const QByteArray& key)
{
    const char* const k = key.constData();
    std::int64_t j = q % kKeyLength;
    for (std::int64_t i = 0; i < count; ++i) {
        data[i] = static_cast<char>(data[i] ^ k[j]);
        if (++j == kKeyLength)
            j = 0;
    }
}

namespace
{

struct PackedFile {
    QString path;
    int recordAt = 0; // where its content offset is patched in
    std::int64_t size = 0;
};

// Appends the directory records of `folders` at the end of `out`, then
// their tables, patching each record's offsets.
bool appendDirTable(
    QByteArray& out, const QFileInfoList& folders, int depth, std::vector<PackedFile>& files, QString* error)
{
    if (depth > kMaximumDepth) {
        *error = QStringLiteral("folders nested too deeply");
        return false;
    }
    std::vector<int> records;
    for (const QFileInfo& folder : folders) {
        const QByteArray name = folder.fileName().toUtf8();
        records.push_back(out.size());
        appendLittleEndian32(out, name.size());
        out.append(name);
        for (int i = 0; i < 4; ++i)
            appendLittleEndian32(out, -1);
    }
    for (std::size_t r = 0; r < records.size(); ++r) {
        const QDir dir(folders.at(static_cast<int>(r)).absoluteFilePath());
        const int fields = records[r] + 4 + QFileInfo(dir.path()).fileName().toUtf8().size();
        const QFileInfoList subfolders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        const QFileInfoList entries = dir.entryInfoList(QDir::Files, QDir::Name);
        if (!subfolders.isEmpty()) {
            putLittleEndian32(out, fields, out.size());
            putLittleEndian32(out, fields + 4, subfolders.size());
            if (!appendDirTable(out, subfolders, depth + 1, files, error))
                return false;
        } else {
            putLittleEndian32(out, fields + 4, 0);
        }
        if (!entries.isEmpty()) {
            putLittleEndian32(out, fields + 8, out.size());
            putLittleEndian32(out, fields + 12, entries.size());
            for (const QFileInfo& entry : entries) {
                const QByteArray name = entry.fileName().toUtf8();
                appendLittleEndian32(out, name.size());
                out.append(name);
                files.push_back({ entry.absoluteFilePath(), out.size(), entry.size() });
                appendLittleEndian32(out, 0);
                appendLittleEndian32(out, static_cast<std::int32_t>(std::min<std::int64_t>(entry.size(), INT32_MAX)));
            }
        } else {
            putLittleEndian32(out, fields + 12, 0);
        }
    }
    return true;
}

} // namespace

bool writePackage(const QString& folder, const QString& output, bool scrambled, QString* error)
{
    QString ignored;
    error = error ? error : &ignored;
    const QDir root(folder);
    if (!root.exists()) {
        *error = QStringLiteral("no folder ") + folder;
        return false;
    }
    QByteArray index(scrambled ? kScrambledMagic : kPlainMagic, 4);
    index.append(16, '\0');
    index.append(kIndexMagic, 4);
    const QFileInfoList top = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    appendLittleEndian32(index, top.size());
    std::vector<PackedFile> files;
    if (!appendDirTable(index, top, 0, files, error))
        return false;
    std::int64_t offset = index.size();
    for (const PackedFile& file : files) {
        if (offset + file.size > INT32_MAX) {
            *error = QStringLiteral("the package would pass 2 GiB");
            return false;
        }
        putLittleEndian32(index, file.recordAt, static_cast<std::int32_t>(offset));
        offset += file.size;
    }
    QFile out(output);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(index) != index.size()) {
        *error = QStringLiteral("cannot write ") + output;
        return false;
    }
    const QByteArray key = scramblingKey();
    for (const PackedFile& file : files) {
        QFile in(file.path);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read ") + file.path;
            return false;
        }
        std::int64_t q = 0;
        while (q < file.size) {
            QByteArray block = in.read(std::min<std::int64_t>(1 << 20, file.size - q));
            if (block.isEmpty()) {
                *error = QStringLiteral("cannot read ") + file.path;
                return false;
            }
            if (scrambled)
                scramble(block.data(), block.size(), q, key);
            if (out.write(block) != block.size()) {
                *error = QStringLiteral("cannot write ") + output;
                return false;
            }
            q += block.size();
        }
    }
    if (!out.flush()) {
        *error = QStringLiteral("cannot write ") + output;
        return false;
    }
    return true;
}

} // namespace ulvoVfsFormat

// One loaded package: its index, and the descriptor it was read from, kept
// open for its life so that its entries read the bytes it was indexed from.
class ulvoVfsFile : public virtual ulvo::refcounted
{
public:
    explicit ulvoVfsFile(const QString& path)
        : m_path(path)
        , m_file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
        , m_key(ulvoVfsFormat::scramblingKey())
    {
        struct stat status = {};
        if (!m_file.valid() || ::fstat(m_file.get(), &status) != 0 || !S_ISREG(status.st_mode))
            return;
        m_open = true;
        const QFileInfo info(path);
        m_size = static_cast<std::int64_t>(status.st_size);
        m_modified = info.lastModified();
        const int fd = m_file.get();
        const ulvoVfsFormat::ReadAt read = [fd](std::int64_t offset, char* data, std::int64_t count) {
            return preadAll(fd, offset, data, count) == count;
        };
        m_result = ulvoVfsFormat::readIndex(read, m_size, m_index);
        if (m_result == ulvoVfsFormat::ReadResult::CorruptIndex)
            qWarning() << "void ulvoVfsFile::buildIndex()"
                       << "Found corrupt vfsb, index hdr was not vfsi! File" << path << "will not be used";
    }

    static std::int64_t preadAll(int fd, std::int64_t offset, char* data, std::int64_t count)
    {
        std::int64_t done = 0;
        while (done < count) {
            const ssize_t n = ::pread(fd, data + done, static_cast<std::size_t>(count - done), offset + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

    QString sourceFileName() const { return m_path; }
    bool isOpen() const { return m_open; }
    int handle() const { return m_file.get(); }
    bool scrambled() const { return m_index.scrambled; }
    const QByteArray& key() const { return m_key; }
    const ulvoVfsPackageDir& root() const { return m_index.root; }
    std::int64_t size() const { return m_size; }
    const QDateTime& modified() const { return m_modified; }

private:
    const QString m_path;
    // Opened and closed here, not by QFile: every raw read of it is the
    // project's own, between the two.
    ulvo::FileDescriptor m_file;
    bool m_open = false;
    const QByteArray m_key;
    ulvoVfsPackageIndex m_index;
    ulvoVfsFormat::ReadResult m_result = ulvoVfsFormat::ReadResult::NotAPackage;
    std::int64_t m_size = 0;
    QDateTime m_modified;
};

ulvoVfsFileProxy::ulvoVfsFileProxy(ulvo::refptr<ulvoVfsFile> package, std::int64_t offset, std::int64_t size)
    : m_package(std::move(package))
    , m_offset(offset < 0 ? 0 : offset)
    , m_size(size < 0 ? 0 : size)
{
}

ulvoVfsFileProxy::~ulvoVfsFileProxy() = default;

bool ulvoVfsFileProxy::open()
{
    m_open = m_package && m_package->isOpen();
    m_position = 0;
    return m_open;
}

bool ulvoVfsFileProxy::seek(std::int64_t position)
{
    if (!m_open || position < 0 || position > m_size)
        return false;
    m_position = position;
    return true;
}

std::int64_t ulvoVfsFileProxy::read(char* data, std::int64_t maximum)
{
    if (!m_open || maximum < 0)
        return -1;
    const std::int64_t wanted = std::min(maximum, m_size - m_position);
    if (wanted <= 0)
        return 0;
    const std::int64_t count = ulvoVfsFile::preadAll(m_package->handle(), m_offset + m_position, data, wanted);
    if (count < 0)
        return -1;
    if (m_package->scrambled())
        ulvoVfsFormat::scramble(data, count, m_position, m_package->key());
    m_position += count;
    return count;
}

bool ulvoVfsFileProxy::close()
{
    m_open = false;
    return true;
}

namespace
{

struct IndexFile {
    ulvo::refptr<ulvoVfsFile> package;
    const ulvoVfsPackageEntry* entry = nullptr;
};

// One directory of the merged tree. Children and files are searched by
// their lower-cased names, never walked.
struct IndexDir {
    QString name;
    std::vector<IndexDir*> children;
    QHash<QString, IndexDir*> childByName;
    std::vector<IndexFile> files;
    QHash<QString, std::size_t> firstFileByName;
};

class Index
{
public:
    Index() { m_dirs.emplace_back(); }

    IndexDir* root() { return &m_dirs.front(); }
    const IndexDir* root() const { return &m_dirs.front(); }
    std::int64_t entryCount() const { return m_entries; }

    void merge(const ulvo::refptr<ulvoVfsFile>& package) { merge(*root(), package->root(), package); }

    // The directory at a lower-cased path ("" and a trailing "/" allowed).
    const IndexDir* findDir(const QString& lowerPath) const
    {
        const IndexDir* dir = root();
        if (lowerPath.isEmpty())
            return dir;
        const QVector<QStringRef> parts = lowerPath.splitRef(QLatin1Char('/'));
        for (int i = 0; i < parts.size(); ++i) {
            if (parts.at(i).isEmpty()) {
                if (i == parts.size() - 1 && i > 0)
                    break;
                return nullptr;
            }
            const auto found = dir->childByName.constFind(parts.at(i).toString());
            if (found == dir->childByName.constEnd())
                return nullptr;
            dir = found.value();
        }
        return dir;
    }

private:
    void merge(IndexDir& into, const ulvoVfsPackageDir& from, const ulvo::refptr<ulvoVfsFile>& package)
    {
        for (const ulvoVfsPackageDir& sub : from.subdirectories) {
            const QString key = sub.name.toLower();
            IndexDir*& child = into.childByName[key];
            if (!child) {
                m_dirs.emplace_back();
                child = &m_dirs.back();
                child->name = sub.name;
                into.children.push_back(child);
                ++m_entries;
            }
            merge(*child, sub, package);
        }
        for (const ulvoVfsPackageEntry& file : from.files) {
            // Several packages may hold the same file: the first loaded serves.
            const QString key = file.name.toLower();
            if (!into.firstFileByName.contains(key))
                into.firstFileByName.insert(key, into.files.size());
            into.files.push_back({ package, &file });
            ++m_entries;
        }
    }

    std::deque<IndexDir> m_dirs; // stable addresses
    std::int64_t m_entries = 0;
};

struct LoadedPackage {
    ulvo::refptr<ulvoVfsFile> file;
};

void splitAtLastSlash(const QString& lower, QString& dir, QString& name)
{
    const int slash = lower.lastIndexOf(QLatin1Char('/'));
    dir = slash < 0 ? lower : lower.left(slash);
    name = slash < 0 ? QString() : lower.mid(slash + 1);
}

} // namespace

class ulvoVfsPrivate
{
public:
    ulvoVfsPrivate() { m_index = std::make_unique<Index>(); }
    ~ulvoVfsPrivate()
    {
        m_watcher.reset();
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        m_index.reset();
        m_packages.clear();
    }

    bool watchPath(const QString& folder)
    {
        const char* const signature = "bool ulvoVfsPrivate::watchPath(const char *)";
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            qCInfo(log_ulvo_vfs) << signature << "Path" << folder << "does not exist";
            return false;
        }
        if (!m_watcher) {
            m_watcher = std::make_unique<QFileSystemWatcher>();
            QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, m_watcher.get(),
                [this](const QString& changed) { scanPath(changed); });
        }
        m_watcher->addPath(folder);
        scanPath(folder);
        qCInfo(log_ulvo_vfs) << signature << "Watching" << folder;
        return true;
    }

    void scanPath(const QString& folder)
    {
        const QFileInfoList found = QDir(folder).entryInfoList(
            { QStringLiteral("*.vfsb") }, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
        bool changed = false;
        for (const QFileInfo& info : found) {
            const QString path = info.absoluteFilePath();
            ulvo::refptr<ulvoVfsFile> known;
            {
                std::shared_lock<std::shared_mutex> lock(m_mutex);
                const auto it = m_packages.constFind(path);
                if (it != m_packages.constEnd())
                    known = it->file;
            }
            if (!known) {
                (void)loadVfsFile(path);
            } else if (known->size() != info.size() || known->modified() != info.lastModified()) {
                if (accepted(path)) {
                    const ulvo::refptr<ulvoVfsFile> fresh(new ulvoVfsFile(path));
                    std::unique_lock<std::shared_mutex> lock(m_mutex);
                    m_packages[path].file = fresh;
                    changed = true;
                }
            }
        }
        if (changed)
            rebuild();
    }

    bool loadVfsFile(const QString& path)
    {
        {
            std::shared_lock<std::shared_mutex> lock(m_mutex);
            if (m_packages.contains(path))
                return true;
        }
        const char* const signature = "bool ulvoVfsPrivate::loadVfsFile(const char *)";
        if (!accepted(path)) {
            qCWarning(log_ulvo_vfs) << signature << "Path" << path << "is not a vfsb files";
            return false;
        }
        const ulvo::refptr<ulvoVfsFile> package(new ulvoVfsFile(path));
        {
            std::unique_lock<std::shared_mutex> lock(m_mutex);
            m_packages.insert(path, { package });
            m_order.push_back(path);
            m_index->merge(package);
        }
        qCInfo(log_ulvo_vfs) << signature << "Path" << path << "has been added to the index";
        return true;
    }

    std::unique_ptr<ulvoVfsFileProxy> createFileProxy(const QString& path) const
    {
        const QString lower = path.toLower();
        QString dirPath, name;
        splitAtLastSlash(lower, dirPath, name);
        if (!lower.contains(QLatin1Char('/')))
            name = lower;
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        const IndexDir* dir = m_index->findDir(dirPath);
        if (!dir)
            return nullptr;
        const auto found = dir->firstFileByName.constFind(name);
        if (found == dir->firstFileByName.constEnd()) {
            qDebug() << "Couldn't find file!" << lower;
            return nullptr;
        }
        const IndexFile& file = dir->files.at(found.value());
        return std::make_unique<ulvoVfsFileProxy>(file.package, file.entry->offset, file.entry->size);
    }

    ulvoVfs::EntryType entryType(const QString& path) const
    {
        const QString lower = path.toLower();
        QString dirPath, name;
        splitAtLastSlash(lower, dirPath, name);
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        const IndexDir* dir = m_index->findDir(dirPath);
        if (!dir)
            return ulvoVfs::None;
        if (name.isEmpty() || dir->childByName.contains(name))
            return ulvoVfs::Directory;
        return dir->firstFileByName.contains(name) ? ulvoVfs::File : ulvoVfs::None;
    }

    std::optional<QStringList> list(const QString& path) const
    {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        const IndexDir* dir = m_index->findDir(path.toLower());
        if (!dir)
            return std::nullopt;
        QStringList names;
        names.reserve(static_cast<int>(dir->children.size() + dir->files.size()));
        for (const IndexDir* child : dir->children)
            names.append(child->name);
        for (const IndexFile& file : dir->files)
            names.append(file.entry->name);
        return names;
    }

    std::int64_t entryCount() const
    {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        return m_index->entryCount();
    }

private:
    // Opens with a file of its own and checks the magic.
    static bool accepted(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray magic = file.read(4);
        return magic == ulvoVfsFormat::kPlainMagic || magic == ulvoVfsFormat::kScrambledMagic;
    }

    // The index of every package again, in load order (after a reload).
    void rebuild()
    {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        auto index = std::make_unique<Index>();
        for (const QString& path : m_order)
            index->merge(m_packages.value(path).file);
        m_index = std::move(index);
    }

    mutable std::shared_mutex m_mutex; // over the index and the package table
    std::unique_ptr<Index> m_index;
    QMap<QString, LoadedPackage> m_packages;
    std::vector<QString> m_order;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
};

ulvoVfs::ulvoVfs()
    : d(std::make_unique<ulvoVfsPrivate>())
{
}

ulvoVfs::~ulvoVfs() = default;

bool ulvoVfs::watchPath(const char* folder)
{
    return d->watchPath(QString::fromUtf8(folder ? folder : ""));
}

bool ulvoVfs::loadVfsFile(const char* path)
{
    return d->loadVfsFile(QString::fromUtf8(path ? path : ""));
}

void ulvoVfs::scanPath(const QString& folder)
{
    d->scanPath(folder);
}

std::unique_ptr<ulvoVfsFileProxy> ulvoVfs::createFileProxy(const char* path) const
{
    return d->createFileProxy(QString::fromUtf8(path ? path : ""));
}

ulvoVfs::EntryType ulvoVfs::entryType(const char* path) const
{
    return d->entryType(QString::fromUtf8(path ? path : ""));
}

ulvoVfs::EntryType ulvoVfs::entryType(const QString& path) const
{
    return d->entryType(path);
}

std::optional<QStringList> ulvoVfs::list(const QString& path) const
{
    return d->list(path);
}

std::int64_t ulvoVfs::entryCount() const
{
    return d->entryCount();
}

namespace
{

// Lists a directory from the names copied when the listing began, so a
// load that changes the index meanwhile never moves what it walks.
class VfsDirIterator : public QAbstractFileEngineIterator
{
public:
    VfsDirIterator(QDir::Filters filters, const QStringList& nameFilters, QStringList names)
        : QAbstractFileEngineIterator(filters, nameFilters)
        , m_names(std::move(names))
    {
    }

    bool hasNext() const override { return m_step + 1 < m_names.size(); }
    QString next() override
    {
        if (!hasNext())
            return QString();
        ++m_step;
        return currentFilePath();
    }
    QString currentFileName() const override
    {
        return m_step >= 0 && m_step < m_names.size() ? m_names.at(m_step) : QString();
    }

private:
    const QStringList m_names;
    int m_step = -1;
};

class VfsFileEngine : public QAbstractFileEngine
{
public:
    VfsFileEngine(ulvo::refptr<ulvoVfs> vfs, const QString& fileName)
        : m_vfs(std::move(vfs))
    {
        map(fileName, true);
    }

    bool open(QIODevice::OpenMode mode) override
    {
        if (mode & QIODevice::WriteOnly)
            return false;
        if (!m_proxy) {
            m_proxy = m_vfs ? m_vfs->createFileProxy(m_path.toUtf8().constData()) : nullptr;
            if (!m_proxy)
                return false;
        }
        return m_proxy->open();
    }
    bool close() override { return m_proxy && m_proxy->close(); }
    bool flush() override { return false; }
    qint64 size() const override { return m_proxy ? m_proxy->size() : 0; }
    qint64 pos() const override { return m_proxy ? m_proxy->pos() : 0; }
    bool seek(qint64 position) override { return m_proxy && m_proxy->seek(position); }
    bool isSequential() const override { return false; }
    bool remove() override
    {
        qCDebug(log_ulvo_vfs_fileengine) << "virtual bool ulvoVfsFileEngine::remove()";
        return false;
    }
    bool copy(const QString&) override { return false; }
    bool rename(const QString& newName) override
    {
        qCDebug(log_ulvo_vfs_fileengine) << "virtual bool ulvoVfsFileEngine::rename(const QString &)" << newName;
        return false;
    }
    bool link(const QString& newName) override
    {
        qCDebug(log_ulvo_vfs_fileengine) << "virtual bool ulvoVfsFileEngine::link(const QString &)" << newName;
        return false;
    }
    bool mkdir(const QString& dirName, bool createParentDirectories) const override
    {
        qCDebug(log_ulvo_vfs_fileengine) << "virtual bool ulvoVfsFileEngine::mkdir(const QString &, bool) const"
                                         << dirName << (createParentDirectories ? "true" : "false");
        return false;
    }
    bool rmdir(const QString& dirName, bool recurseParentDirectories) const override
    {
        qCDebug(log_ulvo_vfs_fileengine) << "virtual bool ulvoVfsFileEngine::rmdir(const QString &, bool) const"
                                         << dirName << (recurseParentDirectories ? "true" : "false");
        return false;
    }
    bool setSize(qint64 size) override
    {
        qCDebug(log_ulvo_vfs_fileengine) << "virtual bool ulvoVfsFileEngine::setSize(qint64)" << size;
        return false;
    }
    bool caseSensitive() const override { return true; }
    bool isRelativePath() const override { return false; }
    QStringList entryList(QDir::Filters, const QStringList&) const override { return {}; }
    FileFlags fileFlags(FileFlags type) const override
    {
        if (!(type & (FileType | DirectoryType | ExistsFlag)) || !m_vfs)
            return {};
        FileFlags flags;
        switch (m_vfs->entryType(m_path)) {
        case ulvoVfs::None:
            return {};
        case ulvoVfs::Directory:
            flags = DirectoryType;
            break;
        case ulvoVfs::File:
            flags = FileType;
            break;
        }
        if (type & ExistsFlag)
            flags |= ExistsFlag;
        return flags;
    }
    bool setPermissions(uint permissions) override
    {
        qCDebug(log_ulvo_vfs_fileengine) << "virtual bool ulvoVfsFileEngine::setPermissions(uint)" << permissions;
        return false;
    }
    QString fileName(FileName kind) const override
    {
        const QString prefix = QStringLiteral("vfs:/");
        switch (kind) {
        case DefaultName:
        case AbsoluteName:
        case CanonicalName:
            return prefix + m_path;
        case PathName:
        case AbsolutePathName:
        case CanonicalPathName: {
            QString path = prefix;
            for (int i = 0; i + 1 < m_components.size(); ++i)
                path += m_components.at(i) + QLatin1Char('/');
            return path;
        }
        case BaseName:
            return m_components.isEmpty() ? QString() : m_components.last();
        default:
            return QString();
        }
    }
    uint ownerId(FileOwner owner) const override
    {
        qCDebug(log_ulvo_vfs_fileengine)
            << "virtual uint ulvoVfsFileEngine::ownerId(QAbstractFileEngine::FileOwner) const" << owner;
        return 0;
    }
    QString owner(FileOwner owner) const override
    {
        qCDebug(log_ulvo_vfs_fileengine)
            << "virtual QString ulvoVfsFileEngine::owner(QAbstractFileEngine::FileOwner) const" << owner;
        return QString();
    }
    QDateTime fileTime(FileTime) const override { return QDateTime(); }
    void setFileName(const QString& file) override { map(file, false); }
    int handle() const override
    {
        qCDebug(log_ulvo_vfs_fileengine) << "virtual int ulvoVfsFileEngine::handle() const";
        return 0;
    }
    Iterator* beginEntryList(QDir::Filters filters, const QStringList& filterNames) override
    {
        std::optional<QStringList> names = m_vfs ? m_vfs->list(m_path) : std::nullopt;
        return names ? new VfsDirIterator(filters, filterNames, std::move(*names)) : nullptr;
    }
    qint64 read(char* data, qint64 maximum) override { return m_proxy ? m_proxy->read(data, maximum) : 0; }
    qint64 readLine(char*, qint64) override { return 0; }
    qint64 write(const char* data, qint64 length) override
    {
        qCDebug(log_ulvo_vfs_fileengine) << "virtual qint64 ulvoVfsFileEngine::write(const char *, qint64)"
                                         << static_cast<const void*>(data) << length;
        return 0;
    }
    bool extension(Extension, const ExtensionOption*, ExtensionReturn*) override { return false; }
    bool supportsExtension(Extension extension) const override
    {
        qCDebug(log_ulvo_vfs_fileengine)
            << "virtual bool ulvoVfsFileEngine::supportsExtension(QAbstractFileEngine::Extension) const" << extension;
        return false;
    }

private:
    // "vfs:/a/b" and "/vfs:/a/b" both name a/b.
    void map(const QString& fileName, bool clean)
    {
        QString path = fileName.mid(5);
        if (path.startsWith(QLatin1Char('/')))
            path.remove(0, 1);
        if (clean) {
            path = QDir::cleanPath(path);
            if (path == QLatin1String("."))
                path.clear();
            // "../a" cannot climb above the root.
            while (path.startsWith(QLatin1String("../")) || path == QLatin1String(".."))
                path.remove(0, path.size() > 2 ? 3 : 2);
            if (path.startsWith(QLatin1Char('/')))
                path.remove(0, 1);
        }
        m_path = path;
        m_components = path.split(QLatin1Char('/'));
        m_proxy.reset();
    }

    const ulvo::refptr<ulvoVfs> m_vfs;
    std::unique_ptr<ulvoVfsFileProxy> m_proxy;
    QString m_path;
    QStringList m_components;
};

class Handler : public QAbstractFileEngineHandler
{
public:
    explicit Handler(ulvo::refptr<ulvoVfs> vfs)
        : m_vfs(std::move(vfs))
    {
    }
    QAbstractFileEngine* create(const QString& fileName) const override
    {
        if (fileName.startsWith(QLatin1String("vfs:")) || fileName.startsWith(QLatin1String("/vfs:")))
            return new VfsFileEngine(m_vfs, fileName);
        return nullptr;
    }

private:
    const ulvo::refptr<ulvoVfs> m_vfs;
};

} // namespace

class ulvoVfsFileEngineHandlerPrivate
{
public:
    explicit ulvoVfsFileEngineHandlerPrivate(const ulvo::refptr<ulvoVfs>& vfs)
        : handler(vfs)
    {
    }
    virtual ~ulvoVfsFileEngineHandlerPrivate() = default;
    Handler handler;
};

namespace
{
std::atomic<int> g_installedHandlers { 0 };
} // namespace

ulvoVfsFileEngineHandler::ulvoVfsFileEngineHandler(const ulvo::refptr<ulvoVfs>& vfs)
    : d(std::make_unique<ulvoVfsFileEngineHandlerPrivate>(vfs))
{
    ++g_installedHandlers;
}

ulvoVfsFileEngineHandler::~ulvoVfsFileEngineHandler()
{
    --g_installedHandlers;
}

bool ulvoVfsFileEngineHandler::isInstalled()
{
    return g_installedHandlers.load() > 0;
}

QAbstractFileEngine* ulvoVfsFileEngineHandler::create(const QString& fileName) const
{
    return d->handler.create(fileName);
}
