#pragma once
// Deletes a QObject on the thread it lives on: at once when called there,
// else through a deferred deletion, delivered by that thread's loop or by its
// end; after the end, here. For Qt members (timers above all) of objects that
// the deletion thread may destroy, whose Qt parts must die where they run.
// Once the application is gone or closing down no loop would run a
// deleteLater any more: then, and only on that shutdown path, the object is
// deleted at once, where it is. Owners that wait for other threads after the
// main loop has ended deliver what those threads posted with
// sendPostedEvents(nullptr, QEvent::DeferredDelete).

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <functional>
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

// Deletes `object` on its thread while that thread runs, else here once its
// end has run out (at once when it never ran or has ended), exactly once.
// A thread's end delivers the deferred deletions posted before it began
// (though no longer any queued call), so the deletion is posted first and
// the thread asked after: one whose end began meanwhile may have passed them
// already, and what it left is deleted here once it is over. For objects of
// another thread whose owner may go after that thread ended.
void deleteLaterWhileItsThreadRuns(QObject* object);

// Runs `work` once on `object`'s thread while that thread runs, else here once
// its end has run out (at once on that thread itself): a release that must
// happen where an object lives. It travels as a deferred deletion, which the
// thread's end delivers too, where a queued call posted after the thread's
// loop has ended is never run.
void runOnItsThreadWhileItRuns(const QObject* object, std::function<void()> work);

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
            deleteLaterWhileItsThreadRuns(object);
    }
};

template <class T> using OwnThreadPtr = std::unique_ptr<T, OwnThreadDeleter>;

// A shared QObject that other threads may hold: whichever thread lets the
// last reference go, the object dies on its own thread, between its queued
// calls rather than during one.
template <class T, class... Args> std::shared_ptr<T> makeOwnThreadShared(Args&&... args)
{
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), OwnThreadDeleter());
}

} // namespace ulvo
