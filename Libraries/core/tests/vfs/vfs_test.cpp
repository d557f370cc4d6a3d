// The packed file system over packages that vfspack makes: reads through
// QFile in every pattern, the merged tree through QFileInfo and
// QDirIterator, refused writes, bad packages, and readers beside loads.
#include "ulvo/vfs.h"

#include "testsupport/besideprogram.h"
#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#ifndef ULVO_VFSPACK_PATH
#error "ULVO_VFSPACK_PATH must name the vfspack tool"
#endif

namespace
{

QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = static_cast<char>(random.bounded(256));
    return bytes;
}

// Runs vfspack; its standard output.
QByteArray vfspack(const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_VFSPACK_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    if (exitCode)
        *exitCode = process.exitCode();
    else
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return process.readAllStandardOutput();
}

class VfsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_sample = randomBytes(70001, 7);
        m_source.write("Sounds/Kick.wav", m_sample);
        m_source.write("Sounds/Hats/open.wav", randomBytes(5000, 8));
        m_source.write("Devices/ZX/KnownDevices.xml", "<devices/>");
        m_source.write("Empty/.keep", QByteArray());
        m_other.write("sounds/Snare.wav", randomBytes(333, 9));
        m_other.write("sounds/kick.wav", "second");
    }

    QString pack(const testsupport::TempFolder& source, const QString& name, bool scramble)
    {
        const QString out = m_packages.file(name);
        QStringList arguments { "pack", source.path(), out };
        if (scramble)
            arguments << "--scramble";
        vfspack(arguments);
        return out;
    }

    testsupport::TempFolder m_source;
    testsupport::TempFolder m_other;
    testsupport::TempFolder m_packages;
    QByteArray m_sample;
};

