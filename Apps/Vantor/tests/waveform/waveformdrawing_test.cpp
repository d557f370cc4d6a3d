// The deck waveform drawn by the OpenGL scene graph (under
// scripts/with-xvfb): warm-up passes, scrolling with a producer thread at
// the audio block cadence, the shader and CPU paths side by side, the beat
// grid's markers and bar numbers, tracks with missing or partial data, sub
// items and the position node's hand-over.

#include "waveformtestsupport.h"

#include "shiftmeasure.h"
#include "views/viewstestsupport.h"

#include "waveform/PositionAnimationNode.h"
#include "waveform/WaveFormItem.h"
#include "waveform/WaveFormPositionItem.h"
#include "waveform/WaveFormSubItem.h"

#include "qml/VantorQmlTypes.h"

#include "ulvo/timing.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QQmlComponent>
#include <QQmlEngine>

#include <atomic>
#include <thread>

using namespace waveformtest;

namespace
{

struct Scene {
    ViewWindow window { QSize(1000, 120) };
    PositionRing ring;
    WaveFormPositionItem* position = new WaveFormPositionItem;
    WaveFormItem* item = new WaveFormItem;

    explicit Scene(AnalysedFileTrackData* track)
    {
        position->setParentItem(window.contentItem());
        position->setParent(window.contentItem());
        position->setSize(QSizeF(1, 1));
        position->setPositionProperty(ring.qml.get());
        window.place(item);
        item->setPositionItem(position);
        item->setTrackData(track);
    }
    // Frames until the condition holds on the GUI thread.
    bool until(const std::function<bool()>& condition, int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            item->update();
            if (!window.waitForFrames(1))
                return false;
        }
        return true;
    }
    bool drawn()
    {
        return until([this] { return item->stats().drawnPasses > 0; });
    }
    // Drawn, with at least the given number of tiles on screen.
    bool drawnWithTiles(int tiles)
    {
        return drawn() && until([this, tiles] { return item->stats().tilesShown >= tiles; });
    }
};

} // namespace

TEST(WaveformDrawing, TheTwelfthPassIsTheFirstThatDraws)
{
    const ulvo::refptr<AnalysedFileTrackData> track = makeTrack(6000);
    Scene scene(track.get());
    ASSERT_TRUE(scene.ring.standAt(441.0 * 3000));
    VIEWS_SHOW_OR_SKIP(scene.window);
    ASSERT_TRUE(scene.drawn());
    const WaveFormItem::Stats stats = scene.item->stats();
    EXPECT_EQ(stats.passes - stats.drawnPasses, 1 + WaveFormItem::kWarmUpPasses);
    EXPECT_FLOAT_EQ(stats.scale, 0.5f) << "1000 px, 20 s, 441 samples per block";
}

TEST(WaveformDrawing, ThePositionNodeTakesItsRingAtTheSyncAndOutlivesItsItem)
{
    const ulvo::refptr<AnalysedFileTrackData> track = makeTrack(6000);
    Scene scene(track.get());
    ASSERT_TRUE(scene.ring.standAt(441.0 * 3000));
    VIEWS_SHOW_OR_SKIP(scene.window);
    ASSERT_TRUE(scene.drawn());
    PositionAnimationNode* node = scene.position->node();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->ring().get(), scene.ring.buffer().get());
    // The GUI thread leaves the render thread's node alone until the sync.
    PositionRing other;
    scene.position->setPositionProperty(other.qml.get());
    EXPECT_EQ(node->ring().get(), scene.ring.buffer().get());
    ASSERT_TRUE(scene.until([&] {
        PositionAnimationNode* now = scene.position->node();
        return now && now->ring().get() == other.buffer().get();
    }));
    // The item goes first; the node's next frame moves and calls no one.
    node = scene.position->node();
    ASSERT_TRUE(other.standAt(441.0 * 100));
    delete scene.position;
    scene.position = nullptr;
    node->preprocess();
    EXPECT_FLOAT_EQ(node->position(), 441.0f * 100);
    ASSERT_TRUE(scene.window.waitForFrames(2));
}

