// frozendb: library pairs with the tables of older schema versions, made by
// the frozen records, and the crate tree of schema 1.8.1 edited by path.
//   frozendb fixture VERSION DIR [--tracks N] [--seed S]
//                         a new pair in DIR with N generated tracks (default 0)
//                         and the old tables of VERSION (1.3.0, 1.4.0, 1.7.1, 1.8.1,
//                         1.9.1, 1.10.0)
//   frozendb create-table DB CLASS
//                         the table of a frozen record class (CopiedTrack1_3_0,
//                         MetaData1_3_0, Playlist_1_7_1, Crate_1_8_1, List_1_9_1,
//                         List_1_10_0, ...) or of a current list link record
//                         (ListParentList, ListHierarchy, ListTrackList) in the
//                         library of DB (its folder or m.db)
//   frozendb views DB 1.9.1|1.10.0 [--crates]
//                         the compatibility views of the version over List
//   frozendb triggers DB 1.9.1|1.10.0 [--crates]
//                         their triggers (1.10.0: with the track-count triggers)
//   frozendb path-fix TEXT                 TEXT with every ";" replaced by U+037E
//   frozendb list DIR add-tracks ID TYPE POSITION TRACKID...
//                                          adds the tracks (row ids) to the list
//                                          of schema 1.9.1 at POSITION (-1: behind
//                                          its entries), moving the later ones down
//   frozendb list DIR remove PATH TYPE     the list of schema 1.9.1 and every
//                                          list below it
//   frozendb list DIR rename PATH TYPE TITLE
//   frozendb list DIR move PATH PARENTPATH TYPE
//                                          under the list of PARENTPATH (an empty
//                                          PARENTPATH makes it a root list)
//   frozendb lists --libs DIR,DIR... root-titles TYPE | roots TYPE | children PATH TYPE
//                                          over the libraries attached side by
//                                          side: one root title per line, or one
//                                          "source|id|title" line per list (source:
//                                          the library's place in --libs, from 0)
//   frozendb history DIR lists             one "history list (id: 'N' title: 'T')" line each
//   frozendb history DIR entries ID        one "trackId|date" line per entry of the list
//   frozendb playlist DIR add TITLE        a playlist of schema 1.7.1, prints its new id
//   frozendb metadata DIR dump             the attribute rows of schema 1.3.0, one
//                                          "MetaData|id|type|text" or
//                                          "MetaDataInteger|id|type|value" line each
//                                          (backslash, "|" and line ends escaped)
//   frozendb crate DIR add PATH            makes the missing crates of PATH, prints
//                                          the id of its last crate
//   frozendb crate DIR walk PATH           prints the titles up to the root, joined by "<"
//   frozendb crate DIR rename PATH TITLE
//   frozendb crate DIR move PATH PARENTPATH
//   frozendb crate DIR remove PATH         the crate and every crate below it
// PATH is a path text such as "House;Deep;". Each edit is one transaction.
// Exit status 0 on success, 1 on a refused edit or a library error, 2 on
// wrong usage.
#include "frozenfixture.h"

#include "librarian/database/transaction.h"
#include "librarian/facade/librarian.h"
#include "librarian/legacy/list_1_9_1.h"
#include "librarian/legacy/metadata_1_3_0.h"
#include "librarian/legacy/records_1_7_1.h"
#include "librarian/legacy/records_1_8_1.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/tracks/track.h"

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>

