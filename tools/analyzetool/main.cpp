// analyzetool FILE [--min N] [--max N] [--no-key] [--overview N]
//     analyses FILE as the program does (the beat-detection runner over the
//     reader registry) and prints JSON: bpm, downbeat (samples), maxRms,
//     key, keyIndex, frames, sampleRate, gridBytes, highResPoints,
//     overviewPoints and error (false, or true with status 2)
// analyzetool score DIR [--no-peers] [--json] [--verbose]
//     scores ours and the peers on a set made by fixtures.py (DIR/truth.json):
//     tempo exact / within 0.05 BPM / Acc1 / Acc2 / octave errors, beat phase
//     within 20 ms and key accuracy

#include "intargument.h"
#include "peers.h"
#include "scoring.h"

#include "trackdata/analysis/beatdetectionrunner.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/beatgrid/beatgridformaterror.h"
#include "trackdata/loudness/trackdatachunk.h"
#include "trackdata/readers/fileformats.h"

#include "ulvo/filefactory.h"
#include "ulvo/key.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <map>

namespace
{

constexpr int kUsage = 1;
constexpr int kFailed = 2;
constexpr int kDefaultOverviewPoints = 1024;

int usage()
{
    std::fputs("usage: analyzetool FILE [--min N] [--max N] [--no-key] [--overview N]\n"
               "       analyzetool score DIR [--no-peers] [--json] [--verbose]\n",
        stderr);
    return kUsage;
}

struct Result {
    bool error = true;
    double bpm = 0.0;
    double downbeat = 0.0;
    double maxRms = 0.0;
    QString key;
    int keyIndex = -1;
    qint64 frames = 0;
    double sampleRate = 0.0;
    int gridBytes = 0;
    qint64 highResPoints = 0;
    qint64 overviewPoints = 0;
};

qint64 chunkPoints(const QByteArray& chunk)
{
    if (chunk.size() < 8)
        return 0;
    qint64 n = 0;
    for (int i = 0; i < 8; ++i)
        n = (n << 8) | static_cast<unsigned char>(chunk[i]);
    return n;
}

Result analyse(const std::shared_ptr<const ulvoFileFormats>& formats, const QString& path,
    const AnalysisPreferences& preferences, int overviewPoints)
{
    Result result;
    BeatDetectionRunner runner(formats, std::make_shared<StopAnalysisFlag>());
    QByteArray grid;
    QByteArray trackData;
    QObject::connect(&runner, &BeatDetectionRunner::beatDataChunkProcessed, [&](const QByteArray& c) { grid = c; });
    QObject::connect(
        &runner, &BeatDetectionRunner::trackDataChunkProcessed, [&](const QByteArray& c) { trackData = c; });
    QObject::connect(&runner, &BeatDetectionRunner::highResolutionWaveChunkProcessed,
        [&](const QByteArray& c) { result.highResPoints += chunkPoints(c); });
    QObject::connect(&runner, &BeatDetectionRunner::overviewWaveChunkProcessed,
        [&](const QByteArray& c) { result.overviewPoints += chunkPoints(c); });
    bool finished = false;
    QObject::connect(&runner, &BeatDetectionRunner::detectionFinished, [&](double bpm) {
        finished = true;
        result.bpm = bpm;
    });
    runner.process(path, preferences, overviewPoints);
    const TrackDataChunk summary(trackData);
    result.frames = static_cast<qint64>(summary.trackLengthInSamples());
    result.sampleRate = summary.sampleRate();
    if (!finished)
        return result;
    result.error = false;
    result.maxRms = summary.maxRms();
    result.keyIndex = summary.detectedKey();
    result.key = runner.analysis()->getEstimatedKey();
    result.gridBytes = grid.size();
    try {
        result.downbeat = BeatGrid(grid).getFirstDownbeatPosition();
    } catch (const BeatGridFormatError&) {
        result.error = true;
    }
    return result;
}

QJsonObject toJson(const Result& r)
{
    return QJsonObject {
        { "bpm", r.bpm },
        { "downbeat", r.downbeat },
        { "maxRms", r.maxRms },
        { "key", r.key },
        { "keyIndex", r.keyIndex },
        { "frames", r.frames },
        { "sampleRate", r.sampleRate },
        { "gridBytes", r.gridBytes },
        { "highResPoints", r.highResPoints },
        { "overviewPoints", r.overviewPoints },
        { "error", r.error },
    };
}

int analyseCommand(const std::shared_ptr<const ulvoFileFormats>& formats, const QStringList& args)
{
    AnalysisPreferences preferences;
    int overview = kDefaultOverviewPoints;
    QString path;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--min") {
            if (!tools::intArgument(args, i, preferences.minimumTempo))
                return usage();
        } else if (a == "--max") {
            if (!tools::intArgument(args, i, preferences.maximumTempo))
                return usage();
        } else if (a == "--overview") {
            if (!tools::intArgument(args, i, overview) || overview < 0)
                return usage();
        } else if (a == "--no-key") {
            preferences.keyDetection = false;
        } else if (path.isEmpty() && !a.startsWith("--")) {
            path = a;
        } else {
            return usage();
        }
    }
    if (path.isEmpty())
        return usage();
    const Result result = analyse(formats, path, preferences, overview);
    std::fputs(QJsonDocument(toJson(result)).toJson(QJsonDocument::Indented).constData(), stdout);
    return result.error ? kFailed : 0;
}

