// The program's sound-engine instance as a block of a mixer channel: a patch
// of one constant-output part renders into the instance's channels, whose
// first pair is added to the channel's bus and whose other pairs go to the
// two side-chain receivers, on the audio thread without allocating, locking
// or logging.
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/zqvantorpathhandler.h"

#include "soundengine/framework/zqcontent.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "testsupport/realtimecounts.h"
#include "testsupport/waituntil.h"
#include "ulvo/garbagecollection.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

constexpr float kLeft = 0.5f;
constexpr float kRight = -0.25f;
constexpr int kMaxFrames = 256;

// A part that writes one constant per main channel and serves as a
// sequencer: it notes the data sent to it and its repitches, and answers
// 'crPs' with a position the test sets.
class ConstantPart : public qkDSP
{
public:
    ConstantPart(qkDSP_Parent* parent, qkStreamInfo* info)
        : qkDSP(parent, info)
    {
    }
    bool setData(long id, const void* data, long size) override
    {
        if (sentCount < static_cast<int>(sent.size()))
            sent[static_cast<size_t>(sentCount++)] = { id, data, size };
        return true;
    }
    const char* getData(long id, long& size) override
    {
        if (id != 0x63725073) // 'crPs'
            return qkDSP::getData(id, size);
        size = sizeof position;
        return reinterpret_cast<const char*>(&position);
    }
    void resync(long flags, double beat) override
    {
        if (resyncCount < static_cast<int>(resyncs.size()))
            resyncs[static_cast<size_t>(resyncCount++)] = { flags, beat };
    }
    struct Resync {
        long flags;
        double beat;
    };
    std::array<Resync, 16> resyncs {};
    int resyncCount = 0;
    void repitch() override
    {
        if (watched)
            noteStream(*watched);
        ++repitches;
    }
    // What the instance's stream held when the part repitched.
    void noteStream(const qkStreamInfo& stream)
    {
        key = stream.getKey();
        chord = stream.getChord();
        ratio = stream.getTuningCorrection();
    }
    struct Sent {
        long id;
        const void* data;
        long size;
    };
    std::array<Sent, 64> sent {}; // room made ahead: the audio thread may send too
    int sentCount = 0;
    float position = 0.0f;
    int repitches = 0;
    const qkStreamInfo* watched = nullptr;
    int key = -1;
    int chord = -1;
    double ratio = -1.0;
    void render(float**, float** outputs, long frames, long& flags, long offset) override
    {
        for (long i = offset; i < offset + frames; ++i) {
            outputs[0][i] += kLeft;
            outputs[1][i] += kRight;
        }
        flags &= ~kFlagOutputSilent;
    }
};

std::unique_ptr<qkDSP> makeConstant(qkDSP_Parent* parent, qkStreamInfo* info)
{
    return std::make_unique<ConstantPart>(parent, info);
}

const ZqPartFactory& constants()
{
    static ZqPartFactory factory;
    static const bool filled = [] {
        factory.registerType("Constant", &makeConstant, ZqPartChain::Instrument);
        return true;
    }();
    (void)filled;
    return factory;
}

// A side-chain receiver that notes each delivery (preallocated room).
class RecordingReceiver : public ulvo::SideChainDsp
{
public:
    RecordingReceiver()
        : ulvo::SideChainDsp(1)
    {
    }
    void sidechainAudio(unsigned int numIn, float** in, unsigned int frames, unsigned int index, long& status,
        long offset) noexcept override
    {
        ++calls;
        lastChannels = numIn;
        lastFrames = frames;
        lastIndex = index;
        lastPair = in ? in[0] : nullptr;
        ulvo::SideChainDsp::sidechainAudio(numIn, in, frames, index, status, offset);
    }
    int calls = 0;
    unsigned int lastChannels = 0;
    unsigned int lastFrames = 99;
    unsigned int lastIndex = 99;
    const float* lastPair = nullptr; // compared only, never read
};

