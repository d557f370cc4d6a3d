#include "ulvo/formatting.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>
#include <future>
#include <thread>

namespace
{

using namespace ulvoUtils;

TEST(Formatting, Durations)
{
    const std::pair<int, const char*> durations[] = { { 0, "00:00" }, { 5, "00:05" }, { 754, "12:34" },
        { 3599, "59:59" }, { 3600, "1:00:00" }, { 36061, "10:01:01" }, { 360000, "100:00:00" } };
    for (const auto& [seconds, text] : durations) {
        EXPECT_EQ(formatting::formatDuration(seconds), text) << seconds;
        EXPECT_EQ(formatting::formatDurationAsStdString(seconds), text) << seconds;
    }

    const std::pair<int, const char*> totals[] = { { 0, "0s" }, { 59, "59s" }, { 60, "1m0s" }, { 3599, "59m59s" },
        { 3661, "1hr1m1s" }, { 90000, "25hr0m0s" } };
    for (const auto& [seconds, text] : totals)
        EXPECT_EQ(formatting::formatTotalDuration(seconds), text) << seconds;
}

TEST(Formatting, FileBytes)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    using formatting::MaxDisplayUnits;
    struct Case {
        std::int64_t bytes;
        MaxDisplayUnits units;
        const char* text;
    };
    const Case cases[] = {
        { 0, MaxDisplayUnits::GB, "0.0 MB" },
        { -5, MaxDisplayUnits::GB, "0.0 MB" },
        { 50000, MaxDisplayUnits::GB, "0.1 MB" },
        { 5 * 1024 * 1024, MaxDisplayUnits::GB, "5.0 MB" },
        { 1073741824, MaxDisplayUnits::MB, "1,024.0 MB" },
        { 1073741824, MaxDisplayUnits::GB, "1.0 GB" },
        { 972LL * 1024 * 1024, MaxDisplayUnits::GB, "972.0 MB" },
        { 2048LL * 1024 * 1024 * 1024, MaxDisplayUnits::GB, "2,048.0 GB" },
        { 2048LL * 1024 * 1024 * 1024, MaxDisplayUnits::TB, "2.0 TB" },
        { 2048LL * 1024 * 1024 * 1024, static_cast<MaxDisplayUnits>(7), "2.0 TB" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatting::formatFileBytes(c.bytes, c.units), c.text) << c.bytes;
}

TEST(Formatting, Dates)
{
    const QDateTime moment(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    EXPECT_EQ(formatting::formatDate(moment, "yyyy-MM-dd hh:mm:ss"), "2021-03-04 05:06:07");
    const QDateTime local = moment.toLocalTime();
    EXPECT_EQ(
        formatting::formatDate(moment.toSecsSinceEpoch(), "yyyy-MM-dd hh:mm"), local.toString("yyyy-MM-dd hh:mm"));
    // The local fields as Qt's local time gives them, in either order, and
    // with the zone where the format asks for it.
    for (const qint64 seconds : { 0LL, 951782400LL, 1616889600LL, 1711846800LL, 4294967295LL }) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
        for (const char* format :
            { "dd/MM/yyyy", "MM/dd/yyyy", "yyyy.MM.dd", "d/M/yy", "yyyy-MM-dd hh:mm:ss", "dd 'of' MM", "hh:mm t" })
            EXPECT_EQ(formatting::formatDate(seconds, format), at.toString(format)) << seconds << " " << format;
    }

    // Calls from several threads are serialised and give the same text.
    std::thread other([&] {
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(formatting::formatDate(moment, "yyyy"), "2021");
    });
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(formatting::formatDate(moment, "MM"), "03");
    other.join();
}

// Run again under a locale with its own digits: the table's date formats
// give the digits Qt's formatter gives.
TEST(Formatting, DatesUseTheLocalesDigits)
{
    const QChar zero = QLocale::system().zeroDigit();
    for (const qint64 seconds : { 0LL, 1616889600LL }) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
        for (const char* format : { "dd/MM/yyyy", "MM/dd/yyyy", "yyyy.MM.dd" }) {
            const QString text = formatting::formatDate(seconds, format);
            EXPECT_EQ(text, at.toString(format)) << seconds << " " << format;
            EXPECT_TRUE(text.contains(zero)) << text.toStdString();
        }
    }
}

