#include "eventcountingfilefactory.h"

#include <unistd.h>

#include <iostream>

namespace migratetool
{

namespace
{

// Passes everything to the file it wraps; writes and syncs are counted.
class CountingFile : public ulvoFile
{
public:
    CountingFile(ulvo::refptr<ulvoFile> file, std::shared_ptr<EventCounter> counter)
        : _file(std::move(file))
        , _counter(std::move(counter))
    {
    }

    const std::string& fileName() const override { return _file->fileName(); }
    bool open(OpenMode mode) override { return _file->open(mode); }
    void close() override { _file->close(); }
    ulvo::refptr<ulvoFile> clone() override
    {
        return ulvo::refptr<ulvoFile>(new CountingFile(_file->clone(), _counter));
    }
    std::int64_t read(char* buffer, std::int64_t count) override { return _file->read(buffer, count); }
    std::int64_t write(const char* buffer, std::int64_t count) override
    {
        if (!_counter->writeAllowed()) {
            _counter->done();
            return failedWrite();
        }
        const std::int64_t written = _file->write(buffer, count);
        _counter->done();
        return written;
    }
    bool seek(std::int64_t position) override { return _file->seek(position); }
    std::int32_t sync() override
    {
        const std::int32_t synced = _file->sync();
        _counter->done();
        return synced;
    }
    std::int32_t flush() override { return _file->flush(); }
    std::int64_t position() const override { return _file->position(); }
    std::int64_t length() const override { return _file->length(); }
    bool canRead() const override { return _file->canRead(); }
    bool canWrite() const override { return _file->canWrite(); }
    bool truncate(std::int64_t length) override { return _file->truncate(length); }
    std::int32_t remove() override { return _file->remove(); }
    ulvoFileLock::LockResult lock(ulvoFileLock::Level level) override { return _file->lock(level); }
    ulvoFileLock::Level getLockLevel() const override { return _file->getLockLevel(); }
    bool eof() const override { return _file->eof(); }
    std::int32_t sectorSize() const override { return _file->sectorSize(); }
    std::int64_t readAt(char* buffer, std::int64_t count, std::int64_t offset) override
    {
        return _file->readAt(buffer, count, offset);
    }
    std::int64_t writeAt(const char* buffer, std::int64_t count, std::int64_t offset) override
    {
        if (!_counter->writeAllowed()) {
            _counter->done();
            return failedWrite();
        }
        const std::int64_t written = _file->writeAt(buffer, count, offset);
        _counter->done();
        return written;
    }
    ulvoFileLock::LockResult lockRange(RangeLock kind, std::int64_t start, std::int64_t length) override
    {
        return _file->lockRange(kind, start, length);
    }
    ulvoFileLock::LockResult testRangeLock(RangeLock kind, std::int64_t start, std::int64_t length) const override
    {
        return _file->testRangeLock(kind, start, length);
    }

private:
    // A short write is a full disk to the file layer; a negative one an I/O
    // error.
    std::int64_t failedWrite() const { return _counter->full() ? 0 : -1; }

    ulvo::refptr<ulvoFile> _file;
    std::shared_ptr<EventCounter> _counter;
};

} // namespace

void EventCounter::done()
{
    const std::uint64_t event = ++_events;
    if (_plan.pauseAt != 0 && event == _plan.pauseAt) {
        std::cerr << "paused at " << event << std::endl;
        for (;;)
            ::pause();
    }
}

bool EventCounter::writeAllowed()
{
    const std::uint64_t write = ++_writes;
    if (_plan.failWritesFrom == 0 || write < _plan.failWritesFrom)
        return true;
    return !_plan.full && write != _plan.failWritesFrom;
}

EventCountingFileFactory::EventCountingFileFactory(std::shared_ptr<EventCounter> counter)
    : ulvoFileFactory(false)
    , _counter(std::move(counter))
{
}

ulvo::refptr<ulvoFile> EventCountingFileFactory::createFile(const std::string& path, bool cache)
{
    return ulvo::refptr<ulvoFile>(new CountingFile(ulvoFileFactory::createFile(path, cache), _counter));
}

} // namespace migratetool
