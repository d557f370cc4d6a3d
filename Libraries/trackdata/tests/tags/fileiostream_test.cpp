#include "trackdata/tags/fileiostream.h"

#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"

#include <QFile>

#include <gtest/gtest.h>

namespace
{

QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

TagLib::ByteVector vectorOf(const QByteArray& bytes)
{
    return TagLib::ByteVector(bytes.constData(), static_cast<unsigned int>(bytes.size()));
}

class FileIOStream : public ::testing::Test
{
protected:
    // A stream over a new file holding `bytes`, opened as `mode`.
    ulvoFileIOStream& streamOver(
        const QByteArray& bytes, ulvoFile::OpenMode mode = ulvoFile::in | ulvoFile::out | ulvoFile::binary)
    {
        m_path = m_folder.write("file.bin", bytes);
        m_file = m_factory->createFile(m_path.toStdString(), false);
        EXPECT_TRUE(m_file->open(mode));
        m_stream = std::make_unique<ulvoFileIOStream>(m_file);
        return *m_stream;
    }
    QByteArray onDisk() const
    {
        QFile file(m_path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    testsupport::TempFolder m_folder;
    std::shared_ptr<ulvoFileFactory> m_factory = std::make_shared<ulvoFileFactory>(false);
    QString m_path;
    ulvo::refptr<ulvoFile> m_file;
    std::unique_ptr<ulvoFileIOStream> m_stream;
};

struct InsertCase {
    const char* name;
    int size;
    unsigned long start;
    unsigned long replace;
};

TEST_F(FileIOStream, InsertWritesOverTheReplacedBytesAndMovesTheRest)
{
    const int length = 30000;
    const InsertCase cases[] = {
        { "same size in the middle", 10, 5000, 10 },
        { "shorter", 5, 5000, 10 },
        { "longer", 20, 5000, 10 },
        { "longer than a block", 9000, 100, 0 },
        { "at the start", 300, 0, 0 },
        { "at the end", 40, length, 0 },
        { "replacing the end", 10, length - 4, 4 },
        { "shorter at the start", 0, 0, 2000 },
    };
    for (const InsertCase& c : cases) {
        const QByteArray original = pattern(length);
        QByteArray data(c.size, '\0');
        for (int i = 0; i < c.size; ++i)
            data[i] = static_cast<char>('a' + i % 26);
        ulvoFileIOStream& stream = streamOver(original);
        stream.insert(vectorOf(data), c.start, c.replace);
        const int start = static_cast<int>(c.start);
        const int replace = static_cast<int>(c.replace);
        EXPECT_EQ(onDisk(), original.left(start) + data + original.mid(start + replace)) << c.name;
        EXPECT_EQ(stream.length(), length + c.size - replace) << c.name;
    }
}

TEST_F(FileIOStream, RemoveBlockClosesTheGapAndTruncates)
{
    const QByteArray original = pattern(20000);
    ulvoFileIOStream& middle = streamOver(original);
    middle.removeBlock(3000, 9000);
    EXPECT_EQ(onDisk(), original.left(3000) + original.mid(12000));

    ulvoFileIOStream& end = streamOver(original);
    end.removeBlock(19990, 10);
    EXPECT_EQ(onDisk(), original.left(19990));
    EXPECT_EQ(end.length(), 19990);
}

TEST_F(FileIOStream, SeeksFromEachOriginAndReadsNoMoreThanThereIs)
{
    const QByteArray original = pattern(1000);
    ulvoFileIOStream& stream = streamOver(original, ulvoFile::in | ulvoFile::binary);
    stream.seek(-4, TagLib::IOStream::End);
    EXPECT_EQ(stream.tell(), 996);
    EXPECT_EQ(stream.readBlock(4), vectorOf(original.right(4)));
    stream.seek(100);
    stream.seek(50, TagLib::IOStream::Current);
    EXPECT_EQ(stream.tell(), 150);
    // A length taken from a hostile header asks for far more than the file holds.
    EXPECT_EQ(stream.readBlock(0xfffffff0ul), vectorOf(original.mid(150)));
    EXPECT_EQ(stream.readBlock(10), TagLib::ByteVector());
    EXPECT_EQ(stream.readBlock(0), TagLib::ByteVector());
    EXPECT_TRUE(stream.readOnly());
    EXPECT_TRUE(stream.isOpen());
    EXPECT_STREQ(stream.name(), m_path.toUtf8().constData());
}

TEST_F(FileIOStream, ReadOnlyAndClosedFilesIgnoreWrites)
{
    const QByteArray original = pattern(1000);
    ulvoFileIOStream& readOnly = streamOver(original, ulvoFile::in | ulvoFile::binary);
    readOnly.writeBlock(vectorOf("xyz"));
    readOnly.insert(vectorOf("xyz"), 10, 0);
    EXPECT_EQ(onDisk(), original);

    ulvoFileIOStream& closed = streamOver(original);
    m_file->close();
    EXPECT_FALSE(closed.isOpen());
    EXPECT_EQ(closed.readBlock(10), TagLib::ByteVector());
    closed.writeBlock(vectorOf("xyz"));
    closed.insert(vectorOf("xyz"), 10, 0);
    closed.removeBlock(0, 10);
    EXPECT_EQ(onDisk(), original);
}

} // namespace
