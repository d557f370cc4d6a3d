// One field written back into the tags of files made by ffmpeg and sox;
// whenever the writer says no, the file is unchanged.
#include "metadata/tagfixtures.h"
#include "readers/audiofixtures.h"

#include "trackdata/metadata/metadatawriter.h"
#include "trackdata/support/filedecorator.h"

#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"
#include "ulvo/filelock.h"

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{

using namespace tagfixtures;

bool write(const QString& path, MetaData::MetaDataField field, const QVariant& value)
{
    return MetaDataWriter::updateMetadata(std::make_shared<ulvoFileFactory>(false), path, field, value);
}

QString ffprobeTag(const QString& path, const QString& tag)
{
    return QString::fromUtf8(fixtures::run("ffprobe",
                                 { "-v", "error", "-show_entries", "format_tags=" + tag, "-of",
                                     "default=noprint_wrappers=1:nokey=1", path }))
        .trimmed();
}

TEST(MetaDataWriter, TempoIntoAnMp3WithoutId3v2IsSavedAsVersion23)
{
    const testsupport::TempFolder folder;
    const QString path = ffmpegFile(folder, "plain.mp3", { "-id3v2_version", "0" });
    ASSERT_FALSE(fileBytes(path).startsWith("ID3"));
    ASSERT_TRUE(write(path, MetaData::Bpm, 130));
    EXPECT_EQ(ffprobeTag(path, "TBPM"), QStringLiteral("130"));
    const QByteArray bytes = fileBytes(path);
    EXPECT_TRUE(bytes.startsWith("ID3"));
    EXPECT_EQ(bytes.at(3), 3) << "ID3v2.3";
    EXPECT_EQ(read(path).text(MetaData::Bpm), QStringLiteral("130"));
}

TEST(MetaDataWriter, Id3FieldsIntoFilesWithoutSuchTagsChangeNothing)
{
    const testsupport::TempFolder folder;
    const QString files[] = {
        soxFile(folder, "song.wav"),
        ffmpegFile(folder, "song.m4a", { "-c:a", "aac" }),
        ffmpegFile(folder, "song.aiff", { "-write_id3v2", "1", "-metadata", "TKEY=Am" }),
    };
    for (const QString& path : files) {
        const QByteArray before = md5(path);
        for (const auto field :
            { MetaData::Bpm, MetaData::Key, MetaData::Label, MetaData::Composer, MetaData::Remixer })
            EXPECT_FALSE(write(path, field, "130")) << qPrintable(path) << " " << field;
        EXPECT_EQ(md5(path), before) << qPrintable(path);
    }
}

TEST(MetaDataWriter, OnlyTheFirstOfTwoKeyFramesChanges)
{
    const testsupport::TempFolder folder;
    const QString path = ffmpegFile(folder, "keys.mp3", { "-id3v2_version", "3" });
    {
        TagLib::MPEG::File file(path.toUtf8().constData());
        for (const char* key : { "Am", "Gm" }) {
            auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TKEY", TagLib::String::Latin1);
            frame->setText(key);
            file.ID3v2Tag(true)->addFrame(frame);
        }
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4));
    }
    ASSERT_TRUE(write(path, MetaData::Key, "C#m"));
    TagLib::MPEG::File file(path.toUtf8().constData());
    const TagLib::ID3v2::FrameList& keys = file.ID3v2Tag()->frameList("TKEY");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys.front()->toString(), TagLib::String("C#m"));
    EXPECT_EQ(keys.back()->toString(), TagLib::String("Gm"));
}

TEST(MetaDataWriter, TextAndNumberFieldsOfTheGenericTag)
{
    const testsupport::TempFolder folder;
    const QString flac = soxFile(folder, "song.flac");
    ASSERT_TRUE(write(flac, MetaData::TrackNumber, 7));
    ASSERT_TRUE(write(flac, MetaData::Title, QString::fromUtf8("Caf\xc3\xa9")));
    ASSERT_TRUE(write(flac, MetaData::Year, "1999"));
    ASSERT_TRUE(write(flac, MetaData::Bpm, "125")) << "FLAC files get an ID3v2 tag too";
    const MetaData flacData = read(flac);
    EXPECT_EQ(flacData.text(MetaData::TrackNumber), QStringLiteral("7"));
    EXPECT_EQ(flacData.text(MetaData::Title), QString::fromUtf8("Caf\xc3\xa9"));
    EXPECT_EQ(flacData.text(MetaData::Year), QStringLiteral("1999"));
    EXPECT_EQ(flacData.text(MetaData::Bpm), QStringLiteral("125"));

    const QString mp3 = ffmpegFile(folder, "song.mp3");
    const std::pair<MetaData::MetaDataField, QString> fields[] = {
        { MetaData::Artist, "Artist" },
        { MetaData::Album, "Album" },
        { MetaData::Genre, "Techno" },
        { MetaData::Comment, "Nice" },
        { MetaData::Label, "Label" },
        { MetaData::Composer, "Composer" },
        { MetaData::Remixer, "Remixer" },
        { MetaData::Key, "8A" },
    };
    for (const auto& [field, text] : fields)
        ASSERT_TRUE(write(mp3, field, text)) << field;
    const MetaData mp3Data = read(mp3);
    for (const auto& [field, text] : fields)
        EXPECT_EQ(mp3Data.text(field), text) << field;
}

