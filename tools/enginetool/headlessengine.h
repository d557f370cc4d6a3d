#pragma once
// The whole engine headless, as enginetool render builds it and as the
// client would: over a user data folder, with file track data (or a given
// library's),
// its idle cycle left to the caller; and the client's part of a device
// block over it. The developer tools that play through the engine share it.

#include "enginehost.h"
#include "trackdeckrig.h"

#include "engine/mixer/mixer.h"
#include "engine/timer/vantortimer.h"
#include "engine/vantoraudioinfo.h"
#include "engine/vantorengine.h"
#include "library/track/itrackdatafactory.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace enginetool
{

// Track data read straight from the files (the tools have no library), so
// that a deck loads what "LoadToDeck" names; above 0, `gridBpm` gives every
// file a grid at that tempo from its first frame (it can be synchronised,
// as an analysed library track).
ulvo::refptr<ITrackDataFactory> fileTrackData(const std::shared_ptr<ulvoFileFormats>& formats, double gridBpm);

// The engine is called with at most this many frames at a time.
constexpr int kMaxChunk = 1024;

struct EngineSettings {
    QString userData; // an existing folder
    QString config = QStringLiteral("desktop");
    int decks = 1;
    int rate = 44100;
    int block = 1024; // the device's block
    // Configuration switches the engine reads when it is built ("Recorder" -> "True").
    std::vector<std::pair<std::string, QString>> configuration;
    // Run on the state map just before the engine is built (a scheme's colours).
    std::function<void(StateMap*)> prepareState;
    // Above 0: every file a deck loads has a grid at this tempo from its
    // first frame and can be synchronised, as an analysed library track.
    double gridBpm = 0.0;
    // Where the decks' tracks come from instead of the files alone (a
    // library's track data, made over the host's preferences as the program
    // makes it); its grid setting is its own.
    std::function<ulvo::refptr<ITrackDataFactory>(const PreferencesControl&)> trackData;
};

class HeadlessEngine : public EngineHost
{
public:
    explicit HeadlessEngine(const EngineSettings& settings);
    ~HeadlessEngine();
    HeadlessEngine(const HeadlessEngine&) = delete;
    HeadlessEngine& operator=(const HeadlessEngine&) = delete;

    // The device outputs the engine renders to: main, cue, two per deck, zone.
    static int outputsFor(int decks) noexcept { return 6 + 2 * decks; }

    // Audio thread: one device block, the outputs zeroed, the engine called
    // in chunks of at most kMaxChunk frames, each starting at the host time
    // chunkStartNs(frames of the block done), the track decks told after
    // each. False (nothing rendered) when the device has too few outputs.
    template <class ChunkStart>
    bool renderBlock(float** buffers, int outputs, int frames, const RenderTrackDecks& trackDecks,
        ChunkStart&& chunkStartNs) noexcept
    {
        if (outputs < outputsFor(m_decks))
            return false;
        for (int c = 0; c < outputs; ++c)
            std::memset(buffers[c], 0, sizeof(float) * static_cast<size_t>(frames));
        for (int done = 0; done < frames;) {
            const int chunk = std::min(frames - done, kMaxChunk);
            float* main[2] = { buffers[0] + done, buffers[1] + done };
            float* cue[2] = { buffers[2] + done, buffers[3] + done };
            float* none[2] = { nullptr, nullptr };
            float* channels[2 * kMaxDecks] = {};
            for (int c = 0; c < 2 * m_decks; ++c)
                channels[c] = buffers[4 + c] + done;
            float* zone[2] = { buffers[4 + 2 * m_decks] + done, buffers[5 + 2 * m_decks] + done };
            timer->setAbsoluteTimeAtRenderStartInNanoSeconds(chunkStartNs(done));
            engine->audio(main, channels, cue, zone, none, none, nullptr, chunk);
            for (const auto& [k, deck] : trackDecks.decks())
                deck->afterEngineBlock();
            done += chunk;
        }
        return true;
    }

    // Between blocks: waits until the stretch primer has handed back every
    // restart asked for. In real time a priming takes less than a block
    // does; offline the blocks come faster, and a render is to play the
    // same whatever the machine's load. False after `timeoutMs`.
    [[nodiscard]] bool waitForStretchPrimings(int timeoutMs) const
    {
        return timer->stretchPrimer()->waitUntilIdle(timeoutMs);
    }

    static constexpr int kMaxDecks = static_cast<int>(Mixer::kMaxChannels);

    // Outlives the engine, which holds it without a reference.
    ulvo::refptr<ITrackDataFactory> trackData;
    std::unique_ptr<VantorTimer> timer;
    ulvo::refptr<VantorEngine> engine;
    VantorAudioInfo info;

private:
    const int m_decks;
};

} // namespace enginetool