TEST(WaveformDrawing, TwoGrabsApartShiftByThePlayedSamples)
{
    const ulvo::refptr<AnalysedFileTrackData> track = makeTrack(20000);
    Scene scene(track.get());
    VIEWS_SHOW_OR_SKIP(scene.window);
    // The deck plays from 3 s on, one record per 1024 frames on the host clock.
    std::atomic<bool> stop { false };
    const ulvo::refptr<LockFreeRingBuffer> buffer = scene.ring.buffer();
    std::thread producer([&] {
        const HighPerformanceTimer clock;
        const double start = clock.getAbsoluteTime();
        const double block = 1024.0 / kRate;
        for (long i = 0; !stop.load(); ++i) {
            WaveformPositionRecord r;
            r.fromPosition = 3.0 * kRate + 1024.0 * i;
            r.toPosition = r.fromPosition + 1024.0;
            r.slipFrom = r.fromPosition;
            r.slipTo = r.toPosition;
            r.duration = block;
            r.time = start + block * i;
            while (!buffer->write(&r, sizeof r) && !stop.load())
                std::this_thread::yield();
            const double wait = r.time - clock.getAbsoluteTime();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        }
    });
    ASSERT_TRUE(scene.drawn());
    ASSERT_TRUE(scene.until([&] { return scene.item->stats().tilesShown > 0; }));
    const QImage first = scene.window.grab();
    const int firstAnchor = scene.item->viewAnchor();
    // 10 px to 50 px on (0.5 px a block), within the measure's 60 px.
    const auto moved = [&] { return scene.item->viewAnchor() - firstAnchor; };
    ASSERT_TRUE(scene.until([&] { return moved() >= 20 * 441 && moved() <= 100 * 441; }));
    const QImage second = scene.window.grab();
    const int secondAnchor = scene.item->viewAnchor();
    stop = true;
    producer.join();
    const double expected = (secondAnchor - firstAnchor) / kSamplesPerBlock * 0.5;
    EXPECT_GE(expected, 10.0) << "the deck moved between the grabs";
    const int measured = shiftmeasure::contentShift(first, second, 60);
    RecordProperty("shiftPx", measured);
    RecordProperty("expectedShiftPx", QString::number(expected, 'f', 2).toStdString());
    EXPECT_NEAR(measured, expected, 2.0);
}

TEST(WaveformDrawing, TheShaderAndCpuPathsDrawTheSameTrackAlike)
{
    const ulvo::refptr<AnalysedFileTrackData> track = makeTrack(8000, 0.0);
    Scene scene(track.get());
    ASSERT_TRUE(scene.ring.standAt(441.0 * 4000));
    VIEWS_SHOW_OR_SKIP(scene.window);
    ASSERT_TRUE(scene.drawnWithTiles(3));
    const int tiles = scene.item->stats().tilesShown;
    const QImage shader = scene.window.grab();
    scene.item->setUseShaderForWaveform(false);
    ASSERT_TRUE(scene.until([&] {
        const WaveFormItem::Stats stats = scene.item->stats();
        return !stats.shaderPath && !stats.tilePending && stats.tilesShown == tiles;
    }));
    const QImage cpu = scene.window.grab();
    const double difference = shiftmeasure::meanAbsoluteDifference(shader, cpu);
    RecordProperty("meanAbsoluteDifference", QString::number(difference, 'f', 2).toStdString());
    EXPECT_LE(difference, 8.0) << "mean absolute difference per channel, of 255";
    EXPECT_LT(transparentShare(cpu), 0.9) << "the CPU tiles are drawn";
}

