// The track data factory over a real library: one shared track data per
// file whatever its spelling, mirror tracks moved into the library, the
// cache's life, callers racing for one file, and the deferred creation.
#include "librarytracktestsupport.h"

#include "library/librarytrack/librariantrackdatafactory.h"

#include "librarian/facade/device.h"

#include "testsupport/logcapture.h"

#include <QFile>

#include <thread>
#include <vector>

using namespace librarytracktest;

namespace
{

class FactoryTest : public LibraryTrackTest
{
protected:
    FactoryTest() { factory->setLibrarianController(controller); }

    // A track of the mirror of `type`, not in the library.
    void addToMirror(const QString& path, librarian::EDatabaseType type)
    {
        const auto mirror = librarian->getOrCreateDatabaseForFilePath(path.toStdString(), type);
        ASSERT_TRUE(mirror) << type;
        librarian::Track track;
        track._path.setValue(path.toStdString());
        track._filename.setValue(QFileInfo(path).fileName().toStdString());
        ASSERT_EQ(librarian->addTrackToDatabase(track, mirror), librarian::Ok) << type;
    }

    ulvo::refptr<LibrarianTrackDataFactory> factory { new LibrarianTrackDataFactory(
        librarian, fileFormats, 0, { 78.0, 155.0 }, LibrarianTrackDataEnums::NoHistory) };
};

} // namespace

TEST_F(FactoryTest, EverySpellingOfOneFileGivesTheSameTrackData)
{
    const QString name = QString::fromUtf8("caf\u00e9.wav");
    const QString path = writeAudio("Music/" + name);
    const auto track = addTrack(path);
    const QString link = computer.path() + "/link.wav";
    ASSERT_TRUE(QFile::link(path, link));

    const auto first = factory->getTrackData(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->trackID(), track->getUniversalId());
    for (const QString& spelling : { link, computer.path() + "/Music/./" + name,
             computer.path() + "/Music/" + name.normalized(QString::NormalizationForm_D) }) {
        EXPECT_EQ(factory->getTrackData(spelling), first) << spelling.toStdString();
    }
    EXPECT_EQ(factory->cacheSize(), 1u);
}

TEST_F(FactoryTest, MissingFilesDifferingInCaseAreDifferentFiles)
{
    const QString upper = computer.path() + "/Music/Gone.wav";
    const QString lower = computer.path() + "/Music/gone.wav";
    const auto a = factory->getTrackData(upper);
    const auto b = factory->getTrackData(lower);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->trackID(), -1);
    // Without a record it is still shared while held.
    EXPECT_EQ(factory->getTrackData(upper), a);
}

TEST_F(FactoryTest, TheCacheKeepsATrackDataOnlyWhileSomebodyHoldsIt)
{
    const QString path = writeAudio("Music/held.wav");
    addTrack(path);
    auto first = factory->getTrackData(path);
    first->setDetectionLocked(true);
    EXPECT_EQ(factory->getTrackData(path), first);
    first.reset();
    const auto second = factory->getTrackData(path);
    EXPECT_FALSE(second->detectionLocked());
    EXPECT_EQ(factory->cacheSize(), 1u);
}

TEST_F(FactoryTest, AMirrorTrackIsMovedIntoTheLibraryAndReferencedFromItsOwnMirrorOnly)
{
    struct Case {
        const char* file;
        librarian::EDatabaseType mirror;
    };
    const Case cases[] = {
        { "Music/traktor.wav", librarian::TraktorDatabase },
        { "Music/rekordbox.wav", librarian::RekordBoxDatabase },
        { "Music/itunes.wav", librarian::ITunesDatabase },
        { "Music/serato.wav", librarian::SeratoDatabase },
        { "Music/filesystem.wav", librarian::FilesystemDatabase },
    };
    // The iTunes mirror exists: a reference written there by mistake would be found.
    ASSERT_TRUE(librarian->getOrCreateDatabaseForFilePath(
        writeAudio("Music/first.wav").toStdString(), librarian::ITunesDatabase));
    const testsupport::LogCapture log;
    for (const Case& c : cases) {
        const QString path = writeAudio(c.file);
        addToMirror(path, c.mirror);
        ASSERT_FALSE(librarian->findTrackByPath(path.toStdString())) << c.file;

        const auto trackData = factory->getTrackData(path);
        ASSERT_TRUE(trackData) << c.file;
        const auto inLibrary = librarian->findTrackByPath(path.toStdString());
        ASSERT_TRUE(inLibrary) << c.file;
        EXPECT_EQ(trackData->trackID(), inLibrary->getUniversalId()) << c.file;
        EXPECT_TRUE(trackData->isTrackValid()) << c.file;

        const auto iTunes = librarian->findTrackByPathInITunesDatabase(path.toStdString());
        if (c.mirror == librarian::ITunesDatabase) {
            ASSERT_TRUE(iTunes) << c.file;
            EXPECT_TRUE(iTunes->_isExternalTrack.getValue()) << c.file;
        } else {
            EXPECT_FALSE(iTunes) << c.file;
        }
        if (c.mirror == librarian::TraktorDatabase) {
            const auto traktor = librarian->findTrackByPathInTraktorDatabase(path.toStdString());
            ASSERT_TRUE(traktor) << c.file;
            EXPECT_TRUE(traktor->_isExternalTrack.getValue()) << c.file;
        }
    }
    EXPECT_FALSE(log.contains(QStringLiteral("failed to move track"))) << log.captured().join('\n').toStdString();
}

TEST_F(FactoryTest, CallersRacingForOneFileAllGetTheFirstCached)
{
    const QString path = writeAudio("Music/raced.wav");
    addTrack(path);
    std::vector<ulvo::refptr<ITrackData>> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = factory->getTrackData(path); });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, results.front());
    EXPECT_EQ(factory->cacheSize(), 1u);
    // Made on other threads, they live on this one.
    EXPECT_EQ(dynamic_cast<QObject*>(results.front().get())->thread(), QThread::currentThread());
}

TEST_F(FactoryTest, WithoutALibrarianThereIsNoTrackData)
{
    auto own = std::make_shared<librarian::Librarian>();
    const ulvo::refptr<LibrarianTrackDataFactory> orphan(
        new LibrarianTrackDataFactory(own, fileFormats, 0, { 78.0, 155.0 }, LibrarianTrackDataEnums::NoHistory));
    own.reset();
    EXPECT_FALSE(orphan->getTrackData(writeAudio("Music/orphan.wav")));
    EXPECT_TRUE(orphan->saveCacheEntries());
}

TEST_F(FactoryTest, ADeferredCreationKeepsItsPromiseOnce)
{
    const QString path = writeAudio("Music/deferred.wav");
    LibrarianTrackDataConstructionInfo info;
    info.track = addTrack(path);
    info.librarian = librarian;
    info.filePath = path;
    info.fileFormats = fileFormats;
    info.tempoRange = { 78.0, 155.0 };
    const auto promise = std::make_shared<std::promise<ITrackData*>>();
    std::future<ITrackData*> future = promise->get_future();
    emit factory->createTrackDataDeferred(info, promise);
    ASSERT_TRUE(pumpUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const ulvo::refptr<ITrackData> made(future.get());
    EXPECT_EQ(made->trackID(), info.track->getUniversalId());

    const testsupport::LogCapture log;
    emit factory->createTrackDataDeferred(info, promise);
    ASSERT_TRUE(pumpUntil([&] { return log.contains(QStringLiteral("not handed over")); }));
}
