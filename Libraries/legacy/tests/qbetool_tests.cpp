// The developer tool qbe_tool on real file sets.
#include "testsupport/besideprogram.h"
#include "qbetestsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>

namespace
{

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun runTool(const QStringList& arguments)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_QBE_TOOL_PATH), arguments);
    ToolRun run;
    if (!process.waitForFinished(-1))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TEST(QbeTool, CreateInfoFillVerify)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString dir = temp.path() + QStringLiteral("/set");
    ToolRun run = runTool({ "create", dir, "--block", "8", "--file-mb", "16" });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = runTool({ "create", dir });
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("20004")) << run.err.toStdString();

    run = runTool({ "fill", dir, "5000", "--seed", "7" });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = runTool({ "info", dir });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("block size: 8192\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("blocks per file: 2047\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("class 0 SDB: total 834 free 0 first free 0")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("class 5 BDB: total 833 free 0")) << run.out.toStdString();

    run = runTool({ "verify", dir, "--seed", "7" });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("5000 blocks checked, 0 wrong")) << run.out.toStdString();
    run = runTool({ "verify", dir, "--seed", "8" });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains("5000 wrong")) << run.out.toStdString();

    // A damaged block is found.
    const std::string file = dir.toStdString() + "/3.qbe";
    auto bytes = qbetest::readBytes(file);
    ASSERT_GT(bytes.size(), 3 * 8192u);
    bytes[2 * 8192 + 17] ^= 1;
    qbetest::writeBytes(file, bytes);
    run = runTool({ "verify", dir, "--seed", "7" });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains("5000 blocks checked, 1 wrong")) << run.out.toStdString();
}

TEST(QbeTool, SettingsAndUsage)
{
    ToolRun run = runTool({ "settings" });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.startsWith("name ")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("QVT_ORL_CBLK_CNT            4 ")) << run.out.toStdString();
    EXPECT_EQ(run.out.count('\n'), 37);
    EXPECT_EQ(runTool({}).exitCode, 2);
    EXPECT_EQ(runTool({ "fill", "x", "many", "--seed", "1" }).exitCode, 2);
    run = runTool({ "info", "/nonexistent/set" });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("error: open failed with engine error 3")) << run.err.toStdString();
}

} // namespace

namespace
{

TEST(QbeTool, Collate)
{
    struct Row {
        QStringList arguments;
        const char* out;
    };
    const Row rows[] = {
        { { "The Rivers", "Rivers" }, "=\n" },
        { { "Stra\u00DFe", "STRASE" }, "=\n" },
        { { "Ni\u00F1o", "NI\u00D1O" }, ">\n" },
        { { "A\u00B7B", "A\u00B7C" }, "=\n" },
        { { "Abba", "Beatles" }, "<\n" },
        { { "--complete", "X/Y", "XY" }, ">\n" },
        { { "--complete", "XY", "X/Y" }, "<\n" },
        { { "--complete", "Same", "Same" }, "=\n" },
    };
    for (const Row& row : rows) {
        const ToolRun run = runTool(QStringList { "collate" } + row.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out.toStdString(), row.out) << row.arguments.join(' ').toStdString();
    }
    EXPECT_EQ(runTool({ "collate", "one" }).exitCode, 2);
    EXPECT_EQ(runTool({ "collate", "--other", "a", "b" }).exitCode, 2);
}

// 100 000 random operations on a segment and on variable rows against the
// tool's model, the workspace closed and reopened 25 times under 3-block
// caches.
TEST(QbeTool, SegmentsAndRowsAgainstAModel)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString dir = temp.path() + QStringLiteral("/set");
    ToolRun run = runTool({ "create", dir, "--block", "4", "--file-mb", "64" });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const char* seed : { "11" }) {
        run = runTool({ "segments", dir, "--ops", "100000", "--seed", seed });
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("25 reopenings")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("all match")) << run.out.toStdString();
        run = runTool({ "rows", dir, "--ops", "100000", "--seed", seed });
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("all match")) << run.out.toStdString();
    }
    EXPECT_EQ(runTool({ "rows", dir, "--ops", "many", "--seed", "1" }).exitCode, 2);
    run = runTool({ "segments", temp.path() + "/none", "--ops", "10", "--seed", "1" });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("open")) << run.err.toStdString();
}

