#pragma once
// A Librarian over folder-backed drives: a temporary folder acts as a device
// root (drives are its sub-folders), another holds the computer's library.

#include "../librariantestsupport.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace facadetest
{

using namespace librarian;

// Records the device notifications, one word each.
class DeviceRecorder : public DeviceChangeObserverInterface
{
public:
    void notifyDeviceAdded(const std::shared_ptr<Device>& device) override { record("added", device); }
    void notifyDeviceRemoved(const std::shared_ptr<Device>& device) override { record("removed", device); }
    void notifyDeviceAboutToMigrate(const std::shared_ptr<Device>& device) override { record("migrating", device); }
    void notifyDeviceMigrated(const std::shared_ptr<Device>& device) override { record("migrated", device); }
    void notifyDeviceMigrationFailed(const std::shared_ptr<Device>& device) override { record("failed", device); }

    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return _events;
    }

private:
    void record(const std::string& what, const std::shared_ptr<Device>& device)
    {
        std::lock_guard<std::mutex> lock(mutex);
        _events.push_back(what + " " + (device ? device->getPath() : std::string("-")));
    }

    std::mutex mutex;
    std::vector<std::string> _events;
};

class FacadeTest : public ::testing::Test
{
protected:
    FacadeTest()
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ roots.path() });
        librarian->getDeviceChangeObservers().addObserver(devices);
    }
    ~FacadeTest() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    // A drive: a sub-folder of the device root.
    std::string drive(const char* name) const
    {
        QDir(roots.path()).mkpath(name);
        return (roots.path() + "/" + name).toStdString();
    }
    // A drive whose library holds tracks; with `corrupt`, the first pages of
    // the Track table and of its indexes are overwritten afterwards.
    std::string driveWithTracks(const char* name, bool corrupt)
    {
        const std::string root = drive(name);
        {
            auto writer = std::make_shared<Librarian>();
            const auto device = writer->findOrCreateDeviceForPath(root, true);
            const auto library = writer->getDatabaseForFilePath(root + "/a.mp3");
            EXPECT_TRUE(library);
            if (!library)
                return root;
            const auto connection = library->getDatabaseConnectionMetaData();
            for (int i = 0; i < 50; ++i) {
                Track track;
                track._path.setValue("Music/" + std::to_string(i) + ".mp3");
                track._filename.setValue(std::to_string(i) + ".mp3");
                EXPECT_EQ(track.save(false, *connection), Ok);
            }
        }
        if (corrupt) {
            const QString file = QString::fromStdString(root + "/Korvel Library/m.db");
            const int page = librariantest::sqliteCli(file, "PRAGMA page_size").toInt();
            const QStringList rootPages
                = librariantest::sqliteCliLines(file, "SELECT rootpage FROM sqlite_master WHERE tbl_name = 'Track'");
            QFile out(file);
            EXPECT_TRUE(page > 0 && !rootPages.isEmpty() && out.open(QIODevice::ReadWrite));
            for (const QString& rootPage : rootPages) {
                if (rootPage.toInt() <= 1)
                    continue;
                out.seek(static_cast<qint64>(rootPage.toInt() - 1) * page);
                out.write(QByteArray(page, '\xff'));
            }
        }
        return root;
    }
    std::string computerFolder(const char* name) const
    {
        QDir(computer.path()).mkpath(name);
        return (computer.path() + "/" + name).toStdString();
    }

    QTemporaryDir roots;
    QTemporaryDir computer;
    librariantest::LogCollector log;
    std::shared_ptr<Librarian> librarian = std::make_shared<Librarian>(
        log.callback(), std::make_shared<ulvoFileFactory>(false), Librarian::createPlayedIndicator());
    std::shared_ptr<DeviceRecorder> devices = std::make_shared<DeviceRecorder>();
};

} // namespace facadetest
