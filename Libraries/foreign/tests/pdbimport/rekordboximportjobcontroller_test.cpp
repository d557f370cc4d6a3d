// The import controller on real drives and a real job controller: requests
// held and replayed in order, the stored counter deciding what is offered,
// imports one after the other, and an aborted import that stores nothing.
#include "drivefixture.h"

#include "foreign/rekordboximportjobcontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "testsupport/sox.h"
#include "testsupport/pumpuntil.h"

#include <QCoreApplication>
#include <QSignalSpy>

namespace
{

using pdbimporttest::DriveFixture;
using pdbimporttest::Export;

class ImportController : public DriveFixture
{
protected:
    void SetUp() override
    {
        DriveFixture::SetUp();
        if (!testsupport::haveSox())
            GTEST_SKIP() << "sox is not installed";
        makeFiles();
        writeExport({});
        jobs = ulvo::refptr<JobController>(new JobController(nullptr, map.get()));
        controller = ulvo::refptr<RekordBoxImportJobController>(new RekordBoxImportJobController(
            nullptr, map.get(), librarian, nullptr, ulvo::weakptr<JobController>(jobs.get())));
        controller->setImportArtwork(false);
    }
    void TearDown() override
    {
        controller.reset();
        jobs.reset();
        DriveFixture::TearDown();
    }

    // Waits until `count` requests were answered; the offered paths in order.
    QStringList answered(QSignalSpy& answers, QSignalSpy& offers, int count)
    {
        EXPECT_TRUE(testsupport::pumpUntil([&] { return answers.count() >= count; }, std::chrono::seconds(20)));
        QStringList paths;
        for (const QList<QVariant>& offer : offers)
            paths.append(offer.at(0).toString());
        return paths;
    }

    ulvo::refptr<JobController> jobs;
    ulvo::refptr<RekordBoxImportJobController> controller;
};

TEST_F(ImportController, HeldRequestsReplayInOrderAndAStoredCounterIsNotOfferedAgain)
{
    QDir(roots.path()).mkpath(QStringLiteral("Empty"));
    const QString empty = roots.file(QStringLiteral("Empty"));
    QSignalSpy offers(controller.get(), &RekordBoxImportJobController::requestChanged);
    QSignalSpy answers(controller.get(), &RekordBoxImportJobController::requestAnswered);
    EXPECT_TRUE(controller->queueNotifications());
    controller->request(drive());
    controller->request(empty);
    controller->request(drive());
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.count(), 0) << "held while queueing is on";
    controller->setQueueNotifications(false);
    EXPECT_EQ(answered(answers, offers, 3), (QStringList { drive(), empty, drive() }))
        << "a never imported drive and one without a readable export are offered";
    EXPECT_FALSE(controller->wasRekordBoxDatabaseImportedBefore(drive()));

    QSignalSpy finished(controller.get(), &RekordBoxImportJobController::finished);
    QSignalSpy states(controller.get(), &RekordBoxImportJobController::jobStateChanged);
    controller->start(drive());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return states.count() >= 2; }, std::chrono::seconds(60)));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(controller->lastImportReadCounter(drive()), 41);
    EXPECT_TRUE(controller->wasRekordBoxDatabaseImportedBefore(drive()));
    EXPECT_DOUBLE_EQ(controller->progress(), 0.0);
    EXPECT_TRUE(controller->progressMessage().isEmpty());

    offers.clear();
    answers.clear();
    controller->request(drive());
    EXPECT_TRUE(answered(answers, offers, 1).isEmpty()) << "the same export is not offered again";
    Export rewritten;
    rewritten.counter = 43;
    writeExport(rewritten);
    controller->request(drive());
    EXPECT_EQ(answered(answers, offers, 2), QStringList { drive() });
}

TEST_F(ImportController, TwoStartsRunOneAfterTheOther)
{
    QSignalSpy states(controller.get(), &RekordBoxImportJobController::jobStateChanged);
    QSignalSpy finished(controller.get(), &RekordBoxImportJobController::finished);
    controller->start(drive());
    controller->start(drive());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return states.count() >= 4; }, std::chrono::seconds(60)));
    QList<bool> running;
    for (const QList<QVariant>& state : states) {
        running.append(state.at(0).toBool());
        EXPECT_EQ(state.at(1).toString(), drive());
    }
    EXPECT_EQ(running, (QList<bool> { true, false, true, false }));
    EXPECT_EQ(finished.count(), 2);
}

TEST_F(ImportController, AnAbortedOrFailedImportStoresNothing)
{
    for (const bool abort : { true, false }) {
        QSignalSpy states(controller.get(), &RekordBoxImportJobController::jobStateChanged);
        QSignalSpy finished(controller.get(), &RekordBoxImportJobController::finished);
        QSignalSpy progress(controller.get(), &RekordBoxImportJobController::progressChanged);
        controller->setAbortInForTest(abort ? 2 : 0);
        controller->setFailInForTest(abort ? 0 : 3);
        controller->start(drive());
        ASSERT_TRUE(testsupport::pumpUntil([&] { return states.count() >= 2; }, std::chrono::seconds(60)));
        EXPECT_EQ(finished.count(), 0) << abort;
        EXPECT_EQ(controller->lastImportReadCounter(drive()), 0) << abort;
        EXPECT_DOUBLE_EQ(controller->progress(), 0.0) << abort;
        EXPECT_EQ(sql("m.db", "SELECT COUNT(*) FROM Track"), "0") << abort;
    }
}

} // namespace
