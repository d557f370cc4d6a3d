#include "soundengine/framework/zqpatch.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqeffect.h"
#include "soundengine/framework/zqinstance.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqstreammanager.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/framework/soundenginelogging.h"

#include <algorithm>
#include <cmath>

namespace
{

bool refuse(const QString& why)
{
    qCWarning(log_vantor_engine).noquote() << "The patch cannot be read:" << why;
    return false;
}

// The chains' mute and solo flags are plain bools shared by the idle thread
// (which sets them) and the audio thread (which reads them).
bool loadFlag(const bool& flag) noexcept
{
    return __atomic_load_n(&flag, __ATOMIC_RELAXED);
}

std::int32_t loadChildren(const std::int32_t& children) noexcept
{
    return __atomic_load_n(&children, __ATOMIC_RELAXED);
}

void storeChildren(std::int32_t& children, std::int32_t value) noexcept
{
    __atomic_store_n(&children, value, __ATOMIC_RELAXED);
}

constexpr int kMeterOfChannel[8] = { 0, 1, 0, 1, 2, 2, 0, 1 };

} // namespace

ZqPatch::NodeArray::NodeArray(int count)
    : count(count)
    , nodes(std::make_unique<ZqPartChainNode[]>(static_cast<size_t>(count) + 1))
{
}

// The nodes go from last to first (an array's elements are destroyed in reverse).
ZqPatch::NodeArray::~NodeArray() = default;

ZqPatch::ZqPatch(qkDSP_Parent* parent, qkStreamInfo* streamInfo, ZqContent* content, ZqVoiceManager* voiceManager,
    ZqStreamManager* streamManager, const ZqPartFactory* factory)
    : qkDSP(parent, streamInfo)
    , m_factory(factory ? *factory : ZqPartFactory::builtIn())
    , m_content(content)
    , m_voiceManager(voiceManager)
    , m_streamManager(streamManager)
{
    m_muteGroupLimits.fill(1);
    initControls();
}

ZqPatch::~ZqPatch()
{
    releaseMidiLearns();
    // A patch its instance made and never put into a slot is no longer pending there.
    if (auto* instance = dynamic_cast<ZqInstance*>(getParent()))
        instance->patchGone(this);
    delete m_retiredNodes.exchange(nullptr);
    delete m_pendingNodes.exchange(nullptr);
    delete m_currentNodes.exchange(nullptr);
}

ZqPatch* ZqPatch::getZqPatch(qkDSP_Parent* parent)
{
    if (!parent)
        return nullptr;
    long size = 0;
    const char* data = parent->getData(kPatchPointerId, size);
    if (!data || size != static_cast<long>(sizeof(ZqPatch*)))
        return nullptr;
    return reinterpret_cast<ZqPatch*>(const_cast<char*>(data));
}

const char* ZqPatch::getData(long id, long& size)
{
    if (id == kPatchPointerId) {
        size = static_cast<long>(sizeof(ZqPatch*));
        return reinterpret_cast<const char*>(this);
    }
    for (const auto& [answerId, bytes] : m_partAnswers) {
        if (answerId == id) {
            size = static_cast<long>(bytes.size());
            return bytes.data();
        }
    }
    if (id == kSliceMidiFileId || id == kKeyRangeId) {
        // The slices of the patch's slice player (control side: the export builds a file).
        for (int i = 0; i < numParts(); ++i) {
            if (getPartType(i) != "SlicePlayer")
                continue;
            if (qkDSP* part = getPartPointer(i); part) {
                if (const char* answer = part->getData(id, size); answer && size > 0)
                    return answer;
            }
        }
        size = 0;
    }
    if (id == kMasterGrooveId || id == kAccentsId || id == kSliceMidiFileId || id == kKeyRangeId) {
        // What the host answers (the program's instance, any thread).
        if (qkDSP_Parent* host = getParent(); host && host != this) {
            if (const char* answer = host->getData(id, size); answer && size > 0)
                return answer;
        }
        size = 0;
        return nullptr;
    }
    return controlData(id, size);
}