struct Rig {
    Rig()
        : instance(new ZqVantorInstance(ZqStreamInfo { 6, 6 }, 10, nullptr, nullptr, &constants()))
    {
        const std::string text = "<ZqPatch><ZqPart Type='Constant' Name='c'/></ZqPatch>";
        std::unique_ptr<ZqPatch> made = instance->createPatch(text.c_str(), static_cast<long>(text.size()));
        part = made ? dynamic_cast<ConstantPart*>(made->getPartPointer(0)) : nullptr;
        ok = part && instance->setPatchSlot(0, std::move(made), false, true);
        stream.setSampleRate(48000.0f);
        stream.setMaxFrames(kMaxFrames);
        stream.setNumInputChannels(2);
        stream.setNumOutputChannels(2);
        (void)instance->resetBlock(&stream);
    }

    qkStreamInfo stream;
    ulvo::refptr<ZqVantorInstance> instance;
    ConstantPart* part = nullptr;
    bool ok = false;

    // One block of 64 frames onto a bus made ahead.
    void block()
    {
        float* pair[2] = { blockLeft.data(), blockRight.data() };
        long status = 0;
        instance->audio(2, pair, 2, pair, 64, status, 0);
    }
    std::vector<float> blockLeft = std::vector<float>(64);
    std::vector<float> blockRight = std::vector<float>(64);
};

struct Bus {
    explicit Bus(int frames, float value)
        : left(static_cast<size_t>(frames), value)
        , right(static_cast<size_t>(frames), value)
    {
    }
    float* pair[2] = { nullptr, nullptr };
    float** channels()
    {
        pair[0] = left.data();
        pair[1] = right.data();
        return pair;
    }
    std::vector<float> left, right;
};

TEST(ZqVantorInstanceAudio, ThePatchIsAddedToTheBusAndTheOtherPairsGoToTheReceivers)
{
    Rig rig;
    ASSERT_TRUE(rig.ok);
    EXPECT_EQ(rig.instance->bufferSize(), kMaxFrames);
    const ulvo::refptr<RecordingReceiver> bypass(new RecordingReceiver);
    const ulvo::refptr<RecordingReceiver> sideChain(new RecordingReceiver);
    (void)bypass->reset(&rig.stream);
    (void)sideChain->reset(&rig.stream);
    rig.instance->setFxBypassReceiver(bypass.get());
    rig.instance->setReceiver(sideChain.get());

    // The block starts at frame 16 of the channel arrays; what is before it
    // stays, and the block is added to what the bus holds: the same patch
    // rendered onto a silent bus gives the difference.
    Rig silentRig;
    ASSERT_TRUE(silentRig.ok);
    Bus silent(16 + 128, 0.0f);
    Bus bus(16 + 128, 0.125f);
    long status = 0;
    {
        ulvo::RealtimeScope scope;
        silentRig.instance->audio(2, silent.channels(), 2, silent.channels(), 128, status, 16);
        rig.instance->audio(2, bus.channels(), 2, bus.channels(), 128, status, 16);
        EXPECT_TRUE(scope.counts().clean());
    }
    EXPECT_EQ(bus.left[15], 0.125f);
    EXPECT_EQ(bus.right[15], 0.125f);
    EXPECT_EQ(silent.left[15], 0.0f);
    bool sounds = false;
    for (int i = 16; i < 16 + 128; ++i) {
        sounds = sounds || silent.left[static_cast<size_t>(i)] != 0.0f;
        ASSERT_EQ(bus.left[static_cast<size_t>(i)], 0.125f + silent.left[static_cast<size_t>(i)]) << i;
        ASSERT_EQ(bus.right[static_cast<size_t>(i)], 0.125f + silent.right[static_cast<size_t>(i)]) << i;
    }
    EXPECT_TRUE(sounds);

    for (const RecordingReceiver* r : { bypass.get(), sideChain.get() }) {
        EXPECT_EQ(r->calls, 1);
        EXPECT_EQ(r->lastChannels, 2u);
        EXPECT_EQ(r->lastFrames, 128u);
        EXPECT_EQ(r->lastIndex, 0u);
        EXPECT_NE(r->lastPair, nullptr);
    }
    EXPECT_NE(bypass->lastPair, sideChain->lastPair);

    // A block of 0 frames adds nothing and still calls both receivers.
    const std::vector<float> before = bus.left;
    rig.instance->audio(2, bus.channels(), 2, bus.channels(), 0, status, 16);
    EXPECT_EQ(bus.left, before);
    EXPECT_EQ(bypass->calls, 2);
    EXPECT_EQ(sideChain->calls, 2);
    EXPECT_EQ(sideChain->lastFrames, 0u);
    rig.instance->setFxBypassReceiver(nullptr);
    rig.instance->setReceiver(nullptr);
}

