// The analyser program on files whose reads end early: one whose read fails
// part-way is an error with the reader's reason, never a result of the part
// before it; one that simply ends early is analysed on what it holds, and a
// damaged frame passed over leaves the track whole.
#include "testsupport/besideprogram.h"
#include "testsupport/tempfolder.h"
#include "readers/damagedaudio.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

TEST(AnalysisOfDamagedFiles, AReadThatFailsPartWayIsAnErrorWithTheReadersReason)
{
    const testsupport::TempFolder folder;
    for (const damagedaudio::File& file : damagedaudio::make(folder.path())) {
        SCOPED_TRACE(qPrintable(file.name));
        QProcess tool;
        tool.start(testsupport::besideProgram(ULVO_ANALYZETOOL_PATH), { file.path });
        ASSERT_TRUE(tool.waitForFinished(120000));
        const QJsonObject result = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
        ASSERT_FALSE(result.isEmpty());
        const double frames = result.value("frames").toDouble();
        if (file.ending == damagedaudio::Ending::Failed) {
            EXPECT_EQ(tool.exitCode(), 2);
            EXPECT_TRUE(result.value("error").toBool());
            const QString reason = result.value("reason").toString();
            EXPECT_TRUE(reason.startsWith("The audio stops decoding part-way: " + file.path)) << qPrintable(reason);
            EXPECT_TRUE(reason.contains("past the decoder's bound")) << qPrintable(reason);
            EXPECT_EQ(result.value("bpm").toDouble(), 0.0);
            EXPECT_EQ(result.value("gridBytes").toInt(), 0);
            continue;
        }
        EXPECT_EQ(tool.exitCode(), 0);
        EXPECT_FALSE(result.value("error").toBool());
        EXPECT_FALSE(result.contains("reason"));
        EXPECT_NEAR(result.value("bpm").toDouble(), damagedaudio::kTempo, 0.5);
        if (file.ending == damagedaudio::Ending::Whole) {
            EXPECT_EQ(frames, static_cast<double>(damagedaudio::kFrames));
        } else {
            EXPECT_GT(frames, damagedaudio::kFrames / 2.0);
            EXPECT_LT(frames, static_cast<double>(damagedaudio::kFrames));
        }
    }
}

} // namespace
