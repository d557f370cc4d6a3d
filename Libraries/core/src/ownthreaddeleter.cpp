#include "ulvo/ownthreaddeleter.h"

#include <QPointer>

#include <utility>

namespace ulvo
{

namespace
{

// Runs its work as it goes: a call that travels as a deferred deletion.
class WorkAtDeletion final : public QObject
{
public:
    explicit WorkAtDeletion(std::function<void()> work)
        : m_work(std::move(work))
    {
    }
    WorkAtDeletion(const WorkAtDeletion&) = delete;
    WorkAtDeletion& operator=(const WorkAtDeletion&) = delete;
    ~WorkAtDeletion() override { m_work(); }

private:
    std::function<void()> m_work;
};

} // namespace

void deleteLaterWhileItsThreadRuns(QObject* object)
{
    if (!object)
        return;
    QThread* const home = object->thread();
    if (!home) {
        delete object;
        return;
    }
    const QPointer<QObject> left(object);
    object->deleteLater();
    // Still running after the post: its loop or its end delivers it.
    if (home->isRunning())
        return;
    // Its end had begun or was over: once it has run out, what it did not
    // deliver goes here (its posted deletion with it).
    if (hasEnded(*home) && left)
        delete object;
}

void runOnItsThreadWhileItRuns(const QObject* object, std::function<void()> work)
{
    QThread* const home = object ? object->thread() : nullptr;
    if (!home || home == QThread::currentThread()) {
        work();
        return;
    }
    auto* carrier = new WorkAtDeletion(std::move(work));
    carrier->moveToThread(home);
    deleteLaterWhileItsThreadRuns(carrier);
}

} // namespace ulvo
