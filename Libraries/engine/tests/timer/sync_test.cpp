#include "engine/sync/syncupdater.h"
#include "playback/sync/publishedpair.h"
#include "playback/sync/syncabledspchain.h"
#include "playback/sync/syncinfo.h"
#include "playback/sync/syncinfoqkstreaminfoconnector.h"

#include "soundengine/framework/qkstreaminfo.h"

#include "testsupport/logcapture.h"
#include "testsupport/waituntil.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

using ulvo::refptr;
using ulvo::SyncInfo;

// A block that records the resyncs it is asked for.
class ResyncRecorder : public ulvo::Dsp
{
public:
    void audio(unsigned int, float**, unsigned int, float**, unsigned int, long&, long) noexcept override { }
    void idle() override { }
    void resync(long flags, double offset) override
    {
        ++count;
        lastFlags = flags;
        lastOffset = offset;
    }
    int count = 0;
    long lastFlags = 0;
    double lastOffset = 0.0;
};

// A member with a tempo and beat of its own; as master it writes them.
class TestSyncable : public ulvo::Syncable, public ulvo::PostAudioSyncable, public ulvo::refcounted
{
public:
    double tempo() const override { return bpm; }
    void sync(const refptr<SyncInfo>& info, bool isMaster, int) override
    {
        ++syncs;
        if (isMaster)
            ++masterSyncs;
        wasMaster = isMaster;
        seenBeat = info->getCurrentBeat();
        seenTempo = info->getBeatsPerMinute();
    }
    void postAudioSync(const refptr<SyncInfo>&, bool isMaster, int) override
    {
        ++postSyncs;
        postWasMaster = isMaster;
    }
    void requestMasterSyncInfo(const refptr<SyncInfo>& info) override
    {
        info->setBeatsPerMinute(bpm);
        info->setCurrentBeat(beat);
    }
    void resetPhaseTo(const double& b) override { resetTo.push_back(b); }

    double bpm = 120.0;
    double beat = 0.0;
    std::atomic<int> syncs { 0 };
    std::atomic<int> masterSyncs { 0 };
    std::atomic<int> postSyncs { 0 };
    bool wasMaster = false;
    bool postWasMaster = false;
    double seenBeat = 0.0;
    double seenTempo = 0.0;
    std::vector<double> resetTo;
};

TEST(SyncInfo, TheBeatPhaseIsThePositionInTheBar)
{
    struct Row {
        double beat;
        double phase;
    };
    const Row rows[] = { { -0.5, 3.5 }, { 9.25, 1.25 }, { 0.0, 0.0 }, { 4.0, 0.0 }, { -4.0, 0.0 }, { 3.999, 3.999 } };
    for (const Row& row : rows) {
        SyncInfo info;
        info.setCurrentBeat(row.beat);
        EXPECT_DOUBLE_EQ(info.getCurrentBeat(), row.beat);
        EXPECT_NEAR(info.getBeatPhase(), row.phase, 1e-12) << row.beat;
    }
}

TEST(SyncInfo, ANonFiniteBeatKeepsTheLastValidOneAndIsReportedOnTheIdleSide)
{
    testsupport::LogCapture log;
    SyncInfo info;
    info.setCurrentBeat(5.5);
    {
        ulvo::RealtimeScope scope;
        info.setCurrentBeat(std::numeric_limits<double>::infinity());
        info.setCurrentBeat(std::nan(""));
        info.setBeatsPerMinute(std::numeric_limits<double>::infinity());
        EXPECT_TRUE(scope.counts().clean());
    }
    EXPECT_DOUBLE_EQ(info.getCurrentBeat(), 5.5);
    EXPECT_DOUBLE_EQ(info.getBeatPhase(), 1.5);
    EXPECT_DOUBLE_EQ(info.getBeatsPerMinute(), 120.0);
    EXPECT_TRUE(info.hasProblems());
    EXPECT_EQ(log.count(QStringLiteral("beatphase broken")), 0) << "nothing logged while rendering";
    info.reportProblems();
    EXPECT_EQ(log.count(QStringLiteral("beatphase broken: ")), 1);
    EXPECT_FALSE(info.hasProblems());
}

TEST(SyncInfo, TakingAnotherRecordsBeatGivesThePhaseWorkedOutForItself)
{
    // Source and target signatures, with whether the source's signature
    // changes after its beat was set (its phase then belongs to the old bar).
    struct Row {
        double sourceNominator;
        double targetNominator;
        bool sourceChangesAfterwards;
        double beat;
    };
    const Row rows[] = { { 4.0, 4.0, false, 9.25 }, { 4.0, 4.0, false, -0.5 }, { 3.0, 4.0, false, 9.25 },
        { 4.0, 3.0, false, 7.75 }, { 4.0, 4.0, true, 9.25 }, { 3.0, 4.0, true, 9.25 }, { 4.0, 4.0, false, -0.0 } };
    for (const Row& row : rows) {
        SyncInfo source;
        source.setSignatureNominator(row.sourceNominator);
        source.setCurrentBeat(row.beat);
        if (row.sourceChangesAfterwards)
            source.setSignatureNominator(row.sourceNominator == 4.0 ? 3.0 : 4.0);
        SyncInfo taken;
        SyncInfo worked;
        taken.setSignatureNominator(row.targetNominator);
        worked.setSignatureNominator(row.targetNominator);
        taken.setCurrentBeat(1.0);
        worked.setCurrentBeat(1.0);
        taken.setCurrentBeatFrom(source);
        worked.setCurrentBeat(source.getCurrentBeat());
        EXPECT_EQ(std::signbit(taken.getCurrentBeat()), std::signbit(worked.getCurrentBeat())) << row.beat;
        EXPECT_EQ(taken.getCurrentBeat(), worked.getCurrentBeat()) << row.beat;
        EXPECT_EQ(taken.getBeatPhase(), worked.getBeatPhase())
            << row.sourceNominator << " " << row.targetNominator << " " << row.sourceChangesAfterwards;
    }
}

