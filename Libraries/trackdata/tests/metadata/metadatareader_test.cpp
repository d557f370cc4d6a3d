// Tags, audio properties, album art, the lighting identifier and Serato
// markers read from files made by ffmpeg and sox.
#include "metadata/tagfixtures.h"
#include "readers/audiofixtures.h"
#include "support/peakrss.h"

#include "trackdata/metadata/metadatalogging.h"
#include "trackdata/metadata/metadatareader.h"
#include "trackdata/metadata/metadatawriter.h"
#include "trackdata/metadata/taglibdebuglistener.h"

#include "testsupport/logcapture.h"
#include "testsupport/randombytes.h"
#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <QImage>
#include <QLoggingCategory>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

using namespace tagfixtures;

TagLib::ByteVector vectorOf(const QByteArray& bytes)
{
    return TagLib::ByteVector(bytes.constData(), static_cast<unsigned int>(bytes.size()));
}

QSize artSize(const QByteArray& jpeg)
{
    QImage image;
    EXPECT_TRUE(image.loadFromData(jpeg, "JPG"));
    return image.size();
}

void addPicture(TagLib::ID3v2::Tag* tag, const QByteArray& bytes, const char* mime)
{
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
    frame->setMimeType(mime);
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setPicture(vectorOf(bytes));
    tag->addFrame(frame);
}

std::optional<MetaData> fastRead(const QString& path, bool propertiesAndMarkers, bool albumArt)
{
    const auto factory = std::make_shared<ulvoFileFactory>(false);
    const ulvo::refptr<ulvoFile> file = factory->createFile(path.toStdString(), false);
    EXPECT_TRUE(file->open(ulvoFile::binary | ulvoFile::in));
    return MetaDataReader::fastLoadMetadata(file, propertiesAndMarkers, albumArt);
}

TEST(MetaDataReader, Mp3TagsAndProperties)
{
    const testsupport::TempFolder folder;
    const QString path = ffmpegFile(folder, "song.mp3",
        { "-ar", "44100", "-ac", "2", "-id3v2_version", "3", "-metadata", "TBPM=128", "-metadata", "TKEY=Am",
            "-metadata", "title=Tune", "-metadata", "artist=Someone", "-metadata", "album=Record", "-metadata",
            "genre=House", "-metadata", "track=7", "-metadata", "date=2021", "-metadata", "publisher=Label",
            "-metadata", "composer=Writer", "-metadata", "TPE4=Remixer", "-metadata", "BRIGHTWHIRL_ID={1234}" });
    const MetaData metaData = read(path);
    const std::pair<MetaData::MetaDataField, QString> expected[] = {
        { MetaData::Bpm, "128" },
        { MetaData::Key, "Am" },
        { MetaData::Title, "Tune" },
        { MetaData::Artist, "Someone" },
        { MetaData::Album, "Record" },
        { MetaData::Genre, "House" },
        { MetaData::TrackNumber, "7" },
        { MetaData::Year, "2021" },
        { MetaData::Label, "Label" },
        { MetaData::Composer, "Writer" },
        { MetaData::Remixer, "Remixer" },
        { MetaData::BrightwhirlId, "{1234}" },
        { MetaData::FileType, "MP3" },
        { MetaData::FileName, "song.mp3" },
        { MetaData::SampleRate, "44100" },
        { MetaData::Channels, "2" },
        { MetaData::Codec, "3" },
        { MetaData::FileBytes, QString::number(fileBytes(path).size()) },
    };
    for (const auto& [field, text] : expected)
        EXPECT_EQ(metaData.text(field), text) << field;
    EXPECT_FALSE(metaData.text(MetaData::Bitrate).isEmpty());
    EXPECT_EQ(metaData.text(MetaData::Length), QStringLiteral("1")) << "half a second rounds up to a whole second";
    EXPECT_TRUE(metaData.text(MetaData::NoField).isNull());
    EXPECT_TRUE(metaData.text(MetaData::UnusedField).isNull());
}

