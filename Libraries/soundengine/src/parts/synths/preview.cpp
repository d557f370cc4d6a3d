#include "soundengine/parts/synths/preview.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqstreammanager.h"
#include "soundengine/parts/synths/sliceplayer.h"
#include "soundengine/parts/synths/stretcher.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr std::int32_t kText = qkFourCC("text");
// The note the stretcher plays a file at its own pitch from, and the slice player's preview note.
constexpr int kStretcherNote = 60;
constexpr int kSlicePlayerPreviewNote = 46;
// The duck's floor and its one-pole step per frame (× 1 / sample rate).
constexpr float kDuckFloor = 1e-6f;
constexpr float kDuckRate = 32.0f;
// Longest path taken from setData.
constexpr long kMostPathBytes = 4096;

const qkParameterInfo* parameterTable()
{
    static const qkParameterTypeString play { "Stop|Play", -1 };
    static const qkParameterTypeInt pitch { -12, 12, "Semi" };
    static const qkParameterTypedB level { 12.0f, "%+.1f", "-Inf", -100.0f, "dB" };
    static const qkParameterTypeOnOff onOff;
    static const qkParameterTypeInt out { 1, 32, "" };
    static const qkParameterInfo table[Preview::kParameters] = {
        qkParameterInfo::withDisplay("Play", "Play", 0.0f, &play),
        qkParameterInfo::withDisplay("Pitch", "Pitch", 0.5f, &pitch),
        qkParameterInfo::withDisplay("Level", "Level", 0.5f, &level),
        qkParameterInfo::withDisplay("Sync", "Sync", 1.0f, &onOff),
        qkParameterInfo::withDisplay("Duck", "Duck", 0.0f, &onOff),
        qkParameterInfo::withDisplay("Out", "Output", 0.0f, &out),
        qkParameterInfo(6, "Content", kText, 0.0f, nullptr, nullptr, nullptr, 0),
    };
    return table;
}

void sendNoteOff(qkDSP& player, int note) noexcept
{
    unsigned char message[52] = { 0x80, static_cast<unsigned char>(note), 64 };
    (void)player.midi(message);
}

void sendNoteOn(qkDSP& player, int note) noexcept
{
    const ZqNoteOn record = ZqNoteOn::fromMidi(note, 100); // status 0x10, gain 1, nothing else
    unsigned char message[52] = {};
    std::memcpy(message, record.bytes(), sizeof record);
    (void)player.midi(message);
}

} // namespace

bool Preview::isRexPath(const std::string& path) noexcept
{
    if (path.size() < 5)
        return false;
    const std::string tail = path.substr(path.size() - 4);
    return tail == ".rx2" || tail == ".rex" || tail == ".REX" || tail == ".RX2";
}

Preview::Preview(
    qkDSP_Parent* parent, qkStreamInfo* info, ZqStreamManager* streams, ZqVoiceManager* voices, ZqContent* content)
    : qkDSP(parent, info)
{
    initParams(parameterTable(), kPublicParameters, kParameters);
    ZqPatch* patch = ZqPatch::getZqPatch(parent);
    m_streams = patch && patch->getStreamManager() ? patch->getStreamManager() : streams;
    // This part is their parent: they reach the patch through getData below.
    m_stretcher = std::make_unique<Stretcher>(this, info, voices, content);
    m_slicePlayer = std::make_unique<SlicePlayer>(this, info, voices, content);
    m_stretcher->setPreviewLoad(true);
    m_slicePlayer->setPreviewLoad(true);
    reset(info);
}

Preview::~Preview() = default;

void Preview::parameterChanged(qkDSP* child, long index, float value)
{
    if (child == m_stretcher.get() || child == m_slicePlayer.get())
        child->setParameter(index, value);
}

void Preview::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    const float v = getParameter(index);
    switch (index) {
    case kPlay:
        m_startPending.store(false);
        m_request.store(v >= 0.5f);
        break;
    case kPitch:
        // The inner players' ±24 semitones, used as ±12.
        m_stretcher->setParameter(Stretcher::kPitch, 0.5f * v + 0.25f);
        m_slicePlayer->setParameter(SlicePlayer::kPitch, 0.5f * v + 0.25f);
        break;
    case kLevel:
        m_stretcher->setParameter(Stretcher::kLevel, v);
        m_slicePlayer->setParameter(SlicePlayer::kLevel, v);
        break;
    case kSync: {
        const bool sync = v >= 0.5f;
        m_sync.store(sync);
        m_stretcher->setParameter(Stretcher::kTempoSync, sync ? 1.0f : 0.0f);
        m_stretcher->setParameter(Stretcher::kMode, sync ? 0.0f : 1.0f); // Polyphonic, else Varispeed
        m_slicePlayer->setParameter(SlicePlayer::kPreviewInSync, sync ? 1.0f : 0.0f);
        break;
    }
    case kDuck:
        m_duck.store(v >= 0.5f);
        break;
    case kOut: {
        const qkParameterType* type = parameterTable()[kOut].type;
        m_outputPair.store(std::clamp(type->value2int(v) - 1, 0, ZqStreamManager::kOutputBuses - 1));
        break;
    }
    default:
        break;
    }
}

