// Loading a colour scheme sets every colour property of the interface at once
// (skin start, scheme changes): loading the built-in Default scheme (361
// colours) should take at most 3 ms and at most 3 times as long as setting
// the same colours through their translators, measured in the same run.
// Also: parsing the file alone, and recording one frame time of the meter
// (on the render thread: no allocation).
#include "VantorResources.h"
#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"
#include "gui/FrameTimeRecorder.h"
#include "gui/SchemeFile.h"
#include "gui/VantorScheme.h"

#include "state/statemap.h"
#include "state/translators/colortranslator.h"

#include "ulvo/realtimescope.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <vector>

namespace
{

const char* const kDefaultScheme = ":/Skins/KS05/Schemes/Default.scheme";

// The program's identity and a settings store and user folder of the run's own.
class Environment
{
public:
    static Environment& get()
    {
        static Environment environment;
        return environment;
    }

private:
    Environment()
    {
        qputenv("XDG_DATA_HOME", m_folder.filePath("data").toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.filePath("config"));
        // Offscreen, since the interface's loading benchmark shows a window in the same run.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QCoreApplication::instance())
            m_application = std::make_unique<QGuiApplication>(m_argc, m_argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Trelmark"));
        QCoreApplication::setApplicationName(QStringLiteral("Solvane"));
        initVantorResources();
    }

    QTemporaryDir m_folder;
    int m_argc = 1;
    char m_name[8] = "bench";
    char* m_argv[2] = { m_name, nullptr };
    std::unique_ptr<QGuiApplication> m_application;
};

// The interface's nodes with the Default scheme loaded once.
struct Interface {
    Interface()
    {
        Environment::get();
        map = ulvo::refptr<VantorStateMap>(new VantorStateMap(new VantorTranslatorFactory));
        map->captureIdleThreadId();
        gui = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "GUI", map.get(), false));
        skin = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(gui.get(), "Skin", map.get(), true));
        scheme = ulvo::refptr<VantorScheme>(new VantorScheme(skin.get(), map.get(), QStringLiteral(":/Skins/KS05")));
        QFile file(QString::fromLatin1(kDefaultScheme));
        file.open(QIODevice::ReadOnly);
        bytes = file.readAll();
        entries
            = SchemeFile::parse(bytes, QStringLiteral("Default.scheme")).value_or(std::vector<SchemeFile::Entry> {});
        for (const SchemeFile::Entry& entry : entries) {
            const ulvo::refptr<Property> property = map->findProperty(entry.key.toStdString());
            holders.push_back(property->translator());
            colours.push_back(qobject_cast<ColorTranslator*>(holders.back().get()));
        }
    }

    // The reference: the same colours set through their translators.
    void setThroughTranslators()
    {
        for (std::size_t i = 0; i < colours.size(); ++i)
            colours[i]->setString(entries[i].value);
    }

    ulvo::refptr<VantorStateMap> map;
    ulvo::refptr<RefcountedStateNode> gui;
    ulvo::refptr<RefcountedStateNode> skin;
    ulvo::refptr<VantorScheme> scheme;
    QByteArray bytes;
    std::vector<SchemeFile::Entry> entries;
    std::vector<ulvo::refptr<Translator>> holders;
    std::vector<ColorTranslator*> colours;
};

void BM_LoadDefaultScheme(benchmark::State& state)
{
    Interface interface;
    for (auto _ : state) {
        if (!interface.scheme->load())
            state.SkipWithError("the Default scheme did not load");
    }
    state.counters["colours"] = double(interface.entries.size());
}
BENCHMARK(BM_LoadDefaultScheme)->Unit(benchmark::kMicrosecond);

void BM_SetDefaultColoursThroughTranslatorsReference(benchmark::State& state)
{
    Interface interface;
    for (auto _ : state)
        interface.setThroughTranslators();
    state.counters["colours"] = double(interface.colours.size());
}
BENCHMARK(BM_SetDefaultColoursThroughTranslatorsReference)->Unit(benchmark::kMicrosecond);

// Both in one run, alternating: the load's time over the reference's.
void BM_LoadAgainstReference(benchmark::State& state)
{
    Interface interface;
    using Clock = std::chrono::steady_clock;
    Clock::duration load {};
    Clock::duration reference {};
    for (auto _ : state) {
        const auto start = Clock::now();
        interface.scheme->load();
        const auto middle = Clock::now();
        interface.setThroughTranslators();
        const auto end = Clock::now();
        load += middle - start;
        reference += end - middle;
    }
    const double loadMs = std::chrono::duration<double, std::milli>(load).count() / double(state.iterations());
    const double referenceMs
        = std::chrono::duration<double, std::milli>(reference).count() / double(state.iterations());
    state.counters["load_ms"] = loadMs;
    state.counters["reference_ms"] = referenceMs;
    state.counters["ratio"] = referenceMs > 0.0 ? loadMs / referenceMs : 0.0;
}
BENCHMARK(BM_LoadAgainstReference)->Unit(benchmark::kMicrosecond);

void BM_ParseDefaultScheme(benchmark::State& state)
{
    Interface interface;
    for (auto _ : state)
        benchmark::DoNotOptimize(SchemeFile::parse(interface.bytes, QStringLiteral("Default.scheme")));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * interface.bytes.size());
}
BENCHMARK(BM_ParseDefaultScheme)->Unit(benchmark::kMicrosecond);

void BM_RecordFrameTime(benchmark::State& state)
{
    FrameTimeRecorder recorder(1000);
    std::vector<double> batch;
    batch.reserve(1000);
    long allocations = 0;
    double value = 0.0;
    for (auto _ : state) {
        ulvo::RealtimeScope scope;
        for (int i = 0; i < 1000; ++i)
            recorder.record(value += 0.001);
        allocations += scope.counts().allocations;
        state.PauseTiming();
        while (recorder.takeFullBatch(batch)) { }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 1000);
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(BM_RecordFrameTime);

} // namespace