struct Timing {
    double seconds = 0.0;
};

int scoreCommand(const std::shared_ptr<const ulvoFileFormats>& formats, const QStringList& args)
{
    if (args.isEmpty())
        return usage();
    const QString folder = args[0];
    const bool peers = !args.contains("--no-peers");
    const bool json = args.contains("--json");
    const bool verbose = args.contains("--verbose");
    QString error;
    const std::vector<scoring::Truth> truths = scoring::loadTruth(folder, error);
    if (truths.empty()) {
        std::fprintf(stderr, "analyzetool: %s\n", qPrintable(error.isEmpty() ? "no files in the set" : error));
        return kFailed;
    }
    const AnalysisPreferences preferences;
    std::map<QString, scoring::Tally> tallies;
    std::map<QString, double> seconds;
    const QStringList names = peers ? QStringList { "ours", "qm-dsp", "aubio", "bpm-tools" } : QStringList { "ours" };
    for (const scoring::Truth& truth : truths) {
        const QString path = QDir(folder).filePath(truth.file);
        QElapsedTimer timer;
        timer.start();
        const Result r = analyse(formats, path, preferences, kDefaultOverviewPoints);
        seconds["ours"] += timer.nsecsElapsed() / 1e9;
        scoring::Answer ours;
        ours.error = r.error;
        ours.detectsKeys = true;
        if (!r.error) {
            ours.bpm = r.bpm;
            ours.key = r.key;
            ours.beats = scoring::gridBeats(r.bpm, r.downbeat / r.sampleRate, r.frames / r.sampleRate);
        }
        tallies["ours"].add(truth, ours);
        QString line = QString("%1 ours %2 %3")
                           .arg(truth.file, -28)
                           .arg(r.error ? QString("error") : QString::number(r.bpm, 'f', 3))
                           .arg(r.key);
        if (!truth.beats.empty())
            line += QString(" phase %1 ms")
                        .arg(1000.0 * scoring::medianBeatDistance(truth.beats, ours.beats), 0, 'f', 1);
        if (peers) {
            timer.restart();
            const auto decoded = peers::decode(*formats, path);
            scoring::Answer qm;
            qm.detectsKeys = true;
            qm.error = !decoded || decoded->mono.empty();
            if (!qm.error) {
                const peers::Beats beats = peers::qmBeatTracker(decoded->mono, decoded->sampleRate);
                qm.bpm = beats.bpm;
                qm.beats = beats.beats;
                qm.key = QString::fromStdString(peers::qmKey(decoded->mono, decoded->sampleRate));
            }
            seconds["qm-dsp"] += timer.nsecsElapsed() / 1e9;
            tallies["qm-dsp"].add(truth, qm);
            timer.restart();
            const auto aubio = peers::aubioTempo(path);
            scoring::Answer a;
            a.error = !aubio;
            if (aubio) {
                a.bpm = aubio->bpm;
                a.beats = aubio->beats;
            }
            seconds["aubio"] += timer.nsecsElapsed() / 1e9;
            tallies["aubio"].add(truth, a);
            timer.restart();
            const auto bpm = peers::bpmTools(path, preferences.minimumTempo, preferences.maximumTempo);
            scoring::Answer b;
            b.error = !bpm;
            b.bpm = bpm;
            seconds["bpm-tools"] += timer.nsecsElapsed() / 1e9;
            tallies["bpm-tools"].add(truth, b);
            line += QString(" | qm %1 %2 | aubio %3 | bpm %4")
                        .arg(qm.bpm.value_or(0.0), 0, 'f', 2)
                        .arg(qm.key)
                        .arg(a.bpm.value_or(0.0), 0, 'f', 2)
                        .arg(b.bpm.value_or(0.0), 0, 'f', 2);
        }
        if (verbose)
            std::fprintf(stderr, "%s  truth %s %s\n", qPrintable(line),
                truth.bpm ? qPrintable(QString::number(*truth.bpm)) : "", qPrintable(truth.key));
    }
    if (json) {
        QJsonObject out;
        for (const QString& name : names) {
            QJsonObject summary = tallies[name].summary();
            summary.insert("seconds", seconds[name]);
            out.insert(name, summary);
        }
        out.insert("files", static_cast<int>(truths.size()));
        std::fputs(QJsonDocument(out).toJson(QJsonDocument::Indented).constData(), stdout);
        return 0;
    }
    std::printf("%zu files in %s\n%s %s\n", truths.size(), qPrintable(folder), qPrintable(scoring::Tally::header()),
        "   seconds");
    for (const QString& name : names)
        std::printf("%s %9.2f\n", qPrintable(tallies[name].row(name)), seconds[name]);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList args = application.arguments();
    args.removeFirst();
    if (args.isEmpty())
        return usage();
    auto formats = std::make_shared<const ulvoFileFormats>(std::make_shared<ulvoFileFactory>(false));
    if (args[0] == "score")
        return scoreCommand(formats, args.mid(1));
    return analyseCommand(formats, args);
}
