#include "playback/deck/trackdeck.h"

#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/leaststages.h"
#include "playback/deck/position/loopmodifier.h"
#include "playback/deck/position/looprollmodifier.h"
#include "playback/deck/position/playbackmodifier.h"
#include "playback/deck/position/slipmodemodifier.h"
#include "playback/deck/position/syncmodifier.h"
#include "playback/deck/position/timestretchingmodifier.h"
#include "playback/deck/source/directaccesssource.h"
#include "playback/deck/stretch/elastiquefader.h"
#include "playback/deck/stretch/elastiquereader.h"
#include "soundengine/stretch/rubberbandkit.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace
{
Q_LOGGING_CATEGORY(lcTrackDeck, "ulvo.vantor.engine.trackdeck")

using Side = EventManager::Side;

std::unique_ptr<TrackDeckPositionRings> refuseDefaultConstruction()
{
    throw std::runtime_error("Default Constructor not allowed!");
}

template <class T> void put(unsigned char* bytes, std::size_t at, const T& value) noexcept
{
    std::memcpy(bytes + at, &value, sizeof value);
}

// Bit for bit, as the records' bytes compare.
bool sameBits(double a, double b) noexcept
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

template <class T> T get(const unsigned char* bytes, std::size_t at) noexcept
{
    T value {};
    std::memcpy(&value, bytes + at, sizeof value);
    return value;
}

// Flag by flag: a record's flags are stored a byte each just before the
// comparison, and one load across them (what the compiler makes of the
// plain comparisons) would stall on those stores every block. The compiler
// barriers (no instruction) are only a hint to keep the loads apart.
bool sameFlags(const TrackDeckPositionRecord& a, const TrackDeckPositionRecord& b) noexcept
{
    const bool loopRoll = a.loopRollActive == b.loopRollActive;
    std::atomic_signal_fence(std::memory_order_acq_rel);
    const bool slip = a.slipActive == b.slipActive;
    std::atomic_signal_fence(std::memory_order_acq_rel);
    return loopRoll && slip && a.sliceLoopActive == b.sliceLoopActive;
}

} // namespace

std::array<unsigned char, TrackDeckPositionRecord::kSize> TrackDeckPositionRecord::bytes() const noexcept
{
    std::array<unsigned char, kSize> b {};
    put(b.data(), 0, previousPosition);
    put(b.data(), 8, currentPosition);
    put(b.data(), 16, blockSeconds);
    put(b.data(), 24, previousSlipPosition);
    put(b.data(), 32, currentSlipPosition);
    put(b.data(), 40, loopRollStart);
    put(b.data(), 48, loopRollEnd);
    b[56] = loopRollActive ? 1 : 0;
    b[57] = slipActive ? 1 : 0;
    b[58] = sliceLoopActive ? 1 : 0;
    put(b.data(), 64, time);
    return b;
}

bool TrackDeckPositionRecord::sameButTime(const TrackDeckPositionRecord& o) const noexcept
{
    return sameBits(previousPosition, o.previousPosition) && sameBits(currentPosition, o.currentPosition)
        && sameBits(blockSeconds, o.blockSeconds) && sameBits(previousSlipPosition, o.previousSlipPosition)
        && sameBits(currentSlipPosition, o.currentSlipPosition) && sameBits(loopRollStart, o.loopRollStart)
        && sameBits(loopRollEnd, o.loopRollEnd) && sameFlags(*this, o);
}

TrackDeckPositionRecord TrackDeckPositionRecord::fromBytes(const unsigned char* b) noexcept
{
    TrackDeckPositionRecord r;
    r.previousPosition = get<double>(b, 0);
    r.currentPosition = get<double>(b, 8);
    r.blockSeconds = get<double>(b, 16);
    r.previousSlipPosition = get<double>(b, 24);
    r.currentSlipPosition = get<double>(b, 32);
    r.loopRollStart = get<double>(b, 40);
    r.loopRollEnd = get<double>(b, 48);
    r.loopRollActive = b[56] != 0;
    r.slipActive = b[57] != 0;
    r.sliceLoopActive = b[58] != 0;
    r.time = get<double>(b, 64);
    return r;
}

std::array<unsigned char, TrackDeckMidiPositionRecord::kSize> TrackDeckMidiPositionRecord::bytes() const noexcept
{
    std::array<unsigned char, kSize> b {};
    put(b.data(), 0, previousPosition);
    put(b.data(), 8, currentPosition);
    put(b.data(), 16, previousSlipPosition);
    put(b.data(), 24, currentSlipPosition);
    put(b.data(), 32, blockSeconds);
    put(b.data(), 40, time);
    return b;
}

TrackDeckMidiPositionRecord TrackDeckMidiPositionRecord::fromBytes(const unsigned char* b) noexcept
{
    TrackDeckMidiPositionRecord r;
    r.previousPosition = get<double>(b, 0);
    r.currentPosition = get<double>(b, 8);
    r.previousSlipPosition = get<double>(b, 16);
    r.currentSlipPosition = get<double>(b, 24);
    r.blockSeconds = get<double>(b, 32);
    r.time = get<double>(b, 40);
    return r;
}