// A phase left to be worked out when asked for is the phase worked out at
// once, bit for bit, whenever it is asked for: right away, after the bar
// changed (the bar it was left under counts), or through another record.
TEST(SyncInfo, APhaseLeftForLaterIsThePhaseWorkedOutAtOnce)
{
    struct Row {
        double nominator;
        double beat;
        bool barChangesAfterwards;
    };
    const Row rows[] = { { 4.0, 9.25, false }, { 4.0, -0.5, false }, { 3.0, 1e9 + 0.125, false }, { 4.0, 7.75, true },
        { 3.0, -13.3, true }, { 4.0, -0.0, false } };
    for (const Row& row : rows) {
        SyncInfo now;
        SyncInfo later;
        now.setSignatureNominator(row.nominator);
        later.setSignatureNominator(row.nominator);
        now.setCurrentBeat(row.beat);
        later.setCurrentBeatPhaseOnDemand(row.beat);
        if (row.barChangesAfterwards) {
            now.setSignatureNominator(row.nominator + 1.0);
            later.setSignatureNominator(row.nominator + 1.0);
        }
        SyncInfo fromNow;
        SyncInfo fromLater;
        fromNow.setCurrentBeatFrom(now);
        fromLater.setCurrentBeatFrom(later);
        EXPECT_EQ(later.getCurrentBeat(), now.getCurrentBeat()) << row.beat;
        EXPECT_EQ(fromLater.getBeatPhase(), fromNow.getBeatPhase()) << row.beat;
        EXPECT_EQ(later.getBeatPhase(), now.getBeatPhase()) << row.beat;
        EXPECT_FALSE(later.hasProblems()) << row.beat;
    }
}

// A beat that is not finite is refused at once, and a bar that breaks the
// phase raises its problem at once, before anyone asks for the phase.
TEST(SyncInfo, APhaseLeftForLaterRaisesItsProblemsAtOnce)
{
    SyncInfo refused;
    refused.setCurrentBeat(3.0);
    refused.setCurrentBeatPhaseOnDemand(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(refused.getCurrentBeat(), 3.0);
    EXPECT_EQ(refused.refusedBeats(), 1u);
    SyncInfo broken;
    broken.setSignatureDenominator(0.0);
    broken.setCurrentBeatPhaseOnDemand(2.0);
    EXPECT_TRUE(broken.hasProblems());
    EXPECT_EQ(broken.getBeatPhase(), 0.0);
}

TEST(SyncInfo, ABrokenPhaseIsNotTakenOverButWorkedOutAndReportedAgain)
{
    testsupport::LogCapture log;
    SyncInfo source;
    source.setSignatureDenominator(0.0);
    source.setCurrentBeat(2.0);
    ASSERT_TRUE(source.hasProblems());
    SyncInfo target;
    target.setSignatureDenominator(0.0);
    {
        ulvo::RealtimeScope scope;
        target.setCurrentBeatFrom(source);
        EXPECT_TRUE(scope.counts().clean());
    }
    EXPECT_EQ(target.getCurrentBeat(), 2.0);
    EXPECT_EQ(target.getBeatPhase(), 0.0);
    EXPECT_TRUE(target.hasProblems()) << "the target reports its own broken phase";
}

TEST(SyncInfo, ABrokenPhaseIsReportedWithTheBeatThatBrokeIt)
{
    testsupport::LogCapture log;
    SyncInfo info;
    info.setSignatureDenominator(0.0);
    info.setCurrentBeat(5.25);
    info.setSignatureDenominator(4.0);
    info.setCurrentBeat(7.0); // the record moved on before the idle side came round
    info.reportProblems();
    int reported = 0;
    for (const testsupport::LogCapture::Entry& entry : log.entries()) {
        if (!entry.text.contains(QStringLiteral("_beatphase is broken")))
            continue;
        ++reported;
        EXPECT_TRUE(entry.text.endsWith(QStringLiteral(" 5.25"))) << entry.text.toStdString();
    }
    EXPECT_EQ(reported, 1);
}

TEST(SyncInfoConnector, TempoChangesBelowARelativeTolerateAreIgnored)
{
    struct Row {
        double local;
        double asked;
        double after;
    };
    const Row rows[] = {
        { 128.0, 128.0005, 128.0 },
        { 128.0, 128.01, 128.01 },
        { 128.0, 127.9995, 128.0 },
        { 0.0, 0.0, 0.0 },
        { 0.0, 1e-9, 1e-9 },
        { 120.0, 0.0, 0.0 },
    };
    for (const Row& row : rows) {
        ulvo::SyncInfoqkStreamInfoConnector connector;
        connector.localSyncInfo()->setBeatsPerMinute(row.local);
        connector.setTempoIfNeeded(row.asked);
        EXPECT_DOUBLE_EQ(connector.localSyncInfo()->getBeatsPerMinute(), row.after) << row.local << " " << row.asked;
    }
}

TEST(SyncInfoConnector, TheStreamFollowsTheGroupAndTheBlockIsResyncedOnChanges)
{
    struct Row {
        ulvo::SyncDefinitions::Mode mode;
        double streamTempo;
        double streamBeat;
        double groupTempo;
        double groupBeat;
        int resyncs;
        long flags;
        double offset;
        double streamBeatAfter;
    };
    using ulvo::SyncDefinitions::Bar;
    using ulvo::SyncDefinitions::Beat;
    using ulvo::SyncDefinitions::Tempo;
    const Row rows[] = {
        { Beat, 120, 9.995, 120, 10.0, 0, 0, 0, 9.995 }, // 0.005 behind: left alone
        { Beat, 120, 9.98, 120, 10.0, 1, 0x08, 0.02, 10.0 },
        { Bar, 120, 12.0, 120, 10.0, 1, 0x08, -2.0, 10.0 },
        { Tempo, 120, 3.0, 120, 10.0, 0, 0, 0, 3.0 }, // tempo only: the beat is never touched
        { Tempo, 120, 3.0, 125, 10.0, 1, 0x20, 0, 10.0 },
        { Beat, 120, 9.98, 125, 10.0, 1, 0x28, 0.02, 10.0 },
        { Beat, 120, 10.0, 125, 10.0, 1, 0x20, 0, 10.0 },
    };
    for (const Row& row : rows) {
        qkStreamInfo stream;
        stream.setTempo(row.streamTempo);
        stream.setCurrentBeat(row.streamBeat);
        refptr<SyncInfo> info(new SyncInfo);
        info->setBeatsPerMinute(row.groupTempo);
        info->setCurrentBeat(row.groupBeat);
        refptr<ResyncRecorder> dsp(new ResyncRecorder);
        ulvo::SyncInfoqkStreamInfoConnector connector;
        connector.updateStreamInfoFromSyncInfoAndResyncIfNeeded(info, row.mode, &stream, dsp.get(), 512);
        EXPECT_EQ(dsp->count, row.resyncs) << row.mode << " " << row.streamBeat;
        EXPECT_EQ(dsp->lastFlags, row.flags);
        EXPECT_NEAR(dsp->lastOffset, row.offset, 1e-9);
        EXPECT_NEAR(stream.getCurrentBeat(), row.streamBeatAfter, 1e-9);
        EXPECT_DOUBLE_EQ(stream.getBeatsPerMinute(), row.groupTempo);
    }
}

TEST(SyncInfoConnector, TheLocalBeatAdvancesByTheFramesRendered)
{
    qkStreamInfo stream;
    stream.setSampleRate(48000.0f);
    ulvo::SyncInfoqkStreamInfoConnector connector;
    connector.updateLocalSyncInfo(512, &stream);
    EXPECT_NEAR(connector.localSyncInfo()->getCurrentBeat(), 0.021333, 1e-6);
    EXPECT_NEAR(stream.getCurrentBeat(), 0.021333, 1e-6);
    connector.updateLocalSyncInfo(512, nullptr);
    EXPECT_NEAR(connector.localSyncInfo()->getCurrentBeat(), 0.021333, 1e-6);
}

TEST(SyncableDspChain, FollowsInBeatModeOnceResetAndRefusesToLead)
{
    refptr<ulvo::SyncableDspChain> chain(new ulvo::SyncableDspChain);
    refptr<SyncInfo> info(new SyncInfo);
    info->setBeatsPerMinute(126.0);
    info->setCurrentBeat(8.0);
    chain->sync(info, false, 512);
    EXPECT_DOUBLE_EQ(chain->tempo(), 120.0) << "not prepared: ignored";
    chain->postAudioSync(info, false, 441);
    EXPECT_GT(chain->connector()->localSyncInfo()->getCurrentBeat(), 0.0) << "the local update runs before a reset";

    qkStreamInfo outer;
    outer.setSampleRate(48000.0f);
    ASSERT_TRUE(chain->reset(&outer));
    EXPECT_FLOAT_EQ(chain->ownStreamInfo()->getSampleRate(), 48000.0f);
    chain->sync(info, false, 512);
    EXPECT_DOUBLE_EQ(chain->tempo(), 126.0);
    EXPECT_DOUBLE_EQ(chain->ownStreamInfo()->getCurrentBeat(), 8.0);

    EXPECT_FALSE(chain->canBeMaster());
    try {
        chain->requestMasterSyncInfo(info);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "SyncableDspChain can't be a master.");
    }
    try {
        chain->resetPhaseTo(1.0);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "SyncableDspChain can't perform a phase reset.");
    }
}

