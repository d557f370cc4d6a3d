// The track deck's render: loads and unloads by event, the DC filter and the
// stem road, the position records read by another thread, and a load over a
// playing track on a real-time thread.

#include "trackdecktestsupport.h"

#include "engine/deck/trackdecksubmixcontrol.h"
#include "playback/deck/position/beatgridmodifier.h"
#include "playback/deck/position/timestretchingmodifier.h"
#include "playback/deck/source/directaccesssource.h"
#include "playback/deck/stretch/elastiquefader.h"

#include "state/translators/normalizedfloattranslator.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <thread>

using namespace trackdecktest;

namespace
{

std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

// What `f` allocated, locked and logged, run inside a realtime scope.
template <class F> ulvo::RealtimeScope::Counts countsDuring(F&& f)
{
    ulvo::RealtimeScope scope;
    f();
    return scope.counts();
}

TEST(TrackDeck, RefusesDefaultConstructionAndAnEmptyLoad)
{
    EXPECT_EQ(messageOf([] { const ulvo::refptr<TrackDeck> d(new TrackDeck); }), "Default Constructor not allowed!");
    DeckRig rig;
    EXPECT_EQ(messageOf([&] { (void)loadTrackFile(*rig.deck, ulvo::refptr<ITrackData>()); }),
        "There is a dedicated Function for this by now");
    EXPECT_EQ(rig.deck->eventManager()->counts().queued, 0) << "nothing is posted";
}

TEST(TrackDeck, PositionRecordsHaveTheirByteLayout)
{
    TrackDeckPositionRecord r;
    r.previousPosition = 1.0;
    r.currentPosition = 2.0;
    r.blockSeconds = 3.0;
    r.previousSlipPosition = 4.0;
    r.currentSlipPosition = 5.0;
    r.loopRollStart = 6.0;
    r.loopRollEnd = 7.0;
    r.loopRollActive = true;
    r.sliceLoopActive = true;
    r.time = 8.0;
    const auto b = r.bytes();
    ASSERT_EQ(b.size(), 72u);
    for (int i = 0; i < 7; ++i) {
        double v = 0.0;
        std::memcpy(&v, b.data() + 8 * i, 8);
        EXPECT_EQ(v, i + 1.0) << "field at " << 8 * i;
    }
    EXPECT_EQ(b[56], 1);
    EXPECT_EQ(b[57], 0);
    EXPECT_EQ(b[58], 1);
    for (int i = 59; i < 64; ++i)
        EXPECT_EQ(b[static_cast<std::size_t>(i)], 0) << "padding at " << i;
    double time = 0.0;
    std::memcpy(&time, b.data() + 64, 8);
    EXPECT_EQ(time, 8.0);
    EXPECT_EQ(TrackDeckPositionRecord::fromBytes(b.data()).bytes(), b);

    TrackDeckMidiPositionRecord m;
    m.previousPosition = 1.0;
    m.currentPosition = 2.0;
    m.previousSlipPosition = 3.0;
    m.currentSlipPosition = 4.0;
    m.blockSeconds = 5.0;
    m.time = 6.0;
    const auto mb = m.bytes();
    ASSERT_EQ(mb.size(), 48u);
    for (int i = 0; i < 6; ++i) {
        double v = 0.0;
        std::memcpy(&v, mb.data() + 8 * i, 8);
        EXPECT_EQ(v, i + 1.0) << "field at " << 8 * i;
    }
}

// Nothing loaded: silence, a MIDI record every block (a block of 0 frames
// too), and a sample-position record only when more than the time changed.
TEST(TrackDeck, AnEmptyDeckIsSilentAndWritesMidiRecordsEveryBlock)
{
    DeckRig rig;
    rig.addRings(64, 64);
    const ulvo::refptr<LockFreeRingBuffer> samples = rig.ring("SamplePosition");
    const ulvo::refptr<LockFreeRingBuffer> midi = rig.ring("MidiSamplePosition");
    ASSERT_TRUE(samples && midi);
    for (int b = 0; b < 10; ++b) {
        rig.block();
        for (unsigned int i = 0; i < kBlock; ++i)
            ASSERT_EQ(rig.left[i], 0.0f);
    }
    rig.block(0);
    EXPECT_EQ(midi->fill(), 11 * TrackDeckMidiPositionRecord::kSize);
    // The first block's length differs from the empty record, and the
    // 0-frame block's length from the blocks before it.
    EXPECT_EQ(samples->fill(), 2 * TrackDeckPositionRecord::kSize);
}

TEST(TrackDeck, ARingTooSmallForOneRecordNeverGetsOne)
{
    DeckRig rig;
    const std::string path = "/Private/Deck1/SamplePosition";
    rig.map->registerProperty(path, LockFreeRingBufferTranslator::createInitialState(71), false);
    rig.deck->idle();
    rig.blocks(5);
    const ulvo::refptr<LockFreeRingBuffer> ring = rig.ring("SamplePosition");
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->fill(), 0u);
    EXPECT_GT(ring->droppedCount(), 0u);
}

