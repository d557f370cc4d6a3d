#include "filesizereader.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace librarian::migration
{

namespace
{

// Runs claimed by the readers one after the other; the caller waits for each
// in order. Without a thread of its own (one run only, or none could be
// started) the caller reads a run itself when it waits for it.
class RunReaders
{
public:
    RunReaders(const std::vector<std::string>& files, const DatabaseInterruptor& stop, std::vector<long long>& sizes)
        : _files(files)
        , _stop(stop)
        , _sizes(sizes)
        , _runs((files.size() + kFilesPerRun - 1) / kFilesPerRun)
        , _done(_runs, 0)
    {
        if (_runs < 2)
            return;
        const unsigned count = std::min<unsigned>(
            kMostSizeReaders, std::max(1u, std::min(std::thread::hardware_concurrency(), static_cast<unsigned>(_runs))));
        try {
            for (unsigned i = 0; i < count; ++i)
                _threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // The threads started do the work; with none the caller does.
        }
    }
    ~RunReaders()
    {
        _quit = true;
        for (std::thread& thread : _threads)
            thread.join();
    }
    RunReaders(const RunReaders&) = delete;
    RunReaders& operator=(const RunReaders&) = delete;

    std::size_t runs() const { return _runs; }
    std::size_t first(std::size_t run) const { return run * kFilesPerRun; }
    std::size_t last(std::size_t run) const { return std::min(first(run) + kFilesPerRun, _files.size()); }

    // True once the run is read, false when the reading stopped first.
    bool waitFor(std::size_t run)
    {
        if (_threads.empty())
            return readRun(run);
        std::unique_lock<std::mutex> lock(_mutex);
        _changed.wait(lock, [&] { return _done[run] != 0 || _stopped; });
        return _done[run] != 0;
    }

private:
    void work()
    {
        for (;;) {
            const std::size_t run = _next.fetch_add(1);
            if (run >= _runs || !readRun(run))
                return;
            {
                const std::lock_guard<std::mutex> lock(_mutex);
                _done[run] = 1;
            }
            _changed.notify_all();
        }
    }
    bool readRun(std::size_t run)
    {
        for (std::size_t i = first(run); i < last(run); ++i) {
            // A stat on a hung network path may take long: a stop is heard
            // between files.
            if (_quit || _stop.wasInterrupted()) {
                {
                    const std::lock_guard<std::mutex> lock(_mutex);
                    _stopped = true;
                }
                _changed.notify_all();
                return false;
            }
            _sizes[i] = regularFileSize(_files[i]);
        }
        return true;
    }

    const std::vector<std::string>& _files;
    const DatabaseInterruptor& _stop;
    std::vector<long long>& _sizes;
    const std::size_t _runs;
    std::atomic<std::size_t> _next { 0 };
    std::atomic<bool> _quit { false };
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<char> _done; // guarded by _mutex, as is _stopped
    bool _stopped = false;
    std::vector<std::thread> _threads;
};

} // namespace

long long regularFileSize(const std::string& file)
{
    if (file.empty())
        return -1;
    struct stat status {
    };
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return static_cast<long long>(status.st_size);
}

EErrorCode readFileSizes(const std::vector<std::string>& files, const DatabaseInterruptor& stop, const FileSizeRun& take)
{
    std::vector<long long> sizes(files.size(), -1);
    RunReaders readers(files, stop, sizes);
    for (std::size_t run = 0; run < readers.runs(); ++run) {
        if (!readers.waitFor(run))
            return Interrupted;
        const EErrorCode taken = take(readers.first(run), readers.last(run), sizes);
        if (taken != Ok)
            return taken;
    }
    return Ok;
}

} // namespace librarian::migration
