#pragma once
// Calls a callable again and again while a button is held: optionally at
// once when started, then at the first idle pass at least the start delay of
// engine time later, then at most once per pass and at least a period apart,
// until stopped. A far jump of engine time gives one call, never a burst.
// A receiver of the time service; start and stop may be called from any
// thread (the calls themselves then run there and on the timer's thread).

#include "ulvo/timeservice.h"

#include <atomic>
#include <functional>

namespace Vantor
{
namespace Utils
{

class TimedRepeater : public ulvo::TimeReceiver
{
public:
    // The time service must outlive the repeater.
    TimedRepeater(ulvo::TimeService* timer, std::function<void()> call, double periodSeconds, double startDelaySeconds,
        bool callAtStart);
    ~TimedRepeater() override;
    TimedRepeater(const TimedRepeater&) = delete;
    TimedRepeater& operator=(const TimedRepeater&) = delete;

    // Starting again re-arms the start delay; the repeater is listed once.
    void start();
    void stop();
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }

    void timeUpdate(double time, double delta, ulvo::TimeService* timer) override;

private:
    ulvo::TimeService* const m_timer;
    const std::function<void()> m_call;
    const double m_period;
    const double m_startDelay;
    const bool m_callAtStart;
    std::atomic<double> m_nextDue { 0.0 };
    std::atomic<bool> m_running { false };
};

} // namespace Utils
} // namespace Vantor
