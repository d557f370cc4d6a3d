#include "soundengine/parts/dj/djstretcher.h"

#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/analysis/waveformoverview.h"
#include "soundengine/dsp/voice/envelope.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/dj/padanalysiscache.h"
#include "soundengine/parts/dj/padreader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr long kFourCCRelocate = qkFourCC("Zqsr");
constexpr long kFourCCRelocateDrop = qkFourCC("Zqsd");
constexpr long kFourCCKillVoices = qkFourCC("Zqzz");
constexpr long kFourCCMissing = qkFourCC("Zqms");
constexpr long kFourCCLoaded = qkFourCC("Zqls");
constexpr long kFourCCPlayPending = qkFourCC("pdpl");

const qkParameterType& choice(int list)
{
    static const qkParameterTypeString lists[] = {
        { "Deck|1/16|1/8|1/4|Bar", -1 },
        { "Off|Deck|1/16|1/8|1/4|Bar", -1 },
        { "Jump In|From Start", -1 },
        { "Stop Immediately|Stop Quantized|Play To End", -1 },
        { "One-Shot|Looped", -1 },
        { "Repitch|ElastiquePro|Drum/Perc|Solo/Vocals", -1 },
        { "Polyphonic|Monophonic|Vocoder|Cyclic|Varispeed", -1 },
        { "LP|BP|HP|EQ", -1 },
        { "0|1|2|3|4|5|6|7|8|9|10|Alt|Rnd", -1 },
        { "1/4|Bar", -1 },
    };
    return lists[list - 1];
}

struct Types {
    qkParameterTypeInt play { 0, 127 };
    qkParameterTypeOnOff onOff;
    qkParameterTypeBiSquared pitch { 24.0f, "semi", "%+.2f" };
    qkParameterTypeInt bendRange { 0, 12, "semi" };
    qkParameterTypePercent percent { "%.0f" };
    qkParameterTypeFloat speed { 0.0f, 200.0f, "%.1f", "%" };
    qkParameterTypeSquared window { 1.0f, 97.0f, "%.2f", "ms" };
    qkParameterTypeFloat formant { -12.0f, 12.0f, "%+.2f", "" };
    qkParameterTypeBiPercent biPercent { "%+.0f" };
    qkParameterTypeExp cutoff { 20.0f, 40000.0f, "%.0f", "Hz" };
    qkParameterTypeSquared hold { 0.0f, 500.0f, "%.1f", "ms" };
    qkParameterTypedB level { 12.0f, "%+.1f", "-Inf", -100.0f, "dB" };
    qkParameterTypeFloat tempo { 0.0f, 1000.0f, "%.2f", "bpm" };
    qkParameterTypeFloat bars { 0.0f, 64.0f, "%.2f", "Bars" };
    qkParameterTypeFloat length { 0.0f, 1000.0f, "%.2f", "Sec" };
};

const Types& types()
{
    static const Types t;
    return t;
}

const std::vector<qkParameterInfo>& parameterTable()
{
    static const std::vector<qkParameterInfo> table = [] {
        const Types& t = types();
        const qkParameterType* envTime = &EnvelopeParams::P_Time();
        const qkParameterType* envTimeX = &EnvelopeParams::P_TimeX();
        struct Row {
            const char* key;
            const char* label;
            const qkParameterType* type;
            float value;
            int flags;
        };
        const Row rows[] = {
            { "Play", "Play", &t.play, 0.0f, 0 },
            { "Running", "Running", &t.onOff, 0.0f, 0 },
            { "TempoSync", "Tempo Sync", &t.onOff, 1.0f, 0 },
            { "BeatAlign", "Beat Alignment", &choice(1), 0.667f, 0 },
            { "OneShotQuant", "Oneshot Quantize", &choice(2), 0.0f, 0 },
            { "StartMode", "Start Mode", &choice(3), 0.0f, 0 },
            { "StopMode", "StopMode", &choice(4), 0.5f, 0 },
            { "LoopMode", "Play Mode", &choice(5), 1.0f, 0 },
            { "UserMode", "Mode", &choice(6), 0.5f, 3 },
            { "Pitch", "Pitch", &t.pitch, 0.5f, 0 },
            { "BendRange", "Pitch Bend Range", &t.bendRange, 1.0f, 0 },
            { "GrooveDepth", "Groove Depth", &t.percent, 1.0f, 0 },
            { "Speed", "Speed", &t.speed, 0.5f, 0 },
            { "Window", "Grain Size", &t.window, 0.67f, 0 },
            { "Transients", "Keep Transients", &t.percent, 0.75f, 0 },
            { "Random", "Random", &t.percent, 0.0f, 0 },
            { "Formant", "Formant", &t.formant, 0.5f, 0 },
            { "KeyFormant", "Formant Keyscale", &t.biPercent, 1.0f, 0 },
            { "Start", "Start", &t.percent, 0.0f, 0 },
            { "Mode", "Mode", &choice(7), 0.0f, 0 },
            { "FiltOn", "Filter", &t.onOff, 0.0f, 0 },
            { "FiltMode", "Filter Mode", &choice(8), 0.0f, 2 },
            { "Cutoff", "Cutoff", &t.cutoff, 1.0f, 0 },
            { "Reso", "Resonance", &t.percent, 0.1f, 0 },
            { "FiltAttack", "Filter Attack", envTime, 0.0f, 0 },
            { "FiltHold", "Filter Hold", &t.hold, 0.0f, 0 },
            { "FiltDecay", "Filter Decay", envTimeX, 1.0f, 0 },
            { "FiltSustain", "Filter Sustain", &t.percent, 0.0f, 0 },
            { "FiltRelease", "Filter Release", envTimeX, 0.5f, 0 },
            { "FiltEnvDepth", "Filter Env Depth", &t.biPercent, 0.5f, 0 },
            { "FiltEnvVel", "Filter Env Vel Sens", &t.percent, 0.0f, 0 },
            { "FiltKey", "Filter Keytrack", &t.percent, 1.0f, 0 },
            { "Attack", "Attack", envTime, 0.0f, 0 },
            { "Hold", "Hold", &t.hold, 0.0f, 0 },
            { "Decay", "Decay", envTimeX, 1.0f, 0 },
            { "Sustain", "Sustain", &t.percent, 1.0f, 0 },
            { "Release", "Release", envTimeX, 0.01f, 0 },
            { "Level", "Level", &t.level, 0.70794576f, 0 },
            { "Silent", "Silent", &t.onOff, 0.0f, 0 },
            { "VelSens", "Vel Sens", &t.onOff, 0.0f, 0 },
            { "KeyPan", "Key Pan", &choice(9), 0.0f, 0 },
            { "PlayPos", "Playing Position", &t.percent, 0.0f, 0 },
            { "GlobalQuant", "Deck Beat Align", &choice(10), 1.0f, 0 },
            { "Test", "Test", &t.percent, 0.0f, 0 },
            { "ContentInfo", nullptr, nullptr, 0.0f, 0 },
            { "Content", nullptr, nullptr, 0.0f, 0 },
            { "ViewData", nullptr, nullptr, 0.0f, 0 },
            { "LevelCurve", nullptr, nullptr, 0.0f, 0 },
            { "PanCurve", nullptr, nullptr, 0.0f, 0 },
            { "Tempo", "Tempo", &t.tempo, 0.12f, 3 },
            { "BarLength", "BarLength", &t.bars, 0.015625f, 3 },
            { "Length", "Length", &t.length, 0.0f, 3 },
        };
        std::vector<qkParameterInfo> out;
        std::int32_t index = 0;
        for (const Row& r : rows) {
            out.emplace_back(index, r.key, 0, r.value, r.label, r.type, nullptr, r.flags);
            ++index;
        }
        return out;
    }();
    return table;
}

