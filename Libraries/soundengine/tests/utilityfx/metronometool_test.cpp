// The metronome and the tuning reference through enginetool part, measured by the script.
#include "../effectparts1/fx1tool.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A named namespace: the program is built in batches.
namespace metronometooltest
{

QJsonArray onsetsOf(const QString& wav)
{
    const QJsonObject m = fx1::measure({ "onsets", wav });
    EXPECT_EQ(m.value("nonFinite").toInt(), 0);
    return m.value("onsets").toArray();
}

TEST(MetronomeTool, ClicksEveryBeatAtTheTempoWithTheAccentEveryFourth)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("out.wav");
    const QJsonObject run = fx1::runPart({ "Metronome", "--tempo", "120", "--seconds", "4", "--in", "silence",
        "--param", "On=1", "--realtime", "--out", out });
    EXPECT_EQ(run.value("realtime").toObject().value("allocations").toDouble(), 0.0);
    EXPECT_EQ(run.value("realtime").toObject().value("lockWaits").toDouble(), 0.0);
    // One report: on.
    const QJsonArray reports = run.value("hostData").toArray();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.at(0).toObject().value("id").toString(), "play");
    EXPECT_EQ(reports.at(0).toObject().value("hex").toString(), "01");

    const QJsonArray onsets = onsetsOf(out);
    ASSERT_EQ(onsets.size(), 8);
    for (int k = 0; k < onsets.size(); ++k) {
        SCOPED_TRACE(k);
        const QJsonObject o = onsets.at(k).toObject();
        if (k > 0) {
            EXPECT_NEAR(
                o.value("frame").toDouble() - onsets.at(k - 1).toObject().value("frame").toDouble(), 22050.0, 1.0);
        }
        const bool accent = k % 4 == 0;
        EXPECT_NEAR(o.value("magnitude").toDouble(), (accent ? 1.14 : 0.86) * 0.25, 2e-3);
        EXPECT_NEAR(o.value("flips").toInt(), accent ? 45 : 22, 1);
    }
}

TEST(MetronomeTool, SevenEightClicksEveryEighthWithTheAccentEverySeventh)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("out.wav");
    (void)fx1::runPart({ "Metronome", "--tempo", "120", "--bpb", "3.5", "--seconds", "2", "--in", "silence", "--param",
        "On=1", "--out", out });
    const QJsonArray onsets = onsetsOf(out);
    ASSERT_EQ(onsets.size(), 8);
    for (int k = 0; k < onsets.size(); ++k) {
        SCOPED_TRACE(k);
        const QJsonObject o = onsets.at(k).toObject();
        EXPECT_NEAR(o.value("frame").toDouble(), 11025.0 * k, 1.0);
        EXPECT_NEAR(o.value("magnitude").toDouble(), (k % 7 == 0 ? 1.14 : 0.86) * 0.25, 2e-3);
    }
}

TEST(MetronomeTool, OffStopsAtOnceAndReportsOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("out.wav"), events = dir.filePath("events.txt");
    // Off 10 ms into the click of the third beat, and set off again.
    QFile file(events);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("at 1.01 param On 0\nat 1.5 param On 0\n");
    file.close();
    const QJsonObject run = fx1::runPart({ "Metronome", "--tempo", "120", "--seconds", "3", "--in", "silence",
        "--param", "On=1", "--events", events, "--out", out });
    const QJsonArray reports = run.value("hostData").toArray();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.at(0).toObject().value("hex").toString(), "01");
    EXPECT_EQ(reports.at(1).toObject().value("hex").toString(), "00");
    const QJsonArray onsets = onsetsOf(out);
    ASSERT_EQ(onsets.size(), 3);
    const QJsonObject tail = fx1::measure({ "pitch", out, QString::number(44100 + 441) });
    EXPECT_EQ(tail.value("peak").toDouble(), 0.0);
}

TEST(MetronomeTool, AnOutputBusTakesTheClickFromThePartsOutputs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("out.wav"), bus = dir.filePath("bus.wav");
    // Output Bus 3 is the patch's output bus 2: the host's pair 3.
    const QJsonObject run = fx1::runPart({ "Metronome", "--tempo", "120", "--seconds", "2", "--in", "silence",
        "--param", "On=1", "--param", "OutputBus=text:3", "--pair-out", "3=" + bus, "--out", out });
    EXPECT_EQ(run.value("peak").toArray().at(0).toDouble(), 0.0);
    EXPECT_EQ(onsetsOf(bus).size(), 4);
}

TEST(TuningReferenceTool, PlaysFourFortyAtEveryRate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* rate : { "44100", "48000", "96000" }) {
        SCOPED_TRACE(rate);
        const QString out = dir.filePath(QString("tone%1.wav").arg(rate));
        (void)fx1::runPart({ "TuningReference", "--rate", rate, "--seconds", "2", "--in", "silence", "--param", "On=1",
            "--out", out });
        const QJsonObject m = fx1::measure({ "pitch", out, QString::number(QString(rate).toInt() / 2) });
        EXPECT_EQ(m.value("nonFinite").toInt(), 0);
        EXPECT_NEAR(m.value("hz").toDouble(), 440.0, 0.1);
        EXPECT_NEAR(m.value("peak").toDouble(), 0.125, 2e-3);
    }
    // 'Zqzz' turns it off.
    const QJsonObject off = fx1::runPart(
        { "TuningReference", "--seconds", "2", "--in", "silence", "--param", "On=1", "--data", "Zqzz=00" });
    EXPECT_LT(off.value("peak").toArray().at(0).toDouble(), 0.125);
}

} // namespace metronometooltest