TEST(SyncUpdater, TheMasterWritesTheRecordAndEveryMemberFollowsMasterFirst)
{
    refptr<ulvo::SyncUpdater> updater(new ulvo::SyncUpdater);
    refptr<TestSyncable> master(new TestSyncable);
    refptr<TestSyncable> member(new TestSyncable);
    master->bpm = 128.0;
    master->beat = 17.0;
    master->setMasterPhaseStopped(false);
    ASSERT_TRUE(updater->moveSlaveToSyncGroup(3, member));
    ASSERT_TRUE(updater->moveSlaveToSyncGroup(3, member)); // twice: one entry
    ASSERT_TRUE(updater->setMasterInSyncGroup(3, master));
    EXPECT_EQ(updater->group(3)->numberOfSlaves(), 2u);
    updater->updateSync(512, 48000.0f);
    EXPECT_TRUE(master->wasMaster);
    EXPECT_FALSE(member->wasMaster);
    EXPECT_DOUBLE_EQ(member->seenTempo, 128.0);
    EXPECT_DOUBLE_EQ(member->seenBeat, 17.0);
    updater->postAudioSync(512);
    EXPECT_EQ(member->postSyncs.load(), 1);
    EXPECT_EQ(master->postSyncs.load(), 1);
    EXPECT_EQ(master->parentGroup().get(), updater->group(3));
}

// A member without a step after the mixer.
class PlainSyncable : public ulvo::Syncable, public ulvo::refcounted
{
public:
    double tempo() const override { return 120.0; }
    void sync(const refptr<SyncInfo>&, bool, int) override { ++syncs; }
    void requestMasterSyncInfo(const refptr<SyncInfo>&) override { }
    void resetPhaseTo(const double&) override { }
    int syncs = 0;
};

TEST(SyncUpdater, TheStepAfterTheMixerReachesOnlyMembersWithOneAndFollowsMasterChanges)
{
    refptr<ulvo::SyncUpdater> updater(new ulvo::SyncUpdater);
    refptr<PlainSyncable> plain(new PlainSyncable);
    refptr<TestSyncable> first(new TestSyncable);
    refptr<TestSyncable> second(new TestSyncable);
    ASSERT_TRUE(updater->setMasterInSyncGroup(5, plain));
    ASSERT_TRUE(updater->moveSlaveToSyncGroup(5, first));
    ASSERT_TRUE(updater->moveSlaveToSyncGroup(5, second));
    updater->updateSync(256, 48000.0f);
    updater->postAudioSync(256);
    EXPECT_EQ(plain->syncs, 1);
    EXPECT_EQ(first->postSyncs.load(), 1);
    EXPECT_EQ(second->postSyncs.load(), 1);
    EXPECT_FALSE(first->postWasMaster);

    ASSERT_TRUE(updater->setMasterInSyncGroup(5, first));
    updater->postAudioSync(256);
    EXPECT_TRUE(first->postWasMaster);
    EXPECT_FALSE(second->postWasMaster);

    ASSERT_TRUE(updater->removeSlaveFromSyncGroup(5, second));
    updater->postAudioSync(256);
    EXPECT_EQ(first->postSyncs.load(), 3);
    EXPECT_EQ(second->postSyncs.load(), 2);
}

