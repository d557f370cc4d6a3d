// blobtool: a developer tool for the performance-data blobs. Reads standard
// input, writes standard output.
//   blobtool cues --empty | --from-json | --to-json      quick-cue blobs (uncompressed)
//   blobtool loops --empty | --from-json | --to-json     loop blobs
//   blobtool column --decode [COLUMN]                    a stored column's blob (COLUMN
//                                                        as in the table; default: a
//                                                        Qt-compressed one)
//   blobtool waveform --decode [overview|high-resolution] a waveform chunk as JSON (the
//                                                        kind follows from the size when
//                                                        not given)
// Exit status 0 on success, 1 when the input is refused (the reason goes to
// standard error), 2 on wrong usage.
#include "trackdata/cues/cuedata.h"
#include "trackdata/cues/loopdata.h"
#include "trackdata/perfdata/performancedatacolumns.h"
#include "trackdata/waveform/waveformdata.h"

#include "standardoutput.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace
{

// The largest stored blob is a waveform of some tens of megabytes.
constexpr qint64 kMaximumInputSize = qint64(512) << 20;
constexpr int kSlots = 8;

// The last warning logged while a blob was read: the reason it was refused.
QString s_lastWarning;

void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        s_lastWarning = message;
}

int usage()
{
    std::cerr << "usage: blobtool cues|loops --empty|--from-json|--to-json\n"
                 "       blobtool column --decode [COLUMN]\n"
                 "       blobtool waveform --decode [overview|high-resolution]"
              << std::endl;
    return 2;
}

int refuse(const QString& reason)
{
    std::cerr << "blobtool: " << reason.toStdString() << std::endl;
    return 1;
}

int writeOut(const QByteArray& bytes)
{
    if (tools::writeStandardOutput(bytes))
        return 0;
    std::cerr << "blobtool: cannot write to standard output" << std::endl;
    return 2;
}

int writeJson(const QJsonObject& object)
{
    return writeOut(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

std::optional<QByteArray> readInput()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        refuse(QStringLiteral("cannot read standard input"));
        return std::nullopt;
    }
    QByteArray bytes;
    while (bytes.size() <= kMaximumInputSize) {
        const QByteArray part = in.read(1 << 20);
        if (part.isEmpty())
            return bytes;
        bytes += part;
    }
    refuse(QStringLiteral("input larger than %1 bytes").arg(kMaximumInputSize));
    return std::nullopt;
}

std::optional<QJsonObject> readJson()
{
    const auto input = readInput();
    if (!input)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*input, &error);
    if (!document.isObject()) {
        refuse(QStringLiteral("no JSON object: %1").arg(error.errorString()));
        return std::nullopt;
    }
    return document.object();
}

QString colorText(const QColor& color)
{
    return color.name(QColor::HexArgb);
}

QColor colorFrom(const QJsonValue& value)
{
    const QColor color(value.toString());
    return color.isValid() ? color : QColor(0, 0, 0, 0);
}

QString nameText(const std::string& name)
{
    return QString::fromUtf8(name.data(), static_cast<int>(name.size()));
}

std::string nameFrom(const QJsonValue& value)
{
    return value.toString().toStdString();
}

QJsonObject cuesAsJson(const CueData& cues)
{
    QJsonArray list;
    for (unsigned int i = 0; i < cues.count(); ++i)
        list.append(QJsonObject { { "name", nameText(cues.quickCueName(i)) }, { "position", cues.quickCuePosition(i) },
            { "color", colorText(cues.quickCueColor(i)) } });
    return { { "quickCues", list }, { "mainCuePosition", cues.mainCuePosition() },
        { "mainCuePositionSetManually", cues.mainCuePositionSetManually() },
        { "initialMainCuePosition", cues.initialMainCuePosition() } };
}

QByteArray cuesFromJson(const QJsonObject& json)
{
    const QJsonArray list = json["quickCues"].toArray();
    const ulvo::refptr<CueData> cues(new CueData(static_cast<unsigned long>(list.size())));
    for (unsigned int i = 0; i < cues->count(); ++i) {
        const QJsonObject cue = list[static_cast<int>(i)].toObject();
        cues->setQuickCueName(i, nameFrom(cue["name"]));
        cues->setQuickCuePosition(i, cue["position"].toDouble(-1.0));
        cues->setQuickCueColor(i, colorFrom(cue["color"]));
    }
    cues->setMainCuePositionFromDeck(json["mainCuePosition"].toDouble(-1.0), -1);
    cues->setMainCuePositionSetManually(json["mainCuePositionSetManually"].toBool());
    cues->setInitialMainCuePosition(json["initialMainCuePosition"].toDouble(-1.0));
    return cues->serialize();
}

QJsonObject loopsAsJson(const LoopData& loops)
{
    QJsonArray list;
    for (uint32_t i = 0; i < loops.count(); ++i)
        list.append(QJsonObject { { "name", nameText(loops.name(i)) }, { "loopIn", loops.loopIn(i) },
            { "loopOut", loops.loopOut(i) }, { "loopInSet", loops.loopInSet(i) }, { "loopOutSet", loops.loopOutSet(i) },
            { "color", colorText(loops.color(i)) } });
    return { { "loopRegions", list } };
}

