// The drum pattern renderer over a real state map, with a stand-in drum deck
// and sampler deck made of the properties the renderer observes: the deck
// answers the render trigger from a thread of its own, as the engine would,
// and the test loads the announced loop into the pad as the interface does.
#include "emittedsignals.h"

#include "waveform/DrumPatternRenderer.h"

#include "state/property.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringtranslator.h"

#include "testsupport/logcapture.h"
#include "triggercounter.h"
#include "testsupport/pumpuntil.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using namespace std::chrono_literals;

using statetest::TriggerCounter;

// The properties of drum deck 1 and sampler deck 2 that a pattern render
// touches, plus neighbours of other decks and pads that must stay unheard.
class StandInDecks
{
public:
    explicit StandInDecks(StateMap& map)
        : m_map(map)
    {
        for (const char* path : { kTrigger, kOtherPadTrigger, kOtherDeckTrigger }) {
            const ulvo::refptr<Property> trigger
                = map.registerProperty(path, ActionTriggerTranslator::createInitialState(), true);
            const ulvo::refptr<TriggerCounter> counter(new TriggerCounter);
            trigger->addObserver(counter.get());
            m_triggers.emplace_back(trigger, counter);
        }
        for (const char* prefix : { "/Engine/Deck1/ZIR/", "/Engine/Deck2/ZIR/" }) {
            const std::string deck(prefix);
            map.registerProperty(deck + "RenderProgress",
                NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, "", 0), true);
            map.registerProperty(deck + "RenderTempo", DoubleTranslator::createInitialState(0.0), true);
            map.registerProperty(deck + "RenderedDrumLoopPath", StringTranslator::createInitialState("", true), true);
        }
        for (const char* path : { kSamplePath, kOtherPadSamplePath, kOtherDeckSamplePath })
            map.registerProperty(path, StringTranslator::createInitialState("", true), true);
    }
    ~StandInDecks()
    {
        for (const auto& [property, counter] : m_triggers)
            property->removeObserver(counter.get());
    }
    StandInDecks(const StandInDecks&) = delete;
    StandInDecks& operator=(const StandInDecks&) = delete;

    static constexpr const char* kTrigger = "/Engine/Deck1/ZIR/Pad3/OfflineRenderPattern";
    static constexpr const char* kOtherPadTrigger = "/Engine/Deck1/ZIR/Pad5/OfflineRenderPattern";
    static constexpr const char* kOtherDeckTrigger = "/Engine/Deck2/ZIR/Pad3/OfflineRenderPattern";
    static constexpr const char* kSamplePath = "/Engine/Deck2/Sampler/Pad5/SamplePath";
    static constexpr const char* kOtherPadSamplePath = "/Engine/Deck2/Sampler/Pad3/SamplePath";
    static constexpr const char* kOtherDeckSamplePath = "/Engine/Deck1/Sampler/Pad5/SamplePath";

    // Pulses of the triggers above, in their order.
    std::vector<int> pulses() const
    {
        std::vector<int> counts;
        for (const auto& entry : m_triggers)
            counts.push_back(entry.second->pulses.load());
        return counts;
    }

    void setProgress(float progress, const char* deck = "/Engine/Deck1/ZIR/")
    {
        set(std::string(deck) + "RenderProgress",
            NormalizedFloatTranslator::createInitialState(progress, 0.0f, 0.0f, 1.0f, 0.0f, "", 0));
    }
    void setTempo(double tempo) { set("/Engine/Deck1/ZIR/RenderTempo", DoubleTranslator::createInitialState(tempo)); }
    void setLoopPath(const QString& path, const char* deck = "/Engine/Deck1/ZIR/")
    {
        set(std::string(deck) + "RenderedDrumLoopPath",
            StringTranslator::createInitialState(path.toUtf8().toStdString(), true));
    }
    void setSamplePath(const QString& path, const char* property = kSamplePath)
    {
        set(property, StringTranslator::createInitialState(path.toUtf8().toStdString(), true));
    }

    // What the drum deck does after its trigger, on a thread of its own.
    void answerFromEngineThread(const QString& loopPath, double tempo)
    {
        std::thread engine([&] {
            setProgress(0.25f);
            setProgress(0.5f, "/Engine/Deck2/ZIR/"); // another deck's render
            setTempo(tempo);
            setProgress(1.0f);
            setLoopPath(loopPath);
            setTempo(tempo * 2.0); // too late for the announced clip
        });
        engine.join();
    }

private:
    void set(const std::string& path, const State& state) { m_map.getProperty(path)->replace(state, true); }

    StateMap& m_map;
    std::vector<std::pair<ulvo::refptr<Property>, ulvo::refptr<TriggerCounter>>> m_triggers;
};

using cliprendertest::Emitted;

class DrumPatternRendererTest : public ::testing::Test
{
protected:
    // A renderer whose signals reach `emitted` through the test's event loop
    // when they come from another thread, as they reach the interface.
    QPointer<DrumPatternRenderer> makeRenderer(Emitted& emitted)
    {
        auto* renderer = new DrumPatternRenderer(map);
        cliprendertest::recordSignals(renderer, emitted, &receiver);
        return renderer;
    }

