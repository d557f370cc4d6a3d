// The slice player's MIDI export through the one part renderer: enginetool
// part SlicePlayer --get 41 writes a standard MIDI file of a generated loop's
// slices, which python reads back (MThd, division 480, "Slice Sequence", one
// note from 48 a slice, the last to the loop end).
#include "../parttooltest.h"
#include "looptool.h"
#include "testsupport/besideprogram.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef ULVO_ENGINETOOL_PATH
#error "the build names enginetool"
#endif

namespace
{

using looptool::run;

} // namespace

TEST(SliceExportTool, GetFortyOneWritesTheSlicesAsAStandardMidiFile)
{
    QTemporaryDir dir;
    const QString loop = dir.filePath("loop.wav");
    run("python3", { testsupport::besideProgram(ULVO_CLICKLOOP_SCRIPT), "write", loop, "4", "120" });
    const QString midi = dir.filePath("slices.mid");
    const QByteArray text = run(testsupport::besideProgram(ULVO_ENGINETOOL_PATH),
        { "part", "SlicePlayer", "--seconds", "0.1", "--data", "30=text:" + loop, "--get", "41=" + midi, "--out",
            dir.filePath("out.wav"), "--json" });
    const QJsonObject json = QJsonDocument::fromJson(text).object();
    ASSERT_EQ(json.value("dataAccepted").toArray().first().toBool(), true);
    parttool::expectCleanRealtime(json);
    ASSERT_TRUE(QFile::exists(midi));

    const QJsonObject facts
        = QJsonDocument::fromJson(run("python3", { testsupport::besideProgram(ULVO_MIDIFACTS_SCRIPT), midi })).object();
    EXPECT_EQ(facts.value("format").toInt(), 0);
    EXPECT_EQ(facts.value("tracks").toInt(), 1);
    EXPECT_EQ(facts.value("division").toInt(), 480);
    EXPECT_EQ(facts.value("name").toString(), "Slice Sequence");
    const QJsonArray notes = facts.value("notes").toArray();
    ASSERT_EQ(notes.size(), 4) << "one note a slice";
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(notes[i].toArray()[0].toInt(), 48 + i);
        EXPECT_NEAR(notes[i].toArray()[1].toInt(), 480 * i, 2) << "a beat apart";
    }
    EXPECT_NEAR(facts.value("endTick").toInt(), 4 * 480, 2) << "to the loop end";
}
