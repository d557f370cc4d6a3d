#include "filesizereader.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <exception>

namespace librarian::migration
{

namespace
{

// How often a waiting caller looks at the stop.
constexpr std::chrono::milliseconds kStopCheck(50);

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

FileSizeReader::State::State(std::vector<std::string> names, const DatabaseInterruptor& interruptor)
    : files(std::move(names))
    , stop(interruptor)
    , sizes(files.size(), -1)
    , done((files.size() + kFilesPerRun - 1) / kFilesPerRun, 0)
{
}

FileSizeReader::FileSizeReader(std::vector<std::string> files, const DatabaseInterruptor& stop)
    : _state(std::make_shared<State>(std::move(files), stop))
    , _runs(_state->done.size())
{
    if (_runs < 2)
        return;
    const unsigned count = std::min<unsigned>(
        kMostThreads, std::max(1u, std::min(std::thread::hardware_concurrency(), static_cast<unsigned>(_runs))));
    try {
        _threads.reserve(count);
        for (unsigned i = 0; i < count; ++i)
            _threads.emplace_back([state = _state, runs = _runs] { work(state, runs); });
    } catch (const std::exception&) {
        // The threads started do the work; with none the caller does.
    }
}

FileSizeReader::~FileSizeReader()
{
    quit();
    // A thread may be held in a stat; it ends on its own with the shared
    // state.
    for (std::thread& thread : _threads)
        thread.detach();
}

std::size_t FileSizeReader::last(std::size_t run) const
{
    return std::min(first(run) + kFilesPerRun, _state->files.size());
}

long long FileSizeReader::size(std::size_t file) const
{
    return _state->sizes[file];
}

void FileSizeReader::quit()
{
    {
        const std::lock_guard<std::mutex> lock(_state->mutex);
        _state->quit = true;
    }
    _state->changed.notify_all();
}

bool FileSizeReader::waitFor(std::size_t run)
{
    State& state = *_state;
    if (state.quit || state.stop.wasInterrupted()) {
        quit();
        return false;
    }
    if (_threads.empty()) {
        if (readRun(state, first(run), last(run)))
            return true;
        quit();
        return false;
    }
    std::unique_lock<std::mutex> lock(state.mutex);
    while (!state.changed.wait_for(lock, kStopCheck, [&] { return state.done[run] != 0 || state.quit; })) {
        if (state.stop.wasInterrupted()) {
            lock.unlock();
            quit();
            return false;
        }
    }
    return state.done[run] != 0;
}

void FileSizeReader::work(const std::shared_ptr<State>& state, std::size_t runs)
{
    for (;;) {
        const std::size_t run = state->next.fetch_add(1);
        if (run >= runs)
            return;
        const bool read = readRun(*state, run * kFilesPerRun, std::min((run + 1) * kFilesPerRun, state->files.size()));
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            if (read)
                state->done[run] = 1;
            else
                state->quit = true; // the caller hears the stop at once
        }
        state->changed.notify_all();
        if (!read)
            return;
    }
}

bool FileSizeReader::readRun(State& state, std::size_t first, std::size_t last)
{
    for (std::size_t i = first; i < last; ++i) {
        // A stat on a hung network path may take long.
        if (state.quit || state.stop.wasInterrupted())
            return false;
        state.sizes[i] = regularFileSize(state.files[i]);
    }
    return true;
}

} // namespace librarian::migration
