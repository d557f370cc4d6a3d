// The engine's log, byte order, buffers, strings and sample conversions.
#include "soundengine/framework/zqbuffer.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqutils.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::vector<std::string> g_lines;

void collect(const char* text)
{
    g_lines.emplace_back(text);
}

class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZqLOGFlush();
        g_lines.clear();
        ZqLOGDestination(&collect);
        ZqLOGEnable(0);
    }
    void TearDown() override
    {
        ZqLOGDestination(nullptr);
        ZqLOGEnable(0);
    }
};

TEST_F(LogTest, LevelsAreMaskedAndLinesCut)
{
    ZqLOG(0, "always %d", 1);
    ZqLOG(4, "patch");
    ZqLOGEnable(4);
    ZqLOG(4, "patch %s", "read");
    ZqLOG(32, "content");
    ZqLOGEnable(1 | 4 | 32 | 128);
    ZqLOG(128, "midi");
    ZqLOG(2, "unused level");
    const std::vector<std::string> expected { "always 1", "patch read", "midi" };
    EXPECT_EQ(g_lines, expected);

    const std::string longText(3000, 'x');
    ZqLOG(0, "%s", longText.c_str());
    ASSERT_EQ(g_lines.size(), 4u);
    EXPECT_EQ(g_lines.back().size(), static_cast<size_t>(kZqLogLineLength));
}

TEST_F(LogTest, TheAudioThreadLogsIntoTheRingNeverThroughStdio)
{
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        for (int i = 0; i < 3; ++i)
            ZqLOG(0, "from the audio thread %d", i);
        counts = scope.counts();
    });
    audio.join();
    EXPECT_TRUE(g_lines.empty());
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean());
    }
    EXPECT_EQ(ZqLOGFlush(), 3);
    ASSERT_EQ(g_lines.size(), 3u);
    EXPECT_EQ(g_lines[2], "from the audio thread 2");

    // A full ring drops and counts; the idle thread's next line delivers the rest first.
    const long dropped = ZqLOGDropped();
    std::thread flood([] {
        for (int i = 0; i < 100; ++i)
            ZqLOG(0, "flood %d", i);
    });
    flood.join();
    EXPECT_EQ(ZqLOGDropped() - dropped, 100 - 64);
    g_lines.clear();
    ZqLOG(0, "idle");
    ASSERT_EQ(g_lines.size(), 65u);
    EXPECT_EQ(g_lines.front(), "flood 0");
    EXPECT_EQ(g_lines.back(), "idle");
}

TEST(ZqUtilities, ByteOrder)
{
    unsigned char bytes[] = { 0xFF, 0x7F };
    EXPECT_EQ(ByteSwap::swapShort(bytes), -129);
    EXPECT_EQ(bytes[0], 0x7F);
    EXPECT_EQ(bytes[1], 0xFF);
    unsigned char word[] = { 0, 0, 0, 1 };
    EXPECT_EQ(ByteSwap::swapInt(word), 1);
    EXPECT_EQ(word[0], 1);
    short shorts[] = { 0x0102, 0x0304 };
    ByteSwap::swapVector16(shorts, 2);
    EXPECT_EQ(shorts[1], 0x0403);
    ByteSwap::swapNshorts(shorts, 0);
    EXPECT_EQ(shorts[1], 0x0403);
    int ints[] = { 1 };
    ByteSwap::swapNints(ints, 1);
    EXPECT_EQ(ints[0], 0x01000000);
    ZqInitCPUInfo();
    EXPECT_EQ(g_CPUInfo.initialised, 1);
    EXPECT_EQ(ZqQueryPerformanceFrequency(), 1000000000);
    EXPECT_GT(ZqQueryPerformanceCounter(), 0); // the monotonic clock (the instance tests time it)
}