TEST(MetaDataReader, Id3v1OnlyMp3KeepsTempoAndKey)
{
    const testsupport::TempFolder folder;
    const QString path = ffmpegFile(
        folder, "old.mp3", { "-write_id3v2", "0", "-write_id3v1", "1", "-metadata", "title=Only version one" });
    const auto factory = std::make_shared<ulvoFileFactory>(false);
    const ulvo::refptr<ulvoFile> file = factory->createFile(path.toStdString(), false);
    ASSERT_TRUE(file->open(ulvoFile::binary | ulvoFile::in));
    MetaData metaData;
    metaData.setText(MetaData::Bpm, "99");
    metaData.setText(MetaData::Key, "Gm");
    ASSERT_TRUE(MetaDataReader::loadMetadata(file, metaData, MetaData::kAllFields));
    EXPECT_EQ(metaData.text(MetaData::Title), QStringLiteral("Only version one"));
    EXPECT_EQ(metaData.text(MetaData::Bpm), QStringLiteral("99"));
    EXPECT_EQ(metaData.text(MetaData::Key), QStringLiteral("Gm"));
    // The tag library gives every MPEG file an ID3v2 tag in memory: the quick read finds it empty.
    const auto fast = fastRead(path, true, true);
    ASSERT_TRUE(fast.has_value());
    EXPECT_TRUE(fast->text(MetaData::Key).isNull());
    EXPECT_TRUE(fast->text(MetaData::Bpm).isNull());
}

TEST(MetaDataReader, FurtherCommentFramesAreAppended)
{
    const testsupport::TempFolder folder;
    const QString path = ffmpegFile(folder, "comments.mp3", { "-id3v2_version", "3" });
    {
        TagLib::MPEG::File file(path.toUtf8().constData());
        for (const char* text : { "one", "two", "three" }) {
            auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
            frame->setText(text);
            file.ID3v2Tag(true)->addFrame(frame);
        }
        ASSERT_TRUE(file.save());
    }
    EXPECT_EQ(read(path).text(MetaData::Comment), QStringLiteral("one; two; three"));
}

TEST(MetaDataReader, ApicFrameWinsOverFlacPicture)
{
    const testsupport::TempFolder folder;
    const QString cover = folder.write("cover.png", picture(600, 600, "PNG", Qt::red));
    const QString path = folder.file("pictures.flac");
    fixtures::run("ffmpeg",
        { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.5", "-i", cover, "-map",
            "0", "-map", "1", "-disposition:v", "attached_pic", path });
    EXPECT_EQ(artSize(read(path).albumArt), QSize(512, 512)) << "the FLAC picture alone";
    {
        TagLib::FLAC::File file(path.toUtf8().constData());
        ASSERT_FALSE(file.pictureList().isEmpty());
        addPicture(file.ID3v2Tag(true), picture(300, 600, "JPG", Qt::blue), "image/jpeg");
        ASSERT_TRUE(file.save());
    }
    const MetaData metaData = read(path);
    EXPECT_EQ(artSize(metaData.albumArt), QSize(256, 512));
    const auto fast = fastRead(path, false, true);
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(artSize(fast->albumArt), QSize(256, 512));
}

TEST(MetaDataReader, AlbumArtIsScaledToTheLongerSide)
{
    struct Case {
        QSize picture;
        QSize art;
    };
    const Case cases[] = {
        { { 1000, 500 }, { 512, 256 } },
        { { 300, 600 }, { 256, 512 } },
        { { 200, 200 }, { 512, 512 } },
        { { 8192, 10 }, { 512, 1 } },
    };
    for (const Case& c : cases) {
        const QByteArray art
            = MetaDataReader::extractAlbumArt(vectorOf(picture(c.picture.width(), c.picture.height(), "PNG")));
        EXPECT_TRUE(art.startsWith("\xff\xd8")) << "JPEG";
        EXPECT_EQ(artSize(art), c.art) << c.picture.width() << "x" << c.picture.height();
    }
    EXPECT_TRUE(MetaDataReader::extractAlbumArt(vectorOf("not a picture")).isEmpty());
    EXPECT_TRUE(MetaDataReader::extractAlbumArt(TagLib::ByteVector()).isEmpty());
}

