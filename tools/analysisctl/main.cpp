// analysisctl analyze [--json] [--processes N] [--range TEXT] [--min-tempo T] [--max-tempo T]
//                     [--analyzer PATH] FILE...
//     analyses the files with a pool of analyser processes as the program
//     does, in the tempo range TEXT ("78-155", read as the program reads the
//     profile's BPM range) or from T to T (58 to 195 unless given), and prints, per file: result (finished, stopped or
//     error), bpm, sampleRate, frames, key and the last progress; status 2 when any analysis did not finish
// analysisctl queue --library DIR --device-roots DIR (--ids I,... | --unanalyzed) ...
//     the library's analysis queue and controller, with readable progress or
//     --json (see queuecommand.cpp)
// analysisctl encode-start PATH
//     writes the framed start message for PATH with the default preferences
//     to standard output

#include "intargument.h"
#include "queuecommand.h"
#include "standardoutput.h"

#include "library/analysis/analysispreferenceproperties.h"
#include "state/statemap.h"
#include "library/analysislink/analysismanager.h"

#include "trackdata/analysisprotocol/offlineanalysisprotocol.h"
#include "trackdata/loudness/trackdatachunk.h"

#include "ulvo/key.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

constexpr int kUsage = 1;
constexpr int kFailed = 2;

int usage()
{
    std::fputs("usage: analysisctl analyze [--json] [--processes N] [--range TEXT] [--min-tempo T] [--max-tempo T]\n"
               "                          [--analyzer PATH] FILE...\n"
               "       analysisctl queue --library DIR --device-roots DIR (--ids I,... | --unanalyzed) ...\n"
               "       analysisctl encode-start PATH\n",
        stderr);
    return kUsage;
}

struct Options {
    bool json = false;
    int processes = 0;
    AnalysisPreferences preferences;
    QString analyzer;
    QStringList files;
};

bool parse(const QStringList& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--processes") {
            if (!tools::intArgument(args, i, options.processes) || options.processes < 1)
                return false;
        } else if (arg == "--min-tempo") {
            if (!tools::intArgument(args, i, options.preferences.minimumTempo) || options.preferences.minimumTempo < 1)
                return false;
        } else if (arg == "--max-tempo") {
            if (!tools::intArgument(args, i, options.preferences.maximumTempo) || options.preferences.maximumTempo < 1)
                return false;
        } else if (arg == "--range") {
            if (i + 1 >= args.size())
                return false;
            // Between the tempo limits a new profile starts with, as the program's preferences do.
            const auto [minimum, maximum]
                = AnalysisPreferences::bpmRange(args[++i], AnalysisPreferenceProperties::kDefaultTempoMinLimit,
                    AnalysisPreferenceProperties::kDefaultTempoMaxLimit);
            options.preferences.minimumTempo = static_cast<std::int32_t>(minimum);
            options.preferences.maximumTempo = static_cast<std::int32_t>(maximum);
        } else if (arg == "--analyzer") {
            if (i + 1 >= args.size())
                return false;
            options.analyzer = args[++i];
        } else if (arg.startsWith("--")) {
            return false;
        } else {
            options.files << arg;
        }
    }
    return !options.files.isEmpty();
}

// What became of one file.
struct Outcome {
    QString result;
    double bpm = 0.0;
    QByteArray trackData;
    double progress = 0.0;
    QString error;
};

QJsonObject toJson(const QString& file, const Outcome& outcome)
{
    // A file that never opened has no track data.
    const TrackDataChunk summary = outcome.trackData.isEmpty()
        ? TrackDataChunk(0.0, 0, TrackDataChunk::kMaxRmsDefaultValue, TrackDataChunk::kNoKey)
        : TrackDataChunk(outcome.trackData);
    const int key = summary.detectedKey();
    return QJsonObject {
        { "file", file },
        { "result", outcome.result },
        { "bpm", outcome.bpm },
        { "sampleRate", summary.sampleRate() },
        { "frames", static_cast<qint64>(summary.trackLengthInSamples()) },
        { "key", key < 0 ? QString() : Key::getTextualRepresentation(key, Key::Standard, Key::Alphabetical) },
        { "keyIndex", key },
        { "progress", outcome.progress },
        { "error", outcome.error },
    };
}

