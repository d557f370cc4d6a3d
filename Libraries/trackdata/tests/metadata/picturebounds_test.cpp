// Files of many large pictures (ID3v2 tags of MP3 files, in the chunk of a
// WAV and an AIFF file, hand-made v2.2 tags, FLAC picture blocks, an MP3's
// APE tag, M4A covers, an Ogg Vorbis comment, FLAC in Ogg, an Ogg Opus
// comment), made by
// ffmpeg and sox and given their pictures by the tag library: the tag reader
// takes the first picture and every other frame or block whole, leaves out
// what it does not take without holding it, and a decoder reads the same
// audio as from the file without pictures.
#include "metadata/picturebounds.h"
#include "readers/oggpacketbound.h"
#include "metadata/tagfixtures.h"
#include "readers/audiofixtures.h"
#include "readers/oggfixtures.h"
#include "support/peakrss.h"

#include "trackdata/metadata/metadatareader.h"
#include "trackdata/readers/ffmpegfilereader.h"
#include "trackdata/readers/fileformats.h"

#include "testsupport/logcapture.h"
#include "testsupport/sanitizerbuild.h"
#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

namespace
{

using namespace tagfixtures;
namespace tp = trackdata::pictures;

TagLib::ByteVector vectorOf(const QByteArray& bytes)
{
    return TagLib::ByteVector(bytes.constData(), static_cast<unsigned int>(bytes.size()));
}

// A JPEG of one colour, padded to `size` bytes (a decoder stops at its end).
QByteArray paddedPicture(const QColor& color, int size)
{
    QByteArray bytes = picture(64, 64, "JPG", color);
    if (bytes.size() < size)
        bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

TagLib::ID3v2::AttachedPictureFrame* pictureFrame(const QByteArray& bytes)
{
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
    frame->setMimeType("image/jpeg");
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setPicture(vectorOf(bytes));
    return frame;
}

// The first picture red and 600 x 300, then `others` blue ones of `bytes`.
void addPictures(TagLib::ID3v2::Tag* tag, int others, int bytes)
{
    tag->addFrame(pictureFrame(picture(600, 300, "JPG", Qt::red)));
    for (int i = 0; i < others; ++i)
        tag->addFrame(pictureFrame(paddedPicture(Qt::blue, bytes)));
    auto* tempo = new TagLib::ID3v2::TextIdentificationFrame("TBPM");
    tempo->setText("126");
    tag->addFrame(tempo);
}

// A copy of the MP3 `bare` whose ID3v2 tag holds addPictures' pictures.
QString withPictures(
    const testsupport::TempFolder& folder, const QString& bare, const char* name, int others, int bytes)
{
    const QString path = folder.file(QString::fromLatin1(name));
    EXPECT_TRUE(QFile::copy(bare, path));
    TagLib::MPEG::File file(path.toUtf8().constData());
    addPictures(file.ID3v2Tag(true), others, bytes);
    EXPECT_TRUE(file.save());
    return path;
}

// A front cover of FLAC's picture structure, for the tag library to own.
TagLib::FLAC::Picture* frontCover(const QByteArray& bytes)
{
    auto* picture = new TagLib::FLAC::Picture();
    picture->setMimeType("image/jpeg");
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setData(vectorOf(bytes));
    return picture;
}

// A FLAC file's picture blocks, as addPictures; and its title.
void addFlacPictures(const QString& path, const char* title, int others, int bytes)
{
    TagLib::FLAC::File file(path.toUtf8().constData());
    file.xiphComment(true)->setTitle(title);
    file.xiphComment(true)->addField("BPM", "126");
    for (int i = 0; i <= others; ++i)
        file.addPicture(
            frontCover(i == 0 ? tagfixtures::picture(600, 300, "JPG", Qt::red) : paddedPicture(Qt::blue, bytes)));
    ASSERT_TRUE(file.save());
}

// An Ogg Vorbis file's comment pictures, as addFlacPictures.
void addOggPictures(const QString& path, const char* title, int others, int bytes)
{
    TagLib::Ogg::Vorbis::File file(path.toUtf8().constData());
    ASSERT_TRUE(file.isValid()) << path.toStdString();
    file.tag()->setTitle(title);
    file.tag()->addField("BPM", "126");
    for (int i = 0; i <= others; ++i)
        file.tag()->addPicture(
            frontCover(i == 0 ? tagfixtures::picture(600, 300, "JPG", Qt::red) : paddedPicture(Qt::blue, bytes)));
    ASSERT_TRUE(file.save());
}

// An M4A file's covers: the first red and 600 x 300, then `others` blue ones of `bytes`.
void addCovers(const QString& path, int others, int bytes)
{
    TagLib::MP4::File file(path.toUtf8().constData());
    ASSERT_TRUE(file.isValid()) << path.toStdString();
    TagLib::MP4::CoverArtList covers;
    covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, vectorOf(picture(600, 300, "JPG", Qt::red))));
    for (int i = 0; i < others; ++i)
        covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, vectorOf(paddedPicture(Qt::blue, bytes))));
    file.tag()->setItem("covr", TagLib::MP4::Item(covers));
    file.tag()->setItem("tmpo", TagLib::MP4::Item(126));
    ASSERT_TRUE(file.save());
}

// ---- FLAC in Ogg, laid out here: the tag library writes no picture blocks into it ----

using oggfixtures::littleEndian;
using oggfixtures::oggChecksum;
using oggfixtures::oggPage;
using oggfixtures::oggPages;
using oggfixtures::withLongPacket;