TEST(MetaDataReader, CoverOfAnMp3MadeByFfmpeg)
{
    const testsupport::TempFolder folder;
    const QString cover = folder.write("cover.jpg", picture(1000, 500, "JPG"));
    const QString path = folder.file("cover.mp3");
    fixtures::run("ffmpeg",
        { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.5", "-i", cover, "-map",
            "0", "-map", "1", "-c:v", "copy", "-id3v2_version", "3", "-metadata:s:v", "comment=Cover (front)", path });
    EXPECT_EQ(artSize(read(path).albumArt), QSize(512, 256));

    bool ok = false;
    const MetaData onlyTexts = read(path, ok, 0x400000);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(onlyTexts.albumArt.isEmpty()) << "art only when every field is asked for";
    EXPECT_FALSE(onlyTexts.text(MetaData::FileName).isEmpty()) << "the texts in any case";
}

TEST(MetaDataReader, VorbisLabelFallsBackToOrganization)
{
    const testsupport::TempFolder folder;
    const QString path = soxFile(folder, "label.ogg");
    {
        TagLib::Ogg::Vorbis::File file(path.toUtf8().constData());
        file.tag()->addField("PUBLISHER", "");
        file.tag()->addField("ORGANIZATION", "Org Records");
        file.tag()->addField("BPM", "174");
        file.tag()->addField("KEY", "F#m");
        file.tag()->addField("MIXARTIST", "Mixer");
        file.tag()->addField("BRIGHTWHIRL_ID", "{light}");
        ASSERT_TRUE(file.save());
    }
    const MetaData metaData = read(path);
    EXPECT_EQ(metaData.text(MetaData::Label), QStringLiteral("Org Records"));
    EXPECT_EQ(metaData.text(MetaData::Bpm), QStringLiteral("174"));
    EXPECT_EQ(metaData.text(MetaData::Key), QStringLiteral("F#m"));
    EXPECT_EQ(metaData.text(MetaData::Remixer), QStringLiteral("Mixer"));
    EXPECT_EQ(metaData.text(MetaData::BrightwhirlId), QStringLiteral("{light}"));
    EXPECT_EQ(metaData.text(MetaData::FileType), QStringLiteral("OGG"));
    const auto fast = fastRead(path, true, false);
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(fast->text(MetaData::Key), QStringLiteral("F#m"));
    EXPECT_EQ(fast->text(MetaData::SampleRate), QStringLiteral("44100"));
}

TEST(MetaDataReader, Mp4InitialKeyItem)
{
    const testsupport::TempFolder folder;
    const QString path = ffmpegFile(folder, "key.m4a", { "-c:a", "aac", "-metadata", "title=Boxed" });
    {
        TagLib::MP4::File file(path.toUtf8().constData());
        file.tag()->setItem("----:com.apple.iTunes:INITIAL KEY", TagLib::StringList("Ebm"));
        file.tag()->setItem("----:com.brightwhirl.brightwhirl:brightwhirl_id", TagLib::StringList("{mp4}"));
        ASSERT_TRUE(file.save());
    }
    const MetaData metaData = read(path);
    EXPECT_EQ(metaData.text(MetaData::Key), QStringLiteral("Ebm"));
    EXPECT_EQ(metaData.text(MetaData::Title), QStringLiteral("Boxed"));
    EXPECT_EQ(metaData.text(MetaData::Codec), QStringLiteral("AAC"));
    EXPECT_EQ(metaData.text(MetaData::BrightwhirlId), QStringLiteral("{mp4}"));
    const auto fast = fastRead(path, false, false);
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(fast->text(MetaData::Key), QStringLiteral("Ebm"));
}

