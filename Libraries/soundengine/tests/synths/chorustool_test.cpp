// The chorus through the one part renderer, enginetool part.
#include "testsupport/besideprogram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>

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

TEST(ChorusTool, MixZeroPassesASineThroughAndMixOneColoursIt)
{
    int exitCode = -1;
    const QJsonObject dry
        = runPart({ "Chorus", "--in", "sine:440:-6", "--param", "Mix=0", "--seconds", "1", "--json" }, exitCode);
    ASSERT_EQ(exitCode, 0);
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(dry.value("peak").toArray().at(channel).toDouble(), 0.501187, 1e-4);
        // The dry gain glides from the default mix's 0.75 to 1 in the first tens of milliseconds.
        EXPECT_NEAR(dry.value("rms").toArray().at(channel).toDouble(), 0.501187 / std::sqrt(2.0), 5e-3);
    }
    EXPECT_EQ(dry.value("nonFinite").toInt(), 0);
    const QJsonObject realtime = dry.value("realtime").toObject();
    for (const char* key : { "allocations", "frees", "lockWaits", "logCalls" })
        EXPECT_EQ(realtime.value(key).toInt(), 0) << key;

    const QJsonObject wet = runPart(
        { "Chorus", "--in", "sine:440:-6", "--param", "Mix=1", "--param", "Feedback=1", "--seconds", "1", "--json" },
        exitCode);
    ASSERT_EQ(exitCode, 0);
    EXPECT_EQ(wet.value("nonFinite").toInt(), 0);
    const double peak = wet.value("peak").toArray().at(0).toDouble();
    EXPECT_GT(peak, 0.05);
    EXPECT_LT(peak, 20.0);
}

} // namespace
