#include "trackdeckrig.h"

#include "boundedpoll.h"
#include "trackdeckscript.h"
#include "wavfiles.h"

#include "engine/deck/looprollcontrol.h"
#include "engine/deck/trackdeckbinding.h"
#include "engine/deck/slicercontrol.h"
#include "engine/mixer/mixerchannels.h"
#include "engine/sync/syncupdater.h"
#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/eventmanager.h"
#include "playback/deck/position/syncmodifier.h"
#include "playback/deck/source/directaccesssource.h"
#include "playback/deck/stretch/elastiquefader.h"

#include "library/track/filetrackdata.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translators/lockfreeringbuffertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "engine/deck/deckservices.h"
#include "engine/transport/playcuecontrol.h"
#include "preferences/PreferencePaths.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace enginetool
{

namespace
{

// Records the ring holds between drains.
constexpr std::size_t kRingRecords = 8192;
// The ordinary priority of worker threads, and how often the records are drained.
constexpr int kReaderPriority = 5;
constexpr int kDrainEveryMs = 2;
// Beats around the play position that must be streamed before a block.
constexpr double kStreamBehind = 0.5;
constexpr double kStreamAhead = 2.0;

// A file's track that takes part in sync, as an analysed library track does
// (the grid given on the command line stands for the analysis).
class GridFileTrack : public FileTrackData
{
public:
    using FileTrackData::FileTrackData;
    bool canBeSynchronized() const override { return true; }
};

// The ring of `path`, registered when the engine has not.
ulvo::refptr<LockFreeRingBuffer> positionRing(StateMap* map, const std::string& path, std::size_t bytes)
{
    if (!map->findProperty(path) || !map->findProperty(path)->translator())
        map->registerProperty(path, LockFreeRingBufferTranslator::createInitialState(bytes), false);
    const ulvo::refptr<Translator> t = map->findProperty(path)->translator();
    auto* ring = qobject_cast<LockFreeRingBufferTranslator*>(t.get());
    return ring ? ring->buffer() : ulvo::refptr<LockFreeRingBuffer>();
}

} // namespace

PositionRecordReader::PositionRecordReader(ulvo::refptr<LockFreeRingBuffer> ring, unsigned int deck)
    : ulvo::Thread(kReaderPriority, -1)
    , m_ring(std::move(ring))
    , m_name("Positions" + std::to_string(deck + 1))
{
    startThread();
}

PositionRecordReader::~PositionRecordReader()
{
    stop();
}

void PositionRecordReader::stop()
{
    (void)stopThread(-1);
}

bool PositionRecordReader::waitForRoom() const
{
    if (!m_ring)
        return true;
    return pollUntil([this] { return m_ring->fill() <= m_ring->capacity() / 2 || !isThreadRunning(); });
}

void PositionRecordReader::run()
{
    ulvo::Thread::setCurrentThreadName(m_name.c_str());
    while (!threadShouldStop()) {
        drain();
        (void)wait(kDrainEveryMs);
    }
    drain();
}

void PositionRecordReader::drain()
{
    if (!m_ring)
        return;
    unsigned char bytes[TrackDeckPositionRecord::kSize];
    while (m_ring->read(bytes, sizeof bytes)) {
        const TrackDeckPositionRecord r = TrackDeckPositionRecord::fromBytes(bytes);
        if (m_count > 0) {
            if (r.currentPosition < m_last)
                m_monotonic = false;
            // A jump's record starts where it lands; any other one where
            // the record before ended.
            if (r.previousPosition == r.currentPosition && r.currentPosition != m_last)
                ++m_jumps;
            else if (r.previousPosition != m_last)
                m_chained = false;
        }
        m_last = r.currentPosition;
        ++m_count;
    }
}

QJsonObject PositionRecordReader::json() const
{
    return QJsonObject { { "count", static_cast<double>(m_count) },
        { "bytes", static_cast<double>(TrackDeckPositionRecord::kSize) }, { "monotonic", m_monotonic },
        { "jumps", static_cast<double>(m_jumps) }, { "chained", m_chained },
        { "dropped", m_ring ? static_cast<double>(m_ring->droppedCount()) : 0.0 } };
}

RenderTrackDeck::RenderTrackDeck(const Setup& s)
    : m_index(s.index)
    , m_deck([&] {
        // The rings are there before the deck looks for them.
        const std::string deckPath = "/Private/Deck" + std::to_string(s.index + 1);
        (void)positionRing(s.map.get(), deckPath + "/SamplePosition", kRingRecords * TrackDeckPositionRecord::kSize);
        TrackDeckSettings settings;
        settings.dcFilter = s.dcFilter;
        return makeTrackDeck(static_cast<EDeck>(s.index), nullptr, s.map, s.timer, s.decks, settings);
    }())
    , m_channel(s.channel)
{
    qkStreamInfo stream;
    stream.setSampleRate(static_cast<float>(s.rate));
    stream.setMaxFrames(s.maxFrames);
    (void)m_deck->reset(&stream);
    m_trackNode = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(s.deckNode, "Track", s.map.get(), false));
    m_subMix = ulvo::refptr<TrackDeckSubMixControl>(new TrackDeckSubMixControl(m_trackNode.get(), s.map.get(), m_deck));
    m_playCue = ulvo::refptr<PlayCueControl>(new PlayCueControl(m_trackNode.get(), s.map.get(),
        PreferencePaths::engine(s.map.get()), s.index, m_deck, ulvo::refptr<AutoPlayControl>()));
    m_loopRoll = ulvo::refptr<LoopRollControl>(new LoopRollControl(m_trackNode.get(), s.map.get(), s.index, m_deck));
    m_slicer = ulvo::refptr<SlicerControl>(new SlicerControl(m_trackNode.get(), s.map.get(), m_deck, s.index));
    if (s.readPositions)
        m_records = std::make_unique<PositionRecordReader>(
            positionRing(s.map.get(), "/Private/Deck" + std::to_string(s.index + 1) + "/SamplePosition", 0), s.index);
    // The deck renders in the channel's source slot, as in the program.
    if (m_channel)
        m_channel->setDspToSlot(m_deck.get(), MixerChannel::kSourceSlot);
}

