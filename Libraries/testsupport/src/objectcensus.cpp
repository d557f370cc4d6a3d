#include "testsupport/objectcensus.h"

#include <QObject>
#include <QThread>
#include <QtCore/private/qhooks_p.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

namespace testsupport
{
namespace
{

// Held while an object is counted or asked after: an object whose
// destruction reached its hook waits here, its thread's data still in place.
std::mutex s_mutex;
std::unordered_set<QObject*>* s_objects = nullptr;
QHooks::AddQObjectCallback s_previousAdded = nullptr;
QHooks::RemoveQObjectCallback s_previousRemoved = nullptr;

void added(QObject* object)
{
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        if (s_objects)
            s_objects->insert(object);
    }
    if (s_previousAdded)
        s_previousAdded(object);
}

void removed(QObject* object)
{
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        if (s_objects)
            s_objects->erase(object);
    }
    if (s_previousRemoved)
        s_previousRemoved(object);
}

} // namespace

ObjectCensus::ObjectCensus()
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    if (s_objects) {
        std::fprintf(stderr, "ObjectCensus: one census at a time\n");
        std::abort();
    }
    s_objects = new std::unordered_set<QObject*>();
    s_previousAdded = reinterpret_cast<QHooks::AddQObjectCallback>(qtHookData[QHooks::AddQObject]);
    s_previousRemoved = reinterpret_cast<QHooks::RemoveQObjectCallback>(qtHookData[QHooks::RemoveQObject]);
    qtHookData[QHooks::AddQObject] = reinterpret_cast<quintptr>(&added);
    qtHookData[QHooks::RemoveQObject] = reinterpret_cast<quintptr>(&removed);
}

ObjectCensus::~ObjectCensus()
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    qtHookData[QHooks::AddQObject] = reinterpret_cast<quintptr>(s_previousAdded);
    qtHookData[QHooks::RemoveQObject] = reinterpret_cast<quintptr>(s_previousRemoved);
    delete s_objects;
    s_objects = nullptr;
}

int ObjectCensus::livingOn(const QThread* thread) const
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    int living = 0;
    for (const QObject* object : *s_objects)
        if (object->thread() == thread)
            ++living;
    return living;
}

} // namespace testsupport
