// The Librarian's observer registries: observers held weakly, notifications
// at once or queued under a transaction's key.
#include "facadetestsupport.h"

#include "librarian/facade/listchangeobserverinterface.h"
#include "librarian/tracks/track.h"

#include <stdexcept>

namespace facadetest
{

namespace
{
class ListRecorder : public ListChangeObserverInterface
{
public:
    void notifyListTrackCountChanged(long long id, bool) override { heard.push_back("count " + std::to_string(id)); }
    void notifyListTrackCountChanged(const std::vector<std::string>& path, EListType, bool, const std::string&) override
    {
        heard.push_back("path " + (path.empty() ? std::string() : path.back()));
    }
    void notifyListTracksRearranged(long long id, bool) override
    {
        heard.push_back("rearranged " + std::to_string(id));
    }
    void notifyListTracksAdded(long long id, const std::vector<long long>&, int) override
    {
        heard.push_back("added " + std::to_string(id));
    }
    void notifyListOrderChanged(long long id) override { heard.push_back("order " + std::to_string(id)); }

    std::vector<std::string> heard;
};

class TrackRecorder : public TrackChangeObserverInterface
{
public:
    void notifyTrackChanged(long long id, bool) override { heard.push_back(id); }
    void notifyTrackChanged(const Track&, bool) override { heard.push_back(0); }
    std::vector<long long> heard;
};
} // namespace

TEST_F(FacadeTest, GoneObserversAreSkippedAndPruned)
{
    LibrarianObserverRegistry<ListChangeObserverInterface> registry;
    auto kept = std::make_shared<ListRecorder>();
    auto gone = std::make_shared<ListRecorder>();
    registry.addObserver(gone);
    registry.addObserver(kept);
    gone.reset();
    registry.notify([](ListChangeObserverInterface& observer) { observer.notifyListOrderChanged(1); });
    EXPECT_EQ(kept->heard, std::vector<std::string> { "order 1" });
    EXPECT_EQ(registry.getObservers().size(), 1u);
    LibrarianObserverRegistry<ListChangeObserverInterface> empty;
    EXPECT_NO_THROW(empty.notify(nullptr));
}

TEST_F(FacadeTest, KeyedListNotificationsWaitForTheirKey)
{
    auto recorder = std::make_shared<ListRecorder>();
    librarian->registerListChangeObserver(recorder);
    librarian->notifyListChangeObserversTrackNumberChanged(1, 7, false);
    librarian->notifyListChangeObserversTrackNumberChanged({ "A", "B" }, Playlist, 7, false);
    librarian->notifyListChangeObserversTrackNumberChanged(2, 8, false);
    librarian->notifyListChangeObserversTrackNumberChanged(3, 0, false);
    EXPECT_EQ(recorder->heard, std::vector<std::string> { "count 3" });
    librarian->getListChangeObservers().flushDeferred(7);
    EXPECT_EQ(recorder->heard, (std::vector<std::string> { "count 3", "count 1", "path B" }));
    librarian->getListChangeObservers().flushDeferred(7);
    librarian->getListChangeObservers().discardDeferred(8);
    librarian->getListChangeObservers().flushDeferred(8);
    EXPECT_EQ(recorder->heard.size(), 3u);
}

TEST_F(FacadeTest, AnObserverMayQueueAndFailDuringAFlush)
{
    LibrarianObserverRegistry<ListChangeObserverInterface> registry;
    registry.setLogCallback(log.callback());
    auto recorder = std::make_shared<ListRecorder>();
    registry.addObserver(recorder);
    int calls = 0;
    registry.notify(
        [&](ListChangeObserverInterface&) {
            if (++calls == 1) {
                // Queues again under the key being flushed, then fails.
                registry.notify([](ListChangeObserverInterface& observer) { observer.notifyListOrderChanged(9); }, 5);
                throw std::runtime_error("observer broke");
            }
        },
        5);
    registry.notify([](ListChangeObserverInterface& observer) { observer.notifyListOrderChanged(4); }, 5);
    registry.flushDeferred(5);
    EXPECT_EQ(recorder->heard, std::vector<std::string> { "order 4" });
    EXPECT_TRUE(log.contains("An observer failed during a deferred notification: observer broke"));
    registry.flushDeferred(5);
    EXPECT_EQ(recorder->heard, (std::vector<std::string> { "order 4", "order 9" }));
}

TEST_F(FacadeTest, TrackAndDeviceNotifications)
{
    auto tracks = std::make_shared<TrackRecorder>();
    librarian->registerTrackChangeObserver(tracks);
    librarian->notifyTrackChangeObserversTrackChanged(std::shared_ptr<Track>(), false);
    librarian->notifyTrackChangeObserversTrackChanged(std::vector<long long> { 3, 1, 2 }, false);
    librarian->notifyTrackChangeObserversTrackChanged(Track(), false);
    EXPECT_EQ(tracks->heard, (std::vector<long long> { 3, 1, 2, 0 }));

    const auto device = std::make_shared<Device>("/x", false);
    librarian->notifyDeviceChangeObserversDeviceMigrated(device, false);
    librarian->notifyDeviceChangeObserversDeviceMigrated(device, true);
    EXPECT_EQ(devices->events(), (std::vector<std::string> { "failed /x", "migrated /x" }));
}

} // namespace facadetest