TEST(MetaDataWriter, RefusedValuesAndFieldsLeaveTheFileAlone)
{
    const testsupport::TempFolder folder;
    const QString path = ffmpegFile(folder, "song.mp3", { "-metadata", "date=2000" });
    const QByteArray before = md5(path);
    EXPECT_FALSE(write(path, MetaData::Year, "not a year"));
    EXPECT_FALSE(write(path, MetaData::Year, QVariant()));
    EXPECT_FALSE(write(path, MetaData::TrackNumber, QVariant(QVariant::Int)));
    EXPECT_FALSE(write(path, MetaData::Title, QVariant()));
    EXPECT_FALSE(write(path, MetaData::Bpm, QVariantMap { { "not", "text" } }));
    EXPECT_TRUE(write(path, MetaData::Bitrate, 320)) << "a field that is never written";
    EXPECT_TRUE(write(path, MetaData::NoField, "x"));
    EXPECT_EQ(md5(path), before);
    EXPECT_FALSE(write(folder.file("missing.mp3"), MetaData::Title, "x"));
    EXPECT_FALSE(QFile::exists(folder.file("missing.mp3"))) << "the writer makes no file";
    EXPECT_FALSE(MetaDataWriter::updateMetadata(nullptr, path, MetaData::Title, "x"));
}

TEST(MetaDataWriter, FileLockedElsewhereIsNotWritten)
{
    const testsupport::TempFolder folder;
    const QString path = ffmpegFile(folder, "locked.mp3");
    const QByteArray before = md5(path);
    const auto factory = std::make_shared<ulvoFileFactory>(false);
    const ulvo::refptr<ulvoFile> other = factory->createFile(path.toStdString(), false);
    ASSERT_TRUE(other->open(ulvoFile::binary | ulvoFile::in));
    {
        const ulvoFileLocker reading(other, ulvoFileLock::Level::SHARED);
        EXPECT_EQ(MetaDataWriter::writeField(factory, path, MetaData::Title, "x"), MetaDataWriter::Outcome::InUse);
        EXPECT_FALSE(MetaDataWriter::updateMetadata(factory, path, MetaData::Title, "x"));
        // A field the tags do not hold asks for no lock: the reader is no hindrance.
        EXPECT_EQ(
            MetaDataWriter::writeField(factory, path, MetaData::UnusedField, 4), MetaDataWriter::Outcome::Written);
        EXPECT_EQ(md5(path), before);
    }
    EXPECT_TRUE(MetaDataWriter::updateMetadata(factory, path, MetaData::Title, "x"));
}

TEST(MetaDataWriter, ReadOnlyFileIsRefusedBeforeTheTagLibrary)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    const testsupport::TempFolder folder;
    const QString path = ffmpegFile(folder, "readonly.mp3");
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner));
    EXPECT_FALSE(write(path, MetaData::Title, "x"));
}

// Fails the first write it is given, partly: the bytes before the failure land.
class FailingOnceFile : public trackdata::FileDecorator
{
public:
    using FileDecorator::FileDecorator;

    std::int64_t write(const char* buffer, std::int64_t count) override
    {
        if (m_failed)
            return FileDecorator::write(buffer, count);
        m_failed = true;
        return FileDecorator::write(buffer, count / 2);
    }

private:
    bool m_failed = false;
};

TEST(MetaDataWriter, SaveThatFailsHalfWayIsUndone)
{
    const testsupport::TempFolder folder;
    const QString path = ffmpegFile(folder, "broken-write.mp3", { "-metadata", "title=Old" });
    const QByteArray before = md5(path);
    const auto factory = std::make_shared<ulvoFileFactory>(false);
    const ulvo::refptr<ulvoFile> inner = factory->createFile(path.toStdString(), false);
    ASSERT_TRUE(inner->open(ulvoFile::binary | ulvoFile::in | ulvoFile::out));
    const ulvo::refptr<ulvoFile> file(new FailingOnceFile(inner));
    EXPECT_FALSE(MetaDataWriter::updateMetadata(file, MetaData::Title, QString(300, 'n')));
    inner->close();
    EXPECT_EQ(md5(path), before);
}

TEST(MetaDataWriter, Conversions)
{
    bool ok = true;
    EXPECT_EQ(MetaDataWriter::convertQVariantToTagLibString(QVariant(), ok), TagLib::String());
    EXPECT_FALSE(ok);
    EXPECT_EQ(MetaDataWriter::convertQVariantToTagLibString(42, ok), TagLib::String("42"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(MetaDataWriter::convertQVariantToUnsignedInt("17", ok), 17u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(MetaDataWriter::convertQVariantToUnsignedInt("-1", ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(MetaDataWriter::convertQVariantToUnsignedInt(QVariant(QVariant::UInt), ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(MetaDataWriter::addOrUpdateId3Tag("x", "TBPM", nullptr));
}

} // namespace
