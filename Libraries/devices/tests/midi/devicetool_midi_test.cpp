// devicetool's MIDI commands: listing ports, looping bytes through a
// loopback port in chunks, and a MIDI clock with a tempo change.
#include "../devicetoolrun.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <vector>

namespace
{

QList<QByteArray> lines(const QByteArray& out)
{
    QList<QByteArray> result = out.split('\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

} // namespace

TEST(DeviceToolMidi, ListsLoopbackPorts)
{
    const ToolRun run = devicetool({ "midi", "list", "--json", "--loopback", "Pad", "--loopback", "Pad" });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QJsonArray ports = QJsonDocument::fromJson(run.out).array();
    QStringList names;
    for (const QJsonValue& port : ports)
        names << port.toObject()["name"].toString();
    EXPECT_TRUE(names.contains("Midi::In::Pad")) << run.out.constData();
    EXPECT_TRUE(names.contains("Midi::In::Pad_"));
    EXPECT_TRUE(names.contains("Midi::Out::Pad"));
    for (const QJsonValue& port : ports)
        if (port.toObject()["name"].toString() == "Midi::Out::Pad") {
            EXPECT_EQ(port.toObject()["type"].toString(), "out");
            EXPECT_EQ(port.toObject()["model"].toString(), "Pad");
        }
}

TEST(DeviceToolMidi, LoopsBytesInChunks)
{
    for (const char* split : { "1", "2", "3" }) {
        SCOPED_TRACE(split);
        const ToolRun run
            = devicetool({ "midi", "loop", "--port", "X", "--split", split, "--send", "90 3c 7f 80 3c 00" });
        ASSERT_EQ(run.exitCode, 0) << run.err.constData();
        const QList<QByteArray> got = lines(run.out);
        ASSERT_EQ(got.size(), 2) << run.out.constData();
        EXPECT_TRUE(got[0].endsWith("\t0x90 0x3c 0x7f ")) << got[0].constData();
        EXPECT_TRUE(got[1].endsWith("\t0x80 0x3c 0x00 ")) << got[1].constData();
        EXPECT_GT(got[0].split('\t')[0].toDouble(), 0.0);
    }
    EXPECT_EQ(devicetool({ "midi", "loop", "--port", "X", "--send", "zz" }).exitCode, 1);
    EXPECT_EQ(devicetool({ "midi", "loop", "--port", "X" }).exitCode, 2);
}

TEST(DeviceToolMidi, RunsAClockWithATempoChange)
{
    const ToolRun run = devicetool({ "clock", "--loopback", "C", "--tempo", "120", "--seconds", "1.2", "--update", "60",
        "--at", "0.3", "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    QStringList hex;
    std::vector<double> clocks;
    for (const QByteArray& line : lines(run.out)) {
        const QJsonObject message = QJsonDocument::fromJson(line).object();
        hex << message["hex"].toString();
        if (message["hex"].toString() == "0xf8 ")
            clocks.push_back(message["ms"].toDouble());
    }
    ASSERT_GE(hex.size(), 6) << run.out.constData();
    EXPECT_EQ(hex.mid(0, 3), (QStringList { "0xfc ", "0xfa ", "0xf2 0x00 0x00 " }));
    EXPECT_EQ(hex.last(), "0xfc ");
    ASSERT_GE(clocks.size(), 10u);
    // Medians: one late wake-up of a loaded machine does not decide.
    const auto medianSpacing = [&](double from, double to) {
        std::vector<double> spacings;
        for (std::size_t i = 1; i < clocks.size(); ++i)
            if (clocks[i - 1] >= from && clocks[i] <= to)
                spacings.push_back(clocks[i] - clocks[i - 1]);
        std::sort(spacings.begin(), spacings.end());
        return spacings.empty() ? 0.0 : spacings[spacings.size() / 2];
    };
    // Where the grid begins after the Start: each clock less its place on the
    // grid, the median of them, so a clock a loaded machine sent late does
    // not decide (the loopback stamps each message as it was sent).
    std::vector<double> gridStarts;
    for (std::size_t i = 0; i < clocks.size() && clocks[i] <= 250; ++i)
        gridStarts.push_back(clocks[i] - static_cast<double>(i) * 20.833);
    ASSERT_GE(gridStarts.size(), 5u);
    std::sort(gridStarts.begin(), gridStarts.end());
    EXPECT_NEAR(gridStarts[gridStarts.size() / 2], 41.667, 10.0);
    EXPECT_NEAR(medianSpacing(0, 250), 20.833, 1.0);
    // At 60 BPM after 0.3 s (about 280 ms after the FA): twice as long. Read
    // well after it, so a tool thread woken late for the change still counts.
    EXPECT_NEAR(medianSpacing(700, 2000), 41.667, 1.0);
    EXPECT_EQ(devicetool({ "clock", "--loopback", "C", "--tempo", "x", "--seconds", "1" }).exitCode, 2);
}