    // Runs the event loop, deferred deletions included, until `renderer` is gone.
    static bool pumpUntilDeleted(const QPointer<DrumPatternRenderer>& renderer)
    {
        return testsupport::pumpUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return renderer.isNull();
        });
    }

    static std::vector<std::string> observedPaths(const DrumPatternRenderer& renderer)
    {
        std::vector<std::string> paths;
        for (const ulvo::refptr<Property>& property : renderer.observedProperties())
            paths.push_back(property->path());
        return paths;
    }

    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    StandInDecks decks { *map };
    QObject receiver;
};

} // namespace

TEST_F(DrumPatternRendererTest, RendersThePadAndEndsWhenTheLoopIsInTheSamplerPad)
{
    Emitted emitted;
    QPointer<DrumPatternRenderer> renderer = makeRenderer(emitted);
    const QString loop = QStringLiteral("/Loops/Pattern.1.wav");
    // The interface loads the announced clip into the pad; the pad then shows
    // its path. Changes right after that, before the deferred deletion,
    // belong to nobody's request.
    QObject::connect(renderer, &ClipRendererBase::loadClip, &receiver, [&](const QString& path) {
        decks.setSamplePath(path, StandInDecks::kOtherDeckSamplePath);
        decks.setSamplePath(path, StandInDecks::kOtherPadSamplePath);
        decks.setSamplePath(QStringLiteral("/Loops/Other.wav"));
        decks.setSamplePath(path);
        decks.setProgress(0.5f);
        decks.setLoopPath(QStringLiteral("/Loops/Later.wav"));
        decks.setSamplePath(QStringLiteral("/Loops/Later.wav"));
    });

    renderer->render(1, 3, 2, 5);
    EXPECT_EQ(decks.pulses(), (std::vector<int> { 1, 0, 0 }));
    EXPECT_EQ(observedPaths(*renderer),
        (std::vector<std::string> { "/Engine/Deck1/ZIR/RenderProgress", "/Engine/Deck1/ZIR/RenderTempo",
            "/Engine/Deck1/ZIR/RenderedDrumLoopPath", "/Engine/Deck2/Sampler/Pad5/SamplePath" }));
    {
        testsupport::LogCapture log;
        renderer->render(1, 3, 2, 5); // one request per renderer
        EXPECT_EQ(decks.pulses(), (std::vector<int> { 1, 0, 0 }));
        EXPECT_TRUE(log.messages().join('\n').contains(QStringLiteral("being rendered already")));
    }

    decks.answerFromEngineThread(loop, 126.5);
    ASSERT_TRUE(pumpUntilDeleted(renderer));

    EXPECT_EQ(emitted.signalNames,
        (QStringList { QStringLiteral("renderingProgress"), QStringLiteral("renderingProgress"),
            QStringLiteral("loadClip"), QStringLiteral("renderingProgress"), QStringLiteral("setClipName") }));
    EXPECT_EQ(emitted.progress, (std::vector<double> { 0.25, 1.0, 1.0 }));
    EXPECT_EQ(emitted.clipPath, loop);
    EXPECT_EQ(emitted.tempo, 126.5f);
    EXPECT_EQ(emitted.clipName, QStringLiteral("Pattern.1"));

    // Gone from every property it observed.
    decks.setProgress(0.75f);
    decks.setSamplePath(loop);
    testsupport::pumpFor(50ms);
    EXPECT_EQ(emitted.signalNames.size(), 5);
}

TEST_F(DrumPatternRendererTest, ChangesBeforeTheRequestAndEmptyPathsAnnounceNothing)
{
    Emitted emitted;
    QPointer<DrumPatternRenderer> renderer = makeRenderer(emitted);
    // An earlier request's loop, still in the pad.
    decks.setProgress(1.0f);
    decks.setTempo(120.0);
    decks.setLoopPath(QStringLiteral("/Loops/Earlier.wav"));
    decks.setSamplePath(QStringLiteral("/Loops/Earlier.wav"));
    testsupport::pumpFor(50ms);
    EXPECT_TRUE(emitted.signalNames.isEmpty());
    ASSERT_FALSE(renderer.isNull());

    renderer->render(1, 3, 2, 5);
    // The pad is emptied and the deck clears its path before any file is
    // written: an empty path is no loop, in the pad or from the deck.
    decks.setSamplePath(QStringLiteral("/Loops/Earlier.wav"));
    decks.setLoopPath(QString());
    decks.setSamplePath(QString());
    testsupport::pumpFor(50ms);
    EXPECT_TRUE(emitted.signalNames.isEmpty());
    ASSERT_FALSE(renderer.isNull());

    decks.setLoopPath(QStringLiteral("/Loops/Pattern.wav"));
    decks.setSamplePath(QStringLiteral("/Loops/Pattern.wav"));
    ASSERT_TRUE(pumpUntilDeleted(renderer));
    EXPECT_EQ(emitted.signalNames,
        (QStringList {
            QStringLiteral("loadClip"), QStringLiteral("renderingProgress"), QStringLiteral("setClipName") }));
    EXPECT_EQ(emitted.tempo, 0.0f); // an earlier request's tempo is not this one's
    EXPECT_EQ(emitted.clipName, QStringLiteral("Pattern"));
}

