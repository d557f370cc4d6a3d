// libjobs list [--search TEXT] [--crate A/B] [--format tsv]
// The library's tracks through the collection job, as the browser shows
// them: every track (or a crate's, its path given parent first with "/"),
// narrowed to those containing the search's words, by artist and title.
// One line per track: "ID PATH", or with --format tsv a header line and the
// columns id, analysed, artist, title and path separated by tabs.
#include "libjobs/collection/collectionjob.h"

#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include "toolcommand.h"

#include <iostream>

namespace
{

// A text without tabs and line ends, for one tsv field.
std::string field(std::string text)
{
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return text;
}

void printTracks(librarian::Librarian& library, const librarian::TrackCollection& collection, bool tsv)
{
    if (tsv)
        std::cout << "id\tanalysed\tartist\ttitle\tpath\n";
    for (const long long id : collection.getData()) {
        const std::shared_ptr<librarian::Track> track = library.getTrackByUniversalId(id);
        const std::string path = track ? track->getAbsoluteFilePath() : std::string();
        if (!tsv) {
            std::cout << id << ' ' << path << '\n';
            continue;
        }
        std::cout << id << '\t' << (track && track->_isAnalyzed.getValue() ? 1 : 0) << '\t'
                  << field(track ? track->_artist.getValue() : std::string()) << '\t'
                  << field(track ? track->_title.getValue() : std::string()) << '\t' << field(path) << '\n';
    }
}

} // namespace

std::unique_ptr<Job> makeList(ToolContext& context, const QStringList& arguments)
{
    CollectionJob::Settings settings;
    bool tsv = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        if (i + 1 >= arguments.size())
            return nullptr;
        const QString& value = arguments[++i];
        if (option == QLatin1String("--search"))
            settings.searchString = value;
        else if (option == QLatin1String("--crate"))
            settings.listPath = value.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        else if (option == QLatin1String("--format") && value == QLatin1String("tsv"))
            tsv = true;
        else
            return nullptr;
    }
    // A crate without a path holds every track.
    int type = librarian::TrackCollectionCrate;
    if (!settings.searchWords().empty())
        type |= CollectionJob::kSearchCollection;
    settings.trackCollectionType = static_cast<librarian::ETrackCollectionType>(type);
    settings.listType = librarian::Crate;
    settings.databaseType = librarian::NormalDatabase;
    settings.librarian = context.librarian;
    settings.ordering = { { librarian::TrackColumnArtist, librarian::OrderAscending },
        { librarian::TrackColumnTitle, librarian::OrderAscending },
        { librarian::TrackColumnFilename, librarian::OrderAscending } };
    settings.resultCollection = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        *context.librarian, settings.trackCollectionType, false);

    auto job = std::make_unique<CollectionJob>(settings);
    // The job fills the result in place; the report reads it once the job ended.
    std::shared_ptr<librarian::TrackCollection> result = settings.resultCollection;
    context.report = [library = context.librarian, result, tsv] { printTracks(*library, *result, tsv); };
    return job;
}
