// enginetool render: the whole engine headless in a temporary user folder,
// rendered offline with its idle cycle on the same thread.
#include "testsupport/besideprogram.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>

namespace
{

struct RenderRun {
    int exitCode = -1;
    QJsonObject json;
    QString errors;
};

RenderRun render(const QString& userData, const QString& out, QStringList extra, const QString& script = QString())
{
    QStringList args { "render", "--user-data", userData, "--rate", "48000", "--block", "512", "--out", out, "--json" };
    if (!extra.contains("--decks"))
        args << "--decks"
             << "4";
    if (!extra.contains("--seconds"))
        args << "--seconds"
             << "2";
    if (!script.isNull()) {
        const QString path = out + ".script";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script.toUtf8());
        file.close();
        args << "--script" << path;
    }
    args << extra;
    QProcess tool;
    tool.start(testsupport::besideProgram(ULVO_ENGINETOOL_PATH), args);
    EXPECT_TRUE(tool.waitForFinished(120000));
    RenderRun r;
    r.exitCode = tool.exitCode();
    r.errors = QString::fromUtf8(tool.readAllStandardError());
    r.json = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    return r;
}

QJsonArray traceOf(const QString& out)
{
    QFile file(out + "/trace.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object()["blocks"].toArray();
}

TEST(EngineToolRender, RendersTheBlocksWithTheIdleCycleAndWritesEveryOutput)
{
    const QTemporaryDir folder;
    const QString out = folder.filePath("out");
    const RenderRun r = render(folder.path(), out, {});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const int blocks = static_cast<int>(std::ceil(2.0 * 48000 / 512));
    EXPECT_EQ(r.json["blocks"].toInt(), blocks);
    EXPECT_NEAR(r.json["engineTime"].toDouble(), blocks * 512.0 / 48000.0, 1e-9);
    // Every ceil(0.035 * 48000 / 512) = 4 blocks, one before the first and one after the last.
    EXPECT_EQ(r.json["idlePasses"].toInt(), blocks / 4 + 2);
    for (const char* name : { "main.wav", "cue.wav", "ch1.wav", "ch4.wav", "trace.json" })
        EXPECT_TRUE(QFile::exists(out + "/" + name)) << name;
    EXPECT_EQ(traceOf(out).size(), blocks);
    EXPECT_TRUE(QFile::exists(folder.path() + "/State/VantorEngineState.json")) << "the exit saved the state";
    const QJsonObject realtime = r.json["realtime"].toObject();
    for (const char* count : { "allocations", "frees", "lockWaits", "logCalls" })
        EXPECT_EQ(realtime[count].toInt(), 0) << count << " on the render thread after its first block";
}

TEST(EngineToolRender, EventsQueuedBeforeABlockApplyInItAndAreDeletedAtTheEnd)
{
    const QTemporaryDir folder;
    const QString out = folder.filePath("out");
    const RenderRun r = render(folder.path(), out, {},
        "at 0.5 event 1 jump 4\nat 0.5 event 3 jumpbybeats 2\nat 1.25 event 1 jump 8\nat 1.25 event 4 jump 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(r.json["eventsQueued"].toInt(), 4);
    EXPECT_EQ(r.json["eventsDelivered"].toInt(), 4);
    EXPECT_EQ(r.json["eventsLive"].toInt(), 0);
    struct Expected {
        double at;
        QJsonArray events;
    };
    const Expected rows[] = { { 0.5, { 1, 0, 1, 0 } }, { 1.25, { 1, 0, 0, 1 } } };
    const QJsonArray trace = traceOf(out);
    int withEvents = 0;
    for (const QJsonValue& v : trace) {
        const QJsonObject block = v.toObject();
        const QJsonArray events = block["events"].toArray();
        if (events == QJsonArray({ 0, 0, 0, 0 }))
            continue;
        ++withEvents;
        // The first block that starts at or after the event's time.
        const double start = block["engineTime"].toDouble();
        bool matched = false;
        for (const Expected& row : rows) {
            if (start >= row.at - 1e-9 && start < row.at + 512.0 / 48000.0) {
                EXPECT_EQ(events, row.events) << "at " << row.at;
                matched = true;
            }
        }
        EXPECT_TRUE(matched) << "events in the block at " << start;
    }
    EXPECT_EQ(withEvents, 2);
}

TEST(EngineToolRender, ALongStallTurnsMidiPanicOnAndShortPassesTurnItOff)
{
    const QTemporaryDir folder;
    const QString out = folder.filePath("out");
    const RenderRun r = render(folder.path(), out, { "--seconds", "16" },
        "at 0.5 get /Engine/MidiPanic\nat 1 stall 13\nat 14.01 get /Engine/MidiPanic\nat 15 get /Engine/MidiPanic\n");
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QJsonArray gets = r.json["gets"].toArray();
    ASSERT_EQ(gets.size(), 3);
    const char* expected[] = { "Yes", "No", "Yes" }; // "No" is the on text
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(gets[i].toObject()["text"].toString(), expected[i]) << "at " << gets[i].toObject()["at"].toDouble();
}

TEST(EngineToolRender, QuitAndRestartKeepsTheMixerModeOnlyUnderTheSameConfiguration)
{
    struct Row {
        const char* restartedAs;
        const char* mixerMode;
    };
    const Row rows[] = { { "desktop", "External" }, { "ULVODJ", "Internal" } };
    for (const Row& row : rows) {
        const QTemporaryDir folder;
        const RenderRun first = render(folder.path(), folder.filePath("a"),
            { "--set", "/Engine/MixerMode=External", "--get", "/Engine/MixerMode", "--seconds", "0.2" });
        ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
        EXPECT_EQ(first.json["properties"].toObject()["/Engine/MixerMode"].toString(), "External");
        const RenderRun second = render(folder.path(), folder.filePath("b"),
            { "--config", row.restartedAs, "--get", "/Engine/MixerMode", "--seconds", "0.2" });
        ASSERT_EQ(second.exitCode, 0) << second.errors.toStdString();
        EXPECT_EQ(second.json["properties"].toObject()["/Engine/MixerMode"].toString(), row.mixerMode)
            << row.restartedAs;
    }
    const QTemporaryDir folder;
    const RenderRun restarted = render(folder.path(), folder.filePath("c"),
        { "--set", "/Engine/MixerMode=External", "--get", "/Engine/MixerMode", "--restart", "--seconds", "0.2" });
    ASSERT_EQ(restarted.exitCode, 0) << restarted.errors.toStdString();
    EXPECT_EQ(restarted.json["properties"].toObject()["/Engine/MixerMode"].toString(), "External");
}

TEST(EngineToolRender, AnInputPlaysThroughItsChannelIntoTheMainOutput)
{
    if (QStandardPaths::findExecutable("sox").isEmpty())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString sine = folder.filePath("sine.wav");
    ASSERT_EQ(QProcess::execute("sox",
                  { "-n", "-r", "48000", "-c", "2", "-b", "32", "-e", "floating-point", sine, "synth", "1", "sine",
                      "440", "vol", "0.25" }),
        0);
    const QString out = folder.filePath("out");
    const RenderRun r = render(folder.path(), out, { "--input", "2=" + sine });
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QJsonObject outputs = r.json["outputs"].toObject();
    EXPECT_NEAR(outputs["main.wav"].toObject()["peak"].toDouble(), 0.25, 0.01);
    EXPECT_EQ(outputs["cue.wav"].toObject()["peak"].toDouble(), 0.0) << "no channel is cued";
    EXPECT_EQ(outputs["ch2.wav"].toObject()["peak"].toDouble(), 0.0) << "the channel outputs are for external mode";
    const QJsonObject realtime = r.json["realtime"].toObject();
    for (const char* count : { "allocations", "frees", "lockWaits", "logCalls" })
        EXPECT_EQ(realtime[count].toInt(), 0) << count;
}

// The script's property lines: gets report what the translator holds, setn
// writes normalised values, "on THREAD" runs a line from the tool's thread
// of that name, and waitfor holds the later lines until the text reads.
TEST(EngineToolRender, ScriptPropertyLinesReadWriteAndWait)
{
    const QTemporaryDir folder;
    const QString rate = "/Engine/Mixer/Fx/Bank1/Rate";
    const QString mix = "/Engine/Mixer/Fx/Bank1/Mix";
    const RenderRun r = render(folder.path(), folder.filePath("out"), { "--configure", "FxBanks=True" },
        "at 0 get " + rate + "\n" + "at 0 get /Engine/MidiPanic\n" + "at 0.1 setn " + mix + " 0.25\n" + "at 0.1 get "
            + mix + "\n" + "at 0.2 on midi setn " + mix + " 0.75\n" + "at 0.2 on midi get " + mix + "\n" + "at 0.3 set "
            + rate + " 1/8\\ T\n" + "at 0.3 waitfor " + rate + " 1/8\\ T 30\n" + "at 0.4 get " + rate + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QJsonArray gets = r.json["gets"].toArray();
    ASSERT_EQ(gets.size(), 6);
    const QJsonObject list = gets[0].toObject();
    EXPECT_TRUE(list["registered"].toBool());
    EXPECT_TRUE(list["editable"].toBool());
    EXPECT_EQ(list["text"].toString(), "1/4");
    EXPECT_EQ(list["value"].toInt(), 3);
    EXPECT_EQ(list["entries"].toArray().size(), 7);
    EXPECT_EQ(list["entries"].toArray()[4].toString(), "1/8 T");
    EXPECT_TRUE(gets[1].toObject()["value"].isBool());
    EXPECT_EQ(gets[2].toObject()["text"].toString(), "25.0 %");
    EXPECT_DOUBLE_EQ(gets[2].toObject()["value"].toDouble(), 25.0);
    EXPECT_FALSE(gets[2].toObject().contains("thread"));
    EXPECT_DOUBLE_EQ(gets[3].toObject()["value"].toDouble(), 75.0);
    EXPECT_EQ(gets[3].toObject()["thread"].toString(), "midi");
    const QJsonObject waited = gets[4].toObject();
    EXPECT_TRUE(waited["ok"].toBool());
    EXPECT_EQ(waited["text"].toString(), "1/8 T");
    EXPECT_EQ(waited["value"].toInt(), 4);
    EXPECT_EQ(gets[5].toObject()["value"].toInt(), 4);
}

// A waitfor whose text reads only later holds the script while the render
// goes on: the global beat flash turns on by itself after a while. Thread
// names that are words of the line ("on", "o", "n") name threads like any
// other, and a trailing escaped space is the same text in set and waitfor.
TEST(EngineToolRender, AWaitForMatchesLaterAndLinesReadAlike)
{
    const QTemporaryDir folder;
    const QString flash = "/Engine/Master/GlobalButtonFlashState";
    const RenderRun r = render(folder.path(), folder.filePath("out"), {},
        "at 0 get " + flash + "\n" + "at 0 waitfor " + flash + " On 30\n" + "at 0 get " + flash + "\n"
            + "at 0.1 on on get /Engine/MidiPanic\n" + "at 0.1 on o get /Engine/MidiPanic\n"
            + "at 0.1 on n set /Engine/Configuration desktop\\ \n"
            + "at 0.2 waitfor /Engine/Configuration desktop\\  1\n");
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QJsonArray gets = r.json["gets"].toArray();
    ASSERT_EQ(gets.size(), 6);
    EXPECT_EQ(gets[0].toObject()["text"].toString(), "Off");
    const QJsonObject waited = gets[1].toObject();
    EXPECT_TRUE(waited["ok"].toBool());
    EXPECT_GT(waited["waited"].toDouble(), 0.0) << "the text read only later";
    EXPECT_EQ(waited["text"].toString(), "On");
    EXPECT_EQ(gets[2].toObject()["text"].toString(), "On") << "the line after the wait ran after it";
    EXPECT_EQ(gets[3].toObject()["thread"].toString(), "on");
    EXPECT_EQ(gets[4].toObject()["thread"].toString(), "o");
    EXPECT_TRUE(gets[5].toObject()["ok"].toBool());
    EXPECT_EQ(gets[5].toObject()["text"].toString(), "desktop ");
}

// What a property line cannot do is reported, the render goes on: a path
// without a translator, a normalised write to a text, a wait that times out.
TEST(EngineToolRender, PropertyLinesThatCannotBeDoneAreReported)
{
    const QTemporaryDir folder;
    const RenderRun r = render(folder.path(), folder.filePath("out"), {},
        "at 0 get /Engine/NoSuchThing\n"
        "at 0 setn /Engine/Configuration 0.5\n"
        "at 0.1 waitfor /Engine/MidiPanic Never\\ ever 0.3\n"
        "at 0.1 get /Engine/MidiPanic\n"
        "at 1.9 waitfor /Engine/MidiPanic Never 0.4\n"
        "at 1.95 get /Engine/MidiPanic\n");
    EXPECT_EQ(r.exitCode, 1);
    const QJsonArray gets = r.json["gets"].toArray();
    ASSERT_EQ(gets.size(), 5);
    // The second wait outlasts the render: the engine runs on, unwritten,
    // until the wait's own time is out; the line after it runs.
    EXPECT_FALSE(gets[3].toObject()["ok"].toBool());
    EXPECT_GE(gets[3].toObject()["waited"].toDouble(), 0.4);
    EXPECT_GT(r.json["blocksPastEnd"].toDouble(), 0.0);
    EXPECT_EQ(r.json["blocks"].toDouble(), std::ceil(2.0 * 48000 / 512)) << "the asked length is written";
    EXPECT_TRUE(gets[4].toObject()["registered"].toBool());
    EXPECT_TRUE(r.errors.contains("did not read \"Never\" within 0.4 s")) << r.errors.toStdString();
    EXPECT_FALSE(gets[0].toObject()["registered"].toBool());
    EXPECT_TRUE(gets[0].toObject()["text"].isNull());
    EXPECT_FALSE(gets[1].toObject()["ok"].toBool());
    EXPECT_GE(gets[1].toObject()["waited"].toDouble(), 0.3);
    EXPECT_TRUE(gets[2].toObject()["registered"].toBool()) << "the line after the wait ran";
    EXPECT_TRUE(r.errors.contains("takes no normalised value")) << r.errors.toStdString();
    EXPECT_TRUE(r.errors.contains("did not read \"Never ever\"")) << r.errors.toStdString();
}

TEST(EngineToolRender, ABadScriptOrCommandLineIsRefused)
{
    struct Row {
        const char* script;
        const char* message;
    };
    const Row rows[] = {
        { "at 0 event 5 jump 1\n", "line 1: the deck must be 1 to 4" },
        { "at 0 get /Engine/MidiPanic\nat x get /Engine\n", "line 2:" },
        { "at 0 dance\n", "line 1: unknown action" },
        { "at 0 event 1 spin 2\n", "line 1: unknown event" },
        { "at 99 get /Engine/MidiPanic\n", "line 1: expected" },
        { "at 0 setn /Engine/MidiPanic 1.5\n", "line 1: setn takes a normalised value" },
        { "at 0 waitfor /Engine/MidiPanic Yes\n", "line 1: expected \"waitfor PATH TEXT TIMEOUT\"" },
        { "at 0 waitfor /Engine/MidiPanic Yes 61\n", "line 1: expected \"waitfor PATH TEXT TIMEOUT\"" },
        { "at 0 wait 0\n", "line 1: expected \"wait SECONDS\"" },
        { "at 0 wait 61\n", "line 1: expected \"wait SECONDS\"" },
        { "at 0 downbeat 5\n", "line 1: expected \"beat DECK\", \"downbeat DECK\"" },
        { "at 0 on mid$ get /Engine/MidiPanic\n", "line 1: expected \"on THREAD ACTION\"" },
        { "at 0 on averyveryverylongname get /Engine/MidiPanic\n", "line 1: expected \"on THREAD ACTION\"" },
        { "at 0 on midi stall 1\n", "line 1: a thread runs set, setn or get" },
        { "at 0 on a get /E\nat 0 on b get /E\nat 0 on c get /E\nat 0 on d get /E\nat 0 on e get /E\n"
          "at 0 on f get /E\nat 0 on g get /E\nat 0 on h get /E\nat 0 on i get /E\n",
            "line 9: more than 8 threads" },
    };
    for (const Row& row : rows) {
        const QTemporaryDir folder;
        const RenderRun r = render(folder.path(), folder.filePath("out"), {}, row.script);
        EXPECT_EQ(r.exitCode, 2) << row.script;
        EXPECT_TRUE(r.errors.contains(row.message)) << r.errors.toStdString();
    }
    const QTemporaryDir folder;
    EXPECT_EQ(render(folder.path(), folder.filePath("out"), { "--decks", "5" }).exitCode, 2);
    EXPECT_EQ(render(folder.path(), folder.filePath("out"), { "--get", "/Engine/NoSuchThing" }).exitCode, 1)
        << "something asked for was not done";
}

} // namespace
