#pragma once
// Libraries with tracks for the track tests: real library folders on
// devices of one Librarian, tracks made with the values a test needs, and
// an observer that records what the Librarian reports.

#include "librarytestsupport.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tracktest
{

using namespace librarian;

// Records the track-change reports it is given.
class RecordingObserver : public TrackChangeObserverInterface
{
public:
    void notifyTrackChanged(const Track& track, bool) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        changed.push_back(track.getUniversalId());
    }
    void notifyTracksRemoved(const std::vector<long long>& ids) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        removed.insert(removed.end(), ids.begin(), ids.end());
    }

    std::mutex mutex;
    std::vector<long long> changed;
    std::vector<long long> removed;
};

// Records batches and completion of a collection.
class CollectionObserver : public TrackCollectionChangeObserverInterface
{
public:
    void onTrackCollectionTracksInserted(std::shared_ptr<TrackCollection>, int first, int count) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        batches.emplace_back(first, count);
    }
    void onTrackCollectionComplete(std::shared_ptr<TrackCollection>) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++completions;
    }

    std::mutex mutex;
    std::vector<std::pair<int, int>> batches;
    int completions = 0;
};

class TrackTest : public librariantest::LibraryTest
{
protected:
    // A library in the folder, on a device of its own known to the
    // Librarian (the computer when `main`).
    std::shared_ptr<Database> trackLibrary(
        const char* folder, bool main = true, EDatabaseType type = NormalDatabase, std::string devicePath = {})
    {
        auto database = library(folder, type);
        EXPECT_TRUE(database);
        auto device = std::make_shared<Device>(devicePath.empty() ? path(folder) : devicePath, main);
        device->addDatabase(database);
        librarian->addDevice(device);
        return database;
    }

    static std::shared_ptr<DatabaseConnectionInterface> meta(const std::shared_ptr<Database>& database)
    {
        auto connection = database->getDatabaseConnectionMetaData();
        EXPECT_TRUE(connection);
        return connection;
    }

    // A new track with a path, a title and an artist.
    static std::shared_ptr<Track> newTrack(
        const std::string& trackPath, const std::string& title = {}, const std::string& artist = {})
    {
        auto track = std::make_shared<Track>();
        track->_path.setValue(trackPath);
        const std::size_t slash = trackPath.rfind('/');
        track->_filename.setValue(slash == std::string::npos ? trackPath : trackPath.substr(slash + 1));
        if (!title.empty())
            track->_title.setValue(title);
        if (!artist.empty())
            track->_artist.setValue(artist);
        return track;
    }

    // Saves a new track (no notification) and returns it.
    std::shared_ptr<Track> stored(DatabaseConnectionInterface& connection, const std::string& trackPath,
        const std::string& title = {}, const std::string& artist = {})
    {
        auto track = newTrack(trackPath, title, artist);
        EXPECT_EQ(track->save(false, connection), Ok) << trackPath;
        return track;
    }

    long long count(const std::shared_ptr<Database>& database, const std::string& sql)
    {
        return scalar<long long>(*meta(database), sql);
    }

    QString metaFile(const std::shared_ptr<Database>& database) const
    {
        return QString::fromStdString(database->getPathOfFile(MetaDataSchema));
    }

    std::shared_ptr<Librarian> librarian = std::make_shared<Librarian>();
};

} // namespace tracktest
