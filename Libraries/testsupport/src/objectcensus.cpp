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

// The hooks set before are read under the lock too: a later census sets
// them while objects of other threads still come and go.
void added(QObject* object)
{
    QHooks::AddQObjectCallback previous = nullptr;
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        if (s_objects)
            s_objects->insert(object);
        previous = s_previousAdded;
    }
    if (previous)
        previous(object);
}

void removed(QObject* object)
{
    QHooks::RemoveQObjectCallback previous = nullptr;
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        if (s_objects)
            s_objects->erase(object);
        previous = s_previousRemoved;
    }
    if (previous)
        previous(object);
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
