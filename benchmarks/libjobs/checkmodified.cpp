// Checking a drive of 10 000 packed copies, every one edited there, for
// modified tracks (marks searched, each copy's source looked up in the
// computer's library). Target: at most 500 ms.
#include "libjobs/modified/checkformodifiedtracksjob.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kTracks = 10000;

void addTracks(librarian::Librarian& librarian, const std::string& folder)
{
    std::vector<librarian::Database::TrackWithPerformanceData> pairs;
    for (int i = 0; i < kTracks; ++i) {
        auto track = std::make_shared<librarian::Track>();
        const std::string name = "track" + std::to_string(i) + ".mp3";
        track->_path.setValue(folder + "/" + name);
        track->_filename.setValue(name);
        track->_title.setValue("Title " + std::to_string(i));
        pairs.push_back({ track, std::make_shared<librarian::PerformanceData>() });
    }
    if (librarian.addTracksWithPerformanceData(pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor())
        != librarian::Ok)
        std::abort();
}

void execute(const std::string& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK || sqlite3_busy_timeout(db, 20000) != SQLITE_OK
        || sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
    sqlite3_close(db);
}

// The computer's library with the sources and a drive with their copies
// (source row n copied as drive row n), all copies marked edited.
struct PackedDrive {
    QTemporaryDir folder;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>();
    std::shared_ptr<librarian::Device> drive;

    PackedDrive()
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ folder.filePath("Drives") });
        QDir(folder.path()).mkpath("Library");
        QDir(folder.path()).mkpath("Drives/USB");
        const std::string usb = folder.filePath("Drives/USB").toStdString();
        if (!librarian->addDefaultDevice(folder.filePath("Library").toStdString())
            || !librarian->findOrCreateDeviceForPath(usb, true))
            std::abort();
        drive = librarian->getDeviceByPath(usb);
        if (!drive)
            std::abort();
        addTracks(*librarian, folder.filePath("Music").toStdString());
        addTracks(*librarian, usb);
        const std::string uuid = librarian->getDefaultDevice()
                                     ->getDatabase(librarian::NormalDatabase)
                                     ->getDatabaseConnectionMetaData()
                                     ->getUuid();
        using librarian::CopiedTrack;
        execute(usb + librarian::Librarian::kLibraryDirectory + "/m.db",
            "BEGIN; INSERT INTO " + CopiedTrack::kTableName + " (" + CopiedTrack::kColumnNameTrackId + ", "
                + CopiedTrack::kColumnNameUuidOfSourceDatabase + ", "
                + CopiedTrack::kColumnNameIdOfTrackInSourceDatabase + ") SELECT id, '" + uuid + "', id FROM Track;"
                + "DELETE FROM MetaDataInteger WHERE type IN (6, 8);"
                  "INSERT INTO MetaDataInteger (id, type, value) SELECT id, 6, 1 FROM Track;"
                  "INSERT INTO MetaDataInteger (id, type, value) SELECT id, 8, 1 FROM Track; COMMIT;");
    }
    ~PackedDrive() { ulvoUtils::path::setAdditionalDeviceRoots({}); }
};

void BM_CheckForModifiedTracks(benchmark::State& state)
{
    PackedDrive packed;
    for (auto _ : state) {
        CheckForModifiedTracksJob job(packed.drive, packed.librarian, nullptr);
        job.blockingExecute();
        if (job.getModifiedTracks().size() != kTracks)
            state.SkipWithError("not every copy was found");
    }
    state.counters["tracks"] = kTracks;
}
BENCHMARK(BM_CheckForModifiedTracks)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
