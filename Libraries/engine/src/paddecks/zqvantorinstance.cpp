#include "engine/paddecks/zqvantorinstance.h"

#include "engine/preferences/locationcontrol.h"
#include "engine/zqvantorpathhandler.h"

#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqpatch.h"

#include "state/statemap.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

ZqVantorInstance::ZqVantorInstance(const ZqStreamInfo& streamInfo, int instanceNumber, LocationControl* locations,
    StateMap* map, const ZqPartFactory* factory)
    : ZqInstance(streamInfo, factory)
    // Its cue goes out as a copy: the instance's own output never changes.
    , ZqVantorChainBlock(true)
    , m_instanceNumber(instanceNumber)
    , m_locations(locations)
    , m_map(map)
    , m_connector(new ulvo::SyncInfoqkStreamInfoConnector)
{
    m_ownStream.setNumInputChannels(streamInfo.inputChannels);
    m_ownStream.setNumOutputChannels(streamInfo.outputChannels);
    m_ownStream.setTempo(kDefaultBpm);
    m_connector->localSyncInfo()->setBeatsPerMinute(kDefaultBpm);
    m_keyInfo.key = 0;
    publishHostSettings();
}

void ZqVantorInstance::setRecordQuantize(bool on) noexcept
{
    m_recordQuantize.store(on, std::memory_order_relaxed);
    m_hostSettingsChanged.store(true, std::memory_order_release);
}

void ZqVantorInstance::setDefaultNoteVelocity(int velocity) noexcept
{
    m_defaultVelocity.store(std::clamp(velocity, 0, 127), std::memory_order_relaxed);
    m_hostSettingsChanged.store(true, std::memory_order_release);
}

void ZqVantorInstance::publishHostSettings()
{
    m_hostSettingsChanged.store(false, std::memory_order_relaxed);
    const std::int32_t velocity = m_defaultVelocity.load(std::memory_order_relaxed);
    const char quantize = m_recordQuantize.load(std::memory_order_relaxed) ? 1 : 0;
    (void)hostAnswers().set(kDefaultVelocityId, &velocity, sizeof velocity);
    (void)hostAnswers().set(kRecordQuantizeId, &quantize, 1);
}

namespace
{
// Only its address is used: the pending receiver's "nothing waits".
char g_unchangedBypass;

// Drops the one count `receiver` holds (null is nothing).
void dropCount(ulvo::SideChainDsp* receiver)
{
    const ulvo::refptr<ulvo::SideChainDsp> adopted(receiver, false);
}
} // namespace

ZqVantorInstance::~ZqVantorInstance()
{
    ulvo::SideChainDsp* const pending = m_pendingBypass.exchange(nullptr, std::memory_order_acq_rel);
    if (pending != unchangedBypass())
        dropCount(pending);
    dropCount(m_retiredBypass.exchange(nullptr, std::memory_order_acq_rel));
    dropCount(std::exchange(m_bypass, nullptr));
}

ulvo::SideChainDsp* ZqVantorInstance::unchangedBypass() noexcept
{
    return reinterpret_cast<ulvo::SideChainDsp*>(&g_unchangedBypass);
}

void ZqVantorInstance::setFxBypassReceiver(ulvo::SideChainDsp* receiver)
{
    releaseRetiredBypass();
    m_bypassSet = receiver;
    ulvo::refptr<ulvo::SideChainDsp> next(receiver);
    ulvo::SideChainDsp* const unseen = m_pendingBypass.exchange(next.detach(), std::memory_order_acq_rel);
    // One no block took: nothing sends to it.
    if (unseen != unchangedBypass())
        dropCount(unseen);
}

void ZqVantorInstance::takePendingBypass() noexcept
{
    // One change a time: the one left before waits to be released first.
    if (m_retiredBypass.load(std::memory_order_acquire))
        return;
    ulvo::SideChainDsp* const pending = m_pendingBypass.exchange(unchangedBypass(), std::memory_order_acq_rel);
    if (pending == unchangedBypass())
        return;
    ulvo::SideChainDsp* const left = std::exchange(m_bypass, pending);
    // Released by the control side once this block's uses of it are done.
    if (left)
        m_retiredBypass.store(left, std::memory_order_release);
}

void ZqVantorInstance::releaseRetiredBypass()
{
    dropCount(m_retiredBypass.exchange(nullptr, std::memory_order_acq_rel));
}