TrackDeck::TrackDeck()
    : m_rings(refuseDefaultConstruction())
    , m_injection(nullptr)
    , m_deck(0)
    , m_clock(nullptr)
    , m_dcFilter(kDcFilterHz, kMaxChannels, static_cast<float>(BeatGrid::kInitialSampleRate))
    , m_numberOfDecks(0)
{
}

TrackDeck::TrackDeck(EDeck deck, TrackDeckControlInjection* injection, std::unique_ptr<TrackDeckPositionRings> rings,
    const RenderClock* clock, unsigned int numberOfDecks, TrackDeckSettings settings)
    : m_rings(std::move(rings))
    , m_injection(injection)
    , m_stack(new PositionModifierStack(deck, numberOfDecks))
    , m_reader(std::make_shared<DummyBeatAudioReader>())
    , m_deck(deck)
    , m_clock(clock)
    , m_settings(settings)
    , m_dcFilter(kDcFilterHz, kMaxChannels, static_cast<float>(BeatGrid::kInitialSampleRate))
    , m_numberOfDecks(numberOfDecks)
    , m_idleReader(m_reader)
{
    m_stretchPrimer = clock ? clock->stretchPrimer() : nullptr;
    if (!m_stretchPrimer)
        m_stretchPrimer = std::make_shared<StretchPrimer>();
    m_stretchPacer = clock ? clock->stretchPacer() : nullptr;
    m_stack->setBeatAudioReader(m_reader);
    m_stack->timeStretchingModifier()->setIdleSideReader(m_reader);
    // The stages that filter events by deck learn this deck's index.
    StackEvents::SetDeckIndex index(static_cast<unsigned int>(deck));
    m_stack->eventManager()->executeEventInIdle(index);
    subscribeHandlers();
    m_frame.fill(0.0f);
    setupStemMixer();
}

TrackDeck::~TrackDeck()
{
    unsubscribeHandlers();
    // Follows queued to or from other decks are never taken now that
    // nothing renders this deck; held, they would keep the stacks alive.
    m_stack->releaseOtherDecks();
}

void TrackDeck::subscribeHandlers()
{
    EventManager* m = m_stack->eventManager();
    m->subscribe(this, &TrackDeck::onRequestSwitchToTempoSync, Side::Audio);
    m->subscribe(this, &TrackDeck::onRequestDisableMaster, Side::Audio);
    m->subscribe(this, &TrackDeck::onRequestPhaseReset, Side::Audio);
    m->subscribe(this, &TrackDeck::onLoad, Side::Audio);
    m->subscribe(this, &TrackDeck::onUnLoad, Side::Audio);
    m->subscribe(this, &TrackDeck::onJump, Side::Audio);
    m->subscribe(this, &TrackDeck::onResetMasterPhase, Side::Audio);
    m->subscribe(this, &TrackDeck::onTransportRunningChanged, Side::Audio);
    m->subscribe(this, &TrackDeck::onActiveSliceLoopChanged, Side::Audio);
    m->subscribe(this, &TrackDeck::onSlicerDeactivate, Side::Audio);
    m->subscribe(this, &TrackDeck::onKeyLockActive, Side::Audio);
    // What the deck hands itself between the threads.
    m->subscribe(this, &TrackDeck::onAnyOtherSyncedDeckPlaying, Side::Audio);
    m->subscribe(this, &TrackDeck::onSetPositionRings, Side::Audio);
    m->subscribe(this, &TrackDeck::onSetInjections, Side::Audio);
    m->subscribe(this, &TrackDeck::onSetQuantize, Side::Audio);
    m->subscribe(this, &TrackDeck::onLoadIdle, Side::Idle);
    m->subscribe(this, &TrackDeck::onUnLoadIdle, Side::Idle);
}

void TrackDeck::unsubscribeHandlers()
{
    EventManager* m = m_stack->eventManager();
    m->unsubscribe(this, &TrackDeck::onRequestSwitchToTempoSync, Side::Audio);
    m->unsubscribe(this, &TrackDeck::onRequestDisableMaster, Side::Audio);
    m->unsubscribe(this, &TrackDeck::onRequestPhaseReset, Side::Audio);
    m->unsubscribe(this, &TrackDeck::onLoad, Side::Audio);
    m->unsubscribe(this, &TrackDeck::onUnLoad, Side::Audio);
    m->unsubscribe(this, &TrackDeck::onJump, Side::Audio);
    m->unsubscribe(this, &TrackDeck::onResetMasterPhase, Side::Audio);
    m->unsubscribe(this, &TrackDeck::onTransportRunningChanged, Side::Audio);
    m->unsubscribe(this, &TrackDeck::onActiveSliceLoopChanged, Side::Audio);
    m->unsubscribe(this, &TrackDeck::onSlicerDeactivate, Side::Audio);
    m->unsubscribe(this, &TrackDeck::onKeyLockActive, Side::Audio);
    m->unsubscribe(this, &TrackDeck::onAnyOtherSyncedDeckPlaying, Side::Audio);
    m->unsubscribe(this, &TrackDeck::onSetPositionRings, Side::Audio);
    m->unsubscribe(this, &TrackDeck::onSetInjections, Side::Audio);
    m->unsubscribe(this, &TrackDeck::onSetQuantize, Side::Audio);
    m->unsubscribe(this, &TrackDeck::onLoadIdle, Side::Idle);
    m->unsubscribe(this, &TrackDeck::onUnLoadIdle, Side::Idle);
}

