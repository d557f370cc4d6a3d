// The track deck's block render over a real streaming source: an
// unstretched deck's 512-frame block beside a memcpy of the output plus a
// plain interpolating read of the same frames, and four decks in a sync
// group beside four without one, and a key-locked (stretched) deck beside an
// unstretched one, each pair in turns within the same run. The counter
// "ratio" is the first measurement's time over the second's.

#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckbinding.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/sync/syncgroup.h"

#include "library/track/filetrackdata.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "state/statemap.h"
#include "trackdata/readers/fileformats.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr unsigned int kFrames = 512;
constexpr double kRate = 44100.0;
constexpr long kTrackFrames = 44100L * 20;
constexpr int kDecks = 4;

std::vector<float> noise(long frames, unsigned seed)
{
    std::vector<float> v(static_cast<std::size_t>(frames));
    unsigned x = seed;
    for (float& s : v) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

template <class T> void append(QByteArray& bytes, T value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A 16-bit stereo WAV of the two channels.
bool writeWav(const QString& path, const std::vector<float>& left, const std::vector<float>& right)
{
    const auto frames = static_cast<std::uint32_t>(left.size());
    QByteArray b;
    b.append("RIFF");
    append<std::uint32_t>(b, 36 + frames * 4);
    b.append("WAVEfmt ");
    append<std::uint32_t>(b, 16);
    append<std::uint16_t>(b, 1);
    append<std::uint16_t>(b, 2);
    append<std::uint32_t>(b, 44100);
    append<std::uint32_t>(b, 44100 * 4);
    append<std::uint16_t>(b, 4);
    append<std::uint16_t>(b, 16);
    b.append("data");
    append<std::uint32_t>(b, frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        append<std::int16_t>(b, static_cast<std::int16_t>(std::lround(left[i] * 32767.0f)));
        append<std::int16_t>(b, static_cast<std::int16_t>(std::lround(right[i] * 32767.0f)));
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

// A file's track that takes part in sync, as an analysed library track does
// (a bare file's track never leads a sync group).
class SyncableFileTrack : public FileTrackData
{
public:
    using FileTrackData::FileTrackData;
    bool canBeSynchronized() const override { return true; }
};

struct Deck {
    ulvo::refptr<TrackDeck> deck;
    std::vector<float> left = std::vector<float>(kFrames);
    std::vector<float> right = std::vector<float>(kFrames);
    long position = 0;

    void block()
    {
        float* out[2] = { left.data(), right.data() };
        deck->audio(0, nullptr, 2, out, kFrames, position, 0);
    }
};

// Decks playing `path` from its start at 1.03 times its 120 BPM, the whole
// file streamed before the clock runs; key lock on plays them stretched, off
// unstretched (a new deck starts with key lock on). Empty when something was
// refused.
std::vector<Deck> makeDecks(const QString& path, int count, const ulvo::refptr<StateMap>& map, qkStreamInfo& stream,
    const std::shared_ptr<ulvoFileFormats>& formats, bool keyLock)
{
    std::vector<Deck> decks(static_cast<std::size_t>(count));
    for (int d = 0; d < count; ++d) {
        Deck& deck = decks[static_cast<std::size_t>(d)];
        deck.deck = makeTrackDeck(d, nullptr, map, nullptr, static_cast<unsigned int>(count));
        (void)deck.deck->reset(&stream);
        ulvo::refptr<ITrackData> track(new SyncableFileTrack(path, formats));
        if (!track->audioFormatReader())
            return {};
        track->setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(kRate, kTrackFrames, 0.0, 120.0, true)), false);
        EventManager* m = deck.deck->eventManager();
        if (!loadTrackFile(*deck.deck, track) || !deck.deck->setKeyLock(keyLock)
            || !m->scheduleEventForAudio(PlaybackEvents::TempoChange::create(120.0 * 1.03))
            || !m->scheduleEventForAudio(std::make_unique<PlaybackEvents::Play>(true)))
            return {};
        deck.block();
        deck.deck->idle();
        const std::shared_ptr<BeatAudioReaderBase> reader = deck.deck->beatAudioReader();
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        for (double b = 0.0; b < reader->lengthInBeats(); b += 0.5) {
            while (!reader->isPositionStreamed(b)) {
                if (Clock::now() > deadline)
                    return {};
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    return decks;
}

struct Fixture {
    QTemporaryDir folder;
    QString path = folder.filePath("track.wav");
    std::vector<float> left = noise(kTrackFrames, 1u);
    std::vector<float> right = noise(kTrackFrames, 2u);
    std::shared_ptr<ulvoFileFormats> formats = std::make_shared<ulvoFileFormats>();
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    qkStreamInfo stream;

    Fixture()
    {
        stream.setSampleRate(static_cast<float>(kRate));
        stream.setMaxFrames(static_cast<int>(kFrames));
    }
    bool ready() { return writeWav(path, left, right); }
};

// Wraps a deck back to its start before its track ends, off the clock.
void wrapIfNeeded(std::vector<Deck>& decks)
{
    if (decks[0].deck->beatInfo().beat < 30.0)
        return;
    for (Deck& d : decks)
        (void)d.deck->eventManager()->scheduleEventForAudio(std::make_unique<JumpEvents::Jump>(0.0));
}

void BM_UnstretchedDeckBesideMemcpyAndInterpolatedRead(benchmark::State& state)
{
    Fixture f;
    if (!f.ready()) {
        state.SkipWithError("the track could not be written");
        return;
    }
    std::vector<Deck> decks = makeDecks(f.path, 1, f.map, f.stream, f.formats, false);
    if (decks.empty()) {
        state.SkipWithError("the deck did not take its track");
        return;
    }
    Deck& deck = decks[0];
    std::vector<float> copyL(kFrames), copyR(kFrames);
    double position = 0.0;
    constexpr int kBatch = 32;
    Clock::duration deckTime {}, referenceTime {};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            deck.block();
            benchmark::DoNotOptimize(deck.left.data());
            benchmark::ClobberMemory();
        }
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            // The reference: the frames read with interpolation, then copied out.
            for (unsigned int k = 0; k < kFrames; ++k) {
                position += 1.03;
                if (position >= static_cast<double>(kTrackFrames - 2))
                    position = 0.0;
                const auto a = static_cast<std::size_t>(position);
                const float t = static_cast<float>(position - static_cast<double>(a));
                deck.left[k] = f.left[a] + (f.left[a + 1] - f.left[a]) * t;
                deck.right[k] = f.right[a] + (f.right[a + 1] - f.right[a]) * t;
            }
            std::memcpy(copyL.data(), deck.left.data(), kFrames * sizeof(float));
            std::memcpy(copyR.data(), deck.right.data(), kFrames * sizeof(float));
            benchmark::DoNotOptimize(copyL.data());
            benchmark::DoNotOptimize(copyR.data());
            benchmark::ClobberMemory();
        }
        referenceTime += Clock::now() - t1;
        deckTime += t1 - t0;
        deck.deck->idle();
        wrapIfNeeded(decks);
    }
    state.counters["ratio"]
        = static_cast<double>(deckTime.count()) / static_cast<double>(std::max<Clock::rep>(1, referenceTime.count()));
    const double blocks = static_cast<double>(state.iterations()) * kBatch;
    state.counters["deckUsPerBlock"] = std::chrono::duration<double, std::micro>(deckTime).count() / blocks;
    state.counters["referenceUsPerBlock"] = std::chrono::duration<double, std::micro>(referenceTime).count() / blocks;
}
BENCHMARK(BM_UnstretchedDeckBesideMemcpyAndInterpolatedRead)->Unit(benchmark::kMicrosecond);

// A key-locked (stretched) deck beside an unstretched one, in turns.
void BM_StretchedDeckBesideUnstretched(benchmark::State& state)
{
    Fixture f;
    if (!f.ready()) {
        state.SkipWithError("the track could not be written");
        return;
    }
    std::vector<Deck> stretched = makeDecks(f.path, 1, f.map, f.stream, f.formats, true);
    std::vector<Deck> unstretched = makeDecks(f.path, 1, f.map, f.stream, f.formats, false);
    if (stretched.empty() || unstretched.empty()) {
        state.SkipWithError("the decks did not take their tracks");
        return;
    }
    constexpr int kBatch = 16;
    Clock::duration stretchedTime {}, unstretchedTime {};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            stretched[0].block();
            benchmark::ClobberMemory();
        }
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            unstretched[0].block();
            benchmark::ClobberMemory();
        }
        unstretchedTime += Clock::now() - t1;
        stretchedTime += t1 - t0;
        stretched[0].deck->idle();
        unstretched[0].deck->idle();
        wrapIfNeeded(stretched);
        wrapIfNeeded(unstretched);
    }
    state.counters["ratio"] = static_cast<double>(stretchedTime.count())
        / static_cast<double>(std::max<Clock::rep>(1, unstretchedTime.count()));
    const double blocks = static_cast<double>(state.iterations()) * kBatch;
    state.counters["stretchedUsPerBlock"] = std::chrono::duration<double, std::micro>(stretchedTime).count() / blocks;
}
BENCHMARK(BM_StretchedDeckBesideUnstretched)->Unit(benchmark::kMicrosecond);

