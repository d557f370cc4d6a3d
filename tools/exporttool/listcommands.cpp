#include "listcommands.h"

#include "usage.h"

#include "export/importtolistjob.h"
#include "export/importtoplaylistjob.h"
#include "export/packlistjob.h"

#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/packingcontroller.h"

#include "librarian/database.h"
#include "librarian/database/transaction.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/librarywriterlock.h"
#include "librarian/lists/list.h"

#include <QDir>
#include <QUrl>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace exporttool
{
namespace
{

std::vector<std::string> listPath(const QString& text)
{
    std::vector<std::string> titles;
    for (const QString& title : text.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        titles.push_back(title.toStdString());
    return titles;
}

QString drivePath(const QString& argument)
{
    return QDir::cleanPath(QDir(argument).absolutePath());
}

QString libraryFolder(const QString& drive)
{
    return drive + QString::fromStdString(librarian::Librarian::kLibraryDirectory);
}

} // namespace

int packList(const QStringList& arguments, const std::shared_ptr<librarian::Librarian>& librarian,
    const JobRunner& runner, const LibraryPreferences& preferences)
{
    QString drive;
    QString list;
    QString destination;
    bool json = false;
    librarian::EListType type = librarian::Crate;
    InsertListOptions::Option option = InsertListOptions::Into;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == QLatin1String("--drive") && hasValue) {
            drive = drivePath(arguments[++i]);
        } else if (argument == QLatin1String("--as") && hasValue) {
            const QString as = arguments[++i];
            if (as == QLatin1String("crate"))
                type = librarian::Crate;
            else if (as == QLatin1String("playlist"))
                type = librarian::Playlist;
            else
                return exporttool::usage();
        } else if ((argument == QLatin1String("--before") || argument == QLatin1String("--into")
                       || argument == QLatin1String("--after"))
            && hasValue) {
            option = argument == QLatin1String("--before") ? InsertListOptions::Before
                : argument == QLatin1String("--into")      ? InsertListOptions::Into
                                                           : InsertListOptions::After;
            destination = arguments[++i];
        } else if (argument == QLatin1String("--json")) {
            json = true;
        } else if (!argument.startsWith(QLatin1String("--")) && list.isEmpty()) {
            list = argument;
        } else {
            return exporttool::usage();
        }
    }
    if (drive.isEmpty() || listPath(list).empty())
        return exporttool::usage();
    auto* job = PackListJob::create(librarian, {}, type, librarian::NormalDatabase, libraryFolder(drive), QString(),
        listPath(list), listPath(destination), QModelIndex(), {}, runner.map, preferences, option);
    return runAndReport(runner, job, QStringLiteral("Packing %1 to %2").arg(list, drive),
        QString::fromLatin1(
            type == librarian::Playlist ? PackingController::kIconPackPlaylists : PackingController::kIconPackCrates),
        json, [job] {
            return QJsonObject { { QStringLiteral("listResult"), job->listCopyResult() } };
        });
}