QByteArray loopsFromJson(const QJsonObject& json)
{
    const QJsonArray list = json["loopRegions"].toArray();
    const ulvo::refptr<LoopData> loops(new LoopData(static_cast<unsigned long>(list.size())));
    for (uint32_t i = 0; i < loops->count(); ++i) {
        const QJsonObject region = list[static_cast<int>(i)].toObject();
        LoopRegion* target = loops->loopRegion(i);
        target->setName(nameFrom(region["name"]));
        // Both points as given, then the flags: a point may be kept while unset.
        const double in = region["loopIn"].toDouble(-1.0);
        const double out = region["loopOut"].toDouble(-1.0);
        target->setLoopIn(in);
        target->setLoopOut(out);
        target->setFilled(false);
        if (region["loopInSet"].toBool())
            target->setLoopIn(in);
        if (region["loopOutSet"].toBool())
            target->setLoopOut(out);
        target->setColor(colorFrom(region["color"]));
    }
    const std::vector<unsigned char> blob = loops->serialize();
    return QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<int>(blob.size()));
}

int cues(const QStringList& arguments)
{
    if (arguments.size() != 1)
        return usage();
    const QString& mode = arguments[0];
    if (mode == QLatin1String("--empty"))
        return writeOut(ulvo::refptr<CueData>(new CueData(kSlots))->serialize());
    if (mode == QLatin1String("--from-json")) {
        const auto json = readJson();
        return json ? writeOut(cuesFromJson(*json)) : 1;
    }
    if (mode != QLatin1String("--to-json"))
        return usage();
    const auto blob = readInput();
    if (!blob)
        return 1;
    const ulvo::refptr<CueData> cueData(new CueData(kSlots));
    try {
        cueData->deserialize(*blob, kSlots);
    } catch (const std::length_error& error) {
        return refuse(QString::fromUtf8(error.what()));
    }
    return writeJson(cuesAsJson(*cueData));
}

int loops(const QStringList& arguments)
{
    if (arguments.size() != 1)
        return usage();
    const QString& mode = arguments[0];
    if (mode == QLatin1String("--empty")) {
        const std::vector<unsigned char> blob = ulvo::refptr<LoopData>(new LoopData(kSlots))->serialize();
        return writeOut(QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<int>(blob.size())));
    }
    if (mode == QLatin1String("--from-json")) {
        const auto json = readJson();
        return json ? writeOut(loopsFromJson(*json)) : 1;
    }
    if (mode != QLatin1String("--to-json"))
        return usage();
    const auto blob = readInput();
    if (!blob)
        return 1;
    if (blob->isEmpty())
        return refuse(QStringLiteral("empty loop blob"));
    const ulvo::refptr<LoopData> loopData(new LoopData(kSlots));
    try {
        loopData->deserialize(std::vector<unsigned char>(blob->begin(), blob->end()), kSlots);
    } catch (const std::length_error& error) {
        return refuse(QString::fromUtf8(error.what()));
    }
    return writeJson(loopsAsJson(*loopData));
}

int column(const QStringList& arguments)
{
    if (arguments.isEmpty() || arguments.size() > 2 || arguments[0] != QLatin1String("--decode"))
        return usage();
    PerformanceDataColumn which = PerformanceDataColumn::QuickCues;
    if (arguments.size() == 2) {
        const auto named = PerformanceDataColumns::fromName(arguments[1].toStdString());
        if (!named)
            return usage();
        which = *named;
    }
    const auto stored = readInput();
    if (!stored)
        return 1;
    const QByteArray blob = PerformanceDataColumns::unwrap(which, *stored);
    if (blob.isEmpty() && !stored->isEmpty() && !s_lastWarning.isEmpty())
        return refuse(s_lastWarning);
    return writeOut(blob);
}

template <typename T> QJsonArray entryAsJson(const T& entry)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&entry);
    QJsonArray values;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        values.append(bytes[i]);
    return values;
}

template <typename T> int decodeWaveform(const QByteArray& chunk, const char* kind)
{
    const ulvo::refptr<WaveformData<T>> waveform(new WaveformData<T>());
    if (!waveform->appendFromByteArray(chunk))
        return refuse(s_lastWarning);
    QJsonArray entries;
    for (const T& entry : waveform->entries())
        entries.append(entryAsJson(entry));
    return writeJson(QJsonObject { { "kind", kind }, { "total", static_cast<double>(waveform->total()) },
        { "blockLength", waveform->blockLength() }, { "count", static_cast<double>(waveform->entries().size()) },
        { "maximum", entryAsJson(waveform->maximum()) }, { "entries", entries } });
}

int waveform(const QStringList& arguments)
{
    if (arguments.isEmpty() || arguments.size() > 2 || arguments[0] != QLatin1String("--decode"))
        return usage();
    const QString kind = arguments.value(1);
    if (!kind.isEmpty() && kind != QLatin1String("overview") && kind != QLatin1String("high-resolution"))
        return usage();
    const auto chunk = readInput();
    if (!chunk)
        return 1;
    bool highResolution = kind == QLatin1String("high-resolution");
    if (kind.isEmpty() && chunk->size() >= 8) {
        // A stored chunk is exactly 24 + (n + 1) * S bytes.
        quint64 n = 0;
        for (int i = 0; i < 8; ++i)
            n = (n << 8) | static_cast<unsigned char>(chunk->at(i));
        const qint64 body = chunk->size() - 24;
        highResolution = body > 0 && body % 6 == 0 && n == quint64(body / 6 - 1);
    }
    return highResolution ? decodeWaveform<WaveformBlockRms>(*chunk, "high-resolution")
                          : decodeWaveform<TriBandRms>(*chunk, "overview");
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(keepWarnings);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (arguments.isEmpty())
        return usage();
    const QString command = arguments.takeFirst();
    if (command == QLatin1String("cues"))
        return cues(arguments);
    if (command == QLatin1String("loops"))
        return loops(arguments);
    if (command == QLatin1String("column"))
        return column(arguments);
    if (command == QLatin1String("waveform"))
        return waveform(arguments);
    return usage();
}