// The stereo road goes through the 10 Hz DC filter; the stem road does not.
TEST(TrackDeck, TheDcFilterRunsOnStereoTracksOnly)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    struct Row {
        int channels;
        bool filtered;
    };
    for (const Row& row : { Row { 2, true }, Row { 8, false } }) {
        SCOPED_TRACE(row.channels);
        const QTemporaryDir folder;
        QStringList synths;
        for (int c = 0; c < row.channels; ++c)
            synths << "sine"
                   << "300";
        const QString path = makeFile(folder, row.channels == 8 ? "dc.flac" : "dc.wav", row.channels, 3.0, synths,
            { "vol", "0.2", "dcshift", "0.3" });
        ASSERT_FALSE(path.isEmpty());
        DeckRig rig;
        const ulvo::refptr<ITrackData> track = trackOf(path, rig.formats);
        ASSERT_TRUE(track);
        ASSERT_TRUE(rig.load(track));
        EXPECT_EQ(rig.deck->isStemLoaded(), row.channels == 8);
        ASSERT_TRUE(rig.play());
        std::vector<float> out;
        rig.blocks(100, &out);
        const std::size_t from = out.size() / 2;
        const double mean = std::accumulate(out.begin() + static_cast<long>(from), out.end(), 0.0)
            / static_cast<double>(out.size() - from);
        const double peak = *std::max_element(out.begin() + static_cast<long>(from), out.end());
        ASSERT_GT(peak, 0.1) << "the track plays";
        if (row.filtered)
            EXPECT_LT(std::fabs(mean), 0.01);
        else
            EXPECT_GT(mean, 4 * 0.2) << "four stems of 0.3 each, summed (16-bit rounding aside)";
    }
}

