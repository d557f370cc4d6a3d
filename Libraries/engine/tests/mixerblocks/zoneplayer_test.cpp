#include "blockstestsupport.h"

#include "playback/deck/source/directaccesssource.h"
#include "playback/mixer/blocks/zoneplayer.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/writewav.h"
#include "soundengine/framework/zqfile.h"

#include "trackdata/readers/fileformats.h"

#include "testsupport/waituntil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using namespace blockstest;
using ulvo::refptr;

constexpr unsigned int kBlock = 256;

// A constant-valued stereo track written as a 24-bit WAV file.
QString writeTrack(const QTemporaryDir& folder, const char* name, int rate, std::size_t frames, float value)
{
    const QString path = folder.filePath(QString::fromLatin1(name));
    std::unique_ptr<ZqFile> file = ZqFile::open(path.toUtf8().constData(), ZqFile::Write);
    if (!file)
        return {};
    {
        WriteWAV wav(file.get(), rate, 24, 2);
        std::vector<float> planar(frames * 2, value);
        if (!wav.startDataSegment()
            || !wav.writeAndConvertToInterleaved24bitData(planar.data(), static_cast<int>(planar.size()), 2)
            || !wav.updateDataSegment() || !wav.finish())
            return {};
    }
    return path;
}

std::shared_ptr<DirectAccessSource> openTrack(const QString& path)
{
    const ulvoFileFormats formats;
    std::shared_ptr<ulvoAudioFormatReader> reader(formats.createAudioReaderFor(path));
    if (!reader)
        return nullptr;
    return std::make_shared<DirectAccessSource>(reader, false, formats.fileFactory());
}

// Counts TrackEnded on the idle side.
struct EndListener {
    void onEnded(ZonePlayerEvents::TrackEnded*) { ++ended; }
    int ended = 0;
};

struct ZoneRig {
    explicit ZoneRig(float rate = 44100.0f)
        : events(std::make_shared<EventManager>())
        , player(new ZonePlayer(events))
    {
        info.setSampleRate(rate);
        (void)player->reset(&info);
        events->subscribe(&listener, &EndListener::onEnded, EventManager::Side::Idle);
    }
    ~ZoneRig() { events->unsubscribe(&listener, &EndListener::onEnded, EventManager::Side::Idle); }
    // One block into a cleared buffer, as the zone channel renders it; then an idle pass.
    std::vector<float> block()
    {
        std::vector<float> l(kBlock, 0.0f), r(kBlock, 0.0f);
        float* out[2] = { l.data(), r.data() };
        long status = 0;
        player->audio(0, nullptr, 2, out, kBlock, status, 0);
        player->idle();
        return l;
    }
    void load(const std::shared_ptr<DirectAccessSource>& source)
    {
        EXPECT_TRUE(events->scheduleEventForAudio(std::make_unique<ZonePlayerEvents::Load>(source)));
    }
    bool playPause() { return events->scheduleEventForAudio(std::make_unique<ZonePlayerEvents::PlayPause>()); }

    QTemporaryDir folder;
    std::shared_ptr<EventManager> events;
    refptr<ZonePlayer> player;
    qkStreamInfo info;
    EndListener listener;
};

TEST(ZonePlayer, IsSilentWhilePausedAndFadesInAndOutOverOneBlock)
{
    ZoneRig rig;
    EXPECT_EQ(rig.player->fadeLength(256), 256u);
    const QString path = writeTrack(rig.folder, "a.wav", 44100, 44100, 0.5f);
    ASSERT_FALSE(path.isEmpty());
    const std::shared_ptr<DirectAccessSource> source = openTrack(path);
    ASSERT_TRUE(source);
    ASSERT_TRUE(testsupport::waitUntil([&] { return source->isMarkerReadyAndRequestIfNeeded(0, 1); }));
    rig.load(source);
    const std::vector<float> paused = rig.block();
    EXPECT_EQ(*std::max_element(paused.begin(), paused.end()), 0.0f);
    ASSERT_TRUE(rig.playPause());
    const std::vector<float> in = rig.block();
    EXPECT_TRUE(rig.player->isPlaying());
    EXPECT_EQ(rig.player->currentRender(), ZonePlayer::Render::Playback);
    EXPECT_NEAR(in[0], 0.0f, 1e-6f);
    EXPECT_NEAR(in[128], 0.25f, 1e-3f);
    EXPECT_NEAR(in[255], 0.5f * 255.0f / 256.0f, 1e-3f);
    const std::vector<float> playing = rig.block();
    EXPECT_NEAR(playing[0], 0.5f, 1e-4f);
    EXPECT_NEAR(playing[255], 0.5f, 1e-4f);
    ASSERT_TRUE(rig.playPause());
    const std::vector<float> out = rig.block();
    EXPECT_NEAR(out[0], 0.5f, 1e-4f);
    EXPECT_NEAR(out[128], 0.25f, 1e-3f);
    EXPECT_EQ(rig.player->currentRender(), ZonePlayer::Render::Paused);
    const std::vector<float> after = rig.block();
    EXPECT_EQ(*std::max_element(after.begin(), after.end()), 0.0f);
    EXPECT_DOUBLE_EQ(rig.player->getTrackSlot().currentTrackPosition(), 3.0 * kBlock);
}