TEST(ZqUtilities, BufferGrowthAppendsAndReads)
{
    ZqBuffer buffer(16);
    const std::vector<char> twenty(20, 'a');
    buffer.write(twenty.data(), 20);
    EXPECT_EQ(buffer.capacity(), 30);
    buffer.write(twenty.data(), 5);
    EXPECT_EQ(buffer.capacity(), 30);
    buffer.write(twenty.data(), 6);
    EXPECT_EQ(buffer.capacity(), 46);
    EXPECT_EQ(buffer.len(), 31);

    ZqBuffer text(0);
    text.write("abc", 0);
    text.write("de", 0);
    EXPECT_EQ(text.len(), 5);
    EXPECT_STREQ(text.data(), "abcde");
    int length = 0;
    std::unique_ptr<char[]> taken(text.takeData(&length));
    EXPECT_STREQ(taken.get(), "abcde");
    EXPECT_EQ(length, 5);
    EXPECT_EQ(text.takeData(nullptr), nullptr);

    ZqBuffer big(0);
    big.readWriteBigEndian(true);
    big.write(1);
    ASSERT_EQ(big.len(), 4);
    EXPECT_EQ(std::memcmp(big.data(), "\0\0\0\1", 4), 0);
    int pos = 0;
    EXPECT_EQ(big.readInt32(pos), 1);
    EXPECT_EQ(pos, 4);
    ZqBuffer little(0);
    little.write(1);
    EXPECT_EQ(std::memcmp(little.data(), "\1\0\0\0", 4), 0);
    little.write(static_cast<short>(-2));
    little.write(2.5f);
    pos = 4;
    EXPECT_EQ(little.readInt16(pos), -2);
    EXPECT_EQ(little.readFloat(pos), 2.5f);
    pos = little.len() - 3;
    little.readInt32(pos);
    EXPECT_EQ(pos, little.len() - 3);
    char out[8];
    pos = little.len() - 7;
    EXPECT_FALSE(little.read(out, pos, 4, 2));
    EXPECT_EQ(pos, little.len() - 7);
    pos = -1;
    EXPECT_FALSE(little.read(out, pos, 1, 1));

    ZqBuffer resized(8);
    resized.resize(4);
    EXPECT_EQ(resized.capacity(), 8);
    resized.resize(12);
    EXPECT_EQ(resized.capacity(), 12);
    EXPECT_EQ(resized.len(), 12);

    ZqBuffer copied("xyz", 0);
    EXPECT_EQ(copied.len(), 3);
    EXPECT_EQ(copied.capacity(), 6);
    EXPECT_STREQ(copied.data(), "xyz");
}

TEST(ZqUtilities, NumbersAsText)
{
    struct Row {
        float value;
        int precision;
        const char* text;
    };
    const Row rows[]
        = { { 1.5f, 6, "1.5" }, { 100.0f, 6, "100.0" }, { 0.0005f, 2, "5.00e-04" }, { 0.0f, 3, "0.000e+00" },
              { 2.0f, 6, "2.0" }, { 100.0f, 0, "100" }, { 3e9f, 1, "3.0e+09" }, { -0.25f, 4, "-0.25" } };
    for (const Row& row : rows) {
        ZqBuffer buffer(0);
        buffer.print(row.value, row.precision);
        EXPECT_STREQ(buffer.data(), row.text) << row.value;
    }
    ZqBuffer buffer(0);
    buffer.print(-42);
    buffer.print(" ", 0);
    buffer.print(7);
    EXPECT_STREQ(buffer.data(), "-42 7");
}

TEST(ZqUtilities, BlobsAndStrings)
{
    ZqBlob blob;
    blob.set("abc", 0);
    long length = 0;
    ASSERT_NE(blob(length), nullptr);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(blob()[3], '\0');
    blob.set(nullptr, 0);
    EXPECT_EQ(blob(), nullptr);

    char* slot = nullptr;
    zqSetString(&slot, "x", 2);
    EXPECT_STREQ(slot, "x");
    zqSetString(&slot, "", 1);
    EXPECT_EQ(slot, nullptr);
    zqSetString(&slot, "abc", 3); // no terminator inside the block: cut, never read past
    EXPECT_STREQ(slot, "ab");
    zqSetString(&slot, "abc", 0);
    EXPECT_EQ(slot, nullptr);
    long size = 0;
    EXPECT_EQ(zqGetString(nullptr, size), nullptr);
    EXPECT_EQ(size, 0);
    ZqString string;
    string.set("name", 5);
    EXPECT_STREQ(string(size), "name");
    EXPECT_EQ(size, 5);
}

