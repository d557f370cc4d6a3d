// The zone player's controller over a list of sox-made tracks, one corrupt,
// with its player rendered block by block as the offline zone channel would.
#include "engine/mixer/zoneplayercontroller.h"
#include "playback/deck/source/directaccesssource.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"
#include "library/librarycontrol/librariancollectioncontroller.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/timetranslator.h"
#include "state/translators/twostatetranslator.h"
#include "trackdata/readers/fileformats.h"
#include "ulvo/filefactory.h"
#include "ulvo/realtimescope.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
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
        EXPECT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("Library"))));
        EXPECT_TRUE(librarian->addDefaultDevice(folder.filePath(QStringLiteral("Library")).toStdString()));
        ZonePlayerCollectionServices services;
        services.librarian = librarian;
        controller = ulvo::refptr<ZonePlayerController>(
            new ZonePlayerController(StateNodeDefinition { nullptr, map.get(), "ZoneOut" }, formats, services));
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

    // A list of the library's tracks for the files, on the library's drive.
    std::shared_ptr<librarian::TrackCollection> collection(const QStringList& paths)
    {
        std::vector<long long> ids;
        for (const QString& path : paths) {
            if (const auto known = trackIds.find(path); known != trackIds.end()) {
                ids.push_back(known->second);
                continue;
            }
            librarian::Track track;
            track._path.setValue(path.toStdString());
            track._filename.setValue(QFileInfo(path).fileName().toStdString());
            EXPECT_EQ(librarian->addTrack(track), librarian::Ok);
            ids.push_back(track.getUniversalId());
            trackIds[path] = track.getUniversalId();
        }
        auto made = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            *librarian, librarian::TrackCollectionCrate, false);
        EXPECT_EQ(made->setData(std::move(ids), librarian::DatabaseInterruptor()), librarian::Ok);
        made->setDevice(librarian->getDefaultDevice());
        return made;
    }
    void play(const QStringList& paths) { controller->setTrackCollection(collection(paths)); }
    int rows() const { return controller->rowCount(); }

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
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    std::map<QString, long long> trackIds;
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
    play({ a, b, broken });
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
    play({ broken });
    press("Active");
    ASSERT_TRUE(renderUntil([&] { return !controller->isLoading(); }));
    EXPECT_EQ(controller->currentRow(), 0);
}

TEST_F(ZoneControllerTest, AResultOfAnEmptiedListIsDropped)
{
    const QString a = soxTrack("a.wav", 44100);
    play({ a });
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
    play({ a, b });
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
    play({ a });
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
    EXPECT_EQ(rows(), 0);
    ASSERT_TRUE(renderUntil([&] { return controller->zonePlayer()->getTrackSlot().trackLength() == 0; }));
}

TEST_F(ZoneControllerTest, ARemovedDriveStopsOnlyItsOwnTrack)
{
    const QString a = soxTrack("a.wav", 44100);
    play({ a });
    press("Active");
    ASSERT_TRUE(loaded(a));
    // Only the list's own drive, and only its exact path.
    const QString drive = QString::fromStdString(librarian->getDefaultDevice()->getPath());
    QStringList others { folder.path() + QStringLiteral("-other"), drive + QStringLiteral("x"), QString() };
    if (drive.toUpper() != drive)
        others.append(drive.toUpper());
    for (const QString& other : others) {
        controller->deviceRemoved(other);
        EXPECT_EQ(controller->currentTrackPath(), a) << other.toStdString();
    }
    controller->deviceRemoved(drive);
    EXPECT_TRUE(controller->currentTrackPath().isEmpty());
    EXPECT_EQ(rows(), 0);
}

TEST_F(ZoneControllerTest, ALateDeactivateLeavesAReactivatedOutputAlone)
{
    const QString a = soxTrack("a.wav", 44100);
    play({ a });
    press("Active");
    ASSERT_TRUE(loaded(a));
    press("Play");
    ASSERT_TRUE(renderUntil([&] { return readSwitch("PlayState"); }));

    // Off and on again before the player handled the Deactivate.
    ulvo::refptr<Translator> holder = property("Active")->translator();
    qobject_cast<TwoStateTranslator*>(holder.get())->toggle(false);
    play({ a });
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
    play({});
    press("Active");
    block();
    EXPECT_FALSE(controller->isLoading());
    EXPECT_TRUE(controller->currentTrackPath().isEmpty());
}

} // namespace
