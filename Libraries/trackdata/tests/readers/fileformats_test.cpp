#include "trackdata/readers/fileformats.h"

#include "trackdata/readers/ffmpegfilereader.h"
#include "trackdata/readers/flacfilereader.h"
#include "trackdata/readers/oggfilereader.h"

#include "readers/audiofixtures.h"
#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include "ulvo/filefactory.h"

#include <QFile>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

struct TypeCase {
    const char* path;
    const char* type;
};

TEST(FileFormats, FileTypeIsTheLowerCasedTextAfterTheLastDot)
{
    const TypeCase cases[] = {
        { "/music/Song.MP3", "mp3" },
        { "/music/song.Mp3", "mp3" },
        { "/music/a.b.FLAC", "flac" },
        { "/music/song", "" },
        { "/music/song.", "" },
        { "/music.d/song", "d/song" },
        { "", "" },
    };
    for (const TypeCase& c : cases)
        EXPECT_EQ(ulvoFileFormats::getFileType(QString::fromUtf8(c.path)), c.type) << c.path;
}

TEST(FileFormats, RegistersTenReadExtensionsAndNoWriter)
{
    const std::unordered_set<std::string> expected { "ogg", "flac", "oga", "mp3", "m4a", "mp4", "aac", "aif", "aiff",
        "wav" };
    EXPECT_EQ(ulvoFileFormats::supportedReadFormats(), expected);
    EXPECT_TRUE(ulvoFileFormats::supportedWriteFormats().empty());
    EXPECT_TRUE(ulvoFileFormats::canReadFile("/x/Track.AIFF"));
    EXPECT_FALSE(ulvoFileFormats::canReadFile("/x/track.wma"));
    EXPECT_FALSE(ulvoFileFormats::canWriteFile("wav"));
    EXPECT_FALSE(ulvoFileFormats::canWriteFile(".wav"));

    testsupport::LogCapture log;
    const ulvoFileFormats formats;
    EXPECT_EQ(formats.createWriterFor("wav"), nullptr);
    EXPECT_EQ(formats.createAudioWriterFor("flac"), nullptr);
    EXPECT_EQ(log.count("ulvo.fileformats: Failed to find a suitable writer for"), 2)
        << log.captured().join('\n').toStdString();
}

TEST(FileFormats, PicksTheReaderByExtensionWhateverItsCase)
{
    const auto& f = fixtures::files();
    testsupport::TempFolder folder;
    auto copy = [&](const QString& source, const char* name) {
        const QString target = folder.file(QString::fromLatin1(name));
        EXPECT_TRUE(QFile::copy(source, target));
        return target;
    };
    const ulvoFileFormats formats;
    for (const char* name : { "Song.MP3", "song.mp3", "song.Mp3" }) {
        auto reader = formats.createReaderFor(copy(f.mp3Stereo, name));
        EXPECT_NE(dynamic_cast<ffmpegFileReader*>(reader.get()), nullptr) << name;
    }
    EXPECT_NE(dynamic_cast<flacFileReader*>(formats.createReaderFor(f.oga).get()), nullptr);
    EXPECT_NE(dynamic_cast<flacFileReader*>(formats.createReaderFor(f.flacStereo16).get()), nullptr);
    EXPECT_NE(dynamic_cast<oggFileReader*>(formats.createAudioReaderFor(f.oggStereo).get()), nullptr);
    EXPECT_NE(dynamic_cast<ffmpegFileReader*>(formats.createReaderFor(f.aiff).get()), nullptr);
}

TEST(FileFormats, UnknownExtensionsGetNoReaderAndAWarning)
{
    testsupport::TempFolder folder;
    const QString noDot = folder.write("song", QByteArray(100, 'x'));
    const QString endsWithDot = folder.write("song.", QByteArray(100, 'x'));
    const QString dotInFolder = folder.write("music.d/song", QByteArray(100, 'x'));
    const ulvoFileFormats formats;
    testsupport::LogCapture log;
    for (const QString& path : { noDot, endsWithDot, dotInFolder }) {
        EXPECT_EQ(formats.createReaderFor(path), nullptr) << qPrintable(path);
        EXPECT_TRUE(log.contains("ulvo.fileformats: Failed to find a suitable reader for \"" + path + "\""))
            << log.captured().join('\n').toStdString();
    }
}

