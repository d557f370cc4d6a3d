// The core effects through the one part renderer, enginetool part.
#include "testsupport/besideprogram.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

QJsonObject runPart(const QStringList& arguments, int& exitCode)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), QStringList { "part" } + arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << qPrintable(arguments.join(' '));
    exitCode = process.exitCode();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// The left channel of a stereo 32-bit float WAV file.
std::vector<float> leftOfFloatWav(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const int at = bytes.indexOf("data");
    if (at < 0 || at + 8 > bytes.size())
        return {};
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.constData() + at + 4, 4);
    const auto frames = std::min<std::size_t>(size, static_cast<std::size_t>(bytes.size() - at - 8)) / 8;
    std::vector<float> left(frames);
    for (std::size_t i = 0; i < frames; ++i)
        std::memcpy(&left[i], bytes.constData() + at + 8 + 8 * i, 4);
    return left;
}

TEST(CoreFxTool, DelayEchoesAnImpulseAfter499Point9Ms)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("echo.wav");
    int exitCode = -1;
    const QJsonObject result = runPart(
        { "Delay", "--in", "impulse:0.5", "--param", "1=0", "--seconds", "1.2", "--out", wav, "--json" }, exitCode);
    ASSERT_EQ(exitCode, 0);
    EXPECT_EQ(result.value("nonFinite").toInt(), 0);
    const QJsonObject realtime = result.value("realtime").toObject();
    for (const char* key : { "allocations", "frees", "lockWaits", "logCalls" })
        EXPECT_EQ(realtime.value(key).toInt(), 0) << key;
    const std::vector<float> left = leftOfFloatWav(wav);
    std::vector<std::size_t> hits;
    for (std::size_t i = 0; i < left.size(); ++i)
        if (std::fabs(left[i]) > 0.01f)
            hits.push_back(i);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_NEAR(static_cast<double>(hits[1] - hits[0]) / 44.1, 499.9, 0.05);
}

TEST(CoreFxTool, ParametricEQGivesItsDisplayCurve)
{
    int exitCode = -1;
    const QJsonObject result = runPart({ "ParametricEQ", "--in", "noise:-12", "--param", "HighMidGain=1", "--seconds",
                                           "0.2", "--get", "27", "--get", "28", "--json" },
        exitCode);
    ASSERT_EQ(exitCode, 0);
    const QJsonObject get = result.value("gets").toArray().at(0).toObject();
    const QJsonArray curve = get.value("floats").toArray();
    ASSERT_EQ(curve.size(), 511);
    double top = -100.0;
    for (const QJsonValue& v : curve)
        top = std::max(top, v.toDouble());
    EXPECT_NEAR(top, 18.0, 0.1);

    // The display copy follows the patch's stored values (the defaults here), not the part's own.
    const QJsonObject copy = result.value("gets").toArray().at(1).toObject();
    const QJsonArray stored = copy.value("floats").toArray();
    ASSERT_EQ(stored.size(), 511);
    for (const QJsonValue& v : stored)
        ASSERT_NEAR(v.toDouble(), 0.0, 1e-4);
}

} // namespace