void ZqPatch::setPartAnswer(long id, const void* data, long size)
{
    m_partAnswers.erase(std::remove_if(m_partAnswers.begin(), m_partAnswers.end(),
                            [id](const auto& answer) { return answer.first == id; }),
        m_partAnswers.end());
    if (data && size > 0)
        m_partAnswers.emplace_back(id, std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)));
}

std::unique_ptr<ZqPatch> ZqPatch::fromText(const char* text, long length, const ZqPartFactory& factory,
    qkDSP_Parent* parent, qkStreamInfo* streamInfo, ZqStreamManager* streamManager)
{
    if (!text || length <= 0) {
        refuse(QStringLiteral("no text"));
        return nullptr;
    }
    if (length > kMaxTextSize) {
        refuse(QStringLiteral("%1 bytes, more than %2").arg(length).arg(kMaxTextSize));
        return nullptr;
    }
    auto patch = std::make_unique<ZqPatch>(parent, streamInfo, nullptr, nullptr, streamManager, &factory);
    if (!patch->setState(text, length, false))
        return nullptr;
    return patch;
}

int ZqPatch::clampChildren(NodeArray& array) noexcept
{
    // The end (exclusive) of every open subtree; a node may not run past the innermost one.
    int changed = 0;
    int ends[kMaxParts + 1];
    int open = 0;
    ends[open++] = array.count;
    for (int i = 0; i < array.count; ++i) {
        while (open > 1 && i >= ends[open - 1])
            --open;
        ZqPartChainNode& node = array.nodes[static_cast<size_t>(i)];
        const int room = ends[open - 1] - 1 - i;
        std::int32_t children = loadChildren(node.children);
        if (children < 0 || children > room) {
            children = std::max(0, std::min(children, room));
            storeChildren(node.children, children);
            ++changed;
        }
        if (children > 0 && open <= kMaxParts)
            ends[open++] = i + 1 + children;
    }
    return changed;
}

bool ZqPatch::setPartTree(const std::vector<PartSpec>& parts)
{
    const int count = static_cast<int>(parts.size());
    if (count > kMaxParts) {
        qCWarning(log_vantor_engine) << "A patch of" << count << "parts is refused; at most" << kMaxParts;
        return false;
    }
    for (const PartSpec& spec : parts) {
        if (!m_factory.knows(spec.type)) {
            qCWarning(log_vantor_engine).noquote()
                << "A patch cannot hold the unknown part type" << QString::fromStdString(spec.type);
            return false;
        }
    }
    auto array = std::make_unique<NodeArray>(count);
    for (int i = 0; i < count; ++i) {
        const PartSpec& spec = parts[static_cast<size_t>(i)];
        std::unique_ptr<ZqPartChain> chain = createChain(spec.type.c_str());
        chain->name = spec.name;
        ZqPartChainNode& node = array->nodes[static_cast<size_t>(i)];
        node.chain = chain.release();
        node.ownsChain = true;
        node.children = spec.children;
    }
    if (const int changed = clampChildren(*array))
        qCWarning(log_vantor_engine) << "A patch's tree claimed more parts than it holds;" << changed
                                     << "children counts were clamped";
    publish(std::move(array));
    return true;
}

void ZqPatch::freeRetired()
{
    delete m_retiredNodes.exchange(nullptr, std::memory_order_acq_rel);
    sweepDropped();
}

void ZqPatch::publish(std::unique_ptr<NodeArray> array)
{
    freeRetired();
    delete m_pendingNodes.exchange(nullptr, std::memory_order_acq_rel);
    array->serial = ++m_publications;
    m_lastPublished = array.get();
    m_pendingNodes.store(array.release(), std::memory_order_release);
}