void ZqVantorInstance::setZqPatch(ZqPatch* patch)
{
    m_patch = patch;
    ZqContent* const content = patch ? patch->getContent() : nullptr;
    auto* const handler = content ? dynamic_cast<ZqVantorPathHandler*>(content->getPathHandler()) : nullptr;
    if (!handler)
        return;
    handler->setStateMap(m_map.get());
    const QDir folder = locationDirectory(m_map.get(), QLatin1String(kSampleMetaDataLocation));
    if (!folder.path().isEmpty() && folder.path() != QLatin1String(".") && !folder.exists())
        QDir().mkpath(folder.path());
}

bool ZqVantorInstance::resetBlock(qkStreamInfo* info)
{
    if (info) {
        m_ownStream.setSampleRate(info->getSampleRate());
        m_ownStream.setMaxFrames(info->getMaxFrames());
        setBufferSize(info->getMaxFrames());
        ZqInstance::reset(&m_ownStream);
    }
    return ZqVantorChainBlock::resetBlock(info);
}

double ZqVantorInstance::tempo() const
{
    return m_connector->localSyncInfo()->getBeatsPerMinute();
}

void ZqVantorInstance::requestMasterSyncInfo(const ulvo::refptr<ulvo::SyncInfo>& info)
{
    m_connector->setTempoIfNeeded(beatsPerMinute());
    m_connector->syncExternalFromLocalSyncInfo(info);
}

void ZqVantorInstance::resetPhaseTo(const double& beat)
{
    m_phaseResetBeat = beat;
    m_phaseResetPending = true;
}

void ZqVantorInstance::sync(const ulvo::refptr<ulvo::SyncInfo>& info, bool isMaster, int numSamples)
{
    if (!info)
        return;
    if (m_phaseResetPending) {
        info->setCurrentBeat(m_phaseResetBeat);
        m_connector->localSyncInfo()->setCurrentBeat(m_phaseResetBeat);
        m_phaseResetPending = false;
    }
    if (!isMaster) {
        m_connector->syncLocalFromExternalSyncInfo(info);
        setBeatsPerMinute(m_connector->localSyncInfo()->getBeatsPerMinute());
    }
    // Before the first reset there is no rate to follow the beat with.
    if (m_ownStream.getSampleRate() > 0.0f) {
        m_connector->updateStreamInfoFromSyncInfoAndResyncIfNeeded(
            info, syncMode(), &m_ownStream, static_cast<ulvo::Dsp*>(this), numSamples);
        m_streamBpm.store(m_ownStream.getBeatsPerMinute(), std::memory_order_release);
    }
}

void ZqVantorInstance::resync(long flags, double beatOffset)
{
    ZqInstance::resync(flags, beatOffset);
}

void ZqVantorInstance::repitch()
{
    ZqInstance::repitch();
}

void ZqVantorInstance::parameterChanged(ulvoPlugin::IDSPInterface*, long, float)
{
    throw std::runtime_error(kNotImplemented);
}

void ZqVantorInstance::parameterDisplayChanged(ulvoPlugin::IDSPInterface*, long)
{
    throw std::runtime_error(kNotImplemented);
}

bool ZqVantorInstance::isPlaying() const
{
    const ZqVantorInstanceCallback* callback = m_callback.load(std::memory_order_acquire);
    return callback && callback->zqIsPlaying();
}

void ZqVantorInstance::postAudioSync(const ulvo::refptr<ulvo::SyncInfo>&, bool, int numSamples)
{
    m_connector->updateLocalSyncInfo(numSamples, &m_ownStream);
}

void ZqVantorInstance::setBufferSize(int frames)
{
    const int size = frames > 0 ? frames : 0;
    for (FloatBuffer& channel : m_render) {
        channel.reset(static_cast<std::size_t>(size));
        channel.clear();
    }
    m_renderFrames = size;
    // A larger block than the patches were prepared for: prepared again here, off the audio thread.
    if (size > m_ownStream.getMaxFrames() && m_ownStream.getSampleRate() > 0.0f && getStreamInfo()) {
        m_ownStream.setMaxFrames(size);
        ZqInstance::reset(&m_ownStream);
    }
}

