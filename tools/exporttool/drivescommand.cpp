#include "drivescommand.h"

#include "devices/ulvodevicehotplugger.h"

#include "library/librarycontrol/devicemodel.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/preferences/librarypreferences.h"

#include "state/statenode.h"
#include "state/statemap.h"
#include "state/translator.h"

#include "ulvo/wallclocktimeservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <iostream>

namespace exporttool
{

namespace
{

constexpr int kSearchTimeoutMs = 60000;

// JSON numbers are doubles: a 64-bit value beyond their exact range (the
// file size limit of most file systems) is written as its decimal text.
constexpr qlonglong kLargestExactDouble = 1LL << 53;

QJsonValue jsonValue(const QVariant& value)
{
    if (value.userType() == QMetaType::LongLong) {
        const qlonglong number = value.toLongLong();
        if (number > kLargestExactDouble || number < -kLargestExactDouble)
            return QString::number(number);
    }
    return QJsonValue::fromVariant(value);
}

QJsonObject rowObject(const DeviceModel& model, int row)
{
    QJsonObject object;
    const QModelIndex index = model.index(row);
    for (int role = 0; role < DeviceModel::LastRole; ++role)
        object.insert(QString::fromLatin1(DeviceModel::kRoleNames().value(role)), jsonValue(model.data(index, role)));
    return object;
}

} // namespace

int runDrives(const std::shared_ptr<librarian::Librarian>& librarian, const tools::LibrarianOptions& options)
{
    bool json = false;
    for (const QString& argument : options.rest) {
        if (argument != QLatin1String("--json"))
            return 2;
        json = true;
    }

    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const ulvo::refptr<RefcountedStateNode> client(new RefcountedStateNode(nullptr, "Client", map.get(), false));
    ulvo::WallClockTimeService timer;
    ulvoDeviceHotPlugger::Options pluggerOptions;
    pluggerOptions.watchSystem = false;
    const auto plugger = std::make_shared<ulvoDeviceHotPlugger>(pluggerOptions);

    LibrarianControllerSetup setup;
    setup.timer = &timer;
    setup.librarian = librarian;
    setup.defaultDevicePath = QDir(options.library).absolutePath().toStdString();
    setup.preferences = std::make_shared<const LibraryPreferences>(map.get());
    ulvo::refptr<LibrarianController> controller(new LibrarianController(client.get(), map.get(), setup));
    controller->setHotPlugger(plugger);
    plugger->addObserver(controller.get());
    if (!options.roots.isEmpty())
        for (const std::string& drive : tools::drivesBelow(QDir(options.roots).absolutePath()))
            (void)plugger->addFolderDrive(QString::fromStdString(drive));

    // The hot plugger's notices are queued: the search that follows them
    // sees every drive.
    QTimer::singleShot(0, controller.get(), [&] { controller->searchForDevices(); });
    QObject::connect(controller.get(), &LibrarianController::deviceSearchFinished, QCoreApplication::instance(),
        &QCoreApplication::quit);
    QTimer::singleShot(kSearchTimeoutMs, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();

    DevicesController* devices = controller->devicesControllerPtr();
    if (devices)
        (void)devices->updateDeviceModel();
    QJsonArray rows;
    if (const DeviceModel* model = devices ? devices->deviceModel() : nullptr)
        for (int row = 0; row < model->rowCount(); ++row)
            rows.append(rowObject(*model, row));

    if (json) {
        std::cout << QJsonDocument(QJsonObject { { QStringLiteral("rows"), rows } })
                         .toJson(QJsonDocument::Compact)
                         .toStdString()
                  << '\n';
    } else {
        for (int row = 0; row < rows.size(); ++row) {
            if (row > 0)
                std::cout << '\n';
            const QJsonObject object = rows[row].toObject();
            for (int role = 0; role < DeviceModel::LastRole; ++role) {
                const QString name = QString::fromLatin1(DeviceModel::kRoleNames().value(role));
                std::cout << name.toStdString() << ": " << object.value(name).toVariant().toString().toStdString()
                          << '\n';
            }
        }
    }
    std::cout.flush();
    plugger->removeObserver(controller.get());
    controller->prepareExit();
    return 0;
}

} // namespace exporttool
