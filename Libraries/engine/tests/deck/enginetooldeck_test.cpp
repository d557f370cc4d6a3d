#include "decktestsupport.h"
#include "enginetoolrun.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

using decktest::tool;
using decktest::ToolRun;

// The render's event script, written as "script" in `folder`; its path.
QString writeScript(const QTemporaryDir& folder, const QByteArray& text)
{
    const QString path = folder.filePath("script");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_EQ(file.write(text), text.size());
    return path;
}

// The interleaved float samples of a WAV file's data chunk.
std::vector<float> wavSamples(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    for (int at = 12; at + 8 <= bytes.size();) {
        quint32 size = 0;
        std::memcpy(&size, bytes.constData() + at + 4, 4);
        if (bytes.mid(at, 4) == "data" && at + 8 + static_cast<qint64>(size) <= bytes.size()) {
            std::vector<float> samples(size / 4);
            std::memcpy(samples.data(), bytes.constData() + at + 8, samples.size() * 4);
            return samples;
        }
        at += 8 + static_cast<int>(size) + static_cast<int>(size & 1);
    }
    return {};
}

TEST(EngineToolPosfile, WritesTheFrameIndexExactlyInBothChannels)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath("pos.wav");
    const ToolRun r = tool({ "posfile", "--rate", "48000", "--seconds", "3", "--out", path });
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const std::vector<float> s = wavSamples(path);
    ASSERT_EQ(s.size(), 2u * 144000u);
    for (std::uint32_t k = 0; k < 144000; ++k) {
        ASSERT_EQ(s[2 * k], decktest::encodeLeft(k)) << k;
        ASSERT_EQ(s[2 * k + 1], decktest::encodeRight(k)) << k;
        ASSERT_EQ(decktest::decodeFrame(s[2 * k], s[2 * k + 1]), static_cast<long>(k));
    }
    EXPECT_EQ(tool({ "posfile", "--rate", "48000", "--seconds", "61", "--out", path }).exitCode, 2);
}

TEST(EngineToolRender, PlaysDrivenDecksFromTheScriptAndReportsThem)
{
    const QTemporaryDir folder;
    const QString pos = folder.filePath("pos.wav");
    ASSERT_EQ(tool({ "posfile", "--rate", "44100", "--seconds", "10", "--out", pos }).exitCode, 0);
    const QString script = writeScript(folder,
        "at 0 event 1 play\n"
        "at 0 event 2 play force\n"
        "at 0 event 3 tempo 60\n"
        "at 0 event 3 play\n"
        "at 1 event 1 stop\n"
        "at 1 event 2 beat nan\n"
        "at 1 event 3 direction backward\n");
    const QString userData = folder.filePath("user");
    ASSERT_TRUE(QDir().mkpath(userData));
    const ToolRun r = tool({ "render", "--user-data", userData, "--decks", "3", "--rate", "44100", "--block", "512",
        "--seconds", "2", "--test-deck", "1=" + pos, "--test-deck", "2=" + pos + ",120,0", "--test-deck",
        "3=" + pos + ",90", "--script", script, "--out", folder.filePath("out"), "--json" });
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    const QJsonObject decks = r.json["decks"].toObject();
    const QJsonObject one = decks["1"].toObject();
    const QJsonObject two = decks["2"].toObject();
    const QJsonObject three = decks["3"].toObject();
    // The events of second 1 apply at the first block starting then (87 x 512
    // frames); the render ends after 173 blocks.
    const double before = 87.0 * 512.0;
    const double after = 173.0 * 512.0 - before;
    // Deck 1 played at 120 BPM, ran out 880 frames and stands.
    EXPECT_FALSE(one["playing"].toBool());
    EXPECT_EQ(one["muteStops"].toInt(), 1);
    EXPECT_NEAR(one["beat"].toDouble(), (before + 880.0) / 22050.0, 1e-9);
    // Deck 2 refused the beat and played on from the one before it, as if
    // the beat had never been sent.
    EXPECT_EQ(two["faults"].toInt(), 1);
    EXPECT_NEAR(two["beat"].toDouble(), (before + after) / 22050.0, 1e-9);
    EXPECT_TRUE(r.errors.contains("currentBeat broken: nan"));
    // Deck 3 played forward and then back at 60 BPM over its 90 BPM grid.
    EXPECT_TRUE(three["playing"].toBool());
    EXPECT_NEAR(three["beat"].toDouble(), (before - after) / 44100.0, 1e-9);
    const QJsonObject realtime = r.json["realtime"].toObject();
    for (const char* count : { "allocations", "frees", "lockWaits", "logCalls" })
        EXPECT_EQ(realtime[count].toInt(), 0) << count;
}