TEST(MetaDataReader, WavAndAiffProperties)
{
    const testsupport::TempFolder folder;
    const MetaData wav = read(soxFile(folder, "song.wav", { "-b", "16" }));
    EXPECT_EQ(wav.text(MetaData::BitsPerSample), QStringLiteral("16"));
    EXPECT_EQ(wav.text(MetaData::Channels), QStringLiteral("2"));
    EXPECT_EQ(wav.text(MetaData::SampleRate), QStringLiteral("44100"));
    EXPECT_EQ(wav.text(MetaData::FileType), QStringLiteral("WAV"));
    EXPECT_EQ(wav.text(MetaData::FileName), QStringLiteral("song.wav"));

    const QString tagged = soxFile(folder, "tagged.wav", { "-b", "24" });
    {
        TagLib::RIFF::WAV::File file(tagged.toUtf8().constData());
        file.ID3v2Tag()->setTitle("Wave");
        auto* key = new TagLib::ID3v2::TextIdentificationFrame("TKEY", TagLib::String::Latin1);
        key->setText("Dm");
        file.ID3v2Tag()->addFrame(key);
        ASSERT_TRUE(file.save());
    }
    const MetaData wavTags = read(tagged);
    EXPECT_EQ(wavTags.text(MetaData::Key), QStringLiteral("Dm"));
    EXPECT_EQ(wavTags.text(MetaData::Title), QStringLiteral("Wave"));
    EXPECT_EQ(wavTags.text(MetaData::BitsPerSample), QStringLiteral("24"));
    const auto fast = fastRead(tagged, false, false);
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(fast->text(MetaData::Key), QStringLiteral("Dm"));

    const MetaData aiff
        = read(ffmpegFile(folder, "song.aiff", { "-write_id3v2", "1", "-metadata", "TKEY=Bb", "-c:a", "pcm_s16be" }));
    EXPECT_EQ(aiff.text(MetaData::Key), QStringLiteral("Bb"));
    EXPECT_EQ(aiff.text(MetaData::BitsPerSample), QStringLiteral("16"));
    EXPECT_EQ(aiff.text(MetaData::FileType), QStringLiteral("AIFF"));
}

// WAV tags come from a RIFF INFO chunk (as ffmpeg writes them), an ID3v2
// chunk, or both; ID3v2 wins field by field and INFO fills the rest.
TEST(MetaDataReader, WavInfoChunkFillsWhatId3v2Lacks)
{
    const testsupport::TempFolder folder;
    const QStringList infoTags { "-metadata", "title=Info title", "-metadata", "artist=Info artist", "-metadata",
        "album=Info album", "-metadata", "genre=Info genre", "-metadata", "track=4", "-metadata", "date=1999",
        "-metadata", "comment=Info comment" };
    const QString infoOnly = ffmpegFile(folder, "info.wav", infoTags);
    const QString id3Only = soxFile(folder, "id3.wav", { "-b", "16" });
    const QString both = ffmpegFile(folder, "both.wav", infoTags);
    for (const QString& path : { id3Only, both }) {
        TagLib::RIFF::WAV::File file(path.toUtf8().constData());
        ASSERT_TRUE(file.isValid());
        file.ID3v2Tag()->setTitle("Id3 title");
        file.ID3v2Tag()->setYear(2020);
        ASSERT_TRUE(file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone));
    }
    {
        const TagLib::RIFF::WAV::File check(both.toUtf8().constData());
        ASSERT_TRUE(check.hasInfoTag() && check.hasID3v2Tag()) << "the fixture holds both chunks";
    }

    struct Case {
        QString path;
        QString title, artist, album, genre, track, year, comment;
    };
    const Case cases[] = {
        { infoOnly, "Info title", "Info artist", "Info album", "Info genre", "4", "1999", "Info comment" },
        { id3Only, "Id3 title", "", "", "", "", "2020", "" },
        { both, "Id3 title", "Info artist", "Info album", "Info genre", "4", "2020", "Info comment" },
    };
    for (const Case& c : cases) {
        bool ok = false;
        const MetaData metaData = read(c.path, ok);
        ASSERT_TRUE(ok) << c.path.toStdString();
        const std::pair<MetaData::MetaDataField, QString> expected[] = {
            { MetaData::Title, c.title },
            { MetaData::Artist, c.artist },
            { MetaData::Album, c.album },
            { MetaData::Genre, c.genre },
            { MetaData::TrackNumber, c.track },
            { MetaData::Year, c.year },
            { MetaData::Comment, c.comment },
        };
        for (const auto& [field, text] : expected)
            EXPECT_EQ(metaData.text(field).toStdString(), text.toStdString()) << c.path.toStdString() << " " << field;
    }
}

TEST(MetaDataReader, FlacLengthIsWhatTheFileHolds)
{
    const testsupport::TempFolder folder;
    const MetaData metaData = read(fixtures::flacStatingTooLongALength(folder.file("long.flac"), 3));
    EXPECT_EQ(metaData.text(MetaData::Length), QStringLiteral("3")) << "not the 18 days the header states";
    EXPECT_EQ(metaData.text(MetaData::SampleRate), QStringLiteral("44100"));
}