// Random work on a B-tree index of 32-bit and of text keys against the
// tool's std::multimap, reopened under 3-block caches; the file set passes the
// inspector's check; export, import, export gives the same bytes.
TEST(QbeTool, BtreeAgainstAModelAndItsDump)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    for (const char* keys : { "u32", "text" }) {
        SCOPED_TRACE(keys);
        const QString dir = temp.path() + "/set-" + keys;
        const QString copy = temp.path() + "/copy-" + keys;
        const QString first = temp.path() + "/first-" + keys;
        const QString second = temp.path() + "/second-" + keys;
        ASSERT_EQ(runTool({ "create", dir, "--file-mb", "64" }).exitCode, 0);
        ASSERT_EQ(runTool({ "create", copy, "--file-mb", "64" }).exitCode, 0);
        ToolRun run = runTool({ "btree", dir, "--keys", keys, "--ops", "60000", "--seed", "5", "--dump", first });
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("all match")) << run.out.toStdString();
        run = runTool({ "btree-import", copy, first, "--keys", keys, "--dump", second });
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(qbetest::readBytes(first.toStdString()), qbetest::readBytes(second.toStdString()));
#ifdef ULVO_LEGACY_INSPECT_PATH
        for (const QString& set : { dir, copy }) {
            QProcess inspect;
            inspect.start(testsupport::besideProgram(ULVO_LEGACY_INSPECT_PATH), { "--check", set });
            ASSERT_TRUE(inspect.waitForFinished(-1));
            EXPECT_EQ(inspect.exitCode(), 0) << inspect.readAllStandardError().toStdString();
        }
#endif
    }
    // A damaged dump stream is refused with a code.
    const QString bad = temp.path() + "/bad";
    qbetest::writeBytes(bad.toStdString(), { 4, 0, 1, 200, 0, 1 });
    ASSERT_EQ(runTool({ "create", temp.path() + "/third" }).exitCode, 0);
    ToolRun run = runTool({ "btree-import", temp.path() + "/third", bad });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("150019")) << run.err.toStdString();
    EXPECT_EQ(runTool({ "btree", temp.path() + "/third", "--keys", "u64", "--ops", "1", "--seed", "1" }).exitCode, 2);
}

TEST(QbeTool, WorkspaceCreateInfoExportImport)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString a = temp.path() + QStringLiteral("/a");
    const QString b = temp.path() + QStringLiteral("/b");
    const QString first = temp.path() + QStringLiteral("/a.dump");
    const QString second = temp.path() + QStringLiteral("/b.dump");
    ToolRun run = runTool({ "wks", "create", a, "--block", "8192" });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = runTool({ "wks", "info", a });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("version 2.0.3\nblock size 8192\nfile max MB 512\nlanguage 0\nlimit mode 2\n"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("indexes 0\n")) << run.out.toStdString();
    ASSERT_EQ(runTool({ "wks", "export", a, first }).exitCode, 0);
    run = runTool({ "wks", "import", b, first });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_EQ(runTool({ "wks", "export", b, second }).exitCode, 0);
    EXPECT_EQ(qbetest::readBytes(first.toStdString()), qbetest::readBytes(second.toStdString()));
#ifdef ULVO_LEGACY_INSPECT_PATH
    // Both workspaces read back alike and break no rule.
    QStringList printed;
    for (const QString& set : { a, b }) {
        for (const bool check : { false, true }) {
            QProcess inspect;
            inspect.start(testsupport::besideProgram(ULVO_LEGACY_INSPECT_PATH),
                check ? QStringList { "--check", set } : QStringList { set });
            ASSERT_TRUE(inspect.waitForFinished(-1));
            EXPECT_EQ(inspect.exitCode(), 0) << inspect.readAllStandardError().toStdString();
            if (!check)
                printed << QString::fromUtf8(inspect.readAllStandardOutput());
        }
    }
    ASSERT_EQ(printed.size(), 2);
    EXPECT_FALSE(printed[0].isEmpty());
    EXPECT_EQ(printed[0], printed[1]);
#endif

    run = runTool({ "wks", "create", temp.path() + QStringLiteral("/c"), "--block", "2048" });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("180002")) << run.err.toStdString();
    auto bytes = qbetest::readBytes(first.toStdString());
    bytes[6] = 1;
    qbetest::writeBytes(first.toStdString(), bytes);
    run = runTool({ "wks", "import", temp.path() + QStringLiteral("/d"), first });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("180004")) << run.err.toStdString();
    EXPECT_EQ(runTool({ "wks", "frobnicate", a }).exitCode, 2);
}

