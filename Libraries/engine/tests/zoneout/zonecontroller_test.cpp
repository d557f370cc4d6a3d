// The zone player's controller over a list of sox-made tracks, one corrupt,
// with its player rendered block by block as the offline zone channel would.
#include "engine/deck/source/directaccesssource.h"
#include "engine/mixer/zoneplayercontroller.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/timetranslator.h"
#include "state/translators/twostatetranslator.h"
#include "trackdata/readers/fileformats.h"
#include "ulvo/realtimescope.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

constexpr int kLongWaitMs = 60000;
constexpr unsigned int kBlock = 512;

struct ZoneControllerTest : ::testing::Test {
    ZoneControllerTest()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        map->captureIdleThreadId();
        controller = ulvo::refptr<ZonePlayerController>(
            new ZonePlayerController(StateNodeDefinition { nullptr, map.get(), "ZoneOut" }, formats));
        info.setSampleRate(44100.0f);
        (void)controller->zonePlayer()->reset(&info);
    }
    // A load still running on the pool at the end would hand its result over
    // while the program's statics are being torn down: let it finish here.
    ~ZoneControllerTest() override
    {
        QThreadPool::globalInstance()->waitForDone(kLongWaitMs);
        QCoreApplication::processEvents();
        controller.reset();
        QCoreApplication::processEvents();
    }

    QString soxTrack(const QString& name, int frames)
    {
        const QString path = folder.filePath(name);
        QProcess sox;
        sox.start(QStringLiteral("sox"),
            { QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-n"), QStringLiteral("-c"),
                QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), path, QStringLiteral("synth"),
                QString::number(frames) + QLatin1Char('s'), QStringLiteral("sine"), QStringLiteral("220") });
        EXPECT_TRUE(sox.waitForFinished(kLongWaitMs) && sox.exitCode() == 0);
        return path;
    }

    ulvo::refptr<Property> property(const char* name) { return map->findProperty(std::string("/ZoneOut/") + name); }
    bool readSwitch(const char* name) { return TwoStateTranslator::getStateFromState(property(name)->state()); }
    void press(const char* name)
    {
        ulvo::refptr<Translator> holder = property(name)->translator();
        qobject_cast<TwoStateTranslator*>(holder.get())->toggle(true);
    }
    double seconds(const char* name)
    {
        ulvo::refptr<Translator> holder = property(name)->translator();
        return qobject_cast<TimeTranslator*>(holder.get())->hundredth() / 100.0;
    }

    // One block on the "audio thread" (under the real-time guard), then the idle pass.
    void block()
    {
        std::vector<float> l(kBlock), r(kBlock);
        float* out[2] = { l.data(), r.data() };
        long status = 0;
        {
            ulvo::RealtimeScope realtime;
            controller->zonePlayer()->audio(0, nullptr, 2, out, kBlock, status, 0);
            realtimeClean = realtimeClean && realtime.counts().clean();
        }
        controller->idle();
        QCoreApplication::processEvents();
    }
    // Renders until the condition holds, within the common long limit.
    template <class Condition> bool renderUntil(Condition condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > kLongWaitMs)
                return false;
            block();
        }
        return true;
    }
    bool loaded(const QString& path)
    {
        return renderUntil([&] { return !controller->isLoading() && controller->currentTrackPath() == path; });
    }

    QTemporaryDir folder;
    ulvo::refptr<StateMap> map;
    std::shared_ptr<ulvoFileFormats> formats = std::make_shared<ulvoFileFormats>();
    ulvo::refptr<ZonePlayerController> controller;
    qkStreamInfo info;
    bool realtimeClean = true;
};

TEST_F(ZoneControllerTest, PlaysTheListWrapsAndSkipsTheCorruptTrack)
{
    const QString a = soxTrack("a.wav", 44100);
    const QString b = soxTrack("b.wav", 88200);
    const QString broken = folder.filePath("c.wav");
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF\x10\0\0\0WAVEjunk", 16);
    }
    controller->setTrackList({ a, b, broken });
    EXPECT_FALSE(readSwitch("PlayState"));

    press("Active");
    ASSERT_TRUE(loaded(a));
    EXPECT_NEAR(seconds("ZoneTrackLength"), 1.0, 0.011);
    press("Play");
    ASSERT_TRUE(renderUntil([&] { return readSwitch("PlayState"); }));
    EXPECT_FALSE(readSwitch("Play"));

    press("NextTrack");
    EXPECT_FALSE(readSwitch("NextTrack"));
    ASSERT_TRUE(loaded(b));
    ASSERT_TRUE(renderUntil([&] { return std::abs(seconds("ZoneTrackLength") - 2.0) < 0.011; }));
    EXPECT_TRUE(readSwitch("PlayState"));

    // The corrupt row is skipped: the list wraps to the first row.
    press("NextTrack");
    ASSERT_TRUE(renderUntil([&] { return !controller->isLoading() && controller->currentRow() == 0; }));
    EXPECT_TRUE(readSwitch("PlayState"));

    // Times follow the playing position.
    ASSERT_TRUE(renderUntil([&] { return seconds("CurrentTime") > 0.1; }));
    EXPECT_NEAR(seconds("CurrentTime") + seconds("RemainingTime"), seconds("ZoneTrackLength"), 0.03);

    // Before row 0 comes the last row (the corrupt one, skipped again to row 0).
    press("PreviousTrack");
    EXPECT_FALSE(readSwitch("PreviousTrack"));
    ASSERT_TRUE(renderUntil([&] { return !controller->isLoading() && controller->currentRow() == 0; }));
    EXPECT_TRUE(ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook));
    EXPECT_TRUE(realtimeClean) << "the player's block allocated, locked or logged across the swaps";
}

