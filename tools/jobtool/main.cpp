// jobtool spawn N [--blocking K] [--fail K] [--sequence W,W,...]
//                 [--dequeue-all-after MS] [--cancel-all-after MS]
//
// Enqueues N short jobs on a real job controller (K of them blocking every
// other job, K failing with an error, optionally one weighted sequence),
// prints the "/Jobs" lists and the node statuses as JSON lines while they
// run, and ends with one summary line. Exits 0 when every job has left the
// controller.

#include "jobs/framework/jobcontroller.h"
#include "jobs/framework/sequence.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringlisttranslator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace
{

// Watches the blocking registrations. A job enqueued after a blocking job's
// registration that starts before that job has run (or left unrun) is a
// violation. (A job enqueued earlier may have been taken by a worker before
// the registration, so only later ones are judged.)
class BlockingWatch
{
public:
    // Called for every job right after it was enqueued.
    void enqueued(ThreadWeaver::JobInterface* job, bool blocking)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_pendingAtEnqueue[job] = m_pending;
        if (blocking && m_ended.count(job) == 0)
            m_pending.insert(job);
    }
    // At the end of the job's run (before the queue frees its policies), or
    // when it left the controller unrun.
    void ended(ThreadWeaver::JobInterface* job)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.erase(job);
        m_ended.insert(job);
    }
    void started(ThreadWeaver::JobInterface* job)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto before = m_pendingAtEnqueue.find(job);
        if (before == m_pendingAtEnqueue.end())
            return;
        for (ThreadWeaver::JobInterface* blocking : before->second)
            if (m_pending.count(blocking) != 0)
                ++m_violations;
    }
    // Cancelling ends every blocking registration at once.
    void cancelledAll()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (ThreadWeaver::JobInterface* job : m_pending)
            m_ended.insert(job);
        m_pending.clear();
    }
    int violations() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_violations;
    }

private:
    mutable std::mutex m_mutex;
    std::set<ThreadWeaver::JobInterface*> m_pending;
    std::set<ThreadWeaver::JobInterface*> m_ended;
    std::map<ThreadWeaver::JobInterface*, std::set<ThreadWeaver::JobInterface*>> m_pendingAtEnqueue;
    int m_violations = 0;
};

class ToolJob : public Job
{
public:
    ToolJob(int index, bool fails, BlockingWatch& watch)
        : m_index(index)
        , m_fails(fails)
        , m_watch(watch)
    {
    }

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*) override
    {
        m_watch.started(this);
        std::mt19937 random(static_cast<unsigned>(m_index));
        const int steps = 4;
        const std::atomic<bool>& abort = shouldAbort(self);
        for (int step = 0; step < steps && !abort.load(); ++step) {
            reportProgress(self, static_cast<float>(step) / steps);
            std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 2000));
        }
        reportProgress(self, 1.0f);
        m_watch.ended(this);
        if (abort.load()) {
            setStatus(Status_Aborted);
        } else if (m_fails) {
            setError(QStringLiteral("Job %1 failed").arg(m_index), QStringLiteral("It was told to fail."));
            setStatus(Status_Failed);
        }
    }

private:
    const int m_index;
    const bool m_fails;
    BlockingWatch& m_watch;
};

QStringList listOf(StateMap& map, const char* name)
{
    const ulvo::refptr<Property> property = map.getProperty(std::string("/Jobs/") + name);
    const ulvo::refptr<Translator> translator = property->translator();
    auto* list = qobject_cast<StringListTranslator*>(translator.get());
    return list != nullptr ? list->getQStringList() : QStringList();
}

void trigger(StateMap& map, const char* name)
{
    const ulvo::refptr<Property> property = map.getProperty(std::string("/Jobs/") + name);
    const ulvo::refptr<Translator> translator = property->translator();
    if (auto* action = qobject_cast<ActionTriggerTranslator*>(translator.get()))
        action->toggle(true);
}

