#include "removalcommands.h"
#include "toolcommand.h"

#include "libjobs/removal/removetracksjob.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include <QDir>

#include <iostream>
#include <vector>

namespace tools
{

std::unique_ptr<Job> makeRemoveTracks(ToolContext& context, const QStringList& given)
{
    const std::shared_ptr<librarian::Librarian>& librarian = context.librarian;
    QStringList arguments = given;
    QString drumDecks;
    if (arguments.size() >= 2 && arguments.first() == QLatin1String("--drum-decks")) {
        drumDecks = QDir(arguments[1]).absolutePath();
        arguments = arguments.mid(2);
    }
    std::vector<std::string> paths;
    for (const QString& file : arguments)
        paths.push_back(QDir::cleanPath(QDir(file).absolutePath()).toStdString());
    // The tracks go from the libraries of their files' drives.
    if (!holdDriveLibrariesForRun(context, paths))
        return nullptr;
    std::vector<long long> ids;
    for (const std::string& path : paths) {
        const std::shared_ptr<librarian::Track> track = librarian->findTrackByPath(path);
        if (!track) {
            std::cerr << "no track for " << path << '\n';
            return nullptr;
        }
        ids.push_back(track->getUniversalId());
    }
    if (ids.empty())
        return nullptr;
    auto job = std::make_unique<RemoveTracksJob>(std::move(ids), librarian);
    job->setDrumDecksPath(drumDecks);
    return job;
}

} // namespace tools
