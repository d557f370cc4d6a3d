#include "engine/timer/vantortimer.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

ulvo::refptr<StateMap> mapWithDecks(int decks)
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    map->registerProperty("/Configuration/NumberOfDecks",
        StringTranslator::createInitialState(std::to_string(decks).c_str(), false), true);
    return map;
}

void setTempo(StateMap* map, const std::string& path, double bpm)
{
    const ulvo::refptr<Property> p = map->registerProperty(
        path, NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 999.0f, 0.0f, "%.2f", 0), true);
    auto* t = qobject_cast<NormalizedFloatTranslator*>(p->translator().get());
    ASSERT_NE(t, nullptr);
    t->setUnnormalized(static_cast<float>(bpm));
}

void setTwoState(StateMap* map, const std::string& path, bool on)
{
    map->registerProperty(path, TwoStateTranslator::createInitialState(on, false, "Off", "On", false), true);
}

bool twoStateAt(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Property> p = map->findProperty(path);
    const ulvo::refptr<Translator> t = p ? p->translator() : ulvo::refptr<Translator>();
    const auto* two = qobject_cast<TwoStateTranslator*>(t.get());
    EXPECT_NE(two, nullptr) << path;
    return two && two->state();
}

// Each row: deck 1's state, the master's, one advance of engine time, and the
// flash states that follow.
TEST(BeatFlashStates, FollowTheDeckTheGlobalBeatAndTheMasterPhase)
{
    struct Row {
        const char* name;
        bool analysed;
        bool playing;
        double beat; // the deck's beat while playing
        double deckTempo;
        double masterTempo;
        int masterPhase;
        double seconds;
        bool deck;
        bool proxy; // the deck's own state, analysed or not
        bool global;
        bool fast;
    };
    const Row rows[] = {
        { "playing, first half of its beat", true, true, 4.25, 120, 0, 0, 0.01, true, true, false, false },
        { "playing, second half of its beat", true, true, 4.75, 120, 0, 0, 0.01, false, false, false, false },
        { "stopped, 0.4 beats counted", true, false, 0, 240, 0, 0, 0.1, true, true, false, false },
        { "stopped, 0.6 beats counted", true, false, 0, 360, 0, 0, 0.1, false, false, false, false },
        { "unanalysed follows the engine, first half", false, false, 0, 120, 240, 0, 0.1, false, true, false, true },
        { "unanalysed follows the engine, second half", false, false, 0, 360, 360, 0, 0.1, true, false, true, false },
        { "master phase 3 is on", false, false, 0, 120, 240, 3, 0.1, true, true, true, true },
        { "master phase 2 is off", false, false, 0, 120, 360, 2, 0.1, false, true, false, false },
        { "an analysed deck keeps its own beat", true, false, 0, 240, 360, 2, 0.1, true, true, false, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ulvo::refptr<StateMap> map = mapWithDecks(2);
        setTempo(map.get(), "/Engine/Deck1/CurrentBPM", row.deckTempo);
        setTwoState(map.get(), "/Engine/Deck1/Track/SongAnalyzed", row.analysed);
        setTwoState(map.get(), "/Engine/Deck1/Track/PlayPauseLEDState", row.playing);
        setTwoState(map.get(), "/Engine/Deck1/Track/ButtonFlashState", !row.deck);
        setTempo(map.get(), "/Engine/Master/MasterTempo", row.masterTempo);
        map->registerProperty("/Engine/Master/MasterPhase",
            StringListTranslator::createInitialState(
                row.masterPhase, 0, QStringList { "Off", "1", "2", "3", "4" }, 0, false),
            true);
        VantorTimer timer(map.get());
        timer.setEngine(nullptr);
        timer.onBeatChanged(0, row.beat);
        timer.onBeatChanged(7, 1.0); // no such deck
        timer.updateTime(row.seconds);
        timer.updateTime(0.0); // the deck's flash then sees this global beat
        const BeatFlashStates* flash = timer.flashStates();
        ASSERT_NE(flash, nullptr);
        EXPECT_EQ(flash->deckFlash(0), row.deck);
        EXPECT_EQ(flash->globalFlash(), row.global);
        EXPECT_EQ(flash->globalFastFlash(), row.fast);
        EXPECT_EQ(timer.getBeatAndTempoSyncedStateProxy("/Engine/Deck1/Track/Play", -1)->getState(), row.proxy);
        timer.idle();
        EXPECT_EQ(twoStateAt(map.get(), "/Engine/Deck1/Track/ButtonFlashState"), row.deck);
        EXPECT_EQ(twoStateAt(map.get(), "/Engine/Master/GlobalButtonFlashState"), row.global);
        EXPECT_EQ(twoStateAt(map.get(), "/Engine/Master/GlobalButtonFlashStateFast"), row.fast);
    }
}

TEST(BeatFlashStates, ProxiesArePickedByThePathsDeck)
{
    struct Row {
        const char* path;
        int deck;
        int index; // 4: the engine's
    };
    const Row rows[] = {
        { "/Engine/Deck2/Sampler/Slot1/Play", 1, 4 },
        { "/Engine/Deck2/Track/Play", 5, 1 },
        { "/Engine/Deck2/Track/Play", 2, 2 },
        { "/Engine/Deck4/Track/Play", -1, 3 },
        { "/Engine/Master/Tempo", 0, 4 },
        { "", 1, 4 },
        { "Deck1/Track/Play", 0, 4 }, // the deck name must not open the path
        { "/Engine/Deck10/Track/Play", -1, 4 },
        { "/Engine/Deck12/Track/Play", 0, 4 }, // no fifth deck
        { "/Engine/Deck1Track/Play", -1, 4 },
    };
    const ulvo::refptr<StateMap> map = mapWithDecks(4);
    VantorTimer timer(map.get());
    EXPECT_EQ(timer.getBeatAndTempoSyncedStateProxy("/Engine/Deck1/Track/Play", 0), nullptr) << "before setEngine";
    EXPECT_FALSE(timer.getBeatAndTempoSyncedToggleState(0));
    timer.setEngine(nullptr);
    for (const Row& row : rows) {
        const VantorTimer::BeatAndTempoSyncedStateProxy* proxy
            = timer.getBeatAndTempoSyncedStateProxy(QString::fromLatin1(row.path), row.deck);
        ASSERT_NE(proxy, nullptr) << row.path;
        EXPECT_EQ(proxy->index(), row.index) << row.path << " deck " << row.deck;
    }
}

TEST(BeatFlashStates, WithoutDecksEveryPathGetsTheEngineProxy)
{
    const ulvo::refptr<StateMap> map = mapWithDecks(0);
    VantorTimer timer(map.get());
    timer.setEngine(nullptr);
    const VantorTimer::BeatAndTempoSyncedStateProxy* proxy
        = timer.getBeatAndTempoSyncedStateProxy("/Engine/Deck1/Track/Play", 0);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->index(), 0);
    timer.updateTime(0.05);
    timer.idle();
    EXPECT_FALSE(twoStateAt(map.get(), "/Engine/Master/GlobalButtonFlashState"));
}

} // namespace