// An eight-channel file: each stem's own chain, meter before volume; stem 2
// at volume 0 leaves the other stems and takes its own tone out.
TEST(TrackDeckSubMix, StemVolumesAndMetersActOnTheirOwnStem)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const double tones[4] = { 200.0, 500.0, 1100.0, 2300.0 };
    QStringList synths;
    for (double f : tones)
        synths << "sine" << QString::number(f) << "sine" << QString::number(f);
    const QString path = makeFile(folder, "stems.flac", 8, 4.0, synths, { "vol", "0.2" });
    ASSERT_FALSE(path.isEmpty());
    DeckRig rig;
    const ulvo::refptr<RefcountedStateNode> parent(new RefcountedStateNode(nullptr, "Track", rig.map.get(), false));
    const ulvo::refptr<TrackDeckSubMixControl> subMix(
        new TrackDeckSubMixControl(parent.get(), rig.map.get(), rig.deck));
    for (unsigned int i = 0; i < 4; ++i) {
        TrackDeckSubMixChannelControl* channel = subMix->channel(i);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->id(), "Channel" + std::to_string(i + 1));
        EXPECT_NE(dynamic_cast<ChannelMeter*>(rig.deck->stemMixerChannel(i)->dspInSlot(1)), nullptr);
        EXPECT_NE(dynamic_cast<ChannelVolume*>(rig.deck->stemMixerChannel(i)->dspInSlot(2)), nullptr);
    }
    const ulvo::refptr<ITrackData> track = trackOf(path, rig.formats);
    ASSERT_TRUE(track);
    ASSERT_TRUE(rig.load(track));
    ASSERT_TRUE(rig.deck->isStemLoaded());
    ASSERT_TRUE(rig.play());
    std::vector<float> full;
    rig.blocks(86, &full);
    subMix->idle();
    for (unsigned int i = 0; i < 4; ++i)
        EXPECT_GT(subMix->channel(i)->meterControl()->lastLeft(), 0.1f) << "stem " << i + 1 << "'s meter moves";

    // Stem 2's fader down: the meter still shows the stem before its fader.
    const ulvo::refptr<Property> level = subMix->channel(1)->volumeControl()->level();
    const ulvo::refptr<Translator> t = level->translator();
    qobject_cast<NormalizedFloatTranslator*>(t.get())->setValue(0.0f);
    EXPECT_EQ(static_cast<ChannelVolume*>(rig.deck->stemMixerChannel(1)->dspInSlot(2))->targetVolume(), 0.0f);
    std::vector<float> muted;
    rig.blocks(86, &muted);
    subMix->idle();
    EXPECT_GT(subMix->channel(1)->meterControl()->lastLeft(), 0.1f);

    const std::size_t from = full.size() / 2;
    for (int k = 0; k < 4; ++k) {
        const double before = binLevel(full, from, tones[k]);
        const double after = binLevel(muted, from, tones[k]);
        ASSERT_GT(before, 0.05) << "stem " << k + 1 << " plays";
        const double dropDb = 20.0 * std::log10(before / std::max(after, 1e-12));
        if (k == 1)
            EXPECT_GT(dropDb, 40.0);
        else
            EXPECT_LT(std::fabs(dropDb), 1.0) << "stem " << k + 1;
    }
}

TEST(TrackDeckSubMix, AStereoTrackLeavesTheStemMetersStill)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = makeFile(folder, "stereo.wav", 2, 2.0, { "sine", "440", "sine", "440" });
    ASSERT_FALSE(path.isEmpty());
    DeckRig rig;
    const ulvo::refptr<RefcountedStateNode> parent(new RefcountedStateNode(nullptr, "Track", rig.map.get(), false));
    const ulvo::refptr<TrackDeckSubMixControl> subMix(
        new TrackDeckSubMixControl(parent.get(), rig.map.get(), rig.deck));
    ASSERT_TRUE(rig.load(trackOf(path, rig.formats)));
    ASSERT_TRUE(rig.play());
    std::vector<float> out;
    rig.blocks(50, &out);
    subMix->idle();
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.1f);
    for (unsigned int i = 0; i < 4; ++i)
        EXPECT_EQ(subMix->channel(i)->meterControl()->lastLeft(), 0.0f);
}

