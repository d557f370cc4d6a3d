// The sound-engine tool on the command line: parameter texts, stream
// figures and the XML round trip on documents the test writes.
#include "testsupport/besideprogram.h"
#include "testsupport/tempfolder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>

#ifndef ULVO_ZQTOOL_PATH
#error "the build names the tool"
#endif

namespace
{

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

ToolRun zqtool(const QStringList& arguments)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_ZQTOOL_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << qPrintable(arguments.join(' '));
    return { process.exitCode(), process.readAllStandardOutput() };
}

TEST(ZqTool, ParameterTextsAndTheirUnitValues)
{
    struct Row {
        QStringList arguments;
        double plain;
        const char* text;
    };
    const Row rows[] = {
        { { "param", "note", "--from-text", "Bb2" }, 58.0, "A#2" },
        { { "param", "exp", "--from-text", "2k" }, 2000.0, "2.00 kHz" },
        { { "param", "sec", "--from-text", "250 m" }, 0.25, "250 ms" },
        { { "param", "db", "--value", "0" }, -200.0, "-Inf dB" },
        { { "param", "pan", "--from-text", "R 60" }, 100.0, "R 50" },
        { { "param", "string", "--from-text", "saw" }, 4.0, "Saw" },
        { { "param", "onoff", "--value", "nan" }, 0.0, "Off" },
    };
    for (const Row& row : rows) {
        const ToolRun run = zqtool(row.arguments);
        ASSERT_EQ(run.exitCode, 0) << qPrintable(row.arguments.join(' '));
        const QJsonObject json = run.json();
        EXPECT_NEAR(json.value("plain").toDouble(), row.plain, 1e-3) << run.out.constData();
        EXPECT_EQ(json.value("text").toString(), QString::fromUtf8(row.text)) << run.out.constData();
    }
    EXPECT_EQ(zqtool({ "param", "nosuch", "--value", "1" }).exitCode, 2);
    EXPECT_EQ(zqtool({ "param", "int" }).exitCode, 2);
    EXPECT_EQ(zqtool({ "nosuch" }).exitCode, 2);
}

TEST(ZqTool, StreamFigures)
{
    ToolRun run = zqtool({ "stream", "--rate", "48000", "--tempo", "120" });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_DOUBLE_EQ(run.json().value("framesPerBeat").toDouble(), 24000.0);
    run = zqtool({ "stream", "--rate", "44100", "--tempo", "120", "--beats-per-bar", "3", "--beat", "4.5" });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_DOUBLE_EQ(run.json().value("phase").toDouble(), 1.5);
    run = zqtool({ "stream", "--rate", "44100", "--tempo", "0" });
    EXPECT_TRUE(run.json().value("framesPerBeat").isNull()) << "infinity is no JSON number";
    EXPECT_EQ(zqtool({ "stream", "--rate", "44100", "--tempo", "120", "--beats-per-bar", "0" }).exitCode, 2);
}

TEST(ZqTool, XmlRoundTripAndDump)
{
    testsupport::TempFolder folder;
    const QString patch = folder.write(QStringLiteral("patch.xml"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<ZqPatch Version=\"1.0\" Name=\"a &amp; b\">\r\n"
        "\t<ZqPart Type=\"Sampler\" Data=\"0A1B\"/>\r\n"
        "\t<ZqPart Type=\"Filter\">\r\n"
        "\t\t<Param Name=\"Cutoff\">0.5</Param>\r\n"
        "\t</ZqPart>\r\n"
        "</ZqPatch>\r\n");
    ToolRun run = zqtool({ "xml", "roundtrip", patch });
    EXPECT_EQ(run.exitCode, 0) << run.out.constData();
    EXPECT_TRUE(run.json().value("identical").toBool());
    run = zqtool({ "xml", "dump", patch });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains("  @Name=\"a & b\""));
    EXPECT_TRUE(run.out.contains("    Param \"0.5\""));

    QByteArray deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<a>";
    const QString nested = folder.write(QStringLiteral("deep.xml"), deep);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(zqtool({ "xml", "dump", nested }).exitCode, 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(zqtool({ "xml", "dump", folder.file(QStringLiteral("missing.xml")) }).exitCode, 2);
}

} // namespace
