#pragma once
// The scheduling of audio threads: SCHED_FIFO at kAudioThreadPriority where
// the system allows it. Refusal is not fatal: the thread runs on with the
// time-shared policy and its device logs the refusal once.

namespace ulvoAudio
{

inline constexpr int kAudioThreadPriority = 80;

// Puts the calling thread on SCHED_FIFO at `priority`; false when refused.
// A system call only: safe on an audio thread.
bool makeCurrentThreadRealtime(int priority = kAudioThreadPriority) noexcept;

// Asks the kernel to wake the calling thread's timed sleeps without the
// default slack (50 µs for time-shared threads); false when refused.
bool useFineTimerSlack() noexcept;

} // namespace ulvoAudio
