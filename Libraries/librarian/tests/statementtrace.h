#pragma once
// The statements run on one SQLite handle, for tests that check how a write
// is done (how many statements, in which order).

#include <sqlite3.h>

#include <string>
#include <vector>

namespace librariantest
{

// Every statement text run on a connection while the trace lives, in order,
// as it was prepared.
class StatementTrace
{
public:
    explicit StatementTrace(sqlite3* handle)
        : _handle(handle)
    {
        sqlite3_trace_v2(_handle, SQLITE_TRACE_STMT, &StatementTrace::onStatement, this);
    }
    ~StatementTrace() { sqlite3_trace_v2(_handle, 0, nullptr, nullptr); }
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    // The texts that start with `start`.
    std::vector<std::string> startingWith(const std::string& start) const
    {
        std::vector<std::string> found;
        for (const std::string& text : texts)
            if (text.rfind(start, 0) == 0)
                found.push_back(text);
        return found;
    }

    std::vector<std::string> texts;

private:
    // A trigger's run is reported as "-- TRIGGER name".
    static int onStatement(unsigned, void* self, void*, void* unexpanded)
    {
        const char* text = static_cast<const char*>(unexpanded);
        static_cast<StatementTrace*>(self)->texts.emplace_back(text ? text : "");
        return 0;
    }

    sqlite3* _handle;
};

} // namespace librariantest
