#include "idfunction.h"

#include <sqlite3.h>

#include <exception>

namespace librarian::migration
{

namespace
{

constexpr int kFlags = SQLITE_UTF8 | SQLITE_DIRECTONLY;

} // namespace

// What SQLite hands each call; null once the function's owner is gone.
struct IdFunction::Target {
    const Lookup* lookup = nullptr;

    static void call(sqlite3_context* context, int, sqlite3_value** arguments)
    {
        const auto* target = static_cast<const Target*>(sqlite3_user_data(context));
        if (!target || !target->lookup) {
            sqlite3_result_error(context, "the function's pass has ended", -1);
            return;
        }
        std::optional<long long> value;
        bool found = false;
        try {
            found = (*target->lookup)(sqlite3_value_int64(arguments[0]), value);
        } catch (...) {
            // Nothing unwinds through SQLite.
            sqlite3_result_error_nomem(context);
            return;
        }
        if (!found)
            sqlite3_result_error_code(context, SQLITE_INTERRUPT);
        else if (value)
            sqlite3_result_int64(context, *value);
        else
            sqlite3_result_null(context);
    }

    static void destroy(void* target) { delete static_cast<Target*>(target); }
};

IdFunction::IdFunction(sqlite3* handle, Lookup lookup, Warn warn)
    : _handle(handle)
    , _lookup(std::move(lookup))
    , _warn(std::move(warn))
{
    if (!_handle)
        return;
    auto target = std::make_unique<Target>();
    target->lookup = &_lookup;
    // SQLite destroys the target itself when registering fails.
    Target* const given = target.release();
    if (sqlite3_create_function_v2(_handle, kName, 1, kFlags, given, &Target::call, nullptr, nullptr, &Target::destroy)
        == SQLITE_OK)
        _target = given;
}

IdFunction::~IdFunction()
{
    if (!_target)
        return;
    _target->lookup = nullptr;
    const int removed
        = sqlite3_create_function_v2(_handle, kName, 1, kFlags, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (removed != SQLITE_OK && _warn) {
        try {
            _warn(std::string("the function ") + kName
                + " stays on the connection until it closes: " + sqlite3_errstr(removed));
        } catch (...) {
            // A warning that cannot be told changes nothing.
        }
    }
}

} // namespace librarian::migration