void ZqVantorInstance::audio(
    unsigned int, float**, unsigned int, float** out, unsigned int frames, long& status, long offset) noexcept
{
    takePendingBypass();
    // The patch's own buffers hold what the last reset gave its stream, whatever
    // the render channels were sized to since.
    const int maximum = std::min(m_renderFrames, m_ownStream.getMaxFrames());
    if (maximum <= 0 || frames > static_cast<unsigned int>(maximum)) {
        m_refusedFrames.store(frames, std::memory_order_relaxed);
        m_blockRefused.store(true, std::memory_order_release);
        return;
    }
    applyPendingKey();
    std::array<float*, kRenderChannels> channels {};
    for (int c = 0; c < kRenderChannels; ++c) {
        m_render[static_cast<size_t>(c)].clear(frames);
        channels[static_cast<size_t>(c)] = m_render[static_cast<size_t>(c)].data();
    }
    long renderFlags = 0;
    ZqInstance::render(channels.data(), channels.data(), static_cast<long>(frames), renderFlags, 0);

    if (out && out[0] && out[1]) {
        float* left = out[0] + offset;
        float* right = out[1] + offset;
        for (unsigned int i = 0; i < frames; ++i) {
            left[i] += channels[0][i];
            right[i] += channels[1][i];
        }
    }
    if (ulvo::SideChainDsp* bypass = m_bypass)
        bypass->sidechainAudio(2, channels.data() + 2, frames, 0, status, offset);
    if (ulvo::SideChainDsp* sideChain = receiver())
        sideChain->sidechainAudio(2, channels.data() + 4, frames, 0, status, offset);
}

void ZqVantorInstance::idle()
{
    if (m_hostSettingsChanged.load(std::memory_order_acquire))
        publishHostSettings();
    ZqInstance::idle();
    releaseRetiredBypass();
    if (m_blockRefused.load(std::memory_order_acquire) && !m_refusalWarned) {
        m_refusalWarned = true;
        qWarning().noquote() << "Sound-engine instance" << m_instanceNumber << "got a block of"
                             << m_refusedFrames.load(std::memory_order_relaxed)
                             << "frames before its reset or above its maximum; it renders silence";
    }
}

void ZqVantorInstance::setKeyInfo(const ulvo::SyncInfo::KeyInfo& info)
{
    const bool changed = info.key != m_keyInfo.key || info.chord != m_keyInfo.chord
        || !(info.ratio == m_keyInfo.ratio); // NaN never equals
    m_keyInfo = info;
    if (!changed)
        return;
    m_keySequence.fetch_add(1, std::memory_order_acq_rel);
    m_publishedKey.store(info.key, std::memory_order_relaxed);
    m_publishedChord.store(info.chord, std::memory_order_relaxed);
    m_publishedRatio.store(info.ratio, std::memory_order_relaxed);
    m_keySequence.fetch_add(1, std::memory_order_release);
    m_keyChanged.store(true, std::memory_order_release);
}

void ZqVantorInstance::applyPendingKey() noexcept
{
    if (!m_keyChanged.exchange(false, std::memory_order_acq_rel))
        return;
    const unsigned int before = m_keySequence.load(std::memory_order_acquire);
    const int key = m_publishedKey.load(std::memory_order_relaxed);
    const int chord = m_publishedChord.load(std::memory_order_relaxed);
    const double ratio = m_publishedRatio.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((before & 1u) != 0 || m_keySequence.load(std::memory_order_relaxed) != before) {
        // Caught mid-write: the next block takes the finished one.
        m_keyChanged.store(true, std::memory_order_relaxed);
        return;
    }
    m_ownStream.setKey(static_cast<qkStreamInfo::StreamKey>(key));
    m_ownStream.setChord(static_cast<qkStreamInfo::StreamChord>(chord));
    m_ownStream.setTuningCorrection(ratio);
    ZqInstance::repitch();
}

bool ZqVantorInstance::setData(long id, const void* data, long size)
{
    if (id == kPlayId || id == kStopId) {
        if (m_sequencer)
            (void)m_sequencer->setData(id == kPlayId ? 0x706C6179 /* 'play' */ : 0x73746F70 /* 'stop' */, nullptr, 0);
        return true;
    }
    return ZqInstance::setData(id, data, size);
}

double ZqVantorInstance::getCurrentBeat()
{
    if (!m_sequencer)
        return 0.0;
    long size = 0;
    const char* data = m_sequencer->getData(0x63725073 /* 'crPs' */, size);
    if (!data || size != static_cast<long>(sizeof(float)))
        return 0.0;
    float position = 0.0f;
    std::memcpy(&position, data, sizeof position);
    return static_cast<double>(std::fmod(position, 4.0f));
}

bool ZqVantorInstance::playPending() const
{
    if (!m_sequencer)
        return false;
    long size = 0;
    const char* data = m_sequencer->getData(0x7064706C /* 'pdpl' */, size);
    return data && size == 1 && data[0] != 0;
}

bool ZqVantorInstance::getPlayingState() const
{
    return m_sequencer && m_sequencer->getParameter(0) > 0.0f;
}