bool Preview::setData(long id, const void* data, long length)
{
    switch (id) {
    case kContent: {
        if (!data || length <= 0)
            return false;
        const char* text = static_cast<const char*>(data);
        const std::string path(text, strnlen(text, static_cast<std::size_t>(std::min(length, kMostPathBytes))));
        setParameter(kPlay, 0.0f);
        m_startPending.store(true);
        const bool rex = isRexPath(path);
        if (path.empty() || path != m_path) {
            // A path that fails is not kept: the same text given again retries.
            m_path.clear();
            m_rex.store(false);
            const long bytes = static_cast<long>(path.size()) + 1;
            const bool loaded = rex ? m_slicePlayer->setData(SlicePlayer::kContent, path.c_str(), bytes)
                                    : m_stretcher->setData(Stretcher::kContent, path.c_str(), bytes);
            if (!loaded) {
                m_startPending.store(false);
                return false;
            }
            if (rex)
                m_slicePlayer->setParameter(SlicePlayer::kUseRootNote, 1.0f);
            m_path = path;
            m_rex.store(rex);
        }
        // Every load stops first, so the current path starts again from its beginning.
        m_restarts.fetch_add(1);
        if (m_startPending.load())
            setParameter(kPlay, 1.0f);
        return true;
    }
    case kUnsharedLoads:
        m_stretcher->setSharedLoad(false);
        return true;
    default:
        return qkDSP::setData(id, data, length);
    }
}

const char* Preview::getData(long id, long& length)
{
    length = 0;
    switch (id) {
    case ZqPatch::kPatchPointerId:
        // The inner players find the patch through their parent.
        return getParent() ? getParent()->getData(id, length) : nullptr;
    case kInfoText:
        return rex() ? m_slicePlayer->getData(SlicePlayer::kContentInfo, length)
                     : m_stretcher->getData(Stretcher::kContentInfo, length);
    case kPlaying: {
        bool on = false;
        if (rex()) {
            on = m_slicePlayer->lastStartedSlice() >= 0;
        } else {
            long viewLength = 0;
            const char* view = m_stretcher->getData(Stretcher::kViewData, viewLength);
            on = view && m_stretcher->view().position >= 0.0;
        }
        m_playingAnswer = on ? 1 : 0;
        length = 1;
        return reinterpret_cast<const char*>(&m_playingAnswer);
    }
    default:
        return qkDSP::getData(id, length);
    }
}

void Preview::reset(qkStreamInfo* info)
{
    qkDSP::reset(info);
    m_stretcher->reset(info);
    m_slicePlayer->reset(info);
    const qkStreamInfo* stream = getStreamInfo();
    m_sampleRate = stream && stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
    qkDSP::setParameter(kPlay, 0.0f);
    m_request.store(false);
    m_playing.store(false);
    m_seenRestarts = m_restarts.load();
    m_duckGain = 1.0f;
    for (long i = 0; i < kPublicParameters; ++i)
        setParameter(i, getParameter(i));
}

void Preview::resync(long flags, double beat)
{
    m_stretcher->resync(flags, beat);
    m_slicePlayer->resync(flags, beat);
}

void Preview::startOrStop(bool play) noexcept
{
    m_playing.store(play);
    sendNoteOff(*m_slicePlayer, kSlicePlayerPreviewNote);
    sendNoteOff(*m_stretcher, kStretcherNote);
    if (!play)
        return;
    if (rex())
        sendNoteOn(*m_slicePlayer, kSlicePlayerPreviewNote);
    else
        sendNoteOn(*m_stretcher, kStretcherNote);
}

void Preview::render(float**, float** outputs, long frames, long&, long offset)
{
    if (frames <= 0 || offset < 0)
        return;
    const qkStreamInfo* stream = getStreamInfo();
    long bar = m_previousBar + 1; // without a running transport every block is a new bar
    if (stream && stream->isTransportRunning() && stream->getBeatsPerBar() > 0.0) {
        const double bars = (stream->getCurrentBeat() - stream->getReferenceBeat()) / stream->getBeatsPerBar();
        if (std::isfinite(bars))
            bar = static_cast<long>(std::floor(std::clamp(bars, -1e15, 1e15)));
    }
    if (const unsigned restarts = m_restarts.load(); restarts != m_seenRestarts) {
        m_seenRestarts = restarts;
        if (m_playing.load())
            startOrStop(false);
    }
    const bool request = m_request.load();
    if (request != m_playing.load() && (!request || !m_sync.load() || bar != m_previousBar))
        startOrStop(request); // starting waits for a bar line while synchronised; stopping never waits
    m_previousBar = bar;

    const bool playingNow = m_playing.load();
    if (m_duck.load() && (playingNow || m_duckGain < 1.0f) && outputs && outputs[0] && outputs[1]) {
        const float target = playingNow ? kDuckFloor : 1.0f;
        const float k = kDuckRate / m_sampleRate;
        float g = m_duckGain;
        for (long i = offset; i < offset + frames; ++i) {
            g += (target - g) * k;
            if (!playingNow && g > 0.99f)
                g = 1.0f;
            outputs[0][i] *= g;
            outputs[1][i] *= g;
        }
        m_duckGain = g;
    }

    float** pair = !m_streams                ? outputs
        : ZqPatch::busesOpenFor(getParent()) ? m_streams->getOutputBuffers(m_outputPair.load(), 2)
                                             : nullptr;
    if (!pair || !pair[0] || !pair[1])
        return;
    long innerFlags = 0;
    m_stretcher->render(pair, pair, frames, innerFlags, offset);
    innerFlags = 0;
    m_slicePlayer->render(pair, pair, frames, innerFlags, offset);
}