int drop(const QStringList& arguments, const std::shared_ptr<librarian::Librarian>& librarian, const JobRunner& runner,
    const LibraryPreferences& preferences)
{
    QString drive;
    QString list;
    bool create = false;
    bool makeNew = false;
    bool json = false;
    std::optional<int> position;
    librarian::EListType type = librarian::Playlist;
    QList<QUrl> urls;
    QVector<qint64> ids;
    enum { None, Files, Ids } input = None;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        bool ok = true;
        if (argument == QLatin1String("--drive") && hasValue) {
            drive = drivePath(arguments[++i]);
        } else if (argument == QLatin1String("--list") && hasValue) {
            list = arguments[++i];
        } else if (argument == QLatin1String("--position") && hasValue) {
            position = arguments[++i].toInt(&ok);
        } else if (argument == QLatin1String("--create")) {
            create = true;
        } else if (argument == QLatin1String("--new")) {
            makeNew = true;
        } else if (argument == QLatin1String("--crate")) {
            type = librarian::Crate;
        } else if (argument == QLatin1String("--json")) {
            json = true;
        } else if (argument == QLatin1String("--files")) {
            input = Files;
        } else if (argument == QLatin1String("--ids")) {
            input = Ids;
        } else if (argument.startsWith(QLatin1String("--")) || input == None) {
            return exporttool::usage();
        } else if (input == Files) {
            urls.append(QUrl::fromLocalFile(QDir::cleanPath(QDir(argument).absolutePath())));
        } else {
            ids.append(argument.toLongLong(&ok));
        }
        if (!ok)
            return exporttool::usage();
    }
    const std::vector<std::string> path = listPath(list);
    if (drive.isEmpty() || path.empty() || (urls.isEmpty() && ids.isEmpty()) || (position && type == librarian::Crate)
        || (makeNew && (create || position)))
        return exporttool::usage();

    const QString folder = libraryFolder(drive);
    // Lists are made and found in the drive's own library only (opened, and
    // on a fresh drive made, under the drive's writer lock).
    const std::shared_ptr<librarian::Database> database
        = librarian->getOrCreateDatabaseForDatabaseRootPath(folder.toStdString());
    const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(folder.toStdString());
    if (!database || !device) {
        const std::string why = device ? device->takeUnusableMessage() : std::string();
        std::cerr << (why.empty() ? "no library on " + drive.toStdString() : why) << '\n';
        return 1;
    }
    // A playlist a drop puts at a position is found or made under the
    // writer lock first: no other writer meets these writes, and a second
    // creator of the same list at once finds the first one's. The lock goes
    // before the drop's job, which takes it for its own writes; an
    // appending drop finds or makes its list itself, with its entries.
    std::unique_ptr<librarian::LibraryWriterLock> lock;
    if (create && position) {
        std::string why;
        lock = librarian::LibraryWriterLock::take(folder.toStdString(), why);
        if (!lock) {
            std::cerr << why << '\n';
            return 1;
        }
        std::vector<std::string> created = path;
        librarian::List made;
        librarian::EErrorCode code
            = librarian->getListByListPathOfDevice(device, type, path, librarian::NormalDatabase, made);
        if (code != librarian::Ok) {
            // The list with the folders above it, or nothing.
            librarian::Database::Transaction transaction(database);
            code = type == librarian::Crate
                ? database->getOrCreateListForListPath(type, created, false, librarian::List::kInvalidOrdering, made)
                : librarian->createListForTracks(type, database, created, made, false);
            if (code == librarian::Ok)
                code = transaction.commit();
        } else if (made.isFolder()) {
            code = librarian::ListIsAFolder;
        }
        if (code == librarian::ListParentNotAFolder || code == librarian::ListIsAFolder) {
            std::cerr << "the list " << list.toStdString() << " cannot take tracks: "
                      << (code == librarian::ListIsAFolder
                                 ? "it is a playlist folder, which holds lists, not tracks"
                                 : "only playlist folders hold lists, and a list above it is a playlist")
                      << '\n';
            return 1;
        }
        if (code != librarian::Ok) {
            std::cerr << "the list " << list.toStdString() << " could not be made (code " << code << ")\n";
            return 1;
        }
    }
    lock.reset();
    QVector<qint64> universalIds;
    if (!ids.isEmpty()) {
        const auto computer = librarian->getDefaultDevice()->getDatabase(librarian::NormalDatabase);
        for (const qint64 id : ids)
            universalIds.append(computer ? computer->convertIdToUniversalId(id) : id);
    }
    const QString title = QStringLiteral("Packing files to %1").arg(drive);
    if (!position) {
        ImportUniversalTrackIdsToListJob* job = urls.isEmpty()
            ? ImportUniversalTrackIdsToListJob::create(
                librarian, {}, type, librarian::NormalDatabase, folder, universalIds, path, runner.map, preferences)
            : ImportFilesToListJob::create(librarian, {}, type, librarian::NormalDatabase, folder, urls,
                ImportFilesToListJob::audioFileFilter(), path, runner.map, preferences);
        if (makeNew)
            job->makeTargetList();
        else if (create)
            job->findOrMakeTargetList();
        return runAndReport(runner, job, title, QString::fromLatin1(PackingController::kIconPackCrates), json, [job] {
            return QJsonObject { { QStringLiteral("listError"), job->listErrorCode() } };
        });
    }
    auto playlist = std::make_shared<librarian::List>();
    const librarian::EErrorCode found
        = librarian->getListByListPathOfDevice(device, librarian::Playlist, path, librarian::NormalDatabase, *playlist);
    if (found != librarian::Ok) {
        std::cerr << "no playlist " << list.toStdString() << " on " << drive.toStdString() << " (code " << found
                  << ")\n";
        return 1;
    }
    ImportUniversalTrackIdsToPlaylistJob* job = urls.isEmpty()
        ? ImportUniversalTrackIdsToPlaylistJob::create(
            librarian, {}, folder, universalIds, playlist, *position, runner.map, preferences)
        : ImportFilesToPlaylistJob::create(librarian, {}, folder, urls, ImportFilesToListJob::audioFileFilter(),
            playlist, *position, runner.map, preferences);
    return runAndReport(runner, job, title, QString::fromLatin1(PackingController::kIconPackPlaylists), json, [job] {
        return QJsonObject { { QStringLiteral("listError"), job->listErrorCode() } };
    });
}

} // namespace exporttool
