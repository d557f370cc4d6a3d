#pragma once
// The computer's library with its mirrors and two folder-backed drives,
// tracks made for file paths, and sqlite3 queries on the library files.

#include "facadetestsupport.h"

#include "librarian/lists/list.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include <QFile>

namespace facadetest
{

// Records the track notifications, one line each.
class TrackRecorder : public TrackChangeObserverInterface
{
public:
    void notifyTrackChanged(long long, bool) override { }
    void notifyTrackChanged(const Track&, bool) override { }
    void notifyTrackUniversalIdChanged(long long oldId, long long newId) override
    {
        record("id " + std::to_string(oldId) + " " + std::to_string(newId));
    }
    void notifyTracksRemoved(const std::vector<long long>& ids) override
    {
        record("removed " + std::to_string(ids.size()));
    }
    void notifyTrackMovedToLibrarian(long long oldId, long long newId) override
    {
        record("moved " + std::to_string(oldId) + " " + std::to_string(newId));
    }
    void notifyPerformanceDataChanged(long long, bool) override { }

    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return _events;
    }

private:
    void record(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        _events.push_back(line);
    }

    std::mutex mutex;
    std::vector<std::string> _events;
};

class PathsTest : public FacadeTest
{
protected:
    PathsTest()
    {
        library = computerFolder("Library");
        EXPECT_TRUE(librarian->addDefaultDevice(library));
        usb1 = drive("USB1");
        usb2 = drive("USB2");
        librarian->registerTrackChangeObserver(tracks);
    }

    static std::shared_ptr<Track> newTrack(const std::string& path, const std::string& title = "t")
    {
        auto track = std::make_shared<Track>();
        track->_path.setValue(path);
        track->_filename.setValue(path.substr(path.rfind('/') + 1));
        track->_title.setValue(title);
        return track;
    }

    // A batch of tracks for the paths, each with analysed performance data.
    static std::vector<Database::TrackWithPerformanceData> batch(const std::vector<std::string>& paths)
    {
        std::vector<Database::TrackWithPerformanceData> pairs;
        for (const std::string& path : paths) {
            auto performanceData = std::make_shared<PerformanceData>();
            performanceData->_isAnalyzed.setValue(true);
            pairs.emplace_back(newTrack(path), performanceData);
        }
        return pairs;
    }

    // One track stored straight into a library (a mirror keeps the path).
    std::shared_ptr<Track> storeIn(const std::shared_ptr<Database>& database, const std::string& path)
    {
        auto pairs = batch({ path });
        EXPECT_EQ(database->addTracksWithPerformanceData(pairs, DatabaseInterruptor()), Ok);
        return pairs.front().first;
    }

    QString file(const std::string& folder, const char* name) const
    {
        return QString::fromStdString(folder + "/" + name);
    }
    QString libraryFile(const char* name) const { return file(library, name); }
    QString driveFile(const std::string& drivePath, const char* name) const
    {
        return file(drivePath + Librarian::kLibraryDirectory, name);
    }

    std::string library;
    std::string usb1;
    std::string usb2;
    std::shared_ptr<TrackRecorder> tracks = std::make_shared<TrackRecorder>();
};

} // namespace facadetest
