// Effect sync in a built engine with effect banks and risers: which sync
// group the channel effects and the risers follow as decks play, stop and
// switch banks.

#include "tempoengine.h"

#include "engine/deck/deckcontrol.h"
#include "engine/mixer/deckaudibletimecalculator.h"
#include "engine/mixer/mainchannelcontrol.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/mixerchannels.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/sync/effectssynccontrol.h"
#include "engine/sync/syncupdater.h"
#include "playback/sync/syncable.h"
#include "playback/sync/syncabledspchain.h"
#include "playback/sync/syncgroup.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct EffectsSync : TempoEngine {
    EffectsSyncControl* fx = nullptr;

    void buildFour()
    {
        build("4", true, true);
        fx = sync().effectsSyncControl();
        ASSERT_TRUE(fx);
    }
    void play(unsigned deck, bool on, double audibleSeconds = 0.0)
    {
        setTransportPlaying(deck, on);
        if (const ulvo::refptr<DeckAudibleTimeCalculator> c = sync().deckAudibleTimeCalculator(deck)) {
            c->calculateAudibleTime(0.0);
            if (on && audibleSeconds > 0.0)
                c->calculateAudibleTime(audibleSeconds);
        }
    }
    // The effect chain in the channel's fader slot.
    ulvo::SyncableDspChain* channelChain(unsigned channel) const
    {
        MixerChannel* const ch = engine->mixer()->mixer()->mixerChannel(channel);
        ulvo::Dsp* const effects = ch ? ch->dspInSlot(MixerChannel::kFxPostFaderSlot) : nullptr;
        return dynamic_cast<ulvo::SyncableDspChain*>(effects ? effects
                : ch                                         ? ch->dspInSlot(MixerChannel::kFxPreFaderSlot)
                                                             : nullptr);
    }
    // Every channel slot recorded in one group, and each channel's effect
    // chain a member of that sync group.
    bool channelsIn(int group) const
    {
        const std::vector<ulvo::refptr<EffectSyncSlot>>& all = fx->channelSlots();
        for (unsigned s = 0; s < all.size(); ++s) {
            const EffectSyncSlot& slot = *all[s];
            ulvo::SyncableDspChain* const chain = channelChain(s / EffectsSyncControl::kBanksPerChannel);
            if (slot.currentSyncGroupIndex() != group || !chain || slot.fxChain().get() != chain
                || chain->parentGroup().get() != engine->syncUpdater()->group(static_cast<unsigned long>(group)))
                return false;
        }
        return true;
    }
    // Both risers recorded in the group and members of that sync group.
    bool risersIn(int group) const
    {
        for (unsigned r = 0; r < 2; ++r) {
            const EffectSyncSlot* slot = fx->riserSlot(r);
            if (!slot || slot->currentSyncGroupIndex() != group || !slot->fxChain()
                || slot->fxChain()->parentGroup().get()
                    != engine->syncUpdater()->group(static_cast<unsigned long>(group)))
                return false;
        }
        return true;
    }
};

struct Step {
    const char* what;
    std::vector<unsigned> starts; // decks that start (audible seconds = 10 x (index + 1))
    std::vector<unsigned> stops;
    std::vector<std::pair<unsigned, unsigned>> banksOn; // deck, bank
    int effectGroup;
    int riserGroup;
};
} // namespace

