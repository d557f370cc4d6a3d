// libjobs list [--drive DRIVE] [--search TEXT] [--crate A/B | --playlist A/B] [--columns C,...]
//              [--order COLUMN[:desc],...] [--format table|tsv|json] [--key-notation NAME]
// The library's tracks as the browser shows them: every track (read in one
// ordered statement that carries each track's row, written as it is read),
// or through the collection job a crate's or a playlist's (its path given parent
// first with "/"; a playlist in its own order unless --order is given),
// narrowed to those containing the search's words, in the library's own
// ordering of the columns asked for (default: artist, title, file name).
// Columns (trackcolumns.cpp): artist, title, tempo, key, genre, length,
// rating, added, analysed by default; also album, year, label, comment,
// filename, path, missing (the file check found the file gone) and id. Keys are written in the notation named as the
// preferences name them (standard, sharps, flats, open key, camelot;
// default standard), which the search also reads keys in; dates as
// "YYYY-MM-DD". The computer's library is listed (not the drives' below the
// device roots), or with --drive that drive's, as the window lists each.
// Only the listing goes to the standard output, "tracks: N" to the standard
// error. A crate or playlist the library does not hold, or a drive without
// a library, is refused (exit status 1).
#include "libjobs/collection/collectionjob.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"
#include "librarian/tracks/tracksearchindexholder.h"

#include "keynotation.h"
#include "toolcommand.h"
#include "trackcolumns.h"
#include "tracklisting.h"
#include "trackrowsjob.h"

#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <optional>

namespace
{

std::unique_ptr<Job> refuse(ToolContext& context, int status, const QString& why)
{
    std::cerr << "error: " << why.toStdString() << '\n';
    context.refusedWith = status;
    return nullptr;
}

QString columnNames()
{
    QStringList names;
    for (const listing::Column& column : listing::allColumns())
        names.append(QString::fromLatin1(column.name));
    return names.join(QStringLiteral(", "));
}

// The crate path's titles as stored (a title's own ";" as its look-alike).
QStringList storedTitles(const QString& path)
{
    QStringList titles;
    for (const QString& title : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        titles.append(QString::fromStdString(librarian::List::replacePathSeperator(title.toStdString())));
    return titles;
}

bool crateExists(const librarian::Device& device, const QStringList& titles)
{
    std::vector<std::string> path;
    for (const QString& title : titles)
        path.push_back(title.toStdString());
    const std::shared_ptr<librarian::Database> database = device.getDatabase(librarian::NormalDatabase);
    const auto connection = database ? database->getDatabaseConnectionMetaData() : nullptr;
    librarian::List list;
    return connection && librarian::List::findByPath(*connection, librarian::Crate, path, list) == librarian::Ok;
}

// What the columns show; the album art's bytes never.
librarian::Track::RowParts rowParts(const listing::Columns& columns)
{
    librarian::Track::RowParts parts;
    parts.albumArt = false;
    // No column shows whether a track is a packed copy.
    parts.packed = false;
    // The dates are written from their values (trackcolumns.cpp).
    parts.dateTexts = false;
    parts.texts.emplace();
    parts.integers.emplace();
    parts.columns.emplace();
    for (const listing::Column* column : columns) {
        parts.texts->insert(parts.texts->end(), column->texts.begin(), column->texts.end());
        parts.integers->insert(parts.integers->end(), column->integers.begin(), column->integers.end());
        parts.columns->insert(parts.columns->end(), column->own.begin(), column->own.end());
    }
    return parts;
}

// Writes tracks as they come: tab-separated values and JSON at once, a
// table (whose widths come from every row) at the end.
class TrackPrinter
{
public:
    TrackPrinter(listing::Columns columns, listing::Format format, Key::Format keyFormat)
        : m_columns(std::move(columns))
        , m_format(format)
        , m_keyFormat(keyFormat)
    {
        if (m_format == listing::Format::Table)
            m_table.emplace(m_columns);
        m_cells.reserve(m_columns.size());
    }
    TrackPrinter(const TrackPrinter&) = delete;
    TrackPrinter& operator=(const TrackPrinter&) = delete;

    void add(const librarian::Track& track)
    {
        m_cells.clear();
        for (const listing::Column* column : m_columns)
            m_cells.push_back(column->value(track, m_keyFormat));
        if (m_table)
            m_table->add(m_cells);
        else
            stream().add(m_cells);
    }

    // The table, or the end of the values; then "tracks: N".
    void finish()
    {
        std::size_t count = 0;
        if (m_table) {
            m_table->write(std::cout, listing::terminalWidth());
            count = m_table->count();
        } else {
            stream().finish();
            count = stream().count();
        }
        std::cerr << "tracks: " << count << '\n';
    }

private:
    // Started (its header written) with the first row or the end.
    listing::RowStream& stream()
    {
        if (!m_stream)
            m_stream.emplace(std::cout, m_columns, m_format);
        return *m_stream;
    }

    const listing::Columns m_columns;
    const listing::Format m_format;
    const Key::Format m_keyFormat;
    std::vector<listing::Cell> m_cells;
    std::optional<listing::Table> m_table;
    std::optional<listing::RowStream> m_stream;
};

// The tracks of the ids in their order, a page at a time: one statement per
// library for each page, the page's tracks let go once printed.
void printTracks(librarian::Librarian& library, const librarian::TrackCollection& collection,
    const listing::Columns& columns, TrackPrinter& printer)
{
    const std::vector<long long> ids = collection.getData();
    const librarian::Track::RowParts parts = rowParts(columns);
    constexpr std::size_t kPage = librarian::Track::kTracksPerStatement;
    std::vector<long long> page;
    for (std::size_t first = 0; first < ids.size(); first += kPage) {
        page.assign(ids.begin() + static_cast<std::ptrdiff_t>(first),
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), first + kPage)));
        for (const std::shared_ptr<librarian::Track>& track : library.getTracksByUniversalIds(page, parts))
            if (track)
                printer.add(*track);
    }
    printer.finish();
}

} // namespace