void ZqPatch::updateSyncPartChain() noexcept
{
    if (!m_pendingNodes.load(std::memory_order_acquire))
        return;
    // The slot for the array this one replaces must be free: the idle thread
    // has not freed the last retired one yet, so the install waits a block.
    if (m_currentNodes.load(std::memory_order_relaxed) && m_retiredNodes.load(std::memory_order_acquire))
        return;
    NodeArray* taken = m_pendingNodes.exchange(nullptr, std::memory_order_acq_rel);
    if (!taken)
        return;
    // The new array is current before the old one can be freed as retired.
    NodeArray* old = m_currentNodes.load(std::memory_order_relaxed);
    m_currentNodes.store(taken, std::memory_order_release);
    if (old)
        m_retiredNodes.store(old, std::memory_order_release);
    m_installedSerial.store(taken->serial, std::memory_order_release);
    for (int i = 0; i < taken->count; ++i) {
        ZqPartChainNode& node = taken->nodes[static_cast<size_t>(i)];
        if (!node.chain || !node.chain->part)
            break;
        node.chain->part->setData(kNodePointerId, &node, 0);
    }
}

ZqPatch::NodeArray* ZqPatch::newest() const
{
    // Only the idle thread publishes, so the array it published last is the
    // newest whether or not the renderer has installed it, and it stays alive
    // until the idle thread publishes another (reading the pending and current
    // slots instead could catch the renderer between its two stores).
    return m_lastPublished;
}

ZqPartChain* ZqPatch::chainAt(int index) const
{
    NodeArray* array = newest();
    if (!array || index < 0 || index >= array->count)
        return nullptr;
    return array->nodes[static_cast<size_t>(index)].chain;
}

int ZqPatch::numParts() const
{
    const NodeArray* array = newest();
    return array ? array->count : 0;
}

qkDSP* ZqPatch::getPartPointer(int index) const
{
    const ZqPartChain* chain = chainAt(index);
    return chain ? chain->part.get() : nullptr;
}

const ZqPartChain* ZqPatch::getPartChain(int index) const
{
    return chainAt(index);
}

std::string ZqPatch::getPartType(int index) const
{
    const ZqPartChain* chain = chainAt(index);
    return chain && chain->type ? std::string(chain->type) : std::string();
}

std::string ZqPatch::getPartName(int index) const
{
    const ZqPartChain* chain = chainAt(index);
    return chain ? chain->name : std::string();
}

int ZqPatch::getPartChildren(int index) const
{
    NodeArray* array = newest();
    if (!array || index < 0 || index >= array->count)
        return 0;
    return loadChildren(array->nodes[static_cast<size_t>(index)].children);
}

void ZqPatch::setPartChildren(int index, int children)
{
    NodeArray* array = newest();
    // A subtree must end inside the array; anything else is refused.
    if (!array || index < 0 || index >= array->count || children < 0 || index + children >= array->count)
        return;
    storeChildren(array->nodes[static_cast<size_t>(index)].children, children);
    if (const int changed = clampChildren(*array))
        qCWarning(log_vantor_engine) << "Children counts of a patch were clamped to its tree:" << changed;
}

int ZqPatch::getPartIndex(const qkDSP* part) const
{
    const NodeArray* array = newest();
    for (int i = 0; array && part && i < array->count; ++i) {
        const ZqPartChain* chain = array->nodes[static_cast<size_t>(i)].chain;
        if (chain && chain->part.get() == part)
            return i;
    }
    return -1;
}

void ZqPatch::setPartParameter(int index, long id, float value)
{
    if (ZqPartChain* chain = chainAt(index); chain && std::isfinite(value))
        setPartParameter(chain, id, value);
}

bool ZqPatch::partMuted(int index) const
{
    const ZqPartChain* chain = chainAt(index);
    return chain && loadFlag(chain->muted);
}

bool ZqPatch::partSoloed(int index) const
{
    const ZqPartChain* chain = chainAt(index);
    return chain && loadFlag(chain->soloed);
}

void ZqPatch::setRoutingMode(int mode) noexcept
{
    m_routingMode.store(std::max<int>(Instrument, std::min<int>(Send4, mode)), std::memory_order_relaxed);
}

