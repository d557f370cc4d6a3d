#pragma once
// Packed copies on a folder-backed drive whose sources lie in the computer's
// library (in another temporary folder), edited on the drive.

#include "removal/removalfixture.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"

#include "testsupport/sqlitecli.h"

#include <QDir>

#include <memory>
#include <string>
#include <vector>

namespace libjobstest
{

struct Packed {
    std::shared_ptr<librarian::Track> source;
    std::shared_ptr<librarian::Track> copy;
};

// A stored track of `path` (no file made) in the library of its drive.
inline std::shared_ptr<librarian::Track> storeTrack(
    librarian::Librarian& librarian, const std::string& path, const std::string& title)
{
    auto track = std::make_shared<librarian::Track>();
    track->_path.setValue(path);
    track->_filename.setValue(path.substr(path.rfind('/') + 1));
    track->_title.setValue(title);
    std::vector<librarian::Database::TrackWithPerformanceData> pairs { { track,
        std::make_shared<librarian::PerformanceData>() } };
    EXPECT_EQ(
        librarian.addTracksWithPerformanceData(pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor()),
        librarian::Ok);
    return track;
}

// What the hardware does to a copy: new title and cues 01 02 03, both marks set.
inline void editCopy(librarian::Librarian& librarian, librarian::Track& copy, const std::string& title)
{
    copy._title.setValue(title);
    copy._hasMetaDataOfPackedTrackChanged.setValue(true);
    copy._hasPerformanceDataOfPackedTrackChanged.setValue(true);
    EXPECT_EQ(copy.save(false), librarian::Ok);
    const auto record = librarian.getOrCreatePerformanceDataByUniversalId(copy.getUniversalId());
    ASSERT_TRUE(record);
    record->_quickCues.setValue(librarian::Bytes { 1, 2, 3 });
    const auto library = copy.getDatabase().lock();
    ASSERT_TRUE(library);
    EXPECT_EQ(record->save(*library->getDatabaseConnectionPerformanceData()), librarian::Ok);
}

// The source track at `sourcePath` and its copy at `copyPath` (titled "Old
// title"), the copy edited unless `edited` is false.
inline Packed packTrack(
    librarian::Librarian& librarian, const std::string& sourcePath, const std::string& copyPath, bool edited)
{
    Packed packed { storeTrack(librarian, sourcePath, "Old title"), storeTrack(librarian, copyPath, "Old title") };
    const auto sourceLibrary = packed.source->getDatabase().lock();
    const auto copyLibrary = packed.copy->getDatabase().lock();
    EXPECT_TRUE(sourceLibrary && copyLibrary);
    if (!sourceLibrary || !copyLibrary)
        return packed;
    librarian::CopiedTrack row;
    row._trackId.setValue(packed.copy->_id.getValue());
    row._uuidOfSourceDatabase.setValue(sourceLibrary->getDatabaseConnectionMetaData()->getUuid());
    row._idOfTrackInSourceDatabase.setValue(packed.source->_id.getValue());
    EXPECT_EQ(
        librarian::Librarian::insertCopiedTrack(*copyLibrary->getDatabaseConnectionMetaData(), row), librarian::Ok);
    if (edited)
        editCopy(librarian, *packed.copy, "Title of " + copyPath.substr(copyPath.rfind('/') + 1));
    return packed;
}

// Both marks of a track of the library file `metaData`, as "6 8" values
// ("NULL" for none).
inline std::string packedMarks(const std::string& metaData, const librarian::Track& copy)
{
    const std::string id = std::to_string(copy._id.getValue());
    const auto mark = [&](int type) {
        const std::string value = refreshfixtures::query(
            metaData, "SELECT value FROM MetaDataInteger WHERE type = " + std::to_string(type) + " AND id = " + id);
        return value.empty() ? std::string("NULL") : value;
    };
    return mark(6) + " " + mark(8);
}

inline std::string titleOf(const std::string& metaData, const librarian::Track& track)
{
    return refreshfixtures::query(
        metaData, "SELECT text FROM MetaData WHERE type = 1 AND id = " + std::to_string(track._id.getValue()));
}

class ModifiedTracksTest : public RemovalTest
{
protected:
    void SetUp() override
    {
        RemovalTest::SetUp();
        device = librarian->getDeviceByPath(drive());
        ASSERT_TRUE(device);
    }

    Packed pack(const std::string& name, bool edited = true)
    {
        return packTrack(
            *librarian, computer.file("Music/" + QString::fromStdString(name)).toStdString(), file(name), edited);
    }
    void edit(librarian::Track& copy, const std::string& title) { editCopy(*librarian, copy, title); }
    std::shared_ptr<librarian::Track> stored(const std::string& path, const std::string& title)
    {
        return storeTrack(*librarian, path, title);
    }

    std::string driveFile(const char* name) const
    {
        return drive() + librarian::Librarian::kLibraryDirectory + "/" + name;
    }
    std::string marks(const librarian::Track& copy) const { return packedMarks(driveFile("m.db"), copy); }
    std::string sourceTitle(const librarian::Track& source) const { return titleOf(computerFile("m.db"), source); }
    std::string sourceCues(const librarian::Track& source) const
    {
        return refreshfixtures::query(computerFile("p.db"),
            "SELECT hex(quickCues) FROM PerformanceData WHERE id = " + std::to_string(source._id.getValue()));
    }

    std::shared_ptr<librarian::Device> device;
};

} // namespace libjobstest
