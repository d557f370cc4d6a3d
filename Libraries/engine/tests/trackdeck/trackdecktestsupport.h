#pragma once
// Helpers of the track deck tests: sox-made files, a track with a grid, a
// deck over a real state map with its position rings, and block renders.

#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckbinding.h"
#include "engine/timer/vantortimer.h"
#include "playback/deck/events/eventmanager.h"

#include "library/track/filetrackdata.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "state/statemap.h"
#include "state/translators/lockfreeringbuffertranslator.h"
#include "testsupport/sox.h"
#include "testsupport/waituntil.h"
#include "trackdata/readers/fileformats.h"
#include "ulvo/realtimescope.h"

#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace trackdecktest
{

constexpr double kRate = 44100.0;
constexpr unsigned int kBlock = 512;

inline bool haveSox()
{
    return !QStandardPaths::findExecutable("sox").isEmpty();
}

// `seconds` of audio at 44.1 kHz, 16 bit: one synth per channel (sox's
// synth takes its types channel by channel), then `effects`.
inline QString makeFile(const QTemporaryDir& folder, const QString& name, int channels, double seconds,
    const QStringList& synths, const QStringList& effects = {})
{
    const QString path = folder.filePath(name);
    QStringList args { "-n", "-r", "44100", "-c", QString::number(channels), "-b", "16", path, "synth",
        QString::number(seconds) };
    args << synths << effects;
    return testsupport::sox(args) == 0 ? path : QString();
}

// A stereo 440 Hz sine of `seconds`, "plain.wav" in `folder`.
inline QString plainSine(const QTemporaryDir& folder, double seconds)
{
    return makeFile(folder, "plain.wav", 2, seconds, { "sine", "440", "sine", "440" });
}

// A file's track with a 120 BPM grid from its start (or `bpm`).
inline ulvo::refptr<ITrackData> trackOf(
    const QString& path, const std::shared_ptr<ulvoFileFormats>& formats, double bpm = 120.0)
{
    ulvo::refptr<ITrackData> track(new FileTrackData(path, formats));
    // The load worker makes the track's reader before the deck copies it.
    if (!track->audioFormatReader())
        return {};
    const double length = static_cast<double>(track->lengthInSamples());
    track->setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(track->sampleRate(), length, 0.0, bpm, true)), false);
    return track;
}

// One deck over its own state map, reset to 44.1 kHz with 512-frame blocks.
struct DeckRig {
    std::shared_ptr<ulvoFileFormats> formats = std::make_shared<ulvoFileFormats>();
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    qkStreamInfo stream;
    ulvo::refptr<TrackDeck> deck;
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
    long position = 0;

    // `timer` (optional) stamps the deck's position records.
    explicit DeckRig(unsigned int deckIndex = 0, unsigned int decks = 1, VantorTimer* timer = nullptr,
        TrackDeckSettings settings = {})
    {
        map->captureIdleThreadId();
        stream.setSampleRate(static_cast<float>(kRate));
        stream.setMaxFrames(static_cast<int>(kBlock));
        deck = makeTrackDeck(static_cast<EDeck>(deckIndex), nullptr, map, timer, decks, settings);
        (void)deck->reset(&stream);
    }

    // The controller's rings, handed to the audio side by the next idle step
    // and the block after it.
    void addRings(std::size_t sampleRecords, std::size_t midiRecords)
    {
        const std::string deckPath = "/Private/Deck" + std::to_string(deck->deckIndex() + 1);
        map->registerProperty(deckPath + "/SamplePosition",
            LockFreeRingBufferTranslator::createInitialState(sampleRecords * TrackDeckPositionRecord::kSize), false);
        map->registerProperty(deckPath + "/MidiSamplePosition",
            LockFreeRingBufferTranslator::createInitialState(midiRecords * TrackDeckMidiPositionRecord::kSize), false);
        deck->idle();
    }
    ulvo::refptr<LockFreeRingBuffer> ring(const char* leaf) const
    {
        const ulvo::refptr<Property> p
            = map->getProperty("/Private/Deck" + std::to_string(deck->deckIndex() + 1) + "/" + leaf);
        const ulvo::refptr<Translator> t = p->translator();
        auto* r = qobject_cast<LockFreeRingBufferTranslator*>(t.get());
        return r ? r->buffer() : ulvo::refptr<LockFreeRingBuffer>();
    }

