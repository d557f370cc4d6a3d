#pragma once
// Libraries known to a Librarian for the tests of operations over both
// files, and an observer that records list notifications in the order they
// arrive.

#include "tracks/tracktestsupport.h"

#include "librarian/database/transaction.h"
#include "librarian/facade/listchangeobserverinterface.h"
#include "librarian/lists/list.h"

#include <QFile>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace databasetest
{

using namespace librarian;
using librariantest::sqliteCli;
using librariantest::sqliteCliLines;

// Records "added <title>", "count <unique list id>" and the like.
class ListRecorder : public ListStructureObserver, public ListChangeObserverInterface
{
public:
    void onListAdded(const List& list, bool) override { record("added " + list._title.getValue()); }
    void onListRemoved(const List& list, bool) override { record("removed " + list._title.getValue()); }
    void onListTitleChanged(const List& list, bool) override { record("title " + list._title.getValue()); }
    void notifyListTrackCountChanged(long long uniqueListId, bool) override
    {
        record("count " + std::to_string(uniqueListId));
    }
    void notifyListTrackCountChanged(const std::vector<std::string>&, EListType, bool, const std::string&) override
    {
        record("count by path");
    }
    void notifyListTracksRearranged(long long uniqueListId, bool) override
    {
        record("rearranged " + std::to_string(uniqueListId));
    }
    void notifyListTracksAdded(long long uniqueListId, const std::vector<long long>&, int) override
    {
        record("added to " + std::to_string(uniqueListId));
    }
    void notifyListOrderChanged(long long uniqueListId) override { record("order " + std::to_string(uniqueListId)); }

    void record(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    std::vector<std::string> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(events, {});
    }

    std::mutex mutex;
    std::vector<std::string> events;
};

class DatabaseTest : public tracktest::TrackTest
{
protected:
    static QByteArray bytesOf(const std::string& file)
    {
        QFile in(QString::fromStdString(file));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<unreadable>");
    }

    // A recorder registered for both kinds of list notification.
    std::shared_ptr<ListRecorder> listRecorder()
    {
        auto recorder = std::make_shared<ListRecorder>();
        librarian->getListStructureObservers().addObserver(recorder);
        librarian->registerListChangeObserver(recorder);
        return recorder;
    }

    static QString file(const std::shared_ptr<Database>& database, EDatabaseSchemaType schema)
    {
        return QString::fromStdString(database->getPathOfFile(schema));
    }
};

} // namespace databasetest
