// The developer tool blobtool builds, describes and decodes blobs through
// standard input and output.
#include "testsupport/besideprogram.h"
#include "support/toolrun.h"
#include "trackdata/cues/cuedata.h"
#include "trackdata/cues/loopdata.h"
#include "trackdata/waveform/waveformdata.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace
{

using trackdatatest::ToolRun;

ToolRun blobtool(const QStringList& arguments, const QByteArray& input = QByteArray())
{
    return trackdatatest::runTool(testsupport::besideProgram(ULVO_BLOBTOOL_PATH), arguments, input);
}

QByteArray bytesOf(const std::vector<unsigned char>& blob)
{
    return QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<int>(blob.size()));
}

TEST(BlobTool, EmptyBlobs)
{
    const ToolRun cues = blobtool({ "cues", "--empty" });
    ASSERT_EQ(cues.exitCode, 0) << cues.err.constData();
    EXPECT_EQ(cues.out, CueData(8).serialize());
    EXPECT_EQ(cues.out.size(), 129);
    const ToolRun loops = blobtool({ "loops", "--empty" });
    ASSERT_EQ(loops.exitCode, 0) << loops.err.constData();
    EXPECT_EQ(loops.out, bytesOf(LoopData(8).serialize()));
}

TEST(BlobTool, CuesThroughJsonAndBack)
{
    CueData cues(8);
    cues.setQuickCuePosition(1, 44100.5);
    cues.setQuickCueName(1, "Intro");
    cues.setQuickCueColor(1, QColor(10, 20, 30, 40));
    cues.setMainCuePositionFromDeck(512.0, 0);
    cues.setMainCuePositionSetManually(true);
    cues.setInitialMainCuePosition(256.0);
    const QByteArray blob = cues.serialize();

    const ToolRun json = blobtool({ "cues", "--to-json" }, blob);
    ASSERT_EQ(json.exitCode, 0) << json.err.constData();
    const QJsonObject object = QJsonDocument::fromJson(json.out).object();
    EXPECT_EQ(object["quickCues"].toArray().size(), 8);
    EXPECT_EQ(object["quickCues"].toArray()[1].toObject()["name"].toString(), QStringLiteral("Intro"));
    EXPECT_EQ(object["quickCues"].toArray()[1].toObject()["color"].toString(), QStringLiteral("#280a141e"));
    EXPECT_EQ(object["mainCuePosition"].toDouble(), 512.0);

    const ToolRun back = blobtool({ "cues", "--from-json" }, json.out);
    ASSERT_EQ(back.exitCode, 0) << back.err.constData();
    EXPECT_EQ(back.out, blob);
}

TEST(BlobTool, LoopsThroughJsonAndBack)
{
    LoopData loops(8);
    loops.setLoopRegion(0, 100.0, 900.0, true);
    loops.setName(0, "Chorus");
    loops.setColor(0, QColor(1, 2, 3));
    loops.setLoopRegion(5, 70.0, 80.0, false);
    loops.setLoopIn(6, 33.0);
    const QByteArray blob = bytesOf(loops.serialize());

    const ToolRun json = blobtool({ "loops", "--to-json" }, blob);
    ASSERT_EQ(json.exitCode, 0) << json.err.constData();
    const QJsonObject first = QJsonDocument::fromJson(json.out).object()["loopRegions"].toArray()[0].toObject();
    EXPECT_EQ(first["name"].toString(), QStringLiteral("Chorus"));
    EXPECT_EQ(first["loopOut"].toDouble(), 900.0);
    EXPECT_TRUE(first["loopOutSet"].toBool());

    const ToolRun back = blobtool({ "loops", "--from-json" }, json.out);
    ASSERT_EQ(back.exitCode, 0) << back.err.constData();
    EXPECT_EQ(back.out, blob);
}

TEST(BlobTool, ColumnDecode)
{
    const QByteArray blob = CueData(8).serialize();
    const ToolRun decoded = blobtool({ "column", "--decode" }, qCompress(blob));
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err.constData();
    EXPECT_EQ(decoded.out, blob);
    EXPECT_EQ(blobtool({ "column", "--decode", "loops" }, blob).out, blob) << "the loop column is raw";
}

TEST(BlobTool, WaveformDecode)
{
    const std::vector<WaveformBlockRms> blocks { WaveformBlockRms(TriBandRms(1, 2, 3), TriBandRms(4, 5, 6)) };
    const QByteArray chunk
        = HighResolutionWaveformData::serialize(blocks.data(), 1, WaveformBlockRms(TriBandRms(9)), 4, 70.0);
    const ToolRun run = blobtool({ "waveform", "--decode" }, chunk);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(json["kind"].toString(), QStringLiteral("high-resolution"));
    EXPECT_EQ(json["total"].toInt(), 4);
    EXPECT_EQ(json["blockLength"].toDouble(), 70.0);
    EXPECT_EQ(json["entries"].toArray()[0].toArray(), (QJsonArray { 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ(json["maximum"].toArray(), (QJsonArray { 9, 9, 9, 9, 9, 9 }));

    const std::vector<TriBandRms> points { TriBandRms(7), TriBandRms(8) };
    const QByteArray overview = OverviewWaveformData::serialize(points.data(), 2, TriBandRms(8), 2, 35.0);
    const QJsonObject overviewJson
        = QJsonDocument::fromJson(blobtool({ "waveform", "--decode" }, overview).out).object();
    EXPECT_EQ(overviewJson["kind"].toString(), QStringLiteral("overview"));
    EXPECT_EQ(overviewJson["count"].toInt(), 2);
}

TEST(BlobTool, RefusedInputExitsWithTheReason)
{
    QByteArray bigClaim = qCompress(QByteArray("x"));
    bigClaim[0] = char(0x80);
    const QByteArray badChunk = QByteArray::fromHex("4000000000000000") + QByteArray(40, '\0');
    struct Case {
        QStringList arguments;
        QByteArray input;
        const char* reason;
    };
    const Case cases[] = {
        { { "cues", "--to-json" }, CueData(8).serialize().left(100), "Wrong number of quick cues in database" },
        { { "cues", "--to-json" }, CueData(7).serialize(), "Wrong number of quick cues in database" },
        { { "loops", "--to-json" }, bytesOf(LoopData(8).serialize()).left(50),
            "Wrong number of loop regions in database" },
        { { "column", "--decode" }, bigClaim, "Compressed column refused" },
        { { "waveform", "--decode" }, badChunk, "Waveform chunk refused" },
        { { "cues", "--from-json" }, "[1, 2]", "no JSON object" },
    };
    for (const Case& c : cases) {
        const ToolRun run = blobtool(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, 1) << c.reason;
        EXPECT_TRUE(run.out.isEmpty()) << c.reason;
        EXPECT_TRUE(run.err.contains(c.reason)) << run.err.constData();
    }
}

TEST(BlobTool, WrongUsageExitsWithTwo)
{
    const QStringList cases[] = { {}, { "cues" }, { "cues", "--bogus" }, { "column", "--decode", "nocolumn" },
        { "waveform", "--decode", "sideways" }, { "frobnicate" } };
    for (const QStringList& arguments : cases)
        EXPECT_EQ(blobtool(arguments).exitCode, 2) << qPrintable(arguments.join(' '));
}

} // namespace