QByteArray bigEndian(std::uint32_t value, int width)
{
    QByteArray bytes(width, '\0');
    for (int i = 0; i < width; ++i)
        bytes[width - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

struct FlacBlock {
    int type;
    QByteArray body;
    int declared = -1; // the length its header gives, when not its body's
};

// The page at `at` of `file` with its checksum made anew.
void resum(QByteArray& file, int at)
{
    const int segments = static_cast<unsigned char>(file.at(at + 26));
    int end = at + 27 + segments;
    for (int i = 0; i < segments; ++i)
        end += static_cast<unsigned char>(file.at(at + 27 + i));
    QByteArray page = file.mid(at, end - at);
    page.replace(22, 4, QByteArray(4, '\0'));
    file.replace(at + 22, 4, littleEndian(oggChecksum(page)));
}

// The FLAC-in-Ogg file `bare` (made by ffmpeg) with its metadata blocks
// after the stream information made `blocks`, each on pages of its own.
QByteArray withOggFlacBlocks(const QByteArray& bare, const std::vector<FlacBlock>& blocks)
{
    struct Page {
        int at;
        int end;
        QByteArray lacing;
    };
    const auto pageAt = [&](int at) {
        const int segments = static_cast<unsigned char>(bare.at(at + 26));
        Page page { at, 0, bare.mid(at + 27, segments) };
        int body = 0;
        for (const char c : page.lacing)
            body += static_cast<unsigned char>(c);
        page.end = at + 27 + segments + body;
        return page;
    };
    const Page first = pageAt(0);
    const QByteArray serial = bare.mid(14, 4);
    // Past the header packets: the page whose packet holds the last block.
    int at = first.end;
    for (;;) {
        const Page page = pageAt(at);
        at = page.end;
        if (static_cast<unsigned char>(bare.at(page.at + 27 + page.lacing.size())) & 0x80)
            break;
    }
    QByteArray firstPage = bare.left(first.end);
    const int packetAt = 27 + first.lacing.size();
    firstPage.replace(packetAt + 7, 2, bigEndian(static_cast<std::uint32_t>(blocks.size()), 2));
    firstPage.replace(22, 4, QByteArray(4, '\0'));
    firstPage.replace(22, 4, littleEndian(oggChecksum(firstPage)));
    QByteArray out = firstPage;
    std::uint32_t sequence = 1;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const QByteArray packet = QByteArray(1, static_cast<char>(blocks[i].type | (i + 1 == blocks.size() ? 0x80 : 0)))
            + bigEndian(
                static_cast<std::uint32_t>(blocks[i].declared >= 0 ? blocks[i].declared : blocks[i].body.size()), 3)
            + blocks[i].body;
        QByteArray lacing;
        for (int left = packet.size(); left >= 0; left -= 255)
            lacing.append(static_cast<char>(std::min(left, 255)));
        int offset = 0;
        for (int from = 0; from < lacing.size(); from += 255) {
            const QByteArray part = lacing.mid(from, 255);
            int body = 0;
            for (const char c : part)
                body += static_cast<unsigned char>(c);
            const bool ends = from + 255 >= lacing.size();
            out += oggPage(from > 0 ? 1 : 0, QByteArray(8, ends ? '\0' : '\xFF'), serial, sequence++, part,
                packet.mid(offset, body));
            offset += body;
        }
    }
    while (at < bare.size()) {
        const Page page = pageAt(at);
        QByteArray renumbered = bare.mid(page.at, page.end - page.at);
        renumbered.replace(18, 4, littleEndian(sequence++));
        renumbered.replace(22, 4, QByteArray(4, '\0'));
        renumbered.replace(22, 4, littleEndian(oggChecksum(renumbered)));
        out += renumbered;
        at = page.end;
    }
    return out;
}

// A FLAC picture structure of a front cover.
QByteArray flacPicture(const QByteArray& image)
{
    const QByteArray mime("image/jpeg");
    return bigEndian(3, 4) + bigEndian(static_cast<std::uint32_t>(mime.size()), 4) + mime + bigEndian(0, 4)
        + bigEndian(64, 4) + bigEndian(64, 4) + bigEndian(24, 4) + bigEndian(0, 4)
        + bigEndian(static_cast<std::uint32_t>(image.size()), 4) + image;
}

// A comment block: the vendor, then the fields.
QByteArray commentBlock(const std::vector<QByteArray>& fields)
{
    const QByteArray vendor("test");
    QByteArray body = littleEndian(static_cast<std::uint32_t>(vendor.size())) + vendor
        + littleEndian(static_cast<std::uint32_t>(fields.size()));
    for (const QByteArray& field : fields)
        body += littleEndian(static_cast<std::uint32_t>(field.size())) + field;
    return body;
}

// FLAC in Ogg of a title and a tempo, `comments` pictures in its comment
// and `blocks` picture blocks of `bytes` each, then an application's block.
std::vector<FlacBlock> oggFlacBlocks(int comments, int blocks, int bytes)
{
    std::vector<QByteArray> fields { "TITLE=Many", "BPM=126" };
    for (int i = 0; i < comments; ++i)
        fields.push_back("METADATA_BLOCK_PICTURE=" + flacPicture(paddedPicture(Qt::blue, bytes)).toBase64());
    std::vector<FlacBlock> out { { 4, commentBlock(fields) } };
    for (int i = 0; i < blocks; ++i)
        out.push_back({ 6, flacPicture(paddedPicture(Qt::blue, bytes)) });
    out.push_back({ 2, QByteArray("TEST") + QByteArray(60, 'a') });
    return out;
}

QColor colourOf(const QByteArray& jpeg)
{
    QImage image;
    EXPECT_TRUE(image.loadFromData(jpeg, "JPG"));
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

ulvo::refptr<ulvoFile> openFile(const QString& path)
{
    static const auto factory = std::make_shared<ulvoFileFactory>(false);
    ulvo::refptr<ulvoFile> file = factory->createFile(path.toStdString(), false);
    EXPECT_TRUE(file->open(ulvoFile::binary | ulvoFile::in)) << path.toStdString();
    return file;
}

// What a full read takes of the file.
void expectFirstPictureAndTags(const QString& path, const char* title)
{
    SCOPED_TRACE(path.toStdString());
    const MetaData read = tagfixtures::read(path);
    EXPECT_EQ(read.text(MetaData::Title), QString::fromLatin1(title));
    EXPECT_EQ(read.text(MetaData::Bpm), QStringLiteral("126"));
    ASSERT_FALSE(read.albumArt.isEmpty());
    EXPECT_GT(colourOf(read.albumArt).red(), 200) << "the first picture";
    const std::optional<MetaData> fast = MetaDataReader::fastLoadMetadata(openFile(path), true, true);
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->text(MetaData::Bpm), QStringLiteral("126"));
    EXPECT_GT(colourOf(fast->albumArt).red(), 200);
}

TEST(PictureBounds, TheTagReaderTakesTheFirstPictureAndEveryOtherFrameOfEachKindOfFile)
{
    const testsupport::TempFolder folder;
    // ID3v2.3 and 2.4 in an MP3.
    for (const int version : { 3, 4 }) {
        const QString mp3 = ffmpegFile(folder, QStringLiteral("v%1.mp3").arg(version), { "-metadata", "title=Mp3" });
        TagLib::MPEG::File file(mp3.toUtf8().constData());
        addPictures(file.ID3v2Tag(true), 6, 256 * 1024);
        ASSERT_TRUE(file.save(
            TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, static_cast<TagLib::ID3v2::Version>(version)));
        expectFirstPictureAndTags(mp3, "Mp3");
    }
    // The chunk of a WAV and an AIFF file.
    const QString wav = soxFile(folder, "tagged.wav");
    {
        TagLib::RIFF::WAV::File file(wav.toUtf8().constData());
        file.ID3v2Tag()->setTitle("Wav");
        addPictures(file.ID3v2Tag(), 6, 256 * 1024);
        ASSERT_TRUE(file.save());
    }
    expectFirstPictureAndTags(wav, "Wav");
    const QString aiff = soxFile(folder, "tagged.aiff");
    {
        TagLib::RIFF::AIFF::File file(aiff.toUtf8().constData());
        file.tag()->setTitle("Aiff");
        addPictures(file.tag(), 6, 256 * 1024);
        ASSERT_TRUE(file.save());
    }
    expectFirstPictureAndTags(aiff, "Aiff");
    // FLAC picture blocks and a Xiph comment.
    const QString flac = soxFile(folder, "tagged.flac");
    addFlacPictures(flac, "Flac", 6, 256 * 1024);
    expectFirstPictureAndTags(flac, "Flac");
    // The covers of an M4A file.
    const QString m4a = ffmpegFile(folder, "tagged.m4a", { "-c:a", "aac", "-metadata", "title=M4a" });
    addCovers(m4a, 6, 256 * 1024);
    expectFirstPictureAndTags(m4a, "M4a");
    // The pictures of an Ogg Vorbis comment.
    const QString ogg = ffmpegFile(folder, "tagged.ogg", { "-c:a", "libvorbis" });
    addOggPictures(ogg, "Ogg", 6, 256 * 1024);
    expectFirstPictureAndTags(ogg, "Ogg");
    EXPECT_EQ(tagfixtures::read(flac).text(MetaData::Length), QStringLiteral("1")) << "half a second, rounded";

    // Each view is shorter than its file by the pictures left out, and a
    // file with one picture is read as it is.
    for (const QString& path : { folder.file("v3.mp3"), folder.file("v4.mp3"), wav, aiff, flac, m4a, ogg }) {
        const ulvo::refptr<ulvoFile> file = openFile(path);
        const ulvo::refptr<ulvoFile> view = tp::boundedView(file, tp::Keep::FirstPicture);
        EXPECT_NE(view.get(), file.get()) << path.toStdString();
        EXPECT_LT(view->length(), file->length() - 6 * 256 * 1024) << path.toStdString();
    }
    const QString single = ffmpegFile(folder, "single.mp3");
    {
        TagLib::MPEG::File file(single.toUtf8().constData());
        addPictures(file.ID3v2Tag(true), 0, 0);
        ASSERT_TRUE(file.save());
    }
    const ulvo::refptr<ulvoFile> file = openFile(single);
    EXPECT_EQ(tp::boundedView(file, tp::Keep::FirstPicture).get(), file.get());
    EXPECT_EQ(tp::boundedView(file, tp::Keep::NoPicture).get(), file.get());
}

// A hand-made ID3v2.2 tag (three-letter frames, "PIC") before an MP3's audio.
QByteArray id3v22(const std::vector<QByteArray>& pictures)
{
    const auto frame = [](const char* id, const QByteArray& body) {
        QByteArray bytes(id, 3);
        bytes.append(static_cast<char>(body.size() >> 16));
        bytes.append(static_cast<char>(body.size() >> 8));
        bytes.append(static_cast<char>(body.size()));
        return bytes + body;
    };
    QByteArray frames = frame("TT2", QByteArray("\0Old", 4))
        + frame("TBP",
            QByteArray("\0"
                       "126",
                4));
    for (const QByteArray& picture : pictures)
        frames += frame("PIC", QByteArray("\0JPG\x03\0", 6) + picture);
    QByteArray tag("ID3\x02\0\0", 6);
    for (int i = 3; i >= 0; --i)
        tag.append(static_cast<char>((frames.size() >> (7 * i)) & 0x7F));
    return tag + frames;
}

TEST(PictureBounds, AnOldTagOfThreeLetterFramesKeepsItsFirstPicture)
{
    const testsupport::TempFolder folder;
    const QString audio = ffmpegFile(folder, "bare.mp3", { "-write_xing", "0", "-id3v2_version", "0" });
    std::vector<QByteArray> pictures { tagfixtures::picture(600, 300, "JPG", Qt::red) };
    for (int i = 0; i < 5; ++i)
        pictures.push_back(paddedPicture(Qt::blue, 256 * 1024));
    const QString path = folder.write("old.mp3", id3v22(pictures) + fileBytes(audio));
    const MetaData read = tagfixtures::read(path);
    EXPECT_EQ(read.text(MetaData::Title), QStringLiteral("Old"));
    EXPECT_EQ(read.text(MetaData::Bpm), QStringLiteral("126"));
    ASSERT_FALSE(read.albumArt.isEmpty());
    EXPECT_GT(colourOf(read.albumArt).red(), 200);
    const ulvo::refptr<ulvoFile> file = openFile(path);
    EXPECT_EQ(tp::boundedView(file, tp::Keep::FirstPicture)->length(), file->length() - 5 * (256 * 1024 + 12));
}

// A first picture past the bound is left out, with its warning: no album
// art then, the other frames still read.
TEST(PictureBounds, AFirstPicturePastTheBoundIsLeftOutWithAWarning)
{
    const testsupport::TempFolder folder;
    const QString mp3 = ffmpegFile(folder, "huge.mp3", { "-metadata", "title=Huge" });
    {
        TagLib::MPEG::File file(mp3.toUtf8().constData());
        file.ID3v2Tag(true)->addFrame(pictureFrame(paddedPicture(Qt::red, int(tp::kMaxPictureBytes) + 1)));
        file.ID3v2Tag(true)->addFrame(pictureFrame(picture(600, 300, "JPG", Qt::blue)));
        ASSERT_TRUE(file.save());
    }
    const testsupport::LogCapture log;
    const MetaData read = tagfixtures::read(mp3);
    EXPECT_EQ(read.text(MetaData::Title), QStringLiteral("Huge"));
    EXPECT_TRUE(read.albumArt.isEmpty()) << "only the first picture is the album art";
    EXPECT_TRUE(log.contains("past the tag reader's bound and was left out"));
    EXPECT_TRUE(log.contains("a picture of"));
}

// Many large pictures (MP3, FLAC, M4A): the tag reader and a decoder hold about one of them
// at most, whatever their number; the audio decoded is that of the file
// without them, sample for sample.
TEST(PictureBounds, ManyLargePicturesAreNotHeldAndTheAudioReadsTheSame)
{
    const testsupport::TempFolder folder;
    const QString bare = ffmpegFile(folder, "bare.mp3", { "-metadata", "title=Many" });
    // Twelve pictures of 6 MB, which would be 72 MB held whole.
    const QString mp3 = withPictures(folder, bare, "many.mp3", 12, 6 << 20);
    const ulvoFileFormats formats;
    const auto decoded = [&](const QString& path) {
        const std::unique_ptr<ulvoAudioFormatReader> reader = formats.createReaderFor(path);
        EXPECT_TRUE(reader) << path.toStdString();
        return reader ? fixtures::readAll(*reader) : std::vector<float>();
    };
    const std::vector<float> expected = decoded(bare);
    ASSERT_FALSE(expected.empty());
    // A FLAC stream of twelve picture blocks of 6 MB too.
    const QString flac = soxFile(folder, "many.flac");
    addFlacPictures(flac, "Many", 12, 6 << 20);

    // And an M4A file of as many covers, which a decoder passes over where they lie.
    const QString bareM4a = ffmpegFile(folder, "bare.m4a", { "-c:a", "aac", "-metadata", "title=Many" });
    const QString m4a = folder.file("many.m4a");
    ASSERT_TRUE(QFile::copy(bareM4a, m4a));
    addCovers(m4a, 12, 6 << 20);
    const std::vector<float> expectedM4a = decoded(bareM4a);
    ASSERT_FALSE(expectedM4a.empty());

    // And an MP3 whose APE tag at its end holds as many covers.
    const QString ape = folder.file("many-ape.mp3");
    ASSERT_TRUE(QFile::copy(bare, ape));
    {
        TagLib::MPEG::File file(ape.toUtf8().constData());
        TagLib::APE::Tag* tag = file.APETag(true);
        tag->setItem("Cover Art (Front)",
            TagLib::APE::Item("Cover Art (Front)", vectorOf(picture(600, 300, "JPG", Qt::red)), true));
        for (int i = 0; i < 12; ++i) {
            const TagLib::String key = TagLib::String("Cover Art (Other ") + TagLib::String::number(i) + ")";
            tag->setItem(key, TagLib::APE::Item(key, vectorOf(paddedPicture(Qt::blue, 6 << 20)), true));
        }
        tag->addValue("Comment", "Ape");
        ASSERT_TRUE(file.save());
    }
    {
        const ulvo::refptr<ulvoFile> file = openFile(ape);
        EXPECT_LT(tp::boundedView(file, tp::Keep::FirstPicture)->length(), file->length() - 12 * (6 << 20));
        EXPECT_LT(tp::boundedView(file, tp::Keep::NoPicture)->length(), file->length() - 12 * (6 << 20));
    }

    // And an Ogg Vorbis file whose comment holds as many pictures, which
    // the decoder reads through its view too.
    const QString bareOgg = ffmpegFile(folder, "bare.ogg", { "-c:a", "libvorbis", "-metadata", "title=Many" });
    const QString ogg = folder.file("many.ogg");
    ASSERT_TRUE(QFile::copy(bareOgg, ogg));
    addOggPictures(ogg, "Many", 12, 6 << 20);
    const std::vector<float> expectedOgg = decoded(bareOgg);
    ASSERT_FALSE(expectedOgg.empty());

    const trackdatatest::PeakRssWatch watch;
    const MetaData oggRead = tagfixtures::read(ogg);
    const std::vector<float> oggSamples = decoded(ogg);
    const MetaData apeRead = tagfixtures::read(ape);
    const std::vector<float> apeSamples = decoded(ape);
    const MetaData m4aRead = tagfixtures::read(m4a);
    const std::vector<float> m4aSamples = decoded(m4a);
    const MetaData read = tagfixtures::read(mp3);
    const std::optional<MetaData> fast = MetaDataReader::fastLoadMetadata(openFile(mp3), true, true);
    const std::vector<float> samples = decoded(mp3);
    const MetaData flacRead = tagfixtures::read(flac);
    const long long growth = watch.growth();
    EXPECT_EQ(oggRead.text(MetaData::Title), QStringLiteral("Many"));
    EXPECT_GT(colourOf(oggRead.albumArt).red(), 200);
    EXPECT_EQ(oggSamples, expectedOgg);
    EXPECT_EQ(apeRead.text(MetaData::Title), QStringLiteral("Many"));
    EXPECT_EQ(apeSamples, expected);
    EXPECT_EQ(flacRead.text(MetaData::Title), QStringLiteral("Many"));
    EXPECT_EQ(m4aRead.text(MetaData::Title), QStringLiteral("Many"));
    EXPECT_GT(colourOf(m4aRead.albumArt).red(), 200);
    EXPECT_EQ(m4aSamples, expectedM4a);
    EXPECT_GT(colourOf(flacRead.albumArt).red(), 200);
    EXPECT_EQ(read.text(MetaData::Title), QStringLiteral("Many"));
    EXPECT_GT(colourOf(read.albumArt).red(), 200);
    ASSERT_TRUE(fast);
    EXPECT_EQ(samples, expected);
    // A sanitizer build keeps freed memory and maps shadow memory of its own.
    if (!testsupport::kSanitizerBuild) {
        EXPECT_LT(growth, 24ll << 20) << "the reads grew the resident memory by " << growth << " bytes";
    }
}

// FLAC in Ogg: no reader takes its pictures, picture blocks or comments
// alike, so none is held, whatever their number and size; its tags and
// its audio read as from the file without them.
TEST(PictureBounds, TheFlacInOggReadersHoldNoneOfItsPictures)
{
    const testsupport::TempFolder folder;
    const QString bare = ffmpegFile(folder, "bare.oga", { "-c:a", "flac", "-f", "ogg" });
    const QByteArray bareBytes = fileBytes(bare);
    const QString plain = folder.write("plain.oga", withOggFlacBlocks(bareBytes, oggFlacBlocks(0, 0, 0)));
    // Four pictures of 1 MB in the comment, twelve picture blocks of 6 MB:
    // 76 MB that would be read whole.
    const QString many = folder.write("many.oga", withOggFlacBlocks(bareBytes, oggFlacBlocks(4, 12, 1 << 20)));
    const QString large = folder.write("large.oga", withOggFlacBlocks(bareBytes, oggFlacBlocks(0, 12, 6 << 20)));
    const ulvoFileFormats formats;
    const auto decoded = [&](const QString& path) {
        const std::unique_ptr<ulvoAudioFormatReader> reader = formats.createReaderFor(path);
        EXPECT_TRUE(reader) << path.toStdString();
        return reader ? fixtures::readAll(*reader) : std::vector<float>();
    };
    const std::vector<float> expected = decoded(plain);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(tagfixtures::read(plain).text(MetaData::Title), QStringLiteral("Many"));

    for (const QString& path : { many, large }) {
        SCOPED_TRACE(path.toStdString());
        const ulvo::refptr<ulvoFile> file = openFile(path);
        for (const tp::Keep keep : { tp::Keep::FirstPicture, tp::Keep::NoPicture })
            EXPECT_LT(tp::boundedView(file, keep)->length(), fileBytes(plain).size() + 1024);
    }
    const trackdatatest::PeakRssWatch watch;
    const MetaData manyRead = tagfixtures::read(many);
    const std::vector<float> manySamples = decoded(many);
    const MetaData largeRead = tagfixtures::read(large);
    const std::optional<MetaData> fast = MetaDataReader::fastLoadMetadata(openFile(large), true, true);
    const std::vector<float> largeSamples = decoded(large);
    const long long growth = watch.growth();
    EXPECT_EQ(manyRead.text(MetaData::Title), QStringLiteral("Many"));
    EXPECT_EQ(largeRead.text(MetaData::Title), QStringLiteral("Many"));
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->text(MetaData::Bpm), QStringLiteral("126"));
    EXPECT_EQ(manySamples, expected);
    EXPECT_EQ(largeSamples, expected);
    if (!testsupport::kSanitizerBuild) {
        EXPECT_LT(growth, 8ll << 20) << "the reads grew the resident memory by " << growth << " bytes";
    }
}

