// gridtool: a developer tool for beat grid and track data blobs.
//   gridtool build RATE LENGTH DOWNBEAT BPM   writes the blob of a new grid to stdout
//   gridtool dummy                            writes the dummy grid's blob to stdout
//   gridtool dump [FILE]                      describes a grid blob (FILE or stdin) as JSON: a
//                                             grid's own blob, or one as the library stores it
//                                             (compressed), told apart by their first bytes
//   gridtool dump --library DIR --device-roots DIR (FILE | --id N)
//                                             describes the grid the libraries hold for the audio
//                                             file FILE, or for the track of row N of the computer's
//                                             library (its "Track" and "PerformanceData" rows)
//   gridtool edit FILE set-tempo BPM | move-downbeat BEATS | insert BEAT | delete BEAT | reset
//                                             writes the edited blob to stdout
//   gridtool trackdata RATE LENGTH MAXRMS KEY writes a track data blob to stdout
// The library is opened as by the other library tools and only read. Exit
// status 0 on success, 1 when the library cannot be opened or holds no grid
// for the track, 2 on wrong usage or a blob or values that make no grid.
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/beatgrid/beatgridformaterror.h"
#include "trackdata/loudness/trackdatachunk.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "librarianoptions.h"
#include "standardoutput.h"
#include "storedgrid.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>

namespace
{

// The largest blob a file or stdin gives.
constexpr qint64 kMaximumBlobSize = static_cast<qint64>(tools::kMaximumGridBlobSize);

int usage()
{
    std::cerr << "usage: gridtool build RATE LENGTH DOWNBEAT BPM | dummy | dump [FILE]\n"
                 "       gridtool dump --library DIR --device-roots DIR (FILE | --id N)\n"
                 "       gridtool edit FILE set-tempo BPM|move-downbeat BEATS|insert BEAT|delete BEAT|reset\n"
                 "       gridtool trackdata RATE LENGTH MAXRMS KEY"
              << std::endl;
    return 2;
}

int fail(const QString& message)
{
    std::cerr << "gridtool: " << message.toStdString() << std::endl;
    return 2;
}

std::optional<double> number(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

int writeOut(const QByteArray& bytes)
{
    return tools::writeStandardOutput(bytes) ? 0 : fail(QStringLiteral("cannot write to standard output"));
}

std::optional<QByteArray> readBlob(const QString& path)
{
    QFile file(path);
    const bool opened = path.isEmpty() ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly);
    if (!opened) {
        fail(QStringLiteral("cannot open %1: %2")
                 .arg(path.isEmpty() ? QStringLiteral("stdin") : path, file.errorString()));
        return std::nullopt;
    }
    const QByteArray bytes = file.read(kMaximumBlobSize + 1);
    if (bytes.size() > kMaximumBlobSize) {
        fail(QStringLiteral("%1 is too large for a grid blob").arg(path));
        return std::nullopt;
    }
    return bytes;
}

QJsonArray anchorsAsJson(const BeatAnchorCollection::Anchors& anchors)
{
    QJsonArray list;
    for (const BeatAnchor& anchor : anchors)
        list.append(QJsonArray { anchor.samplePosition, static_cast<double>(anchor.beatPosition),
            static_cast<double>(anchor.beatsToNextAnchor) });
    return list;
}

int build(const QStringList& arguments)
{
    if (arguments.size() != 4)
        return usage();
    const auto rate = number(arguments[0]);
    const auto length = number(arguments[1]);
    const auto downbeat = number(arguments[2]);
    const auto tempo = number(arguments[3]);
    if (!rate || !length || !downbeat || !tempo)
        return usage();
    const ulvo::refptr<BeatGrid> grid(new BeatGrid(*rate, *length, *downbeat, *tempo, true));
    if (!grid->isValid())
        return fail(QStringLiteral("these values make no grid"));
    return writeOut(grid->serialize());
}

// Whether the blob opens as the library stores a grid: the 4-byte big-endian
// size of qCompress, then a zlib header (deflate, a window of at most 32 KiB,
// its check bits). A grid's own blob opens with its sample rate, a big-endian
// double, whose first byte is 0x40 or more for every rate of 2 or more.
bool looksStored(const QByteArray& blob)
{
    if (blob.size() < 6)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(blob.constData());
    const unsigned header = (unsigned(bytes[4]) << 8) | bytes[5];
    return bytes[0] < 0x40 && (bytes[4] & 0x0F) == 8 && (bytes[4] >> 4) <= 7 && header % 31 == 0;
}

// The grid's blob from a stored one; empty after saying why.
std::optional<QByteArray> inflated(const QByteArray& stored)
{
    const QByteArray blob = tools::inflatedGrid(stored);
    if (blob.isEmpty()) {
        fail(tools::notInflating());
        return std::nullopt;
    }
    return blob;
}

int describe(const QByteArray& blob)
{
    try {
        const BeatGrid grid(blob);
        const BeatAnchorCollection anchors = grid.getBeatAnchorCollection();
        const QJsonObject description { { "sampleRate", grid.sampleRate() }, { "length", grid.trackLengthInSamples() },
            { "valid", grid.isValid() }, { "initial", anchorsAsJson(anchors.initialAnchors()) },
            { "current", anchorsAsJson(anchors.currentAnchors()) }, { "meanTempo", grid.getMeanTempoInBpm() },
            { "fullBeats", static_cast<double>(grid.getNumberOfFullBeatsInTrack()) } };
        std::cout << QJsonDocument(description).toJson(QJsonDocument::Compact).toStdString() << std::endl;
        return 0;
    } catch (const BeatGridFormatError& error) {
        return fail(QString::fromStdString(error.what()));
    }
}

// The track of row `rowId` of the computer's library, or null.
std::shared_ptr<librarian::Track> trackOfRow(const librarian::Librarian& library, long long rowId)
{
    const std::shared_ptr<librarian::Device> computer = library.getDefaultDevice();
    const std::shared_ptr<librarian::Database> database
        = computer ? computer->getDatabase(librarian::NormalDatabase) : nullptr;
    // Universal ids are this run's numbers for rows.
    return database ? database->getTrackByUniversalId(database->convertIdToUniversalId(rowId)) : nullptr;
}

// dump --library DIR --device-roots DIR (FILE | --id N)
int dumpFromLibrary(const QStringList& arguments)
{
    tools::LibrarianOptions options;
    QString file;
    std::optional<long long> rowId;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == QLatin1String("--library") && hasValue) {
            options.library = arguments[++i];
        } else if (argument == QLatin1String("--device-roots") && hasValue) {
            options.roots = arguments[++i];
        } else if (argument == QLatin1String("--id") && hasValue) {
            bool ok = false;
            rowId = arguments[++i].toLongLong(&ok);
            if (!ok)
                return usage();
        } else if (!argument.startsWith(QLatin1Char('-')) && file.isEmpty()) {
            file = argument;
        } else {
            return usage();
        }
    }
    if (options.library.isEmpty() || options.roots.isEmpty() || file.isEmpty() == !rowId)
        return usage();
    const std::shared_ptr<librarian::Librarian> library = tools::openLibrarian(options);
    if (!library)
        return 1;
    tools::StoredGrid stored;
    if (rowId) {
        const std::shared_ptr<librarian::Track> track = trackOfRow(*library, *rowId);
        if (!track) {
            std::cerr << "gridtool: the computer's library holds no track " << *rowId << std::endl;
            return 1;
        }
        stored = tools::storedGridOf(*library, track);
    } else {
        stored = tools::storedGridOf(*library, file);
    }
    if (!stored.ok()) {
        std::cerr << "gridtool: " << stored.error.toStdString() << std::endl;
        return stored.problem == tools::StoredGrid::Problem::Damaged ? 2 : 1;
    }
    return describe(stored.blob);
}

