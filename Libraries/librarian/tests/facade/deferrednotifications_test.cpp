// List notifications raised inside a library transaction: nobody hears them
// before it commits, the list tree's before the lists' contents at commit,
// and nobody ever after a rollback.
#include "facadetestsupport.h"

#include "librarian/database/transaction.h"
#include "librarian/facade/listchangeobserverinterface.h"
#include "librarian/lists/list.h"

namespace facadetest
{

namespace
{
class ListEvents : public ListChangeObserverInterface, public ListStructureObserver
{
public:
    void notifyListTrackCountChanged(long long, bool) override { heard.push_back("count"); }
    void notifyListTrackCountChanged(const std::vector<std::string>&, EListType, bool, const std::string&) override
    {
        heard.push_back("count by path");
    }
    void notifyListTracksRearranged(long long, bool) override { heard.push_back("rearranged"); }
    void notifyListTracksAdded(long long, const std::vector<long long>&, int) override { heard.push_back("added"); }
    void notifyListOrderChanged(long long) override { heard.push_back("order"); }
    void onListAdded(const List& list, bool) override { heard.push_back("new " + list.getTitle()); }
    void onListRemoved(const List& list, bool) override { heard.push_back("gone " + list.getTitle()); }
    void onListTitleChanged(const List& list, bool) override { heard.push_back("title " + list.getTitle()); }

    std::vector<std::string> heard;
};
} // namespace

class DeferredNotificationTest : public FacadeTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(librarian->addDefaultDevice(computerFolder("Library")));
        library = librarian->getDatabaseForFilePath("/home/a.mp3");
        ASSERT_TRUE(library);
        librarian->getListStructureObservers().addObserver(events);
        librarian->registerListChangeObserver(events);
    }

    // Creates a list and renumbers it inside the transaction; nobody hears
    // of either yet.
    void changeLists(Database::Transaction& transaction)
    {
        List list;
        ASSERT_EQ(librarian->createList(Playlist, library, "Set", false, list), Ok);
        ASSERT_EQ(
            librarian->removeHolesInList(library->convertIdToUniqueListId(list.getId(), Playlist), transaction.key()),
            Ok);
        EXPECT_TRUE(events->heard.empty());
    }

    std::shared_ptr<Database> library;
    std::shared_ptr<ListEvents> events = std::make_shared<ListEvents>();
};

TEST_F(DeferredNotificationTest, ACommitDeliversTheTreeBeforeTheContents)
{
    Database::Transaction transaction(library);
    changeLists(transaction);
    ASSERT_EQ(transaction.commit(), Ok);
    EXPECT_EQ(events->heard, (std::vector<std::string> { "new Set", "count" }));
}

TEST_F(DeferredNotificationTest, ARollbackDeliversNothing)
{
    const Database::Transaction::Key key = [&] {
        Database::Transaction transaction(library);
        changeLists(transaction);
        EXPECT_EQ(transaction.rollback(), Ok);
        return transaction.key();
    }();
    librarian->getListStructureObservers().flushDeferred(key);
    librarian->getListChangeObservers().flushDeferred(key);
    EXPECT_TRUE(events->heard.empty());
    EXPECT_TRUE(library->getLists(Playlist).empty());
}

TEST_F(DeferredNotificationTest, AnUncommittedTransactionThatEndsDeliversNothing)
{
    {
        Database::Transaction transaction(library);
        changeLists(transaction);
    }
    EXPECT_TRUE(events->heard.empty());
    // Outside a transaction the same changes are heard at once.
    List list;
    ASSERT_EQ(librarian->createList(Playlist, library, "Now", false, list), Ok);
    EXPECT_EQ(events->heard, std::vector<std::string> { "new Now" });
}

} // namespace facadetest
