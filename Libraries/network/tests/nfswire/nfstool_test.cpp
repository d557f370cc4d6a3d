// The developer tool nfstool: messages from hex to JSON and back, and the
// pieces of a served folder's listing.
#include "testsupport/besideprogram.h"
#include "testsupport/tempfolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
};

ToolRun nfstool(const QStringList& arguments)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_NFSTOOL_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    return { process.exitCode(), process.readAllStandardOutput() };
}

TEST(NfsTool, DecodesMessagesToJson)
{
    struct Row {
        const char* hex;
        const char* json;
    };
    const Row rows[] = {
        { "666C74780000000700000009", R"({"objectId":7,"type":"eObjectUnavailable"})" },
        { "666C74780000000000000008000000060061006200 63",
            R"({"deviceName":"abc","objectId":0,"type":"eDeviceInfo"})" },
        { "666C7478000000010000 07D5 0000000000000001 0000000000000004 0000000000000006",
            R"({"objectId":1,"requestedPages":[[4,6]],"type":"eFileDataRequest"})" },
        { "666C7478000000040000000201000001ED",
            R"({"directoryExists":true,"fileSizeLimit":4294967295,"flags":493,"objectId":4,"type":"eDirectoryInfo"})" },
        { "666C7478 00000003 00000007 FF 00000001",
            R"({"lockLevel":1,"lockResult":"FAILED","objectId":3,"type":"eFileLockResponse"})" },
        { "666C7478 00000002 00000005 0000000000002000 00000002 ABCD",
            R"({"data":"abcd","dataOffset":8192,"objectId":2,"type":"eFileData"})" },
    };
    for (const Row& row : rows) {
        const ToolRun run = nfstool({ "decode", QString::fromLatin1(row.hex) });
        EXPECT_EQ(run.exitCode, 0) << row.hex;
        EXPECT_EQ(run.out.trimmed().toStdString(), std::string(row.json)) << row.hex;
        if (QByteArray(row.json).contains("fileSizeLimit"))
            continue; // encoded with the limit the short form left out
        // And back.
        const ToolRun encoded = nfstool({ "encode", QString::fromLatin1(row.json) });
        EXPECT_EQ(encoded.exitCode, 0) << row.json;
        EXPECT_EQ(
            encoded.out.trimmed().toStdString(), QByteArray(row.hex).replace(' ', QByteArray()).toLower().toStdString())
            << row.json;
    }
    for (const char* invalid : { "666C74780000000100000000", "666C7478000000010000 03E8", "666C74780000000100000BB8",
             "00112233445566778899AABB",
             "666C7478 00000001 000007D5 00000000000003E8 0000000000000004 0000000000000006" })
        EXPECT_EQ(nfstool({ "decode", QString::fromLatin1(invalid) }).exitCode, 1) << invalid;
    EXPECT_EQ(nfstool({ "encode", R"({"type":"eBogus","objectId":1})" }).exitCode, 1);
}

TEST(NfsTool, ListsAFolderInThePiecesAPeerReceives)
{
    const testsupport::TempFolder folder;
    for (int i = 0; i < 150; ++i)
        QDir(folder.path()).mkdir(QStringLiteral("d%1").arg(i));
    for (int i = 0; i < 30; ++i)
        folder.write(QStringLiteral("f%1").arg(i), "x");
    const ToolRun run = nfstool({ "listing", folder.path(), "--json" });
    ASSERT_EQ(run.exitCode, 0);
    const QJsonArray pieces = QJsonDocument::fromJson(run.out).array();
    ASSERT_EQ(pieces.size(), 3);
    const int sizes[] = { 100, 50, 30 };
    for (int i = 0; i < 3; ++i) {
        const QJsonObject piece = pieces.at(i).toObject();
        EXPECT_EQ(piece.value("isFirst").toBool(), i == 0);
        EXPECT_EQ(piece.value("isLast").toBool(), i == 2);
        EXPECT_EQ(piece.value("containsDirectories").toBool(), i < 2);
        EXPECT_EQ(piece.value("entries").toArray().size(), sizes[i]);
    }

    const testsupport::TempFolder empty;
    const QJsonArray one = QJsonDocument::fromJson(nfstool({ "listing", empty.path(), "--json" }).out).array();
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.at(0).toObject(),
        (QJsonObject {
            { "isFirst", true }, { "isLast", true }, { "containsDirectories", false }, { "entries", QJsonArray() } }));
    EXPECT_EQ(nfstool({ "listing", empty.file("missing"), "--json" }).exitCode, 1);
}

} // namespace
