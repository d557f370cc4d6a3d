#include "zvxmovejournal.h"

#include "zvxfilemoves.h"

#include "legacy/drivetargets.h"
#include "legacy/track.h"
#include "legacy/util.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvxconvert
{

namespace
{

// A journal names at most this many bytes; what lies beyond is not read.
constexpr qint64 kMaxJournalBytes = qint64(64) << 20;

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool syncFolderOf(const QString& file)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

bool isBelow(const QString& path, const QString& folder)
{
    return path.startsWith(folder) && path.size() > folder.size() && QDir::cleanPath(path) == path;
}

} // namespace

MoveJournal::MoveJournal(const Legacy::DriveTargets& targets, QString musicFolder, QString packedFolder)
    : m_targets(targets)
    , m_musicFolder(std::move(musicFolder))
    , m_packedFolder(std::move(packedFolder))
{
}

QString MoveJournal::path() const
{
    return QString::fromStdString(m_targets.databaseRoot()) + QLatin1String(Legacy::DriveTargets::kMovesFile);
}

bool MoveJournal::record(const Entry& entry, QString& why)
{
    if (m_fd < 0) {
        const QString file = path();
        if (const std::string refusal = m_targets.refusal(file.toStdString(), Legacy::DriveWriter::Workspace);
            !refusal.empty()) {
            why = QString::fromStdString(refusal);
            return false;
        }
        do
            m_fd = ::open(
                QFile::encodeName(file).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0 || !syncFolderOf(file)) {
            why = QStringLiteral("the journal %1 cannot be written: %2").arg(file, systemText(errno));
            return false;
        }
    }
    // One line a move, its paths percent-encoded (a name may hold a tab or a line break).
    const QByteArray line = QByteArray::number(entry.trackId) + '\t' + QFile::encodeName(entry.from).toPercentEncoding()
        + '\t' + QFile::encodeName(entry.to).toPercentEncoding() + '\n';
    if (!writeAll(m_fd, line) || ::fdatasync(m_fd) != 0) {
        why = QStringLiteral("the journal %1 cannot be written: %2").arg(path(), systemText(errno));
        return false;
    }
    return true;
}

bool MoveJournal::clear(QString& why)
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    const QString file = path();
    const QByteArray name = QFile::encodeName(file);
    struct stat info {
    };
    if (::lstat(name.constData(), &info) != 0)
        return true;
    // The moves it names are written out (the drive's file system alone) before the journal goes.
    if (const int drive
        = ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        drive >= 0) {
        static_cast<void>(::syncfs(drive));
        ::close(drive);
    }
    if (::unlink(name.constData()) != 0 || !syncFolderOf(file)) {
        why = QStringLiteral("the journal %1 cannot be removed: %2").arg(file, systemText(errno));
        return false;
    }
    return true;
}

std::vector<MoveJournal::Entry> MoveJournal::read() const
{
    std::vector<Entry> entries;
    const QByteArray name = QFile::encodeName(path());
    // Never a FIFO or a device, whose reads would hold the run.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return entries;
    struct stat info {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return entries;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return entries;
    }
    return parse(file.read(kMaxJournalBytes));
}

std::vector<MoveJournal::Entry> MoveJournal::parse(const QByteArray& bytes)
{
    std::vector<Entry> entries;
    const QList<QByteArray> lines = bytes.split('\n');
    // The last piece follows the last line break: a line not whole, or nothing.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split('\t');
        if (fields.size() != 3)
            continue;
        bool ok = false;
        Entry entry;
        entry.trackId = fields[0].toLongLong(&ok);
        entry.from = QFile::decodeName(QByteArray::fromPercentEncoding(fields[1]));
        entry.to = QFile::decodeName(QByteArray::fromPercentEncoding(fields[2]));
        if (ok && !entry.from.isEmpty() && !entry.to.isEmpty())
            entries.push_back(std::move(entry));
    }
    return entries;
}

bool MoveJournal::isUndoable(const Entry& entry) const
{
    return isBelow(entry.to, m_musicFolder) && isBelow(entry.from, m_packedFolder)
        && m_targets.refusal(entry.from.toStdString(), Legacy::DriveWriter::TrackCopy).empty()
        && m_targets.refusal(entry.to.toStdString(), Legacy::DriveWriter::TrackCopy).empty();
}

bool MoveJournal::recover(const std::function<bool(const Entry&)>& namedAtOldPlace, int& undone, QString& why)
{
    undone = 0;
    const std::vector<Entry> entries = read();
    bool whole = true;
    // The latest move first, as the run itself undoes them.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const Entry& entry = *it;
        if (!isUndoable(entry) || !namedAtOldPlace(entry))
            continue;
        // Moved (the file at its new place only): it goes back.
        if (!QFileInfo::exists(entry.to) || QFileInfo::exists(entry.from))
            continue;
        if (!QDir().mkpath(QFileInfo(entry.from).absolutePath()) || !renameWithoutReplacing(entry.to, entry.from)) {
            why = QStringLiteral("%1 could not be moved back to %2").arg(entry.to, entry.from);
            whole = false;
            continue;
        }
        ++undone;
        // The memo that run wrote beside the moved file goes with the move.
        const QString drive = QString::fromStdString(m_targets.drive());
        const QFileInfo moved(entry.to);
        const std::string memo = Util::WStringToString(Legacy::memoFilePath(Util::StringToWString(drive.toStdString()),
            Util::StringToWString((moved.path().mid(drive.size() + 1) + QLatin1Char('/')).toStdString()),
            Util::StringToWString(moved.fileName().toStdString())));
        if (!memo.empty() && m_targets.refusal(memo, Legacy::DriveWriter::Memo).empty())
            ::unlink(memo.c_str());
    }
    if (!whole)
        return false;
    return clear(why);
}

} // namespace zvxconvert
