// Tracks another process adds to a library this one has open: a second
// Librarian (its own connections, as a tool beside the window has) adds
// tracks; the watching side is told of those alone, once, and not of its
// own additions, and its collections of the library are invalidated.
#include "facadetestsupport.h"

#include "librarian/facade/outsidetrackadditions.h"
#include "librarian/facade/trackcollection.h"

namespace facadetest
{
namespace
{

class AdditionRecorder : public TrackChangeObserverInterface
{
public:
    void notifyTracksAddedElsewhere(const std::vector<long long>& universalIds) override
    {
        told.insert(told.end(), universalIds.begin(), universalIds.end());
    }
    std::vector<long long> told;
};

class CollectionRecorder : public TrackCollectionChangeObserverInterface
{
public:
    void onTrackCollectionInvalidated(std::shared_ptr<TrackCollection>) override { ++invalidations; }
    int invalidations = 0;
};

Track trackAt(const std::string& folder, const std::string& name)
{
    Track track;
    track._path.setValue(folder + "/" + name);
    track._filename.setValue(name);
    return track;
}

} // namespace

TEST_F(FacadeTest, TracksAnotherProcessAddsAreToldOnceAndOwnAdditionsNever)
{
    const std::string folder = computerFolder("Library");
    ASSERT_TRUE(librarian->addDefaultDevice(folder));
    const std::shared_ptr<Database> library = librarian->getDefaultDevice()->getDatabase(NormalDatabase);
    ASSERT_TRUE(library);
    Track before = trackAt(folder, "before.mp3");
    ASSERT_EQ(librarian->addTrackToDatabase(before, library), Ok);

    const std::shared_ptr<OutsideTrackAdditions> additions = OutsideTrackAdditions::watch(librarian, library);
    ASSERT_TRUE(additions);
    auto recorder = std::make_shared<AdditionRecorder>();
    librarian->registerTrackChangeObserver(recorder);
    auto collectionObserver = std::make_shared<CollectionRecorder>();
    const std::shared_ptr<TrackCollection> all = library->getAllTracks();
    ASSERT_TRUE(all);
    all->addTrackCollectionObserver(collectionObserver);
    EXPECT_TRUE(additions->check().empty()) << "what was there when the watch began is known";

    // This process's own addition is never told.
    Track own = trackAt(folder, "own.mp3");
    ASSERT_EQ(librarian->addTrackToDatabase(own, library), Ok);
    EXPECT_TRUE(additions->check().empty());

    // Another process's two additions are, once.
    {
        auto other = std::make_shared<Librarian>();
        ASSERT_TRUE(other->addDefaultDevice(folder));
        const std::shared_ptr<Database> theirs = other->getDefaultDevice()->getDatabase(NormalDatabase);
        for (const char* name : { "one.mp3", "two.mp3" }) {
            Track track = trackAt(folder, name);
            ASSERT_EQ(other->addTrackToDatabase(track, theirs), Ok);
        }
    }
    const std::vector<long long> told = additions->check();
    EXPECT_EQ(told.size(), 2u);
    EXPECT_EQ(recorder->told, told);
    EXPECT_GE(collectionObserver->invalidations, 1);
    EXPECT_TRUE(additions->check().empty()) << "told once";
}

TEST_F(FacadeTest, AMissingLibraryFileTellsNothing)
{
    const std::string folder = computerFolder("Library");
    ASSERT_TRUE(librarian->addDefaultDevice(folder));
    const std::shared_ptr<Database> library = librarian->getDefaultDevice()->getDatabase(NormalDatabase);
    const std::shared_ptr<OutsideTrackAdditions> additions = OutsideTrackAdditions::watch(librarian, library);
    ASSERT_TRUE(additions);
    EXPECT_FALSE(OutsideTrackAdditions::watch(librarian, nullptr));
    QFile::remove(QString::fromStdString(additions->file()));
    EXPECT_TRUE(additions->check().empty());
}

} // namespace facadetest
