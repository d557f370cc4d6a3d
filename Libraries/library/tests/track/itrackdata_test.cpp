// The track-data interface's reader: made on first use through the registry,
// copied for other threads, and the defaults of a track without one.
#include "trackdata/readers/fileformats.h"

#include "library/track/filetrackdata.h"
#include "library/track/itrackdatafactory.h"

#include "readers/audiofixtures.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

class PathTrackDataFactory : public ITrackDataFactory
{
public:
    using ITrackDataFactory::ITrackDataFactory;
    ulvo::refptr<ITrackData> getTrackData(const QString& path) override
    {
        return ulvo::refptr<ITrackData>(new FileTrackData(path, fileFormats()));
    }
    bool saveCacheEntries() override { return true; }
};

QString writeTone(const testsupport::TempFolder& folder, const QString& name, int rate, int frames)
{
    const QString path = folder.file(name);
    fixtures::writeWav(path, rate, 2, 16, fixtures::testSignal(frames, 2, 16, rate));
    return path;
}

} // namespace

TEST(ITrackDataTest, ReaderOfAFileGivesItsRateAndLength)
{
    testsupport::TempFolder folder;
    const ulvo::refptr<ITrackData> track(
        new FileTrackData(writeTone(folder, "tone.wav", 48000, 4800), std::make_shared<ulvoFileFormats>()));
    EXPECT_EQ(track->sampleRate(), 48000.0);
    EXPECT_EQ(track->lengthInSamples(), 4800u);
    EXPECT_EQ(track->audioFormatReader(), track->audioFormatReader());
}

TEST(ITrackDataTest, WithoutAReaderTheDefaultsHoldAndTheRegistryIsAskedAgain)
{
    testsupport::TempFolder folder;
    const QString path = folder.file("later.wav");
    const ulvo::refptr<ITrackData> track(new FileTrackData(path, std::make_shared<ulvoFileFormats>()));
    EXPECT_EQ(track->audioFormatReader(), nullptr);
    EXPECT_EQ(track->sampleRate(), ITrackData::kDefaultSampleRate);
    EXPECT_EQ(track->lengthInSamples(), 0u);
    EXPECT_EQ(track->newReader(true), nullptr);

    writeTone(folder, "later.wav", 44100, 1000);
    EXPECT_NE(track->audioFormatReader(), nullptr);
    EXPECT_EQ(track->lengthInSamples(), 1000u);
}

TEST(ITrackDataTest, AnUnknownExtensionHasNoReader)
{
    testsupport::TempFolder folder;
    const QString path = folder.write("notes.xyz", QByteArray(64, 'x'));
    const ulvo::refptr<ITrackData> track(new FileTrackData(path, std::make_shared<ulvoFileFormats>()));
    EXPECT_EQ(track->audioFormatReader(), nullptr);
    EXPECT_EQ(track->sampleRate(), 44100.0);
    EXPECT_EQ(track->lengthInSamples(), 0u);
}

TEST(ITrackDataTest, WithoutARegistryThereIsNoReader)
{
    testsupport::TempFolder folder;
    const ulvo::refptr<ITrackData> track(new FileTrackData(writeTone(folder, "tone.wav", 44100, 100), nullptr));
    EXPECT_EQ(track->audioFormatReader(), nullptr);
    EXPECT_EQ(track->newReader(true), nullptr);
    EXPECT_EQ(track->sampleRate(), 44100.0);
}

TEST(ITrackDataTest, NewReaderBeforeAnyReaderNeedsPermission)
{
    testsupport::TempFolder folder;
    const ulvo::refptr<ITrackData> track(
        new FileTrackData(writeTone(folder, "tone.wav", 44100, 2000), std::make_shared<ulvoFileFormats>()));
    try {
        track->newReader(false);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Reader creation not allowed here.");
    }

    const std::shared_ptr<ulvoAudioFormatReader> cached = track->audioFormatReader();
    const std::shared_ptr<ulvoAudioFormatReader> copy = track->newReader(false);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, cached);
    EXPECT_EQ(copy->numFrames(), 2000);
    EXPECT_EQ(track->audioFormatReader(), cached);
}

TEST(ITrackDataTest, NewReaderMayMakeTheFirstReader)
{
    testsupport::TempFolder folder;
    const ulvo::refptr<ITrackData> track(
        new FileTrackData(writeTone(folder, "tone.wav", 44100, 2000), std::make_shared<ulvoFileFormats>()));
    const std::shared_ptr<ulvoAudioFormatReader> copy = track->newReader(true);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, track->audioFormatReader());
}

TEST(ITrackDataTest, GetKeyInfoDefaultsToNothing)
{
    const ulvo::refptr<ITrackData> track(new FileTrackData("/nowhere.wav", nullptr));
    int mode = 5;
    EXPECT_EQ(track->getKeyInfo(mode), 0);
    EXPECT_EQ(mode, 0);
}

TEST(ITrackDataFactoryTest, AnEmptyRegistryIsReplacedByAUsableOne)
{
    testsupport::TempFolder folder;
    const ulvo::refptr<ITrackDataFactory> factory(new PathTrackDataFactory(nullptr));
    ASSERT_NE(factory->fileFormats(), nullptr);
    const ulvo::refptr<ITrackData> track = factory->getTrackData(writeTone(folder, "tone.flac.wav", 44100, 300));
    EXPECT_EQ(track->lengthInSamples(), 300u);

    const auto shared = std::make_shared<ulvoFileFormats>();
    EXPECT_EQ(ulvo::refptr<ITrackDataFactory>(new PathTrackDataFactory(shared))->fileFormats(), shared);
}