void printLine(const QJsonObject& object)
{
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

QJsonObject snapshot(StateMap& map)
{
    QJsonObject line;
    for (const char* name : { "EnqueuedJobs", "RunningJobs", "HighPriorityJobs", "AllJobs" })
        line.insert(QString::fromLatin1(name), QJsonArray::fromStringList(listOf(map, name)));
    QJsonObject statuses;
    for (const QString& job : listOf(map, "AllJobs")) {
        const ulvo::refptr<Property> status = map.getProperty("/Jobs/" + job.toStdString() + "/Status");
        const ulvo::refptr<Translator> translator = status->translator();
        if (auto* list = qobject_cast<StringListTranslator*>(translator.get()))
            statuses.insert(job, list->string());
    }
    line.insert(QStringLiteral("statuses"), statuses);
    return line;
}

int usage()
{
    std::fprintf(stderr,
        "usage: jobtool spawn N [--blocking K] [--fail K] [--sequence W,W,...] "
        "[--dequeue-all-after MS] [--cancel-all-after MS]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || args[1] != QLatin1String("spawn"))
        return usage();
    bool ok = false;
    const int count = args[2].toInt(&ok);
    if (!ok || count < 0 || count > 100000)
        return usage();
    int blocking = 0;
    int failing = 0;
    int dequeueAfter = -1;
    int cancelAfter = -1;
    QList<unsigned> weights;
    for (int i = 3; i < args.size(); ++i) {
        const QString& option = args[i];
        if (i + 1 >= args.size())
            return usage();
        const QString value = args[++i];
        if (option == QLatin1String("--sequence")) {
            for (const QString& weight : value.split(QLatin1Char(','))) {
                const unsigned w = weight.toUInt(&ok);
                if (!ok)
                    return usage();
                weights.append(w);
            }
            continue;
        }
        const int number = value.toInt(&ok);
        if (!ok || number < 0)
            return usage();
        if (option == QLatin1String("--blocking"))
            blocking = number;
        else if (option == QLatin1String("--fail"))
            failing = number;
        else if (option == QLatin1String("--dequeue-all-after"))
            dequeueAfter = number;
        else if (option == QLatin1String("--cancel-all-after"))
            cancelAfter = number;
        else
            return usage();
    }

    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    ulvo::refptr<JobController> controller(new JobController(nullptr, map.get()));

    BlockingWatch watch;
    int enqueued = 0;
    int handlesDone = 0;
    int done = 0;
    int failed = 0;
    QObject::connect(controller.get(), &JobController::jobDone, [&](ThreadWeaver::JobPointer) { ++done; });
    QObject::connect(controller.get(), &JobController::jobFailed, [&](ThreadWeaver::JobPointer job) {
        if (job->status() == ThreadWeaver::JobInterface::Status_Failed)
            ++failed;
    });

    std::vector<QSharedPointer<JobEndBeacon>> handles;
    auto keep = [&](const QSharedPointer<JobEndBeacon>& handle, bool isBlocking) {
        if (!handle)
            return;
        ++enqueued;
        ThreadWeaver::JobInterface* base = handle->baseJob();
        watch.enqueued(base, isBlocking);
        QObject::connect(handle.data(), &JobEndBeacon::done, [&, base] {
            ++handlesDone;
            watch.ended(base);
        });
        handles.push_back(handle);
    };
    // Blocking and failing jobs spread over the run.
    for (int i = 0; i < count; ++i) {
        const bool isBlocking = blocking > 0 && i % std::max(1, count / blocking) == count / blocking / 2
            && (i / std::max(1, count / blocking)) < blocking;
        const bool fails
            = failing > 0 && i % std::max(1, count / failing) == 0 && (i / std::max(1, count / failing)) < failing;
        auto* job = new ToolJob(i, fails, watch);
        keep(
            controller->enqueueJob(job, QStringLiteral("Job %1").arg(i), JobController::kIconDefault, true, isBlocking),
            isBlocking);
    }
    if (!weights.isEmpty()) {
        auto* sequence = new SequenceWithProgress;
        int index = count;
        for (unsigned weight : weights)
            sequence->addJob(ThreadWeaver::JobPointer(new ToolJob(index++, false, watch)), weight);
        keep(controller->enqueueJob(sequence, QStringLiteral("Sequence")), false);
    }

    if (dequeueAfter >= 0)
        QTimer::singleShot(dequeueAfter, [&] { trigger(*map, "DequeueAllJobs"); });
    if (cancelAfter >= 0)
        QTimer::singleShot(cancelAfter, [&] {
            watch.cancelledAll();
            trigger(*map, "CancelAllJobs");
        });

    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] { printLine(snapshot(*map)); });
    report.start(100);

    QElapsedTimer clock;
    clock.start();
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if ((handlesDone == enqueued && listOf(*map, "AllJobs").isEmpty()) || clock.elapsed() > 60000)
            app.quit();
    });
    check.start(5);
    app.exec();

    printLine(snapshot(*map));
    const QStringList allJobs = listOf(*map, "AllJobs");
    QJsonObject summary;
    summary.insert("enqueued", enqueued);
    summary.insert("done", done);
    summary.insert("handlesDone", handlesDone);
    summary.insert("failed", failed);
    summary.insert("blockingViolations", watch.violations());
    summary.insert("allJobs", QJsonArray::fromStringList(allJobs));
    summary.insert("jobError", QString::fromUtf8(controller->jobError()));
    printLine(QJsonObject { { "summary", summary } });
    const bool allLeft = handlesDone == enqueued && allJobs.isEmpty();
    handles.clear();
    controller.reset();
    return allLeft ? 0 : 1;
}