void ZqPatch::setSendInputGain(float gain) noexcept
{
    if (std::isfinite(gain))
        m_sendGainTarget.store(std::max(0.0f, gain), std::memory_order_relaxed);
}

void ZqPatch::reset(qkStreamInfo* streamInfo)
{
    qkDSP::reset(streamInfo);
    applyAllParameters();
    m_heldNotes.allNotesOff();
    resetAsyncMidi();
    qkStreamInfo* stream = getStreamInfo();
    const float rate = stream && stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
    const int maxFrames = stream ? stream->getMaxFrames() : 0;
    NodeArray* array = newest();
    for (int i = 0; array && i < array->count; ++i) {
        ZqPartChain* chain = array->nodes[static_cast<size_t>(i)].chain;
        if (!chain || !chain->part)
            break;
        if (auto* effect = dynamic_cast<ZqEffect*>(chain->part.get()))
            effect->prepare(rate);
        chain->part->reset(stream);
        const bool bypassed = loadFlag(chain->muted) || loadFlag(chain->soloed) != loadFlag(m_soloedLastBlock);
        chain->renderState = bypassed ? BypassedAndReset : Active;
        chain->fadeGain = 0.0f;
    }
    m_reportedActiveParts.store(0, std::memory_order_relaxed);
    m_partFinishedFading.store(false, std::memory_order_relaxed);
    m_rampStep = 32.0f / rate;
    if (maxFrames > 0 && m_rampStep * static_cast<float>(maxFrames) > 1.0f)
        m_rampStep = 1.0f / static_cast<float>(maxFrames);
    m_router.reset(m_streamManager, m_rampStep, nullptr);
    m_meters.fill(0.0f);
    m_maxFrames = maxFrames > 0 ? maxFrames : 0;
    m_scratch.assign(static_cast<size_t>(kChannelBuffers) * static_cast<size_t>(m_maxFrames), 0.0f);
    m_sendGainCurrent = m_sendGainTarget.load(std::memory_order_relaxed);
}

void ZqPatch::resync(long flags, double beat)
{
    updateSyncPartChain();
    NodeArray* array = m_currentNodes.load(std::memory_order_acquire);
    for (int i = 0; array && i < array->count; ++i) {
        ZqPartChain* chain = array->nodes[static_cast<size_t>(i)].chain;
        if (!chain || !chain->part)
            break;
        chain->part->resync(flags, beat);
    }
}

void ZqPatch::repitch()
{
    updateSyncPartChain();
    NodeArray* array = m_currentNodes.load(std::memory_order_acquire);
    for (int i = 0; array && i < array->count; ++i) {
        ZqPartChain* chain = array->nodes[static_cast<size_t>(i)].chain;
        if (!chain || !chain->part)
            break;
        chain->part->repitch();
    }
}

// Layout bits 20..23 of the render flags for a channel count.
long ZqPatch::layoutBits(int channels) noexcept
{
    if (channels <= 2)
        return 0;
    if (channels <= 4)
        return 1L << 20;
    if (channels == 5)
        return (1L << 20) | (1L << 21);
    if (channels == 6)
        return (1L << 20) | (1L << 21) | (1L << 22);
    return (1L << 20) | (1L << 21) | (1L << 22) | (1L << 23);
}

int ZqPatch::layoutChannels(long flags) noexcept
{
    if (!(flags & kLayoutMask))
        return 2;
    if (flags & (1L << 23))
        return 8;
    if (flags & (1L << 22))
        return 6;
    return (flags & (1L << 21)) ? 5 : 4;
}