// A reader thread drains the sample-position ring while the deck plays,
// jumps and pauses: whole 72-byte records, positions that only move
// forward, previous = current after the jump, none while paused.
TEST(TrackDeck, AReaderThreadDrainsMonotonicPositionRecords)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = makeFile(folder, "ten.wav", 2, 10.0, { "sine", "440", "sine", "440" });
    ASSERT_FALSE(path.isEmpty());
    DeckRig rig;
    rig.addRings(8192, 8192);
    ASSERT_TRUE(rig.load(trackOf(path, rig.formats)));
    const ulvo::refptr<LockFreeRingBuffer> ring = rig.ring("SamplePosition");
    const ulvo::refptr<LockFreeRingBuffer> midi = rig.ring("MidiSamplePosition");
    ASSERT_TRUE(ring && midi);
    const std::size_t midiBefore = midi->fill();

    std::atomic<bool> done { false };
    std::vector<TrackDeckPositionRecord> records;
    std::thread reader([&] {
        unsigned char bytes[TrackDeckPositionRecord::kSize];
        for (;;) {
            const bool finished = done.load();
            while (ring->read(bytes, sizeof bytes))
                records.push_back(TrackDeckPositionRecord::fromBytes(bytes));
            if (finished)
                return;
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(rig.play());
    rig.blocks(100);
    ASSERT_TRUE(rig.queue(std::make_unique<JumpEvents::Jump>(12.0)));
    rig.blocks(100);
    ASSERT_TRUE(rig.queue(std::make_unique<PlaybackEvents::StopImmediately>()));
    rig.blocks(20);
    const long whileStopping = rig.deck->positionRecordsWritten();
    rig.blocks(50);
    const long paused = rig.deck->positionRecordsWritten() - whileStopping;
    done = true;
    reader.join();

    EXPECT_EQ(paused, 0) << "no records while paused";
    EXPECT_EQ(ring->droppedCount(), 0u);
    EXPECT_EQ(static_cast<long>(records.size()), rig.deck->positionRecordsWritten());
    ASSERT_GT(records.size(), 150u);
    int jumps = 0;
    for (std::size_t i = 1; i < records.size(); ++i) {
        const TrackDeckPositionRecord& r = records[i];
        EXPECT_GE(r.currentPosition, r.previousPosition) << "record " << i;
        EXPECT_DOUBLE_EQ(r.blockSeconds, kBlock / 44100.0);
        if (r.previousPosition == r.currentPosition && r.currentPosition > records[i - 1].currentPosition + 1000.0) {
            ++jumps;
            EXPECT_NEAR(r.currentPosition, 12.0 * 22050.0, kBlock) << "the jump's target";
        } else if (r.previousPosition != r.currentPosition) {
            EXPECT_EQ(r.previousPosition, records[i - 1].currentPosition) << "record " << i;
        }
    }
    EXPECT_EQ(jumps, 1);
    EXPECT_EQ(midi->fill() - midiBefore, 270 * TrackDeckMidiPositionRecord::kSize) << "a MIDI record every block";
}

// A deck built with stretching off (the program's
// "-disableElastiqueOnTrackDeck") plays every load unstretched: its reader
// makes no stretch fader, and no stretcher is built ahead for the next load.
TEST(TrackDeck, SettingsWithoutStretchingTurnStretchingOff)
{
    EXPECT_TRUE(TrackDeckSettings {}.stretchingAllowed);

    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = plainSine(folder, 2.0);
    ASSERT_FALSE(path.isEmpty());
    DeckRig stretched;
    EXPECT_TRUE(stretched.deck->stretchingAllowed());
    ASSERT_TRUE(stretched.load(trackOf(path, stretched.formats)));
    EXPECT_NE(stretched.deck->beatAudioReader()->elastique(), nullptr) << "a stretch fader by default";
    stretched.deck->prepareNextLoad();
    EXPECT_TRUE(stretched.deck->holdsSpareStretcher());

    TrackDeckSettings off;
    off.stretchingAllowed = false;
    DeckRig rig(0, 1, nullptr, off);
    EXPECT_FALSE(rig.deck->stretchingAllowed());
    ASSERT_TRUE(rig.load(trackOf(path, rig.formats)));
    EXPECT_EQ(rig.deck->beatAudioReader()->elastique(), nullptr) << "no stretch fader";
    rig.deck->prepareNextLoad();
    EXPECT_FALSE(rig.deck->holdsSpareStretcher()) << "no stretcher built ahead";
}

// A second track loaded while the first plays, on a real-time thread: the
// render allocates and frees nothing, and the first track's reader and
// source go only when the idle thread has handled the load.
TEST(TrackDeck, LoadingOverAPlayingTrackFreesNothingOnTheAudioThread)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString first = makeFile(folder, "first.wav", 2, 6.0, { "sine", "440", "sine", "440" });
    const QString second = makeFile(folder, "second.wav", 2, 6.0, { "sine", "660", "sine", "660" });
    ASSERT_FALSE(first.isEmpty() || second.isEmpty());
    DeckRig rig;
    rig.addRings(256, 256);
    ASSERT_TRUE(rig.load(trackOf(first, rig.formats)));
    ASSERT_TRUE(rig.play());
    rig.blocks(8);
    std::weak_ptr<BeatAudioReaderBase> firstReader = rig.deck->beatAudioReader();
    ASSERT_FALSE(firstReader.expired());
    const ulvo::refptr<ITrackData> secondTrack = trackOf(second, rig.formats);
    ASSERT_TRUE(secondTrack);

    RealtimeRender audio(rig);
    ASSERT_TRUE(testsupport::waitUntil([&] { return audio.rendered() > 20; }));
    ASSERT_TRUE(loadTrackFile(*rig.deck, secondTrack));
    const bool swapped = testsupport::waitUntil([&] {
        rig.deck->idle();
        return rig.deck->loadedTrack<ITrackData>() == secondTrack;
    });
    const long after = audio.rendered();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        rig.deck->idle();
        return audio.rendered() > after + 50;
    }));
    const ulvo::RealtimeScope::Counts counts = audio.stop();
    rig.deck->idle();
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(firstReader.expired()) << "released by the idle step";
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks in this build";
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
}