TEST(MetaDataReader, RawAacReadsAsMpeg)
{
    const testsupport::TempFolder folder;
    const QString path
        = ffmpegFile(folder, "raw.aac", { "-c:a", "aac", "-f", "adts", "-write_id3v2", "1", "-metadata", "TBPM=140" });
    const MetaData metaData = read(path);
    EXPECT_EQ(metaData.text(MetaData::Bpm), QStringLiteral("140"));
    EXPECT_EQ(metaData.text(MetaData::SampleRate), QStringLiteral("44100"));
    EXPECT_EQ(metaData.text(MetaData::FileType), QStringLiteral("AAC"));
}

TEST(MetaDataReader, FileTheTagLibraryCannotOpen)
{
    const testsupport::TempFolder folder;
    const QString path = folder.write("notes.xyz", QByteArray(1000, 'x'));
    bool ok = true;
    const MetaData metaData = read(path, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(metaData.text(MetaData::FileBytes), QStringLiteral("1000"));
    EXPECT_EQ(metaData.text(MetaData::FileName), QStringLiteral("notes.xyz"));
    EXPECT_EQ(metaData.text(MetaData::FileType), QStringLiteral("XYZ"));

    MetaData untouched;
    EXPECT_FALSE(MetaDataReader::loadMetadata(nullptr, untouched, MetaData::kAllFields));
    const auto factory = std::make_shared<ulvoFileFactory>(false);
    EXPECT_FALSE(MetaDataReader::loadMetadata(factory->createFile(path.toStdString(), false), untouched, 0))
        << "a file that is not open";
    EXPECT_TRUE(untouched.text(MetaData::FileBytes).isNull());
    EXPECT_FALSE(MetaDataReader::fastLoadMetadata(nullptr, true, true).has_value());
}

QByteArray seratoPayload(const QByteArray& markers)
{
    const QByteArray object = QByteArray("\x01\x01", 2) + markers.toBase64();
    return QByteArray("application/octet-stream") + QByteArray(1, '\0') + QByteArray(1, '\0') + "Serato Markers2"
        + QByteArray(1, '\0') + object + QByteArray(1, '\0');
}

QByteArray cueMarkers(quint16 slot, quint32 position, const QByteArray& name)
{
    QByteArray body(2 + 4 + 4 + 2, '\0');
    qToBigEndian(slot, body.data());
    qToBigEndian(position, body.data() + 2);
    qToBigEndian(quint32(0x00cc0000), body.data() + 6);
    body += name + QByteArray(1, '\0');
    QByteArray length(4, '\0');
    qToBigEndian(static_cast<quint32>(body.size()), length.data());
    return QByteArray("\x01\x01", 2) + "CUE" + QByteArray(1, '\0') + length + body;
}

TEST(MetaDataReader, SeratoMarkersFromGeobFrames)
{
    const testsupport::TempFolder folder;
    const QString path = ffmpegFile(folder, "serato.mp3", { "-id3v2_version", "3" });
    {
        TagLib::MPEG::File file(path.toUtf8().constData());
        auto* frame = new TagLib::ID3v2::GeneralEncapsulatedObjectFrame();
        frame->setTextEncoding(TagLib::String::Latin1);
        frame->setMimeType("application/octet-stream");
        frame->setDescription("Serato Markers2");
        const QByteArray markers = QByteArray("\x01\x01", 2) + cueMarkers(2, 1500, "Drop").toBase64();
        frame->setObject(vectorOf(markers));
        file.ID3v2Tag(true)->addFrame(frame);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3));
    }
    const SeratoDB::CueMarker cue = read(path).foreignPerformanceData.cueMarker(2);
    EXPECT_EQ(cue.index, 2);
    EXPECT_EQ(cue.position, 1500);
    EXPECT_EQ(cue.name, "Drop");
    const auto fast = fastRead(path, true, false);
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(fast->foreignPerformanceData.cueMarker(2).position, 1500);
    EXPECT_EQ(fastRead(path, false, false)->foreignPerformanceData.cueMarker(2).index, -1) << "markers only on request";
}