void ZqPatch::applySendGain(float** buffers, int channels, long frames, long offset) noexcept
{
    const float target = m_sendGainTarget.load(std::memory_order_relaxed);
    float current = m_sendGainCurrent;
    if (current != target && std::fabs(target - current) < 0.001f)
        current = target;
    if (current != target) {
        const float step = (target - current) * m_rampStep;
        for (int c = 0; c < channels; ++c) {
            float* samples = buffers[c] + offset;
            for (long k = 0; k < frames; ++k)
                samples[k] *= current + static_cast<float>(k) * step;
        }
        current += step * static_cast<float>(frames);
        // Never past the target.
        if ((step > 0.0f && current > target) || (step < 0.0f && current < target))
            current = target;
    } else if (current != 1.0f) {
        for (int c = 0; c < channels; ++c) {
            float* samples = buffers[c] + offset;
            for (long k = 0; k < frames; ++k)
                samples[k] *= current;
        }
    }
    m_sendGainCurrent = current;
}

void ZqPatch::setHostChannelBuffers(int buffers) noexcept
{
    m_hostBuffers.store(std::clamp(buffers, 1, kChannelBuffers), std::memory_order_relaxed);
}

bool ZqPatch::busesOpenFor(qkDSP_Parent* parent) noexcept
{
    const ZqPatch* patch = getZqPatch(parent);
    return !patch || patch->busesOpen();
}

void ZqPatch::render(float** /*inputs*/, float** outputs, long frames, long& flags, long offset)
{
    updateSyncPartChain();
    // Every earlier block has completed: what was retired before may go.
    m_assignments->blockCompleted();
    sendAsyncMidi();
    if (frames < 1)
        return;
    const bool instrument = routingMode() == Instrument;
    const int host = instrument ? hostChannelBuffers() : kChannelBuffers;
    const bool fits = m_maxFrames <= 0 || offset + frames <= m_maxFrames;
    // The buses hold the stream manager's maximum, from the block's start.
    const bool onBuses = !m_streamManager || offset + frames <= m_streamManager->maxFrames();
    if (!instrument && !(fits && onBuses)) {
        // A send or master insert patch works in the buses themselves: nothing fits past them.
        flags |= kFlagOutputSilent;
        return;
    }
    if (host >= kChannelBuffers && fits) {
        m_busesOpen = onBuses;
        renderBlock(outputs, frames, flags, offset);
        m_busesOpen = true;
        return;
    }
    if (m_maxFrames <= 0 || !outputs) {
        // Nothing to stand in for the missing channels: the block stays unrendered.
        flags |= kFlagOutputSilent;
        return;
    }
    // Pieces of at most the prepared maximum (a block that fits is one piece).
    // With all eight host buffers each piece keeps its place in the block;
    // otherwise the host's channels and silent stand-ins for the rest, the
    // host's shifted to the piece when the block runs past the stand-ins.
    // Only a block that fits reaches the buses.
    m_busesOpen = fits && onBuses;
    const long in = flags;
    long out = in | kFlagOutputSilent;
    const long piece = fits ? frames : m_maxFrames;
    const bool shift = host < kChannelBuffers && !fits;
    for (long done = 0; done < frames; done += piece) {
        const long n = std::min(piece, frames - done);
        const long at = shift ? 0 : offset + done;
        float* buffers[kChannelBuffers];
        for (int c = 0; c < kChannelBuffers; ++c) {
            if (c < host) {
                buffers[c] = outputs[c] + (shift ? offset + done : 0);
            } else {
                buffers[c] = m_scratch.data() + static_cast<size_t>(c) * static_cast<size_t>(m_maxFrames);
                std::fill(buffers[c] + at, buffers[c] + at + n, 0.0f);
            }
        }
        long pieceFlags = in;
        renderBlock(buffers, n, pieceFlags, at);
        out = (out & ~kLayoutMask) | (pieceFlags & kLayoutMask);
        if (!(pieceFlags & kFlagOutputSilent))
            out &= ~kFlagOutputSilent;
    }
    m_busesOpen = true;
    flags = out;
}

