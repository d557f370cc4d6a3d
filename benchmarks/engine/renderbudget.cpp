// The engine's blocks as a user renders them: enginetool render (the whole
// engine headless, offline over the null device) with 1, 2 and 4 key-locked
// track decks (tempo 126 over 120 BPM grids) looping 1, 2, 2 and 4 beats for
// 60 seconds, alone and through five bank effects with every channel sending
// to both banks. Counters: each callback's thread CPU time (mean, 99.9th
// percentile, worst, in ms), the worst as a share of the 11.6 ms period, the
// blocks over half of it, the wraps primed ahead, and the decks' stretch
// steps per block (mostSteps, the most in one block; manySteps, the blocks
// that ran more than the fewest every block would run were they spread
// evenly).
// BM_RenderBlocksOfJumpingKeyLockedDecks: four decks through the five
// effects also jumping inside their loops (a jump nobody foresaw every
// 0.37 s), in blocks of 512, 256, 128 and 64 frames, each beside its period
// (periodMs) in the same run.

#include "testsupport/besideprogram.h"
#include "testsupport/loopingdecks.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{

// Four 60-second tracks made once by sox.
class BudgetTracks
{
public:
    static const BudgetTracks& get()
    {
        static const BudgetTracks tracks;
        return tracks;
    }
    QString path(int k) const { return m_folder.filePath(QStringLiteral("t%1.wav").arg(k)); }
    QString folder() const { return m_folder.path(); }

private:
    BudgetTracks()
    {
        for (int k = 1; k <= 4; ++k) {
            if (!testsupport::makeLoopingTrack(path(k), k, 60.0)) {
                std::fprintf(stderr, "benchmark: sox could not make %s\n", qPrintable(path(k)));
                std::exit(1);
            }
        }
    }
    QTemporaryDir m_folder;
};

QJsonObject renderLoopingDecks(int decks, bool effects, bool jumps = false, int block = 512)
{
    const BudgetTracks& tracks = BudgetTracks::get();
    const QString out = QDir(tracks.folder())
                            .filePath(QStringLiteral("out-%1-%2-%3-%4").arg(decks).arg(effects).arg(jumps).arg(block));
    QDir(out).removeRecursively();
    (void)QDir().mkpath(out + "/user");
    const QString script = testsupport::loopingDecksScript(decks, effects, jumps);
    QStringList args { "render", "--user-data", out + "/user", "--decks", "4", "--rate", "44100", "--block",
        QString::number(block), "--seconds", "60", "--out", out, "--json", "--script", out + "/script" };
    if (effects)
        args << "--all-mixer";
    QFile file(out + "/script");
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0)
        return {};
    file.close();
    for (int k = 1; k <= decks; ++k)
        args << "--deck" << QStringLiteral("%1=%2,120").arg(k).arg(tracks.path(k));
    QProcess p;
    p.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The counters of a render's callbacks and decks.
void countRender(benchmark::State& state, const QJsonObject& json)
{
    const QJsonObject c = json["callback"].toObject();
    if (c.isEmpty()) {
        state.SkipWithError("the render failed");
        return;
    }
    state.counters["periodMs"] = c["periodMs"].toDouble();
    state.counters["meanMs"] = c["meanCpuMs"].toDouble();
    state.counters["p999Ms"] = c["p999CpuMs"].toDouble();
    state.counters["worstMs"] = c["worstCpuMs"].toDouble();
    state.counters["worstOfPeriod"] = c["worstOfPeriod"].toDouble();
    state.counters["overHalf"] = c["overHalfPeriod"].toDouble();
    double restarts = 0.0;
    double primed = 0.0;
    double fallback = 0.0;
    const QJsonObject all = json["decks"].toObject();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject s = it.value().toObject()["stretcher"].toObject();
        restarts += s["restarts"].toDouble();
        primed += s["primedRestarts"].toDouble();
        fallback += s["fallbackFrames"].toDouble();
    }
    state.counters["restarts"] = restarts;
    state.counters["primed"] = primed;
    state.counters["unstretchedFrames"] = fallback;
    const QJsonObject steps = json["stretchSteps"].toObject();
    const QJsonArray blocksWith = steps["blocksWith"].toArray();
    double blocks = 0.0;
    double total = 0.0;
    for (int n = 0; n < blocksWith.size(); ++n) {
        blocks += blocksWith[n].toDouble();
        total += n * blocksWith[n].toDouble();
    }
    const int even = blocks > 0.0 ? static_cast<int>(std::ceil(total / blocks)) : 0;
    double many = 0.0;
    for (int n = even + 1; n < blocksWith.size(); ++n)
        many += blocksWith[n].toDouble();
    state.counters["mostSteps"] = steps["most"].toDouble();
    state.counters["manySteps"] = many;
    const QJsonObject realtime = json["realtime"].toObject();
    state.counters["allocations"] = realtime["allocations"].toDouble();
    state.counters["lockWaits"] = realtime["lockWaits"].toDouble();
}

void BM_RenderBlocksOfLoopingKeyLockedDecks(benchmark::State& state)
{
    const int decks = static_cast<int>(state.range(0));
    const bool effects = state.range(1) != 0;
    QJsonObject json;
    for (auto _ : state)
        json = renderLoopingDecks(decks, effects);
    countRender(state, json);
}
BENCHMARK(BM_RenderBlocksOfLoopingKeyLockedDecks)
    ->ArgsProduct({ { 1, 2, 4 }, { 0, 1 } })
    ->ArgNames({ "decks", "effects" })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_RenderBlocksOfJumpingKeyLockedDecks(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    QJsonObject json;
    for (auto _ : state)
        json = renderLoopingDecks(4, true, true, block);
    countRender(state, json);
}
BENCHMARK(BM_RenderBlocksOfJumpingKeyLockedDecks)
    ->Arg(512)
    ->Arg(256)
    ->Arg(128)
    ->Arg(64)
    ->ArgName("block")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