// An Ogg Opus stream under a ".ogg" name, which the tag library opens by
// its content: no reader takes its comment's pictures, so none is held.
TEST(PictureBounds, TheCommentPicturesOfAnOpusStreamAreNotHeld)
{
    const testsupport::TempFolder folder;
    const QString opus = ffmpegFile(folder, "many.ogg", { "-c:a", "libopus", "-f", "ogg" });
    {
        TagLib::Ogg::Opus::File file(opus.toUtf8().constData());
        ASSERT_TRUE(file.isValid());
        file.tag()->setTitle("Many");
        for (int i = 0; i < 12; ++i)
            file.tag()->addPicture(frontCover(paddedPicture(Qt::blue, 6 << 20)));
        ASSERT_TRUE(file.save());
    }
    const ulvo::refptr<ulvoFile> file = openFile(opus);
    for (const tp::Keep keep : { tp::Keep::FirstPicture, tp::Keep::NoPicture })
        EXPECT_LT(tp::boundedView(file, keep)->length(), 1 << 20);
    const trackdatatest::PeakRssWatch watch;
    const MetaData read = tagfixtures::read(opus);
    const long long growth = watch.growth();
    EXPECT_EQ(read.text(MetaData::Title), QStringLiteral("Many"));
    if (!testsupport::kSanitizerBuild) {
        EXPECT_LT(growth, 8ll << 20) << "the read grew the resident memory by " << growth << " bytes";
    }
}

