#include "soundengine/framework/zqutils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

ZqCPUInfo g_CPUInfo;

void ByteSwap::swap(void* p, long n)
{
    if (!p || n <= 0)
        return;
    auto* bytes = static_cast<unsigned char*>(p);
    std::reverse(bytes, bytes + n);
}

int ByteSwap::swapShort(void* p)
{
    swap(p, 2);
    std::int16_t value = 0;
    std::memcpy(&value, p, 2);
    return value;
}

int ByteSwap::swapInt(void* p)
{
    swap(p, 4);
    std::int32_t value = 0;
    std::memcpy(&value, p, 4);
    return value;
}

void ByteSwap::swapVector16(short* p, int count)
{
    for (int i = 0; i < count; ++i)
        swap(p + i, 2);
}

void ByteSwap::swapNshorts(short* p, long count)
{
    for (long i = 0; i < count; ++i)
        swap(p + i, 2);
}

void ByteSwap::swapVector32(float* p, int count)
{
    for (int i = 0; i < count; ++i)
        swap(p + i, 4);
}

void ByteSwap::swapNints(int* p, int count)
{
    for (int i = 0; i < count; ++i)
        swap(p + i, 4);
}

void ByteSwap::swapNfloats(float* p, long count)
{
    for (long i = 0; i < count; ++i)
        swap(p + i, 4);
}

void ZqInitCPUInfo()
{
    g_CPUInfo.initialised = 1;
}

std::int64_t ZqQueryPerformanceFrequency()
{
    return 1000000000;
}

std::int64_t ZqQueryPerformanceCounter()
{
    // The monotonic clock, read without a system call or a lock on this platform.
    timespec now {};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

float unipolarRandom(ZqRandom& random) noexcept
{
    return static_cast<float>(random.next() >> 8) * (1.0f / 16777216.0f);
}

float bipolarRandom(ZqRandom& random) noexcept
{
    return unipolarRandom(random) * 2.0f - 1.0f;
}

namespace
{

constexpr float kScale15 = 1.0f / 32768.0f;
constexpr float kScale23 = 1.0f / 8388608.0f;

int int24At(const unsigned char* p, bool bigEndian)
{
    const int value = bigEndian ? (p[0] << 16) | (p[1] << 8) | p[2] : p[0] | (p[1] << 8) | (p[2] << 16);
    return value & 0x800000 ? value - 0x1000000 : value;
}

} // namespace

void VectorUtils::int16ToFloat(float* out, const short* in, int count, int stride)
{
    for (int i = 0; i < count; ++i)
        out[static_cast<long>(i) * stride] = static_cast<float>(in[i]) * kScale15;
}

void VectorUtils::int16AddToFloat(float* out, const short* in, int count, int stride)
{
    for (int i = 0; i < count; ++i)
        out[static_cast<long>(i) * stride] += static_cast<float>(in[i]) * kScale15;
}

void VectorUtils::int24ToFloat(float* out, const unsigned char* in, int count, bool bigEndian, int stride)
{
    for (int i = 0; i < count; ++i)
        out[static_cast<long>(i) * stride] = static_cast<float>(int24At(in + 3L * i, bigEndian)) * kScale23;
}

void VectorUtils::int24AddToFloat(float* out, const unsigned char* in, int count, bool bigEndian, int stride)
{
    for (int i = 0; i < count; ++i)
        out[static_cast<long>(i) * stride] += static_cast<float>(int24At(in + 3L * i, bigEndian)) * kScale23;
}

bool VectorUtils::floatContains24bitData(const float* in, int count)
{
    for (int i = 0; i < count; ++i) {
        if (in[i] != 0.0f && std::fabs(in[i]) < 1e-7f)
            return false;
    }
    return true;
}

void VectorUtils::floatToInt24(unsigned char* out, const float* in, int count, bool, bool dither, ZqRandom* random)
{
    thread_local ZqRandom ownRandom;
    ZqRandom& generator = random ? *random : ownRandom;
    float previous = 0.0f;
    for (int i = 0; i < count; ++i) {
        double v = static_cast<double>(in[i]) * 8388608.0;
        if (dither) {
            const float r = unipolarRandom(generator);
            v += static_cast<double>(r) - static_cast<double>(previous);
            previous = r;
        }
        long t = 0;
        if (v >= 0.0 || std::isnan(v)) {
            t = std::isnan(v) ? 0 : static_cast<long>(std::min(std::trunc(v), 8388607.0));
        } else {
            const double truncated = std::trunc(v);
            t = truncated < -8388607.0 ? -8388608 : static_cast<long>(truncated) - 1;
        }
        out[3L * i] = static_cast<unsigned char>(t & 0xFF);
        out[3L * i + 1] = static_cast<unsigned char>((t >> 8) & 0xFF);
        out[3L * i + 2] = static_cast<unsigned char>((t >> 16) & 0xFF);
    }
}
