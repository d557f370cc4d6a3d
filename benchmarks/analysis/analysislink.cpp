// The analyser link, measured in wall-clock time (the work runs in other
// processes), as multiples of real time (the counter realtime_factor):
// - OfflineAnalyzer end to end (framed request, decode, analysis, every chunk
//   back over loopback) on a 60 s mp3 and FLAC, beside FFmpeg decoding the
//   same file to raw samples in the same run;
// - a pool of 1 and of 4 analysers, each with a file of its own at a time;
// - framing alone: 64 KB messages with their checksums through a loopback
//   connection, sent by one thread and read by another (bytes_per_second).
#include "trackdata/analysislink/analysismanager.h"
#include "trackdata/analysislink/offlineanalysisprotocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

namespace
{

namespace protocol = ulvoOfflineAnalysisProtocol;

constexpr double kSeconds = 60.0;
constexpr int kLimitMs = 600000;

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "bench_analysis";
    static char* argv[] = { name, nullptr };
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Music-like material (two tones pulsing at 126 BPM over pink noise) as mp3 and FLAC.
class LinkMaterial
{
public:
    static const LinkMaterial& get()
    {
        static const LinkMaterial material;
        return material;
    }
    QString file(const QString& extension) const { return m_folder.filePath("music." + extension); }

private:
    LinkMaterial()
    {
        QProcess::execute("sox",
            { "-n", "-r", "44100", "-c", "2", "-b", "16", file("wav"), "synth", QString::number(kSeconds), "sine",
                "220", "sine", "330", "tremolo", "2.1", "90" });
        QProcess::execute("ffmpeg",
            { "-hide_banner", "-loglevel", "error", "-y", "-i", file("wav"), "-c:a", "libmp3lame", "-b:a", "192k",
                file("mp3") });
        QProcess::execute(
            "ffmpeg", { "-hide_banner", "-loglevel", "error", "-y", "-i", file("wav"), "-c:a", "flac", file("flac") });
    }

    QTemporaryDir m_folder;
};

std::unique_ptr<AnalysisManager> pool(int processes, benchmark::State& state)
{
    application();
    AnalysisManager::Setup setup;
    setup.arguments = QStringList { "bench_analysis", "-noAnalyzerOutput" };
    auto manager = std::make_unique<AnalysisManager>(processes, setup);
    if (manager->analyzerApplicationPath().isEmpty()) {
        state.SkipWithError("OfflineAnalyzer not built");
        return nullptr;
    }
    QElapsedTimer waited;
    waited.start();
    while (manager->idleAnalyzerCount() < processes && waited.elapsed() < kLimitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return manager;
}

// Analyses the files at once; false when one did not finish.
bool analyzeAll(AnalysisManager& manager, const QStringList& files)
{
    int open = files.size();
    bool allFinished = true;
    for (const QString& file : files) {
        const QPointer<AnalysisJob> job = manager.analyze(file, AnalysisPreferences());
        QObject::connect(job, &AnalysisJob::finished, &manager, [&open]() { --open; });
        QObject::connect(job, &AnalysisJob::stopped, &manager, [&]() {
            --open;
            allFinished = false;
        });
        QObject::connect(job, &AnalysisJob::error, &manager, [&]() {
            --open;
            allFinished = false;
        });
    }
    QElapsedTimer waited;
    waited.start();
    while (open > 0 && waited.elapsed() < kLimitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return allFinished && open == 0;
}

void reportRealTime(benchmark::State& state, double audioSeconds)
{
    state.counters["realtime_factor"]
        = benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

const char* const kFormats[] = { "mp3", "flac" };

void BM_OfflineAnalyzerEndToEnd(benchmark::State& state)
{
    const QString extension = kFormats[state.range(0)];
    state.SetLabel(extension.toStdString());
    const QString file = LinkMaterial::get().file(extension);
    const auto manager = pool(1, state);
    if (!manager)
        return;
    for (auto _ : state) {
        if (!analyzeAll(*manager, { file })) {
            state.SkipWithError("analysis failed");
            return;
        }
    }
    reportRealTime(state, kSeconds);
}
BENCHMARK(BM_OfflineAnalyzerEndToEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegDecode(benchmark::State& state)
{
    const QString extension = kFormats[state.range(0)];
    state.SetLabel(extension.toStdString());
    const QString file = LinkMaterial::get().file(extension);
    for (auto _ : state) {
        QProcess ffmpeg;
        ffmpeg.setStandardOutputFile(QProcess::nullDevice());
        ffmpeg.start(
            "ffmpeg", { "-hide_banner", "-loglevel", "error", "-threads", "1", "-i", file, "-f", "f32le", "-" });
        if (!ffmpeg.waitForFinished(kLimitMs) || ffmpeg.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    reportRealTime(state, kSeconds);
}
BENCHMARK(BM_FfmpegDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(0) analysers, each analysing two files per iteration.
void BM_OfflineAnalyzerPool(benchmark::State& state)
{
    const int processes = static_cast<int>(state.range(0));
    const QString file = LinkMaterial::get().file("mp3");
    const auto manager = pool(processes, state);
    if (!manager)
        return;
    QStringList files;
    for (int i = 0; i < 2 * processes; ++i)
        files << file;
    for (auto _ : state) {
        if (!analyzeAll(*manager, files)) {
            state.SkipWithError("analysis failed");
            return;
        }
    }
    reportRealTime(state, kSeconds * files.size());
}
BENCHMARK(BM_OfflineAnalyzerPool)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FramingOverLoopback(benchmark::State& state)
{
    constexpr int kChunk = 64 * 1024;
    constexpr int kMessages = 256;
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        state.SkipWithError("no loopback port");
        return;
    }
    const quint16 port = server.serverPort();
    const QByteArray chunk(kChunk, 'w');
    std::int64_t bytes = 0;
    for (auto _ : state) {
        std::thread sender([port, &chunk]() {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (!socket.waitForConnected(kLimitMs))
                return;
            for (int i = 0; i < kMessages; ++i)
                protocol::sendHighResolutionWaveChunk(&socket, 0, chunk);
            while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kLimitMs)) { }
            socket.waitForDisconnected(kLimitMs);
        });
        server.waitForNewConnection(kLimitMs);
        std::unique_ptr<QTcpSocket> reader(server.nextPendingConnection());
        int received = 0;
        while (reader && received < kMessages) {
            const protocol::Command command = protocol::nextCommand(reader.get());
            if (command.command == protocol::kHighResolutionWaveChunk) {
                ++received;
                bytes += protocol::kHeaderSize + command.payload.size();
            } else if (!reader->waitForReadyRead(kLimitMs)) {
                break;
            }
        }
        if (reader)
            reader->disconnectFromHost();
        sender.join();
        if (received < kMessages) {
            state.SkipWithError("messages lost");
            return;
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_FramingOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

namespace
{

// The checksum alone, per 64 KB message: the framing's own cost.
void BM_Checksum64K(benchmark::State& state)
{
    const QByteArray chunk(64 * 1024, 'w');
    for (auto _ : state)
        benchmark::DoNotOptimize(ulvoOfflineAnalysisProtocol::checksum(chunk));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * chunk.size());
}
BENCHMARK(BM_Checksum64K);

} // namespace
