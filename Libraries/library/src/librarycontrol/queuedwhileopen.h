#pragma once
// Queues work to a librarian controller's own thread; the work is dropped
// when the controller is gone or closing by the time it would run.

#include "library/librarycontrol/librariancontroller.h"

#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace librarycontrol
{

// Calls work(controller) later on the controller's thread, if it is still open then.
template <class Work> void queueWhileOpen(LibrarianController* controller, Work work)
{
    const QPointer<LibrarianController> self(controller);
    QMetaObject::invokeMethod(
        controller,
        [self, work = std::move(work)] {
            if (self && !self->isClosing())
                work(self.data());
        },
        Qt::QueuedConnection);
}

} // namespace librarycontrol