// FLAC in Ogg cut short, a block whose length is not its packet's, a
// padding packet past any block, pages out of order, a lying count: the
// plan holds together, and the readers read what they can or refuse.
TEST(PictureBounds, DamagedFlacInOggIsReadOrRefusedWholeAndBounded)
{
    const testsupport::TempFolder folder;
    const QByteArray bare = fileBytes(ffmpegFile(folder, "bare.oga", { "-c:a", "flac", "-f", "ogg" }));
    const std::vector<FlacBlock> blocks = oggFlacBlocks(1, 2, 4096);
    const QByteArray whole = withOggFlacBlocks(bare, blocks);
    const int pictureAt = whole.indexOf("image/jpeg", whole.indexOf("image/jpeg") + 1) - 12;
    std::vector<FlacBlock> lying = blocks;
    lying[1].declared = lying[1].body.size();
    lying[1].body.truncate(100); // the block says 4 KB, its packet holds 100 bytes
    std::vector<FlacBlock> longer = blocks;
    longer[1].declared = 100;
    std::vector<FlacBlock> past = blocks;
    past.insert(past.begin() + 1, { 1, QByteArray(int(tp::kMaxTagPartBytes) + 1000, '\0') });
    QByteArray outOfOrder = whole;
    outOfOrder[whole.indexOf("OggS", 4) + 18] = '\x09';
    resum(outOfOrder, whole.indexOf("OggS", 4));
    QByteArray badSum = whole;
    badSum[whole.indexOf("OggS", 4) + 18] = '\x09';
    QByteArray count = whole;
    count[27 + 1 + 8] = '\x63';
    resum(count, 0);
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "cut inside a picture's packet", whole.left(pictureAt + 2000) },
        { "cut after the headers", whole.left(whole.indexOf("TEST") + 80) },
        { "a block longer than its packet", withOggFlacBlocks(bare, lying) },
        { "a block shorter than its packet", withOggFlacBlocks(bare, longer) },
        { "a page whose checksum fails", badSum },
        { "a padding packet past any block", withOggFlacBlocks(bare, past) },
        { "a page out of order", outOfOrder },
        { "a count of 99 header packets", count },
    };
    const ulvoFileFormats formats;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tp::ReadAt read = [&c](std::int64_t offset, char* to, std::int64_t n) {
            if (offset < 0 || n < 0 || offset + n > c.bytes.size())
                return false;
            std::memcpy(to, c.bytes.constData() + offset, static_cast<std::size_t>(n));
            return true;
        };
        for (const tp::Keep keep : { tp::Keep::FirstPicture, tp::Keep::NoPicture }) {
            const tp::Plan planned = tp::plan(read, c.bytes.size(), keep);
            std::int64_t length = 0;
            for (const tp::Piece& piece : planned.pieces) {
                EXPECT_GT(piece.length, 0);
                if (piece.from >= 0)
                    EXPECT_LE(piece.from + piece.length, c.bytes.size());
                else
                    EXPECT_EQ(piece.own.size(), piece.length);
                length += piece.length;
            }
            EXPECT_LE(length, c.bytes.size());
        }
        const QString path = folder.write(QStringLiteral("damaged.oga"), c.bytes);
        bool tagsRead = false;
        static_cast<void>(tagfixtures::read(path, tagsRead));
        if (const std::unique_ptr<ulvoAudioFormatReader> reader = formats.createReaderFor(path))
            static_cast<void>(fixtures::readAll(*reader));
    }
    // Padding past any block is passed over, whatever else the file holds.
    const QString huge = folder.write(QStringLiteral("huge.oga"), withOggFlacBlocks(bare, past));
    const ulvo::refptr<ulvoFile> file = openFile(huge);
    EXPECT_LT(tp::boundedView(file, tp::Keep::NoPicture)->length(), tp::kMaxTagPartBytes);
}