TEST(TrackDeck, UnloadingSilencesTheDeckAndReleasesTheTrackOnIdle)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = makeFile(folder, "stems.flac", 8, 2.0,
        { "sine", "200", "sine", "200", "sine", "500", "sine", "500", "sine", "900", "sine", "900", "sine", "1300",
            "sine", "1300" },
        { "vol", "0.2" });
    ASSERT_FALSE(path.isEmpty());
    DeckRig rig;
    ASSERT_TRUE(rig.load(trackOf(path, rig.formats)));
    ASSERT_TRUE(rig.play());
    rig.blocks(20);
    EXPECT_GT(*std::max_element(rig.left.begin(), rig.left.end()), 0.05f);
    std::weak_ptr<BeatAudioReaderBase> reader = rig.deck->beatAudioReader();
    ASSERT_TRUE(rig.deck->unloadFile());
    rig.block();
    EXPECT_FALSE(reader.expired()) << "the event holds it until the idle step";
    rig.blocks(4);
    for (unsigned int i = 0; i < kBlock; ++i)
        ASSERT_EQ(rig.left[i], 0.0f);
    rig.deck->idle();
    EXPECT_TRUE(reader.expired());
    EXPECT_FALSE(rig.deck->loadedTrack<ITrackData>());
    EXPECT_FALSE(rig.deck->isStemLoaded());
}

} // namespace

namespace
{

// Without output channels the stack still advances once per frame.
TEST(TrackDeck, WithoutOutputsTheStackStillAdvances)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = plainSine(folder, 4.0);
    ASSERT_FALSE(path.isEmpty());
    DeckRig withOutputs;
    DeckRig without;
    for (DeckRig* rig : { &withOutputs, &without }) {
        ASSERT_TRUE(rig->load(trackOf(path, rig->formats)));
        ASSERT_TRUE(rig->play());
    }
    for (int b = 0; b < 40; ++b) {
        withOutputs.block();
        without.deck->audio(0, nullptr, 0, nullptr, kBlock, without.position, 0);
    }
    EXPECT_GT(without.deck->beatInfo().beat, 0.8) << "40 blocks at 120 BPM: 0.93 beats";
    EXPECT_DOUBLE_EQ(without.deck->beatInfo().beat, withOutputs.deck->beatInfo().beat);
}

} // namespace