void TrackDeck::setupStemMixer()
{
    m_stemMixer = ulvo::refptr<ulvo::DspChain>(new ulvo::DspChain);
    const ulvo::refptr<ulvo::AudioBuffer> mixerBuffer(new ulvo::AudioBuffer);
    m_stemMixer->outputDelegate = ulvo::refptr<ulvo::AudioDelegate>(new ulvo::AudioDelegate(mixerBuffer.get()));
    m_stemChannels.reserve(kStems);
    for (unsigned int k = 0; k < kStems; ++k) {
        const ulvo::refptr<ulvo::DspChain> chain(new ulvo::DspChain);
        const ulvo::refptr<ulvo::AudioBuffer> buffer(new ulvo::AudioBuffer);
        chain->outputDelegate = ulvo::refptr<ulvo::AudioDelegate>(new ulvo::AudioDelegate(buffer.get()));
        // The deck fills the buffer before the chain runs.
        chain->setClearOnAudio(false);
        m_stemMixer->registerAudioDelegate(chain->outputDelegate.get());
        m_stemChains[k] = chain.get();
        m_stemChannels.push_back(chain);
    }
}

ulvo::DspChain* TrackDeck::stemMixerChannel(unsigned int i) const noexcept
{
    return i < kStems ? m_stemChains[i] : nullptr;
}

bool TrackDeck::queue(std::unique_ptr<Event> e)
{
    return e && m_stack->eventManager()->scheduleEventForAudio(std::move(e));
}

void TrackDeck::executeInAudio(Event& e) noexcept
{
    m_stack->eventManager()->executeEventInAudio(&e);
}

bool TrackDeck::loadStreamed(std::shared_ptr<ulvoAudioFormatReader> reader, TrackDeckLoad load)
{
    std::unique_ptr<LoaderThreads> loaders;
    {
        const std::lock_guard<std::mutex> lock(m_loadersAheadMutex);
        loaders = std::move(m_loadersAhead);
    }
    if (loaders)
        m_loadersTakenAhead.fetch_add(1, std::memory_order_relaxed);
    load.source
        = std::make_shared<DirectAccessSource>(std::move(reader), m_settings.ulvoDj, nullptr, std::move(loaders));
    return this->load(std::move(load));
}

bool TrackDeck::load(TrackDeckLoad load)
{
    if (!load.source || !load.source->hasSource()) {
        // Nothing the deck could play: the loaded track stays.
        qCWarning(lcTrackDeck).noquote() << "No audio to load from" << load.name;
        return false;
    }
    const std::shared_ptr<ElastiqueSampleProvider>& source = load.source;
    const bool stretched = stretchingAllowed();
    // The stretcher takes the engine built ahead after the last load.
    auto reader
        = std::make_shared<BeatAudioReader>(source, stretched, m_timeStretchMode.load(std::memory_order_relaxed),
            stretched ? std::make_unique<RubberBandKit>(m_stretcherSpare) : nullptr);
    reader->createSpecialBufferAt(0.0, 0);
    // A transposed deck's stretcher is built at its pitch by the rate below,
    // so the audio thread never reconfigures it for the pitch.
    const double pitch = m_pitch.load(std::memory_order_relaxed);
    if (const std::shared_ptr<ElastiqueFader> fader = reader->elastique()) {
        if (pitch != 1.0)
            fader->setPitch(pitch);
        fader->setPrimer(m_stretchPrimer);
        fader->setPacer(m_stretchPacer);
    }
    // The rate the last reset asked for, which the audio side may not have
    // taken yet; before the first reset the grid's initial rate.
    const double rate = m_resetRate.load(std::memory_order_relaxed);
    reader->setSystemSampleRate(rate > 0.0 ? rate : BeatGrid::kInitialSampleRate);
    if (stretched)
        m_lastStretchedChannels.store(static_cast<int>(source->numberOfChannels()), std::memory_order_relaxed);
    auto e = std::make_unique<TrackDeckEvents::Load>();
    e->newReader = reader;
    e->newSource = source;
    e->newTrackData = std::move(load.track);
    e->cues = std::move(load.cues);
    e->canBeSynchronized = load.canBeSynchronized;
    e->start.beatGrid = std::move(load.beatGrid);
    if (!queue(std::move(e)))
        return false;
    // The load is on its way and the deck will play it: a dropped key lock
    // only leaves the fader at its default until the next key lock change.
    if (!queue(std::make_unique<TimeStretchingEvents::KeyLockActive>(m_keyLock.load(std::memory_order_relaxed))))
        qCWarning(lcTrackDeck).noquote() << "Key lock event dropped for" << load.name;
    return true;
}

NextStretcher TrackDeck::nextStretcher() const noexcept
{
    const double rate = m_resetRate.load(std::memory_order_relaxed);
    return NextStretcher { m_lastStretchedChannels.load(std::memory_order_relaxed),
        rate > 0.0 ? rate : BeatGrid::kInitialSampleRate, m_pitch.load(std::memory_order_relaxed) };
}

bool TrackDeck::holdsLoadersAhead() const
{
    const std::lock_guard<std::mutex> lock(m_loadersAheadMutex);
    return m_loadersAhead != nullptr;
}

