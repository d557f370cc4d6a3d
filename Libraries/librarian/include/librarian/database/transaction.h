#pragma once
// A group of writes to one library, kept together or not at all.
//
// Made from a library, it pins the calling thread to one connection per file
// and begins a transaction on the meta-data file, then on the
// performance-data file; every connection the thread asks the library for
// meanwhile is one of these two. Made from one connection, it begins a
// transaction on that connection only.
//
// The writes are kept only when the holder says so: commit() (which reports
// a failure) or setCommit(true) before the object ends; everything else is
// rolled back. List notifications raised on the transaction's meta-data
// connection wait under its key: they are delivered when it commits
// (list-structure notifications before list-change notifications, each in the
// order raised) and dropped when it rolls back or its commit fails; so is the
// library's work waiting for the commit (Database::whenCommitted), after them.
//
// Design notes:
// - Every connection on which a transaction was begun is ended before the
//   object lets it go: when beginning the second fails, or ending one fails,
//   the others are rolled back, so no connection goes back to its pool
//   inside a transaction.
// - The files are committed one after the other (meta data first): when the
//   performance-data commit fails after the meta-data one succeeded, the
//   meta-data changes stay. commit() reports the failure either way.
// - Transactions do not nest: beginning one on a thread whose pinned
//   connections are in a transaction already throws.

#include "librarian/database.h"

#include <memory>
#include <vector>

namespace librarian
{

class ListChangeNotifier;

class Database::Transaction
{
public:
    using Key = unsigned long long;

    // Throw librarian::exception "Failed starting transaction" (with the
    // code of beginning, or NoConnectionFromPool without a connection);
    // nothing stays begun or pinned then.
    explicit Transaction(std::shared_ptr<DatabaseConnectionInterface> connection);
    explicit Transaction(std::shared_ptr<Database> database);
    // Ends what is still open (committing when setCommit(true) was called);
    // never throws. A failure is logged; commit() is the way to hear of it.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void setCommit(bool commit) { _commit = commit; }
    bool willCommit() const { return _commit; }

    // Commits now and settles the notifications; Ok, or the code of the
    // first failure (everything not committed by then is rolled back). The
    // destructor then has nothing left to do.
    EErrorCode commit();
    // Rolls back now and drops the notifications.
    EErrorCode rollback();
    bool isEnded() const { return _ended; }

    // Begins a transaction on the connection and records it; throws
    // librarian::exception "Failed starting transaction" on failure.
    void start(const std::shared_ptr<DatabaseConnectionInterface>& connection);
    // Commits (or rolls back) one connection's transaction; Ok or throws
    // librarian::exception ("Commit failed, changes have been rolled back",
    // "Committing and the attempted rollback failed", "Rollback failed").
    EErrorCode end(const std::shared_ptr<DatabaseConnectionInterface>& connection);

    Key key() const { return _key; }
    // The key under which list notifications raised on this connection wait:
    // the connection's address while it is inside a transaction, else 0
    // (deliver at once).
    static Key keyOf(DatabaseConnectionInterface& connection);

private:
    EErrorCode finish(bool commit);
    void releaseAll() noexcept;
    void log(LoggingObject::Level level, const std::string& text) const;

    bool _commit = false;
    bool _ended = false;
    EErrorCode _result = Ok;
    std::shared_ptr<Database> _database;
    bool _pinned = false;
    // Of the library's Librarian: delivers or drops the list notifications.
    std::shared_ptr<ListChangeNotifier> _listNotifier;
    // The library whose waiting work the end settles.
    std::weak_ptr<Database> _settled;
    Key _key = 0;
    std::vector<std::shared_ptr<DatabaseConnectionInterface>> _begun;
    LoggingObject::LogCallback _logCallback;
};

} // namespace librarian