// ---- Ogg streams laid out against their mappings ----

// A stream's pages, split from a file.
struct OggSplit {
    QByteArray firstPage;
    QByteArray serial;
    std::vector<QByteArray> headers; // the header packets after the first page
    QByteArray audioLacing; // the first page of audio's segments and body
    QByteArray audioBody;
    QByteArray audioGranule;
    QByteArray laterPages; // the pages after it, as they are
};

// `bare`'s header packets up to the one `last` says ends them.
OggSplit splitOgg(const QByteArray& bare, const std::function<bool(const QByteArray&, std::size_t)>& last)
{
    const auto pageEnd = [&](int at) {
        const int segments = static_cast<unsigned char>(bare.at(at + 26));
        int end = at + 27 + segments;
        for (int i = 0; i < segments; ++i)
            end += static_cast<unsigned char>(bare.at(at + 27 + i));
        return end;
    };
    OggSplit split;
    split.firstPage = bare.left(pageEnd(0));
    split.serial = bare.mid(14, 4);
    int at = split.firstPage.size();
    QByteArray packet;
    bool done = false;
    while (!done) {
        const int segments = static_cast<unsigned char>(bare.at(at + 26));
        int body = at + 27 + segments;
        for (int i = 0; i < segments; ++i) {
            const int value = static_cast<unsigned char>(bare.at(at + 27 + i));
            packet += bare.mid(body, value);
            body += value;
            if (value < 255) {
                split.headers.push_back(packet);
                packet.clear();
                done = last(split.headers.back(), split.headers.size());
            }
        }
        at = pageEnd(at);
    }
    const int segments = static_cast<unsigned char>(bare.at(at + 26));
    split.audioGranule = bare.mid(at + 6, 8);
    split.audioLacing = bare.mid(at + 27, segments);
    split.audioBody = bare.mid(at + 27 + segments, pageEnd(at) - at - 27 - segments);
    split.laterPages = bare.mid(pageEnd(at));
    return split;
}

