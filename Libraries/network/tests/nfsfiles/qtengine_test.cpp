// Qt's file classes on network paths, between whole instances in a private
// network of the test's own: names, flags, listings and files of what B shares.
#include "nfspeersupport.h"

#include "network/nfs/ulvonfsqtadapter.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <thread>

namespace
{

using networktest::waitWithEvents;

TEST(QtEngineNames, Normalized)
{
    const struct {
        const char* name;
        const char* normalized;
        int components;
        const char* url;
    } cases[] = {
        { "net://", "/net:/", 0, "net://" },
        { "/net:/", "/net:/", 0, "net://" },
        { "/net:/0b/", "/net:/0b", 1, "net://0b" },
        { "net://0b/Stick/../Stick/a b.wav", "/net:/0b/Stick/a b.wav", 3, "net://0b/Stick/a%20b.wav" },
        { "/net:/0b//Stick/x:y", "/net:/0b/Stick/x:y", 3, "net://0b/Stick/x%3Ay" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ulvoNfsQtAdapter::Name name = ulvoNfsQtAdapter::normalize(QString::fromUtf8(c.name));
        EXPECT_EQ(name.normalized, QString::fromUtf8(c.normalized));
        EXPECT_EQ(name.components.size(), c.components);
        EXPECT_EQ(name.url.toString(QUrl::FullyEncoded), QString::fromUtf8(c.url));
    }
}

class QtEngineTest : public nfstest::SharingInstancesTest
{
protected:
    void SetUp() override
    {
        SharingInstancesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QDir(shared.path()).mkpath(QStringLiteral("Stick/Sets"));
        shared.write(QStringLiteral("Stick/one.wav"), QByteArray(10000, 'o'));
        adapter = std::make_unique<ulvoNfsQtAdapter>(a->nfs, std::dynamic_pointer_cast<ulvoNfsFileFactory>(a->factory));
        stick = QStringLiteral("/net:/") + b->exchange.uuid().toString(QUuid::WithoutBraces) + QStringLiteral("/Stick");
    }
    void TearDown() override
    {
        adapter.reset();
        SharingInstancesTest::TearDown();
    }

    // Qt's classes wait for the peer on the caller's thread: not this one,
    // whose events the test runs.
    template <class F> void onThread(F&& call)
    {
        std::thread worker(std::forward<F>(call));
        worker.join();
    }

    std::unique_ptr<ulvoNfsQtAdapter> adapter;
    QString stick;
};

TEST_F(QtEngineTest, InfosListingsAndFiles)
{
    onThread([&] {
        EXPECT_FALSE(QFileInfo(QStringLiteral("/net:/")).exists()) << "the list of peers has no info";
        const QFileInfo peer(stick.left(stick.lastIndexOf('/')));
        EXPECT_TRUE(peer.exists() && peer.isDir());
        EXPECT_EQ(peer.fileName(), b->exchange.uuid().toString(QUuid::WithoutBraces));
        const QFileInfo one(stick + "/one.wav");
        EXPECT_TRUE(one.exists());
        EXPECT_TRUE(one.isFile());
        EXPECT_EQ(one.size(), 10000);
        EXPECT_EQ(one.path(), stick);
        const QFileInfo missing(stick + "/none.wav");
        EXPECT_FALSE(missing.exists());

        QStringList all;
        QDirIterator entries(stick, QDir::AllEntries);
        while (entries.hasNext())
            all.append(QFileInfo(entries.next()).fileName());
        EXPECT_EQ(all, QStringList({ ".", "..", "Sets", "one.wav" }));
        EXPECT_EQ(QDir(stick).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList({ "one.wav" }));

        QFile file(stick + "/one.wav");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray(10000, 'o'));
        file.close();

        EXPECT_FALSE(QFile::remove(stick + "/one.wav"));
        EXPECT_FALSE(QFile::rename(stick + "/one.wav", stick + "/two.wav"));
        EXPECT_FALSE(QDir(stick).mkdir(QStringLiteral("New")));
    });
    EXPECT_EQ(QDir(shared.file("Stick")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
        QStringList({ "Sets", "one.wav" }));

    // Appending writes at the end, write only truncates. Each file stays
    // open until its bytes are on B's disk: a sync is not answered, and the
    // release of a closed file may reach B over another of the service's
    // connections before the pages do.
    const auto onDisk = [&] {
        QFile file(shared.file(QStringLiteral("Stick/one.wav")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const struct {
        QIODevice::OpenMode mode;
        QByteArray expected;
    } writes[] = {
        { QIODevice::Append, QByteArray(10000, 'o') + "end" },
        { QIODevice::WriteOnly, "end" },
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(int(w.mode));
        QFile file(stick + "/one.wav");
        onThread([&] {
            ASSERT_TRUE(file.open(w.mode));
            EXPECT_EQ(file.write("end"), 3);
            EXPECT_TRUE(file.flush());
        });
        EXPECT_TRUE(waitWithEvents([&] { return onDisk() == w.expected; })) << onDisk().size();
        onThread([&] { file.close(); });
    }
}

} // namespace
