// The script root's services as scripts call them (files in a temporary
// folder, wrappers over a real state tree) and the position items over a
// real record ring.
#include "scriptstestsupport.h"

#include "state/bindings/qobjproperty.h"
#include "state/bindings/qthreadawareproperty.h"

#include "testsupport/tempfolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

using ulvoAssignments::Midi::PositionItem;
using ulvoAssignments::Midi::PositionRecord;
using ulvoAssignments::Midi::ScriptRoot;

namespace
{

quint32 pythonCrc(const QString& file)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
        { QStringLiteral("-c"), QStringLiteral("import sys,zlib;print(zlib.crc32(open(sys.argv[1],'rb').read()))"),
            file });
    EXPECT_TRUE(python.waitForFinished(30000));
    return python.readAllStandardOutput().trimmed().toUInt();
}

QByteArray counting(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) % 251);
    return bytes;
}

} // namespace

TEST(ScriptRoot, PacksFileSlicesIntoSevenBitGroups)
{
    testsupport::TempFolder folder;
    QByteArray first(49, '\0');
    first[0] = '\xff';
    const QString file = folder.write("slice.bin", first + counting(49));
    ScriptRoot root(nullptr, nullptr, {});
    struct Case {
        qint64 position;
        qint64 length;
        int characters;
    };
    // 48 is refused without opening; 49 bytes are 56 groups; a slice past
    // the end packs what was read: 10 bytes are 12 groups (the last 3 bits).
    for (const Case& c : { Case { 0, 0, 0 }, Case { 0, 48, 0 }, Case { 0, 49, 168 }, Case { 0, 98, 336 },
             Case { 88, 49, 36 }, Case { 98, 49, 0 } })
        EXPECT_EQ(root.get7BitDataFromFile(file, c.position, c.length).size(), c.characters)
            << c.position << "+" << c.length;
    const QString packed = root.get7BitDataFromFile(file, 0, 49);
    EXPECT_TRUE(packed.startsWith("7f 01 00 00 ")) << packed.toStdString();
    EXPECT_TRUE(packed.endsWith("00 "));
    EXPECT_EQ(root.get7BitDataFromFile(folder.file("missing.bin"), 0, 49), "");
    EXPECT_EQ(ulvoAssignments::Midi::packSevenBit(QByteArray(1, '\x80')), "00 01 ");
}

TEST(ScriptRoot, ChecksumsReadsAndWritesFiles)
{
    testsupport::TempFolder folder;
    ScriptRoot root(nullptr, nullptr, {});
    // Exactly one block, then an empty read: the whole file's CRC.
    for (int size : { 4096, 5000, 1 }) {
        const QString file = folder.write(QStringLiteral("crc%1.bin").arg(size), counting(size));
        EXPECT_EQ(root.getCrcFromFile(file), pythonCrc(file)) << size;
    }
    EXPECT_EQ(root.getCrcFromFile(folder.write("empty.bin", {})), 0u);
    EXPECT_EQ(root.getCrcFromFile(folder.file("missing.bin")), 0u);

    EXPECT_EQ(root.readFromFile(folder.file("missing.txt")), "Couldn't find " + folder.file("missing.txt"));
    EXPECT_EQ(root.readFromFile(folder.write("nul.txt", QByteArray("before\0after", 12))), "before");
    EXPECT_TRUE(root.writeToFile(folder.file("out.txt"), QStringLiteral("grüße")));
    EXPECT_EQ(root.readFromFile(folder.file("out.txt")), QStringLiteral("grüße"));
    EXPECT_EQ(root.fileSize(folder.file("out.txt")), 7);
    EXPECT_EQ(root.fileSize(folder.file("missing.txt")), 0);
    EXPECT_TRUE(root.fileExists(folder.path()));
    EXPECT_FALSE(root.writeToFile(folder.file("no/such/folder/out.txt"), QStringLiteral("x")));

    root.setExitCode(7);
    EXPECT_EQ(root.exitCode(), 7);
    EXPECT_EQ(ScriptRoot::processExitCode(), 7);
    root.setExitCode(0);
    EXPECT_EQ(root.colorToVector(QColor(255, 0, 51, 10)), QVector3D(1.0f, 0.0f, 0.2f));
}

