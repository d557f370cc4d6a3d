#pragma once
// The tag library's debug output. The tag library keeps one listener for the
// whole process, so the process installs one (the first time a scope is
// opened) and never replaces it; each full tag read or write opens a Scope on
// its own thread, and the messages the tag library writes on that thread go
// to the scope's logging category as debug messages while it lasts. Messages
// from threads without a scope are dropped. Reads and writes may run on any
// number of threads at once.

#include <taglib/tdebuglistener.h>

#include <QLoggingCategory>

class TagLibDebugListener : public TagLib::DebugListener
{
public:
    // Sends this thread's tag library messages to `category` while it lives.
    class Scope
    {
    public:
        explicit Scope(const QLoggingCategory& category);
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

    private:
        const QLoggingCategory* m_previous;
    };

    // Clears the tag library's listener setting.
    ~TagLibDebugListener() override;

    void printMessage(const TagLib::String& message) override;

    // The process's listener.
    static TagLibDebugListener& instance();

private:
    TagLibDebugListener();
};
