#include "trackdata/tags/adtsheader.h"
#include "trackdata/tags/tagfile.h"

#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"

#include <gtest/gtest.h>

namespace
{

struct HeaderCase {
    const char* name;
    QByteArray bytes;
    bool valid;
    int version;
    bool protection;
    int sampleRate;
    int channelMode;
    int frameLength;
    int bitrate;
    int channels;
};

QByteArray bytes(std::initializer_list<unsigned char> values)
{
    QByteArray out;
    for (unsigned char v : values)
        out.append(static_cast<char>(v));
    return out;
}

class Adts : public ::testing::Test
{
protected:
    // The header and properties of a raw AAC file holding `content`.
    std::unique_ptr<ulvo::tags::TagFile> open(const QByteArray& content)
    {
        const QString path = m_folder.write(QStringLiteral("file%1.aac").arg(m_count++), content);
        ulvo::refptr<ulvoFile> file = m_factory->createFile(path.toStdString(), false);
        EXPECT_TRUE(file->open(ulvoFile::in | ulvoFile::binary));
        return std::make_unique<ulvo::tags::TagFile>(file);
    }

    testsupport::TempFolder m_folder;
    std::shared_ptr<ulvoFileFactory> m_factory = std::make_shared<ulvoFileFactory>(false);
    int m_count = 0;
};

TEST_F(Adts, HeadersParseToTheirFields)
{
    const HeaderCase cases[] = {
        { "MPEG-4 stereo at 44.1 kHz", bytes({ 0xff, 0xf1, 0x50, 0x80, 0x2e, 0x7f }), true, 3, false, 44100, 2, 371,
            124, 2 },
        { "MPEG-2", bytes({ 0xff, 0xf9, 0x50, 0x80, 0x2e, 0x7f }), true, 1, false, 44100, 2, 371, 124, 2 },
        { "with CRC", bytes({ 0xff, 0xf0, 0x50, 0x80, 0x2e, 0x7f }), true, 3, true, 44100, 2, 371, 124, 2 },
        { "sampling index 13", bytes({ 0xff, 0xf1, 0x74, 0x80, 0x2e, 0x7f }), false, 3, false, 0, 0, 0, 0, 0 },
        { "eight channels", bytes({ 0xff, 0xf1, 0x51, 0xc0, 0x2e, 0x7f }), true, 3, false, 44100, 7, 371, 124, 8 },
        { "one channel", bytes({ 0xff, 0xf1, 0x4c, 0x40, 0x2e, 0x7f }), true, 3, false, 48000, 1, 371, 135, 1 },
        { "four bytes", bytes({ 0xff, 0xf1, 0x50, 0x80 }), true, 3, false, 44100, 2, 0, 0, 2 },
        { "three bytes", bytes({ 0xff, 0xf1, 0x50 }), false, 3, false, 0, 0, 0, 0, 0 },
        { "no sync", bytes({ 0xff, 0xe1, 0x50, 0x80, 0x2e, 0x7f }), false, 3, false, 0, 0, 0, 0, 0 },
    };
    for (const HeaderCase& c : cases) {
        const auto tags = open(c.bytes);
        ASSERT_TRUE(tags->isValid()) << c.name;
        ASSERT_TRUE(tags->isRawAac());
        const ulvo::tags::AdtsHeader header(tags->file(), 0);
        EXPECT_EQ(header.isValid(), c.valid) << c.name;
        EXPECT_EQ(header.version(), c.version) << c.name;
        EXPECT_EQ(header.protectionEnabled(), c.protection) << c.name;
        EXPECT_EQ(header.sampleRate(), c.sampleRate) << c.name;
        EXPECT_EQ(header.channelMode(), c.channelMode) << c.name;
        EXPECT_EQ(header.frameLength(), c.frameLength) << c.name;
        EXPECT_EQ(header.bitrate(), c.bitrate) << c.name;

        const ulvo::tags::AdtsProperties* properties = tags->adtsProperties();
        ASSERT_NE(properties, nullptr);
        EXPECT_EQ(properties->sampleRate(), c.sampleRate) << c.name;
        EXPECT_EQ(properties->channels(), c.channels) << c.name;
        EXPECT_EQ(properties->bitrate(), c.bitrate) << c.name;
        EXPECT_EQ(properties->layer(), 0);
        EXPECT_EQ(properties->channelMode(),
            c.channelMode == 1 ? TagLib::MPEG::Header::SingleChannel : TagLib::MPEG::Header::JointStereo)
            << c.name;
        if (c.bitrate == 0) {
            EXPECT_EQ(properties->lengthInMilliseconds(), 0) << c.name;
        }
    }
}

TEST_F(Adts, CopiesShareTheParsedHeader)
{
    const auto tags = open(bytes({ 0xff, 0xf1, 0x50, 0xa8, 0x2e, 0x7f }));
    const ulvo::tags::AdtsHeader header(tags->file(), 0);
    ulvo::tags::AdtsHeader copy(tags->file(), 3);
    EXPECT_FALSE(copy.isValid());
    copy = header;
    EXPECT_TRUE(copy.isValid());
    EXPECT_TRUE(copy.isOriginal());
    EXPECT_TRUE(copy.isCopyrighted());
}

TEST_F(Adts, TheLengthFollowsFromTheFileSizeAndTheFirstBitRate)
{
    QByteArray content = bytes({ 0xff, 0xf1, 0x50, 0x80, 0x2e, 0x7f });
    content.append(QByteArray(2880000 - content.size(), '\0'));
    const auto tags = open(content);
    ASSERT_NE(tags->adtsProperties(), nullptr);
    EXPECT_EQ(tags->lengthInMilliseconds(), 2880000 * 8 / 124);
    EXPECT_EQ(tags->adtsProperties()->lengthInSeconds(), 2880000 * 8 / 124 / 1000);
    EXPECT_EQ(tags->channels(), 2);
    EXPECT_EQ(tags->sampleRate(), 44100);
    EXPECT_EQ(tags->bitrate(), 124);
}

} // namespace