TEST(ScriptRoot, ListsFoldersWithFiltersRecursivelyAndStaysInsideTheFolder)
{
    testsupport::TempFolder folder;
    testsupport::TempFolder outside;
    folder.write("b.qml", "");
    folder.write("a.txt", "");
    folder.write("sub/c.qml", "");
    outside.write("secret.qml", "");
    ASSERT_TRUE(QFile::link(outside.path(), folder.file("link")));
    ScriptRoot root(nullptr, nullptr, {});
    const QString base = folder.path() + "/";

    EXPECT_EQ(root.entryList(folder.path(), { "*.qml" }, false), QStringList({ base + "b.qml" }));
    EXPECT_EQ(root.entryList(folder.path(), {}, false).join(" ").toStdString(),
        // "." and ".." as the folder and its parent.
        QStringList({ folder.path(), QFileInfo(folder.path()).absolutePath(), base + "a.txt", base + "b.qml",
                        base + "link", base + "sub" })
            .join(" ")
            .toStdString());
    // Sub-folders first, each folder's own entries after them; the link out
    // of the folder is listed as an entry but never entered.
    EXPECT_EQ(root.entryList(folder.path(), { "*.qml" }, true).join(" ").toStdString(),
        QStringList({ base + "sub/c.qml", base + "b.qml" }).join(" ").toStdString());
    EXPECT_EQ(root.entryList(QUrl::fromLocalFile(folder.path()), { "*.qml" }, true).size(), 2);
    EXPECT_EQ(root.entryList(QUrl(folder.path()), { "s*" }, false), QStringList({ base + "sub" }));
    EXPECT_TRUE(root.entryList(folder.file("missing"), {}, true).isEmpty());
    EXPECT_TRUE(root.entryList(QUrl("qrc:/ulvoAssignments"), { "Default*.qml" }, false).size() == 2);
}

TEST(ScriptRoot, WrapsExistingPropertiesOnlyAndCachesTheWrappers)
{
    scriptstest::LibraryRig rig;
    scriptstest::fader(*rig.map, "/Engine/x");
    ScriptRoot& root = *rig.root;
    EXPECT_EQ(root.getProperty("Engine/x"), nullptr);
    EXPECT_EQ(root.getProperty("/Engine/missing"), nullptr);
    EXPECT_FALSE(rig.map->propertyExists("/Engine/missing"));
    QThreadAwareProperty* wrapper = root.getProperty("/Engine/x");
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(root.getProperty("/Engine/x"), wrapper);
    EXPECT_EQ(wrapper->thread(), root.thread());
    QObjProperty* plain = root.getThreadUnawareProperty("/Engine/x");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(root.getThreadUnawareProperty("/Engine/x"), plain);
    EXPECT_EQ(root.getThreadUnawareProperty("Engine/x"), nullptr);
    EXPECT_EQ(root.createProperty("Mine", 0), nullptr); // no device adapter
}

namespace
{

struct Ring {
    explicit Ring(StateMap& map, const std::string& path = "/Private/Deck1/MidiSamplePosition")
        : property(map.registerProperty(path, LockFreeRingBufferTranslator::createInitialState(48 * 512), true))
    {
    }
    void write(double start, double end, double duration, double time)
    {
        const PositionRecord record { start, end, start * 2, end * 2, duration, time };
        ASSERT_TRUE(dynamic_cast<LockFreeRingBufferTranslator*>(property->translator().get())
                        ->buffer()
                        ->write(&record, sizeof record));
    }
    ulvo::refptr<Property> property;
};

} // namespace

TEST(PositionItem, InterpolatesTheRecordThatHoldsNow)
{
    ulvo::refptr<StateMap> map = scriptstest::makeMap();
    Ring ring(*map);
    PositionItem item(ring.property);
    ring.write(0, 100, 1.0, 10.0);
    ring.write(100, 200, 1.0, 11.0);
    item.update(10.25);
    EXPECT_FLOAT_EQ(item.currentPosition(), 25.0f);
    EXPECT_FLOAT_EQ(item.currentSlipPosition(), 50.0f);
    // Exactly at a record's end: that record with f = 1, not passed.
    item.update(11.0);
    EXPECT_FLOAT_EQ(item.currentPosition(), 100.0f);
    item.update(11.5);
    EXPECT_FLOAT_EQ(item.currentPosition(), 150.0f);
    EXPECT_EQ(item.pendingCount(), 2u); // the last passed record stays at the head
    // Past every record: the last end position.
    item.update(20.0);
    EXPECT_FLOAT_EQ(item.currentPosition(), 200.0f);
    EXPECT_FLOAT_EQ(item.currentSlipPosition(), 400.0f);
    EXPECT_EQ(item.pendingCount(), 1u);
}