void ZqPatch::renderBlock(float** outputs, long frames, long& flags, long offset) noexcept
{
    // The working buffers hold live input only when the caller says so; the
    // host's layout holds either way (a delay's tail keeps its channels).
    long local = ((flags & kFlagInputsSilent) ? (kFlagInputsSilent | kFlagOutputSilent | kFlagClearOutputs)
                                              : kFlagOutputSilent)
        | (flags & kLayoutMask);
    m_bypassThisBlock = m_bypassAllFX.load(std::memory_order_relaxed);
    float** buffers = outputs;
    const int mode = routingMode();
    if (mode != Instrument) {
        if (m_silenced.load(std::memory_order_relaxed))
            m_bypassThisBlock = true;
        int channels = 0;
        buffers = nullptr;
        if (m_streamManager) {
            if (mode == MasterInsert) {
                buffers = m_streamManager->getOutputBuffers(0, 0);
                channels = m_streamManager->getMasterInsertActiveChannels();
            } else {
                buffers = m_streamManager->getSendBuffers(mode - Send1, 0);
                channels = m_streamManager->getSendNumActiveChannels(mode - Send1);
            }
        }
        if (!buffers)
            return;
        channels = std::min(channels, ZqStreamManager::kSlots);
        if (channels > 0) {
            applySendGain(buffers, channels, frames, offset);
            local = (local & ~(kFlagInputsSilent | kLayoutMask)) | layoutBits(channels);
        }
    } else if (!buffers) {
        return;
    }
    m_soloedThisBlock = false;
    m_activeParts = 0;
    NodeArray* array = m_currentNodes.load(std::memory_order_acquire);
    for (int i = 0; array && i < array->count;) {
        ZqPartChainNode* node = &array->nodes[static_cast<size_t>(i)];
        if (!node->chain || !node->chain->part)
            break;
        renderOnePart(buffers, frames, local, offset, node);
        i += loadChildren(node->children) + 1;
    }
    // Read by MIDI parts on other threads too (an offline render's own thread).
    __atomic_store_n(&m_soloedLastBlock, m_soloedThisBlock, __ATOMIC_RELAXED);
    m_reportedActiveParts.store(m_activeParts, std::memory_order_relaxed);
    const bool silent = (local & kFlagOutputSilent) != 0;
    m_lastBlockSilent.store(silent, std::memory_order_relaxed);
    const int channels = silent ? 0 : layoutChannels(local);
    m_router.render(buffers, frames, offset, channels, nullptr, m_busesOpen);
    for (int c = 0; c < channels && mode != Instrument; ++c) {
        ZqSendAndOutput::approxPeakLevel(buffers[c] + offset, static_cast<int>(frames), m_meters[kMeterOfChannel[c]]);
        std::fill(buffers[c] + offset, buffers[c] + offset + frames, 0.0f);
    }
    for (int c = 0; c < channels && mode == Instrument; ++c)
        ZqSendAndOutput::approxPeakLevel(buffers[c] + offset, static_cast<int>(frames), m_meters[kMeterOfChannel[c]]);
    // The caller learns the channel layout the parts wrote (six for the sampler deck).
    flags = (flags & ~(kFlagOutputSilent | kLayoutMask)) | (local & (kFlagOutputSilent | kLayoutMask));
}

void ZqPatch::render(int frames) noexcept
{
    updateSyncPartChain();
    m_assignments->blockCompleted();
    sendAsyncMidi();
    NodeArray* array = m_currentNodes.load(std::memory_order_acquire);
    for (int i = 0; array && i < array->count; ++i) {
        ZqPartChain* chain = array->nodes[static_cast<size_t>(i)].chain;
        if (!chain || !chain->part)
            break;
        chain->part->render(frames);
    }
}

void ZqPatch::renderPart(float** buffers, long frames, long& flags, long offset, ZqPartChain& chain) noexcept
{
    chain.part->render(buffers, buffers, frames, flags, offset);
}