double readDouble(const char* bytes, bool reversed)
{
    char copy[8];
    std::memcpy(copy, bytes, 8);
    if (reversed)
        std::reverse(copy, copy + 8);
    double value = 0.0;
    std::memcpy(&value, copy, 8);
    return value;
}

float semitoneRatio(float semitones) noexcept
{
    return std::exp(semitones * DJPad::kLnSemi);
}

} // namespace

DJStretcher::DJStretcher(qkDSP_Parent* parent, qkStreamInfo* info)
    : qkDSP(parent, info)
    , m_patch(ZqPatch::getZqPatch(parent))
    , m_regionBlock(kRegionBlockBytes, 0)
    , m_kit(std::make_unique<PadStretchKit>())
{
    if (info && info->getSampleRate() > 0.0f)
        m_samplePeriod = 1.0 / info->getSampleRate();
    const auto& table = parameterTable();
    initParams(table.data(), kPublicParameters, kParameters);
    for (long i = 0; i < kPublicParameters; ++i)
        if (i != kPlay)
            apply(i, getParameter(i));
    apply(kTempo, getParameter(kTempo));
    if (info)
        m_samplePeriod = 1.0 / info->getSampleRate();
}

DJStretcher::~DJStretcher()
{
    m_unloadQueue.add(m_sample);
    m_sample = nullptr;
    m_unloadQueue.clear();
}

ZqContent* DJStretcher::content() const noexcept
{
    return m_patch ? m_patch->getContent() : nullptr;
}

int DJStretcher::choiceIndex(long index, int items) const noexcept
{
    return std::clamp(static_cast<int>(getParameter(index) * static_cast<float>(items - 1) + 0.5f), 0, items - 1);
}

double DJStretcher::sampleSeconds() const noexcept
{
    return m_sample && m_sample->sampleRate > 0.0f ? m_sample->frames / static_cast<double>(m_sample->sampleRate) : 0.0;
}

// ---- parameters

void DJStretcher::setParameter(long index, float value)
{
    if (index == kPlay) {
        playRequest(value);
        return;
    }
    qkDSP::setParameter(index, value);
    apply(index, getParameter(index));
}

float DJStretcher::getParameter(long index) const
{
    if (index == kPlayPos) {
        const double position = m_voicePosition.load(std::memory_order_relaxed);
        const Sample* sample = m_sample;
        if (sample && sample->frames > 0 && m_playing.load(std::memory_order_relaxed) && position >= 0.0)
            return static_cast<float>(std::clamp(position / sample->frames, 0.0, 1.0));
        return 0.0f;
    }
    return qkDSP::getParameter(index);
}

void DJStretcher::apply(long index, float v)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kTempoSync:
        m_tempoSync.store(v >= 0.5f, relaxed);
        updateSpeed();
        break;
    case kBeatAlign:
        m_beatAlignIndex.store(v < 0.1f ? choiceIndex(kGlobalQuant, 2) + 2 : choiceIndex(kBeatAlign, 5) - 1, relaxed);
        break;
    case kOneShotQuant: {
        const int i = choiceIndex(kOneShotQuant, 6);
        m_oneShotQuantIndex.store(i == 0 ? 0 : i == 1 ? choiceIndex(kGlobalQuant, 2) + 3 : i - 1, relaxed);
        break;
    }
    case kStartMode:
        m_startFromStart.store(v > 0.5f, relaxed);
        break;
    case kStopMode:
        m_stopMode.store(choiceIndex(kStopMode, 3), relaxed);
        break;
    case kLoopMode:
        m_playMode.store(m_canLoop.load(relaxed) ? choiceIndex(kLoopMode, 2) : 0, relaxed);
        break;
    case kUserMode:
        applyUserMode(v);
        break;
    case kPitch:
        m_pitchSemitones.store(DJPad::pitchSemitones(v), relaxed);
        recalcPitch();
        updateSpeed();
        break;
    case kBendRange:
        m_bendRange.store(types().bendRange.value2int(v), relaxed);
        recalcPitch();
        break;
    case kSpeed:
        updateSpeed();
        break;
    case kWindow:
        m_invWindow.store(static_cast<float>(m_samplePeriod / (0.001 * types().window.value2float(v))), relaxed);
        break;
    case kTransients:
        m_transients.store(0.1f * v, relaxed);
        break;
    case kRandom:
        m_randomAmount.store(0.3465736f * v * v, relaxed);
        break;
    case kFormant:
        m_formant.store((2.0f * v - 1.0f) * DJPad::kLnOct, relaxed);
        break;
    case kKeyFormant:
        m_formantKeyscale.store((2.0f * v - 1.0f) * DJPad::kLnSemi, relaxed);
        break;
    case kMode: {
        const int mode = choiceIndex(kMode, 5);
        if (m_internalMode.exchange(mode, relaxed) != mode)
            m_restartRequest.store(true, relaxed);
        break;
    }
    case kLevel:
    case kSilent: {
        const float level = qkDSP::getParameter(kLevel);
        m_levelGain.store(qkDSP::getParameter(kSilent) > 0.5f ? 0.0f : 4.0f * level * level, relaxed);
        break;
    }
    case kKeyPan:
        m_keyPanIndex.store(choiceIndex(kKeyPan, 13), relaxed);
        break;
    case kGlobalQuant:
        apply(kBeatAlign, qkDSP::getParameter(kBeatAlign));
        apply(kOneShotQuant, qkDSP::getParameter(kOneShotQuant));
        break;
    case kTempo:
        applyTempo(v);
        break;
    case kBarLength:
        applyBarLength(v);
        break;
    default:
        break;
    }
}

