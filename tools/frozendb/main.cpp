// frozendb: library pairs with the tables of older schema versions, made by
// the frozen records, and the crate tree of schema 1.8.1 edited by path.
//   frozendb fixture VERSION DIR [--tracks N] [--seed S]
//                         a new pair in DIR with N generated tracks (default 0)
//                         and the old tables of VERSION (1.3.0, 1.4.0, 1.8.1)
//   frozendb create-table DB CLASS
//                         the table of a frozen record class (CopiedTrack1_3_0,
//                         Crate_1_8_1, ...) in the library of DB (its folder or m.db)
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
#include "librarian/legacy/records_1_8_1.h"

#include <QCoreApplication>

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
                 "       frozendb crate DIR add PATH | walk PATH | rename PATH TITLE | move PATH PARENTPATH | "
                 "remove PATH"
              << std::endl;
    return 2;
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
    return usage();
}
