// Device adapters and their MIDI threads over real loopback ports, with
// documents the tests write: the order messages reach the device root in,
// consumption, which copy of a document loads, what stopping writes, and a
// flood of input against the bounded queue.
#include "assignments/controller.h"
#include "assignments/deviceadapter.h"

#include "devices/linux/midiloopback.h"
#include "devices/ulvodeviceidentifier.h"
#include "devices/ulvodevicemanager.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/logcapture.h"
#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>

using namespace ulvoAssignments;

namespace
{

constexpr const char* kLoggingDevice = R"(import QtQml 2.15
QtObject {
    property string deviceInfo: "Pad v1"
    property list<QtObject> controls
    property bool useGlobalShift: false
    property int numberOfLayers: 0
    function note(timestamp, channel, note, velocity) {
        console.warn("note " + channel + " " + note + " " + velocity)
        return velocity > 0
    }
    function cc(timestamp, channel, controller, value) {
        console.warn("cc " + channel + " " + controller + " " + value)
        return false
    }
}
)";

constexpr const char* kReportingAssignments = R"(import ulvoAssignments 1.0
MidiAssignment {
    onReceived: console.warn("assignments " + message)
}
)";

ulvo::refptr<StateMap> makeMap()
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    return map;
}

// Ages a file: its modification time `secondsAgo` seconds back.
void age(const QString& path, int secondsAgo)
{
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << qPrintable(path);
}

timespec modified(const QString& path)
{
    struct stat info {
    };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << qPrintable(path);
    return info.st_mtim;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A mapping root over the device manager; loopback ports appear as
// identified devices with adapters whose documents come from `presets`
// and `user`.
struct LoopbackRig {
    LoopbackRig()
        : map(makeMap())
    {
        presets.write("KnownDevices.xml", "<KnownDevices></KnownDevices>");
        manager = ulvo::refptr<ulvoDeviceManager>(new ulvoDeviceManager(nullptr, true));
        identifier
            = std::make_unique<ulvoDeviceIdentifier>(manager.get(), presets.file("KnownDevices.xml").toStdString());
        client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", map.get(), false));
    }
    ~LoopbackRig() { finish(); }

    // The root made (documents written before), and the adapter of `name`.
    Midi::DeviceAdapter* plug(const std::string& name, const QStringList& importPaths = {})
    {
        controller = ulvo::refptr<Controller>(new Controller(identifier.get(), { presets.path() }, user.path(),
            client.get(), "Assignments", map.get(), true, AssignmentsPreferences(map.get()), {}, importPaths));
        loopback = ulvoMidi::MidiLoopback::create(name);
        Midi::DeviceAdapter* adapter = nullptr;
        EXPECT_TRUE(testsupport::pumpUntil(
            [&] { return (adapter = controller->adapter(name)) != nullptr; }, std::chrono::seconds(10)));
        if (adapter) {
            EXPECT_TRUE(
                testsupport::pumpUntil([adapter] { return adapter->thread() && adapter->thread()->waitForQueued(); },
                    std::chrono::seconds(10)));
        }
        return adapter;
    }
    void finish()
    {
        if (!controller)
            return;
        controller->prepareExit();
        controller->cleanForDestruction(true);
        controller = {};
        loopback.reset();
    }
    std::string text(const std::string& path) const
    {
        const ulvo::refptr<Property> property = map->findProperty(path);
        return property && property->translator() ? property->translator()->string().toStdString() : std::string();
    }

    testsupport::TempFolder presets;
    testsupport::TempFolder user;
    ulvo::refptr<StateMap> map;
    ulvo::refptr<ulvoDeviceManager> manager;
    std::unique_ptr<ulvoDeviceIdentifier> identifier;
    ulvo::refptr<RefcountedStateNode> client;
    ulvo::refptr<Controller> controller;
    std::shared_ptr<ulvoMidi::MidiLoopback> loopback;
};

QStringList warningsStartingWith(const testsupport::LogCapture& log, const QStringList& prefixes)
{
    QStringList found;
    for (const testsupport::LogCapture::Entry& entry : log.entries())
        for (const QString& prefix : prefixes)
            if (entry.text.startsWith(prefix))
                found.append(entry.text);
    return found;
}

} // namespace

TEST(MidiDeviceAdapter, TheDeviceRootSeesMessagesInOrderAndMayConsumeThem)
{
    LoopbackRig rig;
    rig.presets.write("Pad_Device.qml", kLoggingDevice);
    rig.presets.write("Pad_Assignments.qml", kReportingAssignments);
    testsupport::LogCapture log;
    Midi::DeviceAdapter* adapter = rig.plug("Pad");
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->absolutePropertyPath(""), "/Client/Assignments/Pad");
    ASSERT_TRUE(rig.loopback->inject({ 0x90, 0x3C, 0x7F, 0x80, 0x3C, 0x00, 0xB0, 0x07, 0x40 }));
    const QStringList prefixes { "note ", "cc ", "assignments " };
    const bool arrived = testsupport::pumpUntil(
        [&] { return warningsStartingWith(log, prefixes).size() >= 5; }, std::chrono::seconds(10));
    if (!arrived)
        for (const testsupport::LogCapture::Entry& entry : log.entries())
            ADD_FAILURE() << entry.category.toStdString() << ": " << entry.text.toStdString();
    ASSERT_TRUE(arrived);
    // The note on is consumed; the note off and the control change go on.
    EXPECT_EQ(warningsStartingWith(log, prefixes),
        (QStringList { "note 0 60 127", "note 0 60 0", "assignments 0x80 0x3c 0x00 ", "cc 0 7 64",
            "assignments 0xb0 0x07 0x40 " }));
    EXPECT_EQ(adapter->numberOfReceivedMessages(), 3);
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return rig.text("/Client/Assignments/Pad/DeviceInfo") == "Pad v1"; }, std::chrono::seconds(5)));
    EXPECT_EQ(rig.text("/Client/Assignments/Pad/DeviceName"), "Pad");
}

TEST(MidiDeviceAdapter, TheNewestCopyWinsAndTheWorkingDirectoryIsNeverRead)
{
    LoopbackRig rig;
    rig.presets.write("Pad_Assignments.qml", kReportingAssignments);
    rig.user.write("Pad_Assignments.qml", kReportingAssignments);
    age(rig.user.file("Pad_Assignments.qml"), 100);
    testsupport::TempFolder cwd;
    cwd.write("Pad_Device.qml", kLoggingDevice);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    Midi::DeviceAdapter* adapter = rig.plug("Pad");
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->thread()->assignmentsUrl(), QUrl::fromLocalFile(rig.presets.file("Pad_Assignments.qml")));
    EXPECT_EQ(adapter->thread()->deviceUrl(), QUrl("qrc:/ulvoAssignments/DefaultDevice.qml"));
    // Equal times: the user's copy.
    age(rig.user.file("Pad_Assignments.qml"), 0);
    age(rig.presets.file("Pad_Assignments.qml"), 0);
    const timespec now = modified(rig.user.file("Pad_Assignments.qml"));
    timespec times[2] = { now, now };
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(rig.presets.file("Pad_Assignments.qml")).constData(), times, 0), 0);
    EXPECT_EQ(adapter->assignmentPath(true), QUrl::fromLocalFile(rig.user.file("Pad_Assignments.qml")));
    EXPECT_EQ(adapter->assignmentPath(false), QUrl::fromLocalFile(rig.presets.file("Pad_Assignments.qml")));
    QDir::setCurrent(before);
}

TEST(MidiDeviceAdapter, StoppingWritesTheDeviceThenTheAssignmentsAndKeepsWhatDoesNotParse)
{
    LoopbackRig rig;
    rig.presets.write("Pad_Device.qml", kLoggingDevice);
    rig.presets.write("Pad_Assignments.qml", kReportingAssignments);
    Midi::DeviceAdapter* adapter = rig.plug("Pad");
    ASSERT_NE(adapter, nullptr);
    rig.finish();
    const QString device = rig.user.file("Pad_Device.qml");
    const QString assignments = rig.user.file("Pad_Assignments.qml");
    ASSERT_TRUE(QFile::exists(device));
    ASSERT_TRUE(QFile::exists(assignments));
    const timespec deviceTime = modified(device);
    const timespec assignmentsTime = modified(assignments);
    EXPECT_TRUE(deviceTime.tv_sec < assignmentsTime.tv_sec
        || (deviceTime.tv_sec == assignmentsTime.tv_sec && deviceTime.tv_nsec <= assignmentsTime.tv_nsec));
    EXPECT_TRUE(contents(assignments).contains("MidiAssignment {"));

    // A user's copy that does not parse is the newest and stays as it is;
    // the one that parses and was not edited is not rewritten either.
    const QByteArray broken = "import ulvoAssignments 1.0\n// mine\nMidiAssignment { x 5 }\n";
    rig.user.write("Pad_Assignments.qml", broken);
    const QByteArray ownDevice = QByteArray(kLoggingDevice) + "// my comment\n";
    rig.user.write("Pad_Device.qml", ownDevice);
    testsupport::LogCapture log;
    adapter = rig.plug("Pad");
    ASSERT_NE(adapter, nullptr);
    EXPECT_TRUE(log.contains("Parsing failed:"));
    rig.finish();
    EXPECT_EQ(contents(rig.user.file("Pad_Assignments.qml")), broken);
    EXPECT_EQ(contents(rig.user.file("Pad_Device.qml")), ownDevice);
}

TEST(MidiDeviceAdapter, AnAssignmentsRootOfAnotherTypeIsMalformed)
{
    LoopbackRig rig;
    rig.presets.write(
        "Pad_Assignments.qml", "import QtQuick 2.12\nItem {\n    Timer { interval: 5; running: true }\n}\n");
    testsupport::LogCapture log;
    Midi::DeviceAdapter* adapter = rig.plug("Pad");
    ASSERT_NE(adapter, nullptr);
    EXPECT_TRUE(log.contains("Malformed Assignment file, root was not of type MidiAssignmentItem"));
    EXPECT_EQ(adapter->thread()->assignmentItem(), nullptr);
    {
        // QtQuick items and a running Timer live on the MIDI thread's engine.
        const std::lock_guard<std::recursive_mutex> lock(adapter->thread()->mutex());
        Qml::Object* document = adapter->thread()->assignmentObject();
        ASSERT_NE(document, nullptr);
        QObject* root = document->getObject(document->root());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->metaObject()->className(), QByteArray("QQuickItem"));
        EXPECT_EQ(root->thread(), adapter->thread());
    }
    // Re-made after an edit of either document, the root still routes no MIDI.
    for (const char* document : { "Assignment", "Device" }) {
        const std::string path = std::string("/Client/Assignments/Pad/") + document + "/UpdateNode";
        auto* update = dynamic_cast<StringTranslator*>(rig.map->getProperty(path)->translator().get());
        ASSERT_NE(update, nullptr) << path;
        update->setString("Root");
        ASSERT_TRUE(testsupport::pumpUntil([&] { return adapter->thread()->waitForQueued(); }));
        EXPECT_EQ(adapter->thread()->assignmentItem(), nullptr) << "after an edit of the " << document;
    }
}

TEST(MidiDeviceAdapter, NamesWithSpacesQuotesAndUmlauts)
{
    LoopbackRig rig;
    const std::string name = "My \"Pad\" \xC3\xBC 2";
    const QString prefix = QString::fromUtf8("My_\"Pad\"_\xC3\xBC_2");
    rig.presets.write(prefix + "_Device.qml", kLoggingDevice);
    rig.presets.write(prefix + "_Assignments.qml", kReportingAssignments);
    Midi::DeviceAdapter* adapter = rig.plug(name);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->thread()->deviceUrl(), QUrl::fromLocalFile(rig.presets.file(prefix + "_Device.qml")));
    EXPECT_EQ(adapter->thread()->objectName(), QString::fromLatin1("Midi Thread (My \"Pad\" \xC3\xBC 2)"));
    rig.finish();
    EXPECT_TRUE(QFile::exists(rig.user.file(prefix + "_Assignments.qml")));
}

TEST(MidiDeviceAdapter, AFloodOfInputStaysInItsBoundedQueue)
{
    LoopbackRig rig;
    rig.presets.write("Pad_Device.qml", kLoggingDevice);
    Midi::DeviceAdapter* adapter = rig.plug("Pad");
    ASSERT_NE(adapter, nullptr);
    constexpr int kMessages = 100000;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kMessages * 3);
    for (int i = 0; i < kMessages; ++i) {
        bytes.push_back(0xB0);
        bytes.push_back(static_cast<std::uint8_t>(i % 128));
        bytes.push_back(0x01);
    }
    testsupport::LogCapture log;
    ASSERT_TRUE(rig.loopback->inject(bytes));
    float highest = 0.0f;
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            highest = std::max(highest, adapter->queueStatus());
            return adapter->numberOfReceivedMessages() + adapter->thread()->numberOfDroppedMessages() == kMessages;
        },
        std::chrono::seconds(60)));
    EXPECT_LE(highest, 1.001f);
    EXPECT_GT(adapter->thread()->numberOfDroppedMessages(), 0);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return adapter->queueStatus() == 0.0f; }, std::chrono::seconds(10)));
}

TEST(MidiDeviceAdapter, ScriptsPropertiesLiveUnderCustom)
{
    LoopbackRig rig;
    Midi::DeviceAdapter* adapter = rig.plug("Pad");
    ASSERT_NE(adapter, nullptr);
    const ulvo::refptr<Property> text = adapter->createProperty("Mode", StringTranslator::kStateType);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->path(), "/Client/Assignments/Pad/Custom/Mode");
    EXPECT_EQ(text->stateType(), StringTranslator::kStateType);
    EXPECT_NE(adapter->createProperty("Mode", StringTranslator::kStateType), nullptr);
    EXPECT_EQ(adapter->createProperty("Mode", 3), nullptr);
    EXPECT_EQ(adapter->createProperty("a/b", StringTranslator::kStateType), nullptr);
}

// A mapping script imports a module of the folders the program hands the
// mapping root (its own "qml" folder); without them the module is not found.
TEST(MidiDeviceAdapter, AScriptImportsWhatTheProgramShipsInItsQmlFolder)
{
    testsupport::TempFolder shipped;
    shipped.write("ShippedThings/qmldir", "module ShippedThings\nGreeter 1.0 Greeter.qml\n");
    shipped.write("ShippedThings/Greeter.qml", "import QtQml 2.15\nQtObject { property string greeting: \"hello\" }\n");
    constexpr const char* kGreetingDevice = R"(import QtQml 2.15
import ShippedThings 1.0
QtObject {
    property string deviceInfo: "Pad v1"
    property list<QtObject> controls
    property bool useGlobalShift: false
    property int numberOfLayers: 0
    property QtObject greeter: Greeter {}
    function note(timestamp, channel, note, velocity) {
        console.warn("greeting " + greeter.greeting)
        return true
    }
}
)";
    for (const bool handed : { true, false }) {
        LoopbackRig rig;
        rig.presets.write("Pad_Device.qml", kGreetingDevice);
        rig.presets.write("Pad_Assignments.qml", kReportingAssignments);
        testsupport::LogCapture log;
        Midi::DeviceAdapter* adapter = rig.plug("Pad", handed ? QStringList { shipped.path() } : QStringList {});
        ASSERT_NE(adapter, nullptr);
        if (handed) {
            ASSERT_TRUE(rig.loopback->inject({ 0x90, 0x3C, 0x7F }));
            EXPECT_TRUE(testsupport::pumpUntil(
                [&] { return warningsStartingWith(log, { "greeting " }) == QStringList { "greeting hello" }; },
                std::chrono::seconds(10)));
            EXPECT_EQ(adapter->thread()->deviceUrl(), QUrl::fromLocalFile(rig.presets.file("Pad_Device.qml")));
        } else {
            // The script does not load: its engine says which module it misses.
            EXPECT_TRUE(testsupport::pumpUntil(
                [&] {
                    for (const testsupport::LogCapture::Entry& entry : log.entries())
                        if (entry.text.contains(QLatin1String("ShippedThings")))
                            return true;
                    return false;
                },
                std::chrono::seconds(10)));
        }
    }
}
