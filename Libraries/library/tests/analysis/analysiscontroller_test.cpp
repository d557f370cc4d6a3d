// The analysis controller on a real state tree: the tempo range and its hold
// buttons, the requests written to its properties, the status it publishes
// from the queue's reports, and the drive-ejection queries.
#include "analysisqueuetestsupport.h"

#include "library/analysis/analysiscontroller.h"
#include "library/preferences/librarypreferences.h"
#include "library/track/itrackdatasignalmapper.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/int64arraytranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/wallclocktimeservice.h"
#include "ulvo/timeservice.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace
{

using namespace analysistest;

// What the engine's timer gives the controller: calls queued to this (the
// idle) thread.
using IdleThreadTimeService = ulvo::WallClockTimeService;

template <class T> struct Held {
    ulvo::refptr<Translator> holder;
    T* operator->() const { return qobject_cast<T*>(holder.get()); }
};

class AnalysisControllerTest : public LibraryFixture
{
protected:
    void makeController(bool autoAnalysis = false)
    {
        preferences.property(LibraryPreference::AutoAnalysis)
            ->replace(TwoStateTranslator::createInitialState(autoAnalysis, false, "Off", "On", true), true);
        controller = ulvo::refptr<AnalysisController>(new AnalysisController(librarianNode.get(), map.get(),
            preferences, factory, librarian, &timer, 5, ulvo::weakptr<JobController>(jobs), nullptr));
        AnalysisQueue* queue = controller->analysisQueue().get();
        QObject::connect(
            queue, &AnalysisQueue::setAnalysisMinTempo, queue, [this](int bpm) { tempi.emplace_back("min", bpm); },
            Qt::DirectConnection);
        QObject::connect(
            queue, &AnalysisQueue::setAnalysisMaxTempo, queue, [this](int bpm) { tempi.emplace_back("max", bpm); },
            Qt::DirectConnection);
        QObject::connect(
            queue, &AnalysisQueue::addTracks, queue,
            [this](QVector<int64_t> ids, AnalysisQueue::Action) { added.push_back(ids); }, Qt::DirectConnection);
    }
    void TearDown() override { controller.reset(); }

    ulvo::refptr<Property> property(const char* name) const
    {
        return map->getProperty(std::string("/Client/Librarian/Analyzer/") + name);
    }
    template <class T> Held<T> translator(const char* name) const { return { property(name)->translator() }; }
    template <class T> Held<T> translatorAt(LibraryPreference preference) const
    {
        return { preferences.property(preference)->translator() };
    }

    float bpm(const char* name) const { return translator<NormalizedFloatTranslator>(name)->unnormalized(); }
    int count(const char* name) const { return IntegerTranslator::getValueFromState(property(name)->state()); }
    bool editable(const char* name) const { return translator<TwoStateTranslator>(name)->editable(); }
    void chooseRange(const char* text)
    {
        auto range = translatorAt<StringListTranslator>(LibraryPreference::BpmRange);
        range->setString(QString::fromLatin1(text));
    }

    IdleThreadTimeService timer;
    LibraryPreferences preferences { map.get() };
    ulvo::refptr<AnalysisController> controller;
    std::vector<std::pair<std::string, int>> tempi;
    std::vector<QVector<int64_t>> added;
};

TEST_F(AnalysisControllerTest, TheProfileRangeSetsTheMaximumFirstAndKeepsTheTempiApart)
{
    makeController();
    EXPECT_EQ(bpm("AnalysisRangeMinTempo"), 58.0f);
    EXPECT_EQ(bpm("AnalysisRangeMaxTempo"), 195.0f);
    tempi.clear();
    chooseRange("78-155");
    EXPECT_EQ(tempi, (std::vector<std::pair<std::string, int>> { { "max", 155 }, { "min", 78 } }));
    EXPECT_EQ(bpm("AnalysisRangeMaxTempo"), 155.0f);
    EXPECT_EQ(bpm("AnalysisRangeMinTempo"), 78.0f);
    EXPECT_FLOAT_EQ(translator<NormalizedFloatTranslator>("AnalysisRangeMaxTempo")->minimum(), 79.0f);
    EXPECT_FLOAT_EQ(translator<NormalizedFloatTranslator>("AnalysisRangeMinTempo")->maximum(), 154.0f);
}

TEST_F(AnalysisControllerTest, RangeTextsThatDoNotReadGiveTheLimitsOrTheDefaults)
{
    makeController();
    struct Case {
        const char* text;
        float minimum;
        float maximum;
    };
    const Case cases[] = {
        { "68-135", 68.0f, 135.0f },
        { "100", 30.0f, 250.0f },
        { "60-70-80", 30.0f, 250.0f },
        { "20-300", 30.0f, 250.0f },
        { "", 58.0f, 195.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A range the list does not hold is written as the list's only entry.
        auto range = translatorAt<StringListTranslator>(LibraryPreference::BpmRange);
        range->setQStringListWithIndex({ QString::fromLatin1(c.text) }, 0, 0);
        EXPECT_EQ(bpm("AnalysisRangeMinTempo"), c.minimum);
        EXPECT_EQ(bpm("AnalysisRangeMaxTempo"), c.maximum);
        EXPECT_GE(bpm("AnalysisRangeMaxTempo") - bpm("AnalysisRangeMinTempo"), 1.0f);
    }
}

TEST_F(AnalysisControllerTest, HoldingAButtonStepsAtOnceThenRepeatsAndStopsAtTheOtherTempo)
{
    makeController();
    chooseRange("98-195");
    auto minTempo = translator<NormalizedFloatTranslator>("AnalysisRangeMinTempo");
    minTempo->setUnnormalized(190.0f);
    auto hold = translator<ActionHoldTranslator>("AnalysisRangeMinTempoIncrease");
    hold->toggle(true);
    EXPECT_EQ(bpm("AnalysisRangeMinTempo"), 191.0f) << "one step at once";
    // Then every 0.05 s after a second, until one below the maximum.
    ASSERT_TRUE(pumpUntil([&] { return !editable("AnalysisRangeMinTempoIncrease"); }, std::chrono::seconds(30)));
    testsupport::pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(bpm("AnalysisRangeMinTempo"), 194.0f);
    EXPECT_TRUE(editable("AnalysisRangeMinTempoDecrease"));
    EXPECT_FALSE(editable("AnalysisRangeMaxTempoDecrease"));
    hold->toggle(false);
}

TEST_F(AnalysisControllerTest, AddedIdsAreQueuedOnceAndThePropertyEmptied)
{
    makeController();
    auto add = translator<Int64ArrayTranslator>("AddTrackToAnalysisQueue");
    add->setArray({ 4, 5 });
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0], (QVector<int64_t> { 4, 5 }));
    EXPECT_TRUE(Int64ArrayTranslator::getArrayFromState(property("AddTrackToAnalysisQueue")->state()).isEmpty());
    add->setArray({});
    EXPECT_EQ(added.size(), 1u) << "an empty array asks for nothing";
}