TEST(PositionItem, ABacklogOfMoreThanAHundredRecordsJumpsToTheLastPosition)
{
    ulvo::refptr<StateMap> map = scriptstest::makeMap();
    Ring ring(*map);
    PositionItem item(ring.property);
    ring.write(0, 10, 1.0, 0.0);
    item.update(0.5); // walked: last position 10 once passed
    item.update(5.0);
    EXPECT_FLOAT_EQ(item.currentPosition(), 10.0f);
    // Records in the future stay pending; 101 of them, then one more.
    for (int i = 0; i < 100; ++i)
        ring.write(1000 + i, 1001 + i, 1.0, 100.0 + i);
    item.update(5.0);
    EXPECT_EQ(item.pendingCount(), 101u);
    ring.write(5000, 5001, 1.0, 500.0);
    ring.write(6000, 6001, 1.0, 600.0);
    item.update(5.0);
    EXPECT_EQ(item.pendingCount(), 0u);
    // The remaining record waits for the next call.
    item.update(600.5);
    EXPECT_FLOAT_EQ(item.currentPosition(), 6000.5f);
}

TEST(PositionItem, ItemsOverOneRingEachSeeTheWholeStream)
{
    ulvo::refptr<StateMap> map = scriptstest::makeMap();
    Ring ring(*map);
    PositionItem first(ring.property);
    PositionItem second(ring.property);
    first.update(0.0);
    second.update(0.0);
    ring.write(0, 100, 1.0, 10.0);
    first.update(10.5);
    ring.write(100, 200, 1.0, 11.0);
    first.update(11.5);
    second.update(10.5);
    EXPECT_FLOAT_EQ(first.currentPosition(), 150.0f);
    EXPECT_FLOAT_EQ(second.currentPosition(), 50.0f);

    // A property that is no ring, or none at all, leaves the item as it was.
    PositionItem none(nullptr);
    none.update(1.0);
    EXPECT_EQ(none.currentPosition(), 0.0f);
    PositionItem notRing(scriptstest::fader(*map, "/Test/Fader", 0.5f));
    notRing.update(1.0);
    EXPECT_EQ(notRing.currentPosition(), 0.0f);
}

TEST(PositionItem, TheScriptRootMakesItemsOverRegisteredPathsOnly)
{
    scriptstest::LibraryRig rig;
    Ring ring(*rig.map);
    QObject* item = rig.root->createPositionItem("/Private/Deck1/MidiSamplePosition");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->parent(), rig.root.get());
    QObject* missing = rig.root->createPositionItem("/Private/Deck9/MidiSamplePosition");
    EXPECT_FALSE(rig.map->propertyExists("/Private/Deck9/MidiSamplePosition"));
    rig.root->destroyPositionItem(missing);
    rig.root->destroyPositionItem(nullptr);
    ring.write(0, 100, 1.0, 0.0);
    // From a script, with the host clock far beyond the record.
    rig.load("import QtQuick 2.0\nQtObject { property var item: null }");
    rig.object->setProperty("item", QVariant::fromValue(item));
    rig.run("item.update()");
    EXPECT_FLOAT_EQ(rig.run("item.currentPosition()").toFloat(), 100.0f);
}

TEST(ScriptRoot, QuitGoesThroughTheMainThreadAndTheQuitProperty)
{
    scriptstest::LibraryRig rig;
    // The client's quit switch, handed to the root as the mapping root hands it.
    const ulvo::refptr<Property> quit = rig.map->registerProperty(
        "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "No", "Yes", false), true);
    ScriptRoot root(rig.map.get(), nullptr, QStringLiteral("/Client/Assignments/Pad"), quit);
    auto* toggle = dynamic_cast<TwoStateTranslator*>(quit->translator().get());
    QuitReasonWriter::resetReason();
    // quit() is quit(Poweroff, false): the orderly way through the switch.
    root.quit();
    EXPECT_FALSE(toggle->state()); // queued to the main thread
    QCoreApplication::processEvents();
    EXPECT_TRUE(toggle->state());
    EXPECT_EQ(QuitReasonWriter::currentReason(), QuitReasons::Poweroff);

    // Forced: the event loop ends at once, the property is left alone.
    toggle->toggle(false);
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, [&root] { root.quit(QuitReasons::TestApp, true); });
    QElapsedTimer timer;
    timer.start();
    loop.exec();
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(toggle->state());
    EXPECT_EQ(QuitReasonWriter::currentReason(), QuitReasons::TestApp);
    QuitReasonWriter::resetReason();
}
