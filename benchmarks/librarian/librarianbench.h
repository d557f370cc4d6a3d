#pragma once
// The library facade's benchmarks share this setting: a temporary folder of
// drives (set as a device root) and one for the computer's library, a
// Librarian over them, and libraries filled with tracks.

#include "../require.h"
#include "librarian/database.h"
#include "librarian/database/transaction.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace librarianbench
{

using namespace librarian;

inline void quiet(LoggingObject::Level, const std::string&, const std::string&) { }

class Setting
{
public:
    Setting() { ulvoUtils::path::setAdditionalDeviceRoots({ _roots.path() }); }
    ~Setting() { ulvoUtils::path::setAdditionalDeviceRoots({}); }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    static std::shared_ptr<Librarian> newLibrarian()
    {
        return std::make_shared<Librarian>(&quiet, std::make_shared<ulvoFileFactory>(false), 1);
    }
    std::string libraryFolder() const { return (_computer.path() + "/Library").toStdString(); }
    std::string drive(const std::string& name) const
    {
        QDir(_roots.path()).mkpath(QString::fromStdString(name));
        return _roots.path().toStdString() + "/" + name;
    }

    // Stores `count` tracks in the library in one transaction; their
    // universal ids.
    static std::vector<long long> addTracks(const std::shared_ptr<Database>& database, int count)
    {
        std::vector<long long> ids;
        const auto connection = database->getDatabaseConnectionMetaData();
        Database::Transaction transaction(connection);
        for (int i = 0; i < count; ++i) {
            Track track;
            track._path.setValue("Music/" + std::to_string(i) + ".mp3");
            track._filename.setValue(std::to_string(i) + ".mp3");
            if (track.save(false, *connection) == Ok)
                ids.push_back(database->convertIdToUniversalId(track._id.getValue()));
        }
        bench::require(transaction.commit(), "commit");
        return ids;
    }

private:
    QTemporaryDir _roots;
    QTemporaryDir _computer;
};

} // namespace librarianbench