TEST_F(AnalysisControllerTest, TheHelperWritesOnlyWhenAutomaticAnalysisIsOn)
{
    makeController(false);
    AnalysisHelper(true, map.get(), preferences).analyze(7);
    AnalysisHelper(true, nullptr, preferences).analyze(7);
    EXPECT_TRUE(added.empty());
    translatorAt<TwoStateTranslator>(LibraryPreference::AutoAnalysis)->toggle(true);
    AnalysisHelper(false, map.get(), preferences).analyze(7);
    EXPECT_TRUE(added.empty());
    AnalysisHelper(true, map.get(), preferences).analyze(QVector<qint64> { 7, 8 });
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0], (QVector<int64_t> { 7, 8 }));
}

TEST_F(AnalysisControllerTest, StatusFollowsTheQueueAndAStopResetsIt)
{
    makeController();
    controller->onTrackAnalysisStarted("/media/usb2/a.wav");
    EXPECT_TRUE(TwoStateTranslator::getStateFromState(property("AnalysisIsRunning")->state()));
    EXPECT_FLOAT_EQ(translator<NormalizedFloatTranslator>("OverallAnalysisProgress")->value(), 0.0f);
    controller->onAnalysisProgress(0.55);
    EXPECT_NEAR(translator<NormalizedFloatTranslator>("OverallAnalysisProgress")->value(), 0.55f, 1e-6f);

    // A drive's root matches its own tracks only.
    EXPECT_FALSE(controller->isTrackFromPathCurrentlyAnalyzed("/media/usb"));
    EXPECT_TRUE(controller->isTrackFromPathCurrentlyAnalyzed("/media/usb2"));
    EXPECT_TRUE(controller->isTrackFromPathCurrentlyAnalyzed("/media/usb2/"));
    controller->onTrackAnalysisProgress("/media/usb2/a.wav", 1.0);
    EXPECT_FALSE(controller->isTrackFromPathCurrentlyAnalyzed("/media/usb2"));

    translator<ActionTriggerTranslator>("StopAnalysis")->toggle(true);
    EXPECT_FALSE(TwoStateTranslator::getStateFromState(property("AnalysisIsRunning")->state()));
    EXPECT_FALSE(ActionTriggerTranslator::stateFromState(property("StopAnalysis")->state()) == 1);
    EXPECT_FLOAT_EQ(translator<NormalizedFloatTranslator>("OverallAnalysisProgress")->value(), 0.0f);
    for (const char* name : { "TracksToAnalyze", "AnalyzedTracksCount", "TracksInProgress" })
        EXPECT_EQ(count(name), 0) << name;
    EXPECT_TRUE(controller->tracksInAnalysis().isEmpty());
}

