// The configuration file: reading one of 10 000 lines (comments, entries,
// blank lines) into a state map (target: under 50 ms).
#include "ConfigurationFile.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

namespace
{

constexpr int kLines = 10000;

void BM_ReadConfigurationFile10000Lines(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Configuration.txt");
    {
        QByteArray text;
        for (int i = 0; i < kLines; ++i) {
            if (i % 10 == 0)
                text += "# section " + QByteArray::number(i) + "\n";
            else if (i % 10 == 5)
                text += "\n";
            else
                text += "/Configuration/Key" + QByteArray::number(i) + "   value of " + QByteArray::number(i) + "\n";
        }
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            state.SkipWithError("cannot write the file");
    }
    for (auto _ : state) {
        ulvo::refptr<VantorStateMap> map(new VantorStateMap(new VantorTranslatorFactory));
        map->captureIdleThreadId();
        if (!ConfigurationFile::readStateMapTextFile(file, map.get(), QString()))
            state.SkipWithError("read failed");
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReadConfigurationFile10000Lines)->Unit(benchmark::kMillisecond);

} // namespace
