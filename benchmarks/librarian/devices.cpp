// Opening libraries: the computer's library with all its mirrors as the
// default device, and a drive's library (with its Serato mirror), each into
// a fresh Librarian. The files exist already; only opening is timed.
#include "librarianbench.h"

#include <benchmark/benchmark.h>

namespace librarianbench
{
namespace
{

void BM_OpenDefaultDeviceWithMirrors(benchmark::State& state)
{
    Setting setting;
    Setting::newLibrarian()->addDefaultDevice(setting.libraryFolder());
    for (auto _ : state) {
        state.PauseTiming();
        auto librarian = Setting::newLibrarian();
        state.ResumeTiming();
        benchmark::DoNotOptimize(librarian->addDefaultDevice(setting.libraryFolder()));
        state.PauseTiming();
        librarian.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenDefaultDeviceWithMirrors)->Unit(benchmark::kMillisecond);

void BM_OpenDrive(benchmark::State& state)
{
    Setting setting;
    const std::string usb = setting.drive("USB");
    Setting::newLibrarian()->findOrCreateDeviceForPath(usb, true);
    for (auto _ : state) {
        state.PauseTiming();
        auto librarian = Setting::newLibrarian();
        state.ResumeTiming();
        benchmark::DoNotOptimize(librarian->findOrCreateDeviceForPath(usb, false));
        state.PauseTiming();
        librarian.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenDrive)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace librarianbench
