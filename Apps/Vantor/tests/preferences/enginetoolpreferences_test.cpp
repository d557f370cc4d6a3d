// The program's preferences in the engine tool, which builds the engine over
// them as the program does: the auto pre-listen switch, off at first: a load
// then leaves the pre-listened deck alone; switched on, a load pre-listens
// the deck it loads.
#include "testsupport/besideprogram.h"
#include "testsupport/sox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace
{

QJsonObject render(const QStringList& arguments, QString& errors, int& exitCode)
{
    QProcess tool;
    tool.start(testsupport::besideProgram(ENGINETOOL_PATH), arguments);
    EXPECT_TRUE(tool.waitForFinished(120000));
    exitCode = tool.exitCode();
    errors = QString::fromUtf8(tool.readAllStandardError());
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
}

TEST(EngineToolDeckServices, ALoadPreListensItsDeckOnlyWithTheAutoPreListenPreference)
{
    if (!testsupport::haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString wav = folder.filePath("tone.wav");
    ASSERT_EQ(QProcess::execute("sox",
                  { "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2", "sine", "440", "sine", "440" }),
        0);
    ASSERT_FALSE(wav.contains(' ')) << "a script word";
    ASSERT_TRUE(QDir(folder.path()).mkpath("user"));
    const QString script = "at 0 get /Client/Preferences/EnableAutoPFLSelect\n"
                           "at 0 set /Engine/Deck2/LoadToDeck "
        + wav + "\n" + "at 0 waitfor /Engine/Deck2/Track/SongLoaded Song\\ Loaded 60\n"
        + "at 0.2 get /Engine/Mixer/AutoPFLDeckIndex\n";
    QFile scriptFile(folder.filePath("load.script"));
    ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly));
    ASSERT_EQ(scriptFile.write(script.toUtf8()), script.toUtf8().size());
    scriptFile.close();
    for (const bool on : { false, true }) {
        SCOPED_TRACE(on ? "switched on" : "as registered");
        QStringList arguments { "render", "--user-data", folder.filePath("user"), "--decks", "2", "--rate", "44100",
            "--block", "512", "--seconds", "0.5", "--script", scriptFile.fileName(), "--out", folder.filePath("out"),
            "--json" };
        if (on)
            arguments << "--set"
                      << "/Client/Preferences/EnableAutoPFLSelect=Yes";
        QString errors;
        int exitCode = -1;
        const QJsonObject json = render(arguments, errors, exitCode);
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
        const QJsonArray gets = json["gets"].toArray();
        ASSERT_EQ(gets.size(), 3);
        EXPECT_EQ(gets[0].toObject()["text"].toString(), on ? "Yes" : "No");
        EXPECT_TRUE(gets[1].toObject()["ok"].toBool()) << "loaded";
        EXPECT_EQ(gets[2].toObject()["value"].toInt(), on ? 1 : -1) << "the second deck is pre-listened";
    }
}

} // namespace