TEST(QbeTool, NamedIndexesAndTheirDumps)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString a = temp.path() + QStringLiteral("/a");
    const QString b = temp.path() + QStringLiteral("/b");
    const QString first = temp.path() + QStringLiteral("/a.dump");
    const QString second = temp.path() + QStringLiteral("/b.dump");
    ASSERT_EQ(runTool({ "wks", "create", a }).exitCode, 0);
    ToolRun run = runTool({ "master", a, "--ops", "3000", "--seed", "7" });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("records match")) << run.out.toStdString();
    run = runTool({ "ngram", a, "--titles", "1500", "--seed", "8" });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("780 queries match")) << run.out.toStdString();
    run = runTool({ "indexes", a, "20" });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), QStringLiteral("0"));

    // Export, import into a new workspace, export again: the same bytes.
    ASSERT_EQ(runTool({ "wks", "export", a, first }).exitCode, 0);
    run = runTool({ "wks", "import", b, first });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_EQ(runTool({ "wks", "export", b, second }).exitCode, 0);
    EXPECT_EQ(qbetest::readBytes(first.toStdString()), qbetest::readBytes(second.toStdString()));
    run = runTool({ "wks", "info", b });
    EXPECT_TRUE(run.out.contains("indexes 22\n")) << run.out.toStdString();
#ifdef ULVO_LEGACY_INSPECT_PATH
    // The indexes read back alike (the blocks are laid out afresh) and no rule is broken.
    QStringList printed;
    for (const QString& set : { a, b }) {
        for (const bool check : { false, true }) {
            QProcess inspect;
            inspect.start(testsupport::besideProgram(ULVO_LEGACY_INSPECT_PATH),
                check ? QStringList { "--check", set } : QStringList { set });
            ASSERT_TRUE(inspect.waitForFinished(-1));
            EXPECT_EQ(inspect.exitCode(), 0) << inspect.readAllStandardError().toStdString();
            if (!check) {
                const QJsonDocument json = QJsonDocument::fromJson(inspect.readAllStandardOutput());
                printed << QString::fromUtf8(
                    QJsonDocument(json.object().value(QStringLiteral("indexes")).toObject()).toJson());
            }
        }
    }
    ASSERT_EQ(printed.size(), 2);
    EXPECT_GT(printed[0].size(), 1000);
    EXPECT_EQ(printed[0], printed[1]);
#endif

    // The workspace holds 256 indexes at most.
    run = runTool({ "indexes", a, "234" });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), QStringLiteral("0"));
    // A full workspace: the first failure ends the run and fails it.
    run = runTool({ "indexes", a, "3" });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.trimmed(), QStringLiteral("index 1 failed: 150001"));
    run = runTool({ "indexes", a + QStringLiteral("/none"), "1" });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("workspace failed: "))) << run.out.toStdString();
    EXPECT_EQ(runTool({ "master", a, "--ops", "x", "--seed", "1" }).exitCode, 2);
}