RenderTrackDeck::~RenderTrackDeck()
{
    if (m_channel && m_channel->dspInSlot(MixerChannel::kSourceSlot) == m_deck.get())
        m_channel->setDspToSlot(nullptr, MixerChannel::kSourceSlot);
    if (m_records)
        m_records->stop();
    m_playCue = nullptr;
    if (m_slicer)
        m_slicer->setBeatGridAvailable(false);
    m_slicer = nullptr;
    m_loopRoll = nullptr;
    if (m_subMix)
        m_subMix->cleanForDestruction(true);
    if (m_trackNode)
        m_trackNode->cleanForDestruction(true);
}

bool RenderTrackDeck::load(
    const std::shared_ptr<ulvoFileFormats>& formats, const QString& path, double bpm, double offsetSeconds)
{
    const ulvo::refptr<ITrackData> track(new GridFileTrack(path, formats));
    if (!track->audioFormatReader()) {
        complain(QStringLiteral("deck %1: no reader takes %2").arg(m_index + 1).arg(path));
        return false;
    }
    const double rate = track->sampleRate();
    const double length = static_cast<double>(track->lengthInSamples());
    track->setBeatGrid(ulvo::refptr<BeatGrid>(new BeatGrid(rate, length, offsetSeconds * rate, bpm, true)), false);
    return load(track, bpm);
}

bool RenderTrackDeck::load(const ulvo::refptr<ITrackData>& track, double bpm)
{
    const ulvo::refptr<BeatGrid> grid = track->beatGrid();
    if (!track->audioFormatReader() || !grid || !grid->isValid()) {
        complain(QStringLiteral("deck %1: no reader or no grid for %2").arg(m_index + 1).arg(track->path()));
        return false;
    }
    const double length = static_cast<double>(track->lengthInSamples());
    if (!loadTrackFile(*m_deck, track)
        || !m_deck->eventManager()->scheduleEventForAudio(PlaybackEvents::TempoChange::create(bpm))) {
        complain(QStringLiteral("deck %1: the track was not loaded").arg(m_index + 1));
        return false;
    }
    // Nothing renders yet: the deck takes the track over here, its idle
    // side learns of it, and the start streams as a deck loaded ahead of
    // play would have it.
    m_deck->eventManager()->processAudioEvents();
    m_deck->idle();
    m_grid = grid;
    m_lengthInSamples = length;
    m_playCue->reconnectTrackData(track);
    m_playCue->fileLoaded(track);
    // The track came with its grid: the rolls and the slicer can be used.
    m_loopRoll->setActive(true);
    m_slicer->setBeatGridAvailable(true);
    waitForStreamedPlayHead();
    return true;
}

