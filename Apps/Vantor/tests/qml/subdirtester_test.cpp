// The sub-folder tester: an optimistic answer at once, the real one from a
// worker thread, late answers for old folders ignored.

#include "qml/VantorHasSubDirTester.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

namespace
{

using namespace std::chrono_literals;

class SubDirTesterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(folder.path()).mkpath("flat"));
        ASSERT_TRUE(QDir(folder.path()).mkpath("nested/inner"));
    }

    const testsupport::TempFolder folder;
    VantorHasSubDirTester tester;
    QSignalSpy hasSubDirChanges { &tester, &VantorHasSubDirTester::hasSubDirChanged };
    QSignalSpy pathChanges { &tester, &VantorHasSubDirTester::pathChanged };
};

TEST_F(SubDirTesterTest, AFolderReadsTrueAtOnceThenTheCheckedAnswer)
{
    tester.setPath(folder.file("flat"));
    EXPECT_TRUE(tester.hasSubDir());
    EXPECT_EQ(pathChanges.count(), 1);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !tester.hasSubDir(); }));
    EXPECT_EQ(hasSubDirChanges.count(), 2);

    tester.setPath(folder.file("nested"));
    testsupport::pumpFor(200ms);
    EXPECT_TRUE(tester.hasSubDir());
}

TEST_F(SubDirTesterTest, TheSamePathAgainStartsNothing)
{
    tester.setPath(folder.file("flat"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !tester.hasSubDir(); }));
    hasSubDirChanges.clear();
    pathChanges.clear();
    tester.setPath(folder.file("flat"));
    testsupport::pumpFor(100ms);
    EXPECT_EQ(hasSubDirChanges.count(), 0);
    EXPECT_EQ(pathChanges.count(), 0);
    EXPECT_FALSE(tester.hasSubDir());
}

TEST_F(SubDirTesterTest, AnEmptyPathIsFalseAtOnce)
{
    tester.setPath(folder.file("nested"));
    tester.setPath(QString());
    EXPECT_FALSE(tester.hasSubDir());
    testsupport::pumpFor(200ms);
    EXPECT_FALSE(tester.hasSubDir()) << "the cancelled check of the old folder changes nothing";
}

TEST_F(SubDirTesterTest, TheLateAnswerOfAnOldFolderIsIgnored)
{
    // The check of "flat" may finish before or after the path moves on; its
    // "false" must never reach the new folder's answer.
    tester.setPath(folder.file("flat"));
    tester.setPath(folder.file("nested"));
    testsupport::pumpFor(300ms);
    EXPECT_TRUE(tester.hasSubDir());
    for (int i = 0; i < hasSubDirChanges.count(); ++i)
        EXPECT_TRUE(hasSubDirChanges.at(i).at(0).toBool());
}

} // namespace
