// The rates and buffer sizes a device offers, from the ranges its system
// reports.
#include "devices/audioformats.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

using Ranges = std::vector<std::pair<double, double>>;
using Values = std::vector<unsigned>;

TEST(AudioFormats, SampleRatesOfRanges)
{
    struct Case {
        const char* what;
        Ranges ranges;
        Values expected;
    };
    const Case cases[] = {
        { "a wide range takes the candidates inside and its ends", { { 8000, 192000 } },
            { 8000, 11025, 22050, 44100, 48000, 96000, 128000, 192000 } },
        { "a narrow range has its ends", { { 44100, 48000 } }, { 44100, 48000 } },
        { "a single rate", { { 48000, 48000 } }, { 48000 } },
        { "two ranges merge without duplicates", { { 44100, 48000 }, { 48000, 96000 } }, { 44100, 48000, 96000 } },
        { "ends are truncated toward zero", { { 44100.9, 44100.9 } }, { 44100 } },
        { "no ranges", {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ulvoAudio::sampleRatesFromRanges(c.ranges), c.expected);
    }
}

TEST(AudioFormats, BufferSizesOfARange)
{
    struct Case {
        const char* what;
        double minimum;
        double maximum;
        unsigned largestBefore;
        Values expected;
        unsigned largestAfter;
    };
    const Case cases[] = {
        { "14 to 4096", 14, 4096, 0, { 32, 64, 128, 256, 512, 1024, 2048, 4096 }, 4096 },
        { "15 to 20 offers none and leaves the largest", 15, 20, 1024, {}, 1024 },
        { "the largest only grows", 32, 256, 8192, { 32, 64, 128, 256 }, 8192 },
        { "the whole span", 1, 100000, 0, { 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192 }, 8192 },
        { "a reversed range offers none", 4096, 32, 0, {}, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned largest = c.largestBefore;
        EXPECT_EQ(ulvoAudio::bufferSizesFromRange(c.minimum, c.maximum, largest), c.expected);
        EXPECT_EQ(largest, c.largestAfter);
    }
}

TEST(AudioFormats, RatesFromTheSystemAreBounded)
{
    Values many;
    for (unsigned rate = 8000; rate < 8000 + 200; ++rate)
        many.push_back(rate);
    struct Case {
        const char* what;
        Values rates;
        Values expected;
    };
    const Case cases[] = {
        { "sorted without duplicates", { 96000, 44100, 48000, 44100 }, { 44100, 48000, 96000 } },
        { "nothing outside what a device can run at",
            { 0, 1, 7999, 48000, 768001, std::numeric_limits<unsigned>::max() }, { 48000 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ulvoAudio::boundedSampleRates(c.rates), c.expected);
    }
    EXPECT_EQ(ulvoAudio::boundedSampleRates(many).size(), ulvoAudio::kMaxSampleRates);
}

TEST(AudioFormats, CommonValuesAreThoseOfBothLists)
{
    EXPECT_EQ(ulvoAudio::commonValues({ 44100, 48000, 96000 }, { 48000, 96000, 192000 }), (Values { 48000, 96000 }));
    EXPECT_TRUE(ulvoAudio::commonValues({ 44100 }, {}).empty());
}
