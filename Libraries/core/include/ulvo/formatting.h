#pragma once
// Small stateless helpers: texts for durations, byte counts and dates, dotted
// version comparison, level/frequency conversions, sample value conversions,
// the candidate sample rates, and the per-thread denormal switch.

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace ulvoUtils
{

namespace formatting
{

// The largest unit a byte count may be shown in; values above GB act as TB.
enum class MaxDisplayUnits : std::int32_t { MB = 0, GB = 1, TB = 2 };

// "mm:ss" below an hour, "h:mm:ss" from an hour on.
QString formatDuration(int seconds);
std::string formatDurationAsStdString(int seconds);
// "59s", "1m0s", "1hr1m1s".
QString formatTotalDuration(int seconds);
// "0.0 MB", "1,024.0 MB", "1.0 GB", ... in the locale's notation.
QString formatFileBytes(std::int64_t bytes, MaxDisplayUnits maxUnits);
// Qt date-time format codes; calls are serialised process-wide.
QString formatDate(const QDateTime& dateTime, const QString& format);
// Seconds since 1970-01-01 UTC (taken as unsigned 32-bit), shown in local time.
QString formatDate(std::int64_t secondsSinceEpoch, const QString& format);

} // namespace formatting

namespace compare
{

// "1.2.x" -> {1, 2, 0}: parts split at ".", non-numbers count as 0.
std::vector<int> versionVectorFromString(const QString& version);
// 1 when b is newer than a, -1 when a is newer, 0 when equal.
int compareVersions(const QString& a, const QString& b);
bool versionGreaterThanOtherVersion(const QString& a, const QString& b);

} // namespace compare

namespace conversion
{

float linToDb(float x);
float powerToDb(float x);
float dbToLin(float x);
float dbToPower(float x);
float hzToRadPerSample(float frequency, float sampleRate);
float radPerSampleToHz(float radiansPerSample, float sampleRate);
// x truncated toward zero into the int range: beyond it the nearest end, NaN
// as 0. For values from outside, which a plain cast may not take.
int saturatedInt(double x);

} // namespace conversion

namespace data
{

// Reverses `length` bytes in place.
void byteSwap(unsigned char* buffer, unsigned length);
unsigned char floatToUChar(float x);
float uCharToFloat(unsigned char b);
int floatToInt(float x);
float intToFloat(int i);

} // namespace data

namespace audio
{

// The rates tested against a device's supported ranges, in this order.
QList<int> defaultSampleRates();

} // namespace audio

namespace intrinsics
{
namespace denormalization
{

// Flush-to-zero and denormals-are-zero on (disable) or off (enable) for the
// calling thread.
void disable();
void enable();
// Logs "Denormalization occured" when x is denormal.
void checkIsDenormalized(float x);
// A timing self-test of denormal arithmetic; logs the elapsed milliseconds.
void test();

} // namespace denormalization
} // namespace intrinsics

} // namespace ulvoUtils