void TrackDeck::prepareNextLoad()
{
    if (!holdsLoadersAhead()) {
        try {
            auto loaders = std::make_unique<LoaderThreads>();
            const std::lock_guard<std::mutex> lock(m_loadersAheadMutex);
            if (!m_loadersAhead)
                m_loadersAhead = std::move(loaders);
        } catch (const std::system_error& error) {
            // The next load's buffer starts its own.
            qCWarning(lcTrackDeck) << "No loader threads started ahead:" << error.what();
        }
    }
    const NextStretcher next = nextStretcher();
    if (next.channels == 0 || !stretchingAllowed())
        return;
    if (!ElastiqueReader::prepareSpareEngine(
            *m_stretcherSpare, next.channels, next.rate, next.pitch, &ElastiqueFader::logStretcherEntry)) {
        qCDebug(lcTrackDeck) << "No stretcher built ahead for" << next.channels << "channels at" << next.rate << "Hz";
        return;
    }
    // A key change while it was built: it was built for the old pitch.
    if (m_pitch.load(std::memory_order_relaxed) != next.pitch)
        m_stretcherSpare->dropEngine();
}

bool TrackDeck::unloadFile()
{
    auto e = std::make_unique<TrackDeckEvents::UnLoad>();
    e->newReader = std::make_shared<DummyBeatAudioReader>();
    return queue(std::move(e));
}

void TrackDeck::onLoad(TrackDeckEvents::Load* e)
{
    e->beatGrid = e->start.beatGrid;
    e->start.reader = e->newReader;
    // The stack takes grid and reader; what it held stays in e->start.
    executeInAudio(e->start);
    m_trackStarts->fetch_add(1, std::memory_order_acq_rel);
    e->oldReader = std::move(m_reader);
    m_reader = e->newReader;
    e->oldTrackData = std::move(m_trackData);
    m_trackData = e->newTrackData;
    e->oldSource = std::move(m_source);
    m_source = e->newSource;
    m_trackCanBeSynchronized = e->canBeSynchronized;
    // Outputs a narrower track leaves unwritten start silent.
    m_frame.fill(0.0f);
    m_tailAtRest = false;
    // A new track starts a new stroke in the position records.
    m_jumped = true;
}

void TrackDeck::onUnLoad(TrackDeckEvents::UnLoad* e)
{
    StackEvents::Stop stop;
    executeInAudio(stop);
    e->oldReader = std::move(m_reader);
    m_reader = e->newReader;
    e->oldBeatGrid = m_stack->beatGrid();
    m_stack->setBeatAudioReader(m_reader);
    m_stack->setBeatGrid(ulvo::refptr<BeatGrid>());
    e->oldTrackData = std::move(m_trackData);
    m_trackData = e->newTrackData;
    e->oldSource = std::move(m_source);
    m_source = e->newSource;
    m_trackCanBeSynchronized = false;
    m_frame.fill(0.0f);
    m_tailAtRest = false;
    m_sliceLoopActive = false;
    m_jumped = true;
}

void TrackDeck::onLoadIdle(TrackDeckEvents::Load* e)
{
    {
        const std::lock_guard<std::mutex> lock(m_mirrorMutex);
        m_idleReader = e->newReader;
        m_idleSource = e->newSource;
        m_idleTrackData = e->newTrackData;
        m_idleBeatGrid = e->beatGrid;
        m_idleCues = e->cues;
        m_idleStemLoaded = e->newSource && e->newSource->hasSource() && e->newSource->numberOfChannels() == 8;
    }
    // The stack's start ran inside the load on the audio side; its idle side
    // runs here (the stretch stage's pre-buffers go to the new reader, at
    // frames of the new track's grid).
    m_stack->eventManager()->executeEventInIdle(e->start);
}

void TrackDeck::onUnLoadIdle(TrackDeckEvents::UnLoad* e)
{
    {
        const std::lock_guard<std::mutex> lock(m_mirrorMutex);
        m_idleReader = e->newReader;
        m_idleSource.reset();
        m_idleTrackData.reset();
        m_idleBeatGrid.reset();
        m_idleCues.reset();
        m_idleStemLoaded = false;
    }
    // The idle side's pre-buffers no longer keep the old reader alive.
    if (TimeStretchingModifier* stage = m_stack->timeStretchingModifier()) {
        stage->setIdleSideReader(e->newReader);
        stage->setIdleSideGrid(ulvo::refptr<BeatGrid>());
    }
}

void TrackDeck::onJump(StackEvents::Jump*)
{
    m_jumped = true;
}

std::shared_ptr<BeatAudioReaderBase> TrackDeck::beatAudioReader() const
{
    const std::lock_guard<std::mutex> lock(m_mirrorMutex);
    return m_idleReader;
}

std::shared_ptr<DirectAccessSource> TrackDeck::audioSource() const
{
    const std::lock_guard<std::mutex> lock(m_mirrorMutex);
    return std::dynamic_pointer_cast<DirectAccessSource>(m_idleSource);
}

ulvo::refptr<ulvo::refcounted> TrackDeck::loadedTrackOwner() const
{
    const std::lock_guard<std::mutex> lock(m_mirrorMutex);
    return m_idleTrackData;
}