TEST_F(AnalysisControllerTest, AutomaticAnalysisQueuesTheUnanalysedTracksOnceAtStart)
{
    startAnalysers(2);
    const int64_t first = addClickTrack(QStringLiteral("auto1.wav"));
    const int64_t second = addClickTrack(QStringLiteral("auto2.wav"));
    makeController(true);
    bool finished = false;
    QObject::connect(controller->analysisQueue().get(), &AnalysisQueue::analysisFinished, controller.get(),
        [&] { finished = true; });
    ASSERT_TRUE(pumpUntil([&] { return finished; }, std::chrono::seconds(120)));
    EXPECT_FALSE(ActionTriggerTranslator::stateFromState(property("AnalyzeUnanalyzed")->state()) == 1)
        << "off again, so the next trigger counts";
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].size(), 2);
    EXPECT_EQ(count("AnalyzedTracksCount"), 2);
    EXPECT_FALSE(TwoStateTranslator::getStateFromState(property("AnalysisIsRunning")->state()));
    ASSERT_TRUE(pumpUntil([&] { return allJobsDone() && stored(first).analysed && stored(second).analysed; }));
}

// At the program's end the queue's thread may end a mapper after the main
// loop has stopped (here: none runs): the track data's last reference, handed
// to the main thread, is let go as the controller goes, not left behind.
TEST_F(AnalysisControllerTest, TrackDataAMapperLetGoOnTheQueuesThreadGoesWithTheController)
{
    startAnalysers(1);
    addClickTrack(QStringLiteral("held.wav"));
    makeController();
    const QString path = computer.path() + QStringLiteral("/Music/held.wav");
    ulvo::weakptr<ITrackData> watched;
    QMetaObject::invokeMethod(
        controller->analysisQueue().get(),
        [&] {
            ulvo::refptr<ITrackData> trackData = factory->getTrackData(path);
            watched = trackData;
            ulvo::refptr<ITrackDataSignalMapper> mapper(new ITrackDataSignalMapper(std::move(trackData)));
        },
        Qt::BlockingQueuedConnection);
    ASSERT_TRUE(watched.lock()) << "the release waits for the main thread";
    controller.reset();
    EXPECT_FALSE(watched.lock());
}

} // namespace