// How the header packets go onto pages: on pages of their own numbered
// on, or with the first page of audio, or with a number left out after
// the comment's first page.
enum class OggShape { SharingAudio, NotFollowingOn };

// The stream with its header packets `headers` laid out in `shape`.
QByteArray layOut(const OggSplit& split, const std::vector<QByteArray>& headers, OggShape shape)
{
    QByteArray lacing;
    QByteArray content;
    std::vector<bool> ends;
    for (const QByteArray& packet : headers) {
        content += packet;
        for (int left = packet.size(); left >= 0; left -= 255) {
            lacing.append(static_cast<char>(std::min(left, 255)));
            ends.push_back(left < 255);
        }
    }
    if (shape == OggShape::SharingAudio) {
        content += split.audioBody;
        for (const char c : split.audioLacing) {
            lacing.append(c);
            ends.push_back(static_cast<unsigned char>(c) < 255);
        }
    }
    QByteArray out = split.firstPage;
    std::uint32_t sequence = 1;
    int offset = 0;
    bool continued = false;
    for (int from = 0; from < lacing.size(); from += 255) {
        const QByteArray part = lacing.mid(from, 255);
        int body = 0;
        bool ending = false;
        for (int i = 0; i < part.size(); ++i) {
            body += static_cast<unsigned char>(part.at(i));
            ending = ending || ends[static_cast<std::size_t>(from + i)];
        }
        const bool lastPage = from + 255 >= lacing.size();
        const QByteArray granule
            = shape == OggShape::SharingAudio && lastPage ? split.audioGranule : QByteArray(8, ending ? '\0' : '\xFF');
        out += oggPage(continued ? 1 : 0, granule, split.serial, sequence++, part, content.mid(offset, body));
        if (shape == OggShape::NotFollowingOn && from == 0)
            ++sequence;
        offset += body;
        continued = !ends[static_cast<std::size_t>(from + part.size() - 1)];
    }
    if (shape == OggShape::NotFollowingOn)
        out += oggPage(0, split.audioGranule, split.serial, sequence++, split.audioLacing, split.audioBody);
    for (int at = 0; at < split.laterPages.size();) {
        const int segments = static_cast<unsigned char>(split.laterPages.at(at + 26));
        int end = at + 27 + segments;
        for (int i = 0; i < segments; ++i)
            end += static_cast<unsigned char>(split.laterPages.at(at + 27 + i));
        QByteArray page = split.laterPages.mid(at, end - at);
        page.replace(18, 4, littleEndian(sequence++));
        page.replace(22, 4, QByteArray(4, '\0'));
        page.replace(22, 4, littleEndian(oggChecksum(page)));
        out += page;
        at = end;
    }
    return out;
}