bool TrackDeck::isStemLoaded() const
{
    const std::lock_guard<std::mutex> lock(m_mirrorMutex);
    return m_idleStemLoaded;
}

bool TrackDeck::isPlaying() const
{
    return m_playing.load(std::memory_order_relaxed);
}

TrackDeck::BeatInfo TrackDeck::beatInfo() const noexcept
{
    return BeatInfo { m_infoBeat.load(std::memory_order_relaxed), m_infoEndBeat.load(std::memory_order_relaxed),
        m_infoTempo.load(std::memory_order_relaxed), m_infoSamplePosition.load(std::memory_order_relaxed) };
}

void TrackDeck::audio(unsigned int inChannels, float** in, unsigned int outChannels, float** out, unsigned int frames,
    long& position, long offset) noexcept
{
    if (frames <= kMaxPartFrames) {
        renderPart(inChannels, in, outChannels, out, frames, position, offset);
    } else {
        // Rendered in parts, each a whole block to the stack and the scratch control.
        for (unsigned int done = 0; done < frames; done += kMaxPartFrames)
            renderPart(inChannels, in, outChannels, out, std::min(kMaxPartFrames, frames - done), position,
                offset + static_cast<long>(done));
    }
    keepPhaseAdvanceOutsideSync();
}

void TrackDeck::keepPhaseAdvanceOutsideSync() noexcept
{
    // The sync stage learns whether the phase advanced from its master and
    // slave blocks. A deck in none (its sync off) that plays on must count
    // as advancing, or switching its sync on would snap it by a jump where
    // the speed correction pulls a playing deck in.
    if (!m_syncedSinceBlock) {
        if (SyncModifier* const s = m_stack->syncModifier())
            s->setPhaseWasAdvancing(s->playing());
    }
    m_syncedSinceBlock = false;
}

bool TrackDeck::isSilentOnSilence() const noexcept
{
    // Only an empty deck standing still, with nothing queued for it, whose
    // filter has died away: its frames would all be zero.
    if (!m_rendered.load(std::memory_order_acquire) || m_formatPending.load(std::memory_order_acquire))
        return false;
    const PositionModifierStack& stack = *m_stack;
    if (stack.running() || stack.eventManager()->audioEventsPending())
        return false;
    if (!m_reader->writesNothing() || (m_source && m_source->hasSource()))
        return false;
    if (!stack.muteGuard()->settledAt(stack.beat()))
        return false;
    // The last frame and the filter change only when the deck renders in
    // full (or takes a new format or track), which clears the mark.
    if (m_tailAtRest)
        return true;
    for (const float sample : m_frame) {
        if (sample != 0.0f)
            return false;
    }
    if (!m_dcFilter.atRest())
        return false;
    m_tailAtRest = true;
    return true;
}

void TrackDeck::silentStep(unsigned int frames) noexcept
{
    // What arrives for the deck meanwhile waits for the next block, which
    // then renders in full. Parts as audio() cuts them, an empty block being
    // one empty part.
    unsigned int done = 0;
    do {
        const unsigned int part = std::min(kMaxPartFrames, frames - done);
        m_inAudio = true;
        const double t = beginPart(nullptr, part);
        endPart(*m_reader, t, part);
        m_inAudio = false;
        done += part;
    } while (done < frames);
    keepPhaseAdvanceOutsideSync();
}

bool TrackDeck::hasQueuedCommands() const noexcept
{
    return m_formatPending.load(std::memory_order_acquire) || m_stack->eventManager()->audioEventsPending();
}

void TrackDeck::applyQueuedEvents() noexcept
{
    // Until the mixer has first rendered the deck (its format set), its
    // commands wait for that render as they always did.
    if (!m_rendered.load(std::memory_order_acquire))
        return;
    m_inAudio = true;
    takeUpQueued();
    m_inAudio = false;
}

void TrackDeck::takeUpQueued() noexcept
{
    m_rendered.store(true, std::memory_order_release);
    // A plain look first: the exchange only when a format waits.
    if (m_formatPending.load(std::memory_order_relaxed) && m_formatPending.exchange(false, std::memory_order_acquire))
        applyFormat(m_pendingRate.load(std::memory_order_relaxed), m_pendingMaxFrames.load(std::memory_order_relaxed));
    m_stack->eventManager()->processAudioEvents();
}

void TrackDeck::renderPart(unsigned int inChannels, float** in, unsigned int outChannels, float** out,
    unsigned int frames, long& position, long offset) noexcept
{
    (void)inChannels;
    // Loads, unloads and commands queued since the last block (the engine
    // may have delivered them already; they are delivered once).
    m_inAudio = true;
    m_tailAtRest = false;
    takeUpQueued();
    // Events change the source and reader only between blocks: these stay for the block.
    unsigned int channels = 2;
    if (m_source && m_source->hasSource())
        channels = std::min(m_source->numberOfChannels(), kMaxChannels);
    BeatAudioReaderBase& reader = *m_reader;
    const double t = beginPart(in, frames);
    if (!out)
        outChannels = 0;
    outChannels = std::min(outChannels, kMaxChannels);
    if (channels == 8) {
        renderStems(m_stemChains.data(), reader, outChannels >= 2 ? out : nullptr, frames, position, offset);
    } else {
        renderFrames(reader, channels, outChannels, out, frames, offset);
        if (m_settings.dcFilter) {
            std::array<float*, kMaxChannels> shifted {};
            const unsigned int filtered = std::min(channels, outChannels);
            for (unsigned int j = 0; j < filtered; ++j)
                shifted[j] = out[j] ? out[j] + offset : nullptr;
            m_dcFilter.render(shifted.data(), filtered, frames);
        }
    }
    endPart(reader, t, frames);
    m_inAudio = false;
}