TEST(SyncUpdater, AStoppedOrMissingMasterLetsTheGroupBeatRunFree)
{
    refptr<ulvo::SyncUpdater> updater(new ulvo::SyncUpdater);
    refptr<TestSyncable> master(new TestSyncable);
    master->bpm = 120.0;
    master->beat = 4.0;
    master->setMasterPhaseStopped(false);
    ASSERT_TRUE(updater->setMasterInSyncGroup(0, master));
    updater->updateSync(512, 48000.0f);
    EXPECT_DOUBLE_EQ(updater->group(0)->groupBeat(), 4.0);
    master->setMasterPhaseStopped(true);
    master->beat = 100.0; // written, then advanced from the group beat
    updater->updateSync(512, 48000.0f);
    EXPECT_NEAR(updater->group(0)->groupBeat(), 4.0 + 512.0 / 24000.0, 1e-12);
    master->setMasterPhaseStopped(false);
    updater->updateSync(512, 48000.0f);
    EXPECT_DOUBLE_EQ(updater->group(0)->groupBeat(), 100.0);
    // Master moves to another group: this one runs free at its last tempo.
    ASSERT_TRUE(updater->setMasterInSyncGroup(1, master));
    updater->updateSync(48000, 48000.0f);
    updater->settleDeferredBlocks();
    EXPECT_NEAR(updater->group(0)->groupBeat(), 102.0, 1e-9);
    EXPECT_DOUBLE_EQ(updater->group(1)->groupBeat(), 100.0);
}

// A group nobody leads or follows counts on exactly as a group whose master
// stands still: the same beat and phase, block by block, at any block size
// and tempo, and a member that joins sees the same record.
TEST(SyncUpdater, AGroupNobodyFollowsCountsAsAStoppedMastersGroupDoes)
{
    refptr<ulvo::SyncUpdater> alone(new ulvo::SyncUpdater);
    refptr<ulvo::SyncUpdater> led(new ulvo::SyncUpdater);
    refptr<TestSyncable> master(new TestSyncable);
    master->setMasterPhaseStopped(true);
    ASSERT_TRUE(led->setMasterInSyncGroup(2, master));
    const int sizes[] = { 512, 64, 1, 4096, 333 };
    const double tempos[] = { 120.0, 97.3, 174.0 };
    {
        ulvo::RealtimeScope scope;
        for (int block = 0; block < 3000; ++block) {
            const double bpm = tempos[(block / 700) % 3];
            master->bpm = bpm;
            alone->group(2)->syncInfo()->setBeatsPerMinute(bpm);
            const int frames = sizes[block % 5];
            alone->updateSync(frames, 44100.0f);
            led->updateSync(frames, 44100.0f);
            alone->settleDeferredBlocks();
            ASSERT_EQ(alone->group(2)->groupBeat(), led->group(2)->groupBeat()) << "block " << block;
            if (block % 97 == 0) {
                ASSERT_EQ(alone->group(2)->syncInfo()->getBeatPhase(), led->group(2)->syncInfo()->getBeatPhase())
                    << "block " << block;
            }
        }
        EXPECT_TRUE(scope.counts().clean()) << "the blocks allocate, lock and log nothing";
    }
    refptr<TestSyncable> joining(new TestSyncable);
    ASSERT_TRUE(alone->moveSlaveToSyncGroup(2, joining));
    alone->updateSync(512, 44100.0f);
    led->updateSync(512, 44100.0f);
    EXPECT_EQ(joining->seenBeat, led->group(2)->groupBeat());
    EXPECT_EQ(alone->group(2)->syncInfo()->getBeatPhase(), led->group(2)->syncInfo()->getBeatPhase());
}

// The beat a group nobody follows counts is tempo · 1 / (60 · rate) · frames
// added to the last one, in that order, to the last bit: driven by the
// updater (which works the rate out once per block for all groups) or group
// by group, through rate changes there and back.
TEST(SyncUpdater, AGroupOnItsOwnCountsTheSameBeatsToTheLastBitAtAnyRate)
{
    refptr<ulvo::SyncUpdater> updater(new ulvo::SyncUpdater);
    refptr<ulvo::SyncGroup> single(new ulvo::SyncGroup);
    const float rates[] = { 44100.0f, 48000.0f, 44100.0f, 96000.0f, 22050.0f };
    const int sizes[] = { 512, 77, 1, 2048 };
    double expected = 0.0;
    for (int block = 0; block < 2000; ++block) {
        const float rate = rates[(block / 300) % 5];
        const int frames = sizes[block % 4];
        const double bpm = block < 1000 ? 128.0 : 93.7;
        updater->group(9)->syncInfo()->setBeatsPerMinute(bpm);
        single->syncInfo()->setBeatsPerMinute(bpm);
        updater->updateSync(frames, rate);
        single->updateSync(frames, rate);
        expected = bpm * (1.0 / (static_cast<double>(rate) * 60.0)) * frames + expected;
        // Blocks counted alone are added up when settled.
        updater->settleDeferredBlocks();
        single->settleDeferredBlocks();
        ASSERT_EQ(updater->group(9)->groupBeat(), expected) << "block " << block;
        ASSERT_EQ(single->groupBeat(), expected) << "block " << block;
    }
    // Without a rate the beat stands.
    updater->updateSync(512, 0.0f);
    updater->settleDeferredBlocks();
    EXPECT_EQ(updater->group(9)->groupBeat(), expected);
}