TEST_F(DrumPatternRendererTest, APadThatNeverLoadsReleasesTheRendererAfterTheTimeout)
{
    Emitted emitted;
    QPointer<DrumPatternRenderer> renderer = makeRenderer(emitted);
    renderer->setLoadTimeout(100ms);
    testsupport::LogCapture log;
    renderer->render(1, 3, 2, 5);
    decks.setProgress(0.5f);
    decks.setLoopPath(QStringLiteral("/Loops/Pattern.wav"));
    ASSERT_TRUE(pumpUntilDeleted(renderer));

    EXPECT_EQ(emitted.signalNames, (QStringList { QStringLiteral("renderingProgress"), QStringLiteral("loadClip") }));
    EXPECT_TRUE(log.messages().join('\n').contains(QStringLiteral("never reached its pad")))
        << log.messages().join('\n').toStdString();
    // The pad loading late reaches no renderer.
    decks.setSamplePath(QStringLiteral("/Loops/Pattern.wav"));
    testsupport::pumpFor(50ms);
    EXPECT_EQ(emitted.signalNames.size(), 2);
}

TEST_F(DrumPatternRendererTest, WithoutARenderTriggerRenderEmitsNothingAndTheRendererEnds)
{
    const struct {
        const char* name;
        int deck;
        int pad;
    } cases[] = {
        { "no drum deck", 7, 3 },
        { "no such pad", 1, 9 },
        { "a trigger of another type", 1, 4 },
    };
    map->registerProperty("/Engine/Deck1/ZIR/Pad4/OfflineRenderPattern",
        ActionHoldTranslator::createInitialState(false, false, "Off", "On", false), true);
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        Emitted emitted;
        QPointer<DrumPatternRenderer> renderer = makeRenderer(emitted);
        {
            testsupport::LogCapture log;
            renderer->render(entry.deck, entry.pad, 2, 5);
            EXPECT_TRUE(log.messages().join('\n').contains(QStringLiteral("No pattern render trigger")));
        }
        EXPECT_TRUE(observedPaths(*renderer).empty());
        ASSERT_TRUE(pumpUntilDeleted(renderer));
        decks.setProgress(0.5f);
        decks.setLoopPath(QStringLiteral("/Loops/Pattern.wav"));
        decks.setSamplePath(QStringLiteral("/Loops/Pattern.wav"));
        testsupport::pumpFor(20ms);
        EXPECT_TRUE(emitted.signalNames.isEmpty());
        EXPECT_EQ(decks.pulses(), (std::vector<int> { 0, 0, 0 }));
    }
}

TEST_F(DrumPatternRendererTest, NotificationsFromOtherThreadsRacingTheEndNeverReachAnEndedRenderer)
{
    const QString loop = QStringLiteral("/Loops/Race.wav");
    const testsupport::LogCapture log; // the timeouts' warnings
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        Emitted emitted;
        QPointer<DrumPatternRenderer> renderer = makeRenderer(emitted);
        // Watched on the emitting threads themselves: a signal after the
        // destruction would come from a freed renderer.
        std::atomic<bool> destroyed { false };
        std::atomic<int> lateSignals { 0 };
        std::atomic<int> clipNames { 0 };
        QObject::connect(renderer, &QObject::destroyed, [&destroyed] { destroyed = true; });
        const auto watch = [&destroyed, &lateSignals] {
            if (destroyed)
                ++lateSignals;
        };
        QObject::connect(renderer, &ClipRendererBase::renderingProgress, watch);
        QObject::connect(renderer, &ClipRendererBase::loadClip, watch);
        QObject::connect(renderer, &ClipRendererBase::setClipName, [&] {
            watch();
            ++clipNames;
        });
        // Sometimes the timeout ends the request, sometimes the pad.
        renderer->setLoadTimeout(std::chrono::milliseconds(round % 4));
        decks.setLoopPath(QString());
        decks.setSamplePath(QString());
        renderer->render(1, 3, 2, 5);

        std::atomic<bool> stop { false };
        std::thread engine([&] {
            for (int step = 0; !stop; ++step) {
                decks.setProgress(static_cast<float>(step % 100) / 100.0f);
                decks.setTempo(120.0 + step % 7);
                if (step == round % 16)
                    decks.setLoopPath(loop);
            }
        });
        std::thread sampler([&] {
            for (int step = 0; !stop; ++step)
                decks.setSamplePath(step % 2 == 0 ? loop : QStringLiteral("/Loops/Other.wav"));
        });
        const bool ended = pumpUntilDeleted(renderer);
        // The threads keep notifying the properties a while after the end.
        testsupport::pumpFor(std::chrono::milliseconds(round % 3));
        stop = true;
        engine.join();
        sampler.join();
        ASSERT_TRUE(ended);
        EXPECT_TRUE(destroyed);
        EXPECT_EQ(lateSignals, 0);
        EXPECT_LE(clipNames, 1);
    }
}