TEST(WaveformDrawing, TheBeatGridShowsItsMarkersAndBarNumbersAndRelabelsOnACueMove)
{
    const ulvo::refptr<AnalysedFileTrackData> track = makeTrack(44100 / 441 * 60, 120.0);
    Scene scene(track.get());
    ASSERT_TRUE(scene.ring.standAt(10.0 * kRate));
    VIEWS_SHOW_OR_SKIP(scene.window);
    ASSERT_TRUE(scene.drawn());
    ASSERT_TRUE(scene.until([&] { return scene.item->stats().beatsShown > 0; }));
    // 0 s to 20 s in view, and 50 px (1 s) beyond the right edge.
    EXPECT_EQ(scene.item->stats().beatsShown, 43);
    QStringList expected;
    for (int bar = 1; bar <= 11; ++bar)
        expected << QString::number(bar);
    EXPECT_EQ(scene.item->stats().labels, expected);

    scene.item->setCuePosition(2.0 * kRate);
    ASSERT_TRUE(scene.until([&] { return scene.item->stats().labels.value(0) == QLatin1String("-1"); }));
    EXPECT_EQ(scene.item->stats().labels.value(1), QStringLiteral("1")) << "the bar at the cue is bar 1";
    EXPECT_EQ(scene.item->stats().labels.size(), 11);
}

TEST(WaveformDrawing, MissingAndPartialDataDrawNothingOfWhatIsMissing)
{
    struct Case {
        const char* what;
        std::size_t blocks;
        qint64 total;
        bool syncable;
        int minTiles;
        int maxTiles;
    };
    const Case cases[] = {
        { "no waveform, no grid", 0, 0, false, 0, 0 },
        { "1000 of 5000 blocks: the first tile's span is not there", 1000, 5000, true, 0, 0 },
        { "1100 of 5000 blocks: the first tile is drawn", 1100, 5000, true, 1, 1 },
    };
    for (const Case& c : cases) {
        const ulvo::refptr<AnalysedFileTrackData> track = makeTrack(c.blocks, c.syncable ? 120.0 : 0.0, c.total);
        Scene scene(track.get());
        ASSERT_TRUE(scene.ring.standAt(441.0 * 500));
        VIEWS_SHOW_OR_SKIP(scene.window);
        ASSERT_TRUE(scene.drawn()) << c.what;
        ASSERT_TRUE(scene.window.waitForFrames(3)) << c.what;
        EXPECT_GE(scene.item->stats().tilesShown, c.minTiles) << c.what;
        EXPECT_LE(scene.item->stats().tilesShown, c.maxTiles) << c.what;
        if (!c.syncable) {
            EXPECT_EQ(scene.item->stats().beatsShown, 0) << c.what;
        }
    }
}

TEST(WaveformDrawing, SubItemsAreDrawnByLayerAndAHiddenOrRemovedOneIsGoneInTheNextFrame)
{
    const ulvo::refptr<AnalysedFileTrackData> track = makeTrack(8000, 0.0);
    Scene scene(track.get());
    ASSERT_TRUE(scene.ring.standAt(441.0 * 4000));
    // A red range from block 4000 to 4200 (x 500 to 600) under the waveform.
    // Made by QML, as the interface declares it.
    patchQuick();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\nimport Vantor 1.0\nWaveFormSubItem { width: 1; height: 120;"
                      " fragmentShader: \"uniform lowp float qt_Opacity; void main() {"
                      " gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0) * qt_Opacity; }\" }",
        QUrl());
    auto* range = qobject_cast<WaveFormSubItem*>(component.create());
    ASSERT_NE(range, nullptr) << component.errorString().toStdString();
    range->setParentItem(scene.item);
    range->setLayer(WaveFormSubItem::BottomScaled);
    range->setSamplePosition(441.0 * 4000);
    range->setSampleLength(441.0 * 200);
    scene.item->setHeightLowColor(Qt::transparent);
    scene.item->setHeightMidColor(Qt::transparent);
    scene.item->setHeightHighColor(Qt::transparent);
    scene.item->setColorLowColor(Qt::transparent);
    scene.item->setColorMidColor(Qt::transparent);
    scene.item->setColorHighColor(Qt::transparent);
    VIEWS_SHOW_OR_SKIP(scene.window);
    ASSERT_TRUE(scene.drawn());
    ASSERT_TRUE(scene.window.waitForFrames(3));
    const QImage picture = scene.window.grab();
    EXPECT_GT(qRed(picture.pixel(550, 60)), 200) << "inside the range";
    EXPECT_LT(qRed(picture.pixel(450, 60)), 50) << "before it";
    EXPECT_LT(qRed(picture.pixel(650, 60)), 50) << "after it";
    // Hidden, it is gone from the next frame; shown again, back.
    range->setVisible(false);
    ASSERT_TRUE(scene.window.waitForFrames(1));
    EXPECT_LT(qRed(scene.window.grab().pixel(550, 60)), 50) << "the hidden range is not drawn";
    range->setVisible(true);
    ASSERT_TRUE(scene.window.waitForFrames(1));
    EXPECT_GT(qRed(scene.window.grab().pixel(550, 60)), 200) << "the range shown again";
    delete range;
    ASSERT_TRUE(scene.window.waitForFrames(1));
    EXPECT_LT(qRed(scene.window.grab().pixel(550, 60)), 50) << "the removed range is not drawn";
}

