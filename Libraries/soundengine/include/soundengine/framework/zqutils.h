#pragma once
// The sound engine's byte-order functions, performance-counter shim, sample
// conversions between 16/24-bit integers and floats, and its random numbers
// over the owner's ZqRandom. All work on caller memory and allocate, lock and
// log nothing, so the audio thread may use them.

#include "soundengine/dsp/zqrandom.h"

#include <cstdint>

// In place; a count of 0 or less does nothing.
struct ByteSwap {
    static void swap(void* p, long n);
    // Reverses the 2 bytes and answers the result as a signed 16-bit value.
    static int swapShort(void* p);
    static int swapInt(void* p);
    static void swapVector16(short* p, int count);
    static void swapNshorts(short* p, long count);
    static void swapVector32(float* p, int count);
    static void swapNints(int* p, int count);
    static void swapNfloats(float* p, long count);
};

struct ZqCPUInfo {
    unsigned char initialised = 0;
};
extern ZqCPUInfo g_CPUInfo;
void ZqInitCPUInfo();
// Ticks per second (a tick is a nanosecond).
std::int64_t ZqQueryPerformanceFrequency();
// The monotonic clock in ticks (nanoseconds), for the instance's render-time guard.
std::int64_t ZqQueryPerformanceCounter();

// Uniform in [0, 1) and in [-1, 1) from the owner's generator (no lock, the
// same sequence for the same seed); never the process's rand().
float unipolarRandom(ZqRandom& random) noexcept;
float bipolarRandom(ZqRandom& random) noexcept;

// Stride: the distance between consecutive outputs, in floats.
struct VectorUtils {
    static void int16ToFloat(float* out, const short* in, int count, int stride = 1);
    static void int16AddToFloat(float* out, const short* in, int count, int stride = 1);
    // Packed two's-complement 24-bit samples, most significant byte first when big-endian.
    static void int24ToFloat(float* out, const unsigned char* in, int count, bool bigEndian, int stride = 1);
    static void int24AddToFloat(float* out, const unsigned char* in, int count, bool bigEndian, int stride = 1);
    // False at the first non-zero sample finer than 1e-7 (below the 24-bit step).
    static bool floatContains24bitData(const float* in, int count);
    // Little-endian 24-bit samples; with dither a first-order high-passed
    // random dither of at most one step, drawn from `random` (a generator of
    // the calling thread's own when null). The fourth argument has no effect.
    static void floatToInt24(
        unsigned char* out, const float* in, int count, bool, bool dither, ZqRandom* random = nullptr);
};
