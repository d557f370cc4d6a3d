// The devices controller's refresh after a drive is added, on the main
// thread where the drive view waits for it: the row inserted into the device
// list, the update feed written to the drive's library folder, "Devices",
// "DeviceSlots", "RecordingDevices" and the media flags published. Beside it
// the device list model's row insertion alone. Target: within one interface
// frame, 16 ms.
#include "browserapplication.h"

#include "library/librarycontrol/devicemodel.h"
#include "library/librarycontrol/devicescontroller.h"

#include "network/nfs/ulvonfs.h"

#include "jobs/framework/jobcontroller.h"

#include "state/statemap.h"
#include "state/translators/bytearraytranslator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace
{

struct DriveList {
    DriveList()
    {
        for (int i = 0; i < 9; ++i) {
            DeviceModel::DriveFacts drive;
            drive.path = roots.path() + "/Drive" + QString::number(i);
            drive.name = "Drive" + QString::number(i);
            drive.type = i % 2 ? 1 : 2;
            drive.ejectable = true;
            QDir().mkpath(drive.path + "/Korvel Library");
            (i < 8 ? attached : withNew).append(drive);
        }
        withNew = attached + withNew;
    }

    std::unique_ptr<QCoreApplication> application = browserbench::makeApplication();
    QTemporaryDir roots;
    QVector<DeviceModel::DriveFacts> attached;
    QVector<DeviceModel::DriveFacts> withNew;
};

void BM_DevicesControllerRefreshAfterDriveAdded(benchmark::State& state)
{
    DriveList drives;
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    map->registerProperty(
        "/GUI/AutoUpdate/UpdatesXML", ByteArrayTranslator::createInitialState(QByteArray(8 * 1024, 'x')), true);
    DevicesController devices(nullptr, map.get(), nullptr, nullptr, {}, {});
    (void)devices.deviceModel()->updateLocalDrives(drives.attached);
    devices.updateIsMediaConnected();
    for (auto _ : state) {
        (void)devices.deviceModel()->updateLocalDrives(drives.withNew);
        devices.updateIsMediaConnected();
        devices.updateCurrentDeviceName();
        state.PauseTiming();
        (void)devices.deviceModel()->updateLocalDrives(drives.attached);
        devices.updateIsMediaConnected();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DevicesControllerRefreshAfterDriveAdded)->Unit(benchmark::kMicrosecond);

void BM_DeviceModelDriveAddedAlone(benchmark::State& state)
{
    DriveList drives;
    DeviceModel model;
    (void)model.updateLocalDrives(drives.attached);
    for (auto _ : state) {
        (void)model.updateLocalDrives(drives.withNew);
        state.PauseTiming();
        (void)model.updateLocalDrives(drives.attached);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeviceModelDriveAddedAlone)->Unit(benchmark::kMicrosecond);

} // namespace
