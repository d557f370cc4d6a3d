// The analyser link, measured in wall-clock time (the work runs in other
// processes), as multiples of real time (the counter realtime_factor):
// - OfflineAnalyzer end to end (framed request, decode, analysis, every chunk
//   back over loopback) on a 60 s mp3 and FLAC, beside FFmpeg decoding the
//   same file to raw samples in the same run;
// - 1 and 4 analysers working at the same time, one file each (the
//   manager's 500 ms dispatch tick is left out: it is latency, not work);
// - framing alone: 64 KB messages with their checksums through a loopback
//   connection, sent by one thread and read by another (bytes_per_second),
//   beside the checksum alone and zlib's CRC-32 of the same bytes.
#include "trackdata/analysisprotocol/analyzerhandshake.h"

#include "library/analysislink/analyzerprogram.h"

#include "trackdata/analysisprotocol/offlineanalysisprotocol.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <memory>
#include <thread>
#include <vector>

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

// One OfflineAnalyzer process, connected and spoken to as the analysis
// manager does, without its 500 ms dispatch tick.
class DirectAnalyzer
{
public:
    explicit DirectAnalyzer(const QString& program)
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(analyzerhandshake::kTokenVariable, QString::fromLatin1(m_token.toHex()));
        m_process.setProcessEnvironment(environment);
        m_process.start(program, { QString::number(m_server.serverPort()) });
        if (!m_server.waitForNewConnection(kLimitMs))
            return;
        m_socket.reset(m_server.nextPendingConnection());
        m_ready = next().command == protocol::kHello;
    }

    ~DirectAnalyzer()
    {
        if (m_socket) {
            protocol::sendQuitMessage(m_socket.get(), 0);
            m_socket->flush();
        }
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

    bool isReady() const { return m_ready; }

    void start(const QString& file)
    {
        protocol::sendStartAnalysisMessage(m_socket.get(), 0, file, AnalysisPreferences());
        m_socket->flush();
    }

    // Reads up to the outcome; true when it is a finish.
    bool awaitFinish()
    {
        for (;;) {
            const protocol::Command command = next();
            if (command.command == protocol::kAnalysisFinished)
                return true;
            if (command.command == protocol::kNoCommand || command.command == protocol::kAnalysisStopped
                || command.command == protocol::kAnalysisError)
                return false;
        }
    }

private:
    protocol::Command next()
    {
        for (;;) {
            const protocol::Command command = protocol::nextCommand(m_socket.get());
            if (command.command != protocol::kNoCommand || !m_socket->waitForReadyRead(kLimitMs))
                return command;
        }
    }

    QTcpServer m_server;
    QProcess m_process;
    std::unique_ptr<QTcpSocket> m_socket;
    const QByteArray m_token = analyzerhandshake::newToken();
    bool m_ready = false;
};

// `count` analysers ready for work; none when one could not start.
std::vector<std::unique_ptr<DirectAnalyzer>> analyzers(int count, benchmark::State& state)
{
    application();
    const QString program = analyzerprogram::find(QStringLiteral("OfflineAnalyzer"));
    std::vector<std::unique_ptr<DirectAnalyzer>> started;
    for (int i = 0; i < count && !program.isEmpty(); ++i) {
        started.push_back(std::make_unique<DirectAnalyzer>(program));
        if (!started.back()->isReady())
            break;
    }
    if (program.isEmpty() || !started.back()->isReady()) {
        state.SkipWithError("OfflineAnalyzer not built or not starting");
        started.clear();
    }
    return started;
}

// Each analyser analyses the file once, all at the same time.
bool analyzeOnEach(std::vector<std::unique_ptr<DirectAnalyzer>>& pool, const QString& file)
{
    for (const auto& analyzer : pool)
        analyzer->start(file);
    bool allFinished = true;
    for (const auto& analyzer : pool)
        allFinished = analyzer->awaitFinish() && allFinished;
    return allFinished;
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
    auto pool = analyzers(1, state);
    if (pool.empty())
        return;
    for (auto _ : state) {
        if (!analyzeOnEach(pool, file)) {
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

// range(0) analysers at the same time, one file each per iteration.
void BM_OfflineAnalyzerPool(benchmark::State& state)
{
    const int processes = static_cast<int>(state.range(0));
    const QString file = LinkMaterial::get().file("mp3");
    auto pool = analyzers(processes, state);
    if (pool.empty())
        return;
    for (auto _ : state) {
        if (!analyzeOnEach(pool, file)) {
            state.SkipWithError("analysis failed");
            return;
        }
    }
    reportRealTime(state, kSeconds * processes);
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

// zlib's CRC-32 of the same bytes (the same value): the reference for what
// the checksum costs.
void BM_Checksum64KZlib(benchmark::State& state)
{
    const QByteArray chunk(64 * 1024, 'w');
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ::crc32(0L, reinterpret_cast<const Bytef*>(chunk.constData()), static_cast<uInt>(chunk.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * chunk.size());
}
BENCHMARK(BM_Checksum64KZlib);

} // namespace
