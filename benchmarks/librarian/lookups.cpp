// Tracks by universal id over three devices (the computer's library with
// its mirrors and two drives), against asking the library that holds each
// track directly in the same run. The tracks are held meanwhile, as the
// program's views hold what they show. Look-ups per second are reported as
// items_per_second.
#include "librarianbench.h"

#include <benchmark/benchmark.h>

namespace librarianbench
{
namespace
{

constexpr int kTracksPerLibrary = 1000;

class ThreeDevices
{
public:
    ThreeDevices()
    {
        librarian->addDefaultDevice(setting.libraryFolder());
        for (const char* name : { "USB", "SD" })
            librarian->findOrCreateDeviceForPath(setting.drive(name), true);
        for (const auto& device : librarian->getDevices()) {
            const auto library = device->getDatabase(NormalDatabase);
            for (const long long id : Setting::addTracks(library, kTracksPerLibrary)) {
                ids.push_back(id);
                holders.push_back(library);
                held.push_back(library->getTrackByUniversalId(id));
            }
        }
    }

    Setting setting;
    std::shared_ptr<Librarian> librarian = Setting::newLibrarian();
    // Each track's id, its library and the live record.
    std::vector<long long> ids;
    std::vector<std::shared_ptr<Database>> holders;
    std::vector<std::shared_ptr<Track>> held;
};

void BM_TrackByUniversalIdOverThreeDevices(benchmark::State& state)
{
    ThreeDevices devices;
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(devices.librarian->getTrackByUniversalId(devices.ids[next]));
        next = (next + 1) % devices.ids.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackByUniversalIdOverThreeDevices);

void BM_TrackByUniversalIdFromItsLibrary(benchmark::State& state)
{
    ThreeDevices devices;
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(devices.holders[next]->getTrackByUniversalId(devices.ids[next]));
        next = (next + 1) % devices.ids.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackByUniversalIdFromItsLibrary);

} // namespace
} // namespace librarianbench
