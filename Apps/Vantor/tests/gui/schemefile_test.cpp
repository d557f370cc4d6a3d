// The ".scheme" format: comments, keys and values, line ends, and what is
// refused (binary files, long lines, too many entries, too large files).
#include "gui/SchemeFile.h"

#include "testsupport/logcapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

std::vector<SchemeFile::Entry> parsed(const QByteArray& bytes)
{
    return SchemeFile::parse(bytes, QStringLiteral("test.scheme")).value_or(std::vector<SchemeFile::Entry> {});
}

TEST(SchemeFile, LinesBecomeKeysAndValues)
{
    const struct {
        const char* text;
        std::vector<std::pair<const char*, const char*>> entries;
    } cases[] = {
        { "/Scheme/A #80ff0000\n", { { "/Scheme/A", "#80ff0000" } } },
        { "# Global\n/Scheme/A red\n", { { "/Scheme/A", "red" } } },
        // A "#" after blanks is no comment: the key is "#".
        { "   # x\n", { { "#", "x" } } },
        { "/Scheme/A\t  #fff  \n", { { "/Scheme/A", "#fff" } } },
        { "/Scheme/OnlyAKey\n", { { "/Scheme/OnlyAKey", "" } } },
        { "/Scheme/A two words\n", { { "/Scheme/A", "two words" } } },
        { "\n\n   \n/Scheme/A #000000", { { "/Scheme/A", "#000000" } } },
        { "/Scheme/A #111111\n/Scheme/A #222222\n", { { "/Scheme/A", "#111111" }, { "/Scheme/A", "#222222" } } },
        { "", {} },
    };
    for (const auto& c : cases) {
        const std::vector<SchemeFile::Entry> entries = parsed(c.text);
        ASSERT_EQ(entries.size(), c.entries.size()) << c.text;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].key, QString::fromUtf8(c.entries[i].first)) << c.text;
            EXPECT_EQ(entries[i].value, QString::fromUtf8(c.entries[i].second)) << c.text;
        }
    }
}

TEST(SchemeFile, CrLfReadsAsLf)
{
    const QByteArray lf = "# Global\n/Scheme/A #ff0000\n\n# Other\n/Scheme/B #80ff0000\n";
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    const auto a = parsed(lf);
    const auto b = parsed(crlf);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].key, b[i].key);
        EXPECT_EQ(a[i].value, b[i].value);
    }
}

TEST(SchemeFile, ListedColoursHaveSixToEightHexDigits)
{
    const struct {
        const char* value;
        bool listed;
    } cases[] = { { "#ff0000", true }, { "#80ff0000", true }, { "#FFFFFFF", true }, { "#fff", false }, { "red", false },
        { "#ff00zz", false }, { "#ff0000000", false }, { "", false }, { "ff0000", false } };
    for (const auto& c : cases)
        EXPECT_EQ(SchemeFile::isListedColourValue(c.value), c.listed) << c.value;
}

TEST(SchemeFile, BadFilesAreRefusedWithAWarning)
{
    const struct {
        const char* name;
        QByteArray bytes;
        const char* warning;
    } cases[] = {
        { "binary", QByteArray("/Scheme/A #ff0000\n\0\x01\x02", 21), "no text file" },
        { "too large", QByteArray(SchemeFile::kMaxFileBytes + 1, 'a'), "larger than" },
        { "too many entries", QByteArray("/Scheme/A #ff0000\n").repeated(SchemeFile::kMaxEntries + 1), "more than" },
    };
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        EXPECT_FALSE(SchemeFile::parse(c.bytes, "x.scheme").has_value()) << c.name;
        EXPECT_TRUE(log.contains(c.warning)) << c.name << log.captured().join("\n").toStdString();
    }
}

TEST(SchemeFile, LongLinesArePassedOver)
{
    testsupport::LogCapture log;
    const QByteArray bytes
        = "/Scheme/A #ff0000\n/Scheme/" + QByteArray(SchemeFile::kMaxLineBytes, 'x') + " #ff0000\n/Scheme/B #00ff00\n";
    const auto entries = parsed(bytes);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].key, "/Scheme/B");
    EXPECT_TRUE(log.contains("longer than"));
}

TEST(SchemeFile, ReadingAFileOfTenMegabytesIsRefusedUnread)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("big.scheme");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("/Scheme/A " + QByteArray(10 * 1024 * 1024, 'f') + "\n");
    file.close();
    testsupport::LogCapture log;
    std::vector<SchemeFile::Entry> entries;
    EXPECT_EQ(SchemeFile::read(path, entries), SchemeFile::ReadResult::Refused);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(SchemeFile::read(folder.filePath("missing.scheme"), entries), SchemeFile::ReadResult::Missing);
}

TEST(SchemeFile, WrittenFilesReadBack)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("sub/out.scheme");
    const std::vector<SchemeFile::Entry> entries { { "/Scheme/A", "#80ff0000" }, { "/Scheme/B", "#ff00ff00" } };
    ASSERT_TRUE(SchemeFile::write(path, entries));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "/Scheme/A\t#80ff0000\n/Scheme/B\t#ff00ff00\n");
    std::vector<SchemeFile::Entry> back;
    ASSERT_EQ(SchemeFile::read(path, back), SchemeFile::ReadResult::Read);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].value, "#ff00ff00");

    // A folder in the way: logged, nothing written.
    testsupport::LogCapture log;
    ASSERT_TRUE(QDir().mkpath(folder.filePath("dir.scheme")));
    EXPECT_FALSE(SchemeFile::write(folder.filePath("dir.scheme"), entries));
    EXPECT_TRUE(log.contains("cannot be written"));
}

} // namespace