void DJStretcher::applyUserMode(float v)
{
    m_drumMode.store(false, std::memory_order_relaxed);
    if (!getParent())
        return;
    const int mode = std::clamp(static_cast<int>(v * 3.0f + 0.5f), 0, 3);
    const bool elastique = mode == 1;
    const float internal[] = { 1.0f, 0.0f, 0.0f, 0.25f };
    const float window[] = { 0.67f, 0.33f, 0.33f, 0.67f };
    qkDSP::setParameter(kMode, internal[mode]);
    apply(kMode, internal[mode]);
    qkDSP::setParameter(kWindow, window[mode]);
    apply(kWindow, window[mode]);
    if (mode == 2)
        m_drumMode.store(true, std::memory_order_relaxed);
    if (m_elastiqueOn.exchange(elastique, std::memory_order_relaxed) != elastique) {
        m_restartRequest.store(true, std::memory_order_relaxed);
        m_kitRequest.store(true, std::memory_order_release);
    }
}

void DJStretcher::applyTempo(float v)
{
    if (v >= 0.03f && v <= 0.25f) {
        m_tempoRatio.store(0.001 / v, std::memory_order_relaxed);
        if (m_sample) {
            const double beats = DJPad::loopBeatsAtTempo(m_sample->frames, m_sample->sampleRate, 1000.0 * v);
            m_loopBeats.store(beats, std::memory_order_relaxed);
            storeParameter(kBarLength, static_cast<float>(beats / 256.0));
        }
        m_sixteenths = static_cast<float>(4.0 * m_loopBeats.load(std::memory_order_relaxed));
        ++m_changeCounter;
    }
    m_tempoChanged.store(true, std::memory_order_release);
}

void DJStretcher::applyBarLength(float v)
{
    const double beats = 256.0 * v;
    m_loopBeats.store(beats, std::memory_order_relaxed);
    if (m_sample) {
        const double bpm = DJPad::tempoOfLoop(beats, m_sample->frames, m_sample->sampleRate);
        if (bpm > 0.0) {
            m_tempoRatio.store(1.0 / bpm, std::memory_order_relaxed);
            storeParameter(kTempo, static_cast<float>(bpm / 1000.0));
        }
    }
    m_sixteenths = 1024.0f * v;
    ++m_changeCounter;
    m_tempoChanged.store(true, std::memory_order_release);
}

void DJStretcher::recalcPitch() noexcept
{
    m_totalPitch.store(m_bend.load(std::memory_order_relaxed) * static_cast<float>(m_bendRange.load())
            + m_pitchSemitones.load(std::memory_order_relaxed) + m_pitchOffset.load(std::memory_order_relaxed),
        std::memory_order_relaxed);
}

void DJStretcher::updateSpeed() noexcept
{
    double target = 2.0 * qkDSP::getParameter(kSpeed);
    qkStreamInfo* info = getStreamInfo();
    if (m_tempoSync.load(std::memory_order_relaxed))
        target = (info ? info->getBeatsPerMinute() : 120.0) * m_activeTempoRatio.load(std::memory_order_relaxed);
    if (target > 0.0 && target < 1000.0)
        m_speed.store(std::max(0.05, target), std::memory_order_relaxed);
    else if (target == 0.0)
        m_speed.store(0.05, std::memory_order_relaxed);
    m_noStretch.store(std::fabs(m_speed.load() - 1.0) < 0.001 && m_pitchSemitones.load() == 0.0f);
}

void DJStretcher::playRequest(float value)
{
    const int v = types().play.value2int(value);
    m_playValue.store(v, std::memory_order_relaxed);
    if (!m_sample) {
        qkDSP::setParameter(kPlay, 0.0f);
        return;
    }
    if (v > 0) {
        if (!m_playing.load(std::memory_order_relaxed)) {
            if (m_startFromStart.load(std::memory_order_relaxed)) {
                m_pendingStop.store(false);
                m_overrideFrames.store(-1);
                m_pendingStart.store(true, std::memory_order_release);
            } else {
                m_wantPlay.store(true, std::memory_order_release);
            }
        }
    } else if (!m_playing.load(std::memory_order_relaxed)) {
        m_pendingStart.store(false);
        m_pendingStop.store(false);
        m_wantPlay.store(false);
        m_overrideFrames.store(-1);
    } else if (m_stopMode.load(std::memory_order_relaxed) == 0) {
        m_pendingStart.store(false);
        m_pendingStop.store(false);
        m_overrideFrames.store(-1);
        m_wantPlay.store(false, std::memory_order_release);
    } else {
        m_pendingStart.store(false);
        m_pendingStop.store(true, std::memory_order_release);
    }
    qkDSP::setParameter(kPlay, value);
}

float DJStretcher::nextPanOffset() noexcept
{
    const int index = m_keyPanIndex.load(std::memory_order_relaxed);
    if (index == 11) {
        m_keyPanSign = -m_keyPanSign;
        return m_keyPanSign;
    }
    if (index == 12) {
        // xorshift32 on an atomic word: lock-free, no allocation.
        std::uint32_t x = m_randomState.load(std::memory_order_relaxed);
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        m_randomState.store(x, std::memory_order_relaxed);
        return static_cast<float>(x) / 4294967296.0f - 0.5f;
    }
    return 0.0f; // the pad's key is 60: key tracking gives no offset
}

// ---- data blocks

bool DJStretcher::setData(long id, const void* data, long length)
{
    const char* bytes = static_cast<const char*>(data);
    switch (id) {
    case kContentInfo:
        m_infoText = bytes && length > 0 ? std::string(bytes, strnlen(bytes, static_cast<std::size_t>(length))) : "";
        return true;
    case kContent:
        return load(bytes, length, false) != 0;
    case kIdLoadFromFile:
        return load(bytes, length, true) != 0;
    case kViewData:
        return setRegionBlock(data, length);
    case kIdResetView:
        m_viewStart = 0.0;
        m_viewEnd = 1.0;
        return true;
    case kIdStart:
        if (length == 4 && data) {
            std::int32_t value = 0;
            std::memcpy(&value, data, 4);
            m_playValue.store(value);
        }
        m_explicitStart.store(true, std::memory_order_release);
        return true;
    case kIdKillAll:
        m_killAllRequest.store(true, std::memory_order_release);
        return true;
    case kIdStop:
        if (m_playing.load())
            m_wantPlay.store(false, std::memory_order_release);
        storeParameter(kPlay, 0.0f);
        return false;
    case kIdStopAt:
        if (!m_playing.load()) {
            m_wantPlay.store(false);
            m_pendingStart.store(false);
            m_pendingStop.store(false);
            m_overrideFrames.store(-1);
        } else if (length == 4 && data) {
            std::int32_t frames = 0;
            std::memcpy(&frames, data, 4);
            m_overrideFrames.store(frames);
            m_pendingStop.store(true, std::memory_order_release);
        }
        return false;
    case kIdDropStart:
        m_pendingStart.store(false);
        if (!m_playing.load())
            m_wantPlay.store(false);
        return false;
    case kFourCCRelocate:
    case kFourCCRelocateDrop:
        if (!data || length < static_cast<long>(sizeof(ZqContent::SampleToRelocate)))
            return false;
        return relocate(static_cast<const ZqContent::SampleToRelocate*>(data), id == kFourCCRelocate);
    case kFourCCKillVoices:
        m_killVoicesRequest.store(true, std::memory_order_release);
        return false;
    default:
        return false;
    }
}