TEST(QbeTool, KeywordTreeAndZorderCommands)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString a = temp.path() + QStringLiteral("/a");
    const QString b = temp.path() + QStringLiteral("/b");
    const QString first = temp.path() + QStringLiteral("/a.dump");
    const QString second = temp.path() + QStringLiteral("/b.dump");
    ASSERT_EQ(runTool({ "wks", "create", "--lang", "sjis", a }).exitCode, 0);
    EXPECT_TRUE(runTool({ "wks", "info", a }).out.contains("language 0\n"));
    struct Add {
        const char* row;
        const char* text;
    };
    for (const Add& add : { Add { "5", "RED HOT CHILI" }, Add { "6", "AB ABC" }, Add { "7", "   " },
             Add { "8", "\u30db\u30c3\u30c8 \u30c9\u30c3\u30b0" } }) {
        const ToolRun run = runTool({ "kwt", a, "add", add.row, QString::fromUtf8(add.text) });
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
    struct Query {
        QStringList arguments;
        QString out;
    };
    for (const Query& q : {
             Query { { "kwt", a, "find", "HOTC" }, "5\n" },
             Query { { "kwt", a, "find", "REDH" }, "5\n" },
             Query { { "kwt", a, "find", "OT" }, "" },
             Query { { "kwt", a, "find", "AB" }, "6\n" },
             Query { { "kwt", a, "find", QString::fromUtf8("\u30c9") }, "8\n" },
             Query { { "kwt", a, "type", "HOX" }, "H 1 O\nO 1 T\nX no match\n" },
             Query { { "zorder", a, "z", "3", "5" }, "39\n" },
             Query { { "zorder", a, "z", "65536", "0" }, "4294967296\n" },
         }) {
        const ToolRun run = runTool(q.arguments);
        EXPECT_EQ(run.exitCode, 0) << q.arguments.join(' ').toStdString() << run.err.toStdString();
        EXPECT_EQ(run.out, q.out) << q.arguments.join(' ').toStdString();
    }
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            ASSERT_EQ(
                runTool({ "zorder", a, "add", QString::number(10 * x + y + 1), QString::number(x), QString::number(y) })
                    .exitCode,
                0);
    ASSERT_EQ(runTool({ "zorder", a, "add", "100", "3", "5" }).exitCode, 0);
    EXPECT_EQ(runTool({ "zorder", a, "point", "3", "5" }).out, "100\n");
    QStringList rows = runTool({ "zorder", a, "box", "1", "0", "2", "1" }).out.split('\n', Qt::SkipEmptyParts);
    rows.sort();
    EXPECT_EQ(rows, (QStringList { "11", "12", "21", "22" }));
    EXPECT_EQ(runTool({ "zorder", a, "box", "3", "3", "0", "0" }).out, "");

    // Through a dump and back: the same bytes; both sets read back alike.
    ASSERT_EQ(runTool({ "wks", "export", a, first }).exitCode, 0);
    ASSERT_EQ(runTool({ "wks", "import", b, first }).exitCode, 0);
    ASSERT_EQ(runTool({ "wks", "export", b, second }).exitCode, 0);
    EXPECT_EQ(qbetest::readBytes(first.toStdString()), qbetest::readBytes(second.toStdString()));
    EXPECT_EQ(runTool({ "kwt", b, "find", "HOTC" }).out, "5\n");
#ifdef ULVO_LEGACY_INSPECT_PATH
    QStringList printed;
    for (const QString& set : { a, b }) {
        QProcess inspect;
        inspect.start(testsupport::besideProgram(ULVO_LEGACY_INSPECT_PATH), { "--check", set });
        ASSERT_TRUE(inspect.waitForFinished(-1));
        EXPECT_EQ(inspect.exitCode(), 0) << inspect.readAllStandardError().toStdString();
        const QJsonDocument json = QJsonDocument::fromJson(inspect.readAllStandardOutput());
        printed << QString::fromUtf8(QJsonDocument(json.object().value(QStringLiteral("indexes")).toObject()).toJson());
    }
    EXPECT_EQ(printed[0], printed[1]);
    EXPECT_TRUE(printed[0].contains("ABABC")) << printed[0].toStdString();
    EXPECT_TRUE(printed[0].contains("\"3,5\"")) << printed[0].toStdString();
    // A count changed on the drive is found.
    const std::string rows3 = b.toStdString() + "/3.qbe";
    auto bytes = qbetest::readBytes(rows3);
    const std::string label = "HOTCHILI";
    const auto at = std::search(bytes.begin(), bytes.end(), label.begin(), label.end());
    ASSERT_NE(at, bytes.end());
    *(at - 4) = 7;
    qbetest::writeBytes(rows3, bytes);
    QProcess inspect;
    inspect.start(testsupport::besideProgram(ULVO_LEGACY_INSPECT_PATH), { "--check", b });
    ASSERT_TRUE(inspect.waitForFinished(-1));
    EXPECT_EQ(inspect.exitCode(), 1);
    EXPECT_TRUE(inspect.readAllStandardError().contains("prefix counts differ"));
#endif

    // Refusals: a text SJIS cannot hold, a keyword tree in a UTF-16 workspace,
    // an index not made yet, bad numbers.
    EXPECT_EQ(runTool({ "kwt", a, "add", "9", QString::fromUtf8("\xf0\x9f\x98\x80") }).exitCode, 1);
    const QString c = temp.path() + QStringLiteral("/c");
    ASSERT_EQ(runTool({ "wks", "create", "--lang", "utf16", c }).exitCode, 0);
    ToolRun run = runTool({ "kwt", c, "add", "1", "A" });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("150014")) << run.err.toStdString();
    EXPECT_EQ(runTool({ "kwt", c, "find", "A" }).exitCode, 1);
    EXPECT_EQ(runTool({ "zorder", a, "add", "1", "-3", "5" }).exitCode, 2);
    EXPECT_EQ(runTool({ "zorder", a, "box", "1", "2", "3" }).exitCode, 2);
    EXPECT_EQ(runTool({ "wks", "create", "--lang", "latin1", c }).exitCode, 2);
}

} // namespace