// A receiver that counts its own end.
class MortalReceiver : public RecordingReceiver
{
public:
    explicit MortalReceiver(int& deaths)
        : m_deaths(deaths)
    {
    }
    ~MortalReceiver() override { ++m_deaths; }

private:
    int& m_deaths;
};

TEST(ZqVantorInstanceAudio, AReceiverIsTakenByTheNextBlockAndReleasedOnlyAfterIt)
{
    int deaths = 0;
    Rig rig;
    ASSERT_TRUE(rig.ok);
    const auto receiver = [&] {
        ulvo::refptr<MortalReceiver> made(new MortalReceiver(deaths));
        (void)made->reset(&rig.stream);
        return made;
    };
    ulvo::refptr<MortalReceiver> a = receiver();
    MortalReceiver* const first = a.get();
    rig.instance->setFxBypassReceiver(first);
    a = nullptr;
    rig.block();
    EXPECT_EQ(first->calls, 1);

    ulvo::refptr<MortalReceiver> b = receiver();
    MortalReceiver* const second = b.get();
    rig.instance->setFxBypassReceiver(second);
    b = nullptr;
    rig.instance->idle();
    EXPECT_EQ(deaths, 0) << "the first is still the blocks' until the next one";
    {
        ulvo::RealtimeScope scope;
        rig.block();
        EXPECT_TRUE(scope.counts().clean()) << "the hand-over allocates and frees nothing";
    }
    EXPECT_EQ(second->calls, 1);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(deaths, 0) << "released by the control side, not by the block";
    rig.instance->idle();
    EXPECT_EQ(deaths, 1);

    // A receiver no block took goes as soon as the next one replaces it.
    rig.instance->setFxBypassReceiver(receiver().get());
    rig.instance->setFxBypassReceiver(nullptr);
    EXPECT_EQ(deaths, 2);
    rig.block();
    EXPECT_EQ(second->calls, 1) << "no receiver any more";
    rig.instance->idle();
    EXPECT_EQ(deaths, 3);
}