std::unique_ptr<Job> makeList(ToolContext& context, const QStringList& arguments)
{
    std::map<QString, QString> options;
    for (int i = 0; i < arguments.size(); i += 2) {
        static const QStringList kOptions { "--drive", "--search", "--crate", "--playlist", "--columns", "--order",
            "--format", "--key-notation" };
        if (!kOptions.contains(arguments[i]) || i + 1 >= arguments.size())
            return nullptr;
        options[arguments[i]] = arguments[i + 1];
    }
    const auto option = [&options](const char* name, const char* fallback = "") {
        const auto found = options.find(QLatin1String(name));
        return found != options.end() ? found->second : QString::fromLatin1(fallback);
    };

    QString unknown;
    const std::optional<listing::Columns> columns = options.count("--columns")
        ? listing::columnsNamed(option("--columns"), unknown)
        : std::optional<listing::Columns>(listing::defaultColumns());
    if (!columns)
        return refuse(context, 2, QStringLiteral("no column \"%1\"; the columns: %2").arg(unknown, columnNames()));
    const std::optional<librarian::TrackOrdering> ordering = listing::orderingNamed(option("--order"), unknown);
    if (!ordering)
        return refuse(context, 2,
            QStringLiteral("cannot order by \"%1\"; give COLUMN or COLUMN:desc, the columns: %2")
                .arg(unknown, columnNames()));
    const std::optional<listing::Format> format = listing::formatNamed(option("--format", "table"));
    if (!format)
        return refuse(
            context, 2, QStringLiteral("no format \"%1\"; the formats: table, tsv, json").arg(option("--format")));
    const std::optional<Key::Format> notation = options.count("--key-notation")
        ? keynotation::formatNamed(option("--key-notation"))
        : std::optional<Key::Format>(Key::Standard);
    if (!notation)
        return refuse(context, 2,
            QStringLiteral("no key notation \"%1\"; the notations: %2")
                .arg(option("--key-notation"), keynotation::formatNames()));

    if (options.count("--crate") && options.count("--playlist"))
        return refuse(context, 2, QStringLiteral("give --crate or --playlist, not both"));
    // The computer's library alone, or one drive's, as the window lists
    // them: a drive's copies are the drive's.
    const std::shared_ptr<librarian::Device> device = options.count("--drive")
        ? context.librarian->getDeviceByPath(QFileInfo(option("--drive")).absoluteFilePath().toStdString())
        : context.librarian->getDefaultDevice();
    if (!device || !device->getDatabase(librarian::NormalDatabase))
        return refuse(context, 1, QStringLiteral("no library on the drive \"%1\"").arg(option("--drive")));
    CollectionJob::Settings settings;
    settings.device = device;
    settings.searchString = option("--search");
    settings.listPath = storedTitles(option("--crate"));
    if (!settings.listPath.isEmpty() && !crateExists(*device, settings.listPath))
        return refuse(context, 1, QStringLiteral("no library holds the crate \"%1\"").arg(option("--crate")));
    // A playlist is listed in its own order unless --order says otherwise.
    std::optional<librarian::List> playlist;
    if (options.count("--playlist")) {
        std::vector<std::string> path;
        for (const QString& title : storedTitles(option("--playlist")))
            path.push_back(title.toStdString());
        librarian::List found;
        if (path.empty()
            || context.librarian->getListByListPath(device, librarian::Playlist, path, librarian::NormalDatabase, found)
                != librarian::Ok)
            return refuse(context, 1, QStringLiteral("no library holds the playlist \"%1\"").arg(option("--playlist")));
        playlist = found;
    }

    // The key notation the browser reads from the preferences; the search
    // reads keys in it too.
    const Key::Format keyFormat = *notation;
    context.librarian->setFunctionToGetKeyDisplayMode([keyFormat] { return static_cast<int>(keyFormat); });

    const auto printer = std::make_shared<TrackPrinter>(*columns, *format, keyFormat);
    if (!playlist && settings.listPath.isEmpty() && settings.searchWords().empty()) {
        // The whole collection: one ordered statement carries each track's
        // row, printed as it is read.
        TrackRowsJob::Settings rows { context.librarian, device, *ordering, rowParts(*columns) };
        auto job = std::make_unique<TrackRowsJob>(
            std::move(rows), [printer](const librarian::Track& track) { printer->add(track); });
        context.report = [printer, finished = static_cast<const TrackRowsJob*>(job.get())] {
            if (finished->status() == ThreadWeaver::JobInterface::Status_Success)
                printer->finish();
        };
        return job;
    }

    // A crate without a path holds every track.
    int type = playlist ? librarian::TrackCollectionPlaylist : librarian::TrackCollectionCrate;
    if (!settings.searchWords().empty())
        type |= CollectionJob::kSearchCollection;
    settings.trackCollectionType = static_cast<librarian::ETrackCollectionType>(type);
    settings.listType = playlist ? librarian::Playlist : librarian::Crate;
    if (playlist)
        settings.listId = playlist->getUniqueId();
    settings.databaseType = librarian::NormalDatabase;
    settings.librarian = context.librarian;
    settings.ordering = *ordering;
    if (playlist && !options.count("--order"))
        settings.ordering = { { librarian::TrackColumnPlaylistPosition, librarian::OrderAscending } };
    settings.resultCollection = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        *context.librarian, settings.trackCollectionType, false);
    // A listing has no filter boxes to fill, and a one-off run no later
    // keystroke that a search index would serve: without a search the
    // library is read with SQL alone.
    settings.resultCollection->setUniqueColumnValuesOnComplete(false);
    if (settings.searchWords().empty())
        if (const std::shared_ptr<librarian::Database> database = device->getDatabase(librarian::NormalDatabase))
            database->searchIndex().setEnabled(false);

    auto job = std::make_unique<CollectionJob>(settings);
    // The job fills the result in place; the report reads it once the job ended.
    std::shared_ptr<librarian::TrackCollection> result = settings.resultCollection;
    context.report = [library = context.librarian, result, columns = *columns, printer] {
        if (result->isComplete())
            printTracks(*library, *result, columns, *printer);
    };
    return job;
}
