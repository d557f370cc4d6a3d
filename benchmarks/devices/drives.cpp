// How soon a mounted drive is told: tmpfs mounts below a temporary device
// root, made by a child in a user and mount namespace of its own (no root
// needed), from the mount request to the hot plugger's StorageDeviceAdded;
// against a bare poll() on the same mount table woken by the kernel in the
// same run (what no watcher can beat), and against the budget of 100 ms (a
// stick a DJ plugs in shows at once).
#include "devices/testing/mountnamespace.h"
#include "devices/ulvodevicehotplugger.h"

#include "ulvo/pathutils.h"

#include "../ownedapplication.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;
constexpr int kCycles = 40;
constexpr double kBudgetMs = 100;

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

// Waits for the next notice of one kind and path.
class Waiter : public ulvoDeviceHotPluggerObserver
{
public:
    void expect(int kind, const QString& path)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_kind = kind;
        m_path = path;
        m_seen = false;
    }
    bool wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_seen; });
    }
    void notifyDeviceChanged(int kind, const QString& path) override
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (kind != m_kind || path != m_path)
                return;
            m_seen = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_kind = -1;
    QString m_path;
    bool m_seen = false;
};

// The kernel's own notice: poll() on the table, woken by POLLPRI.
double bareNoticeMs(testsupport::MountNamespace& space, const QString& target)
{
    const int fd = ::open(space.mountInfoPath().toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    pollfd entry { fd, POLLPRI, 0 };
    (void)::poll(&entry, 1, 0); // takes the table's present state as seen
    const Clock::time_point start = Clock::now();
    std::thread mounter([&] { space.mountTmpfs(target); });
    entry.revents = 0;
    const int woken = ::poll(&entry, 1, 5000);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    mounter.join();
    ::close(fd);
    space.unmount(target);
    return woken == 1 ? ms : -1;
}

void BM_MountToStorageDeviceAdded(benchmark::State& state)
{
    testsupport::MountNamespace space;
    if (!space.isReady()) {
        state.SkipWithError(("needs user and mount namespaces: " + space.error()).c_str());
        return;
    }
    const auto application = bench::ownApplication("bench_devices");
    QTemporaryDir roots;
    QTemporaryDir files;
    ulvoUtils::path::setAdditionalDeviceRoots({ roots.path() });
    ulvoDeviceHotPlugger::Options options;
    options.mountInfoPath = space.mountInfoPath();
    options.udevDataPath = files.path();
    options.byLabelPath = files.filePath(QStringLiteral("by-label"));
    options.busAddress = QStringLiteral("unix:path=") + files.filePath(QStringLiteral("no-bus"));
    std::vector<double> ours;
    std::vector<double> bare;
    {
        ulvoDeviceHotPlugger plugger(options);
        Waiter waiter;
        plugger.addObserver(&waiter);
        for (auto _ : state) {
            for (int i = 0; i < kCycles; ++i) {
                const QString stick = roots.path() + QStringLiteral("/Stick%1").arg(i);
                QDir().mkpath(stick);
                // Outside the device roots: no drive for the hot plugger.
                const QString aside = files.filePath(QStringLiteral("aside"));
                QDir().mkpath(aside);
                const double kernel = bareNoticeMs(space, aside);
                if (kernel >= 0)
                    bare.push_back(kernel);
                waiter.expect(ulvoDeviceHotPluggerObserver::kStorageDeviceAdded, stick);
                const Clock::time_point start = Clock::now();
                if (!space.mountTmpfs(stick) || !waiter.wait()) {
                    state.SkipWithError("a mount was not told within 5 s");
                    break;
                }
                ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                waiter.expect(ulvoDeviceHotPluggerObserver::kStorageDeviceRemoved, stick);
                space.unmount(stick);
                (void)waiter.wait();
            }
        }
        plugger.removeObserver(&waiter);
    }
    ulvoUtils::path::setAdditionalDeviceRoots({});
    const double p99 = percentile(ours, 0.99);
    state.counters["noticeP50Ms"] = percentile(ours, 0.5);
    state.counters["noticeP99Ms"] = p99;
    state.counters["bareNoticeP50Ms"] = percentile(bare, 0.5);
    state.counters["bareNoticeP99Ms"] = percentile(bare, 0.99);
    state.counters["budgetMs"] = kBudgetMs;
    state.counters["p99ShareOfBudget"] = p99 / kBudgetMs;
    state.counters["mounts"] = static_cast<double>(ours.size());
}
BENCHMARK(BM_MountToStorageDeviceAdded)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
