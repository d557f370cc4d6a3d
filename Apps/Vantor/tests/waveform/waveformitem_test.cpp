// The deck waveform item's properties, zoom and slicer view without
// drawing: fuzzy comparisons, refused tile sizes, the zero line, the zoom
// observers' speed and lock, and entering and leaving the slicer view.

#include "waveformtestsupport.h"

#include "waveform/WaveFormItem.h"
#include "waveform/WaveFormZoomItem.h"
#include "waveform/ZoomStateObservers.h"

#include "state/translators/doubletranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/twostatetranslator.h"
#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace waveformtest;

namespace
{

struct ZoomProperties {
    ulvo::refptr<VantorStateMap> map { new VantorStateMap(new VantorTranslatorFactory) };
    ulvo::refptr<Property> seconds;
    ulvo::refptr<Property> speed;
    ulvo::refptr<Property> loopStart;
    ulvo::refptr<Property> loopLength;
    ulvo::refptr<Property> loopActive;
    ulvo::refptr<QObjProperty> qSeconds, qSpeed, qStart, qLength, qActive;

    ZoomProperties()
    {
        map->captureIdleThreadId();
        seconds = map->registerProperty("/Client/Deck1/WaveformZoom",
            NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0, 40, 0, "%.1f s", 0), false);
        speed = map->registerProperty("/Engine/Deck1/Speed",
            NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -200, 200, 0, "%.1f %%", 0), false);
        loopStart = map->registerProperty("/Engine/Deck1/SlicerStart", DoubleTranslator::createInitialState(0), false);
        loopLength
            = map->registerProperty("/Engine/Deck1/SlicerLength", DoubleTranslator::createInitialState(0), false);
        loopActive = map->registerProperty("/Engine/Deck1/SlicerActive",
            TwoStateTranslator::createInitialState(false, false, "Off", "On", false), false);
        qSeconds = ulvo::refptr<QObjProperty>(new QObjProperty(seconds.get()));
        qSpeed = ulvo::refptr<QObjProperty>(new QObjProperty(speed.get()));
        qStart = ulvo::refptr<QObjProperty>(new QObjProperty(loopStart.get()));
        qLength = ulvo::refptr<QObjProperty>(new QObjProperty(loopLength.get()));
        qActive = ulvo::refptr<QObjProperty>(new QObjProperty(loopActive.get()));
    }
    template <class T> T* translator(const ulvo::refptr<Property>& p)
    {
        return qobject_cast<T*>(p->translator().get());
    }
    void bind(WaveFormZoomItem& zoom)
    {
        zoom.setAmountOfSecondsVisibleProperty(qSeconds.get());
        zoom.setSpeedProperty(qSpeed.get());
        zoom.setSlicerLoopStartProperty(qStart.get());
        zoom.setSlicerLoopLengthProperty(qLength.get());
        zoom.setSlicerLoopActiveProperty(qActive.get());
    }
};

} // namespace

TEST(WaveformItem, TileSizesBelow49AreRefusedAndTheTileFollowsTheTexture)
{
    WaveFormItem item;
    QSignalSpy changed(&item, &WaveFormItem::pixelPerTileTextureChanged);
    for (const int refused : { 48, 0, -5 }) {
        testsupport::LogCapture log;
        item.setPixelPerTileTexture(refused);
        EXPECT_EQ(item.pixelPerTileTexture(), 1024) << refused;
        EXPECT_TRUE(log.messages().join("|").contains(QStringLiteral("leaves no tile"))) << refused;
    }
    EXPECT_EQ(changed.count(), 0);
    item.setPixelPerTileTexture(2048);
    EXPECT_EQ(item.tileSizeInPixel(), 2000);
    EXPECT_EQ(changed.count(), 1);
}

TEST(WaveformItem, TheZeroLineMovesTheNowLineAndSlipPositionAtOnce)
{
    WaveFormItem item;
    QSignalSpy now(&item, &WaveFormItem::nowLinePositionChanged);
    item.setZeroPosition(0.5f);
    EXPECT_EQ(now.count(), 0) << "fuzzy-equal: no signal";
    item.setZeroPosition(0.25f);
    EXPECT_FLOAT_EQ(item.nowLinePosition(), 0.25f);
    EXPECT_FLOAT_EQ(item.slipPosition(), 0.25f);
    EXPECT_EQ(now.count(), 1);
}

TEST(WaveformItem, WritersThatOnlyEmitCompareExactly)
{
    WaveFormItem item;
    QSignalSpy power(&item, &WaveFormItem::beatGridMarkerSmoothPowerChanged);
    item.setBatGridMarkerSmoothPower(2.0f);
    EXPECT_EQ(power.count(), 0);
    item.setBatGridMarkerSmoothPower(2.5f);
    item.setBatGridMarkerSmoothPower(std::nanf(""));
    item.setBatGridMarkerSmoothPower(std::nanf(""));
    EXPECT_EQ(power.count(), 3) << "NaN counts as different";
    EXPECT_TRUE(item.setProperty("beatGridMarkerSmoothPower", 3.0f));
    EXPECT_FLOAT_EQ(item.beatGridMarkerSmoothPower(), 3.0f);
}

TEST(WaveformZoom, SpeedOffsetsBecomeSpeedsOfAtLeastOneHundredth)
{
    struct Case {
        double percent;
        double speed;
    };
    for (const Case& c : { Case { 0, 1.0 }, Case { 8, 1.08 }, Case { -100, 0.01 }, Case { -150, 0.01 } })
        EXPECT_DOUBLE_EQ(ZoomStateObserver::speedForOffset(c.percent), c.speed) << c.percent;
}

