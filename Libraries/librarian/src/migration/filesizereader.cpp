#include "filesizereader.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace librarian::migration
{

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

FileSizeReader::FileSizeReader(const std::vector<std::string>& files, const DatabaseInterruptor& stop)
    : _files(files)
    , _stop(stop)
    , _sizes(files.size(), -1)
    , _runs((files.size() + kFilesPerRun - 1) / kFilesPerRun)
    , _done(_runs, 0)
{
    if (_runs < 2)
        return;
    const unsigned count = std::min<unsigned>(
        kMostThreads, std::max(1u, std::min(std::thread::hardware_concurrency(), static_cast<unsigned>(_runs))));
    try {
        for (unsigned i = 0; i < count; ++i)
            _threads.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // The threads started do the work; with none the caller does.
    }
}

FileSizeReader::~FileSizeReader()
{
    _quit = true;
    for (std::thread& thread : _threads)
        thread.join();
}

std::size_t FileSizeReader::last(std::size_t run) const
{
    return std::min(first(run) + kFilesPerRun, _files.size());
}

bool FileSizeReader::waitFor(std::size_t run)
{
    if (_threads.empty())
        return readRun(run);
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [&] { return _done[run] != 0 || _stopped; });
    return _done[run] != 0;
}

void FileSizeReader::work()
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

bool FileSizeReader::readRun(std::size_t run)
{
    for (std::size_t i = first(run); i < last(run); ++i) {
        // A stat on a hung network path may take long.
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

} // namespace librarian::migration