// A stopped master's group counts on with its phase left for later: asked
// for, in any bar, it is the phase worked out at once.
TEST(SyncUpdater, AStoppedMastersGroupGivesThePhaseWorkedOutAtOnce)
{
    refptr<ulvo::SyncUpdater> updater(new ulvo::SyncUpdater);
    refptr<TestSyncable> master(new TestSyncable);
    master->bpm = 133.0;
    master->setMasterPhaseStopped(true);
    ASSERT_TRUE(updater->setMasterInSyncGroup(4, master));
    const refptr<SyncInfo>& record = updater->group(4)->syncInfo();
    const double nominators[] = { 4.0, 3.0, 7.0 };
    for (int block = 0; block < 900; ++block) {
        if (block % 300 == 0)
            record->setSignatureNominator(nominators[block / 300]);
        updater->updateSync(block % 2 ? 512 : 97, 44100.0f);
        if (block % 7 != 0)
            continue;
        refptr<SyncInfo> atOnce(new SyncInfo);
        atOnce->setSignatureNominator(record->getSignatureNominator());
        atOnce->setCurrentBeat(updater->group(4)->groupBeat());
        ASSERT_EQ(record->getBeatPhase(), atOnce->getBeatPhase()) << "block " << block;
    }
    EXPECT_EQ(master->seenBeat, updater->group(4)->groupBeat());
}