const char* DJStretcher::getData(long id, long& length)
{
    length = 0;
    const auto text = [&length](const std::string& s) -> const char* {
        if (s.empty())
            return nullptr;
        length = static_cast<long>(s.size() + 1);
        return s.c_str();
    };
    const auto name = [&length](const Sample* sample) -> const char* {
        if (!sample || !sample->name())
            return nullptr;
        length = static_cast<long>(std::strlen(sample->name()) + 1);
        return sample->name();
    };
    const auto byte = [this, &length](bool value) {
        m_byteReply = value ? 1 : 0;
        length = 1;
        return &m_byteReply;
    };
    switch (id) {
    case kContentInfo:
        return text(m_infoText);
    case kContent:
        if (!m_pendingPath.empty())
            return text(m_pendingPath);
        return name(m_sample);
    case kViewData:
        fillRegionBlock();
        length = kRegionBlockBytes;
        return m_regionBlock.data();
    case kIdLoopBeats:
        m_loopBeatsReply = m_loopBeats.load();
        length = 8;
        return reinterpret_cast<const char*>(&m_loopBeatsReply);
    case kIdSixteenths:
        length = 4;
        return reinterpret_cast<const char*>(&m_sixteenths);
    case kIdOverview: {
        if (!m_sample)
            return nullptr;
        if (!m_sample->waveformOverview())
            m_sample->addWaveformOverview(std::make_unique<WaveformOverview>(
                m_sample->data(), m_sample->bits, m_sample->channels, m_sample->frames));
        length = 8;
        return reinterpret_cast<const char*>(m_sample->waveformOverview());
    }
    case kIdFramesToStart: {
        double frames = -1.0;
        if (m_pendingStart.load() && !m_pendingStop.load())
            frames = std::max(0.0, framesToPlayChange(false));
        else if (m_wantPlay.load() && !m_playing.load())
            frames = 0.0;
        m_intReply = static_cast<std::int32_t>(std::min(frames, DJPad::kNoEvent));
        length = 4;
        return reinterpret_cast<const char*>(&m_intReply);
    }
    case kIdCanLoop:
        return byte(!m_sample || m_canLoop.load());
    case kIdLastLoaded:
        return text(m_lastLoadedPath);
    case kIdChangePending: {
        const bool playing = m_playing.load();
        const bool want = m_wantPlay.load();
        bool pending = false;
        if (!playing && !want)
            pending = m_pendingStart.load();
        else if (m_pendingStop.load())
            pending = true;
        else if (!(playing && want))
            pending = m_pendingStart.load();
        return byte(pending);
    }
    case kIdHasSample:
        return byte(m_sample != nullptr);
    case kFourCCMissing:
        return text(m_pendingPath);
    case kFourCCLoaded:
        return name(m_sample);
    case kFourCCPlayPending:
        return byte(!m_playing.load() && (m_pendingStart.load() || m_wantPlay.load()));
    default:
        return nullptr;
    }
}

bool DJStretcher::setRegionBlock(const void* data, long length)
{
    if (!data || length < 41)
        return true;
    const char* bytes = static_cast<const char*>(data);
    if (readDouble(bytes, true) == 1.0) {
        const auto region = DJPad::sanitizedRegion(readDouble(bytes + 8, true), readDouble(bytes + 16, true),
            readDouble(bytes + 24, true), readDouble(bytes + 32, true));
        if (!region)
            return false;
        std::lock_guard<std::mutex> lock(m_voiceLock);
        m_regionStart = region->start;
        m_regionEnd = region->end;
        m_loopLength = region->loopLength;
        m_loopEnd = region->loopEnd;
    } else if (readDouble(bytes, false) != 1.0) {
        return false;
    }
    ++m_changeCounter;
    return true;
}

void DJStretcher::fillRegionBlock()
{
    const double values[]
        = { 1.0, m_regionStart, m_regionEnd, m_loopLength, m_loopEnd, m_viewStart, m_viewEnd, m_playPosition.load() };
    std::memcpy(m_regionBlock.data(), values, sizeof values);
    const std::int32_t frames = m_sample ? m_sample->frames : 0;
    std::memcpy(m_regionBlock.data() + 64, &frames, 4);
    const std::int32_t counter = m_changeCounter.load();
    std::memcpy(m_regionBlock.data() + 68, &counter, 4);
}

// ---- loading

int DJStretcher::load(const char* path, long length, bool fromFile)
{
    if (m_reloadRequest.load(std::memory_order_acquire))
        return 0;
    std::lock_guard<std::mutex> lock(m_voiceLock);
    m_hasVoice.store(false);
    m_voicePosition.store(-1.0);
    if (!path || length <= 0 || path[0] == 0) {
        m_unloadQueue.add(m_sample);
        m_sample = nullptr;
        m_pendingPath.clear();
        m_infoText.clear();
        m_lastLoadedPath.clear();
        ++m_changeCounter;
        m_clearedRequest.store(true, std::memory_order_release);
        return 1;
    }
    const std::string wanted(path, strnlen(path, static_cast<std::size_t>(length)));
    ZqContent* cache = content();
    ZqContentItem* item = cache ? cache->load(wanted.c_str(), true, false) : nullptr;
    if (!item || !item->isSample()) {
        if (item)
            item->release();
        if (m_pendingPath.empty())
            m_pendingPath = wanted;
        ZqLOG(0, "Pad cannot load %s", wanted.c_str());
        return 0;
    }
    auto* sample = static_cast<Sample*>(item);
    if (!sample->data() || sample->frames <= 0 || sample->sampleRate <= 0.0f
        || (sample->bits != 16 && sample->bits != 32)) {
        sample->release();
        return 0;
    }
    m_pendingPath.clear();
    if (sample->frames / static_cast<double>(sample->sampleRate) > DJPad::kMaxSampleSeconds) {
        ZqLOG(0, "Pad refuses %s: longer than 45 s", wanted.c_str());
        sample->release();
        return 0;
    }
    m_reloadRequest.store(true, std::memory_order_release);
    if (PadAnalysisCache::ensureAnalyses(cache->getPathHandler(), *sample) == PadAnalysisCache::Outcome::Analysed)
        ++m_analysesRun;
    m_rootKey = DJPad::foldRootKey(sample->rootKey);
    m_unloadQueue.add(m_sample);
    m_sample = sample;
    m_infoText = sample->getInfoText();

    if (fromFile) {
        float tempo = 0.12f;
        if (const BeatAnalysis* beats = sample->beatAnalysis(); beats && beats->tempo() > 0.0f)
            tempo = 0.001f * beats->tempo();
        else if (sample->tempo > 0.0f)
            tempo = 0.001f * sample->tempo;
        qkDSP::setParameter(kTempo, tempo);
    }
    apply(kTempo, qkDSP::getParameter(kTempo));
    const double seconds = sampleSeconds();
    qkDSP::setParameter(kLength, static_cast<float>(0.001 * seconds));
    m_canLoop.store(seconds > DJPad::kMinLoopableSeconds);
    if (!m_canLoop.load())
        qkDSP::setParameter(kLoopMode, 0.0f);
    if (sample->loopLength > 0) {
        m_loopEnd = sample->loopEnd > 0 ? static_cast<double>(sample->loopEnd) / sample->frames : 1.0;
        m_loopLength = static_cast<double>(sample->loopLength) / sample->frames;
        if (fromFile && m_canLoop.load() && choiceIndex(kLoopMode, 2) == 0)
            qkDSP::setParameter(kLoopMode, 1.0f);
    } else {
        m_loopLength = m_loopEnd = 1.0;
        if (fromFile && m_canLoop.load())
            qkDSP::setParameter(kLoopMode, 1.0f);
    }
    apply(kLoopMode, qkDSP::getParameter(kLoopMode));
    m_regionStart = 0.0;
    m_regionEnd = 1.0;
    m_viewStart = 0.0;
    m_viewEnd = 1.0;
    m_playPosition.store(-1.0);
    ++m_changeCounter;
    m_lastLoadedPath = wanted;
    return 1;
}