double TrackDeck::beginPart(float** in, unsigned int frames) noexcept
{
    PositionModifierStack& stack = *m_stack;
    const double t = tempo();
    if (m_scratch) {
        // The transport's play state reaches the scratch control here, on
        // the audio thread, where its sources change state.
        // A plain look first: the exchange (a locked instruction) only when
        // a request waits.
        const int stops = m_stopImmediatelyRequests.load(std::memory_order_relaxed) != 0
            ? m_stopImmediatelyRequests.exchange(0, std::memory_order_acq_rel)
            : 0;
        for (int n = stops; n > 0; --n) {
            m_scratchPlayState = 1;
            m_scratch->setPlayState(PlayState { 1 });
        }
        const int playState = m_playStateCode.load(std::memory_order_acquire);
        if (playState != m_scratchPlayState) {
            m_scratchPlayState = playState;
            m_scratch->setPlayState(PlayState { playState });
        }
        const double stored = m_scratch->tempo();
        if (!(stored == t))
            m_scratch->setTempo(t);
        m_scratch->audio(in, frames, stack.beat());
    }
    stack.preAudioUpdate();
    stack.calculateBeatBoundaries();
    return t;
}

void TrackDeck::endPart(BeatAudioReaderBase& reader, double t, unsigned int frames) noexcept
{
    PositionModifierStack& stack = *m_stack;
    if (stack.fault().raised())
        catchFault(stack.fault());
    if (reader.fault().raised())
        catchFault(reader.fault());
    stack.publishBlockState();
    updateWaveformPosition(frames);
    m_infoBeat.store(stack.beat(), std::memory_order_relaxed);
    m_infoEndBeat.store(reader.beatBoundaries().second, std::memory_order_relaxed);
    m_infoTempo.store(t, std::memory_order_relaxed);
    m_infoSamplePosition.store(m_lastRecord.currentPosition, std::memory_order_relaxed);
    m_beatToSyncTo.store(stack.beatToSyncTo(), std::memory_order_relaxed);
    m_slipBeat.store(stack.slipModeBeat(), std::memory_order_relaxed);
    m_slipFrame.store(m_lastRecord.currentSlipPosition, std::memory_order_relaxed);
    m_slipActive.store(stack.slipModeModifier()->inSlipModeAction(), std::memory_order_relaxed);
    m_playing.store(stack.playbackModifier()->playing(), std::memory_order_relaxed);
    const ulvoDj::LoopRegion& loop = stack.loopModifier()->loopRegion();
    m_loopLengthBeats.store(loop.length(), std::memory_order_relaxed);
    m_loopActive.store(loop.active(), std::memory_order_release);
}

void TrackDeck::catchFault(PositionFaultSlot& slot) noexcept
{
    const PositionFault f = slot.take();
    if (!m_caught.raised())
        m_caught.raise(f.kind, f.value);
    m_faults.fetch_add(1, std::memory_order_relaxed);
}

void TrackDeck::renderFrames(BeatAudioReaderBase& reader, unsigned int channels, unsigned int outChannels, float** out,
    unsigned int frames, long offset) noexcept
{
    PositionModifierStack& stack = *m_stack;
    float* frame = m_frame.data();
    // A stereo track's reader into two outputs (the common deck): the same
    // steps, without a virtual call or an output loop per frame.
    BeatAudioReader* const trackReader = reader.asBeatAudioReader();
    if (trackReader && channels == 2 && outChannels == 2 && out[0] && out[1]) {
        float* const left = out[0] + offset;
        float* const right = out[1] + offset;
        MuteGuard& guard = *stack.muteGuard();
        double* const beats = m_runBeats.data();
        for (unsigned int i = 0; i < frames;) {
            const auto run = static_cast<unsigned int>(std::min<std::size_t>(m_runBeats.size(), frames - i));
            if (!stack.framesTouchOnlyTheStack()) {
                for (const unsigned int end = i + run; i < end; ++i) {
                    const double beat = stack.processStackReturnBeat();
                    trackReader->readFrame(beat, 2, frame);
                    left[i] = frame[0];
                    right[i] = frame[1];
                }
                continue;
            }
            // The run's stages first, then its frames in order: a beat that
            // starts or stops the deck's movement reaches the guard (and so
            // the reader's mute) just before its own frame is read.
            stack.advanceStagesOverRun(beats, run);
            for (unsigned int k = 0; k < run;) {
                const unsigned int settled = guard.takeSettledBeats(beats + k, run - k);
                trackReader->readStereoFrames(beats + k, settled, left + i + k, right + i + k);
                k += settled;
                if (k < run) {
                    guard.setBeat(beats[k]);
                    trackReader->readStereoFrames(beats + k, 1, left + i + k, right + i + k);
                    ++k;
                }
            }
            i += run;
        }
        return;
    }
    for (unsigned int i = 0; i < frames; ++i) {
        const double beat = stack.processStackReturnBeat();
        reader.audio(beat, channels, frame);
        for (unsigned int j = 0; j < outChannels; ++j) {
            if (out[j])
                out[j][offset + i] = j < channels ? frame[j] : 0.0f;
        }
    }
}

