#include "devices/linux/audiothreadpriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

namespace ulvoAudio
{

bool makeCurrentThreadRealtime(int priority) noexcept
{
    sched_param parameters {};
    parameters.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
}

bool useFineTimerSlack() noexcept
{
    // 1 ns: the smallest slack the kernel takes (0 would restore the default).
    return prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
}

} // namespace ulvoAudio