TEST(ZqUtilities, SampleConversions)
{
    const unsigned char minimum[] = { 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F };
    float out[2] = {};
    VectorUtils::int24ToFloat(out, minimum, 2, false);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 8388607.0f / 8388608.0f);
    const unsigned char bigEndian[] = { 0x80, 0x00, 0x00 };
    VectorUtils::int24AddToFloat(out, bigEndian, 1, true);
    EXPECT_EQ(out[0], -2.0f);
    const short shorts[] = { -32768, 16384 };
    float strided[4] = {};
    VectorUtils::int16ToFloat(strided, shorts, 2, 2);
    EXPECT_EQ(strided[0], -1.0f);
    EXPECT_EQ(strided[2], 0.5f);

    const float fine[] = { 0.0f, 0.5f, 1e-8f };
    const float coarse[] = { 0.0f, 0.5f, -0.25f };
    EXPECT_FALSE(VectorUtils::floatContains24bitData(fine, 3));
    EXPECT_TRUE(VectorUtils::floatContains24bitData(coarse, 3));

    const float samples[] = { 1.0f, -1.0f, 0.0f, -0.5f, 2.0f, -2.0f / 8388608.0f };
    unsigned char packed[18];
    VectorUtils::floatToInt24(packed, samples, 6, false, false);
    auto sample = [&](int i) {
        const int v = packed[3 * i] | (packed[3 * i + 1] << 8) | (packed[3 * i + 2] << 16);
        return v & 0x800000 ? v - 0x1000000 : v;
    };
    EXPECT_EQ(sample(0), 8388607);
    EXPECT_EQ(packed[0], 0xFF);
    EXPECT_EQ(packed[2], 0x7F);
    EXPECT_EQ(sample(1), -8388608);
    EXPECT_EQ(sample(2), 0);
    EXPECT_EQ(sample(3), -4194305);
    EXPECT_EQ(sample(4), 8388607);
    EXPECT_EQ(sample(5), -3);

    // Dither moves a value by at most one step either way, from the owner's generator.
    ZqRandom random(7);
    const std::vector<float> quiet(256, 0.25f);
    std::vector<unsigned char> dithered(3 * quiet.size());
    VectorUtils::floatToInt24(dithered.data(), quiet.data(), static_cast<int>(quiet.size()), false, true, &random);
    for (size_t i = 0; i < quiet.size(); ++i) {
        const int v = dithered[3 * i] | (dithered[3 * i + 1] << 8) | (dithered[3 * i + 2] << 16);
        EXPECT_NEAR(v, 2097152, 1) << i;
    }
}

TEST(ZqUtilities, RandomNumbersFromTheOwnersGenerator)
{
    ZqRandom a(42);
    ZqRandom b(42);
    float lowest = 1.0f;
    float highest = -1.0f;
    for (int i = 0; i < 10000; ++i) {
        const float u = unipolarRandom(a);
        EXPECT_EQ(u, unipolarRandom(b));
        EXPECT_GE(u, 0.0f);
        EXPECT_LT(u, 1.0f);
        const float s = bipolarRandom(a);
        (void)bipolarRandom(b);
        lowest = std::min(lowest, s);
        highest = std::max(highest, s);
        EXPECT_GE(s, -1.0f);
        EXPECT_LT(s, 1.0f);
    }
    EXPECT_LT(lowest, -0.9f);
    EXPECT_GT(highest, 0.9f);
}

} // namespace