// Ogg Vorbis and FLAC in Ogg with one long audio packet in the middle: one
// of 256 KiB reads through; one past what any real packet holds is refused
// where it starts, the decoder holding no more of it than the bound, with a
// warning naming the file; the tags read as they did.
TEST(OggPacketBound, AnAudioPacketPastItsBoundIsRefusedWithTheMemoryFlat)
{
    const testsupport::TempFolder folder;
    struct Codec {
        const char* name;
        const char* extension;
        QStringList arguments;
    };
    const Codec codecs[] = {
        { "vorbis", "ogg", { "-c:a", "libvorbis" } },
        { "flac", "oga", { "-c:a", "flac", "-f", "ogg" } },
    };
    const std::int64_t huge = trackdata::ogg::kMaxAudioPacketBytes * 12;
    const ulvoFileFormats formats;
    for (const Codec& codec : codecs) {
        SCOPED_TRACE(codec.name);
        const QString barePath = folder.file(QStringLiteral("bare-%1.%2").arg(codec.name, codec.extension));
        fixtures::run(QStringLiteral("ffmpeg"),
            QStringList { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "sine=frequency=440:duration=4", "-metadata", "title=Long" }
                + codec.arguments + QStringList { barePath });
        const QByteArray bare = fileBytes(barePath);
        const std::vector<QByteArray> pages = oggPages(bare);
        ASSERT_GE(pages.size(), 6u);
        const auto framesOf = [&](const QString& path) {
            const std::unique_ptr<ulvoAudioFormatReader> reader = formats.createReaderFor(path);
            return reader ? fixtures::readAll(*reader).size() : std::size_t(0);
        };
        const std::size_t bareFrames = framesOf(barePath);
        ASSERT_GT(bareFrames, 0u);
        // After the headers and the first pages of audio.
        const std::size_t after = pages.size() - 3;
        for (const std::int64_t length : { std::int64_t(256) << 10, huge }) {
            const QString path = folder.write(
                QStringLiteral("%1-%2.%3").arg(codec.name, length == huge ? "huge" : "long", codec.extension),
                withLongPacket(bare, after, length));
            SCOPED_TRACE(path.toStdString());
            const testsupport::LogCapture log;
            const trackdatatest::PeakRssWatch watch;
            const MetaData read = tagfixtures::read(path);
            const std::size_t frames = framesOf(path);
            const long long growth = watch.growth();
            EXPECT_EQ(read.text(MetaData::Title), QStringLiteral("Long"));
            if (length != huge) {
                EXPECT_FALSE(log.contains("past the decoder's bound"));
                EXPECT_GE(frames, bareFrames * 9 / 10);
                continue;
            }
            EXPECT_TRUE(log.contains("past the decoder's bound"));
            EXPECT_TRUE(log.contains(QFileInfo(path).fileName()));
            EXPECT_GT(frames, 0u);
            EXPECT_LT(frames, bareFrames);
            if (!testsupport::kSanitizerBuild) {
                EXPECT_LT(growth, 16ll << 20) << "the reads grew the resident memory by " << growth << " bytes";
            }
        }
    }
}

// Ogg Vorbis, Opus and FLAC in Ogg whose header packets share a page with
// audio or do not follow on: of a small comment their tags read as they
// did; of a comment past what the readers may assemble, neither the tag
// reader nor a decoder holds it, and the warning names the file.
TEST(PictureBounds, OggHeadersTheWalkCannotFollowStayBounded)
{
    const testsupport::TempFolder folder;
    struct Codec {
        const char* name;
        QStringList arguments;
        QByteArray commentMark; // before the comment's fields
        QByteArray commentEnd;
        std::function<bool(const QByteArray&, std::size_t)> last;
    };
    const Codec codecs[] = {
        { "vorbis", { "-c:a", "libvorbis" }, "\x03vorbis", "\x01",
            [](const QByteArray&, std::size_t n) { return n == 2; } },
        { "opus", { "-c:a", "libopus", "-f", "ogg" }, "OpusTags", "",
            [](const QByteArray&, std::size_t n) { return n == 1; } },
        { "flac", { "-c:a", "flac", "-f", "ogg" }, "", "",
            [](const QByteArray& packet, std::size_t) {
                return (static_cast<unsigned char>(packet.at(0)) & 0x80) != 0;
            } },
    };
    const int huge = int(tp::kMaxPictureBytes + tp::kMaxTagPartBytes) + (4 << 20);
    struct Made {
        QString path;
        bool hostile;
    };
    std::vector<Made> made;
    for (const Codec& codec : codecs) {
        const QByteArray bare
            = fileBytes(ffmpegFile(folder, QStringLiteral("bare-%1.ogg").arg(codec.name), codec.arguments));
        const OggSplit split = splitOgg(bare, codec.last);
        ASSERT_FALSE(split.headers.empty()) << codec.name;
        for (const int filler : { 4096, huge }) {
            std::vector<QByteArray> headers = split.headers;
            const QByteArray fields
                = commentBlock({ "TITLE=Odd", "BPM=126", "DESCRIPTION=" + QByteArray(filler, 'd') });
            if (codec.commentMark.isEmpty()) {
                const char flags = headers[0].at(0); // the comment is the first block after the stream information
                headers[0]
                    = flags + bigEndian(static_cast<std::uint32_t>(std::min(fields.size(), 0xFFFFFF)), 3) + fields;
            } else {
                headers[0] = codec.commentMark + fields + codec.commentEnd;
            }
            for (const OggShape shape : { OggShape::SharingAudio, OggShape::NotFollowingOn }) {
                const QString name = QStringLiteral("%1-%2-%3.ogg")
                                         .arg(codec.name, filler == huge ? "huge" : "small",
                                             shape == OggShape::SharingAudio ? "sharing" : "gap");
                made.push_back({ folder.write(name, layOut(split, headers, shape)), filler == huge });
            }
        }
    }
    const ulvoFileFormats formats;
    for (const Made& m : made) {
        if (m.hostile)
            continue;
        SCOPED_TRACE(m.path.toStdString());
        const MetaData read = tagfixtures::read(m.path);
        EXPECT_EQ(read.text(MetaData::Title), QStringLiteral("Odd"));
    }
    for (const Made& m : made) {
        if (!m.hostile)
            continue;
        SCOPED_TRACE(m.path.toStdString());
        const testsupport::LogCapture log;
        const trackdatatest::PeakRssWatch watch;
        bool tagsRead = false;
        const MetaData read = tagfixtures::read(m.path, tagsRead);
        if (const std::unique_ptr<ulvoAudioFormatReader> reader = formats.createReaderFor(m.path))
            static_cast<void>(fixtures::readAll(*reader));
        const long long growth = watch.growth();
        EXPECT_TRUE(read.text(MetaData::Title).isEmpty());
        EXPECT_TRUE(log.contains("header packets of more than"));
        EXPECT_TRUE(log.contains(QFileInfo(m.path).fileName()));
        if (!testsupport::kSanitizerBuild) {
            EXPECT_LT(growth, 8ll << 20) << "the reads grew the resident memory by " << growth << " bytes";
        }
    }
}