int dump(const QStringList& arguments)
{
    if (arguments.value(0).startsWith(QLatin1String("--")))
        return dumpFromLibrary(arguments);
    if (arguments.size() > 1)
        return usage();
    const auto blob = readBlob(arguments.value(0));
    if (!blob)
        return 2;
    if (!looksStored(*blob))
        return describe(*blob);
    const std::optional<QByteArray> grid = inflated(*blob);
    return grid ? describe(*grid) : 2;
}

int edit(const QStringList& arguments)
{
    if (arguments.size() < 2)
        return usage();
    const QString& operation = arguments[1];
    const bool needsNumber = operation != QLatin1String("reset");
    if (arguments.size() != (needsNumber ? 3 : 2))
        return usage();
    const auto value = needsNumber ? number(arguments[2]) : std::optional<double>(0.0);
    if (!value)
        return usage();
    const auto blob = readBlob(arguments[0]);
    if (!blob)
        return 2;
    try {
        BeatGrid grid(*blob);
        if (operation == QLatin1String("set-tempo"))
            grid.setTempo(*value, false);
        else if (operation == QLatin1String("move-downbeat"))
            grid.moveDownbeat(*value);
        else if (operation == QLatin1String("insert"))
            grid.insertAnchorAtBeatPosition(*value);
        else if (operation == QLatin1String("delete"))
            grid.deleteAnchorAtBeatPosition(*value);
        else if (operation == QLatin1String("reset"))
            grid.resetToInitialState();
        else
            return usage();
        return writeOut(grid.serialize());
    } catch (const BeatGridFormatError& error) {
        return fail(QString::fromStdString(error.what()));
    }
}

int trackData(const QStringList& arguments)
{
    if (arguments.size() != 4)
        return usage();
    const auto rate = number(arguments[0]);
    bool lengthOk = false;
    const qulonglong length = arguments[1].toULongLong(&lengthOk);
    const auto maxRms = number(arguments[2]);
    bool keyOk = false;
    const int key = arguments[3].toInt(&keyOk);
    if (!rate || !lengthOk || !maxRms || !keyOk || std::abs(*maxRms) > std::numeric_limits<float>::max())
        return usage();
    return writeOut(TrackDataChunk(*rate, length, static_cast<float>(*maxRms), key).serialize());
}

} // namespace

int main(int argc, char** argv)
{
    // The library's files are found through the application.
    const QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    const QString command = arguments.takeFirst();
    if (command == QLatin1String("build"))
        return build(arguments);
    if (command == QLatin1String("dummy"))
        return arguments.isEmpty() ? writeOut(BeatGrid::createDummyBeatGrid()->serialize()) : usage();
    if (command == QLatin1String("dump"))
        return dump(arguments);
    if (command == QLatin1String("edit"))
        return edit(arguments);
    if (command == QLatin1String("trackdata"))
        return trackData(arguments);
    return usage();
}
