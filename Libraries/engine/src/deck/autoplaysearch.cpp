#include "engine/deck/autoplaysearch.h"

#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include <QFile>
#include <QLoggingCategory>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

namespace
{

// An audio track, marked available, whose file (named by the bytes as
// stored, with no round trip through text that may not be UTF-8) exists now.
bool qualifiesAsFile(int trackType, bool available, const std::string& path)
{
    if (trackType != kAudioTrackType || !available || path.empty())
        return false;
    struct stat info {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && !decodedPath(path).isEmpty();
}

// Rows are read from the library in batches that grow from the first (a
// near row usually qualifies) to the largest (a long run of missing files).
constexpr std::size_t kFirstBatchRows = 16;
constexpr std::size_t kLargestBatchRows = 4096;

} // namespace

bool qualifies(const librarian::Track& track)
{
    return qualifiesAsFile(track.getTrackType(), !track._isFileAvailable.isNull() && track._isFileAvailable.getValue(),
        track.getAbsoluteFilePath());
}

LibrarianReference LibrarianReference::of(const librarian::TrackCollection& collection)
{
    LibrarianReference reference;
    reference.shared = collection.getLibrarian().weak_from_this();
    if (reference.shared.expired())
        reference.unowned = &collection.getLibrarian();
    return reference;
}

SearchGuard::SearchGuard(LibrarianReference librarian, const std::atomic<bool>* stop)
    : m_stop(stop)
    , m_librarian(std::move(librarian))
{
}

SearchGuard::SearchGuard(const librarian::TrackCollection& collection, const std::atomic<bool>* stop)
    : SearchGuard(LibrarianReference::of(collection), stop)
{
}

bool SearchGuard::stopped() const noexcept
{
    return m_stop && m_stop->load(std::memory_order_acquire);
}

std::shared_ptr<const librarian::Librarian> SearchGuard::hold() const
{
    if (stopped())
        return {};
    if (m_librarian.unowned)
        return std::shared_ptr<const librarian::Librarian>(
            std::shared_ptr<const librarian::Librarian>(), m_librarian.unowned);
    return m_librarian.shared.lock();
}

std::shared_ptr<librarian::Track> trackAt(
    const librarian::TrackCollection& collection, std::size_t row, const SearchGuard& guard)
{
    const std::shared_ptr<const librarian::Librarian> held = guard.hold();
    return held ? collection.getTrackAt(row) : nullptr;
}

int incrementIndex(const librarian::TrackCollection& collection, int start, int step)
{
    return incrementIndex(collection, start, step, SearchGuard(collection, nullptr));
}

int incrementIndex(const librarian::TrackCollection& collection, int start, int step, const SearchGuard& guard)
{
    if (start < 0)
        return -1;
    int row = start;
    std::size_t batchRows = kFirstBatchRows;
    std::vector<std::size_t> rows;
    // Bounded by the list's length, so a list that shrinks under the search
    // cannot keep it going.
    for (std::size_t steps = 0; steps <= collection.size();) {
        // The Librarian is held for the batch's reads, and the search ends
        // here once stopped (a quit may have reset the library meanwhile).
        const std::shared_ptr<const librarian::Librarian> held = guard.hold();
        if (!held)
            return -1;
        // The rows of the next batch, the size read again for each.
        const std::size_t size = collection.size();
        if (size == 0)
            return -1;
        rows.clear();
        bool backAtStart = false;
        while (rows.size() < batchRows && steps <= size && !backAtStart) {
            row += step;
            if (row < 0)
                row = static_cast<int>(size - 1);
            else if (static_cast<std::size_t>(row) >= size)
                row = 0;
            rows.push_back(static_cast<std::size_t>(row));
            backAtStart = row == start;
            ++steps;
        }
        if (rows.empty())
            return -1;
        // Paths and types only: the availability flag is read from the
        // record of a row whose audio file exists, which a long run of
        // missing files never needs.
        const std::vector<librarian::Librarian::TrackFileState> states
            = held->getTrackFileStatesByUniversalIds(collection.getUniversalIdsForIndexes(rows), false);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (guard.stopped())
                return -1;
            if (i >= states.size() || !states[i].found)
                return -1;
            if (qualifiesAsFile(states[i].trackType, true, states[i].absolutePath)) {
                const std::shared_ptr<librarian::Track> track = collection.getTrackAt(rows[i]);
                if (!track)
                    return -1;
                if (qualifies(*track))
                    return static_cast<int>(rows[i]);
            }
            if (static_cast<int>(rows[i]) == start)
                return -1;
        }
        batchRows = std::min(batchRows * 2, kLargestBatchRows);
    }
    return -1;
}

} // namespace autoplay
