#pragma once
// What the library tools share to read the beat grid a library stores for a
// track: its own record (an external track's is the one it references), the
// stored column, bounded in size, inflated no larger than a grid can be.

#include "trackdata/perfdata/performancedatacolumns.h"

#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstddef>
#include <memory>
#include <string>

namespace tools
{

// Grid blobs hold a few anchors; anything near this size is not one, stored
// or inflated.
constexpr std::size_t kMaximumGridBlobSize = 64 * 1024 * 1024;

// A grid's own blob, or why there is none.
struct StoredGrid {
    enum class Problem {
        None,
        NoTrack, // no library holds the track
        NoGrid, // its record holds no grid
        TooLarge, // the stored column is too large for a grid
        Damaged, // the stored column does not inflate
    };
    QByteArray blob;
    Problem problem = Problem::None;
    QString error;

    bool ok() const { return problem == Problem::None; }
};

// The grid's blob from a stored one, inflated no larger than a grid can be;
// empty when it does not inflate (damaged, cut short or too large).
inline QByteArray inflatedGrid(const QByteArray& stored)
{
    return PerformanceDataColumns::uncompress(stored, kMaximumGridBlobSize);
}

inline QString notInflating()
{
    return QStringLiteral("the stored grid blob does not inflate (damaged, cut short or larger than %1 bytes)")
        .arg(static_cast<qulonglong>(kMaximumGridBlobSize));
}

// The grid the library stores for `track`, inflated.
inline StoredGrid storedGridOf(const librarian::Librarian& library, std::shared_ptr<librarian::Track> track)
{
    StoredGrid grid;
    if (track && track->_isExternalTrack.getValue())
        track = track->getReferencedTrack(library);
    if (!track) {
        grid.problem = StoredGrid::Problem::NoTrack;
        grid.error = QStringLiteral("no library holds the track");
        return grid;
    }
    const QString name = QString::fromStdString(track->getAbsoluteFilePath());
    const std::shared_ptr<librarian::PerformanceData> record
        = library.getPerformanceDataByUniversalId(track->getUniversalId());
    if (!record || record->_beatData.isNull() || record->_beatData.getValue().empty()) {
        grid.problem = StoredGrid::Problem::NoGrid;
        grid.error = QStringLiteral("the library holds no beat grid for %1").arg(name);
        return grid;
    }
    const librarian::Bytes& bytes = record->_beatData.getValue();
    if (bytes.size() > kMaximumGridBlobSize) {
        grid.problem = StoredGrid::Problem::TooLarge;
        grid.error = QStringLiteral("the stored grid of %1 is too large for one").arg(name);
        return grid;
    }
    grid.blob = inflatedGrid(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
    if (grid.blob.isEmpty()) {
        grid.problem = StoredGrid::Problem::Damaged;
        grid.error = notInflating();
    }
    return grid;
}

// The grid the library stores for the track of the audio file `file`.
inline StoredGrid storedGridOf(const librarian::Librarian& library, const QString& file)
{
    const std::string path = QDir::cleanPath(QDir(file).absolutePath()).toStdString();
    StoredGrid grid = storedGridOf(library, library.findTrackByPathInAllDatabases(path));
    if (grid.problem == StoredGrid::Problem::NoTrack)
        grid.error = QStringLiteral("no library holds %1").arg(QString::fromStdString(path));
    return grid;
}

} // namespace tools
