// gridtool: a developer tool for beat grid and track data blobs.
//   gridtool build RATE LENGTH DOWNBEAT BPM   writes the blob of a new grid to stdout
//   gridtool dummy                            writes the dummy grid's blob to stdout
//   gridtool dump [FILE]                      describes a grid blob (FILE or stdin) as JSON
//   gridtool edit FILE set-tempo BPM | move-downbeat BEATS | insert BEAT | delete BEAT | reset
//                                             writes the edited blob to stdout
//   gridtool trackdata RATE LENGTH MAXRMS KEY writes a track data blob to stdout
// Exit status 0 on success, 2 on wrong usage or a blob or values that make no grid.
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/beatgrid/beatgridformaterror.h"
#include "trackdata/loudness/trackdatachunk.h"

#include "standardoutput.h"

#include <QByteArray>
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

// Grid blobs hold a few anchors; anything near this size is not one.
constexpr qint64 kMaximumBlobSize = 64 * 1024 * 1024;

int usage()
{
    std::cerr << "usage: gridtool build RATE LENGTH DOWNBEAT BPM | dummy | dump [FILE]\n"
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

int dump(const QStringList& arguments)
{
    if (arguments.size() > 1)
        return usage();
    const auto blob = readBlob(arguments.value(0));
    if (!blob)
        return 2;
    try {
        const BeatGrid grid(*blob);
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
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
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