bool DJStretcher::relocate(const ZqContent::SampleToRelocate* record, bool withLength)
{
    if (!record->oldPath)
        return false;
    const bool ours = (m_sample && m_sample->name() && std::strcmp(m_sample->name(), record->oldPath) == 0)
        || (!m_pendingPath.empty() && m_pendingPath == record->oldPath);
    if (!ours)
        return false;
    const double saved[] = { m_regionStart, m_regionEnd, m_loopLength, m_loopEnd };
    const long n
        = withLength && record->newPath && *record->newPath ? static_cast<long>(std::strlen(record->newPath) + 1) : 0;
    (void)load(n > 0 ? record->newPath : nullptr, n, false);
    m_regionStart = saved[0];
    m_regionEnd = saved[1];
    m_loopLength = saved[2];
    m_loopEnd = saved[3];
    ++m_changeCounter;
    return true;
}

void DJStretcher::idle()
{
    qkDSP::idle();
    if (m_reloadRequest.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(m_voiceLock);
        m_hasVoice.store(false);
        m_clearedRequest.store(false);
        // The kit instance follows the new sample's channels.
        m_kitRequest.store(true, std::memory_order_release);
        m_reloadRequest.store(false, std::memory_order_release);
    }
    if (m_clearedRequest.exchange(false)) {
        std::lock_guard<std::mutex> lock(m_voiceLock);
        m_hasVoice.store(false);
    }
    serveKit();
    (void)m_kit->drain([](const std::string& text) { ZqLOG(0, "%s", text.c_str()); });
    const long faults = m_renderFaults.load(std::memory_order_relaxed);
    if (faults != m_faultsLogged) {
        ZqLOG(0, "Pad ended %ld voice(s) on a bad value", faults - m_faultsLogged);
        m_faultsLogged = faults;
    }
    if (ZqContent* cache = content()) {
        (void)cache;
    }
}

void DJStretcher::serveKit()
{
    if (!m_kitRequest.exchange(false, std::memory_order_acq_rel))
        return;
    const std::lock_guard<std::mutex> voiceLock(m_voiceLock);
    const std::lock_guard<std::mutex> stretcherLock(m_stretcherLock);
    if (m_voice.engine == Engine::Kit)
        m_hasVoice.store(false);
    m_kitReady.store(false, std::memory_order_release);
    m_kit->destroy();
    m_kitFailed.store(false, std::memory_order_release);
    // Only a pad in the kit's mode holds an instance: building one is most
    // of a load's time.
    const Sample* sample = m_sample;
    if (!sample || !m_elastiqueOn.load(std::memory_order_relaxed))
        return;
    const qkStreamInfo* info = getStreamInfo();
    const float rate = info && info->getSampleRate() > 0.0f ? info->getSampleRate() : 44100.0f;
    const float pitch = semitoneRatio(
        60.0f + sample->fineTune - static_cast<float>(m_rootKey) + m_totalPitch.load(std::memory_order_relaxed));
    if (const int error = m_kit->create(sample->channels, rate, pitch); error != 0) {
        m_kitFailed.store(true, std::memory_order_release);
        ZqLOG(0, "Pad has no time-stretch kit instance (error %d): its starts do nothing", error);
        return;
    }
    m_kitReady.store(true, std::memory_order_release);
}

// ---- MIDI, reset, resync

long DJStretcher::midi(const unsigned char* message)
{
    if (!message)
        return 0;
    const int status = message[0] >> 4;
    if (status == 0x3) {
        float bend = 0.0f;
        float offset = 0.0f;
        std::memcpy(&bend, message + 4, 4);
        std::memcpy(&offset, message + 8, 4);
        if (std::isfinite(bend))
            m_bend.store(std::clamp(bend, -1.0f, 1.0f));
        if (std::isfinite(offset))
            m_pitchOffset.store(offset);
        recalcPitch();
        return 1;
    }
    if (status == 0x2)
        return 1; // retuning: a pad's single voice takes the pitch message instead
    if (status == 0xB) {
        const int controller = message[1];
        if (controller == 120)
            m_killVoicesRequest.store(true, std::memory_order_release);
        if (controller == 121) {
            m_bend.store(0.0f);
            recalcPitch();
        }
        return 1;
    }
    return 0;
}

void DJStretcher::reset(qkStreamInfo* info)
{
    m_playPosition.store(-1.0);
    qkDSP::reset(info);
    if (info && info->getSampleRate() > 0.0f) {
        m_samplePeriod = 1.0 / info->getSampleRate();
        m_framesPerBeat.store(info->getFramesPerBeat());
    }
    m_bend.store(0.0f);
    m_keyPanSign = 0.5f;
    for (long i = 1; i < kPublicParameters; ++i)
        apply(i, qkDSP::getParameter(i));
    {
        // Rebuilt for the new rate by idle.
        const std::lock_guard<std::mutex> lock(m_stretcherLock);
        if (m_voice.engine == Engine::Kit)
            m_hasVoice.store(false);
        m_kitReady.store(false, std::memory_order_release);
        m_kit->destroy();
        m_kitRequest.store(true, std::memory_order_release);
    }
    m_restartRequest.store(true, std::memory_order_release);
}

