#pragma once
// Small real building blocks shared by the state tests.

#include "support/deferringstatemap.h"

#include "state/property.h"
#include "state/statemap.h"
#include "state/translators/stringtranslator.h"
#include "testsupport/logcapture.h"

#include <QByteArray>
#include <QThread>

#include <mutex>
#include <string>
#include <vector>

namespace statetest
{

using testsupport::LogCapture;

// Records what it is told, with the thread it was told on.
class RecordingObserver : public ulvo::refcounted, public Property::Observer
{
public:
    struct Event {
        std::string what; // "translator" or "state"
        std::string path;
        int type;
        QString text; // the string value at the time of the call
        QThread* thread;
    };

    void translatorChanged(Property* property, Translator*) override { record("translator", property); }
    void stateChanged(Property* property) override { record("state", property); }

    std::vector<Event> events() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    int count(const std::string& what) const
    {
        int n = 0;
        for (const Event& e : events())
            n += e.what == what ? 1 : 0;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.clear();
    }

private:
    void record(const char* what, Property* property)
    {
        const State state = property->state();
        Event event { what, property->path(), state.type(), StringTranslator::stringFromState(state),
            QThread::currentThread() };
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(std::move(event));
    }

    mutable std::mutex m_lock;
    std::vector<Event> m_events;
};

// Counts the changes that reach a property.
class ChangeCounter : public ulvo::refcounted, public Property::Observer
{
public:
    void stateChanged(Property*) override { ++changes; }
    int changes = 0;
};

// Lets a change through while `accept` is true; counts what it was asked.
class SwitchFilter : public Property::Filter
{
public:
    explicit SwitchFilter(bool accept)
        : accept(accept)
    {
    }
    bool checkStateOperation(StateChannel::MessageType type, const State&) override
    {
        ++asked;
        lastType = type;
        return accept;
    }
    bool accept;
    int asked = 0;
    int lastType = 0;
};

// Keeps every message it is handed.
class CapturingWriter : public PipeWriterInterface
{
public:
    void write(const char* data, int length) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        messages.emplace_back(data, length);
    }
    std::vector<QByteArray> messages;

private:
    std::mutex m_lock;
};

inline ulvo::refptr<StateMap> makeMap(PipeWriterInterface* writer = nullptr)
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, writer, true));
    map->captureIdleThreadId();
    return map;
}

// Like makeMap, with a map that defers notify-in-idle changes.
inline ulvo::refptr<StateMap> makeDeferringMap()
{
    ulvo::refptr<StateMap> map(new DeferringStateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    return map;
}

inline State text(const char* value, bool alwaysSend = false)
{
    return StringTranslator::createInitialState(value, alwaysSend);
}

// The text of a property holding a text state.
inline QString textOf(const ulvo::refptr<Property>& property)
{
    return StringTranslator::stringFromState(property->state());
}

} // namespace statetest