namespace
{

using namespace librarian;

int usage()
{
    std::cerr << "usage: frozendb fixture VERSION DIR [--tracks N] [--seed S]\n"
                 "       frozendb create-table DB CLASS\n"
                 "       frozendb views DB 1.9.1|1.10.0 [--crates]\n"
                 "       frozendb triggers DB 1.9.1|1.10.0 [--crates]\n"
                 "       frozendb path-fix TEXT\n"
                 "       frozendb list DIR add-tracks ID TYPE POSITION TRACKID...\n"
                 "       frozendb list DIR remove PATH TYPE | rename PATH TYPE TITLE | move PATH PARENTPATH TYPE\n"
                 "       frozendb lists --libs DIR,DIR... root-titles TYPE | roots TYPE | children PATH TYPE\n"
                 "       frozendb crate DIR add PATH | walk PATH | rename PATH TITLE | move PATH PARENTPATH | "
                 "remove PATH\n"
                 "       frozendb history DIR lists | entries ID\n"
                 "       frozendb playlist DIR add TITLE\n"
                 "       frozendb metadata DIR dump"
              << std::endl;
    return 2;
}

void logToStandardError(LoggingObject::Level level, const std::string&, const std::string& text)
{
    if (level >= LoggingObject::Warning)
        std::cerr << text << std::endl;
}

int failed(const std::string& what, EErrorCode code)
{
    std::cerr << "frozendb: " << what << " failed with error " << static_cast<int>(code) << std::endl;
    return 1;
}

bool parseCount(const std::string& text, long long& out)
{
    try {
        std::size_t used = 0;
        out = std::stoll(text, &used);
        return used == text.size() && out >= 0 && out <= 10'000'000;
    } catch (const std::exception&) {
        return false;
    }
}

bool parseId(const std::string& text, long long& out)
{
    try {
        std::size_t used = 0;
        out = std::stoll(text, &used);
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

// Runs `work`, turning the layer's exception (a statement SQLite refused)
// into its code.
template <typename Work> EErrorCode legacyCall(Work&& work)
{
    try {
        return work();
    } catch (const exception& error) {
        return error.errorCode();
    }
}

int fixture(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    const std::string version = argv[2];
    const std::string folder = argv[3];
    long long tracks = 0;
    long long seed = 1;
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return usage();
        if (option == "--tracks" && parseCount(argv[i + 1], tracks))
            ++i;
        else if (option == "--seed" && parseCount(argv[i + 1], seed))
            ++i;
        else
            return usage();
    }
    if (!frozendb::isKnownVersion(version)) {
        std::cerr << "frozendb: no frozen tables of version " << version << std::endl;
        return 2;
    }
    const EErrorCode made
        = frozendb::makeFixture(folder, version, static_cast<int>(tracks), static_cast<unsigned>(seed));
    if (made != Ok)
        return failed("making the fixture", made);
    std::cout << "fixture " << version << " " << folder << " tracks " << tracks << std::endl;
    return 0;
}

int createTable(int argc, char** argv)
{
    if (argc != 4)
        return usage();
    std::filesystem::path library = argv[2];
    if (!std::filesystem::is_directory(library))
        library = library.parent_path();
    const auto database = frozendb::openLibrary(library.string(), false);
    if (!database) {
        std::cerr << "frozendb: cannot open the library in " << library.string() << std::endl;
        return 1;
    }
    const EErrorCode created = frozendb::createTable(*database->getDatabaseConnectionMetaData(), argv[3]);
    if (created == InvalidValue) {
        std::cerr << "frozendb: no frozen record class " << argv[3] << std::endl;
        return 2;
    }
    if (created != Ok)
        return failed("creating the table", created);
    return 0;
}

// The library of DB (its folder or m.db).
std::shared_ptr<Database> libraryOf(const std::string& argument)
{
    std::filesystem::path library = argument;
    if (!std::filesystem::is_directory(library))
        library = library.parent_path();
    auto database = frozendb::openLibrary(library.string(), false);
    if (!database)
        std::cerr << "frozendb: cannot open the library in " << library.string() << std::endl;
    return database;
}

// views|triggers DB VERSION [--crates], in one transaction.
int schemaObjects(int argc, char** argv)
{
    const std::string what = argv[1];
    if (argc < 4 || argc > 5 || (argc == 5 && std::string(argv[4]) != "--crates"))
        return usage();
    const std::string version = argv[3];
    const bool crates = argc == 5;
    if (version != "1.9.1" && version != "1.10.0") {
        std::cerr << "frozendb: no " << what << " of version " << version << std::endl;
        return 2;
    }
    const auto database = libraryOf(argv[2]);
    if (!database)
        return 1;
    try {
        Database::Transaction transaction(database);
        DatabaseConnectionInterface& connection = *database->getDatabaseConnectionMetaData();
        EErrorCode result = Ok;
        if (what == "views")
            result = version == "1.9.1" ? List_1_9_1::createViews(connection, crates)
                                        : List_1_10_0::createViews(connection, crates);
        else
            result = version == "1.9.1" ? List_1_9_1::createTriggers(connection, crates)
                                        : List_1_10_0::createTriggers(connection, crates, true);
        if (result != Ok)
            return failed("creating the " + what, result);
        result = transaction.commit();
        if (result != Ok)
            return failed("committing", result);
    } catch (const exception& error) {
        std::cerr << "frozendb: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}

int pathFix(int argc, char** argv)
{
    if (argc != 3)
        return usage();
    std::cout << List_1_9_1::replacePathSeperator(argv[2]) << std::endl;
    return 0;
}

bool parseListType(const std::string& text, EListType& out)
{
    long long type = 0;
    if (!parseId(text, type) || type < Playlist || type > Crate)
        return false;
    out = static_cast<EListType>(type);
    return true;
}

// The titles of a path text; InvalidListPath for a text that is no path.
EErrorCode listTitles(const std::string& text, List_1_9_1::Titles& out)
{
    return legacyCall([&] {
        out = List_1_9_1::convertFromStringListPathToVectorListPath(text);
        return Ok;
    });
}

// remove PATH TYPE | rename PATH TYPE TITLE | move PATH PARENTPATH TYPE, in
// one transaction.
int listEdit(int argc, char** argv)
{
    const std::string command = argv[3];
    const int expected = command == "remove" ? 6 : 7;
    if ((command != "remove" && command != "rename" && command != "move") || argc != expected)
        return usage();
    EListType type = Playlist;
    if (!parseListType(argv[command == "move" ? 6 : 5], type))
        return usage();
    List_1_9_1::Titles path;
    List_1_9_1::Titles parentPath;
    EErrorCode result = listTitles(argv[4], path);
    if (result == Ok && command == "move")
        result = listTitles(argv[5], parentPath);
    if (result != Ok)
        return failed("reading the path", result);
    const auto database = libraryOf(argv[2]);
    if (!database)
        return 1;
    try {
        Database::Transaction transaction(database);
        DatabaseConnectionInterface& connection = *database->getDatabaseConnectionMetaData();
        List_1_9_1 found;
        result = List_1_9_1::findByPath(connection, type, path, found);
        if (result != Ok)
            return failed("finding the list " + std::string(argv[4]), result);
        if (command == "remove") {
            result = List_1_9_1::removeListAndSubListsByListPath(connection, type, path);
        } else if (command == "rename") {
            result = List_1_9_1::renameListByListPath(connection, type, path, argv[6]);
        } else {
            List_1_9_1 target;
            if (parentPath.empty())
                target = found;
            else
                result = List_1_9_1::findByPath(connection, type, parentPath, target);
            if (result != Ok)
                return failed("finding the list " + std::string(argv[5]), result);
            result = List_1_9_1::moveListByIdToListById(
                connection, found._id.getValue(), type, target._id.getValue(), type);
        }
        if (result != Ok)
            return failed("list " + command, result);
        result = transaction.commit();
        if (result != Ok)
            return failed("committing", result);
    } catch (const exception& error) {
        std::cerr << "frozendb: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}

// lists --libs DIR,DIR... root-titles TYPE | roots TYPE | children PATH TYPE
int lists(int argc, char** argv)
{
    if (argc < 5 || std::string(argv[2]) != "--libs")
        return usage();
    const std::string command = argv[4];
    const int expected = command == "children" ? 7 : 6;
    if ((command != "root-titles" && command != "roots" && command != "children") || argc != expected)
        return usage();
    EListType type = Playlist;
    if (!parseListType(argv[argc - 1], type))
        return usage();
    List_1_9_1::Titles path;
    if (command == "children") {
        const EErrorCode result = listTitles(argv[5], path);
        if (result != Ok)
            return failed("reading the path", result);
    }
    std::vector<std::string> folders;
    const std::string libs = argv[3];
    for (std::size_t begin = 0; begin <= libs.size();) {
        const std::size_t end = std::min(libs.find(',', begin), libs.size());
        if (end == begin)
            return usage();
        folders.push_back(libs.substr(begin, end - begin));
        begin = end + 1;
    }

    // Unique list ids are handed out by a Librarian.
    const auto librarian = std::make_shared<Librarian>();
    MultipleDatabaseConnectionSqlite multi(&logToStandardError, MetaDataSchema);
    std::vector<std::shared_ptr<Database>> libraries;
    List_1_9_1::Connections connections;
    for (const std::string& folder : folders) {
        auto database = frozendb::openLibrary(std::filesystem::absolute(folder).string(), false, librarian);
        if (!database) {
            std::cerr << "frozendb: cannot open the library in " << folder << std::endl;
            return 1;
        }
        const EErrorCode attached = multi.attachDatabase(database);
        if (attached != Ok)
            return failed("attaching " + folder, attached);
        connections.push_back(database->getDatabaseConnectionMetaData());
        libraries.push_back(std::move(database));
    }
    const auto sourceOf = [&](const List_1_9_1& list) {
        const auto found = std::find(libraries.begin(), libraries.end(), list.getDatabase());
        return found == libraries.end() ? -1 : static_cast<int>(found - libraries.begin());
    };

    EErrorCode result = Ok;
    if (command == "root-titles") {
        List_1_9_1::Titles titles;
        result = List_1_9_1::findAllWithoutParentOrderedAlphabeticallyReturnListNames(multi, connections, type, titles);
        if (result != Ok)
            return failed("reading the root titles", result);
        for (const std::string& title : titles)
            std::cout << title << "\n";
        std::cout << std::flush;
        return 0;
    }
    List_1_9_1::Lists found;
    if (command == "roots") {
        result = List_1_9_1::findAllRootLists(type, multi, connections, true, found);
    } else {
        std::vector<long long> parents;
        result = List_1_9_1::getUniqueListIdsForListPath(multi, connections, type, path, parents);
        if (result == Ok && parents.empty()) {
            std::cerr << "frozendb: no list at " << argv[5] << std::endl;
            return 1;
        }
        if (result == Ok)
            result = List_1_9_1::findByParentUniqueListId(multi, parents, found);
    }
    if (result != Ok)
        return failed("reading the lists", result);
    for (const auto& list : found)
        std::cout << sourceOf(*list) << "|" << list->_id.getValue() << "|" << list->getTitle() << "\n";
    std::cout << std::flush;
    return 0;
}

int list(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[3]) != "add-tracks")
        return listEdit(argc, argv);
    long long listId = 0;
    long long type = 0;
    long long position = 0;
    if (argc < 8 || std::string(argv[3]) != "add-tracks" || !parseId(argv[4], listId) || !parseId(argv[5], type)
        || type < Playlist || type > Crate || !parseId(argv[6], position) || position < -1 || position > 1'000'000'000)
        return usage();
    std::vector<long long> trackIds;
    for (int i = 7; i < argc; ++i) {
        long long id = 0;
        if (!parseId(argv[i], id))
            return usage();
        trackIds.push_back(id);
    }
    const auto database = libraryOf(argv[2]);
    if (!database)
        return 1;
    try {
        Database::Transaction transaction(database);
        const auto connection = database->getDatabaseConnectionMetaData();
        List_1_9_1 found;
        EErrorCode result = List_1_9_1::findByIdAndType(listId, static_cast<EListType>(type), *connection, found);
        if (result != Ok)
            return failed("finding list " + std::to_string(listId), result);
        std::vector<std::shared_ptr<Track>> tracks;
        for (const long long id : trackIds) {
            // A track of this library: its row id is all an entry takes; a
            // missing row is refused by the entry's foreign key.
            auto track = std::make_shared<Track>();
            track->_id.setValue(id);
            track->setDatabase(database);
            tracks.push_back(std::move(track));
        }
        result = found.addTracks(tracks, static_cast<int>(position), false, true);
        if (result != Ok)
            return failed("adding the tracks", result);
        result = transaction.commit();
        if (result != Ok)
            return failed("committing", result);
    } catch (const exception& error) {
        std::cerr << "frozendb: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}

int crate(int argc, char** argv)
{
    if (argc < 5)
        return usage();
    const std::string command = argv[3];
    const frozendb::Titles path = frozendb::titlesOf(argv[4]);
    const bool twoArguments = command == "rename" || command == "move";
    if (argc != (twoArguments ? 6 : 5))
        return usage();
    const auto database = frozendb::openLibrary(argv[2], false);
    if (!database) {
        std::cerr << "frozendb: cannot open the library in " << argv[2] << std::endl;
        return 1;
    }
    try {
        Database::Transaction transaction(database);
        const auto connection = database->getDatabaseConnectionMetaData();
        EErrorCode result = Ok;
        if (command == "add") {
            long long id = 0;
            result = frozendb::addCratePath(*connection, path, id);
            if (result == Ok)
                std::cout << id << std::endl;
        } else if (command == "walk") {
            frozendb::Titles walk;
            result = frozendb::walkToRoot(*connection, path, walk);
            for (std::size_t i = 0; result == Ok && i < walk.size(); ++i)
                std::cout << (i ? "<" : "") << walk[i];
            if (result == Ok)
                std::cout << std::endl;
        } else if (command == "rename") {
            Crate_1_8_1 found;
            result = Crate_1_8_1::findByTitlePath(*connection, path, found);
            if (result == Ok)
                result = Crate_1_8_1::renameCrateByCratePath(*connection, path, argv[5]);
        } else if (command == "move") {
            Crate_1_8_1 moved;
            Crate_1_8_1 target;
            result = Crate_1_8_1::findByTitlePath(*connection, path, moved);
            if (result == Ok)
                result = Crate_1_8_1::findByTitlePath(*connection, frozendb::titlesOf(argv[5]), target);
            if (result == Ok)
                result
                    = Crate_1_8_1::moveCrateByIdToCrateById(*connection, moved._id.getValue(), target._id.getValue());
        } else if (command == "remove") {
            Crate_1_8_1 found;
            result = Crate_1_8_1::findByTitlePath(*connection, path, found);
            if (result == Ok)
                result = Crate_1_8_1::removeCrateAndSubCratesByCratePath(*connection, path);
        } else {
            return usage();
        }
        if (result != Ok)
            return failed("crate " + command, result);
        result = transaction.commit();
        if (result != Ok)
            return failed("committing", result);
    } catch (const exception& error) {
        std::cerr << "frozendb: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}

std::shared_ptr<Database> existingLibrary(const std::string& folder)
{
    auto database = frozendb::openLibrary(folder, false);
    if (!database)
        std::cerr << "frozendb: cannot open the library in " << folder << std::endl;
    return database;
}

int history(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    const std::string command = argv[3];
    long long listId = 0;
    if (!(command == "lists" && argc == 4) && !(command == "entries" && argc == 5 && parseId(argv[4], listId)))
        return usage();
    const auto database = existingLibrary(argv[2]);
    if (!database)
        return 1;
    const auto connection = database->getDatabaseConnectionMetaData();
    std::vector<Historylist_1_7_1::Pointer> lists;
    EErrorCode result = Historylist_1_7_1::findAll(*connection, lists);
    if (result != Ok)
        return failed("reading the history lists", result);
    if (command == "lists") {
        for (const auto& list : lists)
            std::cout << *list << "\n";
        std::cout << std::flush;
        return 0;
    }
    const bool known
        = std::any_of(lists.begin(), lists.end(), [&](const auto& list) { return list->_id.getValue() == listId; });
    if (!known) {
        std::cerr << "frozendb: no history list " << listId << std::endl;
        return 1;
    }
    const HistorylistTrackList_1_7_1 probe;
    std::vector<HistorylistTrackList_1_7_1::Pointer> entries;
    result = legacyCall([&] {
        return HistorylistTrackList_1_7_1::findAllWhere(
            *connection, { { &probe._historylistId, ComparisonEqual, listId } }, CombineAnd, {}, entries);
    });
    if (result != Ok)
        return failed("reading the history entries", result);
    for (const auto& entry : entries)
        std::cout << entry->_trackId.getValue() << "|" << entry->_date.getValue() << "\n";
    std::cout << std::flush;
    return 0;
}

int playlist(int argc, char** argv)
{
    if (argc != 5 || std::string(argv[3]) != "add")
        return usage();
    const auto database = existingLibrary(argv[2]);
    if (!database)
        return 1;
    try {
        Database::Transaction transaction(database);
        Playlist_1_7_1 list;
        list._title.setValue(argv[4]);
        EErrorCode result = list.save(*database->getDatabaseConnectionMetaData());
        if (result != Ok)
            return failed("adding the playlist", result);
        result = transaction.commit();
        if (result != Ok)
            return failed("committing", result);
        std::cout << list._id.getValue() << std::endl;
    } catch (const exception& error) {
        std::cerr << "frozendb: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}

// A stored text on one line: backslash, "|" and line ends escaped.
std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '|')
            out += { '\\', c };
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

int metadata(int argc, char** argv)
{
    if (argc != 4 || std::string(argv[3]) != "dump")
        return usage();
    const auto database = existingLibrary(argv[2]);
    if (!database)
        return 1;
    const auto connection = database->getDatabaseConnectionMetaData();
    std::vector<MetaData1_3_0::Pointer> texts;
    EErrorCode result = MetaData1_3_0::findAll(*connection, texts);
    if (result != Ok)
        return failed("reading " + MetaData1_3_0::kTableName, result);
    std::vector<MetaDataInteger1_3_0::Pointer> numbers;
    result = MetaDataInteger1_3_0::findAll(*connection, numbers);
    if (result != Ok)
        return failed("reading " + MetaDataInteger1_3_0::kTableName, result);
    for (const auto& row : texts)
        std::cout << MetaData1_3_0::kTableName << "|" << row->_id.getValue() << "|" << row->_type.getValue() << "|"
                  << escaped(row->_text.getValue()) << "\n";
    for (const auto& row : numbers)
        std::cout << MetaDataInteger1_3_0::kTableName << "|" << row->_id.getValue() << "|" << row->_type.getValue()
                  << "|" << row->_value.getValue() << "\n";
    std::cout << std::flush;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    if (command == "fixture")
        return fixture(argc, argv);
    if (command == "create-table")
        return createTable(argc, argv);
    if (command == "crate")
        return crate(argc, argv);
    if (command == "history")
        return history(argc, argv);
    if (command == "playlist")
        return playlist(argc, argv);
    if (command == "metadata")
        return metadata(argc, argv);
    if (command == "views" || command == "triggers")
        return schemaObjects(argc, argv);
    if (command == "path-fix")
        return pathFix(argc, argv);
    if (command == "list")
        return list(argc, argv);
    if (command == "lists")
        return lists(argc, argv);
    return usage();
}