    // One block into left/right (cleared first, as the hosting chain does).
    void block(unsigned int frames = kBlock)
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* out[2] = { left.data(), right.data() };
        deck->audio(0, nullptr, 2, out, frames, position, 0);
    }
    // Blocks with an idle step every fourth, as the engine's idle timer does.
    void blocks(int n, std::vector<float>* capture = nullptr)
    {
        for (int b = 0; b < n; ++b) {
            block();
            if (capture)
                capture->insert(capture->end(), left.begin(), left.end());
            if (b % 4 == 3)
                deck->idle();
        }
    }
    [[nodiscard]] bool queue(std::unique_ptr<Event> e) const
    {
        return e && deck->eventManager()->scheduleEventForAudio(std::move(e));
    }
    // Loads, applies the load and waits until the whole (short) track is
    // streamed: the blocks render faster than real time, faster than the
    // loaders would follow a play head.
    [[nodiscard]] bool load(const ulvo::refptr<ITrackData>& track)
    {
        if (!track || !loadTrackFile(*deck, track))
            return false;
        block();
        deck->idle();
        const std::shared_ptr<BeatAudioReaderBase> reader = deck->beatAudioReader();
        const double end = reader->lengthInBeats();
        return testsupport::waitUntil([&] {
            for (double b = 0.0; b < end; b += 0.25) {
                if (!reader->isPositionStreamed(b))
                    return false;
            }
            return true;
        });
    }
    [[nodiscard]] bool play(double bpm = 120.0) const
    {
        return queue(PlaybackEvents::TempoChange::create(bpm)) && queue(std::make_unique<PlaybackEvents::Play>(true));
    }
};

// Renders a rig's deck block after block into its buffers on a thread of its
// own, marked real-time, from construction until stop(), as an engine's
// audio thread does. Only the stop and the count of blocks pass between the
// threads, both relaxed: nothing the deck hands between its threads is
// ordered by this helper.
class RealtimeRender
{
public:
    explicit RealtimeRender(DeckRig& rig)
        : m_thread([this, &rig] {
            ulvo::RealtimeScope scope;
            float* out[2] = { rig.left.data(), rig.right.data() };
            long position = 0;
            while (!m_stop.load(std::memory_order_relaxed)) {
                rig.deck->audio(0, nullptr, 2, out, kBlock, position, 0);
                m_rendered.fetch_add(1, std::memory_order_relaxed);
            }
            m_counts = scope.counts();
        })
    {
    }
    ~RealtimeRender() { (void)stop(); }
    RealtimeRender(const RealtimeRender&) = delete;
    RealtimeRender& operator=(const RealtimeRender&) = delete;

    long rendered() const noexcept { return m_rendered.load(std::memory_order_relaxed); }
    // Ends the thread; what it allocated, freed, waited for and logged.
    ulvo::RealtimeScope::Counts stop()
    {
        m_stop.store(true, std::memory_order_relaxed);
        if (m_thread.joinable())
            m_thread.join();
        return m_counts;
    }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<long> m_rendered { 0 };
    ulvo::RealtimeScope::Counts m_counts;
    // Last: it starts once the members it uses are built.
    std::thread m_thread;
};

// The level of `frequency` in `signal` (Goertzel), as an amplitude.
inline double binLevel(const std::vector<float>& signal, std::size_t from, double frequency)
{
    const double w = 2.0 * M_PI * frequency / kRate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    std::size_t n = 0;
    for (std::size_t i = from; i < signal.size(); ++i, ++n) {
        const double s = signal[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return n ? 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n) : 0.0;
}

} // namespace trackdecktest