// The position track through a driven deck at its grid tempo, on the
// default channel to the main output: with --no-dc-filter every frame after
// the start's fade-in is the file frame after the one before, exactly; with
// the deck's DC filter (the default, as in the program) none is. (1.4 s:
// the left channel stays below full scale, where the main bus's limit is.)
TEST(EngineToolRender, WithoutTheDcFilterTheMainOutputDecodesToOneFileFramePerFrame)
{
    const QTemporaryDir folder;
    const QString pos = folder.filePath("pos.wav");
    ASSERT_EQ(tool({ "posfile", "--rate", "44100", "--seconds", "4", "--out", pos }).exitCode, 0);
    const QString script = writeScript(folder, "at 0 event 1 play force\n");
    const QString userData = folder.filePath("user");
    ASSERT_TRUE(QDir().mkpath(userData));
    // The frames from the first one that starts an unbroken run of file
    // frames to the end: whether that run starts within the first 1024
    // frames and reaches the end.
    const auto frameForFrame = [](const std::vector<float>& main) {
        const std::size_t frames = main.size() / 2;
        std::size_t runStart = 1;
        for (std::size_t n = 1; n < frames; ++n) {
            const long previous = decktest::decodeFrame(main[2 * n - 2], main[2 * n - 1]);
            const long current = decktest::decodeFrame(main[2 * n], main[2 * n + 1]);
            const bool exact = current >= 0 && main[2 * n] == decktest::encodeLeft(std::uint32_t(current))
                && main[2 * n + 1] == decktest::encodeRight(std::uint32_t(current));
            if (!exact || current != previous + 1)
                runStart = n + 1;
        }
        return frames > 60000 && runStart <= 1024;
    };
    for (const bool filtered : { false, true }) {
        SCOPED_TRACE(filtered ? "with the DC filter" : "--no-dc-filter");
        QStringList args { "render", "--user-data", userData, "--decks", "1", "--rate", "44100", "--block", "512",
            "--seconds", "1.4", "--test-deck", "1=" + pos, "--script", script, "--out", folder.filePath("out") };
        if (!filtered)
            args << "--no-dc-filter";
        const ToolRun r = tool(args);
        ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
        const std::vector<float> main = wavSamples(folder.filePath("out/main.wav"));
        ASSERT_GT(main.size(), 2u * 60000u);
        EXPECT_EQ(frameForFrame(main), !filtered);
    }
}