TEST_F(ZoneControllerTest, OneBrokenRowIsNotRetried)
{
    const QString broken = folder.filePath("only.wav");
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("nonsense", 8);
    }
    controller->setTrackList({ broken });
    press("Active");
    ASSERT_TRUE(renderUntil([&] { return !controller->isLoading(); }));
    EXPECT_EQ(controller->currentRow(), 0);
}

TEST_F(ZoneControllerTest, AResultOfAnEmptiedListIsDropped)
{
    const QString a = soxTrack("a.wav", 44100);
    controller->setTrackList({ a });
    press("Active");
    // Emptied before the result can arrive: the generation moved on.
    controller->setEmptyCollection();
    EXPECT_TRUE(controller->currentTrackPath().isEmpty());
    for (int i = 0; i < 50; ++i)
        block();
    QThreadPool::globalInstance()->waitForDone(kLongWaitMs);
    for (int i = 0; i < 10; ++i)
        block();
    EXPECT_EQ(controller->zonePlayer()->getTrackSlot().trackLength(), 0);
    EXPECT_FALSE(controller->isLoading());
}

TEST_F(ZoneControllerTest, NextTrackDuringALoadChangesNothingAndTheTriggerResets)
{
    const QString a = soxTrack("a.wav", 44100);
    const QString b = soxTrack("b.wav", 44100);
    controller->setTrackList({ a, b });
    press("Active");
    ASSERT_TRUE(controller->isLoading());
    press("NextTrack");
    EXPECT_FALSE(readSwitch("NextTrack"));
    EXPECT_EQ(controller->currentRow(), 0);
    ASSERT_TRUE(loaded(a));
}

TEST_F(ZoneControllerTest, EmptyingFromAJobThreadIsCarriedOutOnTheControllersThread)
{
    const QString a = soxTrack("a.wav", 44100);
    controller->setTrackList({ a });
    press("Active");
    ASSERT_TRUE(loaded(a));
    std::atomic<bool> done { false };
    std::thread job([&] {
        controller->setEmptyCollection();
        done = true;
    });
    ASSERT_TRUE(renderUntil([&] { return done.load(); }));
    job.join();
    EXPECT_TRUE(controller->currentTrackPath().isEmpty());
    EXPECT_TRUE(controller->trackList().isEmpty());
    ASSERT_TRUE(renderUntil([&] { return controller->zonePlayer()->getTrackSlot().trackLength() == 0; }));
}

TEST_F(ZoneControllerTest, ARemovedDriveStopsOnlyItsOwnTrack)
{
    const QString a = soxTrack("a.wav", 44100);
    controller->setTrackList({ a });
    press("Active");
    ASSERT_TRUE(loaded(a));
    controller->deviceRemoved(folder.path() + QStringLiteral("-other"));
    EXPECT_EQ(controller->currentTrackPath(), a);
    controller->deviceRemoved(folder.path());
    EXPECT_TRUE(controller->currentTrackPath().isEmpty());
}

TEST_F(ZoneControllerTest, ALateDeactivateLeavesAReactivatedOutputAlone)
{
    const QString a = soxTrack("a.wav", 44100);
    controller->setTrackList({ a });
    press("Active");
    ASSERT_TRUE(loaded(a));
    press("Play");
    ASSERT_TRUE(renderUntil([&] { return readSwitch("PlayState"); }));

    // Off and on again before the player handled the Deactivate.
    ulvo::refptr<Translator> holder = property("Active")->translator();
    qobject_cast<TwoStateTranslator*>(holder.get())->toggle(false);
    controller->setTrackList({ a });
    press("Active");
    ASSERT_TRUE(loaded(a));
    // The new load may still be swapping in under load: the output plays on
    // once it is done, and a late Deactivate would have stopped it for good.
    ASSERT_TRUE(renderUntil([&] { return !controller->isLoading(); }));
    for (int i = 0; i < 10; ++i)
        block();
    EXPECT_TRUE(renderUntil([&] { return readSwitch("PlayState"); }));
}

TEST_F(ZoneControllerTest, AnEmptyListLoadsNothing)
{
    controller->setTrackList({});
    press("Active");
    block();
    EXPECT_FALSE(controller->isLoading());
    EXPECT_TRUE(controller->currentTrackPath().isEmpty());
}

} // namespace