void TrackDeck::renderStems(ulvo::DspChain* const* chains, BeatAudioReaderBase& reader, float** out,
    unsigned int frames, long& position, long offset) noexcept
{
    PositionModifierStack& stack = *m_stack;
    float* frame = m_frame.data();
    // The stem buffers hold at most their capacity: longer blocks go in pieces.
    long capacity = std::numeric_limits<long>::max();
    for (unsigned int k = 0; k < kStems; ++k)
        capacity = std::min(capacity, chains[k]->outputDelegate->buffer()->capacity());
    if (capacity <= 0)
        return;
    unsigned int done = 0;
    while (done < frames) {
        const unsigned int n = std::min<unsigned int>(frames - done, static_cast<unsigned int>(capacity));
        for (unsigned int i = 0; i < n; ++i) {
            const double beat = stack.processStackReturnBeat();
            reader.audio(beat, 8, frame);
            for (unsigned int k = 0; k < kStems; ++k) {
                float** stem = chains[k]->outputDelegate->buffer()->data();
                stem[0][i] = frame[2 * k];
                stem[1][i] = frame[2 * k + 1];
            }
        }
        for (unsigned int k = 0; k < kStems; ++k) {
            ulvo::AudioBuffer* buffer = chains[k]->outputDelegate->buffer();
            buffer->markWritten();
            chains[k]->audio(2, buffer->data(), 2, buffer->data(), n, position, 0);
        }
        if (out) {
            float* target[2] = { out[0] ? out[0] + offset + done : nullptr, out[1] ? out[1] + offset + done : nullptr };
            if (target[0] && target[1])
                m_stemMixer->audio(2, nullptr, 2, target, n, position, 0);
        }
        done += n;
    }
}

void TrackDeck::updateWaveformPosition(unsigned int frames) noexcept
{
    PositionModifierStack& stack = *m_stack;
    const BeatGrid& grid = stack.currentBeatGrid();
    const bool hasGrid = m_source && grid.isValid();
    // Built in place over the last record, kept aside first: copying a
    // record built on the stack stalls on its narrow stores every block.
    const TrackDeckPositionRecord last = m_lastRecord;
    // The positions stay in locals for the MIDI record too: read back from
    // the record, pairs of them would stall on the stores just made.
    double current = 0.0;
    double currentSlip = 0.0;
    double rollStart = 0.0;
    double rollEnd = 0.0;
    double rate = BeatGrid::kInitialSampleRate;
    if (hasGrid) {
        current = grid.positionInBeatsToPositionInSamples(stack.beat());
        const LoopRollModifier& roll = *stack.loopRollModifier();
        rollStart = grid.positionInBeatsToPositionInSamples(roll.startBeat());
        rollEnd = grid.positionInBeatsToPositionInSamples(roll.endBeat());
        rate = grid.sampleRate();
        currentSlip = stack.slipModeModifier()->inSlipModeAction()
            ? grid.positionInBeatsToPositionInSamples(stack.slipModeBeat())
            : current;
    }
    const double previous = m_jumped ? current : last.currentPosition;
    const double previousSlip = m_jumped ? currentSlip : last.currentSlipPosition;
    m_jumped = false;
    const double time = m_clock ? m_clock->absoluteTimeAtRenderStart() : 0.0;
    const double blockSeconds = static_cast<double>(frames) / 44100.0;
    TrackDeckPositionRecord& r = m_lastRecord;
    r = TrackDeckPositionRecord {};
    r.previousPosition = previous;
    r.currentPosition = current;
    r.blockSeconds = blockSeconds;
    r.previousSlipPosition = previousSlip;
    r.currentSlipPosition = currentSlip;
    r.loopRollStart = rollStart;
    r.loopRollEnd = rollEnd;
    r.loopRollActive = stack.loopRollModifier()->active();
    r.slipActive = stack.slipModeModifier()->inSlipModeAction();
    r.sliceLoopActive = m_sliceLoopActive;
    r.time = time;
    if (!r.sameButTime(last)) {
        const auto bytes = r.bytes();
        if (m_sampleRing && m_sampleRing->write(bytes.data(), bytes.size()))
            m_recordsWritten.fetch_add(1, std::memory_order_relaxed);
        m_recordProduced.store(true, std::memory_order_relaxed);
    }
    if (m_midiRing) {
        // The grid's rate changes with the track: its scale is kept, not
        // divided out every block.
        if (!(rate == m_midiScaleRate)) {
            m_midiScaleRate = rate;
            m_midiScale = rate > 0.0 ? 44100.0 / rate : 1.0;
        }
        const double scale = m_midiScale;
        TrackDeckMidiPositionRecord midi;
        midi.previousPosition = previous * scale;
        midi.currentPosition = current * scale;
        midi.previousSlipPosition = previousSlip * scale;
        midi.currentSlipPosition = currentSlip * scale;
        midi.blockSeconds = blockSeconds;
        midi.time = time;
        const auto midiBytes = midi.bytes();
        (void)m_midiRing->write(midiBytes.data(), midiBytes.size());
    }
}