TEST(FileFormats, AFileThatDoesNotDecodeGetsNoReaderAndADebugMessage)
{
    testsupport::TempFolder folder;
    QByteArray garbage;
    for (int i = 0; i < 20000; ++i)
        garbage.append(static_cast<char>((i * 7919) & 0x7f));
    QLoggingCategory::setFilterRules("ulvo.fileformats.debug=true");
    testsupport::LogCapture log;
    const ulvoFileFormats formats;
    for (const char* name : { "bad.mp3", "bad.flac", "bad.oga", "bad.ogg", "bad.wav", "bad.m4a", "bad.aac" }) {
        const QString path = folder.write(QString::fromLatin1(name), garbage);
        EXPECT_EQ(formats.createReaderFor(path), nullptr) << name;
        EXPECT_TRUE(log.contains("ulvo.fileformats: Failed to create reader for file \"" + path + "\"")) << name;
    }
    EXPECT_EQ(formats.createReaderFor(folder.file("missing.mp3")), nullptr);
    QLoggingCategory::setFilterRules(QString());
}

TEST(FileFormats, PathsThatAreNotRegularFilesNeverBlock)
{
    testsupport::TempFolder folder;
    const QString fifo = folder.file("pipe.mp3");
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
    const QString flacFifo = folder.file("pipe.flac");
    ASSERT_EQ(::mkfifo(flacFifo.toUtf8().constData(), 0600), 0);
    const QString oggFifo = folder.file("pipe.ogg");
    ASSERT_EQ(::mkfifo(oggFifo.toUtf8().constData(), 0600), 0);
    const QString directory = folder.file("folder.wav");
    ASSERT_TRUE(QDir().mkpath(directory));

    const ulvoFileFormats formats;
    for (const QString& path : { fifo, flacFifo, oggFifo, directory, QString("/dev/zero.wav"), QString("/dev/null") })
        EXPECT_EQ(formats.createReaderFor(path), nullptr) << qPrintable(path);
    // A device under a registered name.
    const QString device = folder.file("zero.wav");
    ASSERT_EQ(::symlink("/dev/zero", device.toUtf8().constData()), 0);
    EXPECT_EQ(formats.createReaderFor(device), nullptr);
}

TEST(FileFormats, AReaderHoldsTheSharedLockWhileItLives)
{
    auto factory = std::make_shared<ulvoFileFactory>(false);
    const ulvoFileFormats formats(factory);
    const std::string path = fixtures::files().flacStereo16.toStdString();
    ulvo::refptr<ulvoFile> other = factory->createFile(path, false);
    {
        auto reader = formats.createReaderFor(QString::fromStdString(path));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(other->lock(ulvoFileLock::Level::SHARED), ulvoFileLock::LockResult::SUCCESS);
        EXPECT_NE(other->lock(ulvoFileLock::Level::EXCLUSIVE), ulvoFileLock::LockResult::SUCCESS);
        other->lock(ulvoFileLock::Level::NONE);
    }
    EXPECT_EQ(other->lock(ulvoFileLock::Level::EXCLUSIVE), ulvoFileLock::LockResult::SUCCESS);
}

class CollectingWriter : public ulvoAudioFormatWriter
{
public:
    bool open(const std::string&) override { return true; }
    int writeSamples(const float* samples, std::int64_t count) override
    {
        written.assign(samples, samples + count);
        return static_cast<int>(count);
    }
    void finish() override { }
    std::vector<float> written;
};

TEST(AudioFormatWriter, WriteFramesInterleavesByTheChannelOption)
{
    CollectingWriter writer;
    const float left[] = { 1, 2, 3 };
    const float right[] = { -1, -2, -3 };
    const float* frames[] = { left, right };
    EXPECT_EQ(writer.writeFrames(frames, 3), 0);
    writer.setOption(ulvoAudioFormatWriter::Channels, 2);
    EXPECT_EQ(writer.getOption(ulvoAudioFormatWriter::Channels), 2);
    EXPECT_EQ(writer.writeFrames(frames, 3), 6);
    EXPECT_EQ(writer.written, (std::vector<float> { 1, -1, 2, -2, 3, -3 }));
    EXPECT_EQ(ulvoAudioFormatWriter::validValuesForOption(ulvoAudioFormatWriter::SampleRate), std::vector<int> { 0 });
}

} // namespace
