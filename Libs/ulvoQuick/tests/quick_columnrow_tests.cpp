// The column view's rows on their own: item data fetched in place or on a
// thread pool after a delay, the newest fetch for the row's index winning,
// and rows that are re-targeted or destroyed while their jobs wait.
#include "testsupport/testlistmodel.h"
#include "testsupport/waituntil.h"
#include "ulvoquickcolumnviewrow.h"
#include "ulvoquickcolumnviewrowrunner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThreadPool>

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace
{

constexpr int kTitle = Qt::UserRole + 1;

bool processUntil(const std::function<bool()>& condition)
{
    return testsupport::waitUntil([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

QString title(int id)
{
    return QStringLiteral("title %1").arg(id);
}

struct Fixture {
    explicit Fixture(int rows, bool threadSafe = true)
    {
        model.setThreadSafeReads(threadSafe);
        model.reset(rows);
        pool.setMaxThreadCount(8);
    }
    ~Fixture() { pool.waitForDone(); }

    std::unique_ptr<ulvoQuickColumnViewRow> row(int delay, bool background = true)
    {
        auto made = std::make_unique<ulvoQuickColumnViewRow>(nullptr, background ? &pool : nullptr);
        made->setModel(&model);
        made->setFetchDelay(delay);
        return made;
    }

    testsupport::TestListModel model;
    QThreadPool pool;
};

} // namespace

TEST(QuickColumnRow, InPlaceTheDataIsThereBeforeSetIndexReturns)
{
    Fixture f(10);
    const auto row = f.row(0, false);
    row->setIndex(5);
    EXPECT_TRUE(row->isValid());
    EXPECT_EQ(row->getStringData(kTitle), title(5));
    EXPECT_EQ(row->getStringData(kTitle + 7), QString()) << "an absent role reads empty";
    EXPECT_FALSE(row->getBoolData(kTitle + 7));
    EXPECT_EQ(row->getIntData(kTitle + 7), 0);
    EXPECT_EQ(row->dataForRole(QStringLiteral("title")).toString(), title(5));
    EXPECT_EQ(f.model.readsOffThread(), 0);
}

TEST(QuickColumnRow, ADelayedFetchArrivesAfterItsDelay)
{
    Fixture f(10);
    const auto row = f.row(100);
    QElapsedTimer clock;
    clock.start();
    row->setIndex(5);
    EXPECT_FALSE(row->isValid());
    // Not before the delay, however the machine is loaded.
    while (clock.elapsed() < 50) {
        QCoreApplication::processEvents();
        ASSERT_FALSE(row->isValid()) << clock.elapsed() << " ms";
    }
    ASSERT_TRUE(processUntil([&] { return row->isValid(); }));
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_EQ(row->getStringData(kTitle), title(5));
    EXPECT_GT(f.model.readsOffThread(), 0);
}

TEST(QuickColumnRow, ARetargetedRowEndsWithTheNewIndexData)
{
    for (const int delay : { 0, 20, -1 }) {
        Fixture f(10);
        const auto row = f.row(delay);
        row->setIndex(5);
        row->setIndex(6);
        ASSERT_TRUE(processUntil([&] { return row->isValid(); })) << delay;
        EXPECT_EQ(row->getStringData(kTitle), title(6)) << delay;
        f.pool.waitForDone();
        QCoreApplication::processEvents();
        EXPECT_EQ(row->getStringData(kTitle), title(6)) << delay << ": a late result of 5 is ignored";
    }
}

TEST(QuickColumnRow, TheNewestGenerationForTheIndexWins)
{
    Fixture f(10);
    const auto row = f.row(0, false);
    row->setIndex(3);
    const struct {
        std::vector<RowRunnerResults> results;
        QString expected;
    } cases[] = {
        { { { 1, { { kTitle, "one" } }, 3 }, { 2, { { kTitle, "two" } }, 3 } }, "two" },
        { { { 2, { { kTitle, "two" } }, 3 }, { 1, { { kTitle, "one" } }, 3 } }, "two" },
        { { { 2, { { kTitle, "first" } }, 3 }, { 2, { { kTitle, "second" } }, 3 } }, "first" },
        { { { 5, { { kTitle, "other row" } }, 4 }, { 1, { { kTitle, "mine" } }, 3 } }, "mine" },
        { { { 0, { { kTitle, "never" } }, 3 } }, title(3) },
    };
    for (const auto& c : cases) {
        for (const RowRunnerResults& result : c.results)
            row->addRunnerResult(result);
        row->onNewData();
        EXPECT_EQ(row->getStringData(kTitle), c.expected);
        row->addRunnerResult({ 1, f.model.itemData(f.model.index(3, 0)), 3 });
        row->onNewData();
    }
}

TEST(QuickColumnRow, AnIndexPastTheEndFetchesNothing)
{
    Fixture f(4);
    for (const bool background : { false, true }) {
        const auto row = f.row(0, background);
        row->setIndex(4);
        f.pool.waitForDone();
        QCoreApplication::processEvents();
        EXPECT_FALSE(row->isValid());
        EXPECT_TRUE(row->rowData().isEmpty());
    }
}

TEST(QuickColumnRow, AResetRowHoldsNothing)
{
    Fixture f(10);
    const auto row = f.row(0, false);
    row->setIndex(2);
    row->setIsCurrentRow(true);
    row->setIsSelectedRow(true);
    row->reset();
    EXPECT_EQ(row->index(), -1);
    EXPECT_FALSE(row->isValid() || row->isCurrentRow() || row->isSelectedRow() || row->isVisible());
    EXPECT_TRUE(row->rowData().isEmpty());
}

TEST(QuickColumnRow, RandomDelaysLieBetween16And256MsInSteps)
{
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int delay = RowRunner::delayFor(-1);
        ASSERT_GE(delay, 16);
        ASSERT_LE(delay, 256);
        ASSERT_EQ(delay % 16, 0);
        seen.insert(delay);
    }
    EXPECT_EQ(seen.size(), 16u);
    EXPECT_EQ(RowRunner::delayFor(0), 0);
    EXPECT_EQ(RowRunner::delayFor(100), 100);
}

TEST(QuickColumnRow, DestroyingARowInItsDelayReturnsAtOnce)
{
    for (const bool started : { true, false }) {
        Fixture f(10);
        f.pool.setMaxThreadCount(1);
        // With the pool's only thread busy, the row's job stays queued.
        std::atomic<bool> release { false };
        if (!started) {
            f.pool.start([&] {
                while (!release.load())
                    QThread::msleep(1);
            });
        }
        auto row = f.row(60000);
        row->setIndex(5);
        if (started) {
            ASSERT_TRUE(processUntil([&] { return f.pool.activeThreadCount() == 1; }));
        }
        QElapsedTimer clock;
        clock.start();
        row.reset();
        EXPECT_LT(clock.elapsed(), 5000) << (started ? "sleeping job" : "queued job");
        release = true;
        f.pool.waitForDone();
    }
}

// Rows fetched by 8 pool threads while the GUI thread edits the model: every
// row ends with its row's current data (clean under ThreadSanitizer).
TEST(QuickColumnRow, ThreadSafeModelEditedWhilePoolThreadsFetch)
{
    Fixture f(200);
    std::vector<std::unique_ptr<ulvoQuickColumnViewRow>> rows;
    for (int i = 0; i < 32; ++i) {
        rows.push_back(f.row(i % 3));
        rows.back()->setIndex(i);
    }
    QRandomGenerator random(61);
    for (int round = 0; round < 300; ++round) {
        switch (round % 4) {
        case 0:
            f.model.insert(int(random.bounded(100)), 2);
            break;
        case 1:
            f.model.remove(int(random.bounded(100)), 2);
            break;
        case 2:
            f.model.set(int(random.bounded(32)), QStringLiteral("title"), QStringLiteral("edited %1").arg(round));
            break;
        default:
            f.model.move(int(random.bounded(50)), 3, 100 + int(random.bounded(50)));
            break;
        }
        auto& row = rows.at(random.bounded(int(rows.size())));
        row->setIndex(int(random.bounded(40)));
        row->updateData();
        QCoreApplication::processEvents();
    }
    for (auto& row : rows)
        row->updateData();
    ASSERT_TRUE(processUntil([&] {
        for (const auto& row : rows) {
            if (!row->isValid())
                return false;
        }
        return true;
    }));
    for (const auto& row : rows)
        EXPECT_EQ(row->getStringData(kTitle), f.model.value(row->index(), QStringLiteral("title")).toString());
    EXPECT_GT(f.model.readsOffThread(), 0);
}