namespace
{

// The stretch stage's idle side follows loads and unloads (its pre-buffers
// go to the loaded reader, and an unload lets the old one go); a key change
// brings a stretcher built off the audio thread for the loaded fader, and a
// later load builds its stretcher at that pitch. Neither allocates on the
// audio thread.
TEST(TrackDeck, TheStretchStageFollowsLoadsAndKeyChanges)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = plainSine(folder, 4.0);
    ASSERT_FALSE(path.isEmpty());
    DeckRig rig;
    TimeStretchingModifier& stage = *rig.deck->stack().timeStretchingModifier();
    ASSERT_TRUE(rig.load(trackOf(path, rig.formats)));
    const std::shared_ptr<BeatAudioReaderBase> reader = rig.deck->beatAudioReader();
    ASSERT_TRUE(reader->elastique());
    EXPECT_EQ(stage.idleSideReader(), reader);
    ASSERT_TRUE(rig.play());
    rig.blocks(8);

    EXPECT_FALSE(rig.deck->setPitch(0.0));
    EXPECT_FALSE(rig.deck->setPitch(std::nan("")));
    ASSERT_TRUE(rig.deck->setPitch(1.12));
    const ulvo::RealtimeScope::Counts counts = countsDuring([&] {
        for (int b = 0; b < 8; ++b)
            rig.block();
    });
    rig.deck->idle();
    EXPECT_DOUBLE_EQ(stage.pitch(), 1.12);
    EXPECT_DOUBLE_EQ(stage.appliedPitch(), 1.12);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees";
    }

    // A load while transposed: the new fader is already at the pitch.
    ASSERT_TRUE(rig.load(trackOf(path, rig.formats)));
    const std::shared_ptr<BeatAudioReaderBase> second = rig.deck->beatAudioReader();
    ASSERT_NE(second, reader);
    EXPECT_EQ(stage.idleSideReader(), second);
    ASSERT_TRUE(second->elastique());
    EXPECT_DOUBLE_EQ(second->elastique()->pitch(), 1.12);

    ASSERT_TRUE(rig.deck->unloadFile());
    rig.blocks(2);
    rig.deck->idle();
    EXPECT_NE(stage.idleSideReader(), second);
    EXPECT_EQ(stage.idleSideReader(), rig.deck->beatAudioReader());
}

} // namespace

namespace
{

// A file that gives no audio is refused, and the deck keeps what it had.
TEST(TrackDeck, AFileWithoutAudioIsRefused)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath("broken.wav");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF not really a wave file");
    }
    DeckRig rig;
    const ulvo::refptr<ITrackData> track(new FileTrackData(path, rig.formats));
    EXPECT_FALSE(loadTrackFile(*rig.deck, track));
    EXPECT_EQ(rig.deck->eventManager()->counts().queued, 0) << "nothing is posted";
    rig.block();
    rig.deck->idle();
    EXPECT_FALSE(rig.deck->loadedTrack<ITrackData>());
}

// A stereo track after a stem track: the outputs past the stereo pair are
// silent, and key lock off (asked for before the load) reaches the new fader,
// which then reads unstretched.
TEST(TrackDeck, ANewTrackStartsFromACleanFrameAndTheDecksKeyLock)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString stems = makeFile(folder, "stems.flac", 8, 2.0,
        { "sine", "200", "sine", "200", "sine", "500", "sine", "500", "sine", "900", "sine", "900", "sine", "1300",
            "sine", "1300" },
        { "vol", "0.2" });
    const QString plain = plainSine(folder, 2.0);
    ASSERT_FALSE(stems.isEmpty() || plain.isEmpty());
    DeckRig rig;
    ASSERT_TRUE(rig.deck->setKeyLock(false));
    ASSERT_TRUE(rig.load(trackOf(stems, rig.formats)));
    ASSERT_TRUE(rig.play());
    rig.blocks(8);
    ASSERT_TRUE(rig.load(trackOf(plain, rig.formats)));
    ASSERT_TRUE(rig.play());
    std::vector<std::vector<float>> outs(TrackDeck::kMaxChannels, std::vector<float>(kBlock, 1.0f));
    std::vector<float*> out;
    for (auto& o : outs)
        out.push_back(o.data());
    long position = 0;
    for (int b = 0; b < 8; ++b)
        rig.deck->audio(0, nullptr, TrackDeck::kMaxChannels, out.data(), kBlock, position, 0);
    EXPECT_GT(*std::max_element(outs[0].begin(), outs[0].end()), 0.05f);
    for (unsigned int c = 2; c < TrackDeck::kMaxChannels; ++c)
        EXPECT_EQ(*std::max_element(outs[c].begin(), outs[c].end()), 0.0f) << "output " << c;
    const std::shared_ptr<ElastiqueFader> fader = rig.deck->beatAudioReader()->elastique();
    ASSERT_TRUE(fader);
    EXPECT_FALSE(rig.deck->stack().timeStretchingModifier()->keyLock());
    EXPECT_TRUE(fader->speedLocked());
    EXPECT_EQ(fader->state(), ElastiqueFader::State::Unstretched);
}

} // namespace