void printLine(const QJsonObject& o)
{
    QString line = QStringLiteral("%1: %2 bpm=%3 sampleRate=%4 frames=%5 key=%6 progress=%7")
                       .arg(o["file"].toString(), o["result"].toString())
                       .arg(o["bpm"].toDouble(), 0, 'f', 2)
                       .arg(o["sampleRate"].toDouble())
                       .arg(o["frames"].toVariant().toLongLong())
                       .arg(o["key"].toString().isEmpty() ? QStringLiteral("-") : o["key"].toString())
                       .arg(o["progress"].toDouble(), 0, 'f', 3);
    if (!o["error"].toString().isEmpty())
        line += QStringLiteral(" error=\"%1\"").arg(o["error"].toString());
    std::printf("%s\n", qPrintable(line));
}

int analyze(const Options& options)
{
    AnalysisManager::Setup setup;
    setup.discardAnalyzerOutput = true;
    setup.analyzerPath = options.analyzer;
    const int processes = options.processes > 0
        ? options.processes
        : std::max(1, std::min(static_cast<int>(options.files.size()), QThread::idealThreadCount()));
    AnalysisManager manager(processes, setup);

    std::vector<Outcome> outcomes(static_cast<std::size_t>(options.files.size()));
    int open = options.files.size();
    for (int i = 0; i < options.files.size(); ++i) {
        Outcome& outcome = outcomes[static_cast<std::size_t>(i)];
        const QPointer<AnalysisJob> job
            = manager.analyze(QFileInfo(options.files[i]).absoluteFilePath(), options.preferences);
        const auto end = [&open, &outcome](const QString& result) {
            outcome.result = result;
            if (--open == 0)
                QCoreApplication::quit();
        };
        QObject::connect(job, &AnalysisJob::progress, &manager, [&outcome](double p) { outcome.progress = p; });
        QObject::connect(job, &AnalysisJob::trackDataChunkReceived, &manager,
            [&outcome](const QByteArray& chunk) { outcome.trackData = chunk; });
        QObject::connect(job, &AnalysisJob::finished, &manager, [&outcome, end](double bpm) {
            outcome.bpm = bpm;
            end(QStringLiteral("finished"));
        });
        QObject::connect(job, &AnalysisJob::stopped, &manager, [end]() { end(QStringLiteral("stopped")); });
        QObject::connect(job, &AnalysisJob::error, &manager, [&outcome, end, job](AnalysisJob::Error error) {
            outcome.error = job && !job->errorText().isEmpty()
                ? job->errorText()
                : QString::fromLatin1(QMetaEnum::fromType<AnalysisJob::Error>().valueToKey(error));
            end(QStringLiteral("error"));
        });
    }
    QCoreApplication::exec();

    bool allFinished = true;
    QJsonArray results;
    for (int i = 0; i < options.files.size(); ++i) {
        const Outcome& outcome = outcomes[static_cast<std::size_t>(i)];
        allFinished = allFinished && outcome.result == QLatin1String("finished");
        const QJsonObject result = toJson(options.files[i], outcome);
        if (options.json)
            results.append(result);
        else
            printLine(result);
    }
    if (options.json)
        tools::writeStandardOutput(QJsonDocument(results).toJson());
    return allFinished ? 0 : kFailed;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args[0] == "encode-start") {
        const QByteArray message = ulvoOfflineAnalysisProtocol::frame(0, ulvoOfflineAnalysisProtocol::kStartAnalysis,
            ulvoOfflineAnalysisProtocol::startAnalysisPayload(args[1], AnalysisPreferences()));
        return tools::writeStandardOutput(message) ? 0 : kFailed;
    }
    if (args.value(0) == "queue")
        return runQueueCommand(args.mid(1));
    Options options;
    if (args.value(0) != "analyze" || !parse(args.mid(1), options))
        return usage();
    return analyze(options);
}
