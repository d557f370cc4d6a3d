#include "ulvo/formatting.h"

#include <QDebug>
#include <QLocale>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define ULVO_HAVE_MXCSR 1
#endif

namespace ulvoUtils
{

namespace formatting
{

namespace
{

void appendTwoDigits(QString& text, int value)
{
    text += QLatin1Char(static_cast<char>('0' + value / 10 % 10));
    text += QLatin1Char(static_cast<char>('0' + value % 10));
}

// Formats made only of "dd", "MM", "yyyy" and separators (the track table's
// date formats) are written field by field: Qt's formatter parses the
// format anew for every date. False for any other format.
bool appendDayMonthYear(QString& text, const QString& format, const std::tm& local)
{
    const int year = local.tm_year + 1900;
    if (year < 1000 || year > 9999)
        return false;
    for (int i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\''))
            return false;
        if (!c.isLetter()) {
            text += c;
            ++i;
            continue;
        }
        int run = 1;
        while (i + run < format.size() && format.at(i + run) == c)
            ++run;
        if (c == QLatin1Char('d') && run == 2)
            appendTwoDigits(text, local.tm_mday);
        else if (c == QLatin1Char('M') && run == 2)
            appendTwoDigits(text, local.tm_mon + 1);
        else if (c == QLatin1Char('y') && run == 4) {
            appendTwoDigits(text, year / 100);
            appendTwoDigits(text, year % 100);
        } else
            return false;
        i += run;
    }
    return true;
}

} // namespace

QString formatDuration(int seconds)
{
    if (seconds >= 0) {
        // Written digit by digit: this runs for every row a table shows.
        QString text;
        text.reserve(10);
        if (seconds >= 3600) {
            text += QString::number(seconds / 3600);
            text += QLatin1Char(':');
        }
        appendTwoDigits(text, seconds / 60 % 60);
        text += QLatin1Char(':');
        appendTwoDigits(text, seconds % 60);
        return text;
    }
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 - hours * 60;
    const int secs = seconds % 60;
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(secs, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}

std::string formatDurationAsStdString(int seconds)
{
    return formatDuration(seconds).toStdString();
}

QString formatTotalDuration(int seconds)
{
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 - hours * 60;
    const int secs = seconds % 60;
    if (seconds >= 3600)
        return QStringLiteral("%1hr%2m%3s").arg(hours).arg(minutes).arg(secs);
    if (seconds < 60)
        return QStringLiteral("%1s").arg(secs);
    return QStringLiteral("%1m%2s").arg(minutes).arg(secs);
}

QString formatFileBytes(std::int64_t bytes, MaxDisplayUnits maxUnits)
{
    const double mb = static_cast<double>(bytes) / 1024.0 / 1024.0;
    if (mb <= 0.0)
        return QStringLiteral("0.0 MB");
    if (mb <= 0.1)
        return QStringLiteral("0.1 MB");
    const double gb = mb / 1024.0;
    if (maxUnits == MaxDisplayUnits::MB || gb <= 0.95)
        return QLocale().toString(mb, 'f', 1) + QLatin1String(" MB");
    if (maxUnits == MaxDisplayUnits::GB || gb / 1024.0 <= 0.95)
        return QStringLiteral("%L1 GB").arg(gb, 0, 'f', 1);
    return QStringLiteral("%L1 TB").arg(gb / 1024.0, 0, 'f', 1);
}

QString formatDate(const QDateTime& dateTime, const QString& format)
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    return dateTime.toString(format);
}

QString formatDate(std::int64_t secondsSinceEpoch, const QString& format)
{
    const auto seconds = static_cast<std::uint32_t>(secondsSinceEpoch);
    // Without a time-zone field the local fields alone are formatted: read
    // them with the C library (whose zone data is kept) and format them as
    // they are, which spares Qt's local-time conversion, many times dearer
    // (a track table formats a date per row).
    if (!format.contains(QLatin1Char('t'))) {
        const std::time_t time = static_cast<std::time_t>(seconds);
        std::tm local {};
        if (localtime_r(&time, &local)) {
            QString text;
            text.reserve(format.size() + 2);
            // The fast path writes ASCII digits: only where the locale does.
            if (QLocale::system().zeroDigit() == QLatin1Char('0') && appendDayMonthYear(text, format, local))
                return text;
            const QDateTime fields(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59)), Qt::UTC);
            if (fields.isValid())
                return fields.toString(format);
        }
    }
    return formatDate(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::LocalTime), format);
}

} // namespace formatting

