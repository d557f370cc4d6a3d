// librarian: a developer tool for the library facade.
//   librarian --library DIR --device-roots DIR COMMAND
//     init                 opens (creating) the computer's library in DIR with its mirrors
//     devices [--initial]  one line per device: path, "main" or "drive", number of libraries
//     mountpoint PATH...   the drive mount point of each path
//     db-for PATH...       the folder of the library that holds each file, or "none"
//     has-track PATH...    "yes" or "no": the library of the file's drive holds it
// At start the computer's library is opened and the drives below the device
// roots are added and their libraries opened, as the program's drive search
// does (with --initial only drives that hold a library folder). Log lines go
// to the standard error stream. Exit status 0 on success, 1 on a failure, 2
// on wrong usage, 3 when a device was dropped for a corrupted library.
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <atomic>
#include <iostream>
#include <memory>
#include <string>

namespace
{

using librarian::Librarian;
using librarian::LoggingObject;

const char* kLevelNames[] = { "debug", "info", "warning", "critical", "fatal" };

void logToStandardError(LoggingObject::Level level, const std::string& name, const std::string& text)
{
    if (level < LoggingObject::Warning)
        return;
    std::cerr << kLevelNames[level] << ": (" << name << ") " << text;
    if (text.empty() || text.back() != '\n')
        std::cerr << '\n';
}

int usage()
{
    std::cerr << "usage: librarian --library DIR --device-roots DIR "
                 "init | devices [--initial] | mountpoint PATH... | db-for PATH... | has-track PATH...\n";
    return 2;
}

// The drives below the roots, as the drive search reports mounted drives.
std::vector<std::string> drivesBelow(const QString& root)
{
    std::vector<std::string> drives;
    for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        drives.push_back(QDir(root).filePath(name).toStdString());
    return drives;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    QString library;
    QString roots;
    int i = 1;
    for (; i + 1 < args.size() && args[i].startsWith("--"); i += 2) {
        if (args[i] == "--library")
            library = args[i + 1];
        else if (args[i] == "--device-roots")
            roots = args[i + 1];
        else
            return usage();
    }
    if (library.isEmpty() || roots.isEmpty() || i >= args.size())
        return usage();
    const QString command = args[i];
    const QStringList rest = args.mid(i + 1);
    const bool initial = command == "devices" && rest.contains("--initial");

    ulvoUtils::path::setAdditionalDeviceRoots({ QDir(roots).absolutePath() });
    const auto librarian = std::make_shared<Librarian>(
        &logToStandardError, std::make_shared<ulvoFileFactory>(false), Librarian::createPlayedIndicator());
    std::atomic<int> corrupted { 0 };
    librarian->setFunctionToCallOnCorruptedDatabase([&](std::shared_ptr<librarian::Device>) { ++corrupted; });
    if (!librarian->addDefaultDevice(QDir(library).absolutePath().toStdString())) {
        std::cerr << "cannot open the library in " << library.toStdString() << '\n';
        return 1;
    }
    librarian->setDrivePaths(drivesBelow(QDir(roots).absolutePath()));
    const auto found
        = initial ? librarian->searchForInitialDevices() : librarian->searchForNewDevices(librarian->getDrivePaths());
    if (!found.empty())
        librarian->deviceAdded();
    for (const auto& device : found)
        if (QDir(QString::fromStdString(device->getPath() + Librarian::kLibraryDirectory)).exists())
            librarian->createDatabasesIfNotSet(device, false);

    int status = 0;
    if (command == "init") {
        std::cout << librarian->getDefaultDevice()->getDatabases().front()->getPathToDatabase() << '\n';
    } else if (command == "devices") {
        for (const auto& device : librarian->getDevices())
            std::cout << device->getPath() << '\t' << (device->isMain() ? "main" : "drive") << '\t'
                      << device->getDatabases().size() << '\n';
    } else if (command == "mountpoint" || command == "db-for" || command == "has-track") {
        if (rest.isEmpty())
            return usage();
        for (const QString& path : rest) {
            const std::string text = path.toStdString();
            if (command == "mountpoint") {
                std::cout << librarian->getDriveMountPoint(text).string() << '\n';
            } else if (command == "db-for") {
                const auto database = librarian->getDatabaseForFilePath(text);
                std::cout << (database ? database->getPathToDatabase() : std::string("none")) << '\n';
            } else {
                std::cout << (librarian->isTrackInLibrarian(std::filesystem::path(text)) ? "yes" : "no") << '\n';
            }
        }
    } else {
        return usage();
    }
    if (corrupted > 0)
        status = 3;
    return status;
}