// A file whose positioned reads move it (they seek, then read) is left
// where it was once its view is planned: a decoder reads on from there.
TEST(PictureBounds, AFileIsLeftWhereItWasForAReaderThatReadsOn)
{
    const testsupport::TempFolder folder;
    const QString plain = ffmpegFile(folder, "plain.mp3", { "-metadata", "title=Plain" });
    const QString pictured = withPictures(folder, plain, "pictured.mp3", 10, 2 << 20);
    const ulvoFileFormats formats;
    const std::unique_ptr<ulvoAudioFormatReader> direct = formats.createReaderFor(plain);
    ASSERT_TRUE(direct);
    const std::vector<float> expected = fixtures::readAll(*direct);
    for (const QString& path : { plain, pictured }) {
        SCOPED_TRACE(path.toStdString());
        const auto moving = [&] {
            return ulvo::refptr<ulvoFile>(
                new fixtures::SeekWatchingFile(openFile(path), [](std::int64_t) { return true; }));
        };
        const ulvo::refptr<ulvoFile> file = moving();
        static_cast<void>(tp::boundedView(file, tp::Keep::NoPicture));
        EXPECT_EQ(file->position(), 0);
        ffmpegFileReader reader(moving());
        ASSERT_TRUE(reader.isValid());
        EXPECT_EQ(fixtures::readAll(reader), expected);
    }
}

// The plan over damaged and hostile headers: sizes past the file, tags one
// after another past the bound, a FLAC block cut short; every view holds
// together and reads to its length.
TEST(PictureBounds, DamagedHeadersGiveAViewThatHoldsTogether)
{
    const auto viewOf = [](const QByteArray& bytes) {
        const tp::ReadAt read = [&bytes](std::int64_t offset, char* to, std::int64_t count) {
            if (offset < 0 || count < 0 || offset + count > bytes.size())
                return false;
            std::memcpy(to, bytes.constData() + offset, static_cast<std::size_t>(count));
            return true;
        };
        return tp::plan(read, bytes.size(), tp::Keep::FirstPicture);
    };
    const auto atom = [](const char* type, const QByteArray& payload) {
        QByteArray bytes;
        const auto size = static_cast<std::uint32_t>(payload.size() + 8);
        for (int i = 3; i >= 0; --i)
            bytes.append(static_cast<char>((size >> (8 * i)) & 0xFF));
        return bytes + QByteArray(type, 4) + payload;
    };
    const auto mp4 = [&](const QByteArray& covers) {
        return atom("ftyp", "M4A \0\0\0\0")
            + atom("moov", atom("udta", atom("meta", QByteArray(4, '\0') + atom("ilst", atom("covr", covers)))))
            + atom("mdat", QByteArray(64, 'x'));
    };
    const QByteArray cover = atom("data", QByteArray(8, '\0') + QByteArray(300, 'p'));
    QByteArray runningPast = mp4(cover + cover);
    runningPast[runningPast.indexOf("data") - 1] = '\x7F';
    const QByteArray picture = paddedPicture(Qt::blue, 4096);
    QByteArray tags;
    for (int i = 0; i < 20; ++i)
        tags += id3v22({ picture, picture });
    struct Case {
        const char* name;
        QByteArray bytes;
        bool changed;
    } cases[] = {
        { "a tag longer than the file", QByteArray("ID3\x03\0\0\x7F\x7F\x7F\x7F", 10) + QByteArray(100, 'A'), false },
        { "a size byte with its top bit", QByteArray("ID3\x03\0\0\x80\0\0\x10", 10) + QByteArray(100, 0), false },
        { "a frame past its tag", id3v22({ picture }).left(40) + QByteArray(8, 0), false },
        { "twenty tags one after another", tags, true },
        { "a FLAC block cut short", QByteArray("fLaC\x06\x7F\xFF\xFF", 8) + QByteArray(64, 0), false },
        { "an MP4 file of two covers", mp4(cover + cover), true },
        { "an MP4 cover running past its item", runningPast, false },
        { "no file", QByteArray(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tp::Plan planned = viewOf(c.bytes);
        EXPECT_EQ(!planned.pieces.empty(), c.changed);
        std::int64_t length = 0;
        for (const tp::Piece& piece : planned.pieces) {
            EXPECT_GT(piece.length, 0);
            if (piece.from >= 0) {
                EXPECT_LE(piece.from + piece.length, c.bytes.size());
            } else {
                EXPECT_EQ(piece.own.size(), piece.length);
            }
            length += piece.length;
        }
        if (c.changed) {
            // Eight tags walked, each keeping its first picture.
            EXPECT_LT(length, c.bytes.size());
        }
    }
}

} // namespace