TEST(EngineToolRender, RefusesDeckTracksAndEventsThatDoNotFit)
{
    const QTemporaryDir folder;
    const QString pos = folder.filePath("pos.wav");
    ASSERT_EQ(tool({ "posfile", "--rate", "44100", "--seconds", "1", "--out", pos }).exitCode, 0);
    const QString userData = folder.filePath("user");
    ASSERT_TRUE(QDir().mkpath(userData));
    const QStringList base { "render", "--user-data", userData, "--decks", "2", "--rate", "44100", "--block", "512",
        "--seconds", "1", "--out", folder.filePath("out") };
    for (const QString& deck : { "1=" + pos + ",nan", "1=" + pos + ",0", "3=" + pos, "1=" + pos + ",120,inf" })
        EXPECT_EQ(tool(base + QStringList { "--test-deck", deck }).exitCode, 2) << deck.toStdString();
    const QString script = writeScript(folder, "at 0 event 1 tempo nan\n");
    EXPECT_EQ(tool(base + QStringList { "--test-deck", "1=" + pos, "--script", script }).exitCode, 2);
    // A transport event for a deck without a --test-deck deck is not done.
    ASSERT_EQ(writeScript(folder, "at 0 event 2 play\n"), script);
    EXPECT_EQ(tool(base + QStringList { "--test-deck", "1=" + pos, "--script", script }).exitCode, 1);
    // A relative jump on a --test-deck deck is refused; a jump to a beat moves it.
    ASSERT_EQ(writeScript(folder, "at 0 event 1 jumpbybeats 4\n"), script);
    EXPECT_EQ(tool(base + QStringList { "--test-deck", "1=" + pos, "--script", script }).exitCode, 1);
    ASSERT_EQ(writeScript(folder, "at 0 event 1 jump 0.5\n"), script);
    const ToolRun jumped = tool(base + QStringList { "--test-deck", "1=" + pos, "--script", script, "--json" });
    ASSERT_EQ(jumped.exitCode, 0) << jumped.errors.toStdString();
    EXPECT_NEAR(jumped.json["decks"].toObject()["1"].toObject()["beat"].toDouble(), 0.5, 1e-9);
}

TEST(EngineToolRender, LoopsAndJumpsOfADrivenDeckFollowTheScript)
{
    const QTemporaryDir folder;
    const QString pos = folder.filePath("pos.wav");
    ASSERT_EQ(tool({ "posfile", "--rate", "44100", "--seconds", "20", "--out", pos }).exitCode, 0);
    const QString userData = folder.filePath("user");
    ASSERT_TRUE(QDir().mkpath(userData));
    const QStringList base { "render", "--user-data", userData, "--decks", "1", "--rate", "44100", "--block", "512",
        "--seconds", "6", "--test-deck", "1=" + pos, "--out", folder.filePath("out"), "--json" };
    const struct {
        const char* script;
        int exitCode;
        double low, high; // where the deck stands at the end
    } rows[] = {
        // Looped from beat 4 to 8 for six seconds (12 beats of play).
        { "at 0 event 1 play force\nat 0 event 1 loop 4 8\n", 0, 4.0, 8.0 },
        // Out of the loop after 3 s: plays on from wherever it was.
        { "at 0 event 1 play force\nat 0 event 1 loop 4 8\nat 3 event 1 loopexit\n", 0, 9.0, 14.0 },
        // To beat 20, by 4 + 4 once buffered, and a quantised jump on a 1-beat grid.
        { "at 0 event 1 jumpto 20\n", 0, 20.0, 20.0 },
        { "at 0 event 1 jumpby 4\nat 0 event 1 jumpby 4\n", 0, 8.0, 8.0 },
        { "at 0 event 1 quantize 1\nat 0 event 1 play force\nat 0 event 1 jumpquantized 10\n", 0, 21.9, 22.1 },
        // Refused when made: the end before the start, a second argument too many.
        { "at 0 event 1 loop 8 4\n", 1, 0.0, 0.0 },
        { "at 0 event 1 jumpto 3 4\n", 2, 0.0, 0.0 },
    };
    for (const auto& row : rows) {
        const QString script = writeScript(folder, row.script);
        const ToolRun r = tool(base + QStringList { "--script", script });
        EXPECT_EQ(r.exitCode, row.exitCode) << row.script << r.errors.toStdString();
        if (row.exitCode != 0)
            continue;
        const double beat = r.json["decks"].toObject()["1"].toObject()["beat"].toDouble();
        EXPECT_GE(beat, row.low) << row.script;
        EXPECT_LE(beat, row.high) << row.script;
        for (const char* count : { "allocations", "frees", "lockWaits", "logCalls" })
            EXPECT_EQ(r.json["realtime"].toObject()[count].toInt(), 0) << count;
    }
}

} // namespace