void DJStretcher::resync(long flags, double value)
{
    if (flags & kResyncTempo)
        updateSpeed();
    if (qkStreamInfo* info = getStreamInfo())
        m_framesPerBeat.store(info->getFramesPerBeat());
    (void)value;
}

// ---- render thread

double DJStretcher::framesToPlayChange(bool forStop) const noexcept
{
    qkStreamInfo* info = getStreamInfo();
    if (!info)
        return 0.0;
    const double b = info->getCurrentBeat() - info->getReferenceBeat();
    const double fpb = m_framesPerBeat.load(std::memory_order_relaxed);
    const long override = m_overrideFrames.load(std::memory_order_relaxed);
    if (m_tempoSync.load(std::memory_order_relaxed)) {
        if (!forStop)
            return DJPad::framesToGrid(b, DJPad::beatGrid(m_beatAlignIndex.load()), fpb);
        if (!m_hasVoice.load(std::memory_order_relaxed))
            return 0.0;
        if (!m_playing.load(std::memory_order_relaxed))
            return DJPad::kNoEvent;
        if (override >= 0)
            return static_cast<double>(override);
        switch (m_stopMode.load(std::memory_order_relaxed)) {
        case 0:
            return 0.0;
        case 1:
            return DJPad::framesToGrid(b, DJPad::stopGrid(m_beatAlignIndex.load()), fpb);
        case 2:
            if (!m_sample || m_sample->frames <= 0)
                return DJPad::kNoEvent;
            return (m_activeLoopBeats - m_voice.position * m_activeLoopBeats / m_sample->frames) * fpb;
        default:
            return DJPad::kNoEvent;
        }
    }
    if (override >= 0)
        return static_cast<double>(override);
    const int quant = m_oneShotQuantIndex.load(std::memory_order_relaxed);
    if (quant == 0)
        return 0.0;
    return DJPad::framesToQuantPoint(b, DJPad::beatGrid(quant - 1), fpb);
}

double DJStretcher::syncedPosition(bool start, bool soft) const noexcept
{
    const Sample* sample = m_sample;
    qkStreamInfo* info = getStreamInfo();
    const double L = m_activeLoopBeats;
    if (!sample || !info || L <= 0.0 || sample->frames <= 0)
        return 0.0;
    const double c = m_hasVoice.load(std::memory_order_relaxed) && !start ? L * m_voice.position / sample->frames : 0.0;
    const double q = DJPad::beatGrid(m_beatAlignIndex.load(std::memory_order_relaxed));
    double g = q;
    if (soft) {
        const auto e = DJPad::softSyncGrid(L, q);
        if (!e)
            return c;
        g = *e;
    }
    const double host = info->getCurrentBeat() - info->getReferenceBeat();
    if (start)
        return DJPad::syncedStartBeat(host, g, L, m_startFromStart.load(std::memory_order_relaxed));
    double h = std::fmod(host, g) + std::trunc(c / g) * g;
    if (h + g / 2.0 < c)
        h += g;
    if (h - g / 2.0 > c)
        h -= g;
    if (h < 0.0)
        h += L;
    double m = h > L ? h - L : h;
    if (m > L || m < 0.0)
        m = 0.0;
    return std::fabs(m - c) < 0.005 ? c : m;
}

void DJStretcher::startVoice(double startFrame, bool fadeIn) noexcept
{
    const Sample* sample = m_sample;
    Voice& v = m_voice;
    v = Voice {};
    v.sample = sample;
    v.active = true;
    v.position = startFrame;
    v.velocity = static_cast<float>(std::clamp(m_playValue.load(std::memory_order_relaxed), 0, 127)) / 127.0f;
    if (qkDSP::getParameter(kVelSens) <= 0.5f)
        v.velocity = 1.0f;
    v.gain = fadeIn ? 0.0f : 1.0f;
    v.gainStep = fadeIn ? static_cast<float>(m_samplePeriod / 0.05) : 1.0f;
    v.panOffset = nextPanOffset();
    v.pitch = 60.0f + sample->fineTune - static_cast<float>(m_rootKey);
    const double frames = sample->frames;
    const double R = m_regionEnd - m_regionStart;
    const bool looped = m_playMode.load(std::memory_order_relaxed) != 0;
    v.loopFrames = looped ? std::trunc(R * m_loopLength * frames + 0.1) : 0.0;
    v.endFrame = std::min(frames, std::trunc((m_regionStart + R * m_loopEnd) * frames));
    if (looped && v.loopFrames <= 43.0) {
        if (v.endFrame > 44.0)
            v.loopFrames = 44.0;
        else
            v.loopFrames = 0.0;
    }
    v.looped = v.loopFrames > 0.0;
    startEngine(startFrame);
    m_hasVoice.store(true, std::memory_order_relaxed);
}

void DJStretcher::changePlayState() noexcept
{
    bool start = false;
    if (m_restartRequest.exchange(false, std::memory_order_acq_rel)) {
        if (m_hasVoice.load() && m_playing.load()) {
            m_voice.releaseFrames = static_cast<long>(0.01 / m_samplePeriod);
            m_playing.store(false);
        }
        if (m_playing.load() || m_wantPlay.load())
            start = true;
        m_wantPlay.store(start || m_wantPlay.load());
    } else if (m_playing.load(std::memory_order_relaxed)) {
        if (m_wantPlay.load(std::memory_order_acquire))
            return;
        m_playing.store(false);
        changeParameterByItself(kRunning, 0.0f);
        storeParameter(kPlay, 0.0f);
        if (m_hasVoice.load())
            m_voice.releaseFrames = std::max(1L, static_cast<long>(0.01 / m_samplePeriod));
        return;
    } else {
        start = m_wantPlay.load(std::memory_order_acquire);
    }
    if (!start || !m_sample)
        return;
    // A kit that could not be built: starts in its mode do nothing.
    if (m_elastiqueOn.load(std::memory_order_relaxed) && m_kitFailed.load(std::memory_order_acquire))
        return;
    m_playing.store(true);
    changeParameterByItself(kRunning, 1.0f);
    double startFrame = 0.0;
    bool fadeIn = false;
    if (m_tempoSync.load(std::memory_order_relaxed) && m_activeLoopBeats > 0.0) {
        const double p = syncedPosition(true, false) / m_activeLoopBeats;
        if (p > 1.0) {
            m_playing.store(false);
            return;
        }
        startFrame = p * m_sample->frames;
        fadeIn = startFrame > 0.0;
    }
    startVoice(startFrame, fadeIn);
}