TEST_F(VfsTest, EntriesReadAsTheirSourceInEveryPattern)
{
    for (const bool scramble : { false, true }) {
        SCOPED_TRACE(scramble ? "scrambled" : "plain");
        const QString package = pack(m_source, scramble ? "s.vfsb" : "p.vfsb", scramble);
        QFile raw(package);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        EXPECT_EQ(raw.read(4), scramble ? QByteArray("vfsx") : QByteArray("vfsb"));
        // Scrambled contents are not stored as they are.
        EXPECT_EQ(raw.readAll().contains(m_sample.left(64)), !scramble);

        const ulvo::refptr<ulvoVfs> vfs(new ulvoVfs);
        const ulvoVfsFileEngineHandler handler(vfs);
        ASSERT_TRUE(vfs->loadVfsFile(package.toUtf8().constData()));

        QFile whole(QStringLiteral("vfs:/Sounds/Kick.wav"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        EXPECT_EQ(whole.pos(), 0);
        EXPECT_EQ(whole.size(), m_sample.size());
        EXPECT_EQ(whole.readAll(), m_sample);
        EXPECT_EQ(whole.read(10), QByteArray());

        QFile bytes(QStringLiteral("/vfs:/sounds/KICK.WAV"));
        ASSERT_TRUE(bytes.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        QByteArray byByte;
        char c = 0;
        while (bytes.read(&c, 1) == 1)
            byByte.append(c);
        EXPECT_EQ(byByte, m_sample);

        for (const int block : { 37, 39 }) {
            QFile blocks(QStringLiteral("vfs:/Sounds//./Kick.wav"));
            ASSERT_TRUE(blocks.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
            QByteArray read;
            for (QByteArray part; !(part = blocks.read(block)).isEmpty();)
                read.append(part);
            EXPECT_EQ(read, m_sample) << block;
        }

        QFile seeking(QStringLiteral("vfs:/Sounds/Kick.wav"));
        ASSERT_TRUE(seeking.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        for (const qint64 at : { 12345LL, 1LL, 69990LL, 38LL, 0LL }) {
            ASSERT_TRUE(seeking.seek(at));
            EXPECT_EQ(seeking.read(77), m_sample.mid(static_cast<int>(at), 77)) << at;
        }
        EXPECT_TRUE(seeking.seek(m_sample.size()));
        EXPECT_FALSE(seeking.seek(m_sample.size() + 1));
        EXPECT_EQ(seeking.read(5), QByteArray());

        QFile other(QStringLiteral("vfs:/Sounds/Hats/open.wav"));
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        EXPECT_EQ(other.readAll(), randomBytes(5000, 8));
    }
}

TEST_F(VfsTest, TwoPackagesMergeWithoutRegardToCase)
{
    const QString first = pack(m_source, "a.vfsb", false);
    const QString second = pack(m_other, "b.vfsb", true);
    const ulvo::refptr<ulvoVfs> vfs(new ulvoVfs);
    const ulvoVfsFileEngineHandler handler(vfs);
    ASSERT_TRUE(vfs->loadVfsFile(first.toUtf8().constData()));
    ASSERT_TRUE(vfs->loadVfsFile(second.toUtf8().constData()));
    EXPECT_TRUE(vfs->loadVfsFile(second.toUtf8().constData()));

    QStringList names;
    QDirIterator it(QStringLiteral("vfs:/sounds"), QDir::AllEntries | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        names << it.fileName() + (it.fileInfo().isDir() ? "/" : "");
    }
    // One folder spelled as the first package spells it; folders first,
    // then files in load order, a file both hold listed twice.
    EXPECT_EQ(names, QStringList({ "Hats/", "Kick.wav", "Snare.wav", "kick.wav" }));
    EXPECT_EQ(*vfs->list(QStringLiteral("")), QStringList({ "Devices", "Empty", "Sounds" }));

    // The package loaded first serves a file both hold.
    QFile kick(QStringLiteral("vfs:/SOUNDS/kick.wav"));
    ASSERT_TRUE(kick.open(QIODevice::ReadOnly));
    EXPECT_EQ(kick.readAll(), m_sample);
    QFile snare(QStringLiteral("vfs:/Sounds/snare.wav"));
    ASSERT_TRUE(snare.open(QIODevice::ReadOnly));
    EXPECT_EQ(snare.readAll(), randomBytes(333, 9));

    // The same through the tool.
    EXPECT_EQ(vfspack({ "cat", first, second, "vfs:/sounds/SNARE.wav" }), randomBytes(333, 9));
    const QByteArray listing = vfspack({ "ls", first, second, "Sounds" });
    EXPECT_EQ(listing,
        QByteArray("vfs:/Sounds/Hats/\nvfs:/Sounds/Hats/open.wav\nvfs:/Sounds/Kick.wav\nvfs:/Sounds/Snare.wav\n"
                   "vfs:/Sounds/kick.wav\n"));
}

TEST_F(VfsTest, InfosNamesAndRefusedWrites)
{
    const QString package = pack(m_source, "a.vfsb", false);
    const ulvo::refptr<ulvoVfs> vfs(new ulvoVfs);
    const ulvoVfsFileEngineHandler handler(vfs);
    ASSERT_TRUE(vfs->loadVfsFile(package.toUtf8().constData()));

    const QFileInfo file(QStringLiteral("vfs:/Devices/ZX/KnownDevices.xml"));
    EXPECT_TRUE(file.exists());
    EXPECT_TRUE(file.isFile());
    EXPECT_FALSE(file.lastModified().isValid());
    EXPECT_EQ(file.fileName(), "KnownDevices.xml");
    EXPECT_EQ(file.path(), "vfs:/Devices/ZX");
    EXPECT_TRUE(QFileInfo(QStringLiteral("vfs:/")).isDir());
    EXPECT_TRUE(QFileInfo(QStringLiteral("vfs:/devices/zx/")).isDir());
    EXPECT_FALSE(QFileInfo(QStringLiteral("vfs:/Devices/ZX/Missing.xml")).exists());
    EXPECT_FALSE(QFileInfo(QStringLiteral("vfs:/Nothing/here")).exists());
    // One component below the root is a folder or nothing.
    EXPECT_EQ(vfs->entryType("Sounds"), ulvoVfs::Directory);
    EXPECT_EQ(vfs->entryType("Sounds/Kick.wav"), ulvoVfs::File);
    EXPECT_EQ(vfs->entryType("Kick.wav"), ulvoVfs::None);
    // Climbing above the root stays at the root.
    EXPECT_TRUE(QFileInfo(QStringLiteral("vfs:/../Sounds/Kick.wav")).isFile());

    for (const QIODevice::OpenMode mode :
        { QIODevice::OpenMode(QIODevice::WriteOnly), QIODevice::OpenMode(QIODevice::ReadWrite),
            QIODevice::OpenMode(QIODevice::Append), QIODevice::WriteOnly | QIODevice::Truncate }) {
        QFile f(QStringLiteral("vfs:/Sounds/Kick.wav"));
        EXPECT_FALSE(f.open(mode)) << mode;
    }
    EXPECT_FALSE(QFile::remove(QStringLiteral("vfs:/Sounds/Kick.wav")));
    EXPECT_FALSE(QFile::rename(QStringLiteral("vfs:/Sounds/Kick.wav"), QStringLiteral("vfs:/Sounds/K.wav")));
    EXPECT_FALSE(QDir(QStringLiteral("vfs:/Sounds")).mkdir(QStringLiteral("New")));
    EXPECT_TRUE(QFileInfo(QStringLiteral("vfs:/Sounds/Kick.wav")).exists());
    EXPECT_FALSE(QFile(QStringLiteral("vfs:/Sounds/Missing.wav")).open(QIODevice::ReadOnly));
}

TEST_F(VfsTest, WatchedFoldersLoadTheirPackagesAndRefuseOthers)
{
    testsupport::TempFolder content;
    const ulvo::refptr<ulvoVfs> vfs(new ulvoVfs);
    const ulvoVfsFileEngineHandler handler(vfs);
    EXPECT_FALSE(vfs->watchPath(""));
    EXPECT_FALSE(vfs->watchPath(content.file("missing").toUtf8().constData()));

    vfspack({ "pack", m_source.path(), content.file("Upper.VFSB"), "--scramble" });
    vfspack({ "pack", m_other.path(), content.file("other.bin") });
    content.write("short.vfsb", "vf");
    QByteArray corrupt = QByteArray("vfsb") + QByteArray(16, '\0') + "xxxx" + QByteArray(4, '\0');
    content.write("corrupt.vfsb", corrupt);
    {
        testsupport::LogCapture log;
        ASSERT_TRUE(vfs->watchPath(content.path().toUtf8().constData()));
        EXPECT_TRUE(log.contains("ulvo.vfs: bool ulvoVfsPrivate::loadVfsFile(const char *) Path \""
            + content.file("short.vfsb") + "\" is not a vfsb files"))
            << log.captured().join('\n').toStdString();
        EXPECT_TRUE(log.contains("Found corrupt vfsb, index hdr was not vfsi! File \"" + content.file("corrupt.vfsb")
            + "\" will not be used"));
    }
    EXPECT_TRUE(QFileInfo(QStringLiteral("vfs:/Sounds/Kick.wav")).isFile());
    // Another name is never scanned, though it loads when named.
    EXPECT_FALSE(QFileInfo(QStringLiteral("vfs:/Sounds/Snare.wav")).exists());
    EXPECT_TRUE(vfs->loadVfsFile(content.file("other.bin").toUtf8().constData()));
    EXPECT_TRUE(QFileInfo(QStringLiteral("vfs:/Sounds/Snare.wav")).exists());
    EXPECT_FALSE(vfs->loadVfsFile(content.file("short.vfsb").toUtf8().constData()));

    // A package added later is loaded once the folder's change is seen.
    testsupport::TempFolder later;
    later.write("Late/one.txt", "late");
    vfspack({ "pack", later.path(), content.file("late.vfsb") });
    vfs->scanPath(content.path());
    QFile late(QStringLiteral("vfs:/late/ONE.txt"));
    ASSERT_TRUE(late.open(QIODevice::ReadOnly));
    EXPECT_EQ(late.readAll(), "late");
}

// A file opened before its package is replaced keeps reading the bytes it
// was indexed from; a rescan serves the new package.
TEST_F(VfsTest, AReplacedPackageNeverServesNewBytesUnderTheOldIndex)
{
    testsupport::TempFolder content;
    const QString path = content.file("p.vfsb");
    vfspack({ "pack", m_source.path(), path });
    const ulvo::refptr<ulvoVfs> vfs(new ulvoVfs);
    const ulvoVfsFileEngineHandler handler(vfs);
    ASSERT_TRUE(vfs->watchPath(content.path().toUtf8().constData()));

    testsupport::TempFolder changed;
    const QByteArray fresh = randomBytes(900, 99);
    changed.write("Sounds/Kick.wav", fresh);
    const QString next = m_packages.file("next.vfsb");
    vfspack({ "pack", changed.path(), next });
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::copy(next, path));

    QFile old(QStringLiteral("vfs:/Sounds/Kick.wav"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), m_sample);
    vfs->scanPath(content.path());
    QFile now(QStringLiteral("vfs:/Sounds/Kick.wav"));
    ASSERT_TRUE(now.open(QIODevice::ReadOnly));
    EXPECT_EQ(now.readAll(), fresh);
    EXPECT_FALSE(QFileInfo(QStringLiteral("vfs:/Devices")).exists());
}

// Records that point back at themselves, lying counts, entries outside the
// file and deep nesting are refused as corrupt, quickly.
TEST(VfsPackageIndex, LyingAndLoopingPackagesAreRefused)
{
    const auto le = [](qint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<char>((static_cast<quint32>(v) >> (8 * i)) & 0xff);
        return b;
    };
    const QByteArray head = QByteArray("vfsb") + QByteArray(16, '\0') + "vfsi";
    // A folder "a" whose sub-folder table is the top-level table itself.
    const QByteArray loop = head + le(1) + le(1) + "a" + le(28) + le(1) + le(-1) + le(0);
    // A count far beyond what the file holds.
    const QByteArray lying = head + le(1) + le(1) + "a" + le(28) + le(100000000) + le(-1) + le(0);
    // A file entry passing the end.
    const QByteArray outside
        = head + le(1) + le(1) + "a" + le(-1) + le(0) + le(49) + le(1) + le(1) + "f" + le(0) + le(1000);
    const QByteArray negative = head + le(-5);
    ulvoVfsPackageIndex index;
    for (const QByteArray& bytes : { loop, lying, outside, negative })
        EXPECT_EQ(ulvoVfsFormat::readIndex(bytes, index), ulvoVfsFormat::ReadResult::CorruptIndex);

    // Nesting past the limit: each folder's table follows its record.
    QByteArray deep = head + le(1);
    for (int depth = 0; depth < 80; ++depth)
        deep += le(1) + "d" + le(deep.size() + 21) + le(1) + le(-1) + le(0);
    deep += le(1) + "d" + le(-1) + le(0) + le(-1) + le(0);
    EXPECT_EQ(ulvoVfsFormat::readIndex(deep, index), ulvoVfsFormat::ReadResult::CorruptIndex);
    EXPECT_TRUE(index.root.subdirectories.empty());

    // Fewer than 80 levels read.
    QByteArray fine = head + le(1);
    for (int depth = 0; depth < 30; ++depth)
        fine += le(1) + "d" + le(fine.size() + 21) + le(1) + le(-1) + le(0);
    fine += le(1) + "d" + le(-1) + le(0) + le(-1) + le(0);
    EXPECT_EQ(ulvoVfsFormat::readIndex(fine, index), ulvoVfsFormat::ReadResult::Ok);
}

// Mutated packages: each is refused, or read with every entry inside it.
TEST_F(VfsTest, MutatedPackagesAreRefusedOrReadInsideTheirBytes)
{
    // A small package, so that mutations hit its index often.
    QFile file(pack(m_other, "m.vfsb", true));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    ASSERT_LT(original.size(), 1000);
    QRandomGenerator random(2027);
    const auto started = std::chrono::steady_clock::now();
    int refused = 0;
    int read = 0;
    for (int round = 0; round < 100000; ++round) {
        QByteArray bytes = original;
        const int edits = 1 + static_cast<int>(random.bounded(4));
        for (int e = 0; e < edits; ++e)
            bytes[static_cast<int>(random.bounded(bytes.size()))] = static_cast<char>(random.bounded(256));
        if (random.bounded(8) == 0)
            bytes.truncate(static_cast<int>(random.bounded(bytes.size())));
        ulvoVfsPackageIndex index;
        const ulvoVfsFormat::ReadResult result = ulvoVfsFormat::readIndex(bytes, index);
        if (result != ulvoVfsFormat::ReadResult::Ok) {
            ++refused;
            EXPECT_TRUE(index.root.subdirectories.empty());
            continue;
        }
        ++read;
        std::vector<const ulvoVfsPackageDir*> open { &index.root };
        while (!open.empty()) {
            const ulvoVfsPackageDir* dir = open.back();
            open.pop_back();
            for (const ulvoVfsPackageEntry& entry : dir->files)
                ASSERT_LE(qint64(entry.offset) + entry.size, bytes.size());
            for (const ulvoVfsPackageDir& sub : dir->subdirectories)
                open.push_back(&sub);
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));

    // Through the loader: a refused package warns and adds nothing.
    testsupport::TempFolder content;
    const ulvo::refptr<ulvoVfs> vfs(new ulvoVfs);
    for (int round = 0; round < 50; ++round) {
        QByteArray bytes = original;
        bytes[28 + static_cast<int>(random.bounded(40))] = static_cast<char>(0x7f);
        const QString path = content.write(QString::number(round) + ".vfsb", bytes);
        ulvoVfsPackageIndex index;
        if (ulvoVfsFormat::readIndex(bytes, index) == ulvoVfsFormat::ReadResult::Ok)
            continue;
        testsupport::LogCapture log;
        const std::int64_t before = vfs->entryCount();
        EXPECT_TRUE(vfs->loadVfsFile(path.toUtf8().constData()));
        EXPECT_EQ(vfs->entryCount(), before);
        EXPECT_TRUE(log.contains("Found corrupt vfsb, index hdr was not vfsi! File"));
    }
}

// Readers on four threads while the owning thread loads more packages.
TEST_F(VfsTest, ReadersRunBesideLoads)
{
    const QString first = pack(m_source, "first.vfsb", true);
    std::vector<QString> more;
    for (int i = 0; i < 12; ++i) {
        testsupport::TempFolder source;
        source.write("Sounds/Extra" + QString::number(i) + "/x.wav", randomBytes(100 + i, 100 + i));
        source.write("Pack" + QString::number(i) + "/y.bin", "y");
        more.push_back(pack(source, "more" + QString::number(i) + ".vfsb", i % 2 == 0));
    }
    const ulvo::refptr<ulvoVfs> vfs(new ulvoVfs);
    const ulvoVfsFileEngineHandler handler(vfs);
    ASSERT_TRUE(vfs->loadVfsFile(first.toUtf8().constData()));
    std::atomic<bool> stop { false };
    std::atomic<int> failures { 0 };
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            while (!stop.load()) {
                QFile kick(QStringLiteral("vfs:/Sounds/Kick.wav"));
                if (!kick.open(QIODevice::ReadOnly) || kick.readAll() != m_sample)
                    ++failures;
                QDirIterator it(QStringLiteral("vfs:/Sounds"), QDir::AllEntries | QDir::NoDotAndDotDot);
                while (it.hasNext())
                    (void)it.next();
            }
        });
    testsupport::TempFolder content;
    for (const QString& package : more) {
        ASSERT_TRUE(QFile::copy(package, content.file(QFileInfo(package).fileName())));
        vfs->scanPath(content.path());
    }
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(QFileInfo(QStringLiteral("vfs:/sounds/extra11/x.wav")).isFile());
}

} // namespace
