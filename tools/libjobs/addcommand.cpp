// libjobs add [--folder] [--crate A/B] [--playlist P] [--user-data DIR] PATH...
// Adds files and folders (every file below them; with --folder the files of
// the one folder given) to the library of their drive, and puts the tracks
// into the crate or playlist of that path ("/" separates titles), created when
// missing. A path that does not exist is an error. The library of the first
// path's drive is held (its writer lock, waited for within the bounded wait)
// for the run: a second run at once waits, then finds the first one's list. Only audio files the
// program reads are taken. The report names every file passed over and every
// file that failed, then the counts; the exit status is 1 when one failed.
// With --user-data, set packages (".drumset", ".clipset") are unpacked into
// that user data folder's "DrumDecks"/"SamplerSets" and "ImportedAudio"
// folders as the program does, one "deck set:" line each.
#include "toolcommand.h"

#include "libjobs/adding/addtracksjob.h"
#include "libjobs/adding/paddecksutils.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"

#include "trackdata/readers/fileformats.h"

#include <QFileInfo>
#include <QUrl>

#include <iostream>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> listPath(const QString& text)
{
    std::vector<std::string> titles;
    for (const QString& title : text.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        titles.push_back(title.toStdString());
    return titles;
}

// The playlist of the path in the library of the file's drive, found or created.
std::shared_ptr<librarian::List> playlistFor(librarian::Librarian& library, const QString& file, const QString& path)
{
    std::vector<std::string> titles = listPath(path);
    const std::shared_ptr<librarian::Database> database
        = library.getOrCreateDatabaseForFilePath(file.toStdString(), librarian::NormalDatabase);
    const std::shared_ptr<librarian::Device> device = library.getDeviceByPath(file.toStdString());
    std::shared_ptr<librarian::List> list = librarian::List::createList(librarian::Playlist, database);
    if (titles.empty() || !list || !device) {
        std::cerr << "cannot make the playlist " << path.toStdString() << " (error " << librarian::EmptyListPath
                  << ")\n";
        return nullptr;
    }
    // An earlier run's playlist of that path takes the files; a folder, or a
    // plain playlist above it, refuses them.
    const librarian::EErrorCode result
        = library.createListForTracks(librarian::Playlist, database, titles, *list, false);
    if (result != librarian::Ok) {
        std::cerr << "cannot make the playlist " << path.toStdString() << " (error " << result << ")\n";
        return nullptr;
    }
    return list;
}

void printReport(const AddTracksReport& report)
{
    for (const AddTracksReport::Entry& entry : report.skipped)
        std::cout << "skipped: " << entry.path.toStdString() << " (" << entry.reason.toStdString() << ")\n";
    if (report.hidden > 0)
        std::cout << "skipped: " << report.hidden << " hidden files and folders (names beginning with \".\")\n";
    for (const AddTracksReport::Entry& entry : report.deckSets)
        std::cout << "deck set: " << entry.path.toStdString() << " (" << entry.reason.toStdString() << ")\n";
    for (const AddTracksReport::Entry& entry : report.failed)
        std::cout << "failed: " << entry.path.toStdString() << " (" << entry.reason.toStdString() << ")\n";
    std::cout << "added: " << report.added << ", already present: " << report.alreadyPresent
              << ", skipped: " << report.skipped.size() + report.hidden << ", failed: " << report.failed.size() << '\n';
}

} // namespace

std::unique_ptr<Job> makeAdd(ToolContext& context, const QStringList& arguments)
{
    bool folderMode = false;
    QString crate;
    QString playlist;
    QString userData;
    QList<QUrl> urls;
    QString firstPath;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--folder")) {
            folderMode = true;
        } else if ((argument == QLatin1String("--crate") || argument == QLatin1String("--playlist"))
            && i + 1 < arguments.size()) {
            (argument == QLatin1String("--crate") ? crate : playlist) = arguments[++i];
        } else if (argument == QLatin1String("--user-data") && i + 1 < arguments.size()) {
            userData = QFileInfo(arguments[++i]).absoluteFilePath();
        } else {
            const QFileInfo info(argument);
            if (!info.exists()) {
                std::cerr << "no such file or folder: " << argument.toStdString() << '\n';
                return nullptr;
            }
            if (firstPath.isEmpty())
                firstPath = info.absoluteFilePath();
            urls.append(QUrl::fromLocalFile(info.absoluteFilePath()));
        }
    }
    if (urls.isEmpty())
        return nullptr;
    // One writer of the library at a time: its lists are found or made, and
    // its tracks added, by this run alone.
    if (const std::shared_ptr<librarian::Database> database
        = context.librarian->getOrCreateDatabaseForFilePath(firstPath.toStdString(), librarian::NormalDatabase)) {
        if (!holdLibrariesForRun(context, { database->getPathToDatabase() }))
            return nullptr;
    }
    const auto userFolder
        = [&userData](const char* name) { return userData.isEmpty() ? QString() : userData + QLatin1Char('/') + name; };
    auto job = std::make_unique<AddTracksJob>(urls, !folderMode, context.librarian, userFolder("ImportedAudio"),
        userFolder("SamplerSets"), userFolder("DrumDecks"));
    // The audio the readers take and the deck sets' state files; the
    // packages too when there is a user data folder to unpack them into.
    job->setSupportedFileTypes(ulvoFileFormats::supportedReadExtensions()
        + (userData.isEmpty() ? PadDecksUtils::stateFileExtensions() : PadDecksUtils::fileExtensions()));
    // The program keeps the finished job until the report ran.
    const AddTracksJob* added = job.get();
    context.report = [added] { printReport(added->report()); };
    if (!playlist.isEmpty()) {
        std::shared_ptr<librarian::List> list = playlistFor(*context.librarian, firstPath, playlist);
        if (!list) {
            context.refusedWith = 1;
            return nullptr;
        }
        job->setListToAddTracksTo(std::move(list));
    } else if (!crate.isEmpty()) {
        job->setCratePathToAddTracksTo(listPath(crate));
    }
    return job;
}
