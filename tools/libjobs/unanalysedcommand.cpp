// libjobs unanalysed [--count] [--drive PATH]
// The tracks that have no analysis yet: of every library, as the analysis
// controller's job hands them to the analysis queue (which here only
// collects them), or of one drive's library. Prints "count: N" with
// --count, else one line per track: "ID PATH".
#include "libjobs/collection/getunanalyzedfilesofdevicejob.h"

#include "library/analysis/analysisqueue.h"
#include "library/analysis/analyzeunanalyzedfilesjob.h"
#include "library/track/itrackdatafactory.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "toolcommand.h"

#include <QFileInfo>

#include <iostream>
#include <mutex>

namespace
{

// What the job reported, from its worker thread.
struct Found {
    std::mutex mutex;
    std::vector<long long> ids;
    int count = 0;
};

void printFound(librarian::Librarian& library, Found& found, bool countOnly)
{
    const std::lock_guard<std::mutex> lock(found.mutex);
    if (countOnly) {
        std::cout << "count: " << found.count << '\n';
        return;
    }
    for (const long long id : found.ids) {
        const std::shared_ptr<librarian::Track> track = library.getTrackByUniversalId(id);
        std::cout << id << ' ' << (track ? track->getAbsoluteFilePath() : std::string()) << '\n';
    }
}

std::unique_ptr<Job> driveJob(
    ToolContext& context, const QString& drive, bool countOnly, const std::shared_ptr<Found>& found)
{
    const std::shared_ptr<librarian::Device> device
        = context.librarian->getDeviceByPath(QFileInfo(drive).absoluteFilePath().toStdString());
    if (!device) {
        std::cerr << "no drive at " << drive.toStdString() << '\n';
        return nullptr;
    }
    auto job = std::make_unique<GetUnanalyzedFilesOfDeviceJob>(device, countOnly);
    QObject::connect(job.get(), &GetUnanalyzedFilesOfDeviceJob::numberToAnalyze, [found](std::string, int count) {
        const std::lock_guard<std::mutex> lock(found->mutex);
        found->count = count;
    });
    QObject::connect(job.get(), &GetUnanalyzedFilesOfDeviceJob::tracksToAnalyze, [found](QVector<qint64> ids) {
        const std::lock_guard<std::mutex> lock(found->mutex);
        found->ids.assign(ids.begin(), ids.end());
    });
    return job;
}

std::unique_ptr<Job> libraryJob(ToolContext& context, const std::shared_ptr<Found>& found)
{
    // The queue receives the tracks but analyses none of them.
    const ulvo::refptr<AnalysisQueue> queue(new AnalysisQueue(1, context.librarian, nullptr));
    QObject::disconnect(queue.get(), &AnalysisQueue::addTracks, queue.get(), &AnalysisQueue::onAddTracks);
    QObject::connect(queue.get(), &AnalysisQueue::addTracks, [found](QVector<int64_t> ids, AnalysisQueue::Action) {
        const std::lock_guard<std::mutex> lock(found->mutex);
        found->ids.assign(ids.begin(), ids.end());
        found->count = ids.size();
    });
    auto job = std::make_unique<AnalyzeUnanalyzedFilesJob>(context.librarian, queue);
    // The job holds the queue weakly: the report keeps it alive.
    context.report = [queue] {};
    return job;
}

} // namespace

std::unique_ptr<Job> makeUnanalysed(ToolContext& context, const QStringList& given)
{
    QStringList arguments = given;
    const bool countOnly = arguments.removeAll(QStringLiteral("--count")) > 0;
    QString drive;
    if (arguments.size() == 2 && arguments[0] == QLatin1String("--drive"))
        drive = arguments[1];
    else if (!arguments.isEmpty())
        return nullptr;

    const auto found = std::make_shared<Found>();
    std::unique_ptr<Job> job
        = drive.isEmpty() ? libraryJob(context, found) : driveJob(context, drive, countOnly, found);
    if (!job)
        return nullptr;
    context.report = [library = context.librarian, found, countOnly, keep = context.report] {
        printFound(*library, *found, countOnly);
    };
    return job;
}
