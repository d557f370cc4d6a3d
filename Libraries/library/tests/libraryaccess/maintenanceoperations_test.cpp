// The runner's clean-up of the libraries and its subfolder test.
#include "listoperationstestsupport.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/libraryaccess/maintenanceoperationbodies.h"

#include <QDir>
#include <QFile>

using namespace libraryaccesstest;

TEST_F(ListLibraryFixture, CleanupOfEveryLibrary)
{
    addTrack("a.mp3");
    const auto receiver = run([&](ListResultReceiver* r) {
        AsynchronousLibrarianRunner::cleanupDatabasesInParallel(librarian, { r, &ListResultReceiver::onBool });
    });
    EXPECT_TRUE(receiver.flag);
    EXPECT_EQ(query("m.db", "SELECT count(*) FROM Track"), "1");
    EXPECT_FALSE(ulvoLibraryAccess::_cleanupDatabasesInParallel({}));
}

TEST(SubdirectoryTest, OnlyVisibleFoldersCount)
{
    QTemporaryDir root;
    const QDir dir(root.path());
    for (const char* folder : { "files", "hidden/.secret", "visible/sub", "both/.h", "both/v" })
        ASSERT_TRUE(dir.mkpath(folder));
    QFile file(dir.filePath("files/a.mp3"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const struct {
        QString path;
        bool expected;
    } cases[] = {
        { dir.filePath("files"), false },
        { dir.filePath("hidden"), false },
        { dir.filePath("visible"), true },
        { dir.filePath("both"), true },
        { dir.filePath("visible/sub"), false },
        { dir.filePath("missing"), false },
        { dir.filePath("files/a.mp3"), false },
        { QString(), false },
    };
    for (const auto& c : cases) {
        const auto result = ulvoLibraryAccess::_hasSubdirectories(c.path);
        EXPECT_EQ(result.first, c.path);
        EXPECT_EQ(result.second, c.expected) << c.path.toStdString();
    }
}

TEST(SubdirectoryTest, DeliversThePairAndKeepsTheFuture)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("sub"));
    ListResultReceiver receiver;
    QFuture<QPair<QString, bool>> future
        = AsynchronousLibrarianRunner::hasSubdirectories(root.path(), { &receiver, &ListResultReceiver::onFolder });
    EXPECT_TRUE(pumpUntil([&] { return receiver.results.calls == 1; }));
    EXPECT_EQ(receiver.results.folder, qMakePair(root.path(), true));
    future.waitForFinished();
    EXPECT_EQ(future.result(), qMakePair(root.path(), true));
    EXPECT_TRUE(pumpUntil([] { return ulvoUtils::future::liveForwarderCount() == 0; }));
}
