#include "state/state.h"

#include "ulvo/refcounted.h"

#include <QMutex>

// One page of state memory, kept by the allocator record.
class StateAllocator::Page : public ulvo::refcounted
{
public:
    Page()
        : data(new char[kPageSize])
    {
    }
    ~Page() override { delete[] data; }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    std::int32_t used = 0;
    char* data;
    std::int32_t capacity = kPageSize;
};

struct StateAllocator::Record {
    QMutex mutex;
    ulvo::refptr<Page> page;
};

StateAllocator::Record* StateAllocator::_globalAllocator = nullptr;

void StateAllocator::initialize()
{
    if (_globalAllocator)
        return;
    auto* record = new Record;
    record->page = ulvo::refptr<Page>(new Page);
    _globalAllocator = record;
}

void StateAllocator::deinitialize()
{
    Record* record = _globalAllocator;
    _globalAllocator = nullptr;
    if (!record)
        return;
    // The last reference goes now, so the page is freed at once rather than
    // waiting on a collector that may already be gone.
    Page* page = record->page.detach();
    if (page)
        page->releaseNow();
    delete record;
}

bool StateAllocator::isInitialized() noexcept
{
    return _globalAllocator != nullptr;
}

int StateAllocator::currentPageCapacity() noexcept
{
    Record* record = _globalAllocator;
    if (!record)
        return 0;
    QMutexLocker locker(&record->mutex);
    return record->page ? record->page->capacity : 0;
}
