// The developer tool trackdata analyses files of a real library with real
// analyser processes and stores what they found.
#include "testsupport/besideprogram.h"
#include "readers/audiofixtures.h"
#include "support/toolrun.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{

TEST(TrackDataToolAnalyze, AnalysesAndStoresTheTempoFittedToTheTag)
{
    const testsupport::TempFolder folder;
    QDir().mkpath(folder.file("roots"));
    const auto run = [&](const QStringList& arguments) {
        return trackdatatest::runTool(testsupport::besideProgram(ULVO_TRACKDATATOOL_PATH),
            QStringList { "--create", "--library", folder.file("library"), "--device-roots", folder.file("roots") }
                + arguments);
    };
    // A click every half second for 20 s, tagged with twice its tempo.
    const QString wav = folder.file("click.wav");
    fixtures::run(QStringLiteral("/usr/bin/sox"),
        { "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "0.01", "sine", "1000", "pad", "0", "0.49",
            "repeat", "39" });
    const QString mp3 = fixtures::encode(wav, folder.file("click.mp3"), { "-metadata", "TBPM=240" });

    ASSERT_EQ(run({ "add", mp3 }).exitCode, 0);
    const trackdatatest::ToolRun analysed = run({ "analyze", mp3 });
    ASSERT_EQ(analysed.exitCode, 0) << analysed.out.constData() << analysed.err.constData();
    const QList<QByteArray> words = analysed.out.trimmed().split(' ');
    ASSERT_EQ(words.size(), 2) << analysed.out.constData();
    EXPECT_NEAR(words[0].toDouble(), 240.0, 0.05);
    EXPECT_EQ(words[1], mp3.toUtf8());

    const QJsonObject shown = QJsonDocument::fromJson(run({ "show", "--json", mp3 }).out).object();
    EXPECT_TRUE(shown["analyzed"].toBool());
    EXPECT_NEAR(shown["bpm"].toDouble(), 240.0, 0.05);
    EXPECT_TRUE(run({ "analyze", mp3 }).out.trimmed().endsWith("analysed already"));
    EXPECT_EQ(run({ "analyze", folder.file("missing.mp3") }).exitCode, 1);
}

} // namespace
