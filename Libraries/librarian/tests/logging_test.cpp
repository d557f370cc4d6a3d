#include "librarian/loggingobject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using librarian::LoggingObject;

namespace
{

class Logger : public LoggingObject
{
public:
    using LoggingObject::LoggingObject;
    void empty() { LIBRARIAN_LOG(Warning); }
    void twoLines() { LIBRARIAN_LOG(Info) << "a" << std::endl << "b"; }
};

struct Call {
    LoggingObject::Level level;
    std::string logger;
    std::string text;
};

TEST(LoggingObject, EachLogStatementDeliversExactlyOneCall)
{
    std::vector<Call> calls;
    Logger logger(
        [&](LoggingObject::Level level, const std::string& name, const std::string& text) {
            calls.push_back({ level, name, text });
        },
        "database.");

    logger.empty();
    logger.twoLines();

    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].level, LoggingObject::Warning);
    EXPECT_EQ(calls[0].text, "");
    EXPECT_EQ(calls[0].logger, "database.");
    EXPECT_EQ(calls[1].level, LoggingObject::Info);
    EXPECT_EQ(calls[1].text, "a\nb");
}

TEST(LoggingObject, EmptyOrThrowingCallbackIsHarmless)
{
    Logger silent(LoggingObject::LogCallback {});
    silent.twoLines();
    Logger throwing(
        [](LoggingObject::Level, const std::string&, const std::string&) { throw std::runtime_error("sink down"); });
    EXPECT_NO_THROW(throwing.twoLines());
}

} // namespace
