#include "../deck/decktestsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

struct ToolRun {
    int exitCode = -1;
    QJsonObject json;
    QString errors;
};

ToolRun tool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(ULVO_ENGINETOOL_PATH), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    ToolRun r;
    r.exitCode = p.exitCode();
    r.errors = QString::fromUtf8(p.readAllStandardError());
    r.json = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    return r;
}

class EngineToolDeckLoops : public testing::Test
{
protected:
    void SetUp() override
    {
        pos = folder.filePath("pos.wav");
        ASSERT_EQ(tool({ "posfile", "--rate", "44100", "--seconds", "30", "--out", pos }).exitCode, 0);
        userData = folder.filePath("user");
        ASSERT_TRUE(QDir().mkpath(userData));
    }
    ToolRun render(const char* script, int decks = 1, const char* seconds = "4")
    {
        const QString path = folder.filePath("script");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script);
        file.close();
        QStringList args { "render", "--user-data", userData, "--decks", QString::number(decks), "--rate", "44100",
            "--block", "512", "--seconds", seconds, "--out", folder.filePath("out"), "--json", "--script", path };
        for (int d = 1; d <= decks; ++d)
            args << "--deck" << QStringLiteral("%1=%2").arg(d).arg(pos);
        return tool(args);
    }
    static QJsonObject deck(const ToolRun& r, int d) { return r.json["decks"].toObject()[QString::number(d)].toObject(); }
    static void clean(const ToolRun& r)
    {
        for (const char* count : { "allocations", "frees", "lockWaits", "logCalls" })
            EXPECT_EQ(r.json["realtime"].toObject()[count].toInt(), 0) << count;
    }

    QTemporaryDir folder;
    QString pos;
    QString userData;
};

TEST_F(EngineToolDeckLoops, RollsAndSeeksFollowTheScript)
{
    const struct {
        const char* script;
        double low, high; // where the deck stands at the end
    } rows[] = {
        // A one-beat roll held for the rest of the render, made at about beat 10.3
        // (the nearest quarter, 10.25, starts it).
        { "at 0 event 1 beat 10.1\nat 0 event 1 quantize 1\nat 0 event 1 play force\nat 0.1 event 1 roll 4\n", 10.25,
            11.25 },
        // Ended after 2 s: plays on from inside the roll.
        { "at 0 event 1 beat 10.1\nat 0 event 1 quantize 1\nat 0 event 1 play force\nat 0.1 event 1 roll 4\n"
          "at 2 event 1 rollend\n",
            13.0, 16.0 },
        // A search forward on a paused deck, held one second: about 21 jumps.
        { "at 0 event 1 seek forward\nat 1 event 1 seek end\n", 22.5, 23.5 },
    };
    for (const auto& row : rows) {
        const ToolRun r = render(row.script);
        ASSERT_EQ(r.exitCode, 0) << row.script << r.errors.toStdString();
        const double beat = deck(r, 1)["beat"].toDouble();
        EXPECT_GE(beat, row.low) << row.script;
        EXPECT_LE(beat, row.high) << row.script;
        clean(r);
    }
}

TEST_F(EngineToolDeckLoops, GridCueAndDoubleFollowTheScript)
{
    // A cue set at 10.4 on a one-beat quantisation is beat 10; the preview returns there.
    ToolRun r = render("at 0 event 1 beat 10.4\nat 0 event 1 quantize 1\nat 0.1 event 1 cueset\n"
                       "at 0.5 event 1 cuedown\nat 1.5 event 1 cueup\n");
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_EQ(deck(r, 1)["cue"].toDouble(), 10.0);
    EXPECT_EQ(deck(r, 1)["beat"].toDouble(), 10.0);
    EXPECT_FALSE(deck(r, 1)["playing"].toBool());
    clean(r);

    // A new grid of 60 BPM keeps the audio position: beat 8 at 120 becomes beat 4.
    r = render("at 0 event 1 beat 8\nat 0.5 event 1 grid 60 0\n");
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_NEAR(deck(r, 1)["beat"].toDouble(), 4.0, 1e-9);
    clean(r);

    // Deck 2 takes deck 1's position and play state.
    r = render("at 0 event 1 beat 6\nat 0 event 1 play force\nat 1 event 2 doublefrom 1\n", 2);
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_TRUE(deck(r, 2)["playing"].toBool());
    EXPECT_NEAR(deck(r, 2)["beat"].toDouble(), deck(r, 1)["beat"].toDouble(), 0.1);
    clean(r);

    // The loop is reported.
    r = render("at 0 event 1 play force\nat 0 event 1 loop 4 8\n");
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QJsonObject loop = deck(r, 1)["loop"].toObject();
    EXPECT_EQ(loop["start"].toDouble(), 4.0);
    EXPECT_EQ(loop["end"].toDouble(), 8.0);
    EXPECT_TRUE(loop["active"].toBool());
}

TEST_F(EngineToolDeckLoops, RefusesEventsThatDoNotFit)
{
    const struct {
        const char* script;
        int exitCode;
    } rows[] = {
        { "at 0 event 1 roll 2.5\n", 2 },
        { "at 0 event 1 roll -4\n", 1 },
        { "at 0 event 1 seek sideways\n", 2 },
        { "at 0 event 1 grid 120\n", 2 },
        { "at 0 event 1 grid 120 0 9\n", 2 },
        { "at 0 event 1 doublefrom 1\n", 2 },
        { "at 0 event 1 cueset now\n", 2 },
    };
    for (const auto& row : rows)
        EXPECT_EQ(render(row.script).exitCode, row.exitCode) << row.script;
}

} // namespace
