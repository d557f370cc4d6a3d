#pragma once
// The logging base of the library layer: a log callback and a logger name,
// and one string stream per level that hands its text to the callback when
// the log statement ends.

#include <functional>
#include <sstream>
#include <string>

namespace librarian
{

class LoggingObject
{
public:
    enum Level { Debug = 0, Info = 1, Warning = 2, Critical = 3, Fatal = 4 };

    using LogCallback = std::function<void(Level level, const std::string& loggerName, const std::string& text)>;

    // Collects one log statement; its destructor calls the callback once with
    // the whole text (also when nothing was inserted).
    template <Level L> class debughelper : public std::stringstream
    {
    public:
        debughelper(const LogCallback& callback, const std::string& loggerName)
            : std::stringstream(std::ios_base::in | std::ios_base::out)
            , _callback(callback)
            , _loggerName(loggerName)
        {
        }
        debughelper(const debughelper&) = delete;
        debughelper& operator=(const debughelper&) = delete;
        ~debughelper() override
        {
            if (!_callback)
                return;
            try {
                _callback(L, _loggerName, str());
            } catch (...) {
                // A failing log sink must not take the logging object down.
            }
        }

    private:
        LogCallback _callback;
        std::string _loggerName;
    };

    explicit LoggingObject(const LogCallback& callback, const std::string& loggerName = std::string())
        : _logCallback(callback)
        , _loggerName(loggerName)
    {
    }
    virtual ~LoggingObject() = default;

    const LogCallback& getLogCallback() const { return _logCallback; }
    const std::string& getLoggerName() const { return _loggerName; }

protected:
    LogCallback _logCallback;
    std::string _loggerName;
};

} // namespace librarian

// One log statement of a LoggingObject: LIBRARIAN_LOG(Warning) << "text" << 5;
#define LIBRARIAN_LOG(level)                                                                                           \
    ::librarian::LoggingObject::debughelper<::librarian::LoggingObject::level>(_logCallback, _loggerName)
