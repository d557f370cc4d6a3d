// analyzetool FILE [--min N] [--max N] [--no-key] [--overview N]
//     analyses FILE as the program does (the beat-detection runner over the
//     reader registry) and prints JSON: bpm, downbeat (samples), maxRms,
//     key, keyIndex, frames, sampleRate, gridBytes, tempoFound (false when
//     the grid says none: no beat was found), highResPoints, overviewPoints
//     and error (false, or true with status 2 and the reason: a file no
//     reader opens, too short, or whose read failed part-way)
// analyzetool score DIR [--no-peers | --peers-only] [--json] [--verbose] [--jobs N]
//     scores ours and the peers on a set made by fixtures.py or realistic.py
//     (DIR/truth.json): tempo exact / within 0.05 BPM / Acc1 / Acc2 / octave
//     errors, beat phase within 20 ms, key accuracy and MIREX score, files
//     without a beat or a key said to have none; per genre, per format, and
//     how often the copies of a recording agree. N files at a time (default 1).
//     Real music (debianmusic.py) is judged against the peers' consensus,
//     with how often each peer agrees with the other two. --peers-only runs
//     the peers alone, for a set kept aside that ours must not see yet.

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

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace
{

constexpr int kUsage = 1;
constexpr int kFailed = 2;
constexpr int kDefaultOverviewPoints = 1024;

int usage()
{
    std::fputs("usage: analyzetool FILE [--min N] [--max N] [--no-key] [--overview N]\n"
               "       analyzetool score DIR [--no-peers | --peers-only] [--json] [--verbose] [--jobs N]\n",
        stderr);
    return kUsage;
}

struct Result {
    bool error = true;
    QString reason;
    double bpm = 0.0;
    double downbeat = 0.0;
    double maxRms = 0.0;
    QString key;
    int keyIndex = -1;
    qint64 frames = 0;
    double sampleRate = 0.0;
    int gridBytes = 0;
    bool tempoFound = false;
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
    if (!finished) {
        result.reason
            = runner.errorText().isEmpty() ? QStringLiteral("the analysis did not finish") : runner.errorText();
        return result;
    }
    result.error = false;
    result.maxRms = summary.maxRms();
    result.keyIndex = summary.detectedKey();
    result.key = runner.analysis()->getEstimatedKey();
    result.gridBytes = grid.size();
    try {
        const BeatGrid beatGrid(grid);
        result.downbeat = beatGrid.getFirstDownbeatPosition();
        result.tempoFound = beatGrid.isValid();
    } catch (const BeatGridFormatError&) {
        result.error = true;
        result.reason = QStringLiteral("the analysis gave a beat grid that does not read back");
    }
    return result;
}

QJsonObject toJson(const Result& r)
{
    QJsonObject json {
        { "bpm", r.bpm },
        { "downbeat", r.downbeat },
        { "maxRms", r.maxRms },
        { "key", r.key },
        { "keyIndex", r.keyIndex },
        { "frames", r.frames },
        { "sampleRate", r.sampleRate },
        { "gridBytes", r.gridBytes },
        { "tempoFound", r.tempoFound },
        { "highResPoints", r.highResPoints },
        { "overviewPoints", r.overviewPoints },
        { "error", r.error },
    };
    if (r.error)
        json.insert("reason", r.reason);
    return json;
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

const QStringList kAnalysers { "ours", "qm-dsp", "aubio", "bpm-tools" };

// The tempo an analyser read: none where it found none or failed.
std::optional<double> tempoOf(const scoring::Answer& answer)
{
    if (answer.error || answer.noTempo || !answer.bpm || !(*answer.bpm > 0.0))
        return std::nullopt;
    return answer.bpm;
}

// Every analyser's answer for one file, with the time each took.
struct Evaluation {
    std::map<QString, scoring::Answer> answers;
    std::map<QString, double> seconds;
    double audioSeconds = 0.0; // the file's length, as ours read it
    QString line;
};

// qm-dsp's key mode keeps state that is not its own: one file at a time.
std::mutex& qmKeyMutex()
{
    static std::mutex mutex;
    return mutex;
}

Evaluation evaluate(const std::shared_ptr<const ulvoFileFormats>& formats, const QString& folder,
    const scoring::Truth& truth, bool peers, bool runOurs)
{
    Evaluation e;
    const AnalysisPreferences preferences;
    const QString path = QDir(folder).filePath(truth.file);
    QElapsedTimer timer;
    timer.start();
    Result r;
    if (runOurs)
        r = analyse(formats, path, preferences, kDefaultOverviewPoints);
    e.seconds["ours"] = timer.nsecsElapsed() / 1e9;
    e.audioSeconds = r.sampleRate > 0.0 ? static_cast<double>(r.frames) / r.sampleRate : 0.0;
    scoring::Answer& ours = e.answers["ours"];
    ours.error = r.error;
    ours.detectsKeys = true;
    if (!r.error) {
        ours.noTempo = !r.tempoFound;
        ours.bpm = r.bpm;
        ours.key = r.key;
        if (r.tempoFound) {
            ours.beats = scoring::gridBeats(r.bpm, r.downbeat / r.sampleRate, r.frames / r.sampleRate);
            ours.downbeat = r.downbeat / r.sampleRate;
        }
    }
    e.line = QString("%1 ours %2 %3")
                 .arg(truth.file, -28)
                 .arg(r.error           ? QString("error")
                         : ours.noTempo ? QString("none")
                                        : QString::number(r.bpm, 'f', 3))
                 .arg(r.key);
    if (!truth.beats.empty())
        e.line += QString(" phase %1 ms").arg(1000.0 * scoring::medianBeatDistance(truth.beats, ours.beats), 0, 'f', 1);
    if (!truth.downbeats.empty() && ours.downbeat && truth.meter == 4)
        e.line += QString(" downbeat %1 ms")
                      .arg(1000.0
                              * scoring::medianBeatDistance(truth.downbeats,
                                  scoring::gridBeats(r.bpm / 4.0, *ours.downbeat, r.frames / r.sampleRate)),
                          0, 'f', 1);
    if (!peers)
        return e;
    timer.restart();
    const auto decoded = peers::decode(*formats, path);
    if (!runOurs && decoded && decoded->sampleRate > 0.0)
        e.audioSeconds = static_cast<double>(decoded->mono.size()) / decoded->sampleRate;
    scoring::Answer& qm = e.answers["qm-dsp"];
    qm.detectsKeys = true;
    qm.error = !decoded || decoded->mono.empty();
    if (!qm.error) {
        const peers::Beats beats = peers::qmBeatTracker(decoded->mono, decoded->sampleRate);
        qm.bpm = beats.bpm;
        qm.beats = beats.beats;
        const std::lock_guard<std::mutex> lock(qmKeyMutex());
        qm.key = QString::fromStdString(peers::qmKey(decoded->mono, decoded->sampleRate));
    }
    e.seconds["qm-dsp"] = timer.nsecsElapsed() / 1e9;
    timer.restart();
    const auto aubio = peers::aubioTempo(path);
    scoring::Answer& a = e.answers["aubio"];
    a.error = !aubio;
    if (aubio) {
        a.bpm = aubio->bpm;
        a.beats = aubio->beats;
    }
    e.seconds["aubio"] = timer.nsecsElapsed() / 1e9;
    timer.restart();
    const auto bpm = peers::bpmTools(path, preferences.minimumTempo, preferences.maximumTempo);
    scoring::Answer& b = e.answers["bpm-tools"];
    b.error = !bpm;
    b.bpm = bpm;
    e.seconds["bpm-tools"] = timer.nsecsElapsed() / 1e9;
    e.line += QString(" | qm %1 %2 | aubio %3 | bpm %4")
                  .arg(qm.bpm.value_or(0.0), 0, 'f', 2)
                  .arg(qm.key)
                  .arg(a.bpm.value_or(0.0), 0, 'f', 2)
                  .arg(b.bpm.value_or(0.0), 0, 'f', 2);
    return e;
}

// The files of the set on `jobs` threads; the results in the set's order.
std::vector<Evaluation> evaluateAll(const std::shared_ptr<const ulvoFileFormats>& formats, const QString& folder,
    const std::vector<scoring::Truth>& truths, bool peers, bool runOurs, int jobs, bool verbose)
{
    std::vector<Evaluation> results(truths.size());
    std::atomic<std::size_t> next { 0 };
    std::mutex printing;
    const auto work = [&] {
        for (std::size_t i = next++; i < truths.size(); i = next++) {
            results[i] = evaluate(formats, folder, truths[i], peers, runOurs);
            if (verbose) {
                const std::lock_guard<std::mutex> lock(printing);
                std::fprintf(stderr, "%s  truth %s %s\n", qPrintable(results[i].line),
                    truths[i].noTempo   ? "none"
                        : truths[i].bpm ? qPrintable(QString::number(*truths[i].bpm))
                                        : "",
                    qPrintable(truths[i].noKey ? QString("none") : truths[i].key));
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < jobs; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    return results;
}

void printBreakdown(
    const char* title, const std::map<QString, std::map<QString, scoring::Tally>>& groups, const QStringList& names)
{
    std::printf("\nper %s\n", title);
    for (const auto& [group, tallies] : groups) {
        std::printf("%s\n", qPrintable(group));
        std::printf("  %s\n", qPrintable(scoring::Tally::shortHeader()));
        for (const QString& name : names)
            std::printf("  %s\n", qPrintable(tallies.at(name).shortRow(name)));
    }
}

int scoreCommand(const std::shared_ptr<const ulvoFileFormats>& formats, const QStringList& args)
{
    if (args.isEmpty())
        return usage();
    const QString folder = args[0];
    bool peers = true;
    bool runOurs = true;
    bool json = false;
    bool verbose = false;
    int jobs = 1;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--no-peers")
            peers = false;
        else if (args[i] == "--peers-only")
            runOurs = false;
        else if (args[i] == "--json")
            json = true;
        else if (args[i] == "--verbose")
            verbose = true;
        else if (args[i] == "--jobs") {
            if (!tools::intArgument(args, i, jobs) || jobs < 1 || jobs > 64)
                return usage();
        } else
            return usage();
    }
    QString error;
    const std::vector<scoring::Truth> truths = scoring::loadTruth(folder, error);
    if (truths.empty()) {
        std::fprintf(stderr, "analyzetool: %s\n", qPrintable(error.isEmpty() ? "no files in the set" : error));
        return kFailed;
    }
    if (!peers && !runOurs)
        return usage();
    const QStringList names = peers ? kAnalysers : QStringList { "ours" };
    const std::vector<Evaluation> results = evaluateAll(formats, folder, truths, peers, runOurs, jobs, verbose);
    // Real music has the peers' consensus for its truth, read on the
    // recording's loudest copy; its quieter copies are judged against it.
    std::map<QString, std::pair<int, std::optional<double>>> consensusOf;
    for (std::size_t i = 0; i < truths.size(); ++i) {
        if (!truths[i].consensus || !peers)
            continue;
        std::vector<std::optional<double>> readings;
        for (const QString& peer : names)
            if (peer != "ours")
                readings.push_back(tempoOf(results[i].answers.at(peer)));
        const auto known = consensusOf.find(truths[i].name);
        if (known == consensusOf.end() || truths[i].quieterBy < known->second.first)
            consensusOf[truths[i].name] = { truths[i].quieterBy, scoring::consensusTempo(readings) };
    }
    std::vector<scoring::Truth> judged = truths;
    for (scoring::Truth& truth : judged)
        if (truth.consensus && peers)
            truth.bpm = consensusOf[truth.name].second;
    std::map<QString, scoring::Tally> tallies;
    std::map<QString, std::map<QString, scoring::Tally>> byGenre;
    std::map<QString, std::map<QString, scoring::Tally>> byFormat;
    std::map<QString, scoring::CopyAgreement> copies;
    std::map<QString, double> seconds;
    scoring::ConsensusTally consensus;
    std::map<QString, scoring::ConsensusTally> consensusByGenre;
    std::map<QString, scoring::ConsensusTally> consensusByFormat;
    double audioMinutes = 0.0;
    for (std::size_t i = 0; i < truths.size(); ++i) {
        audioMinutes += results[i].audioSeconds / 60.0;
        if (judged[i].consensus && peers) {
            std::map<QString, std::optional<double>> readings;
            for (const QString& name : names)
                readings[name] = tempoOf(results[i].answers.at(name));
            consensus.add(judged[i].bpm, readings);
            consensusByGenre[judged[i].genre].add(judged[i].bpm, readings);
            consensusByFormat[judged[i].format.isEmpty() ? QString("-") : judged[i].format].add(
                judged[i].bpm, readings);
            if (verbose)
                std::fprintf(stderr, "consensus %s %s ours x%s\n", qPrintable(judged[i].file),
                    judged[i].bpm ? qPrintable(QString::number(*judged[i].bpm, 'f', 2)) : "none",
                    judged[i].bpm ? qPrintable(scoring::ratioOf(readings["ours"], *judged[i].bpm)) : "-");
        }
        for (const QString& name : names) {
            const scoring::Answer& answer = results[i].answers.at(name);
            tallies[name].add(judged[i], answer);
            byGenre[truths[i].genre][name].add(judged[i], answer);
            byFormat[truths[i].format.isEmpty() ? QString("-") : truths[i].format][name].add(judged[i], answer);
            copies[name].add(judged[i], answer);
            seconds[name] += results[i].seconds.at(name);
        }
    }
    if (json) {
        QJsonObject out;
        for (const QString& name : names) {
            QJsonObject summary = tallies[name].summary();
            summary.insert("seconds", seconds[name]);
            summary.insert("secondsPerAudioMinute", audioMinutes > 0.0 ? seconds[name] / audioMinutes : 0.0);
            summary.insert("copyRecordings", copies[name].recordings());
            summary.insert("copiesAgree", copies[name].agreeing());
            QJsonObject genres;
            for (const auto& [genre, t] : byGenre)
                genres.insert(genre, t.at(name).summary());
            summary.insert("genres", genres);
            QJsonObject formatSummaries;
            for (const auto& [format, t] : byFormat)
                formatSummaries.insert(format, t.at(name).summary());
            summary.insert("formats", formatSummaries);
            out.insert(name, summary);
        }
        if (!consensus.empty()) {
            const QStringList peerNames = names.mid(1);
            QJsonObject genres;
            for (const auto& [genre, c] : consensusByGenre)
                genres.insert(genre, c.summary(peerNames));
            QJsonObject formatSummaries;
            for (const auto& [format, c] : consensusByFormat)
                formatSummaries.insert(format, c.summary(peerNames));
            QJsonObject all = consensus.summary(peerNames);
            all.insert("genres", genres);
            all.insert("formats", formatSummaries);
            out.insert("consensus", all);
        }
        out.insert("files", static_cast<int>(truths.size()));
        std::fputs(QJsonDocument(out).toJson(QJsonDocument::Indented).constData(), stdout);
        return 0;
    }
    std::printf("%zu files in %s\n%s %s %s\n", truths.size(), qPrintable(folder), qPrintable(scoring::Tally::header()),
        "  copies agree", "   seconds  s/audio min");
    for (const QString& name : names) {
        const scoring::CopyAgreement& c = copies[name];
        const QString agreement = c.recordings() ? QString("%1% %2/%3")
                                                       .arg(100.0 * c.agreeing() / c.recordings(), 0, 'f', 1)
                                                       .arg(c.agreeing())
                                                       .arg(c.recordings())
                                                 : QString("-");
        std::printf("%s %14s %9.2f %12.3f\n", qPrintable(tallies[name].row(name)), qPrintable(agreement), seconds[name],
            audioMinutes > 0.0 ? seconds[name] / audioMinutes : 0.0);
    }
    if (!consensus.empty()) {
        const QStringList peerNames = names.mid(1);
        std::printf("\nagainst the peers' consensus (two of three within 4 %%)\n");
        for (const QString& row : consensus.rows(peerNames))
            std::printf("  %s\n", qPrintable(row));
        for (const auto* groups : { &consensusByGenre, &consensusByFormat }) {
            if (groups->size() < 2)
                continue;
            for (const auto& [group, c] : *groups) {
                std::printf("%s\n", qPrintable(group));
                for (const QString& row : c.rows(peerNames))
                    std::printf("  %s\n", qPrintable(row));
            }
        }
    }
    if (byGenre.size() > 1)
        printBreakdown("genre", byGenre, names);
    if (byFormat.size() > 1)
        printBreakdown("format", byFormat, names);
    // The tables go out before the lines that follow them, where both streams go to one file.
    std::fflush(stdout);
    if (verbose)
        for (const QString& name : names)
            for (const QString& line : copies[name].disagreements())
                std::fprintf(stderr, "copies disagree (%s) %s\n", qPrintable(name), qPrintable(line));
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