TEST(ZqVantorInstanceAudio, BlocksBeforeResetOrAboveTheMaximumRenderSilenceAndALargerBufferPreparesAgain)
{
    const ulvo::refptr<ZqVantorInstance> fresh(
        new ZqVantorInstance(ZqStreamInfo { 6, 6 }, 10, nullptr, nullptr, &constants()));
    Bus bus(64, 0.25f);
    long status = 0;
    {
        ulvo::RealtimeScope scope;
        fresh->audio(2, bus.channels(), 2, bus.channels(), 64, status, 0);
        EXPECT_TRUE(scope.counts().clean());
    }
    EXPECT_EQ(bus.left, std::vector<float>(64, 0.25f));

    Rig rig;
    ASSERT_TRUE(rig.ok);
    Bus big(kMaxFrames + 1, 0.25f);
    {
        ulvo::RealtimeScope scope;
        rig.instance->audio(2, big.channels(), 2, big.channels(), kMaxFrames + 1, status, 0);
        rig.instance->audio(2, big.channels(), 2, big.channels(), kMaxFrames + 1, status, 0);
        EXPECT_TRUE(scope.counts().clean());
    }
    EXPECT_EQ(big.left, std::vector<float>(kMaxFrames + 1, 0.25f));

    // A larger buffer prepares the patches again for it, off the audio thread: the block plays.
    rig.instance->setBufferSize(kMaxFrames + 1);
    EXPECT_EQ(rig.instance->ownStreamInfo().getMaxFrames(), kMaxFrames + 1);
    rig.instance->audio(2, big.channels(), 2, big.channels(), kMaxFrames + 1, status, 0);
    EXPECT_NE(big.left[kMaxFrames], 0.25f);
    // One past that is refused again, and a reset with a larger maximum takes it.
    Bus bigger(kMaxFrames + 2, 0.25f);
    rig.instance->audio(2, bigger.channels(), 2, bigger.channels(), kMaxFrames + 2, status, 0);
    EXPECT_EQ(bigger.left, std::vector<float>(kMaxFrames + 2, 0.25f));
    rig.stream.setMaxFrames(kMaxFrames + 2);
    (void)rig.instance->resetBlock(&rig.stream);
    rig.instance->audio(2, bigger.channels(), 2, bigger.channels(), kMaxFrames + 2, status, 0);
    EXPECT_NE(bigger.left[kMaxFrames + 1], 0.25f);
    rig.instance->idle();
    rig.instance->idle();
}

ulvo::SyncInfo::KeyInfo keyOf(int key, int chord, double ratio)
{
    ulvo::SyncInfo::KeyInfo info;
    info.key = key;
    info.chord = chord;
    info.ratio = ratio;
    return info;
}

TEST(ZqVantorInstanceKey, AChangedKeyReachesTheStreamThenRepitchesAtTheNextBlock)
{
    Rig rig;
    ASSERT_TRUE(rig.ok);
    rig.part->watched = &rig.instance->ownStreamInfo();
    const int resetRepitches = rig.part->repitches;
    rig.instance->setKeyInfo(keyOf(0, 0, 1.0)); // the initial key: no change
    rig.block();
    EXPECT_EQ(rig.part->repitches, resetRepitches);

    rig.instance->setKeyInfo(keyOf(3, 2, 1.5));
    EXPECT_EQ(rig.part->repitches, resetRepitches); // not before the block
    {
        ulvo::RealtimeScope scope;
        rig.block();
        EXPECT_TRUE(scope.counts().clean());
    }
    EXPECT_EQ(rig.part->repitches, resetRepitches + 1);
    EXPECT_EQ(rig.part->key, 3);
    EXPECT_EQ(rig.part->chord, 2);
    EXPECT_EQ(rig.part->ratio, 1.5);
    rig.block();
    EXPECT_EQ(rig.part->repitches, resetRepitches + 1);

    // The same key again: nothing; a NaN ratio: always a change.
    rig.instance->setKeyInfo(keyOf(3, 2, 1.5));
    rig.block();
    EXPECT_EQ(rig.part->repitches, resetRepitches + 1);
    rig.instance->setKeyInfo(keyOf(3, 2, std::nan("")));
    rig.block();
    rig.instance->setKeyInfo(keyOf(3, 2, std::nan("")));
    rig.block();
    EXPECT_EQ(rig.part->repitches, resetRepitches + 3);
    EXPECT_TRUE(std::isnan(rig.part->ratio));
}

