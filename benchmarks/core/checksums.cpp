// Utilities: CRC-32 throughput over one 8 MiB buffer (the running CRC fed in
// the 4096-byte pieces the scripts use, and the whole-buffer path of file
// checksums), a file checksum through the file system, and memcpy of the same
// buffer measured in the same run as the reference.
#include "ulvo/checksums.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace
{

constexpr std::size_t kBufferSize = 8 * 1024 * 1024;

const std::vector<unsigned char>& buffer()
{
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> bytes(kBufferSize);
        std::mt19937 random(42);
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(random());
        return bytes;
    }();
    return data;
}

void BM_Memcpy(benchmark::State& state)
{
    const auto& source = buffer();
    std::vector<unsigned char> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_Memcpy);

void BM_RunningCrcIn4KPieces(benchmark::State& state)
{
    const auto& data = buffer();
    const ulvoUtils::KestromCRC crc32;
    for (auto _ : state) {
        std::uint32_t crc = 0;
        for (std::size_t offset = 0; offset < data.size(); offset += 4096)
            crc32.updateCrc(crc, data.data() + offset, 4096);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_RunningCrcIn4KPieces);

void BM_WholeBufferCrc(benchmark::State& state)
{
    const auto& data = buffer();
    for (auto _ : state) {
        const std::uint32_t crc = ~ulvoUtils::detail::crc32Update(0xFFFFFFFFu, data.data(), data.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_WholeBufferCrc);

// Through QFile from the page cache: what the export's "already there" test costs.
void BM_FileCrc(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("payload.bin");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the payload file");
            return;
        }
        file.write(reinterpret_cast<const char*>(buffer().data()), static_cast<qint64>(buffer().size()));
    }
    for (auto _ : state) {
        QFile file(path);
        const ulvoUtils::Crc32 crc(file);
        if (!crc.hasValue()) {
            state.SkipWithError("checksum failed");
            return;
        }
        benchmark::DoNotOptimize(crc.value());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer().size()));
}
BENCHMARK(BM_FileCrc);

} // namespace