// Groups nobody leads or follows are counted and added up only when settled,
// joined or changed: settled and read sparsely over thousands of blocks of changing
// size, rate and tempo, every group has to the bit the beat and phase of a
// group stepped every block (one whose master stands still), and a member
// joining and leaving midway sees the same record.
TEST(SyncUpdater, GroupsCountedLaterHoldTheBeatsOfGroupsSteppedEveryBlock)
{
    using Groups = ulvo::SyncUpdater;
    refptr<Groups> alone(new Groups);
    refptr<Groups> stepped(new Groups);
    std::vector<refptr<TestSyncable>> masters;
    for (unsigned long g = 0; g < Groups::kNumberOfGroups; ++g) {
        masters.emplace_back(new TestSyncable);
        masters.back()->setMasterPhaseStopped(true);
        ASSERT_TRUE(stepped->setMasterInSyncGroup(g, masters.back()));
    }
    refptr<TestSyncable> visitor(new TestSyncable);
    refptr<TestSyncable> shadow(new TestSyncable);
    const auto bits = [](double v) {
        std::uint64_t b = 0;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    const auto sameEverywhere = [&](int block) {
        alone->settleDeferredBlocks();
        for (unsigned long g = 0; g < Groups::kNumberOfGroups; ++g) {
            const ulvo::SyncGroup& a = *alone->group(g);
            const ulvo::SyncGroup& b = *stepped->group(g);
            if (bits(a.groupBeat()) != bits(b.groupBeat())
                || bits(a.syncInfo()->getCurrentBeat()) != bits(b.syncInfo()->getCurrentBeat())
                || bits(a.syncInfo()->getBeatPhase()) != bits(b.syncInfo()->getBeatPhase())) {
                ADD_FAILURE() << "group " << g << " at block " << block << ": " << a.groupBeat() << " against "
                              << b.groupBeat();
                return false;
            }
        }
        return true;
    };
    // Runs of one block size and rate, some longer than a group defers.
    struct Run {
        int blocks;
        int frames;
        float rate;
    };
    const Run runs[] = { { 700, 512, 48000.0f }, { 3, 64, 48000.0f }, { 257, 512, 44100.0f }, { 1, 4096, 44100.0f },
        { 1500, 333, 96000.0f }, { 256, 1, 22050.0f }, { 900, 512, 48000.0f } };
    const double tempos[] = { 120.0, 97.3, 174.0, 0.0, 128.0 };
    int block = 0;
    bool clean = true;
    bool same = true;
    {
        for (int pass = 0; pass < 2; ++pass) {
            for (const Run& run : runs) {
                for (int i = 0; i < run.blocks; ++i, ++block) {
                    // Now and then a tempo change in two of the groups (a read and a write).
                    if (block % 611 == 17) {
                        const double bpm = tempos[(block / 611) % 5];
                        for (unsigned long g : { 3ul, 11ul }) {
                            masters[g]->bpm = bpm;
                            alone->group(g)->syncInfo()->setBeatsPerMinute(bpm);
                        }
                    }
                    // A member visits group 9 for a while, without reading first.
                    if (block == 2100 || block == 2400) {
                        const bool join = block == 2100;
                        const bool moved = join
                            ? alone->moveSlaveToSyncGroup(9, visitor) && stepped->moveSlaveToSyncGroup(9, shadow)
                            : alone->removeSlaveFromSyncGroup(9, visitor)
                                && stepped->removeSlaveFromSyncGroup(9, shadow);
                        ASSERT_TRUE(moved) << "block " << block;
                    }
                    // The audio side's part, under the real-time guard.
                    {
                        ulvo::RealtimeScope scope;
                        alone->updateSync(run.frames, run.rate);
                        alone->postAudioSync(run.frames);
                        stepped->updateSync(run.frames, run.rate);
                        stepped->postAudioSync(run.frames);
                        if (block % 1013 == 0)
                            same = same && sameEverywhere(block);
                        clean = clean && scope.counts().clean();
                    }
                    if (block >= 2100 && block < 2400) {
                        ASSERT_EQ(bits(visitor->seenBeat), bits(shadow->seenBeat)) << "block " << block;
                    }
                    ASSERT_TRUE(same);
                }
            }
        }
    }
    EXPECT_TRUE(clean) << "the blocks allocate, lock and log nothing";
    EXPECT_EQ(block, 7234);
    EXPECT_EQ(visitor->syncs.load(), 300);
    EXPECT_EQ(visitor->postSyncs.load(), 300) << "told after every block it was a member in, and only then";
    EXPECT_TRUE(sameEverywhere(block));
    alone->settleDeferredBlocks();
    EXPECT_GT(alone->group(0)->groupBeat(), 100.0) << "the beats ran";
}

TEST(SyncUpdater, APhaseResetWaitsForAMaster)
{
    refptr<ulvo::SyncUpdater> updater(new ulvo::SyncUpdater);
    updater->group(2)->requestPhaseResetTo(8.0);
    updater->updateSync(512, 48000.0f);
    refptr<TestSyncable> master(new TestSyncable);
    ASSERT_TRUE(updater->setMasterInSyncGroup(2, master));
    EXPECT_TRUE(master->resetTo.empty());
    updater->updateSync(512, 48000.0f);
    EXPECT_EQ(master->resetTo, std::vector<double> { 8.0 });
    updater->updateSync(512, 48000.0f);
    EXPECT_EQ(master->resetTo.size(), 1u) << "served once";
    master->requestPhaseResetTo(2.0); // through its parent group
    updater->updateSync(512, 48000.0f);
    EXPECT_EQ(master->resetTo.size(), 2u);
}

TEST(SyncUpdater, AMasterThatStopsLeadingButStaysInTheGroupKeepsItsPhaseResets)
{
    refptr<ulvo::SyncUpdater> updater(new ulvo::SyncUpdater);
    refptr<TestSyncable> leader(new TestSyncable);
    refptr<TestSyncable> other(new TestSyncable);
    ASSERT_TRUE(updater->setMasterInSyncGroup(2, leader));
    ASSERT_TRUE(updater->moveSlaveToSyncGroup(2, other));
    ASSERT_TRUE(updater->removeMasterIfIsMasterFromSyncGroup(2, leader));
    EXPECT_EQ(leader->parentGroup().get(), updater->group(2)) << "still a member";
    // Leaving a group it is not in changes nothing.
    ASSERT_TRUE(updater->removeSlaveFromSyncGroup(7, leader));
    ASSERT_TRUE(updater->removeMasterIfIsMasterFromSyncGroup(7, leader));
    EXPECT_EQ(leader->parentGroup().get(), updater->group(2));

    leader->requestPhaseResetTo(3.0);
    ASSERT_TRUE(updater->setMasterInSyncGroup(2, other));
    updater->updateSync(512, 48000.0f);
    EXPECT_EQ(other->resetTo, std::vector<double> { 3.0 }) << "the request reached the group";

    ASSERT_TRUE(updater->removeSlaveFromSyncGroup(2, leader));
    EXPECT_EQ(leader->parentGroup(), nullptr) << "gone from the group";
}

// A syncable that runs a block of the audio side whenever its group changes,
// that is in the middle of a membership change.
class ObservingSyncable : public TestSyncable
{
public:
    void setParentGroup(const refptr<ulvo::SyncGroup>& group) override
    {
        TestSyncable::setParentGroup(group);
        if (onParentChange)
            onParentChange();
    }
    std::function<void()> onParentChange;
};

TEST(SyncUpdater, TheAudioSideSeesAGroupBeforeOrAfterAMembershipChangeNeverBetween)
{
    using Step = std::function<void(ulvo::SyncUpdater&, const refptr<TestSyncable>&, const refptr<TestSyncable>&)>;
    struct Case {
        const char* name;
        Step setUp;
        Step change;
        bool led; // the group has a master before and after
    };
    const Case cases[] = {
        { "a member moved to the group it is in",
            [](auto& u, auto& s, auto& other) {
                ASSERT_TRUE(u.moveSlaveToSyncGroup(4, s));
                ASSERT_TRUE(u.setMasterInSyncGroup(4, other));
            },
            [](auto& u, auto& s, auto&) { ASSERT_TRUE(u.moveSlaveToSyncGroup(4, s)); }, true },
        { "the master set again",
            [](auto& u, auto& s, auto& other) {
                ASSERT_TRUE(u.setMasterInSyncGroup(4, s));
                ASSERT_TRUE(u.moveSlaveToSyncGroup(4, other));
            },
            [](auto& u, auto& s, auto&) { ASSERT_TRUE(u.setMasterInSyncGroup(4, s)); }, true },
        { "a member made master",
            [](auto& u, auto& s, auto& other) {
                ASSERT_TRUE(u.setMasterInSyncGroup(4, other));
                ASSERT_TRUE(u.moveSlaveToSyncGroup(4, s));
            },
            [](auto& u, auto& s, auto&) { ASSERT_TRUE(u.setMasterInSyncGroup(4, s)); }, true },
        { "the master giving up the lead and staying",
            [](auto& u, auto& s, auto&) { ASSERT_TRUE(u.setMasterInSyncGroup(0, s)); },
            [](auto& u, auto& s, auto&) {
                ASSERT_TRUE(u.removeMasterIfIsMasterFromSyncGroup(0, s));
                ASSERT_TRUE(u.moveSlaveToSyncGroup(0, s));
            },
            false },
    };
    for (const Case& c : cases) {
        refptr<ulvo::SyncUpdater> updater(new ulvo::SyncUpdater);
        refptr<ObservingSyncable> s(new ObservingSyncable);
        refptr<TestSyncable> other(new TestSyncable);
        c.setUp(*updater, s, other);
        updater->updateSync(64, 48000.0f);
        int blocks = 0;
        int withoutS = 0;
        int withoutMaster = 0;
        s->onParentChange = [&] {
            const int syncs = s->syncs.load();
            const int masters = s->masterSyncs.load() + other->masterSyncs.load();
            updater->updateSync(64, 48000.0f);
            ++blocks;
            withoutS += s->syncs.load() == syncs ? 1 : 0;
            withoutMaster += s->masterSyncs.load() + other->masterSyncs.load() == masters + 1 ? 0 : 1;
        };
        c.change(*updater, s, other);
        s->onParentChange = nullptr;
        EXPECT_GT(blocks, 0) << c.name;
        EXPECT_EQ(withoutS, 0) << c.name;
        if (c.led) {
            EXPECT_EQ(withoutMaster, 0) << c.name;
        }
        updater->updateSync(64, 48000.0f);
        EXPECT_EQ(updater->group(c.led ? 4 : 0)->numberOfSlaves(), c.led ? 2u : 1u) << c.name;
    }
}

TEST(SyncUpdater, RefusesABadIndexANullSyncableAndAChainAsMaster)
{
    testsupport::LogCapture log;
    refptr<ulvo::SyncUpdater> updater(new ulvo::SyncUpdater);
    refptr<TestSyncable> s(new TestSyncable);
    refptr<ulvo::SyncableDspChain> chain(new ulvo::SyncableDspChain);
    EXPECT_FALSE(updater->moveSlaveToSyncGroup(16, s));
    EXPECT_FALSE(updater->setMasterInSyncGroup(99, s));
    EXPECT_FALSE(updater->moveSlaveToSyncGroup(0, {}));
    EXPECT_FALSE(updater->setMasterInSyncGroup(0, chain));
    EXPECT_EQ(log.count(QStringLiteral("refused")), 4);
    EXPECT_FALSE(updater->group(0)->hasSyncables());
}

TEST(SyncUpdater, AChangeIsSeenByTheFirstReadAfterTheWriteSection)
{
    refptr<ulvo::SyncUpdater> updater(new ulvo::SyncUpdater);
    refptr<TestSyncable> a(new TestSyncable);
    refptr<TestSyncable> b(new TestSyncable);
    ASSERT_TRUE(updater->moveSlaveToSyncGroup(5, a));
    ASSERT_TRUE(updater->moveSlaveToSyncGroup(5, b)); // two sections before a read: seen together
    updater->updateSync(256, 44100.0f);
    EXPECT_EQ(a->syncs.load(), 1);
    EXPECT_EQ(b->syncs.load(), 1);
    ASSERT_TRUE(updater->removeSlaveFromSyncGroup(5, b)); // between the two halves of a block
    updater->postAudioSync(256);
    EXPECT_EQ(b->postSyncs.load(), 0);
    EXPECT_EQ(a->postSyncs.load(), 1);
}

// The audio side may run before it ever took a publication, or while a
// writer holds the first one back: it reads the initial value, never an
// empty one (a sync group's empty copy has no sync record).
TEST(PublishedPair, AReaderBeforeTheFirstTakenPublicationReadsTheInitialValue)
{
    ulvo::PublishedPair<std::vector<int>> pair(std::vector<int> { 7 });
    EXPECT_EQ(pair.read(), (std::vector<int> { 7 }));
    {
        ulvo::PublishedPair<std::vector<int>>::WriteSection section(pair);
        section.data().push_back(8);
        EXPECT_EQ(pair.read(), (std::vector<int> { 7 })) << "held back";
    }
    EXPECT_EQ(pair.read(), (std::vector<int> { 7, 8 }));
    {
        ulvo::PublishedPair<std::vector<int>>::WriteSection section(pair);
        section.data().push_back(9);
        EXPECT_EQ(pair.read(), (std::vector<int> { 7, 8 })) << "the taken copy stays";
    }
    EXPECT_EQ(pair.read(), (std::vector<int> { 7, 8, 9 }));
}

// A writer moves two syncables around while an audio thread runs the updater.
TEST(SyncUpdater, MembershipChangesWhileTheAudioThreadRunsNeitherWaitNorAllocateThere)
{
    ASSERT_TRUE(ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook));
    refptr<ulvo::SyncUpdater> updater(new ulvo::SyncUpdater);
    std::vector<refptr<TestSyncable>> syncables;
    for (int i = 0; i < 4; ++i) {
        syncables.emplace_back(new TestSyncable);
        syncables.back()->setMasterPhaseStopped(i != 0);
    }
    std::atomic<bool> done { false };
    ulvo::RealtimeScope::Counts counts;
    std::atomic<long> blocks { 0 };
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        while (!done.load(std::memory_order_acquire)) {
            updater->updateSync(64, 48000.0f);
            updater->postAudioSync(64);
            blocks.fetch_add(1, std::memory_order_release);
        }
        counts = scope.counts();
    });
    // The writes overlap the audio side only once it runs.
    EXPECT_TRUE(testsupport::waitUntil([&] { return blocks.load(std::memory_order_acquire) > 0; }));
    for (int i = 0; i < 10000; ++i) {
        const auto& s = syncables[static_cast<size_t>(i % 4)];
        const unsigned long group = static_cast<unsigned long>(i % 16);
        const bool ok = i % 7 == 0 ? updater->setMasterInSyncGroup(group, s) : updater->moveSlaveToSyncGroup(group, s);
        EXPECT_TRUE(ok) << i; // no early return: the audio thread is joined below
    }
    done = true;
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.lockWaits << " lock waits";
    unsigned long members = 0;
    for (unsigned long g = 0; g < 16; ++g)
        members += updater->group(g)->numberOfSlaves();
    EXPECT_EQ(members, 4u) << "each syncable in one group";
}