void RenderTrackDeck::waitForStreamedPlayHead()
{
    waitForStreamedAround(m_deck->beatInfo().beat);
    // Once fallen behind, the reader is not waited for again: a stuck one
    // would cost the limit on every block.
    if (m_records && !m_recordsGaveUp && !m_records->waitForRoom()) {
        complain(QStringLiteral("deck %1: position records reader fell behind").arg(m_index + 1));
        m_recordsGaveUp = true;
    }
}

void RenderTrackDeck::waitForStreamedAround(double beat)
{
    // After one time-out the render goes on unwaited: a position that never
    // streams must not cost the limit again on every later block.
    if (m_streamGaveUp || !m_grid || !(m_lengthInSamples > 0.0) || !std::isfinite(beat))
        return;
    const std::shared_ptr<BeatAudioReaderBase> reader = m_deck->beatAudioReader();
    if (!reader)
        return;
    // Only beats inside the file: the streaming buffer never reports the
    // frames past its last one as streamed.
    auto inFile = [&](double b) { return m_grid->positionInBeatsToPositionInSamples(b) < m_lengthInSamples; };
    auto streamed = [&] {
        for (double b = std::max(0.0, beat - kStreamBehind); b < beat + kStreamAhead && inFile(b); b += 0.25) {
            if (!reader->isPositionStreamed(b))
                return false;
        }
        return true;
    };
    if (!pollUntil(streamed)) {
        complain(QStringLiteral("deck %1: the track was not streamed at beat %2 in time; rendering on unwaited")
                     .arg(m_index + 1)
                     .arg(beat));
        m_streamGaveUp = true;
    }
}

bool RenderTrackDeck::apply(const ScriptAction& a, QString& why)
{
    EventManager* const m = m_deck->eventManager();
    auto queue = [&](std::unique_ptr<Event> e) { return e && m->scheduleEventForAudio(std::move(e)); };
    const QString& n = a.event;
    bool done = false;
    if (n == QLatin1String("play")) {
        done = queue(std::make_unique<PlaybackEvents::Play>(a.flag));
    } else if (n == QLatin1String("stop")) {
        done = queue(std::make_unique<PlaybackEvents::Stop>());
    } else if (n == QLatin1String("stopimmediately")) {
        done = queue(std::make_unique<PlaybackEvents::StopImmediately>());
    } else if (n == QLatin1String("tempo")) {
        done = queue(PlaybackEvents::TempoChange::create(a.value));
    } else if (n == QLatin1String("direction")) {
        done = m_deck->setDirection(a.flag ? ulvoDj::PlayDirection::Backward : ulvoDj::PlayDirection::Forward);
    } else if (n == QLatin1String("nudge")) {
        done = m_deck->nudge(a.value);
    } else if (n == QLatin1String("jump") || n == QLatin1String("jumpto")) {
        done = std::isfinite(a.value) && queue(std::make_unique<JumpEvents::Jump>(a.value));
        // The next block lands there: unstreamed, it would play silence for
        // as long as the streaming thread happens to take.
        if (done)
            waitForStreamedAround(a.value);
    } else if (n == QLatin1String("jumpbybeats") || n == QLatin1String("jumpby")) {
        done = std::isfinite(a.value) && queue(std::make_unique<JumpEvents::JumpByBeats>(a.value));
        if (done)
            waitForStreamedAround(m_deck->beatInfo().beat + a.value);
    } else if (n == QLatin1String("jumpquantized")) {
        // A hot cue at BEAT, fired at the next grid point when quantised.
        done = std::isfinite(a.value) && queue(std::make_unique<CueEvents::TriggerQuickCue>(a.value));
        if (done)
            waitForStreamedAround(a.value);
    } else if (n == QLatin1String("quantize")) {
        // As for an analysed track (see the test deck's driver).
        done = std::isfinite(a.value) && a.value >= 0.0 && a.value <= 64.0
            && queue(std::make_unique<BeatGridEvents::Analyzed>())
            && m_deck->setNumberOf32ndToQuantizeTo(static_cast<int>(std::lround(a.value * 8.0)));
    } else if (n == QLatin1String("loop")) {
        done = queue(LoopEvents::CreateLoopAt::create(a.value, a.second, &why));
    } else if (n == QLatin1String("loopexit")) {
        done = queue(std::make_unique<LoopEvents::Disable>());
    } else if (n == QLatin1String("slip")) {
        done = m_deck->ulvo_setSlipMode(a.flag);
    } else if (n == QLatin1String("keylock")) {
        done = m_deck->setKeyLock(a.flag);
    } else if (n == QLatin1String("pitch")) {
        done = m_deck->setPitch(std::pow(2.0, a.value / 12.0));
    } else if (n == QLatin1String("stem")) {
        if (!m_deck->isStemLoaded()) {
            why = QStringLiteral("deck %1 plays no stem file").arg(m_index + 1);
            return false;
        }
        TrackDeckSubMixChannelControl* channel = m_subMix->channel(static_cast<unsigned int>(a.value) - 1);
        const ulvo::refptr<Translator> t = channel ? channel->volumeControl()->level()->translator() : nullptr;
        if (auto* level = qobject_cast<NormalizedFloatTranslator*>(t.get())) {
            level->setValue(static_cast<float>(a.second));
            done = true;
        }
    } else {
        why = QStringLiteral("a track deck does not take %1 (a --test-deck deck does)").arg(n);
        return false;
    }
    if (!done && why.isEmpty())
        why = QStringLiteral("the track deck refused %1").arg(n);
    return done;
}

