#include "engine/deck/autoplaysearch.h"

#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include <QFile>
#include <QLoggingCategory>

#include <sys/stat.h>

#include <string>

Q_LOGGING_CATEGORY(log_autoplaysearch, "ulvo.vantor.engine.autoplay")

namespace autoplay
{

namespace
{

// The path as text, or empty when the text would not give back the bytes.
QString decodedPath(const std::string& path)
{
    const QByteArray bytes(path.data(), static_cast<int>(path.size()));
    QString text = QFile::decodeName(bytes);
    if (QFile::encodeName(text) == bytes)
        return text;
    qCWarning(log_autoplaysearch) << "Auto play skips a track whose file name is not valid in this locale:"
                                  << bytes.toPercentEncoding("/");
    return QString();
}

} // namespace

int startRow(int currentIndex, std::size_t size) noexcept
{
    if (size == 0)
        return -1;
    if (currentIndex < 0)
        return 0;
    if (static_cast<std::size_t>(currentIndex) >= size)
        return static_cast<int>(size - 1);
    return currentIndex;
}

QString trackPath(const librarian::Track& track)
{
    return decodedPath(track.getAbsoluteFilePath());
}

bool qualifies(const librarian::Track& track)
{
    if (track.getTrackType() != kAudioTrackType)
        return false;
    if (track._isFileAvailable.isNull() || !track._isFileAvailable.getValue())
        return false;
    // The bytes as stored: no round trip through text that may not be UTF-8.
    const std::string path = track.getAbsoluteFilePath();
    struct stat info {
    };
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && !decodedPath(path).isEmpty();
}

int incrementIndex(const librarian::TrackCollection& collection, int start, int step, const std::atomic<bool>* stop)
{
    if (start < 0)
        return -1;
    int row = start;
    // Bounded by the list's length, so a list that shrinks under the search
    // cannot keep it going.
    for (std::size_t steps = 0; steps <= collection.size(); ++steps) {
        if (stop && stop->load(std::memory_order_acquire))
            return -1;
        const std::size_t size = collection.size();
        if (size == 0)
            return -1;
        row += step;
        if (row < 0)
            row = static_cast<int>(size - 1);
        else if (static_cast<std::size_t>(row) >= size)
            row = 0;
        const std::shared_ptr<librarian::Track> track = collection.getTrackAt(static_cast<std::size_t>(row));
        if (!track)
            return -1;
        if (qualifies(*track))
            return row;
        if (row == start)
            return -1;
    }
    return -1;
}

} // namespace autoplay
