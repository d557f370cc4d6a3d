#pragma once
// A library whose List table is that of schema 1.9.1, with lists made by
// path text together with their parent and hierarchy rows.

#include "frozentestsupport.h"

#include "librarian/legacy/list_1_9_1.h"
#include "librarian/lists/listhierarchy.h"
#include "librarian/lists/listparentlist.h"
#include "librarian/lists/listtracklist.h"

namespace frozentest
{

// A library whose List table is that of schema 1.9.1, with lists made by
// path text together with their parent and hierarchy rows.
class FrozenListLibrary : public FrozenTest
{
protected:
    void SetUp() override
    {
        FrozenTest::SetUp();
        lists = frozenLibrary("Lists", "1.9.1");
        ASSERT_TRUE(lists);
        ASSERT_TRUE(lists->lockThisThreadToOneConnection());
        listConnection = meta(lists);
    }
    void TearDown() override
    {
        listConnection.reset();
        if (lists)
            lists->unlockThisThread();
        FrozenTest::TearDown();
    }

    // The list of the path text (its upper lists must exist), with its id
    // when given, else the table's next one.
    long long add(const std::shared_ptr<Database>& library, const std::string& pathText, EListType type = Playlist,
        long long id = -1)
    {
        auto connection = meta(library);
        List_1_9_1 list;
        if (id >= 0)
            list._id.setValue(id);
        list._type.setValue(type);
        EXPECT_EQ(list.setPath(pathText), Ok) << pathText;
        EXPECT_EQ(list.save(*connection), Ok) << pathText;
        const long long made = list._id.getValue();
        const auto parts = List_1_9_1::convertFromStringListPathToVectorListPath(pathText);
        std::vector<long long> above;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            List_1_9_1 upper;
            EXPECT_EQ(List_1_9_1::findByPath(*connection, type,
                          List_1_9_1::Titles(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i)), upper),
                Ok)
                << pathText;
            above.push_back(upper._id.getValue());
        }
        ListParentList parent;
        parent._listOriginId.setValue(made);
        parent._listOriginType.setValue(type);
        parent._listParentId.setValue(above.empty() ? made : above.back());
        parent._listParentType.setValue(type);
        EXPECT_EQ(parent.save(*connection), Ok);
        for (const long long upper : above)
            EXPECT_EQ(ListHierarchy::addListByListIdToListsByListIds(*connection, upper, type, { { made, type } }), Ok);
        return made;
    }
    long long add(const std::string& pathText, EListType type = Playlist, long long id = -1)
    {
        return add(lists, pathText, type, id);
    }

    void entry(long long listId, EListType type, long long trackId)
    {
        auto row = std::make_shared<ListTrackList>();
        row->_listId.setValue(listId);
        row->_listType.setValue(type);
        row->_trackId.setValue(trackId);
        row->_trackIdInOriginDatabase.setValue(trackId);
        row->_databaseUuid.setValue(listConnection->getUuid());
        row->_trackNumber.setValue(1);
        EXPECT_EQ(row->save(*listConnection), Ok);
    }

    QString sql(const QString& query) { return cli(lists, query); }
    // The paths of a type, sorted, joined by blanks.
    QString pathsOf(EListType type = Playlist)
    {
        return sql(QString("SELECT group_concat(path, ' ') FROM (SELECT path FROM List WHERE type = %1 ORDER BY path)")
                       .arg(type));
    }
    // Every row of the tree, for comparing before and after.
    QString tree()
    {
        return sql("SELECT id, type, title, path FROM List ORDER BY 1, 2; SELECT * FROM ListParentList ORDER BY 1, 2;"
                   " SELECT * FROM ListHierarchy ORDER BY 1, 2, 3, 4;");
    }
    // "upper>lower" of every hierarchy row by path, sorted.
    QString closure()
    {
        return sql("SELECT group_concat(pair, ' ') FROM (SELECT a.path || '>' || b.path AS pair FROM ListHierarchy h "
                   "JOIN List a ON a.id = h.listId AND a.type = h.listType JOIN List b ON b.id = h.listIdChild AND "
                   "b.type = h.listTypeChild WHERE h.listType = 1 ORDER BY 1)");
    }
    // "list<parent" of every parent row by path, sorted.
    QString parents()
    {
        return sql("SELECT group_concat(pair, ' ') FROM (SELECT a.path || '<' || b.path AS pair FROM ListParentList p "
                   "JOIN List a ON a.id = p.listOriginId AND a.type = p.listOriginType JOIN List b ON b.id = "
                   "p.listParentId AND b.type = p.listParentType WHERE p.listOriginType = 1 ORDER BY 1)");
    }
    QString problems() { return cli(lists, "PRAGMA foreign_key_check;"); }

    std::shared_ptr<Database> lists;
    std::shared_ptr<DatabaseConnectionInterface> listConnection;
};

} // namespace frozentest