TEST(ZqVantorInstanceSequencer, BeatAndTransportGoThroughTheSequencer)
{
    Rig rig;
    ASSERT_TRUE(rig.ok);
    EXPECT_EQ(rig.instance->getCurrentBeat(), 0.0); // no sequencer yet
    rig.part->sentCount = 0;
    EXPECT_TRUE(rig.instance->setData(ZqVantorInstance::kPlayId, nullptr, 0));
    EXPECT_EQ(rig.part->sentCount, 0);

    rig.instance->setSequencer(rig.part);
    const struct {
        float position;
        double beat;
    } beats[] = { { 5.5f, 1.5 }, { -0.5f, -0.5 }, { -1.0f, -1.0 }, { 4.0f, 0.0 }, { 2.25f, 2.25 } };
    for (const auto& b : beats) {
        rig.part->position = b.position;
        EXPECT_EQ(rig.instance->getCurrentBeat(), b.beat) << b.position;
    }

    const int payload = 7;
    EXPECT_TRUE(rig.instance->setData(ZqVantorInstance::kPlayId, &payload, sizeof payload));
    EXPECT_TRUE(rig.instance->setData(ZqVantorInstance::kStopId, nullptr, 0));
    ASSERT_EQ(rig.part->sentCount, 2);
    EXPECT_EQ(rig.part->sent[0].id, 0x706C6179); // 'play'
    EXPECT_EQ(rig.part->sent[0].data, nullptr);
    EXPECT_EQ(rig.part->sent[0].size, 0);
    EXPECT_EQ(rig.part->sent[1].id, 0x73746F70); // 'stop'
    EXPECT_EQ(rig.part->sent[1].size, 0);
}

TEST(ZqVantorInstanceSync, AMasterAdvancesItsBeatByTheBlockAndTheLastPhaseResetWins)
{
    Rig rig;
    ASSERT_TRUE(rig.ok);
    rig.instance->setBeatsPerMinute(128.0);
    const ulvo::refptr<ulvo::SyncInfo> group(new ulvo::SyncInfo);
    constexpr int kFrames = 64;
    const auto step = [&] {
        rig.instance->requestMasterSyncInfo(group);
        rig.instance->sync(group, true, kFrames);
        rig.block();
        rig.instance->postAudioSync(group, true, kFrames);
    };
    {
        ulvo::RealtimeScope scope;
        for (int n = 0; n < 100; ++n)
            step();
        EXPECT_TRUE(scope.counts().clean());
    }
    EXPECT_EQ(rig.instance->tempo(), 128.0);
    EXPECT_NEAR(rig.instance->syncInfo()->getCurrentBeat(), 100.0 * kFrames * 128.0 / (60.0 * 48000.0), 1e-9);

    rig.instance->resetPhaseTo(3.0);
    rig.instance->resetPhaseTo(1.0);
    rig.instance->sync(group, true, kFrames);
    EXPECT_EQ(group->getCurrentBeat(), 1.0);
    EXPECT_EQ(rig.instance->syncInfo()->getCurrentBeat(), 1.0);
}

