// A sequential read of a 100 MB file of a peer over loopback, through the
// file service and its page cache (a fresh file object each time, so every
// page travels), in turns with `cp` of the same file on the serving side and
// with a plain copy of it over a loopback TCP connection (read from the file
// in 64 KiB blocks, sent, received into one buffer).
// "MBps" beside "aim_MBps" 8: a 50 MB WAV from a player's stick loads within
// the few seconds a DJ waits; "ratio_to_cp" the read's time over cp's;
// "share_of_tcp" the read's rate over the TCP copy's (aim 0.5).
// Argument 1: both ends of the connection without send coalescing, as the
// exchange sets them up; 0: the serving end coalesces, as when it had opened
// the connection and the exchange set the option on accepted connections
// only (each page then waits for the reader's delayed acknowledgement; it
// reads the first 10 MB only, its rate is what counts).
#include "loopbackpair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace
{

constexpr qint64 kFileSize = 100 * 1024 * 1024;

using nfsbench::ensureApplication;

// Seconds a plain copy of the file over a loopback TCP connection takes, or
// a negative value when the connection could not be made.
double tcpCopySeconds(const QString& path)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    std::thread sender([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        QFile file(path);
        if (connection >= 0 && file.open(QIODevice::ReadOnly)) {
            QByteArray block(1 << 16, Qt::Uninitialized);
            for (qint64 got = file.read(block.data(), block.size()); got > 0;
                 got = file.read(block.data(), block.size()))
                for (qint64 sent = 0; sent < got;) {
                    const ssize_t once = ::send(connection, block.constData() + sent, std::size_t(got - sent), 0);
                    if (once <= 0)
                        break;
                    sent += once;
                }
        }
        if (connection >= 0)
            ::close(connection);
    });
    const int receiver = ::socket(AF_INET, SOCK_STREAM, 0);
    std::int64_t received = 0;
    if (receiver >= 0 && ::connect(receiver, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        QByteArray all(int(kFileSize), Qt::Uninitialized);
        for (ssize_t got = 1; got > 0 && received < kFileSize; received += std::max<ssize_t>(got, 0))
            got = ::recv(receiver, all.data() + received, std::size_t(kFileSize - received), 0);
    }
    sender.join();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (receiver >= 0)
        ::close(receiver);
    ::close(listener);
    return received == kFileSize ? seconds : -1;
}

void BM_SequentialReadBesideCp(benchmark::State& state)
{
    ensureApplication();
    QTemporaryDir folder;
    {
        QFile file(folder.filePath(QStringLiteral("big.wav")));
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 31 + 7);
        for (qint64 written = 0; written < kFileSize; written += block.size())
            file.write(block);
    }
    const auto factory = std::make_shared<ulvoFileFactory>(false);
    nfsbench::LoopbackPair pair(factory, state.range(0) != 0);
    pair.b->mountDirectory(QUrl::fromLocalFile(folder.path()), QStringLiteral("Stick"), 1LL << 62);
    for (int i = 0; i < 10000 && !pair.connected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const QUrl url(pair.rootOfB() + QStringLiteral("/Stick/big.wav"));
    double readSeconds = 0;
    double copySeconds = 0;
    double tcpSeconds = 0;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    const std::int64_t toRead = state.range(0) != 0 ? kFileSize : kFileSize / 10;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const ulvo::refptr<ulvoNfsFile> file = pair.a->getFile(url);
        if (!file || file->waitForOpen(10000) != ulvoNfsFile::Open)
            return state.SkipWithError("the file did not open");
        std::int64_t total = 0;
        std::thread reader([&] {
            for (std::int64_t got = 1; got > 0 && total < toRead; total += std::max<std::int64_t>(got, 0))
                got = file->read(std::uint64_t(total), chunk.data(), chunk.size());
        });
        reader.join();
        if (total != toRead)
            return state.SkipWithError("the read came short");
        readSeconds += clock.nsecsElapsed() / 1e9;

        clock.restart();
        QProcess cp;
        cp.start(QStringLiteral("cp"),
            { folder.filePath(QStringLiteral("big.wav")), folder.filePath(QStringLiteral("copy.wav")) });
        cp.waitForFinished(60000);
        copySeconds += clock.nsecsElapsed() / 1e9;
        QFile::remove(folder.filePath(QStringLiteral("copy.wav")));

        const double tcp = tcpCopySeconds(folder.filePath(QStringLiteral("big.wav")));
        if (tcp < 0)
            return state.SkipWithError("the TCP copy failed");
        tcpSeconds += tcp;
    }
    const double runs = double(state.iterations());
    const double readMBps = double(toRead) / (1024.0 * 1024.0) / (readSeconds / runs);
    const double copyMBps = double(kFileSize) / (1024.0 * 1024.0) / (std::max(copySeconds, 1e-9) / runs);
    state.counters["MBps"] = readMBps;
    state.counters["aim_MBps"] = 8;
    state.counters["cp_MBps"] = copyMBps;
    // The read's time over cp's for the same bytes.
    state.counters["ratio_to_cp"] = copyMBps / readMBps;
    const double tcpMBps = double(kFileSize) / (1024.0 * 1024.0) / (std::max(tcpSeconds, 1e-9) / runs);
    state.counters["tcp_MBps"] = tcpMBps;
    state.counters["share_of_tcp"] = readMBps / tcpMBps;
}
BENCHMARK(BM_SequentialReadBesideCp)
    ->ArgName("servingLowDelay")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace
