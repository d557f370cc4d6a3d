// The service's face: observers in order, the ejection vote, the supported
// mask, the answers about unknown paths; a burst of observers coming and
// going while votes run.
#include "devices/ulvodevicehotplugger.h"

#include "devices/testing/hotplugrecorder.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waituntil.h"

#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaType>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace
{

using Hot = ulvoDeviceHotPlugger;
using testsupport::HotPlugRecorder;

Hot::Options quiet()
{
    Hot::Options options;
    options.watchSystem = false;
    return options;
}

// Votes as it is told and notes that it was asked.
class Voter : public ulvoDeviceHotPluggerObserver
{
public:
    Voter(std::vector<int>& asked, int id, bool yes)
        : m_asked(asked)
        , m_id(id)
        , m_yes(yes)
    {
    }
    void notifyDeviceChanged(int, const QString&) override { m_asked.push_back(-m_id); }
    bool notifyDeviceEjectionRequested(const QString&) override
    {
        m_asked.push_back(m_id);
        if (onVote)
            onVote();
        return m_yes;
    }
    std::function<void()> onVote;

private:
    std::vector<int>& m_asked;
    int m_id;
    bool m_yes;
};

TEST(HotPlugService, NotifiesInOrderOfRegistrationAndVotesWithEveryObserver)
{
    Hot plugger(quiet());
    EXPECT_TRUE(plugger.notifyObserversDeviceEjectionRequested(QStringLiteral("/media/u/A")));
    std::vector<int> asked;
    Voter first(asked, 1, false), second(asked, 2, true), third(asked, 3, true);
    for (Voter* voter : { &first, &second, &third })
        ASSERT_TRUE(plugger.addObserver(voter));
    EXPECT_FALSE(plugger.addObserver(&second));

    plugger.notifyObservers(ulvoDeviceHotPluggerObserver::kStorageDeviceAdded, QStringLiteral("/media/u/A"));
    EXPECT_EQ(asked, (std::vector<int> { -1, -2, -3 }));
    asked.clear();
    // A "no" does not stop the vote.
    EXPECT_FALSE(plugger.notifyObserversDeviceEjectionRequested(QStringLiteral("/media/u/A")));
    EXPECT_EQ(asked, (std::vector<int> { 1, 2, 3 }));
    asked.clear();

    // An observer that removes itself ends the vote there.
    second.onVote = [&]() { plugger.removeObserver(&second); };
    Voter fourth(asked, 4, false);
    plugger.addObserver(&fourth);
    EXPECT_FALSE(plugger.notifyObserversDeviceEjectionRequested(QStringLiteral("/media/u/A")));
    EXPECT_EQ(asked, (std::vector<int> { 1, 2 }));
    for (Voter* voter : { &first, &third, &fourth })
        plugger.removeObserver(voter);
}

TEST(HotPlugService, SupportedMaskNetworkTypesAndUnknownPaths)
{
    Hot plugger(quiet());
    const unsigned all[] = { 0, Hot::kMsDos, Hot::kExFat, Hot::kNtfs, Hot::kHfs, Hot::kAfpFs, Hot::kSmbFs, Hot::kApfs };
    for (unsigned type : all)
        EXPECT_TRUE(plugger.isSupportedFileSystemType(type)) << type;
    HotPlugRecorder observer;
    plugger.addObserver(&observer);
    plugger.setSupportedFileSystemTypes(Hot::kFat32AndExFat);
    EXPECT_EQ(plugger.supportedFileSystemTypes(), 6u);
    for (unsigned type : all)
        EXPECT_EQ(plugger.isSupportedFileSystemType(type), type == Hot::kMsDos || type == Hot::kExFat) << type;
    for (unsigned type : all)
        EXPECT_EQ(Hot::isNetworkFileSystem(type), type == 32 || type == 64) << type;

    const QString nowhere = QStringLiteral("/media/nobody/Nothing/a.mp3");
    EXPECT_EQ(plugger.deviceName(nowhere), QString());
    EXPECT_EQ(plugger.deviceType(nowhere), Hot::Unknown);
    EXPECT_EQ(plugger.fileSystemType(nowhere), 0u);
    EXPECT_EQ(plugger.fileSizeLimit(nowhere), 9223372036854775807LL);
    EXPECT_FALSE(plugger.isEjectable(nowhere));
    EXPECT_FALSE(plugger.isReadOnly(nowhere));
    EXPECT_EQ(plugger.deviceSlot(nowhere), QString());
    // No drive: false at once, and nothing is told.
    EXPECT_FALSE(plugger.unmount(nowhere));
    EXPECT_FALSE(plugger.unmount(QString()));
    plugger.removeObserver(&observer);
    EXPECT_TRUE(observer.events().isEmpty()) << observer.events().join('|').toStdString();
    EXPECT_NE(QMetaType::type("ulvoDeviceHotPluggerObserver::NotificationType"), 0);
}

TEST(HotPlugService, UsbAndAudioSlotsCarryAnEmptyPath)
{
    Hot plugger(quiet());
    HotPlugRecorder observer;
    plugger.addObserver(&observer);
    ASSERT_TRUE(QMetaObject::invokeMethod(&plugger, "notifyObserversUSBDeviceAdded"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&plugger, "notifyObserversUSBDeviceRemoved"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&plugger, "notifyObserversAudioDeviceAdded"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&plugger, "notifyObserversAudioDeviceRemoved"));
    EXPECT_EQ(observer.events(), (QStringList { "0 ", "2 ", "4 ", "5 " }));
    plugger.removeObserver(&observer);
}

// The devices attached at the start count as one arrival, told about 5 s
// later on the thread that made the service; without udevd that is said
// once.
TEST(HotPlugService, UsbDevicesAtTheStartAreToldFiveSecondsLaterOnTheServicesThread)
{
    testsupport::TempFolder files;
    Hot::Options options;
    options.mountInfoPath = files.file(QStringLiteral("mountinfo"));
    options.udevDataPath = files.path();
    testsupport::LogCapture log;
    struct Recorder : HotPlugRecorder {
        std::atomic<bool> onMain { false };
        void notifyDeviceChanged(int kind, const QString& path) override
        {
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            HotPlugRecorder::notifyDeviceChanged(kind, path);
        }
    } observer;
    QElapsedTimer clock;
    clock.start();
    Hot plugger(options);
    plugger.addObserver(&observer);
    qint64 told = -1;
    while (clock.elapsed() < 7000 && told < 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (observer.has(QStringLiteral("0 ")))
            told = clock.elapsed();
    }
    plugger.removeObserver(&observer);
#ifdef ULVO_HAVE_LIBUDEV
    EXPECT_GE(told, 4900);
    EXPECT_LT(told, 6500);
    EXPECT_TRUE(observer.onMain.load());
    EXPECT_EQ(observer.events(), QStringList { QStringLiteral("0 ") });
    if (!QFileInfo::exists(QStringLiteral("/run/udev/control"))) {
        EXPECT_EQ(log.count(QStringLiteral("udevd is not running")), 1);
    }
#else
    EXPECT_EQ(told, -1);
#endif
}

// Observers come and go from another thread while votes run, some removing
// themselves from inside the vote: no call reaches an observer after its
// removal returned (the thread sanitizer watches the rest).
TEST(HotPlugService, ObserversComeAndGoDuringVotes)
{
    Hot plugger(quiet());
    std::atomic<bool> stop { false };
    struct Guarded : ulvoDeviceHotPluggerObserver {
        std::atomic<bool> removed { false };
        std::atomic<int> lateCalls { 0 };
        void notifyDeviceChanged(int, const QString&) override { lateCalls += removed.load() ? 1 : 0; }
        bool notifyDeviceEjectionRequested(const QString&) override
        {
            lateCalls += removed.load() ? 1 : 0;
            return true;
        }
    };
    struct SelfRemoving : ulvoDeviceHotPluggerObserver {
        Hot* plugger = nullptr;
        void notifyDeviceChanged(int, const QString&) override { }
        bool notifyDeviceEjectionRequested(const QString&) override
        {
            plugger->removeObserver(this);
            return true;
        }
    };
    SelfRemoving leaver;
    leaver.plugger = &plugger;
    std::thread voter([&]() {
        while (!stop.load()) {
            plugger.addObserver(&leaver);
            (void)plugger.notifyObserversDeviceEjectionRequested(QStringLiteral("/media/u/A"));
            plugger.notifyObservers(ulvoDeviceHotPluggerObserver::kStorageDeviceAdded, QStringLiteral("/media/u/A"));
        }
    });
    int late = 0;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        Guarded observer;
        ASSERT_TRUE(plugger.addObserver(&observer));
        std::this_thread::yield();
        plugger.removeObserver(&observer);
        observer.removed = true;
        std::this_thread::yield();
        late += observer.lateCalls.load();
    }
    stop = true;
    voter.join();
    plugger.removeObserver(&leaver);
    EXPECT_EQ(late, 0);
}

} // namespace