void ZqPatch::renderOnePart(float** buffers, long frames, long& flags, long offset, ZqPartChainNode* node) noexcept
{
    ZqPartChain& chain = *node->chain;
    const bool muted = loadFlag(chain.muted);
    bool bypass = false;
    switch (chain.category) {
    case ZqPartChain::Instrument:
        if (loadFlag(chain.soloed)) {
            m_soloedThisBlock = true;
            __atomic_store_n(&m_soloedLastBlock, true, __ATOMIC_RELAXED);
            bypass = muted;
        } else {
            bypass = loadFlag(m_soloedLastBlock) || muted;
        }
        break;
    case ZqPartChain::Effect:
        bypass = m_bypassThisBlock || muted;
        break;
    default:
        bypass = muted;
        break;
    }
    if (bypass) {
        switch (chain.renderState) {
        case Active:
            chain.renderState = Fading;
            chain.fadeGain = 0.0f;
            fade(buffers, frames, flags, offset, chain, true);
            break;
        case Fading:
            fade(buffers, frames, flags, offset, chain, true);
            break;
        default:
            if (!(flags & kFlagInputsSilent))
                flags &= ~kFlagOutputSilent;
            if (chain.category == ZqPartChain::MidiEffect) {
                const int last = static_cast<int>(loadChildren(node->children));
                for (int j = 1; j <= last;) {
                    ZqPartChainNode* child = node + j;
                    if (!child->chain || !child->chain->part)
                        break;
                    renderOnePart(buffers, frames, flags, offset, child);
                    j += loadChildren(child->children) + 1;
                }
            } else if (chain.category == ZqPartChain::Container) {
                const int last = static_cast<int>(loadChildren(node->children));
                for (int j = 1; j <= last; ++j) {
                    const ZqPartChain* inner = node[j].chain;
                    if (!inner)
                        break;
                    if (loadFlag(inner->soloed))
                        m_soloedThisBlock = true;
                }
            }
            break;
        }
    } else {
        switch (chain.renderState) {
        case Active:
            renderPart(buffers, frames, flags, offset, chain);
            break;
        case Fading:
            fade(buffers, frames, flags, offset, chain, false);
            break;
        case BypassedAndReset:
            chain.fadeGain = chain.category == ZqPartChain::MidiEffect ? 0.0f : 1.0f;
            chain.renderState = Fading;
            fade(buffers, frames, flags, offset, chain, false);
            break;
        default:
            if (!(flags & kFlagInputsSilent))
                flags &= ~kFlagOutputSilent;
            break;
        }
    }
    if (!(flags & kFlagOutputSilent)) {
        flags &= ~kFlagInputsSilent;
        ++m_activeParts;
    }
}

void ZqPatch::fade(
    float** buffers, long frames, long& flags, long offset, ZqPartChain& chain, bool towardsBypass) noexcept
{
    float** dry = m_streamManager ? m_streamManager->getTempBuffers(ZqStreamManager::PartInput) : nullptr;
    const int before = layoutChannels(flags);
    const bool inputLive = !(flags & kFlagInputsSilent);
    if (dry) {
        for (int c = 0; c < before; ++c) {
            if (!dry[c])
                return;
            if (inputLive)
                std::copy(buffers[c] + offset, buffers[c] + offset + frames, dry[c] + offset);
            else
                std::fill(dry[c] + offset, dry[c] + offset + frames, 0.0f);
        }
    }
    renderPart(buffers, frames, flags, offset, chain);
    const float g0 = chain.fadeGain;
    float step = 0.0f;
    if (towardsBypass) {
        if (chain.category == ZqPartChain::MidiEffect) {
            chain.fadeGain = 1.0f;
            chain.renderState = Bypassed;
            m_partFinishedFading.store(true, std::memory_order_release);
            return;
        }
        step = g0 + m_rampStep * static_cast<float>(frames) >= 1.0f ? (1.0f - g0) / static_cast<float>(frames)
                                                                    : m_rampStep;
    } else {
        step = g0 - m_rampStep * static_cast<float>(frames) <= 0.0f ? -g0 / static_cast<float>(frames) : -m_rampStep;
    }
    const int after = layoutChannels(flags);
    if (dry) {
        for (int c = 0; c < before; ++c) {
            float* wet = buffers[c] + offset;
            const float* d = dry[c] + offset;
            for (long k = 0; k < frames; ++k)
                wet[k] += (d[k] - wet[k]) * (g0 + static_cast<float>(k) * step);
        }
    }
    for (int c = before; c < after; ++c) {
        float* wet = buffers[c] + offset;
        for (long k = 0; k < frames; ++k)
            wet[k] *= (1.0f - g0) - static_cast<float>(k) * step;
    }
    // The dry signal is heard while the fade lasts.
    if (inputLive)
        flags &= ~kFlagOutputSilent;
    const float reached = g0 + static_cast<float>(frames - 1) * step;
    if (towardsBypass) {
        chain.fadeGain = reached;
        if (reached > 0.999f) {
            chain.fadeGain = 1.0f;
            chain.renderState = Bypassed;
            m_partFinishedFading.store(true, std::memory_order_release);
        }
    } else {
        chain.fadeGain = std::max(0.0f, reached);
        if (reached < 0.001f) {
            chain.fadeGain = 0.0f;
            chain.renderState = Active;
        }
    }
}