// Notes, on the rendering thread, the beat of each block it was synced in.
class BlockRecordingSyncable : public TestSyncable
{
public:
    BlockRecordingSyncable(const std::size_t& block, std::size_t blocks)
        : m_block(block)
        , beats(blocks, std::numeric_limits<double>::quiet_NaN())
        , posts(blocks, 0)
    {
    }
    void sync(const refptr<SyncInfo>& info, bool isMaster, int numSamples) override
    {
        TestSyncable::sync(info, isMaster, numSamples);
        if (m_block < beats.size())
            beats[m_block] = info->getCurrentBeat();
    }
    void postAudioSync(const refptr<SyncInfo>& info, bool isMaster, int numSamples) override
    {
        TestSyncable::postAudioSync(info, isMaster, numSamples);
        if (m_block < posts.size())
            ++posts[m_block];
    }

private:
    const std::size_t& m_block;

public:
    std::vector<double> beats;
    std::vector<int> posts;
};

// A member moved in and out of a group nobody else is in, from another
// thread while the rendering thread steps blocks (the group counting its
// lone blocks meanwhile, often more than it holds back at once): in every
// block it is synced in, from the first, it sees to the bit the beat of a
// group stepped every block, so no block is lost or counted twice.
TEST(SyncUpdater, AMemberMovedInAndOutOfAnEmptyGroupWhileRenderingSeesItsBeatSteppedEveryBlock)
{
    constexpr int kCycles = 60;
    constexpr std::size_t kBlocks = kCycles * (700 + 16);
    constexpr unsigned long kVisited = 9;
    constexpr unsigned long kReference = 10;
    refptr<ulvo::SyncUpdater> updater(new ulvo::SyncUpdater);
    std::size_t block = 0; // the rendering thread's alone
    const refptr<BlockRecordingSyncable> visitor(new BlockRecordingSyncable(block, kBlocks));
    const refptr<BlockRecordingSyncable> anchor(new BlockRecordingSyncable(block, kBlocks));
    // The reference group has a member but no master: it steps every block.
    ASSERT_TRUE(updater->moveSlaveToSyncGroup(kReference, anchor));
    updater->group(kVisited)->syncInfo()->setBeatsPerMinute(123.0);
    updater->group(kReference)->syncInfo()->setBeatsPerMinute(123.0);

    // The rendering thread steps up to `allowed` blocks, then waits for more.
    std::atomic<std::size_t> allowed { 0 };
    std::atomic<std::size_t> rendered { 0 };
    std::atomic<bool> done { false };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        while (!done.load(std::memory_order_acquire) && block < kBlocks) {
            if (block >= allowed.load(std::memory_order_acquire)) {
                std::this_thread::yield();
                continue;
            }
            updater->updateSync(512, 48000.0f);
            updater->postAudioSync(512);
            // A full fence: with a release store the next block's reads
            // could run before the count was seen, so a block counted after
            // a change returned could still have read the group before it.
            rendered.store(++block, std::memory_order_seq_cst);
        }
        counts = scope.counts();
    });
    // Lets `more` blocks render, and waits until they did.
    const auto renderMore = [&](std::size_t more) {
        const std::size_t until = allowed.load(std::memory_order_relaxed) + more;
        allowed.store(until, std::memory_order_release);
        return testsupport::waitUntil([&] { return rendered.load(std::memory_order_acquire) == until; });
    };
    // Per visit: the blocks rendered when the join returned and when the
    // removal began; every block started in between syncs the member.
    std::vector<std::pair<std::size_t, std::size_t>> visits;
    int joinsSeen = 0;
    bool ok = true;
    for (int cycle = 0; cycle < kCycles && ok; ++cycle) {
        // Alone for a while: from one block to more than the group holds back.
        ok = renderMore(1 + static_cast<std::size_t>(cycle * 47 % 600));
        const int before = visitor->syncs.load();
        // Joins and leaves while blocks render.
        allowed.fetch_add(4, std::memory_order_release);
        ok = ok && updater->moveSlaveToSyncGroup(kVisited, visitor);
        const std::size_t joined = rendered.load(std::memory_order_seq_cst);
        // Published on return: the next blocks sync the member.
        ok = ok && renderMore(2);
        joinsSeen += visitor->syncs.load() > before ? 1 : 0;
        allowed.fetch_add(4, std::memory_order_release);
        visits.emplace_back(joined, rendered.load(std::memory_order_seq_cst));
        ok = ok && updater->removeSlaveFromSyncGroup(kVisited, visitor);
        ok = ok && renderMore(2);
    }
    done = true;
    audio.join();
    ASSERT_TRUE(ok) << "a membership call was refused or the rendering thread stalled";
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.lockWaits << " lock waits";
    EXPECT_EQ(joinsSeen, kCycles) << "every join is seen in the blocks after it";
    for (const auto& [joined, leaving] : visits) {
        // The block under way at the return may have begun before it.
        for (std::size_t b = joined + 1; b < leaving; ++b) {
            ASSERT_FALSE(std::isnan(visitor->beats[b])) << "block " << b << " did not sync the member";
            ASSERT_EQ(visitor->posts[b], 1) << "block " << b << " told the member after the mixer";
        }
    }

    int synced = 0;
    int firsts = 0;
    for (std::size_t b = 0; b < block; ++b) {
        if (std::isnan(visitor->beats[b]))
            continue;
        ++synced;
        if (b == 0 || std::isnan(visitor->beats[b - 1]))
            ++firsts;
        ASSERT_FALSE(std::isnan(anchor->beats[b]));
        ASSERT_EQ(visitor->beats[b], anchor->beats[b]) << "block " << b;
    }
    EXPECT_EQ(synced, visitor->syncs.load());
    EXPECT_EQ(firsts, kCycles) << "each visit starts with a first seen beat";
    // The stream stopped: the group's lone blocks since the last visit add up to the same beat.
    updater->settleDeferredBlocks();
    EXPECT_EQ(updater->group(kVisited)->groupBeat(), updater->group(kReference)->groupBeat());
    EXPECT_EQ(updater->group(kReference)->groupBeat(), anchor->beats[block - 1]);
    EXPECT_GT(updater->group(kVisited)->groupBeat(), 100.0) << "the beats ran";
}

