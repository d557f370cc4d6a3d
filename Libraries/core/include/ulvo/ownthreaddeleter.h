#pragma once
// Deletes a QObject on the thread it lives on: at once when called there,
// else through deleteLater. For Qt members (timers above all) of objects that
// the deletion thread may destroy, whose Qt parts must die where they run.
// Once the application is gone or closing down no loop would run a
// deleteLater any more: then, and only on that shutdown path, the object is
// deleted at once, where it is. Owners that wait for other threads after the
// main loop has ended deliver what those threads posted with
// sendPostedEvents(nullptr, QEvent::DeferredDelete).

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <memory>
#include <utility>

namespace ulvo
{

// Whether `thread` no longer runs and its end has run out. A thread stops
// counting as running (isRunning false, isFinished true) as its end begins,
// before its "finished", that signal's handlers and the deletions left to
// its end have run, and those may still use what it used: a thread seen so
// is waited for (at once when it never ran or has ended). Asked on the
// thread itself, inside its end, nothing else of it runs beside the caller.
inline bool hasEnded(QThread& thread)
{
    if (thread.isRunning())
        return false;
    return &thread == QThread::currentThread() || thread.wait();
}

struct OwnThreadDeleter {
    void operator()(QObject* object) const
    {
        if (!object)
            return;
        if (object->thread() == QThread::currentThread())
            delete object;
        else if (!QCoreApplication::instance() || QCoreApplication::closingDown())
            delete object; // Shutdown only: no loop is left to run a deleteLater.
        else
            object->deleteLater();
    }
};

template <class T> using OwnThreadPtr = std::unique_ptr<T, OwnThreadDeleter>;

// Deletes `object` through deleteLater while its thread runs, else at once:
// a deleteLater posted to a thread that has ended (or never started) is never
// delivered, and once that end has run out nothing runs on the object there. For objects of
// another thread whose owner may go after that thread ended.
inline void deleteLaterWhileItsThreadRuns(QObject* object)
{
    if (!object)
        return;
    QThread* home = object->thread();
    if (home && !hasEnded(*home))
        object->deleteLater();
    else
        delete object;
}

// A shared QObject that other threads may hold: whichever thread lets the
// last reference go, the object dies on its own thread, between its queued
// calls rather than during one.
template <class T, class... Args> std::shared_ptr<T> makeOwnThreadShared(Args&&... args)
{
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), OwnThreadDeleter());
}

} // namespace ulvo