bool RenderTrackDeck::tellAnyOtherSyncedDeckPlaying(bool playing)
{
    if (m_toldOtherPlaying && *m_toldOtherPlaying == playing)
        return true;
    if (!m_deck->setAnyOtherSyncedDeckPlaying(playing))
        return false;
    m_toldOtherPlaying = playing;
    return true;
}

void RenderTrackDeck::idle()
{
    m_subMix->idle();
    m_slicer->idle();
}

void RenderTrackDeck::afterEngineBlock() noexcept
{
    const double f = m_deck->stack().syncModifier()->speedCorrectionFactor();
    m_factorMin = std::min(m_factorMin, f);
    m_factorMax = std::max(m_factorMax, f);
}

QJsonObject RenderTrackDeck::json()
{
    if (m_records)
        m_records->stop();
    m_deck->updateBarPhase();
    const TrackDeck::BeatInfo info = m_deck->beatInfo();
    // The render thread has stopped: the fader's stretcher is read here.
    const std::shared_ptr<BeatAudioReaderBase> reader = m_deck->beatAudioReader();
    const std::shared_ptr<ElastiqueFader> fader = reader ? reader->elastique() : nullptr;
    QJsonObject stretcher { { "restarts", fader ? static_cast<double>(fader->stretcherRestarts()) : 0.0 },
        { "primedRestarts", fader ? static_cast<double>(fader->primedRestarts()) : 0.0 },
        { "deferredJumpFrames", fader ? static_cast<double>(fader->deferredJumpFrames()) : 0.0 },
        { "primingsLetThrough", static_cast<double>(m_deck->primingsLetThrough()) } };
    return QJsonObject { { "beat", info.beat }, { "stretcher", stretcher }, { "playing", m_deck->isPlaying() },
        { "tempo", m_deck->tempo() }, { "barPhase", m_deck->barPhase() },
        { "syncJumps", static_cast<double>(m_deck->stack().syncModifier()->phaseJumps()) },
        { "speedFactorMin", m_factorMin }, { "speedFactorMax", m_factorMax },
        { "anyOtherSyncedDeckPlaying", m_toldOtherPlaying.value_or(false) },
        { "faults", static_cast<double>(m_deck->faults()) },
        { "unstreamedReads", static_cast<double>(unstreamedReads()) },
        { "positionRecords", m_records ? m_records->json() : QJsonValue() } };
}

long RenderTrackDeck::unstreamedReads() const
{
    long reads = 0;
    // Read directly from a block not loaded yet, or given silent by the
    // stretcher until its restart's audio was loaded.
    if (const std::shared_ptr<DirectAccessSource> source = m_deck->audioSource()) {
        if (const AudioStreamingBuffer<2>* stereo = source->stereoBuffer())
            reads += stereo->counts().unstreamedReads.load(std::memory_order_relaxed);
        else if (const AudioStreamingBuffer<8>* stems = source->multichannelBuffer())
            reads += stems->counts().unstreamedReads.load(std::memory_order_relaxed);
    }
    const std::shared_ptr<BeatAudioReaderBase> reader = m_deck->beatAudioReader();
    if (const std::shared_ptr<ElastiqueFader> fader = reader ? reader->elastique() : nullptr)
        reads += fader->audioWaits();
    return reads;
}

RenderTrackDecks::RenderTrackDecks(ulvo::SyncUpdater* sync)
    : m_sync(sync)
{
}

RenderTrackDecks::~RenderTrackDecks()
{
    leaveSync();
}

