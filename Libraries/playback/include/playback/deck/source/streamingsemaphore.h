#pragma once
// A counting POSIX semaphore: posting is safe from the audio path (no lock,
// no allocation), waiting is for the loader threads.

#include <semaphore.h>

class StreamingSemaphore
{
public:
    StreamingSemaphore();
    ~StreamingSemaphore();
    StreamingSemaphore(const StreamingSemaphore&) = delete;
    StreamingSemaphore& operator=(const StreamingSemaphore&) = delete;

    void post() noexcept;
    void wait() noexcept;
    // True when a count was taken within ms.
    bool waitFor(int ms) noexcept;

private:
    sem_t m_semaphore;
};