TEST(WaveformDrawing, ANewWaveformColourRecreatesTheTiles)
{
    const ulvo::refptr<AnalysedFileTrackData> track = makeTrack(8000, 0.0);
    Scene scene(track.get());
    ASSERT_TRUE(scene.ring.standAt(441.0 * 4000));
    VIEWS_SHOW_OR_SKIP(scene.window);
    ASSERT_TRUE(scene.drawnWithTiles(3));
    const QImage before = scene.window.grab();
    for (auto setter :
        { &WaveFormItem::setHeightLowColor, &WaveFormItem::setHeightMidColor, &WaveFormItem::setHeightHighColor,
            &WaveFormItem::setColorLowColor, &WaveFormItem::setColorMidColor, &WaveFormItem::setColorHighColor })
        (scene.item->*setter)(QColor(255, 0, 0));
    ASSERT_TRUE(scene.window.waitForFrames(3));
    const QImage after = scene.window.grab();
    EXPECT_GT(shiftmeasure::meanAbsoluteDifference(before, after), 5.0);
    // The middle row of the tiles is all red now.
    const QRgb middle = after.pixel(500, 60);
    EXPECT_GT(qRed(middle), 200);
    EXPECT_LT(qGreen(middle), 30);
    EXPECT_LT(qBlue(middle), 30);
}

TEST(WaveformDrawing, CpuTilesQueuedBeforeAColourChangeOrANewHeightAreNotShown)
{
    const ulvo::refptr<AnalysedFileTrackData> track = makeTrack(8000, 0.0);
    Scene scene(track.get());
    ASSERT_TRUE(scene.ring.standAt(441.0 * 4000));
    scene.item->setUseShaderForWaveform(false);
    // The worker is held, so the tiles are still queued when the colours and the height change.
    scene.item->tileRenderer().holdForTesting(true);
    VIEWS_SHOW_OR_SKIP(scene.window);
    ASSERT_TRUE(scene.until([&] { return scene.item->stats().tilePending; })) << "tiles are queued";
    for (auto setter :
        { &WaveFormItem::setHeightLowColor, &WaveFormItem::setHeightMidColor, &WaveFormItem::setHeightHighColor,
            &WaveFormItem::setColorLowColor, &WaveFormItem::setColorMidColor, &WaveFormItem::setColorHighColor })
        (scene.item->*setter)(QColor(255, 0, 0));
    scene.item->tileRenderer().holdForTesting(false);
    const auto shown = [&] {
        const WaveFormItem::Stats stats = scene.item->stats();
        return !stats.tilePending && stats.tilesShown >= 3;
    };
    ASSERT_TRUE(scene.until(shown));
    QImage picture = scene.window.grab();
    for (int x : { 100, 500, 900 }) {
        EXPECT_GT(qRed(picture.pixel(x, 60)), 200) << x;
        EXPECT_LT(qGreen(picture.pixel(x, 60)), 30) << x;
    }
    // Half the height: the tiles and their nodes are made anew for it.
    scene.item->tileRenderer().holdForTesting(true);
    scene.item->setHeight(60);
    ASSERT_TRUE(scene.until([&] { return scene.item->stats().tilePending; }));
    scene.item->tileRenderer().holdForTesting(false);
    ASSERT_TRUE(scene.until(shown));
    picture = scene.window.grab();
    EXPECT_GT(qRed(picture.pixel(500, 30)), 200) << "the new middle row";
    EXPECT_EQ(qAlpha(picture.pixel(500, 100)), 0) << "nothing below the item";
}