void ZqPatch::idle()
{
    freeRetired();
    NodeArray* array = newest();
    if (m_partFinishedFading.exchange(false, std::memory_order_acq_rel)) {
        for (int i = 0; array && i < array->count; ++i) {
            ZqPartChain* chain = array->nodes[static_cast<size_t>(i)].chain;
            if (!chain || !chain->part)
                break;
            if (chain->renderState.load(std::memory_order_acquire) == Bypassed) {
                chain->part->reset(nullptr);
                // Only a part still bypassed is marked reset: the renderer may have woken it meanwhile.
                std::int32_t expected = Bypassed;
                (void)chain->renderState.compare_exchange_strong(expected, BypassedAndReset, std::memory_order_acq_rel);
            }
        }
    }
    for (int i = 0; array && i < array->count; ++i) {
        ZqPartChain* chain = array->nodes[static_cast<size_t>(i)].chain;
        if (!chain || !chain->part)
            break;
        chain->part->idle();
    }
    finishMidiLearn();
    finishDrumPadLearn();
    m_assignments->freeRetired();
    qkDSP::idle();
}

void ZqPatch::setMuteGroupLimit(int group, int limit) noexcept
{
    if (group >= 1 && group <= kMuteGroups)
        m_muteGroupLimits[static_cast<size_t>(group - 1)] = std::max(1, limit);
}

int ZqPatch::attachVoice(ZqVoice* voice, int muteGroup) noexcept
{
    if (!voice)
        return m_priority;
    if (muteGroup >= 1 && muteGroup <= kMuteGroups && m_voices) {
        int n = m_muteGroupLimits[static_cast<size_t>(muteGroup - 1)];
        for (ZqVoice* v = m_voices; v;) {
            ZqVoice* next = v->nextOfPatch;
            if (v->muteGroup == muteGroup && v->priority < ZqVoiceManager::MAX_PRIO) {
                if (n <= 1 && v->owner)
                    v->owner->killVoice(v, nullptr);
                --n;
            }
            v = next;
        }
    }
    voice->muteGroup = muteGroup;
    const int before = m_numVoices++;
    if (m_maxPolyphony > 0 && before >= m_maxPolyphony) {
        // The lowest-priority voice of the patch's own list (the newest of equals).
        ZqVoice* lowest = m_voices;
        for (ZqVoice* v = m_voices; v; v = v->nextOfPatch) {
            if (v->priority < lowest->priority)
                lowest = v;
        }
        if (lowest && lowest->owner)
            lowest->owner->killVoice(lowest, nullptr);
    }
    voice->nextOfPatch = m_voices;
    m_voices = voice;
    return m_priority;
}

void ZqPatch::detachVoice(ZqVoice* voice) noexcept
{
    for (ZqVoice** link = &m_voices; *link; link = &(*link)->nextOfPatch) {
        if (*link == voice) {
            *link = voice->nextOfPatch;
            voice->nextOfPatch = nullptr;
            --m_numVoices;
            return;
        }
    }
}