TEST(ZqVantorInstanceSync, ASlaveFollowsItsGroupAndResyncsItsPatchesOnTempoAndBeatJumps)
{
    Rig rig;
    ASSERT_TRUE(rig.ok);
    rig.block(); // the patch goes live
    rig.part->resyncCount = 0;
    const ulvo::refptr<ulvo::SyncInfo> group(new ulvo::SyncInfo);
    group->setBeatsPerMinute(128.0);
    group->setCurrentBeat(0.0);
    constexpr int kFrames = 64;
    const auto resyncs = [&] {
        std::vector<std::pair<long, double>> seen;
        for (int i = 0; i < rig.part->resyncCount; ++i)
            seen.emplace_back(
                rig.part->resyncs[static_cast<size_t>(i)].flags, rig.part->resyncs[static_cast<size_t>(i)].beat);
        rig.part->resyncCount = 0;
        return seen;
    };

    // A new group tempo: flag 32 alone while the beats agree.
    {
        ulvo::RealtimeScope scope;
        rig.instance->sync(group, false, kFrames);
        EXPECT_TRUE(scope.counts().clean());
    }
    EXPECT_EQ(resyncs(), (std::vector<std::pair<long, double>> { { 32, 0.0 } }));
    EXPECT_EQ(rig.instance->beatsPerMinute(), 128.0) << "the BPM field takes the group's";
    EXPECT_EQ(rig.instance->tempo(), 128.0);
    EXPECT_EQ(rig.instance->getBeatsPerMinute(), 128.0) << "the stream follows";
    rig.instance->sync(group, false, kFrames);
    EXPECT_TRUE(resyncs().empty()) << "nothing changed";

    // A beat more than 0.01 away: flag 8 with the difference; 0.005 is within.
    group->setCurrentBeat(2.5);
    rig.instance->sync(group, false, kFrames);
    EXPECT_EQ(resyncs(), (std::vector<std::pair<long, double>> { { 8, 2.5 } }));
    EXPECT_EQ(rig.instance->syncInfo()->getCurrentBeat(), 2.5);
    group->setCurrentBeat(2.505);
    rig.instance->sync(group, false, kFrames);
    EXPECT_TRUE(resyncs().empty());

    // Both at once; in tempo-only sync a jump is not followed.
    group->setBeatsPerMinute(100.0);
    group->setCurrentBeat(4.0);
    rig.instance->sync(group, false, kFrames);
    const auto both = resyncs();
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].first, 40);
    EXPECT_EQ(both[0].second, 4.0 - 2.5) << "the stream kept 2.5 within the tolerance";
    rig.instance->setSyncMode(ulvo::SyncDefinitions::Tempo);
    group->setCurrentBeat(9.0);
    rig.instance->sync(group, false, kFrames);
    EXPECT_TRUE(resyncs().empty());
    group->setBeatsPerMinute(90.0);
    rig.instance->sync(group, false, kFrames);
    EXPECT_EQ(resyncs(), (std::vector<std::pair<long, double>> { { 32, 0.0 } }));

    // Before any reset the slave takes tempo and beat all the same.
    const ulvo::refptr<ZqVantorInstance> fresh(
        new ZqVantorInstance(ZqStreamInfo { 6, 6 }, 10, nullptr, nullptr, &constants()));
    fresh->sync(group, false, kFrames);
    EXPECT_EQ(fresh->beatsPerMinute(), 90.0);
    EXPECT_EQ(fresh->syncInfo()->getCurrentBeat(), 9.0);
}

// Answers whether its deck plays.
class PlayingDeck : public ZqVantorInstanceCallback
{
public:
    bool zqIsPlaying() const override { return playing; }
    bool playing = false;
};

TEST(ZqVantorInstanceDeck, TheDeckAnswersIsPlayingAndTheOriginalTempoStaysApart)
{
    Rig rig;
    ASSERT_TRUE(rig.ok);
    EXPECT_FALSE(rig.instance->isPlaying()) << "no deck";
    PlayingDeck deck;
    rig.instance->setZqVantorInstanceCallback(&deck);
    EXPECT_FALSE(rig.instance->isPlaying());
    deck.playing = true;
    EXPECT_TRUE(rig.instance->isPlaying());
    rig.instance->setZqVantorInstanceCallback(nullptr);
    EXPECT_FALSE(rig.instance->isPlaying());

    EXPECT_EQ(rig.instance->getOriginalBeatsPerMinute(), 120.0);
    rig.instance->setOriginalBeatsPerMinute(97.5);
    EXPECT_EQ(rig.instance->getOriginalBeatsPerMinute(), 97.5);
    EXPECT_EQ(rig.instance->beatsPerMinute(), 120.0);
    EXPECT_EQ(rig.instance->tempo(), 120.0);
    EXPECT_EQ(rig.instance->getBeatsPerMinute(), 120.0);

    // Parameter reports from children are not taken.
    for (const auto& report :
        { std::function<void()>(
              [&] { rig.instance->parameterChanged(static_cast<ulvoPlugin::IDSPInterface*>(rig.part), 0, 1.0f); }),
            std::function<void()>([&] { rig.instance->parameterDisplayChanged(rig.part, 0); }) }) {
        try {
            report();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "The method or operation is not implemented.");
        }
    }
}