RenderTrackDeck* RenderTrackDecks::add(const RenderTrackDeck::Setup& setup)
{
    std::unique_ptr<RenderTrackDeck>& slot = m_decks[setup.index];
    slot = std::make_unique<RenderTrackDeck>(setup);
    return slot.get();
}

RenderTrackDeck* RenderTrackDecks::find(unsigned int index) const
{
    const auto it = m_decks.find(index);
    return it != m_decks.end() ? it->second.get() : nullptr;
}

bool RenderTrackDecks::apply(unsigned int index, const ScriptAction& a, QString& why)
{
    RenderTrackDeck* deck = find(index);
    if (!deck) {
        why = QStringLiteral("deck %1 is no --deck deck").arg(index + 1);
        return false;
    }
    if (a.event == QLatin1String("sync") || a.event == QLatin1String("master"))
        return applySync(*deck, a, why);
    if (!deck->apply(a, why))
        return false;
    if (!tellSyncedDecksWhoPlays()) {
        why = QStringLiteral("a synced deck was not told whether another synced deck plays");
        return false;
    }
    return true;
}

bool RenderTrackDecks::tellSyncedDecksWhoPlays()
{
    // What each synced deck's sync control would tell it: whether another
    // deck of the group plays. A transport event reaches the deck with its
    // next block, so the idle passes work this out again.
    bool told = true;
    for (const auto& entry : m_synced) {
        const auto index = entry.first;
        RenderTrackDeck* d = find(index);
        if (!d)
            continue;
        const bool otherPlays = entry.second && std::any_of(m_synced.begin(), m_synced.end(), [&](const auto& other) {
            const RenderTrackDeck* o = other.first != index && other.second ? find(other.first) : nullptr;
            return o && o->deck().isPlaying();
        });
        told = d->tellAnyOtherSyncedDeckPlaying(otherPlays) && told;
    }
    return told;
}

bool RenderTrackDecks::applySync(RenderTrackDeck& deck, const ScriptAction& a, QString& why)
{
    const unsigned int index = static_cast<unsigned int>(deck.deck().deckIndex());
    const ulvo::refptr<ulvo::Syncable> syncable(&deck.deck());
    bool done = false;
    if (!m_sync) {
        why = QStringLiteral("the engine has no sync groups");
        return false;
    }
    if (a.event == QLatin1String("master")) {
        done = m_sync->setMasterInSyncGroup(0, syncable);
        m_synced[index] = m_synced[index] || done;
        // The deck that led before follows now, its sync still on.
        if (RenderTrackDeck* before = done && m_master != index ? find(m_master) : nullptr)
            done = m_sync->moveSlaveToSyncGroup(0, ulvo::refptr<ulvo::Syncable>(&before->deck()));
        if (done)
            m_master = index;
    } else if (static_cast<ScriptSyncMode>(static_cast<int>(a.value)) == ScriptSyncMode::Off) {
        done
            = m_sync->removeMasterIfIsMasterFromSyncGroup(0, syncable) && m_sync->removeSlaveFromSyncGroup(0, syncable);
        m_synced[index] = false;
        if (m_master == index)
            m_master = kNoMaster;
    } else {
        deck.deck().setSyncMode(static_cast<ulvo::SyncDefinitions::Mode>(static_cast<int>(a.value)));
        done = m_synced[index] || m_sync->moveSlaveToSyncGroup(0, syncable);
        m_synced[index] = m_synced[index] || done;
    }
    done = tellSyncedDecksWhoPlays() && done;
    if (!done && why.isEmpty())
        why = QStringLiteral("the sync group refused %1").arg(a.event);
    return done;
}

void RenderTrackDecks::idle()
{
    for (const auto& [index, deck] : m_decks)
        deck->idle();
    if (!tellSyncedDecksWhoPlays())
        complain(QStringLiteral("a synced deck was not told whether another synced deck plays"));
}

void RenderTrackDecks::waitForStreamedPlayHeads()
{
    for (const auto& [index, deck] : m_decks)
        deck->waitForStreamedPlayHead();
}

void RenderTrackDecks::leaveSync()
{
    if (!m_sync)
        return;
    for (auto& [index, synced] : m_synced) {
        RenderTrackDeck* d = find(index);
        if (!synced || !d)
            continue;
        const ulvo::refptr<ulvo::Syncable> syncable(&d->deck());
        (void)m_sync->removeMasterIfIsMasterFromSyncGroup(0, syncable);
        (void)m_sync->removeSlaveFromSyncGroup(0, syncable);
        synced = false;
    }
}

} // namespace enginetool