namespace
{

// The hosting chain resets its blocks on the audio thread too: a reset with
// the format the deck already has rebuilds nothing there.
TEST(TrackDeck, AResetWithTheSameFormatAllocatesNothing)
{
    DeckRig rig;
    bool reset = false;
    const ulvo::RealtimeScope::Counts counts = countsDuring([&] { reset = rig.deck->reset(&rig.stream); });
    EXPECT_TRUE(reset);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.frees, 0);
    }
    // A new rate still reaches the deck.
    qkStreamInfo other;
    other.setSampleRate(48000.0f);
    other.setMaxFrames(static_cast<int>(kBlock));
    EXPECT_TRUE(rig.deck->reset(&other));
    EXPECT_DOUBLE_EQ(rig.deck->stack().sampleRate(), 48000.0);
}

} // namespace

namespace
{

// A new rate reaching a playing deck (from idle or from the hosting chain on
// the audio thread) rebuilds nothing there: the audio side takes the rate
// between two blocks and plays unstretched until the idle step swaps in a
// stretcher built for it; the stem buffers keep their size.
TEST(TrackDeck, ANewRateOnAPlayingDeckRebuildsNothingOnTheAudioThread)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = plainSine(folder, 6.0);
    ASSERT_FALSE(path.isEmpty());
    DeckRig rig;
    ASSERT_TRUE(rig.load(trackOf(path, rig.formats)));
    ASSERT_TRUE(rig.play());
    rig.blocks(16);
    const std::shared_ptr<ElastiqueFader> fader = rig.deck->beatAudioReader()->elastique();
    ASSERT_TRUE(fader);
    ASSERT_TRUE(fader->stretched()) << "key lock plays stretched";

    qkStreamInfo other;
    other.setSampleRate(48000.0f);
    other.setMaxFrames(static_cast<int>(4 * kBlock));
    ulvo::RealtimeScope::Counts counts = countsDuring([&] {
        EXPECT_TRUE(rig.deck->reset(&other));
        EXPECT_DOUBLE_EQ(rig.deck->stack().sampleRate(), kRate) << "taken by the next block, not here";
        rig.block();
    });
    EXPECT_DOUBLE_EQ(rig.deck->stack().sampleRate(), 48000.0);
    EXPECT_EQ(fader->state(), ElastiqueFader::State::Unstretched);
    EXPECT_DOUBLE_EQ(fader->pendingRate(), 48000.0);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.frees, 0);
    }
    // The idle step builds the stretcher; the next block swaps it in.
    rig.deck->idle();
    counts = countsDuring([&] { rig.block(); });
    EXPECT_DOUBLE_EQ(fader->systemSampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ(fader->pendingRate(), 0.0);
    EXPECT_TRUE(fader->stretched());
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.frees, 0);
    }
    // Stretched audio keeps coming at the new rate.
    std::vector<float> out;
    rig.blocks(32, &out);
    float peak = 0.0f;
    for (const float v : out)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.1f);
}

