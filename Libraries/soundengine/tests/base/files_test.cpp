// The engine's files over both back ends, the block read's size and offset
// rules, and the path handler factory.
#include "soundengine/framework/zqfile.h"

#include "testsupport/tempfolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

class FilesTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam())
            ZqFile::setQTZqFileOpen();
        path = QFile::encodeName(dir.file(QStringLiteral("ten.bin"))).toStdString();
        std::unique_ptr<ZqFile> file = ZqFile::open(path.c_str(), ZqFile::Write);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getSize(), 0);
        char byte = 0;
        EXPECT_EQ(file->readBytes(&byte, 1), 0);
        ASSERT_TRUE(file->writeBytes("0123456789", 10));
        EXPECT_EQ(file->getPosition(), 10);
    }
    void TearDown() override { ZqFile::setDefaultZqFileOpen(nullptr); }

    testsupport::TempFolder dir;
    std::string path;
};

TEST_P(FilesTest, BlockReadsFollowTheirSizeAndOffsetRules)
{
    struct Row {
        long size;
        long offset;
        long gotSize; // 0: the read fails
        const char* bytes;
    };
    const Row rows[] = {
        { 0, 0, 10, "0123456789" }, { 4, 8, 0, nullptr }, // only 2 bytes left
        { 0, 10, 0, nullptr }, // nothing left
        { 3, 2, 3, "234" }, { 0, -1, 0, nullptr }, // from the current position, the size would pass the end
        { 4, -1, 4, "0123" }, // from the current position (0 after open)
        { 1000000000, 0, 0, nullptr }, // more than the file: refused before anything is allocated
    };
    for (const Row& row : rows) {
        std::unique_ptr<ZqFile> file = ZqFile::open(path.c_str(), ZqFile::Read);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getSize(), 10);
        long size = row.size;
        const std::unique_ptr<char[]> block = file->read(size, row.offset);
        EXPECT_EQ(size, row.gotSize) << row.size << " at " << row.offset;
        if (row.bytes) {
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(std::memcmp(block.get(), row.bytes, static_cast<size_t>(row.gotSize)), 0);
        } else {
            EXPECT_EQ(block, nullptr);
        }
    }
    std::unique_ptr<ZqFile> file = ZqFile::open(path.c_str(), ZqFile::Read);
    ASSERT_TRUE(file->seek(12));
    char out[4];
    EXPECT_EQ(file->readBytes(out, 4), 0) << "past the end nothing arrives";
    EXPECT_EQ(ZqFile::open((path + ".missing").c_str(), ZqFile::Read), nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, FilesTest, ::testing::Values(false, true));

TEST(Files, TheQtBackEndTakesPathsAsUtf8)
{
    testsupport::TempFolder dir;
    const QString name = dir.file(QStringLiteral("Größe – ファイル.bin"));
    QFile written(name);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write("abc");
    written.close();
    ZqFile::setQTZqFileOpen();
    std::unique_ptr<ZqFile> file = ZqFile::open(name.toUtf8().constData(), ZqFile::Read);
    ZqFile::setDefaultZqFileOpen(nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getSize(), 3);
}

TEST(Files, TheDefaultPathHandlerOpensAsGivenAndKnowsNoToken)
{
    testsupport::TempFolder dir;
    const std::string path = QFile::encodeName(dir.file(QStringLiteral("x.bin"))).toStdString();
    ASSERT_NE(ZqFile::open(path.c_str(), ZqFile::Write), nullptr);
    std::unique_ptr<ZqPathHandler> handler = ZqPathHandler::newZqPathHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_NE(handler->openRead(path.c_str()), nullptr);
    EXPECT_EQ(handler->openWrite(path.c_str()), nullptr);
    EXPECT_EQ(handler->resolvePath("$RenderedDrumLoops/x.wav"), nullptr);
    EXPECT_EQ(handler->resolvePath("%Session"), nullptr);
    char fixed[] = "/a/b";
    EXPECT_EQ(handler->fixPath(fixed, sizeof fixed), 0);
    EXPECT_STREQ(fixed, "/a/b");

    struct Custom : DefaultZqPathHandler {
        static ZqPathHandler* make() { return new Custom; }
        char* resolvePath(const char*) override
        {
            char* path = new char[3];
            std::memcpy(path, "/s", 3);
            return path;
        }
    };
    ZqPathHandler::setZqPathHandler(&Custom::make);
    const std::unique_ptr<char[]> resolved(ZqPathHandler::newZqPathHandler()->resolvePath("%Session"));
    ZqPathHandler::setZqPathHandler(nullptr);
    EXPECT_STREQ(resolved.get(), "/s");
    EXPECT_EQ(std::unique_ptr<char[]>(ZqPathHandler::newZqPathHandler()->resolvePath("%Session")), nullptr);
}

} // namespace
