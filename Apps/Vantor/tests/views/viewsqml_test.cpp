// The views as the interface makes them: the QML types "WaveformOverviewView"
// and "RiserCurve" of the module "Vantor" 1.0, with their properties.

#include "qml/qmltestsupport.h"

#include "waveform/RiserCurveItem.h"
#include "waveform/WaveformOverviewItem.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace
{

using qmltest::Document;

TEST(ViewsQml, TheOverviewTakesItsStyleColoursAndPosition)
{
    QQmlEngine engine;
    const Document document(engine,
        "WaveformOverviewView { displayType: WaveformOverviewView.Praline; songPosition: 0.25;"
        " elapsedLowColor: 'red'; remainingHighColor: '#00ff00' }");
    ASSERT_TRUE(document.object) << document.error().toStdString();
    auto* overview = qobject_cast<WaveformOverviewItem*>(document.object.get());
    ASSERT_TRUE(overview);
    EXPECT_EQ(overview->displayType(), WaveformOverviewItem::Praline);
    EXPECT_FLOAT_EQ(overview->songPosition(), 0.25f);
    EXPECT_EQ(overview->elapsedLowColor(), QColor(Qt::red));
    EXPECT_EQ(overview->remainingHighColor(), QColor(Qt::green));
    EXPECT_EQ(overview->remainingLowColor(), QColor::fromRgbF(0, 0, 0.4, 0.8));
    EXPECT_EQ(overview->trackData(), nullptr);

    // Setting a value it holds signals nothing.
    QSignalSpy position(overview, &WaveformOverviewItem::songPositionChanged);
    overview->setSongPosition(0.25f);
    overview->setSongPosition(0.5f);
    EXPECT_EQ(position.count(), 1);
}

TEST(ViewsQml, TheRiserTakesItsValuesAndStartsItsSweepWhenShown)
{
    QQmlEngine engine;
    const Document document(engine,
        "RiserCurve { curve: 0.3; show: 1; lengthOfRise: 6; amountOfSecondsVisible: 12;"
        " baseColor: 'blue'; startEndInverted: 1; fadeOutAmount: 0.5 }");
    ASSERT_TRUE(document.object) << document.error().toStdString();
    auto* riser = qobject_cast<RiserCurveItem*>(document.object.get());
    ASSERT_TRUE(riser);
    EXPECT_FLOAT_EQ(riser->curve(), 0.3f);
    EXPECT_EQ(riser->show(), 1);
    EXPECT_TRUE(riser->isAnimating());
    EXPECT_FLOAT_EQ(riser->lengthOfRise(), 6.0f);
    EXPECT_EQ(riser->baseColor(), QColor(Qt::blue));
    EXPECT_EQ(riser->fadeColor(), QColor(127, 0, 127));
    EXPECT_FLOAT_EQ(riser->end(), 0.7f);
    EXPECT_EQ(riser->startEndInverted(), 1);
}

} // namespace