TEST(WaveformZoom, ObserversFollowTheirPropertiesAndTheLockMakesSecondsReadOnly)
{
    ZoomProperties p;
    WaveFormZoomItem zoom;
    QSignalSpy activeProperty(&zoom, &WaveFormZoomItem::slicerLoopActivePropertyChanged);
    p.bind(zoom);
    EXPECT_EQ(activeProperty.count(), 1) << "only the active property's reference emits";
    QSignalSpy seconds(&zoom, &WaveFormZoomItem::amountOfSecondsVisibleChanged);
    QSignalSpy speed(&zoom, &WaveFormZoomItem::speedChanged);
    p.translator<NormalizedFloatTranslator>(p.seconds)->setUnnormalized(12.0f);
    p.translator<NormalizedFloatTranslator>(p.speed)->setUnnormalized(8.0f);
    EXPECT_EQ(seconds.count(), 1);
    EXPECT_EQ(speed.count(), 1);
    EXPECT_NEAR(zoom.zoomStateObserver().amountOfSecondsVisible(), 12.0, 1e-4);
    EXPECT_NEAR(zoom.zoomStateObserver().speed(), 1.08, 1e-6);

    NormalizedFloatTranslator* secondsTranslator = p.translator<NormalizedFloatTranslator>(p.seconds);
    zoom.zoomStateObserver().setZoomLocked(true);
    EXPECT_FALSE(secondsTranslator->editable());
    zoom.zoomStateObserver().setZoomLocked(true);
    EXPECT_FALSE(secondsTranslator->editable());
    zoom.zoomStateObserver().setZoomLocked(false);
    EXPECT_TRUE(secondsTranslator->editable());
}

TEST(WaveformZoom, AGoneZoomItemIsNoLongerReached)
{
    ZoomProperties p;
    ulvo::refptr<ZoomStateObserver> kept;
    {
        WaveFormZoomItem zoom;
        p.bind(zoom);
        kept = ulvo::refptr<ZoomStateObserver>(&zoom.zoomStateObserver());
    }
    EXPECT_TRUE(kept->observedProperties().empty()) << "detached from its properties";
    // A change after the item went reaches nobody (and does not crash).
    p.translator<NormalizedFloatTranslator>(p.seconds)->setUnnormalized(3.0f);
    EXPECT_TRUE(kept->observedProperties().empty());
}

TEST(WaveformZoom, TheSlicerViewShowsItsBeatsAndRestoresTheZoomOnLeave)
{
    ZoomProperties p;
    WaveFormItem item;
    item.setWidth(1000);
    WaveFormZoomItem zoom;
    p.bind(zoom);
    item.setZoomItem(&zoom);
    const ulvo::refptr<AnalysedFileTrackData> track = makeTrack(4000);
    item.setTrackData(track.get());
    EXPECT_EQ(zoom.trackData().get(), track.get()) << "a zoom item without a track gets the item's";
    item.setAmountOfSecondsVisible(20.0f);
    p.translator<DoubleTranslator>(p.loopLength)->setValue(8.0);
    p.translator<DoubleTranslator>(p.loopStart)->setValue(4.0);
    p.translator<TwoStateTranslator>(p.loopActive)->toggle(true);
    QCoreApplication::processEvents();
    EXPECT_FLOAT_EQ(item.amountOfSecondsVisible(), 4.0f) << "8 x 0.5 s x 8 beats x 0.125";
    EXPECT_TRUE(zoom.zoomStateObserver().zoomLocked());
    EXPECT_EQ(item.viewAnchor(), static_cast<int>(2.0 * kRate + 0.5 * 4.0 * kRate));
    EXPECT_EQ(item.getSliceLoopIn(1), static_cast<int>(2.5 * kRate));
    EXPECT_EQ(item.getSliceLoopOut(1), static_cast<int>(3.0 * kRate) - 1);

    p.translator<TwoStateTranslator>(p.loopActive)->toggle(false);
    QCoreApplication::processEvents();
    EXPECT_FLOAT_EQ(item.amountOfSecondsVisible(), 20.0f) << "restored on leave";
    EXPECT_FALSE(zoom.zoomStateObserver().zoomLocked());
    EXPECT_EQ(item.getSliceLoopIn(1), 0);
}

TEST(WaveformItem, BeatColoursFollowAnchorsDownbeatsAndTheAnchorColoursAlpha)
{
    WaveFormItem item;
    item.setBeatColor(Qt::gray);
    item.setDownBeatColor(Qt::white);
    struct Case {
        const char* what;
        bool downbeat;
        bool anchor;
        QColor anchorColor;
        QColor expected;
    };
    const Case cases[] = {
        { "a beat", false, false, Qt::yellow, Qt::gray },
        { "a downbeat", true, false, Qt::yellow, Qt::white },
        { "an anchor", false, true, Qt::yellow, Qt::yellow },
        { "a downbeat anchor, transparent anchor colour", true, true, Qt::transparent, Qt::white },
        { "an anchor, transparent anchor colour", false, true, Qt::transparent, Qt::gray },
    };
    for (const Case& c : cases) {
        item.setAnchorColor(c.anchorColor);
        const BeatInfo beat(0.0, 0, c.downbeat ? 0u : 1u, c.anchor, 1);
        EXPECT_EQ(item.getColorForBeat(beat), c.expected) << c.what;
    }
}
