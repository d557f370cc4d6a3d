// mappingtool clock as a developer runs it: the MIDI clock output on a
// loopback port, fed once per block by the engine's global clock, which the
// null audio device runs in real time; what comes back is Stop, Start and
// Song Position before the bar line, the first clock on the engine's bar
// line, the clock on the tempo's grid, the new spacing after a tempo change
// and Stop at the end.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace
{

struct Line {
    QString hex;
    double ms = 0;
};

double meanSpacing(const std::vector<double>& clocks)
{
    return clocks.size() < 2 ? 0.0 : (clocks.back() - clocks.front()) / double(clocks.size() - 1);
}

} // namespace

TEST(MappingtoolClock, StartsBeforeTheBarLineFollowsTheTempoAndStops)
{
    QProcess process;
    process.setProgram(QCoreApplication::applicationDirPath() + "/" + ULVO_MAPPINGTOOL_PATH);
    process.setArguments({ "clock", "--loopback", "ToolClock", "--tempo", "120", "--rate", "44100", "--buffer", "512",
        "--seconds", "3.6", "--tempo-change", "128", "--at", "2.6", "--stop-at", "3.3" });
    process.start();
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString notes = QString::fromUtf8(process.readAllStandardError());
    ASSERT_EQ(process.exitCode(), 0) << notes.toStdString();
    // The engine's first bar line, as the tool saw its beat cross it.
    const int at = notes.indexOf("bar line: ");
    ASSERT_GE(at, 0) << notes.toStdString();
    const double barLine = notes.mid(at + 10).section(' ', 0, 0).toDouble();
    EXPECT_NEAR(barLine, 2000.0, 30.0) << "the engine's beat 0 is the start";
    std::vector<Line> lines;
    for (const QByteArray& text : process.readAllStandardOutput().split('\n'))
        if (!text.isEmpty()) {
            const QJsonObject object = QJsonDocument::fromJson(text).object();
            lines.push_back({ object.value("hex").toString(), object.value("ms").toDouble() });
        }
    ASSERT_GE(lines.size(), 40u);
    EXPECT_EQ(lines[0].hex, "fc");
    EXPECT_EQ(lines[1].hex, "fa");
    EXPECT_EQ(lines[2].hex, "f20000");
    // The bar line at 2 s; the start goes out two clocks and one buffer
    // (11.6 ms) before it, up to one block late.
    EXPECT_GT(lines[1].ms, 2000.0 - 41.67 - 11.61 - 10.0);
    EXPECT_LT(lines[1].ms, 2000.0 - 41.67 + 30.0);
    std::vector<double> before;
    std::vector<double> after;
    for (const Line& line : lines)
        if (line.hex == "f8" && line.ms < 2590.0)
            before.push_back(line.ms);
        else if (line.hex == "f8" && line.ms > 2680.0 && line.ms < 3290.0)
            after.push_back(line.ms);
    ASSERT_FALSE(before.empty());
    // The first clock leads the bar line by the buffer it compensates, up
    // to one block late: within a block of it (and 10 ms of transport on a loaded machine).
    const double blockMs = 512.0 / 44100.0 * 1000.0;
    EXPECT_NEAR(before.front(), barLine, blockMs + 10.0) << "the bar line at " << barLine << " ms";
    EXPECT_NEAR(meanSpacing(before), 60000.0 / 120.0 / 24.0, 0.6); // 128 BPM: 1.3 ms shorter
    EXPECT_NEAR(meanSpacing(after), 60000.0 / 128.0 / 24.0, 0.6);
    EXPECT_EQ(lines.back().hex, "fc");
    EXPECT_GT(lines.back().ms, 3300.0);
}
