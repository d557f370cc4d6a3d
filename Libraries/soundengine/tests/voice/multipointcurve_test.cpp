// Breakpoint curves: blocks accepted and refused, values between and beyond
// the points in both directions, and a reader on an audio thread while the
// control side replaces the curve again and again.

#include "dsptestsupport.h"

#include "soundengine/dsp/voice/multipointcurve.h"
#include "soundengine/framework/zqutils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

using Records = std::vector<MultiPointCurve::Record>;

constexpr long kWholeBlock = -1000000;

bool setRecords(MultiPointCurve& curve, const Records& records, long length = kWholeBlock)
{
    return curve.setData(records.data(), length == kWholeBlock ? static_cast<long>(records.size() * 8) : length);
}

float valueOnce(MultiPointCurve& curve, double x)
{
    MultiPointCurve::BlockRead block(curve);
    MultiPointCurveReader reader;
    reader.init(&curve);
    return reader.valueAt(x);
}

TEST(MultiPointCurve, ValuesOfATwoPointBlock)
{
    MultiPointCurve curve;
    ASSERT_TRUE(setRecords(curve, { { 2, 0.0f }, { 100, 1.0f } }));
    MultiPointCurve::BlockRead block(curve);
    MultiPointCurveReader reader;
    reader.init(&curve);
    const struct {
        double x;
        float value;
    } reads[] = { { 50, 0.5f }, { 100, 1.0f }, { 250, 1.0f }, { -5, 0.0f }, { 50, 0.5f }, { 0, 0.0f }, { 99, 0.99f } };
    for (const auto& r : reads)
        EXPECT_FLOAT_EQ(reader.valueAt(r.x), r.value) << r.x;
}

TEST(MultiPointCurve, BackwardReadsEqualForwardReads)
{
    MultiPointCurve curve;
    ASSERT_TRUE(setRecords(curve, { { 5, 0.2f }, { 10, 0.8f }, { 30, 0.4f }, { 31, 1.0f }, { 80, 0.0f } }));
    MultiPointCurve::BlockRead block(curve);
    MultiPointCurveReader forward, backward;
    forward.init(&curve);
    backward.init(&curve);
    std::vector<float> up;
    for (int x = 0; x <= 100; ++x)
        up.push_back(forward.valueAt(x));
    for (int x = 100; x >= 0; --x)
        EXPECT_FLOAT_EQ(backward.valueAt(x), up[static_cast<std::size_t>(x)]) << x;
    EXPECT_FLOAT_EQ(up[20], 0.6f);
    EXPECT_FLOAT_EQ(up[90], 0.0f);
}

TEST(MultiPointCurve, BlocksAcceptedAndRefused)
{
    MultiPointCurve curve;
    const Records kept = { { 3, 0.1f }, { 10, 0.5f }, { 20, 0.9f } };
    ASSERT_TRUE(setRecords(curve, kept));

    // Byte-swapped: every 32-bit word reversed.
    Records swapped = { { 2, 0.0f }, { 100, 1.0f } };
    ByteSwap::swapVector32(reinterpret_cast<float*>(swapped.data()), 4);
    Records tooMany(1001, { 0, 0.0f });
    tooMany[0].position = 1001;
    Records wrongCount = { { 7, 0.0f }, { 10, 0.5f }, { 20, 1.0f } };
    const struct {
        const char* what;
        const Records* records;
        long length;
        bool accepted;
    } blocks[] = {
        { "1001 records", &tooMany, kWholeBlock, false },
        { "12 bytes", &kept, 12, false },
        { "count 7 of 3 records", &wrongCount, kWholeBlock, false },
        { "negative length", &kept, -8, false },
    };
    for (const auto& b : blocks) {
        EXPECT_EQ(setRecords(curve, *b.records, b.length), b.accepted) << b.what;
        EXPECT_FLOAT_EQ(valueOnce(curve, 15.0), 0.7f) << b.what;
    }
    long length = 0;
    curve.getData(length);
    EXPECT_EQ(length, 24);

    ASSERT_TRUE(setRecords(curve, swapped));
    EXPECT_FLOAT_EQ(valueOnce(curve, 50.0), 0.5f);
    const auto* native = static_cast<const MultiPointCurve::Record*>(curve.getData(length));
    EXPECT_EQ(native[0].position, 2);
    EXPECT_EQ(native[1].position, 100);

    // A value that is no number is stored as the default value.
    ASSERT_TRUE(setRecords(curve, { { 2, std::nanf("") }, { 100, 1.0f } }));
    EXPECT_FLOAT_EQ(valueOnce(curve, 0.0), curve.defaultValue());
    EXPECT_FLOAT_EQ(valueOnce(curve, 100.0), 1.0f);
    // Values near the float range are held where the slope between them stays finite.
    ASSERT_TRUE(setRecords(curve, { { 2, -3.4e38f }, { 100, 3.4e38f } }));
    for (const double x : { 0.0, 1.0, 50.0, 99.0, 100.0 })
        EXPECT_TRUE(std::isfinite(valueOnce(curve, x))) << x;
    EXPECT_FLOAT_EQ(valueOnce(curve, 100.0), 1e30f);

    Records most(1000, { 0, 0.0f });
    most[0].position = 1000;
    for (int i = 1; i < 1000; ++i)
        most[static_cast<std::size_t>(i)] = { i, static_cast<float>(i) };
    EXPECT_TRUE(setRecords(curve, most));
    EXPECT_FLOAT_EQ(valueOnce(curve, 500.5), 500.5f);
}

