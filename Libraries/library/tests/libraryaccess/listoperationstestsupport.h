#pragma once
// A receiver for the list and maintenance operations' results, and a real
// library with lists to run them on.

#include "libraryfixture.h"

#include "library/libraryaccess/futureforward.h"
#include "library/libraryaccess/listinformation.h"

#include "librarian/facade/device.h"
#include "librarian/lists/list.h"

#include <QObject>
#include <QPair>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace libraryaccesstest
{

// The last result of each type.
struct ListResults {
    int calls = 0;
    PlaylistInformation playlist;
    bool flag = false;
    int number = 0;
    ListInformation list;
    QPair<ListInformation, ListInformation> lists;
    QPair<QString, bool> folder;
};

// Records what reaches it; lives on the test thread.
class ListResultReceiver : public QObject
{
    Q_OBJECT

public:
    ListResults results;

public Q_SLOTS:
    void onPlaylist(PlaylistInformation result) { record(results.playlist, result); }
    void onBool(bool result) { record(results.flag, result); }
    void onInt(int result) { record(results.number, result); }
    void onList(ListInformation result) { record(results.list, result); }
    void onLists(QPair<ListInformation, ListInformation> result) { record(results.lists, result); }
    void onFolder(QPair<QString, bool> result) { record(results.folder, result); }

private:
    template <typename T> void record(T& slot, const T& result)
    {
        slot = result;
        ++results.calls;
    }
};

class ListLibraryFixture : public LibraryFixture
{
protected:
    using ListPointer = std::shared_ptr<librarian::List>;

    // Starts one operation with a fresh receiver and waits for its result
    // and for the forwarder to go.
    template <typename Start> ListResults run(Start start)
    {
        ListResultReceiver receiver;
        start(&receiver);
        EXPECT_TRUE(pumpUntil([&] { return receiver.results.calls == 1; }));
        EXPECT_TRUE(pumpUntil([] { return ulvoUtils::future::liveForwarderCount() == 0; }));
        return receiver.results;
    }

    std::shared_ptr<librarian::Database> library() const
    {
        return librarian->getDefaultDevice()->getDatabase(librarian::NormalDatabase);
    }

    // A stored list of the type at the path (its parents made as well).
    ListPointer makeList(librarian::EListType type, std::vector<std::string> path, bool isFolder = false)
    {
        const ListPointer list = librarian::List::createList(type, library());
        EXPECT_EQ(librarian->createList(type, library(), path, isFolder, *list, false), librarian::Ok);
        list->registerAsListChangeObserverAndSetLibrarian(librarian);
        return list;
    }

    std::vector<std::int64_t> trackIds(const std::vector<std::string>& names)
    {
        std::vector<std::int64_t> ids;
        for (const std::string& name : names)
            ids.push_back(addTrack(name)->getUniversalId());
        return ids;
    }

    // The file names of the tracks in the list's entries, in track-number order,
    // joined by ",".
    std::string entryTitles(librarian::EListType type, const std::string& path) const
    {
        return query("m.db",
            "SELECT group_concat(name, ',') FROM (SELECT t.filename AS name FROM ListTrackList AS e "
            "JOIN List AS l ON l.id = e.listId AND l.type = e.listType JOIN Track AS t ON t.id = e.trackId "
            "WHERE l.type = "
                + std::to_string(type) + " AND l.path = '" + path + "' ORDER BY e.trackNumber)");
    }
    // The number of lists of the type with the path.
    int listCount(librarian::EListType type, const std::string& path) const
    {
        return std::stoi(query(
            "m.db", "SELECT count(*) FROM List WHERE type = " + std::to_string(type) + " AND path = '" + path + "'"));
    }
};

} // namespace libraryaccesstest
