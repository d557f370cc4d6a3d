// The audio recorder through enginetool part: a take saved by a data event,
// read back by the script and by soxi.
#include "../effectparts1/fx1tool.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef ULVO_RECORDERCHECK_SCRIPT
#error "the build names the recorder's checking script"
#endif

// A named namespace: the program is built in batches.
namespace audiorecordertooltest
{

TEST(AudioRecorderTool, TwoBarsAt120BpmSaveAs24BitStereoWithTheTempo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int exitCode = -1;
    const QJsonObject r = fx1::runJson(QStringLiteral("python3"),
        { testsupport::besideProgram(ULVO_RECORDERCHECK_SCRIPT), testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
            dir.path() },
        exitCode);
    ASSERT_EQ(exitCode, 0);
    const QJsonObject run = r.value("run").toObject();
    EXPECT_EQ(run.value("dataAccepted").toArray(), QJsonArray { true });
    EXPECT_EQ(run.value("nonFinite").toDouble(), 0.0);
    const QJsonObject realtime = run.value("realtime").toObject();
    for (const char* count : { "allocations", "lockWaits", "logCalls" })
        EXPECT_EQ(realtime.value(count).toInt(-1), 0) << count;

    const QJsonObject take = r.value("take").toObject();
    ASSERT_FALSE(take.isEmpty());
    EXPECT_TRUE(take.value("riffOk").toBool());
    EXPECT_EQ(take.value("format").toInt(), 1);
    EXPECT_EQ(take.value("channels").toInt(), 2);
    EXPECT_EQ(take.value("rate").toInt(), 44100);
    EXPECT_EQ(take.value("bits").toInt(), 24);
    EXPECT_EQ(take.value("frames").toInt(), 176400);
    // The first two bars of the sine, within the 24-bit dither.
    EXPECT_LT(take.value("worst").toDouble(), 4.0 / 8388608.0);
    EXPECT_EQ(take.value("acidLength").toInt(), 24);
    EXPECT_EQ(take.value("acidFlags").toInt(), 5);
    EXPECT_EQ(take.value("acidRoot").toInt(), 0);
    EXPECT_EQ(take.value("acidBeats").toInt(), 0);
    EXPECT_EQ(take.value("meter").toArray(), (QJsonArray { 4, 4 }));
    EXPECT_EQ(take.value("tempo").toDouble(), 120.0);
    const QJsonObject soxi = take.value("soxi").toObject();
    EXPECT_EQ(soxi.value("channels").toInt(), 2);
    EXPECT_EQ(soxi.value("rate").toInt(), 44100);
    EXPECT_EQ(soxi.value("bits").toInt(), 24);
    EXPECT_EQ(soxi.value("frames").toInt(), 176400);

    // A path without its closing zero is taken within its size; a folder that is a file answers 0.
    EXPECT_EQ(r.value("unterminated").toArray(), QJsonArray { true });
    EXPECT_TRUE(r.value("unterminatedExists").toBool());
    EXPECT_EQ(r.value("intoFile").toArray(), QJsonArray { false });
    EXPECT_TRUE(r.value("leftovers").toArray().isEmpty());
}

} // namespace audiorecordertooltest