void BM_FourSyncedDecksBesideFourUnsynced(benchmark::State& state)
{
    Fixture f;
    if (!f.ready()) {
        state.SkipWithError("the track could not be written");
        return;
    }
    std::vector<Deck> synced = makeDecks(f.path, kDecks, f.map, f.stream, f.formats, false);
    std::vector<Deck> unsynced = makeDecks(f.path, kDecks, f.map, f.stream, f.formats, false);
    if (synced.empty() || unsynced.empty()) {
        state.SkipWithError("the decks did not take their tracks");
        return;
    }
    const ulvo::refptr<ulvo::SyncGroup> group(new ulvo::SyncGroup);
    for (std::size_t d = 0; d < synced.size(); ++d) {
        const ulvo::refptr<ulvo::Syncable> member(synced[d].deck.get());
        synced[d].deck->setParentGroup(group);
        if (d == 0)
            group->setMaster(member);
        else
            group->addSlave(member);
    }
    constexpr int kBatch = 16;
    Clock::duration syncedTime {}, unsyncedTime {};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            group->updateSync(static_cast<int>(kFrames), static_cast<float>(kRate));
            for (Deck& d : synced)
                d.block();
            group->updatePostAudioSync(static_cast<int>(kFrames));
            benchmark::ClobberMemory();
        }
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            for (Deck& d : unsynced)
                d.block();
            benchmark::ClobberMemory();
        }
        unsyncedTime += Clock::now() - t1;
        syncedTime += t1 - t0;
        for (Deck& d : synced)
            d.deck->idle();
        for (Deck& d : unsynced)
            d.deck->idle();
        wrapIfNeeded(synced);
        wrapIfNeeded(unsynced);
    }
    for (std::size_t d = 0; d < synced.size(); ++d) {
        const ulvo::refptr<ulvo::Syncable> member(synced[d].deck.get());
        group->removeMasterIfIsMaster(member);
        group->removeSlave(member);
    }
    state.counters["ratio"]
        = static_cast<double>(syncedTime.count()) / static_cast<double>(std::max<Clock::rep>(1, unsyncedTime.count()));
}
BENCHMARK(BM_FourSyncedDecksBesideFourUnsynced)->Unit(benchmark::kMicrosecond);

} // namespace