TEST(Formatting, Versions)
{
    EXPECT_EQ(compare::versionVectorFromString("1.x..3"), (std::vector<int> { 1, 0, 0, 3 }));
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    const Case cases[] = {
        { "1.2", "1.10", 1 },
        { "1.2.0", "1.2", 0 },
        { "2", "1.9.9", -1 },
        { "1.x", "1.0", 0 },
        { "1.0", "1.0", 0 },
        { "3.1.4", "3.1.5", 1 },
        { "", "0", 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare::compareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
        EXPECT_EQ(compare::versionGreaterThanOtherVersion(c.a, c.b), c.result == -1) << c.a << " vs " << c.b;
    }
}

TEST(Formatting, LevelAndFrequencyConversions)
{
    EXPECT_NEAR(conversion::linToDb(1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(conversion::linToDb(0.5f), -6.0206f, 1e-3f);
    EXPECT_NEAR(conversion::powerToDb(0.5f), -3.0103f, 1e-3f);
    EXPECT_NEAR(conversion::dbToLin(-6.0206f), 0.5f, 1e-5f);
    EXPECT_NEAR(conversion::dbToPower(20.0f), 100.0f, 1e-3f);
    EXPECT_EQ(conversion::linToDb(0.0f), -std::numeric_limits<float>::infinity());
    for (float db : { -60.0f, -3.0f, 0.0f, 12.0f }) {
        EXPECT_NEAR(conversion::linToDb(conversion::dbToLin(db)), db, 1e-4f);
        EXPECT_NEAR(conversion::powerToDb(conversion::dbToPower(db)), db, 1e-4f);
    }
    EXPECT_NEAR(conversion::hzToRadPerSample(11025.0f, 44100.0f), 1.5707963f, 1e-6f);
    EXPECT_NEAR(conversion::radPerSampleToHz(1.5707963f, 44100.0f), 11025.0f, 1e-2f);
}

TEST(Formatting, SaturatedIntConversion)
{
    EXPECT_EQ(conversion::saturatedInt(2.9), 2);
    EXPECT_EQ(conversion::saturatedInt(-2.9), -2);
    EXPECT_EQ(conversion::saturatedInt(3.0e9), std::numeric_limits<int>::max());
    EXPECT_EQ(conversion::saturatedInt(-3.0e9), std::numeric_limits<int>::min());
    EXPECT_EQ(conversion::saturatedInt(std::numeric_limits<double>::infinity()), std::numeric_limits<int>::max());
    EXPECT_EQ(conversion::saturatedInt(-std::numeric_limits<double>::infinity()), std::numeric_limits<int>::min());
    EXPECT_EQ(conversion::saturatedInt(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(Formatting, SampleValueConversions)
{
    EXPECT_EQ(data::floatToUChar(1.0f), 255);
    EXPECT_EQ(data::floatToUChar(2.0f), 255);
    EXPECT_EQ(data::floatToUChar(-0.5f), 0);
    EXPECT_EQ(data::floatToUChar(0.5f), 127);
    EXPECT_EQ(data::floatToUChar(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_FLOAT_EQ(data::uCharToFloat(255), 1.0f);
    EXPECT_EQ(data::floatToInt(2.0f), 2147483647);
    EXPECT_EQ(data::floatToInt(-2.0f), -2147483647);
    EXPECT_EQ(data::floatToInt(0.0f), 0);
    // Values from outside may be NaN: they convert to 0.
    EXPECT_EQ(data::floatToInt(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(data::floatToInt(-std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_FLOAT_EQ(data::intToFloat(2147483647), 1.0f);
    EXPECT_FLOAT_EQ(data::intToFloat(-2147483647), -1.0f);

    unsigned char bytes[] = { 1, 2, 3, 4, 5 };
    data::byteSwap(bytes, 5);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 5), (std::vector<unsigned char> { 5, 4, 3, 2, 1 }));
    data::byteSwap(bytes, 0);
    EXPECT_EQ(bytes[0], 5);
    data::byteSwap(bytes, 2);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes[1], 5);
}

TEST(Formatting, DefaultSampleRates)
{
    EXPECT_EQ(audio::defaultSampleRates(), (QList<int> { 11025, 22050, 44100, 48000, 96000, 128000 }));
}

TEST(Formatting, DenormalSwitchActsOnTheCallingThread)
{
    volatile float tiny = std::numeric_limits<float>::min();
    // New threads inherit the creator's setting, so the other thread starts first.
    std::promise<void> switched;
    float seenByOtherThread = 0.0f;
    std::thread other([&, done = switched.get_future()]() mutable {
        done.wait();
        seenByOtherThread = tiny / 4.0f;
    });
    intrinsics::denormalization::disable();
    EXPECT_EQ(tiny / 4.0f, 0.0f);
    switched.set_value();
    other.join();
    intrinsics::denormalization::enable();
    // Compared only now: with denormals off here, the comparison would see 0.
    EXPECT_GT(seenByOtherThread, 0.0f);
    EXPECT_GT(tiny / 4.0f, 0.0f);
}

} // namespace