TEST(MultiPointCurve, DefaultsAndEmptyBlocks)
{
    MultiPointCurve curve;
    EXPECT_FLOAT_EQ(valueOnce(curve, 123.0), 0.5f);
    curve.reset(0.25f);
    ASSERT_TRUE(setRecords(curve, { { 2, 0.0f }, { 100, 1.0f } }));
    EXPECT_TRUE(curve.setData(nullptr, 0));
    EXPECT_FLOAT_EQ(valueOnce(curve, 0.0), 0.25f);
    EXPECT_FLOAT_EQ(valueOnce(curve, 5000.0), 0.25f);
}

TEST(MultiPointCurve, AReaderAfterTheCurveShrank)
{
    MultiPointCurve curve;
    ASSERT_TRUE(setRecords(curve, { { 4, 0.0f }, { 10, 1.0f }, { 20, 0.0f }, { 30, 1.0f } }));
    MultiPointCurveReader reader;
    {
        MultiPointCurve::BlockRead block(curve);
        reader.init(&curve);
        EXPECT_FLOAT_EQ(reader.valueAt(25.0), 0.5f);
    }
    ASSERT_TRUE(setRecords(curve, { { 2, 1.0f }, { 10, 0.0f } }));
    MultiPointCurve::BlockRead block(curve);
    EXPECT_FLOAT_EQ(reader.valueAt(25.0), 0.0f);
    EXPECT_FLOAT_EQ(reader.valueAt(5.0), 0.5f);
}

// One audio thread reads every block while the control thread replaces the
// curve 10 000 times: no read sees freed memory (the sanitizer builds run it),
// every value is one of the two curves', and the audio side allocates nothing.
TEST(MultiPointCurve, ReplacedUnderAReader)
{
    MultiPointCurve curve;
    const Records a = { { 2, 0.0f }, { 100, 1.0f } };
    const Records b = { { 3, 1.0f }, { 50, 1.0f }, { 100, 1.0f } };
    ASSERT_TRUE(setRecords(curve, a));
    std::atomic<bool> done { false };
    std::atomic<long> blocks { 0 };
    bool valuesOk = true;
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        MultiPointCurveReader reader;
        {
            MultiPointCurve::BlockRead block(curve);
            reader.init(&curve);
        }
        while (!done.load(std::memory_order_acquire) || blocks.load() < 10) {
            MultiPointCurve::BlockRead block(curve);
            for (int i = 0; i < 64; ++i) {
                const float v = reader.valueAt(50.0);
                valuesOk = valuesOk && (v == 0.5f || v == 1.0f);
            }
            blocks.fetch_add(1);
        }
        counts = scope.counts();
    });
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(setRecords(curve, (i & 1) ? a : b));
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(valuesOk);
    EXPECT_TRUE(counts.clean());
    curve.collectRetired();
    EXPECT_EQ(curve.retiredCount(), 0);
}

} // namespace