TEST(MetaDataReader, SeratoMarkersInXiphCommentsAndTheirFailures)
{
    const testsupport::TempFolder folder;
    const QString path = soxFile(folder, "serato.flac");
    {
        TagLib::FLAC::File file(path.toUtf8().constData());
        file.xiphComment(true)->addField(
            "SERATO_MARKERS_V2", TagLib::String(seratoPayload(cueMarkers(4, 900, "Up")).toBase64().constData()));
        file.xiphComment(true)->addField("SERATO_MARKERS2", "!!!not base64!!!");
        ASSERT_TRUE(file.save());
    }
    const testsupport::LogCapture log;
    const MetaData metaData = read(path);
    EXPECT_EQ(metaData.foreignPerformanceData.cueMarker(4).position, 900);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to parse SeratoPerformanceData for file:")));
    EXPECT_TRUE(log.contains(path));
}

TEST(MetaDataReader, BadInputsEndCleanlyWithBoundedMemory)
{
    const testsupport::TempFolder folder;
    const QString huge = ffmpegFile(folder, "huge-cover.mp3", { "-id3v2_version", "3", "-metadata", "TBPM=120" });
    {
        TagLib::MPEG::File file(huge.toUtf8().constData());
        addPicture(file.ID3v2Tag(true), pngClaimingSize(30000, 30000), "image/png");
        ASSERT_TRUE(file.save());
    }
    const QString random = folder.write("noise.mp3", testsupport::randomBytes(200 * 1024, 7));

    const trackdatatest::PeakRssWatch watch;
    const MetaData withHugeCover = read(huge);
    EXPECT_TRUE(withHugeCover.albumArt.isEmpty());
    EXPECT_EQ(withHugeCover.text(MetaData::Bpm), QStringLiteral("120"));
    EXPECT_TRUE(MetaDataReader::extractAlbumArt(vectorOf(pngClaimingSize(30000, 30000))).isEmpty());
    EXPECT_TRUE(MetaDataReader::extractAlbumArt(vectorOf(pngClaimingSize(8193, 16))).isEmpty());

    bool ok = false;
    const MetaData noise = read(random, ok);
    EXPECT_EQ(noise.text(MetaData::FileBytes), QString::number(200 * 1024));
    fastRead(random, true, true);
    EXPECT_LT(watch.growth(), 64ll << 20);
}

TEST(TagLibDebugListener, MessagesGoToTheCategoryOfTheirThreadsScope)
{
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.metadata.reader.taglib.debug=true"));
    const testsupport::LogCapture log;
    TagLibDebugListener::instance().printMessage("before any scope");
    {
        const TagLibDebugListener::Scope scope(log_ulvo_metadata_reader_taglib());
        std::thread other([] { TagLibDebugListener::instance().printMessage("from a thread without a scope"); });
        other.join();
        TagLibDebugListener::instance().printMessage("TagLib: inside\n");
    }
    TagLibDebugListener::instance().printMessage("after the scope");
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(log.captured(), QStringList { "ulvo.metadata.reader.taglib: TagLib: inside" });
}

TEST(TagLibDebugListener, ReadsAndWritesOnManyThreadsAtOnce)
{
    const testsupport::TempFolder folder;
    std::vector<QString> paths;
    for (int i = 0; i < 4; ++i)
        paths.push_back(ffmpegFile(folder, QStringLiteral("song%1.mp3").arg(i), { "-metadata", "TKEY=Am" }));
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.metadata.reader.taglib.debug=true"));
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const auto factory = std::make_shared<ulvoFileFactory>(false);
            for (int round = 0; round < 10; ++round) {
                const QString& path = paths[static_cast<std::size_t>(t % 4)];
                if (t < 4) {
                    if (!MetaDataWriter::updateMetadata(factory, path, MetaData::Bpm, 100 + round))
                        ++failures;
                    continue;
                }
                // Reads race the writes of the same file: whatever they find, they end cleanly.
                const ulvo::refptr<ulvoFile> file = factory->createFile(path.toStdString(), false);
                MetaData metaData;
                if (file->open(ulvoFile::binary | ulvoFile::in))
                    MetaDataReader::loadMetadata(file, metaData, 0);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(failures.load(), 0);
    for (const QString& path : paths)
        EXPECT_EQ(read(path).text(MetaData::Bpm), QStringLiteral("109"));
}

} // namespace
