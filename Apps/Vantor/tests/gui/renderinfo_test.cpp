// The frame-time meter: recording allocates nothing, batches are handed over
// whole, and reports reach the categories that are enabled for info.
#include "guitestsupport.h"

#include "VantorLogging.h"
#include "gui/FrameTimeRecorder.h"
#include "gui/QuickWindowRenderInfo.h"

#include "ulvo/realtimescope.h"

#include <QLoggingCategory>
#include <QQuickView>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <limits>
#include <thread>

namespace
{

using guitest::waitFor;

TEST(FrameTimeRecorder, RecordingAllocatesNothingAndHandsOverWholeBatches)
{
    FrameTimeRecorder recorder(4);
    {
        ulvo::RealtimeScope scope;
        for (int i = 0; i < 10; ++i)
            recorder.record(double(i));
        EXPECT_EQ(scope.counts().allocations, 0);
        EXPECT_EQ(scope.counts().lockWaits, 0);
    }
    // Two batches full, the rest dropped until one is collected.
    EXPECT_EQ(recorder.dropped(), 2u);
    std::vector<double> batch;
    ASSERT_TRUE(recorder.takeFullBatch(batch));
    EXPECT_EQ(batch, (std::vector<double> { 0, 1, 2, 3 }));
    ASSERT_TRUE(recorder.takeFullBatch(batch));
    EXPECT_EQ(batch, (std::vector<double> { 4, 5, 6, 7 }));
    EXPECT_FALSE(recorder.takeFullBatch(batch));
    {
        ulvo::RealtimeScope scope;
        for (int i = 0; i < 4; ++i)
            recorder.record(10.0 + i);
        EXPECT_EQ(scope.counts().allocations, 0) << "the room of a collected batch is kept";
    }
    ASSERT_TRUE(recorder.takeFullBatch(batch));
    EXPECT_EQ(batch.front(), 10.0);
}

TEST(FrameTimeRecorder, FromAnotherThread)
{
    FrameTimeRecorder recorder(100);
    std::atomic<bool> done { false };
    std::thread renderer([&] {
        for (int i = 0; i < 100000; ++i)
            recorder.record(1.0);
        done = true;
    });
    std::size_t collected = 0;
    std::vector<double> batch;
    const auto collect = [&] {
        while (recorder.takeFullBatch(batch)) {
            EXPECT_EQ(batch.size(), 100u);
            collected += batch.size();
        }
    };
    while (!done.load()) {
        collect();
        std::this_thread::yield();
    }
    renderer.join();
    collect();
    // What was neither collected nor dropped waits in the batch being filled.
    EXPECT_LE(collected + recorder.dropped(), 100000u);
    EXPECT_GT(collected + recorder.dropped() + recorder.batchSize(), 100000u);
}

TEST(QuickWindowRenderInfo, TheReportLineHasTheTimeAndThePercentiles)
{
    const QString line = QuickWindowRenderInfo::reportText({ 4, 1, 3, 2, 5 });
    EXPECT_TRUE(
        QRegularExpression("^\\d\\d:\\d\\d:\\d\\d minimum: 1\\.00 \\| 5% percentile: 1\\.00 \\| average: 2\\.50 "
                           "\\| median: 3\\.00 \\| average/median: 0\\.83 \\| 95% percentile: 5\\.00 \\| "
                           "maximum: 5\\.00$")
            .match(line)
            .hasMatch())
        << line.toStdString();
}

class RenderInfoTest : public ::testing::Test
{
protected:
    void SetUp() override { QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software); }
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    // Draws frames until `done` holds.
    bool render(QQuickView& view, const std::function<bool()>& done)
    {
        view.resize(64, 64);
        view.show();
        QTimer frames;
        QObject::connect(&frames, &QTimer::timeout, &view, [&] { view.update(); });
        frames.start(1);
        return waitFor(done);
    }
    static int countOf(const testsupport::LogCapture& log, const char* category)
    {
        int count = 0;
        for (const auto& entry : log.entries())
            count += entry.category == QLatin1String(category) && entry.text.contains("95% percentile") ? 1 : 0;
        return count;
    }
};

TEST_F(RenderInfoTest, FrameToFrameTimesAreReportedAndRenderTimesOnlyWhenEnabled)
{
    testsupport::LogCapture log;
    QQuickView view;
    auto* meter = new QuickWindowRenderInfo(&view, 5);
    EXPECT_EQ(meter->parent(), &view);
    ASSERT_TRUE(render(view, [&] { return countOf(log, "ulvo.vantor.chrono.ui.frametoframetimes") >= 2; }))
        << log.captured().join("\n").toStdString();
    EXPECT_EQ(countOf(log, "ulvo.vantor.chrono.ui.framerendertimes"), 0);

    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.chrono.ui.framerendertimes.info=true"));
    ASSERT_TRUE(render(view, [&] { return countOf(log, "ulvo.vantor.chrono.ui.framerendertimes") >= 1; }))
        << log.captured().join("\n").toStdString();
}

TEST_F(RenderInfoTest, NoReportsWhenBothCategoriesAreOff)
{
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.chrono.ui.*.info=false"));
    testsupport::LogCapture log;
    QQuickView view;
    auto* meter = new QuickWindowRenderInfo(&view, 3);
    int frames = 0;
    QObject::connect(
        &view, &QQuickWindow::afterRendering, &view, [&] { ++frames; }, Qt::DirectConnection);
    ASSERT_TRUE(render(view, [&] { return frames >= 30; }));
    // Let the collection run over the full batches.
    QTest::qWait(3 * QuickWindowRenderInfo::kCollectIntervalMs);
    EXPECT_EQ(countOf(log, "ulvo.vantor.chrono.ui.frametoframetimes"), 0);
    EXPECT_EQ(countOf(log, "ulvo.vantor.chrono.ui.framerendertimes"), 0);
    EXPECT_NE(meter, nullptr);
}

} // namespace
