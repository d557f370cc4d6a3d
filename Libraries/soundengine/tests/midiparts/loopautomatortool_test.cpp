// The loop automator through enginetool part: a pattern block handed in as
// data, the values it sends read from the JSON's automation list.
#include "soundengine/parts/midi/loopautomator.h"

#include "testsupport/besideprogram.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

struct ToolValue {
    long frame;
    double value;
};

std::vector<ToolValue> laneValues(const QJsonObject& result, int lane)
{
    std::vector<ToolValue> out;
    for (const QJsonValue& v : result.value("automation").toArray()) {
        const QJsonObject a = v.toObject();
        if (a.value("lane").toInt() == lane)
            out.push_back({ static_cast<long>(a.value("frame").toDouble()), a.value("value").toDouble() });
    }
    return out;
}

TEST(LoopAutomatorTool, RampTicksAndPingPongOrderInTheAutomationList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LoopAutomator::Patterns patterns {};
    // Lane 1: values at steps 0 and 8, ramping, loop 0..16.
    LoopAutomator::SeqPatt& ramp = patterns[0];
    ramp.ramp = 1;
    ramp.steps[0] = { 1, -100.0f };
    ramp.steps[8] = { 1, 100.0f };
    ramp.hasValues = 1;
    // Lane 2: ping-pong over 0..4.
    LoopAutomator::SeqPatt& pingPong = patterns[1];
    pingPong.flags = 1;
    pingPong.loopEnd = 4;
    for (int s = 0; s < 4; ++s)
        pingPong.steps[static_cast<std::size_t>(s)] = { 1, 10.0f * static_cast<float>(s) };
    pingPong.hasValues = 1;
    std::vector<unsigned char> block(LoopAutomator::kBlockBytes);
    LoopAutomator::encodeBlock(patterns, block.data());
    const QString path = dir.filePath("patt.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(block.data()), static_cast<qint64>(block.size()));
    file.close();

    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "part", "LoopAutomator", "--seconds", "2", "--data", "40=@" + path, "--json" });
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QJsonObject result = QJsonDocument::fromJson(process.readAllStandardOutput()).object();

    const std::vector<ToolValue> ticks = laneValues(result, 0);
    ASSERT_GE(ticks.size(), 33u);
    const long tick = static_cast<long>(0.25 * 22050.0 / 4.0);
    for (std::size_t k = 0; k <= 32; ++k) {
        EXPECT_EQ(ticks[k].frame, static_cast<long>(k) * tick) << k;
        EXPECT_NEAR(ticks[k].value, static_cast<double>(k) / 32.0, 1e-4) << k;
    }
    const std::vector<ToolValue> order = laneValues(result, 1);
    const std::vector<int> expected { 0, 1, 2, 3, 3, 2, 1, 0, 0, 1 };
    ASSERT_GE(order.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(order[k].value, 0.5 + 0.05 * expected[k], 1e-6) << k;
        EXPECT_NEAR(static_cast<double>(order[k].frame), 5512.5 * static_cast<double>(k), 4.0) << k;
    }
}

} // namespace