// Two controller threads move their own deck between the same two groups in
// opposite directions: the groups' locks are always taken in one order, and
// each deck ends in the one group it was last moved to.
TEST(SyncUpdater, DecksMovedBetweenTwoGroupsInOppositeDirectionsEndWhereTheyWereLastMoved)
{
    refptr<ulvo::SyncUpdater> updater(new ulvo::SyncUpdater);
    const refptr<TestSyncable> up(new TestSyncable);
    const refptr<TestSyncable> down(new TestSyncable);
    const auto shuttle = [&updater](const refptr<TestSyncable>& s, unsigned long from, unsigned long to) {
        for (int i = 0; i < 500; ++i) {
            const bool ok = i % 5 == 0 ? updater->setMasterInSyncGroup(i % 2 ? to : from, s)
                                       : updater->moveSlaveToSyncGroup(i % 2 ? to : from, s);
            EXPECT_TRUE(ok) << i;
        }
    };
    std::thread first([&] { shuttle(up, 2, 6); });
    std::thread second([&] { shuttle(down, 6, 2); });
    first.join();
    second.join();
    EXPECT_TRUE(updater->group(6)->holds(up));
    EXPECT_FALSE(updater->group(2)->holds(up));
    EXPECT_TRUE(updater->group(2)->holds(down));
    EXPECT_FALSE(updater->group(6)->holds(down));
    EXPECT_EQ(up->parentGroup().get(), updater->group(6));
    EXPECT_EQ(down->parentGroup().get(), updater->group(2));
    for (unsigned long g = 0; g < ulvo::SyncUpdater::kNumberOfGroups; ++g) {
        if (g != 2 && g != 6) {
            EXPECT_FALSE(updater->group(g)->hasSyncables()) << g;
        }
    }
}

} // namespace