PadGrainEngine::Settings DJStretcher::grainSettings() const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    PadGrainEngine::Settings settings;
    settings.invWindow = m_invWindow.load(relaxed);
    settings.randomAmount = m_randomAmount.load(relaxed);
    settings.transients = m_transients.load(relaxed);
    settings.keepTransients = qkDSP::getParameter(kTransients);
    settings.formant = m_formant.load(relaxed);
    settings.speed = static_cast<float>(m_speed.load(relaxed));
    settings.oneShot = m_voice.loopFrames <= 0.0;
    settings.samplePeriod = m_samplePeriod;
    return settings;
}

void DJStretcher::startEngine(double startFrame) noexcept
{
    Voice& v = m_voice;
    const Sample* sample = v.sample;
    v.engine = Engine::Repitch;
    v.stopCountdown = PadGrainEngine::kNoStop;
    const int mode = m_internalMode.load(std::memory_order_relaxed);
    const float ratio = semitoneRatio(v.pitch + m_totalPitch.load(std::memory_order_relaxed));
    const bool floatData = sample->bits == 32;
    if (m_elastiqueOn.load(std::memory_order_relaxed)) {
        // Until idle has built the instance the voice plays repitched.
        if (!m_kitReady.load(std::memory_order_acquire) || m_kit->channels() != (sample->channels == 1 ? 1 : 2))
            return;
        PadKitEngine::Source source;
        source.floatData = floatData ? sample->floatFrames() : nullptr;
        source.shortData = floatData ? nullptr : sample->shortFrames();
        source.channels = std::max(1, sample->channels);
        source.frames = sample->frames;
        source.sampleRate = sample->sampleRate;
        const double beat = sample->frames > 0 ? startFrame / sample->frames * m_activeLoopBeats : 0.0;
        v.kit.start(m_kit.get(), source, startFrame, v.endFrame, v.loopFrames, beat, m_samplePeriod);
        v.engine = Engine::Kit;
    } else if (mode <= PadGrainEngine::kCyclic) {
        PadGrainEngine::Source source;
        source.floatData = floatData ? sample->floatFrames() : nullptr;
        source.shortData = floatData ? nullptr : sample->shortFrames();
        source.channels = std::max(1, sample->channels);
        source.frames = sample->frames;
        source.sampleRate = sample->sampleRate;
        if (const BeatAnalysis* beats = sample->beatAnalysis())
            source.slices = beats->getSlices(source.sliceCount);
        source.pitch = sample->pitchAnalysis();
        v.grain.start(source, mode, startFrame, v.endFrame, v.loopFrames, ratio, grainSettings());
        v.engine = Engine::Grain;
    }
    m_voiceEngine.store(v.engine, std::memory_order_relaxed);
}

bool DJStretcher::renderEngine(long frames, float ratio, double speed, double rateRatio) noexcept
{
    Voice& v = m_voice;
    const auto n = static_cast<int>(frames);
    float* left = m_engineLeft.data();
    float* right = m_engineRight.data();
    if (v.engine == Engine::Kit) {
        PadKitEngine::Timing timing;
        timing.speed = speed;
        qkStreamInfo* info = getStreamInfo();
        timing.beatsPerFrame = info ? info->getBeatsPerFrame() : 0.0;
        timing.loopBeats = m_activeLoopBeats;
        timing.samplePeriod = m_samplePeriod;
        const bool more = v.kit.render(left, right, n, ratio, timing);
        v.position = v.kit.position();
        return more;
    }
    const int mode = v.grain.mode();
    const float p = v.pitch + m_totalPitch.load(std::memory_order_relaxed);
    const float formantRatio = mode == PadGrainEngine::kMonophonic || mode == PadGrainEngine::kVocoder
        ? std::exp(p * m_formantKeyscale.load(std::memory_order_relaxed) + v.grain.formant())
        : 1.0f;
    const auto grainRate = static_cast<float>(rateRatio * ratio);
    const bool more
        = v.grain.render(left, right, n, grainRate, formantRatio, ratio, speed * rateRatio, grainSettings());
    if (v.sample->channels != 2)
        std::copy(left, left + n, right);
    v.position = v.grain.position();
    // A one-shot's last window schedules the pad's stop.
    if (const long countdown = v.grain.takeStopCountdown(); countdown != PadGrainEngine::kNoStop)
        v.stopCountdown = countdown;
    if (v.stopCountdown != PadGrainEngine::kNoStop) {
        v.stopCountdown -= frames;
        if (v.stopCountdown < 0) {
            v.stopCountdown = PadGrainEngine::kNoStop;
            m_wantPlay.store(false, std::memory_order_release);
        }
    }
    return more;
}

void DJStretcher::moveVoiceTo(double target) noexcept
{
    Voice& v = m_voice;
    v.position = target;
    if (v.engine == Engine::Grain) {
        v.grain.moveTo(target);
    } else if (v.engine == Engine::Kit && v.sample && v.sample->frames > 0) {
        v.kit.moveTo(target, target / v.sample->frames * m_activeLoopBeats);
    }
}