TEST(ZonePlayer, TwoPlayPausesInOneBlockEachCarryTheStateTheySetAndADeactivateWhilePausedStaysSilent)
{
    ZoneRig rig;
    auto* first = new ZonePlayerEvents::PlayPause;
    auto* second = new ZonePlayerEvents::PlayPause;
    bool firstState = false;
    bool secondState = true;
    struct Reader {
        bool* a;
        bool* b;
        ZonePlayerEvents::PlayPause* ea;
        void onPlayPause(ZonePlayerEvents::PlayPause* e) { *(e == ea ? a : b) = e->playState; }
    } reader { &firstState, &secondState, first };
    rig.events->subscribe(&reader, &Reader::onPlayPause, EventManager::Side::Idle);
    ASSERT_TRUE(rig.events->scheduleEventForAudio(first));
    ASSERT_TRUE(rig.events->scheduleEventForAudio(second));
    (void)rig.block();
    EXPECT_TRUE(firstState);
    EXPECT_FALSE(secondState);
    EXPECT_FALSE(rig.player->isPlaying());
    rig.events->unsubscribe(&reader, &Reader::onPlayPause, EventManager::Side::Idle);
    ASSERT_TRUE(rig.events->scheduleEventForAudio(std::make_unique<ZonePlayerEvents::Deactivate>()));
    const std::vector<float> l = rig.block();
    EXPECT_EQ(*std::max_element(l.begin(), l.end()), 0.0f);
    EXPECT_EQ(rig.player->currentRender(), ZonePlayer::Render::Paused);
}

TEST(ZonePlayer, WaitsInSilenceForATrackNotYetStreamedThenFadesIn)
{
    ZoneRig rig;
    // The player's own empty source is never streamed.
    ASSERT_TRUE(rig.playPause());
    for (int b = 0; b < 3; ++b) {
        const std::vector<float> l = rig.block();
        EXPECT_EQ(*std::max_element(l.begin(), l.end()), 0.0f);
        EXPECT_EQ(rig.player->currentRender(), ZonePlayer::Render::FadePlayback);
    }
    const QString path = writeTrack(rig.folder, "c.wav", 44100, 44100, 0.5f);
    const std::shared_ptr<DirectAccessSource> source = openTrack(path);
    ASSERT_TRUE(source);
    ASSERT_TRUE(testsupport::waitUntil([&] { return source->isMarkerReadyAndRequestIfNeeded(0, 1); }));
    rig.load(source);
    const std::vector<float> in = rig.block();
    EXPECT_NEAR(in[0], 0.0f, 1e-6f);
    EXPECT_NEAR(in[255], 0.5f * 255.0f / 256.0f, 1e-3f);
    EXPECT_EQ(rig.player->currentRender(), ZonePlayer::Render::Playback);
}

TEST(ZonePlayer, PlaysATrackAtItsOwnRateAndTellsItsEndOnce)
{
    ZoneRig rig(44100.0f);
    const QString path = writeTrack(rig.folder, "b.wav", 48000, 4800, 0.25f);
    ASSERT_FALSE(path.isEmpty());
    const std::shared_ptr<DirectAccessSource> source = openTrack(path);
    ASSERT_TRUE(source);
    ASSERT_TRUE(testsupport::waitUntil([&] { return source->isMarkerReadyAndRequestIfNeeded(0, 1); }));
    rig.load(source);
    ASSERT_TRUE(rig.playPause());
    (void)rig.block();
    EXPECT_DOUBLE_EQ(rig.player->getTrackSlot().positionIncrement(), 48000.0 / 44100.0);
    EXPECT_NEAR(rig.player->getTrackSlot().currentTrackPosition(), kBlock * 48000.0 / 44100.0, 1e-6);
    // 4800 source frames last about 4410 output frames: 18 blocks.
    for (int b = 0; b < 30; ++b)
        (void)rig.block();
    EXPECT_EQ(rig.listener.ended, 1);
    EXPECT_TRUE(rig.player->isPlaying());
    EXPECT_FALSE(rig.player->getTrackSlot().justFinishedPlayback());
    // A new track can report its end again.
    rig.load(openTrack(path));
    for (int b = 0; b < 30; ++b)
        (void)rig.block();
    EXPECT_EQ(rig.listener.ended, 2);
}

} // namespace
