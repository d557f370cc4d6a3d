// Tags read and written by the tag library through the program's file objects.

#include "trackdata/readers/fileformats.h"
#include "trackdata/tags/tagfile.h"

#include "readers/audiofixtures.h"
#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <gtest/gtest.h>

namespace
{

class Tags : public ::testing::Test
{
protected:
    QString copy(const QString& source) const
    {
        const QString target = m_folder.file(QFileInfo(source).fileName());
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(source, target));
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return target;
    }
    std::unique_ptr<ulvo::tags::TagFile> open(const QString& path, bool write) const
    {
        ulvo::refptr<ulvoFile> file = m_factory->createFile(path.toStdString(), false);
        EXPECT_TRUE(
            file->open(write ? ulvoFile::in | ulvoFile::out | ulvoFile::binary : ulvoFile::in | ulvoFile::binary));
        auto tags = std::make_unique<ulvo::tags::TagFile>(file);
        EXPECT_TRUE(tags->isValid()) << qPrintable(path);
        return tags;
    }
    std::vector<float> decoded(const QString& path) const
    {
        const auto reader = ulvoFileFormats(m_factory).createReaderFor(path);
        EXPECT_NE(reader, nullptr) << qPrintable(path);
        return reader ? fixtures::readAll(*reader) : std::vector<float>();
    }

    testsupport::TempFolder m_folder;
    std::shared_ptr<ulvoFileFactory> m_factory = std::make_shared<ulvoFileFactory>(false);
    const fixtures::Files& m_files = fixtures::files();
};

// Not FLAC in Ogg: the tag library (1.13) writes its comment block without
// the last-metadata-block flag, which libFLAC then refuses.
TEST_F(Tags, TitleArtistAndTempoAreWrittenAndReadBackWithoutTouchingTheAudio)
{
    for (const QString& source : { m_files.mp3Stereo, m_files.flacStereo16, m_files.oggStereo, m_files.m4aStereo,
             m_files.aacStereo, m_files.wavStereo16, m_files.aiff }) {
        SCOPED_TRACE(qPrintable(QFileInfo(source).fileName()));
        const QString path = copy(source);
        const std::vector<float> before = decoded(path);
        {
            const auto tags = open(path, true);
            ASSERT_NE(tags->tag(), nullptr);
            tags->tag()->setTitle(TagLib::String("Título ✓", TagLib::String::UTF8));
            tags->tag()->setArtist("Somebody");
            TagLib::PropertyMap properties = tags->file()->properties();
            properties.replace("BPM", TagLib::StringList("128"));
            tags->file()->setProperties(properties);
            EXPECT_TRUE(tags->save());
        }
        const auto tags = open(path, false);
        EXPECT_EQ(tags->tag()->title().to8Bit(true), "Título ✓");
        EXPECT_EQ(tags->tag()->artist().to8Bit(true), "Somebody");
        EXPECT_EQ(tags->file()->properties()["BPM"].toString().to8Bit(), "128");
        EXPECT_EQ(tags->sampleRate(), 44100);
        EXPECT_EQ(tags->channels(), 2);
        // Raw AAC's length assumes the first frame's bit rate throughout.
        if (tags->isRawAac()) {
            EXPECT_GT(tags->lengthInMilliseconds(), 0);
        } else {
            EXPECT_NEAR(tags->lengthInMilliseconds(), 3000, 60);
        }
        EXPECT_GT(tags->bitrate(), 0);
        EXPECT_EQ(decoded(path), before);
    }
}

TEST_F(Tags, TagsOfFlacInOggReadThroughTheStream)
{
    const auto tags = open(m_files.oga, false);
    EXPECT_NE(tags->tag(), nullptr);
    EXPECT_EQ(tags->sampleRate(), 44100);
    EXPECT_EQ(tags->channels(), 2);
}

TEST_F(Tags, RawAacOpensAsMpegForItsTagsWithAdtsProperties)
{
    const auto tags = open(m_files.aacStereo, false);
    EXPECT_TRUE(tags->isRawAac());
    EXPECT_NE(dynamic_cast<TagLib::MPEG::File*>(tags->file()), nullptr);
    ASSERT_NE(tags->adtsProperties(), nullptr);
    EXPECT_EQ(tags->adtsProperties()->version(), 3);
    EXPECT_EQ(tags->adtsProperties()->sampleRate(), 44100);
    // Any case of the extension.
    const QString upper = m_folder.file("LOUD.AAC");
    ASSERT_TRUE(QFile::copy(m_files.aacStereo, upper));
    EXPECT_TRUE(open(upper, false)->isRawAac());
    EXPECT_EQ(open(m_files.mp3Stereo, false)->adtsProperties(), nullptr);
}

// Adds the picture the way the file's tag format stores one.
void addPicture(TagLib::File* file, const TagLib::ByteVector& jpeg)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType("image/jpeg");
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setPicture(jpeg);
        mpeg->ID3v2Tag(true)->addFrame(frame);
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        auto* picture = new TagLib::FLAC::Picture;
        picture->setMimeType("image/jpeg");
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        picture->setData(jpeg);
        flac->addPicture(picture);
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, jpeg));
        mp4->tag()->setItem("covr", covers);
    } else {
        ADD_FAILURE() << "no picture for this file type";
    }
}

TEST_F(Tags, APictureWrittenThroughTheStreamReadsBackInFfprobe)
{
    QFile coverFile(m_files.cover);
    ASSERT_TRUE(coverFile.open(QIODevice::ReadOnly));
    const QByteArray cover = coverFile.readAll();
    ASSERT_GE(cover.size(), 20000);
    for (const QString& source : { m_files.mp3Stereo, m_files.flacStereo16, m_files.m4aStereo }) {
        SCOPED_TRACE(qPrintable(QFileInfo(source).fileName()));
        const QString path = copy(source);
        const qint64 sizeBefore = QFileInfo(path).size();
        {
            const auto tags = open(path, true);
            addPicture(tags->file(), TagLib::ByteVector(cover.constData(), static_cast<unsigned int>(cover.size())));
            EXPECT_TRUE(tags->save());
        }
        EXPECT_GT(QFileInfo(path).size(), sizeBefore);

        const QJsonObject probe = QJsonDocument::fromJson(fixtures::run("ffprobe",
                                                              { "-v", "error", "-show_entries",
                                                                  "stream=codec_type,codec_name,width,height:stream_"
                                                                  "disposition=attached_pic",
                                                                  "-of", "json", path }))
                                      .object();
        bool found = false;
        for (const QJsonValue& stream : probe["streams"].toArray()) {
            const QJsonObject s = stream.toObject();
            if (s["codec_type"].toString() != "video")
                continue;
            found = true;
            EXPECT_EQ(s["codec_name"].toString(), "mjpeg");
            EXPECT_EQ(s["width"].toInt(), 168);
            EXPECT_EQ(s["disposition"].toObject()["attached_pic"].toInt(), 1);
        }
        EXPECT_TRUE(found) << QJsonDocument(probe).toJson().constData();
        EXPECT_EQ(fixtures::decodeWithFfmpeg(path, "md5"), fixtures::decodeWithFfmpeg(source, "md5"));
    }
}

} // namespace