void DJStretcher::renderVoice(float* left, float* right, long frames) noexcept
{
    Voice& v = m_voice;
    const Sample* sample = v.sample;
    if (!sample || !v.active) {
        m_hasVoice.store(false, std::memory_order_relaxed);
        return;
    }
    const double rateRatio = sample->sampleRate * m_samplePeriod;
    const double speed = m_speed.load(std::memory_order_relaxed);
    const float ratio = semitoneRatio(v.pitch + m_totalPitch.load(std::memory_order_relaxed));
    // Tempo sync moves the reader by the tempo alone; otherwise the pitch repitches it too.
    const double step = m_tempoSync.load(std::memory_order_relaxed) ? speed * rateRatio : speed * rateRatio * ratio;
    const int mode = v.engine == Engine::Grain ? v.grain.mode() : m_internalMode.load(std::memory_order_relaxed);
    const float outputGain = mode == 0 ? 0.85f : mode == 3 ? 0.7f : 1.0f;
    const float level = m_levelGain.load(std::memory_order_relaxed) * v.velocity * 2.0f * outputGain;
    const float pan = std::clamp(0.5f + v.panOffset, 0.0f, 1.0f);
    const float c = static_cast<float>(250.0 * m_samplePeriod);
    const long total = sample->frames;
    const int channels = std::max(1, sample->channels);
    const long releaseLength = std::max(1L, static_cast<long>(0.01 / m_samplePeriod));
    const bool engine = v.engine != Engine::Repitch;
    // The stretch engines render their source signal a chunk at a time.
    long chunk = engine ? 0 : frames;
    long chunkStart = 0;
    bool engineEnded = false;
    for (long i = 0; i < frames; ++i) {
        if (engine && i == chunkStart + chunk) {
            if (engineEnded) {
                v.active = false;
                break;
            }
            chunkStart = i;
            chunk = std::min<long>(kEngineChunk, frames - i);
            engineEnded = !renderEngine(chunk, ratio, speed, rateRatio);
        }
        if (!engine && v.position >= v.endFrame) {
            if (v.looped)
                v.position -= v.loopFrames;
            if (!v.looped || v.position < 0.0) {
                v.active = false;
                break;
            }
        }
        float x[2];
        if (engine) {
            x[0] = m_engineLeft[static_cast<std::size_t>(i - chunkStart)];
            x[1] = m_engineRight[static_cast<std::size_t>(i - chunkStart)];
        } else {
            for (int ch = 0; ch < 2; ++ch) {
                const int channel = std::min(ch, channels - 1);
                if (sample->bits == 32) {
                    x[ch] = padreader::interpolate(
                        sample->floatFrames(), channels, channel, total, v.position, v.looped, 1.0f);
                } else {
                    // Saturated at the 16-bit range, never wrapped.
                    const float raw = padreader::interpolate(
                        sample->shortFrames(), channels, channel, total, v.position, v.looped, 1.0f);
                    x[ch] = std::trunc(std::clamp(raw, -32768.0f, 32767.0f)) * (1.0f / 32768.0f);
                }
            }
        }
        float envelope = v.gain;
        if (v.gain < 1.0f)
            v.gain = std::min(1.0f, v.gain + v.gainStep);
        if (v.releaseFrames > 0) {
            envelope *= static_cast<float>(v.releaseFrames) / static_cast<float>(releaseLength);
            if (--v.releaseFrames == 0)
                v.active = false;
        }
        for (int ch = 0; ch < 2; ++ch) {
            float& s1 = v.dc[ch][0];
            float& s2 = v.dc[ch][1];
            const float y = x[ch] + 1e-8f - s1 - s2;
            s1 += y * c;
            s2 += s1 * c;
            const float out = y * level * envelope * (ch == 0 ? 1.0f - pan : pan);
            if (!std::isfinite(out)) {
                m_renderFaults.fetch_add(1, std::memory_order_relaxed);
                v.active = false;
                break;
            }
            (ch == 0 ? left : right)[i] += out;
        }
        if (!v.active)
            break;
        if (!engine)
            v.position += step;
    }
    if (engine && engineEnded && chunkStart + chunk >= frames)
        v.active = false;
    if (!v.active)
        m_hasVoice.store(false, std::memory_order_relaxed);
    m_voicePosition.store(m_hasVoice.load(std::memory_order_relaxed) ? v.position : -1.0, std::memory_order_relaxed);
}

void DJStretcher::render(float**, float** out, long frames, long& flags, long offset) noexcept
{
    std::unique_lock<std::mutex> lock(m_voiceLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        flags |= kFlagOutputSilent;
        return;
    }
    if (m_killVoicesRequest.exchange(false, std::memory_order_acq_rel))
        m_hasVoice.store(false);
    if (m_tempoChanged.exchange(false, std::memory_order_acq_rel)) {
        m_activeLoopBeats = m_loopBeats.load(std::memory_order_relaxed);
        m_activeTempoRatio.store(m_tempoRatio.load(std::memory_order_relaxed), std::memory_order_relaxed);
        updateSpeed();
    }
    if (m_reloadRequest.load(std::memory_order_acquire)) {
        flags |= kFlagOutputSilent;
        return;
    }
    if (m_killAllRequest.exchange(false, std::memory_order_acq_rel)) {
        m_hasVoice.store(false);
        m_pendingStart.store(false);
        m_pendingStop.store(false);
        m_restartRequest.store(false);
        m_overrideFrames.store(-1);
    }
    changePlayState();

    const Sample* sample = m_sample;
    // Soft sync: a playing voice that drifted off the grid moves back onto it.
    if (m_playing.load() && m_tempoSync.load() && m_hasVoice.load() && m_wantPlay.load() && sample
        && m_voice.releaseFrames == 0 && m_activeLoopBeats > 0.0) {
        const double p = syncedPosition(false, true) / m_activeLoopBeats;
        const double target = p * sample->frames;
        if (p <= 1.0 && target != m_voice.position && std::fabs(target - m_voice.position) <= 0.95 * m_voice.endFrame)
            moveVoiceTo(target);
    }
    if (ZqContentItem* next = m_unloadQueue.next(); next && (!m_hasVoice.load() || next != m_voice.sample))
        m_unloadQueue.releaseNext(content());

    qkStreamInfo* info = getStreamInfo();
    const double savedBeat = info ? info->getCurrentBeat() : 0.0;
    double e = DJPad::kNoEvent;
    enum class Event { None, Start, Restart, Stop } event = Event::None;
    const bool pendingStop = m_pendingStop.load(std::memory_order_acquire);
    if (m_pendingStart.load() || pendingStop || m_explicitStart.load()) {
        e = framesToPlayChange(pendingStop);
        if (e < DJPad::kNoEvent) {
            if (pendingStop) {
                event = Event::Stop;
                e -= std::trunc(0.01 / m_samplePeriod);
            } else if (m_explicitStart.load()) {
                event = Event::Restart;
            } else {
                event = Event::Start;
                if (!m_startFromStart.load())
                    e -= std::trunc(0.005 / m_samplePeriod);
            }
            e = std::max(0.0, e);
        } else {
            e = DJPad::kNoEvent;
        }
    }
    float* left = out[0] + offset;
    float* right = out[1] + offset;
    long done = 0;
    bool sounded = false;
    while (done < frames) {
        const long until = event == Event::None ? frames : std::min<long>(frames, static_cast<long>(e));
        if (until > done && m_hasVoice.load()) {
            sounded = true;
            renderVoice(left + done, right + done, until - done);
        }
        if (info && until > done)
            info->updateCurrentBeat(static_cast<int>(until - done));
        done = std::max(done, until);
        if (event == Event::None || e > frames)
            break;
        if (event == Event::Restart)
            m_restartRequest.store(true);
        else if (event == Event::Start)
            m_wantPlay.store(true);
        else
            m_wantPlay.store(false);
        changePlayState();
        m_explicitStart.store(false);
        m_restartRequest.store(false);
        m_pendingStart.store(false);
        m_pendingStop.store(false);
        m_overrideFrames.store(-1);
        event = Event::None;
    }
    if (info)
        (void)info->setCurrentBeat(savedBeat);
    if (sounded)
        flags &= ~kFlagOutputSilent;
    else
        flags |= kFlagOutputSilent;
    m_playPosition.store(m_hasVoice.load() && sample && sample->frames > 0 ? m_voice.position / sample->frames : -1.0);
    if (!m_hasVoice.load() && m_playing.load()) {
        m_playing.store(false);
        m_wantPlay.store(false);
        changeParameterByItself(kRunning, 0.0f);
        changeParameterByItself(kPlay, 0.0f);
    }
}
