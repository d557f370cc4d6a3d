#include "playback/deck/source/streamingsemaphore.h"

#include <cerrno>
#include <ctime>
#include <stdexcept>

StreamingSemaphore::StreamingSemaphore()
{
    if (sem_init(&m_semaphore, 0, 0) != 0)
        throw std::runtime_error("sem_init failed");
}

StreamingSemaphore::~StreamingSemaphore()
{
    sem_destroy(&m_semaphore);
}

void StreamingSemaphore::post() noexcept
{
    // Fails only past SEM_VALUE_MAX counts, when a waiter is due anyway.
    (void)sem_post(&m_semaphore);
}

void StreamingSemaphore::wait() noexcept
{
    while (sem_wait(&m_semaphore) != 0 && errno == EINTR) { }
}

bool StreamingSemaphore::waitFor(int ms) noexcept
{
    timespec until {};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    int rc = 0;
    while ((rc = sem_timedwait(&m_semaphore, &until)) != 0 && errno == EINTR) { }
    return rc == 0;
}
