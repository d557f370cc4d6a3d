#pragma once
// The sound engine's own log: ZqLOG(level, format, ...) writes "[Zq] text"
// lines to standard output. Level 0 is always written; any other level only
// when it shares a bit with the mask (ZqLOGEnable): 1 object lifetimes, 4
// patch reading, 32 content loading, 128 sequencers and MIDI files. A line
// is cut at 1022 characters.
//
// Threads. Only the idle thread (the thread that ran the program's static
// initialisation) writes through stdio. Any other thread, the audio thread
// among them, formats into its own stack buffer and hands the line to a
// bounded lock-free ring; the idle thread writes the waiting lines out at
// its next ZqLOG or ZqLOGFlush. Lines that find the ring full are counted and
// dropped. The disabled-level check costs one comparison.

#include <thread>

// Longest text of one line (the terminator not counted).
constexpr int kZqLogLineLength = 1022;

void ZqLOG(int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// Replaces the mask of the levels delivered besides 0.
void ZqLOGEnable(int mask);
int ZqLOGMask();
// Replaces where lines go (ZqLOG_OSX at start); null restores it.
void ZqLOGDestination(void (*destination)(const char*));
// Writes "[Zq] text\n" to standard output.
void ZqLOG_OSX(const char* text);
// Idle thread: hands the lines other threads logged to the destination.
// Answers how many it delivered.
int ZqLOGFlush();
// Lines lost because the ring was full, since start.
long ZqLOGDropped();

// The sound engine's idle thread: taken at static initialisation; tests that
// play the idle side on another thread set it.
class ZqIdleThread
{
public:
    static bool isCurrent() noexcept;
    static std::thread::id id() noexcept;
    static void set(std::thread::id id) noexcept;
};