TEST_F(EffectsSync, GroupsFollowTheDeckSequences)
{
    testsupport::LogCapture log;
    buildFour();
    EXPECT_EQ(log.count(QStringLiteral("Failed to cast")), 0) << "every channel's effect chain follows a sync group";
    EXPECT_EQ(fx->slotCount(), 8u);
    EXPECT_TRUE(channelsIn(0));
    EXPECT_TRUE(risersIn(0));
    for (unsigned r = 0; r < 2; ++r) {
        EXPECT_EQ(fx->riserSlot(r)->fxChain(), engine->mixer()->mainChannel()->riserSyncable(static_cast<int>(r)))
            << "riser " << r << " is the main channel's";
    }

    const std::vector<std::vector<Step>> sequences = {
        {
            { "nothing plays", {}, {}, {}, 0, 0 },
            { "deck 2 plays with bank 1 on", { 1 }, {}, { { 1, 0 } }, 2, 2 },
        },
        {
            { "deck 2 plays with no bank on", { 1 }, {}, {}, 0, 2 },
        },
        {
            { "decks 1 and 3 play with effects on", { 0, 2 }, {}, { { 0, 0 }, { 2, 1 } }, 1, 1 },
            { "deck 1 stops", {}, { 0 }, {}, 3, 3 },
        },
        {
            { "decks 1, 2 and 4 with effects, deck 1 first", { 0, 1, 3 }, {}, { { 0, 0 }, { 1, 0 }, { 3, 0 } }, 1, 1 },
            { "deck 1 stops: deck 4 was heard longest", {}, { 0 }, {}, 4, 4 },
        },
    };
    for (const std::vector<Step>& sequence : sequences) {
        for (unsigned d = 0; d < 4; ++d) {
            play(d, false);
            for (unsigned b = 0; b < 2; ++b)
                fx->setFxBankState(d, b, false);
        }
        fx->updateEffectSync();
        ASSERT_EQ(fx->effectGroup(), 0);
        for (const Step& step : sequence) {
            SCOPED_TRACE(step.what);
            for (const auto& [deck, bank] : step.banksOn)
                fx->setFxBankState(deck, bank, true);
            for (const unsigned d : step.starts)
                play(d, true, 10.0 * (d + 1));
            for (const unsigned d : step.stops)
                play(d, false);
            fx->updateEffectSync();
            EXPECT_EQ(fx->effectGroup(), step.effectGroup);
            EXPECT_EQ(fx->riserGroup(), step.riserGroup);
            EXPECT_TRUE(channelsIn(step.effectGroup));
            EXPECT_TRUE(risersIn(step.riserGroup));
        }
    }
}

TEST_F(EffectsSync, BankStatesMarkTheirSlotAndOutOfRangeOnesStillUpdate)
{
    buildFour();
    fx->setFxBankState(1, 0, true);
    for (unsigned s = 0; s < fx->slotCount(); ++s)
        EXPECT_EQ(fx->slotEnabled(s), s == 2) << s;
    const unsigned before = fx->evaluations();
    fx->setFxBankState(9, 1, true);
    fx->setFxBankState(1, 2, true);
    EXPECT_EQ(fx->evaluations(), before + 2);
    for (unsigned s = 0; s < fx->slotCount(); ++s)
        EXPECT_EQ(fx->slotEnabled(s), s == 2) << s;
}

TEST_F(EffectsSync, TheSyncRootReChoosesWhenADeckStartsOrStops)
{
    buildFour();
    fx->setFxBankState(2, 0, true);
    sync().idle();
    const unsigned before = fx->evaluations();
    play(2, true, 5.0);
    sync().idle();
    EXPECT_EQ(fx->evaluations(), before + 1);
    EXPECT_EQ(fx->effectGroup(), 3);
    sync().idle();
    EXPECT_EQ(fx->evaluations(), before + 1) << "nothing changed";
    play(2, false);
    sync().idle();
    EXPECT_EQ(fx->effectGroup(), 0);
    EXPECT_TRUE(channelsIn(0));
}

// The bank blocks in a channel's chain run on the chain's own stream, which
// the chosen group's record drives once a block has been rendered.
TEST_F(EffectsSync, TheChannelEffectsReadTheChosenGroupsTempo)
{
    buildFour();
    fx->setFxBankState(2, 0, true);
    play(2, true, 5.0);
    fx->updateEffectSync();
    ASSERT_EQ(fx->effectGroup(), 3);
    ulvo::SyncableDspChain* const chain = channelChain(2);
    ASSERT_TRUE(chain);
    ulvo::Dsp* const bank = chain->dspInSlot(0);
    ASSERT_TRUE(bank) << "the first effect bank sits in the chain";

    constexpr unsigned kFrames = 512;
    std::vector<float> left(kFrames), right(kFrames);
    float* pair[2] = { left.data(), right.data() };
    float* none[2] = { nullptr, nullptr };
    float* channels[8] = {};
    ASSERT_TRUE(channelsIn(3));
    ulvo::SyncInfo& record = *engine->syncUpdater()->group(3)->syncInfo();
    record.setBeatsPerMinute(133.0); // a group without a leading track keeps its record's tempo
    for (int block = 0; block < 4; ++block)
        engine->audio(pair, channels, none, none, nullptr, none, nullptr, kFrames);
    ASSERT_TRUE(chain->prepared());
    EXPECT_EQ(bank->streamInfo(), chain->ownStreamInfo());
    EXPECT_DOUBLE_EQ(chain->tempo(), record.getBeatsPerMinute());
    EXPECT_DOUBLE_EQ(bank->streamInfo()->getBeatsPerMinute(), record.getBeatsPerMinute());
}

TEST_F(TempoEngine, NoEffectSyncWithoutEffectBanks)
{
    build("2");
    EXPECT_EQ(sync().effectsSyncControl(), nullptr);
    sync().idle();
}
