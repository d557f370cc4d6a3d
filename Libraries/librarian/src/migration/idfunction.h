#pragma once
// A SQL function of one integer on a connection, for one pass over a table.

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;

namespace librarian::migration
{

// `kName(id)` on the connection for as long as this lives, so that one pass
// over Track stores a value for every row (a statement per row costs
// several times as much). Direct use only: a file's triggers and views
// cannot call it. A lookup that returns false fails the statement as
// interrupted (a stop, not an error); one that throws fails it as out of
// memory. SQLite owns what the function reaches the lookup through, so a
// call after this is gone (its removal refused while a statement runs)
// fails the statement instead of reaching a lookup that no longer exists.
class IdFunction
{
public:
    static constexpr const char* kName = "migrationValueOf";
    using Lookup = std::function<bool(long long id, std::optional<long long>& value)>;
    // Told why the function could not be removed.
    using Warn = std::function<void(const std::string& text)>;

    IdFunction(sqlite3* handle, Lookup lookup, Warn warn);
    ~IdFunction();
    IdFunction(const IdFunction&) = delete;
    IdFunction& operator=(const IdFunction&) = delete;

    bool registered() const { return _target != nullptr; }

private:
    struct Target;

    sqlite3* const _handle;
    const Lookup _lookup;
    const Warn _warn;
    Target* _target = nullptr; // owned by SQLite
};

} // namespace librarian::migration