// The same from the idle thread while another thread renders: the deck
// takes the rates between its blocks, and the rendering thread allocates,
// frees and waits for nothing.
TEST(TrackDeck, RatesResetFromIdleWhileAnotherThreadRendersArriveCleanly)
{
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    const QTemporaryDir folder;
    const QString path = plainSine(folder, 6.0);
    ASSERT_FALSE(path.isEmpty());
    DeckRig rig;
    ASSERT_TRUE(rig.load(trackOf(path, rig.formats)));
    ASSERT_TRUE(rig.play());
    rig.blocks(16);
    const std::shared_ptr<ElastiqueFader> fader = rig.deck->beatAudioReader()->elastique();
    ASSERT_TRUE(fader);

    RealtimeRender audio(rig);
    bool arrived = true;
    for (const float rate : { 48000.0f, 96000.0f, 44100.0f }) {
        qkStreamInfo info;
        info.setSampleRate(rate);
        info.setMaxFrames(static_cast<int>(kBlock));
        (void)rig.deck->reset(&info);
        arrived = testsupport::waitUntil([&] {
            rig.deck->idle();
            return fader->pendingRate() == 0.0 && fader->systemSampleRate() == static_cast<double>(rate);
        }) && arrived;
    }
    const ulvo::RealtimeScope::Counts counts = audio.stop();
    rig.deck->idle();
    EXPECT_TRUE(arrived);
    EXPECT_DOUBLE_EQ(rig.deck->stack().sampleRate(), 44100.0);
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks in this build";
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
}

// Two decks that follow each other's grid, as decks holding one track do.
// How far the follows got before the decks went: queued only (no block ever
// rendered), taken by both audio sides, or taken and then undone by
// unfollows that no block takes any more (the stream stopped first).
enum class FollowsAtTeardown { Queued, Taken, UndoneButNotTaken };

class TrackDeckTeardown : public ::testing::TestWithParam<FollowsAtTeardown>
{
};

TEST_P(TrackDeckTeardown, TwoDecksFollowingEachOtherAreBothFreedWhenTheyGo)
{
    ulvo::weakptr<PositionModifierStack> stacks[2];
    {
        DeckRig first(0, 2);
        DeckRig second(1, 2);
        first.deck->registerToOtherStack(second.deck->eventManager());
        second.deck->registerToOtherStack(first.deck->eventManager());
        if (GetParam() != FollowsAtTeardown::Queued) {
            for (DeckRig* rig : { &first, &second }) {
                rig->block();
                rig->deck->idle();
            }
            ASSERT_EQ(first.deck->stack().beatGridModifier()->followers(), 1u);
            ASSERT_EQ(second.deck->stack().beatGridModifier()->followers(), 1u);
        }
        if (GetParam() == FollowsAtTeardown::UndoneButNotTaken) {
            first.deck->unregisterFromOtherStack(second.deck->eventManager());
            second.deck->unregisterFromOtherStack(first.deck->eventManager());
        }
        stacks[0] = &first.deck->stack();
        stacks[1] = &second.deck->stack();
    }
    EXPECT_TRUE(testsupport::waitUntil([&] { return stacks[0].expired() && stacks[1].expired(); }))
        << "the decks' stacks outlived them";
}

INSTANTIATE_TEST_SUITE_P(Follows, TrackDeckTeardown,
    ::testing::Values(FollowsAtTeardown::Queued, FollowsAtTeardown::Taken, FollowsAtTeardown::UndoneButNotTaken),
    [](const ::testing::TestParamInfo<FollowsAtTeardown>& info) {
        switch (info.param) {
        case FollowsAtTeardown::Queued:
            return "Queued";
        case FollowsAtTeardown::Taken:
            return "Taken";
        case FollowsAtTeardown::UndoneButNotTaken:
            return "UndoneButNotTaken";
        }
        return "Unknown";
    });

} // namespace