TEST(ZqVantorInstancePaths, OnlyTheProgramsPathHandlerTakesTheStateTreeAndMakesTheMetadataFolder)
{
    QTemporaryDir folder;
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    const QString metadata = folder.filePath("Meta/Data");
    map->registerProperty("/Client/Locations/SampleMetaDataPath",
        StringTranslator::createInitialState(metadata.toStdString(), false), true);
    for (const bool programs : { false, true }) {
        ZqPathHandler::setZqPathHandler(programs ? &ZqVantorPathHandler::newZqPathHandler : nullptr);
        const ulvo::refptr<ZqVantorInstance> instance(
            new ZqVantorInstance(ZqStreamInfo { 6, 6 }, 10, nullptr, map.get(), &constants()));
        const std::string text = "<ZqPatch><ZqPart Type='Constant' Name='c'/></ZqPatch>";
        const std::unique_ptr<ZqPatch> patch = instance->createPatch(text.c_str(), static_cast<long>(text.size()));
        ASSERT_TRUE(patch && patch->getContent());
        instance->setZqPatch(patch.get());
        EXPECT_EQ(instance->zqPatch(), patch.get());
        EXPECT_EQ(QDir(metadata).exists(), programs) << (programs ? "the program's handler" : "another handler");
        if (programs) {
            auto* handler = dynamic_cast<ZqVantorPathHandler*>(patch->getContent()->getPathHandler());
            ASSERT_NE(handler, nullptr);
            bool refused = false;
            EXPECT_EQ(handler->expand("$SampleMetaData/a.xml", "$SampleMetaData", "SampleMetaDataPath", true, &refused),
                metadata + "/a.xml")
                << "the handler reads the instance's state tree";
        }
        instance->setZqPatch(nullptr);
    }
    ZqPathHandler::setZqPathHandler(nullptr);
}

// The mixer channel swaps the effect-bypass receiver on the idle thread
// while the audio thread renders: every block sends to a receiver that is
// alive (a receiver a block left is released on the idle thread after that
// block, then through the garbage collector), without allocating, locking or
// logging on the audio thread. Run under the thread sanitizer too.
TEST(ZqVantorInstanceThreads, TenThousandBypassReceiverSwapsWhileRendering)
{
    constexpr int kSwaps = 10000;
    ulvo::GarbageCollection collector(20);
    Rig rig;
    ASSERT_TRUE(rig.ok);
    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        Bus bus(64, 0.0f);
        long status = 0;
        while (!stop.load(std::memory_order_acquire)) {
            ulvo::RealtimeScope scope;
            rig.instance->audio(2, bus.channels(), 2, bus.channels(), 64, status, 0);
            testsupport::addCounts(counts, scope.counts());
            blocks.fetch_add(1, std::memory_order_release);
        }
    });
    for (int i = 0; i < kSwaps; ++i) {
        const ulvo::refptr<ulvo::SideChainDsp> receiver(new ulvo::SideChainDsp(1));
        (void)receiver->reset(&rig.stream);
        rig.instance->setFxBypassReceiver(receiver.get());
        if (i % 1000 == 0) {
            const long seen = blocks.load(std::memory_order_acquire);
            ASSERT_TRUE(testsupport::waitUntil([&] { return blocks.load(std::memory_order_acquire) > seen; }));
        }
    }
    rig.instance->setFxBypassReceiver(nullptr);
    stop.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
    EXPECT_GT(blocks.load(), 10);
    EXPECT_EQ(rig.instance->fxBypassReceiver(), nullptr);
    EXPECT_TRUE(testsupport::waitUntil([&] {
        collector.gcrun(true);
        return collector.pendingCount() == 0;
    }));
}

} // namespace
