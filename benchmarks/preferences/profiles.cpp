// A profile saved to a folder drive and loaded back by the profile node,
// beside a bare QJsonDocument write and read of the same file's data, in
// turns in one run. Aim: both within one interface frame (16 ms), since
// the profile editor saves and loads on the main thread.
#include "../inturns.h"

#include "preferences/PreferencesControl.h"
#include "preferences/PreferencesHome.h"
#include "preferences/ProfilePreferencesControl.h"
#include "preferences/ProfilesControl.h"

#include "state/statemap.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace
{

void BM_SaveAndLoadAProfileBesideABareJsonWriteAndRead(benchmark::State& state)
{
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "bench_preferences";
        static char* argv[] = { name, nullptr };
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    const QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    PreferencesHome::setConfiguration(map.get(), QStringLiteral("desktop"));
    const PreferencesHome built(map.get());
    ProfilePreferencesControl& user = *built.preferences()->profiles()->user();
    const QString drive = home.path() + "/drives/USB";
    const QString profile = drive + "/Korvel Library/user.profile";
    const QString bare = drive + "/Korvel Library/bare.json";
    if (!user.saveProfilePreferences(profile)) {
        state.SkipWithError("the profile could not be written");
        return;
    }
    QJsonObject document;
    {
        QFile in(profile);
        if (in.open(QIODevice::ReadOnly))
            document = QJsonDocument::fromJson(in.readAll()).object();
    }
    bool ok = true;
    const bench::TurnTimes times = bench::timeInTurns(
        state, 4,
        [&] {
            ok = user.saveProfilePreferences(profile) && ok;
            ok = user.loadProfilePreferences(profile) && ok;
        },
        [&] {
            QFile out(bare);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                out.write(QJsonDocument(document).toJson());
            out.close();
            QFile in(bare);
            if (in.open(QIODevice::ReadOnly))
                benchmark::DoNotOptimize(QJsonDocument::fromJson(in.readAll()).object().size());
        });
    if (!ok)
        state.SkipWithError("a save or load failed");
    state.counters["profile_save_load_us"] = times.measuredUs();
    state.counters["bare_json_write_read_us"] = times.baselineUs();
    state.counters["ratio"] = times.ratio();
    state.counters["file_bytes"] = static_cast<double>(QFile(profile).size());
    built.preferences()->prepareExit();
}
BENCHMARK(BM_SaveAndLoadAProfileBesideABareJsonWriteAndRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
