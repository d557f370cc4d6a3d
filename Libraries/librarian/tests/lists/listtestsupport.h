#pragma once
// Libraries with lists for the list tests: a library of a Librarian with
// stored tracks, lists saved with their parent rows and hierarchy, entries,
// and observers that record what the Librarian reports.

#include "tracks/tracktestsupport.h"

#include "librarian/lists/list.h"
#include "librarian/lists/listhierarchy.h"
#include "librarian/lists/listparentlist.h"
#include "librarian/lists/listtracklist.h"

#include <mutex>
#include <string>
#include <vector>

namespace listtest
{

using namespace librarian;

// Records the list notifications it is given.
class ListObserver : public ListChangeObserverInterface, public ListStructureObserver
{
public:
    void notifyListTrackCountChanged(long long uniqueListId, bool) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        countChanged.push_back(uniqueListId);
    }
    void notifyListTrackCountChanged(
        const std::vector<std::string>& path, EListType type, bool, const std::string&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        pathCountChanged.emplace_back(path, type);
    }
    void notifyListTracksRearranged(long long, bool) override { }
    void notifyListTracksAdded(long long, const std::vector<long long>&, int) override { }
    void notifyListOrderChanged(long long uniqueListId) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        orderChanged.push_back(uniqueListId);
    }
    void onListAdded(const List&, bool) override { }
    void onListRemoved(const List&, bool) override { }
    void onListTitleChanged(const List& list, bool) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        titleChanged.push_back(list.getTitle());
    }

    std::mutex mutex;
    std::vector<long long> countChanged;
    std::vector<std::pair<std::vector<std::string>, EListType>> pathCountChanged;
    std::vector<long long> orderChanged;
    std::vector<std::string> titleChanged;
};

class ListTest : public tracktest::TrackTest
{
protected:
    // The test thread works on one connection, so the records' own calls
    // share the test's transactions.
    void SetUp() override
    {
        database = trackLibrary("Library");
        ASSERT_TRUE(database->lockThisThreadToOneConnection());
        connection = meta(database);
    }
    void TearDown() override
    {
        connection.reset();
        database->unlockThisThread();
    }

    // A list saved with its parent row and its hierarchy rows (the parent's
    // ancestors and the parent); a root list names itself as parent.
    std::shared_ptr<List> makeList(
        EListType type, const std::string& title, const std::shared_ptr<List>& parent = nullptr, bool folder = false)
    {
        auto list = List::createList(type, database);
        std::vector<std::string> path = parent ? parent->getListPath() : std::vector<std::string>();
        path.push_back(title);
        EXPECT_EQ(list->setPath(path), Ok);
        list->_isFolder.setValue(folder);
        EXPECT_EQ(list->save(*connection), Ok) << title;
        ListParentList link;
        link._listOriginId.setValue(list->getId());
        link._listOriginType.setValue(type);
        link._listParentId.setValue(parent ? parent->getId() : list->getId());
        link._listParentType.setValue(type);
        EXPECT_EQ(link.save(*connection), Ok);
        if (parent) {
            std::vector<ListHierarchy::ListKey> ancestors;
            EXPECT_EQ(ListHierarchy::findAllListIdsWhereListIdChildIs(
                          *connection, parent->getId(), parent->getType(), ancestors),
                Ok);
            ancestors.emplace_back(parent->getId(), parent->getType());
            for (const auto& [id, ancestorType] : ancestors)
                EXPECT_EQ(ListHierarchy::addListByListIdToListsByListIds(
                              *connection, id, ancestorType, { { list->getId(), type } }),
                    Ok);
        }
        return list;
    }

    // An entry of a stored track at a position of a list (not saved).
    std::shared_ptr<ListTrackList> entry(const List& list, const Track& track, int number)
    {
        auto record = std::make_shared<ListTrackList>();
        record->_listId.setValue(list.getId());
        record->_listType.setValue(list.getType());
        record->_trackId.setValue(track._id.getValue());
        record->_trackIdInOriginDatabase.setValue(track._id.getValue());
        record->_databaseUuid.setValue(connection->getUuid());
        record->_trackNumber.setValue(number);
        return record;
    }

    // Stored tracks "t0.mp3" … of the library.
    std::vector<std::shared_ptr<Track>> tracks(int count)
    {
        std::vector<std::shared_ptr<Track>> result;
        for (int i = 0; i < count; ++i)
            result.push_back(stored(*connection, "Music/t" + std::to_string(nextTrack++) + ".mp3"));
        return result;
    }

    long long sql(const std::string& query) { return count(database, query); }
    EErrorCode exec(const std::string& query) { return connection->executeQueryWithBindingsNoResult(query, {}); }
    EErrorCode insert(
        const std::vector<std::shared_ptr<ListTrackList>>& entries, InsertConflict conflict = InsertConflict::Fail)
    {
        return ListTrackList::insertMultiplePtr(*connection, entries.begin(), entries.end(), conflict);
    }
    QString cli(const QString& query) { return librariantest::sqliteCli(metaFile(database), query); }

    std::shared_ptr<Database> database;
    std::shared_ptr<DatabaseConnectionInterface> connection;
    int nextTrack = 0;
};

} // namespace listtest