void TrackDeck::onSetPositionRings(TrackDeckEvents::SetPositionRings* e)
{
    std::swap(m_sampleRing, e->sampleRing);
    std::swap(m_midiRing, e->midiRing);
}

void TrackDeck::onSetInjections(TrackDeckEvents::SetInjections* e)
{
    std::swap(m_deckSync, e->deckSync);
    std::swap(m_scratch, e->scratch);
    // A new scratch control is told the play state afresh.
    m_scratchPlayState = -1;
}

void TrackDeck::refreshPositionRings()
{
    if (!m_rings)
        return;
    ulvo::refptr<LockFreeRingBuffer> sample = m_rings->sampleRing();
    ulvo::refptr<LockFreeRingBuffer> midi = m_rings->midiRing();
    if (sample == m_idleSampleRing && midi == m_idleMidiRing)
        return;
    auto e = std::make_unique<TrackDeckEvents::SetPositionRings>();
    e->sampleRing = sample;
    e->midiRing = midi;
    if (!queue(std::move(e)))
        return;
    m_idleSampleRing = std::move(sample);
    m_idleMidiRing = std::move(midi);
}

void TrackDeck::idle()
{
    m_stack->idle();
    if (const PositionFault f = m_caught.take()) {
        m_lastFaultText = f.text();
        qCWarning(lcTrackDeck).noquote() << m_lastFaultText;
    }
    refreshPositionRings();
    if (m_recordProduced.exchange(false, std::memory_order_relaxed) && m_rings)
        m_rings->sampleRecordsWritten();
    EventManager* m = m_stack->eventManager();
    if (m_scratchStartPending.exchange(0) != 0) {
        ScratchEvents::Start start;
        m->executeEventInIdle(start);
    }
    if (m_scratchStopPending.exchange(0) != 0) {
        ScratchEvents::Stop stop;
        m->executeEventInIdle(stop);
    }
    if (m_slipActive.load(std::memory_order_relaxed)) {
        std::shared_ptr<ElastiqueSampleProvider> source;
        {
            const std::lock_guard<std::mutex> lock(m_mirrorMutex);
            source = m_idleSource;
        }
        const double frame = m_slipFrame.load(std::memory_order_relaxed);
        if (source && std::isfinite(frame) && frame >= 0.0 && frame < static_cast<double>(INT_MAX))
            source->createSpecialBufferAt(static_cast<int>(frame), 48);
    }
    if (m_idleScratch)
        m_idleScratch->idle();
}

bool TrackDeck::reset(qkStreamInfo* info)
{
    const double rate = info ? static_cast<double>(info->getSampleRate()) : 0.0;
    const int maxFrames = info ? info->getMaxFrames() : 0;
    // The hosting chain resets its blocks again on the audio thread (a block
    // that has no stream yet, or turns active): the same format changes
    // nothing, and no reset allocates or frees anything the deck renders with.
    const bool sameFormat = rate == m_resetRate.load(std::memory_order_relaxed)
        && maxFrames <= m_resetMaxFrames.load(std::memory_order_relaxed);
    if (rate > 0.0 && !sameFormat) {
        m_resetRate.store(rate, std::memory_order_relaxed);
        m_resetMaxFrames.store(
            std::max(m_resetMaxFrames.load(std::memory_order_relaxed), maxFrames), std::memory_order_relaxed);
        if (!m_rendered.load(std::memory_order_acquire)) {
            m_stemInfo = *info;
            applyFormat(rate, maxFrames);
        } else {
            // The deck may be rendering on another thread: the audio side
            // takes the format between two blocks.
            m_pendingRate.store(rate, std::memory_order_relaxed);
            m_pendingMaxFrames.store(maxFrames, std::memory_order_relaxed);
            m_formatPending.store(true, std::memory_order_release);
        }
    }
    m_phaseResetPending.store(false, std::memory_order_release);
    return Dsp::reset(info);
}

long TrackDeck::stemCapacity() const noexcept
{
    long capacity = std::numeric_limits<long>::max();
    for (const auto& chain : m_stemChannels)
        capacity = std::min(capacity, chain->outputDelegate->buffer()->capacity());
    return m_stemChannels.empty() ? 0 : capacity;
}

void TrackDeck::applyFormat(double rate, int maxFrames) noexcept
{
    // The reader only adopts the rate: a stretcher not built for it plays
    // unstretched until the idle side swaps in one that is.
    m_stack->setSampleRate(rate);
    m_reader->adoptSystemSampleRate(rate);
    // The stem buffers keep the size they were made with (longer blocks are
    // rendered in pieces), so their reset frees and allocates nothing.
    m_stemInfo.setSampleRate(static_cast<float>(rate));
    m_stemInfo.setMaxFrames(static_cast<int>(std::min<long>(maxFrames, stemCapacity())));
    (void)m_stemMixer->reset(&m_stemInfo);
    for (const auto& chain : m_stemChannels)
        (void)chain->reset(&m_stemInfo);
    // The filter holds no heap memory.
    m_dcFilter = ulvoFilter::FilterFirstOrder(kDcFilterHz, kMaxChannels, static_cast<float>(rate));
    m_tailAtRest = false;
}