namespace compare
{

std::vector<int> versionVectorFromString(const QString& version)
{
    std::vector<int> numbers;
    const QStringList parts = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    numbers.reserve(static_cast<std::size_t>(parts.size()));
    for (const QString& part : parts) {
        bool ok = false;
        const int number = part.toInt(&ok, 10);
        numbers.push_back(ok ? number : 0);
    }
    return numbers;
}

int compareVersions(const QString& a, const QString& b)
{
    if (a == b)
        return 0;
    std::vector<int> va = versionVectorFromString(a);
    std::vector<int> vb = versionVectorFromString(b);
    const std::size_t length = std::max(va.size(), vb.size());
    va.resize(length, 0);
    vb.resize(length, 0);
    for (std::size_t i = 0; i < length; ++i) {
        if (va[i] < vb[i])
            return 1;
        if (va[i] > vb[i])
            return -1;
    }
    return 0;
}

bool versionGreaterThanOtherVersion(const QString& a, const QString& b)
{
    return compareVersions(a, b) == -1;
}

} // namespace compare

namespace conversion
{

namespace
{
constexpr double kTwoPi = 6.283185307179586;
}

float linToDb(float x)
{
    return 20.0f * std::log10(x);
}

float powerToDb(float x)
{
    return 10.0f * std::log10(x);
}

float dbToLin(float x)
{
    return std::pow(10.0f, x * 0.05f);
}

float dbToPower(float x)
{
    return std::pow(10.0f, x * 0.1f);
}

float hzToRadPerSample(float frequency, float sampleRate)
{
    return static_cast<float>(static_cast<double>(frequency) * kTwoPi / static_cast<double>(sampleRate));
}

float radPerSampleToHz(float radiansPerSample, float sampleRate)
{
    return static_cast<float>(static_cast<double>(radiansPerSample) * static_cast<double>(sampleRate) / kTwoPi);
}

int saturatedInt(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (x <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(x);
}

} // namespace conversion

namespace data
{

void byteSwap(unsigned char* buffer, unsigned length)
{
    if (length == 0)
        return;
    std::reverse(buffer, buffer + length);
}

unsigned char floatToUChar(float x)
{
    if (!(x >= 0.0f)) // negative or NaN
        return 0;
    if (x > 1.0f)
        return 255;
    return static_cast<unsigned char>(x * 255.0f);
}

float uCharToFloat(unsigned char b)
{
    return static_cast<float>(b) / 255.0f;
}

int floatToInt(float x)
{
    constexpr double kMax = 2147483647.0;
    if (std::isnan(x))
        return 0;
    if (x < -1.0f)
        x = -1.0f;
    if (x > 1.0f)
        return std::numeric_limits<int>::max();
    return static_cast<int>(static_cast<double>(x) * kMax);
}

float intToFloat(int i)
{
    return static_cast<float>(static_cast<double>(i) / 2147483647.0);
}

} // namespace data

namespace audio
{

QList<int> defaultSampleRates()
{
    return { 11025, 22050, 44100, 48000, 96000, 128000 };
}

} // namespace audio

namespace intrinsics
{
namespace denormalization
{

namespace
{
#ifdef ULVO_HAVE_MXCSR
constexpr unsigned kFlushToZero = 1u << 15;
constexpr unsigned kDenormalsAreZero = 1u << 6;
#endif
} // namespace

void disable()
{
#ifdef ULVO_HAVE_MXCSR
    _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero);
#endif
}

void enable()
{
#ifdef ULVO_HAVE_MXCSR
    _mm_setcsr(_mm_getcsr() & ~(kFlushToZero | kDenormalsAreZero));
#endif
}

void checkIsDenormalized(float x)
{
    if (x != 0.0f && std::fabs(x) < std::numeric_limits<float>::min())
        qDebug() << "Denormalization occured";
}

void test()
{
    constexpr int kValues = 16;
    const float b[kValues] = { 1.123f, 1.234f, 1.345f, 156.467f, 1.578f, 1.689f, 1.79f, 1.812f, 1.923f, 2.034f, 2.145f,
        2.256f, 2.367f, 2.478f, 2.589f, 2.69f };
    float a[kValues];
    float values[kValues];
    for (int i = 0; i < kValues; ++i) {
        a[i] = 1.1f + 0.1f * static_cast<float>(i);
        values[i] = a[i];
    }

    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < 9000000; ++round) {
        for (int i = 0; i < kValues; ++i) {
            values[i] = a[i] * values[i] / b[i];
            if (values[i] != 0.0f && std::fabs(values[i]) < std::numeric_limits<float>::min()) {
                checkIsDenormalized(values[i]);
                checkIsDenormalized(values[i]);
            }
        }
    }
    qDebug().nospace() << "Elapsed time: " << timer.elapsed();
}

} // namespace denormalization
} // namespace intrinsics

} // namespace ulvoUtils
