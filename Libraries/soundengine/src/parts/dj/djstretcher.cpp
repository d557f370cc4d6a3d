#include "soundengine/parts/dj/djstretcher.h"

#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/analysis/waveformoverview.h"
#include "soundengine/dsp/voice/envelope.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/dj/djstretchervoice.h"
#include "soundengine/parts/dj/padanalysiscache.h"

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

} // namespace

DJStretcher::DJStretcher(qkDSP_Parent* parent, qkStreamInfo* info)
    : qkDSP(parent, info)
    , m_regionBlock(kRegionBlockBytes, 0)
    , m_kit(std::make_unique<PadStretchKit>())
{
    ZqPatch* patch = ZqPatch::getZqPatch(parent);
    initVoiceList(patch, patch ? patch->getVoiceManager() : nullptr);
    setMaxPolyphony(1);
    if (info && info->getSampleRate() > 0.0f)
        m_samplePeriod = 1.0 / info->getSampleRate();
    resetEnvelopes();
    resetFreeze();
    const auto& table = parameterTable();
    initParams(table.data(), kPublicParameters, kParameters);
    for (long i = 0; i < kPublicParameters; ++i)
        if (i != kPlay)
            apply(i, getParameter(i));
    apply(kTempo, getParameter(kTempo));
    m_cutoffSmoothed = m_cutoffLog.load();
    m_voiceRestartRequest.store(false);
}

DJStretcher::~DJStretcher()
{
    resetVoiceList();
    m_unloadQueue.add(m_sample);
    m_sample = nullptr;
    m_unloadQueue.clear();
}

ZqContent* DJStretcher::content() const noexcept
{
    return m_patch ? m_patch->getContent() : nullptr; // the voice list's patch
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
    } else {
        qkDSP::setParameter(index, value);
        apply(index, getParameter(index));
    }
    m_paramChanges.fetch_add(1, std::memory_order_release);
}

void DJStretcher::resetEnvelopes()
{
    const auto rate = static_cast<float>(0.03125 / m_samplePeriod);
    m_filterEnvelope.reset(rate);
    m_ampEnvelope.reset(rate);
    m_filterEnvelope.setParameter(EnvelopeParams::kVelocityCurve, 0.4f);
    m_ampEnvelope.setParameter(EnvelopeParams::kVelocityCurve, 0.6f);
    m_ampEnvelope.setParameter(EnvelopeParams::kForcedReleaseTime, 0.1f);
    m_releaseTail = static_cast<long>(0.01 / m_samplePeriod);
}

void DJStretcher::applyFilterMode() noexcept
{
    const int mode = choiceIndex(kFiltMode, 4);
    const float r = qkDSP::getParameter(kReso);
    const float t = mode == 3 ? 0.8f - 0.45f * r : 1.0f - r;
    m_filterMode.store(mode, std::memory_order_relaxed);
    m_damping.store(1.5f * t * t + 0.003f, std::memory_order_relaxed);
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
    case kMode: {
        const int mode = choiceIndex(kMode, 5);
        if (m_internalMode.exchange(mode, relaxed) != mode)
            m_voiceRestartRequest.store(true, std::memory_order_release);
        break;
    }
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
    case kStart:
        m_startOffset.store(v, relaxed);
        break;
    case kFiltOn:
        m_filterOn.store(v >= 0.5f, relaxed);
        break;
    case kFiltMode:
    case kReso:
        applyFilterMode();
        break;
    case kCutoff:
        m_cutoffLog.store(7.6009f * v + static_cast<float>(std::log(125.66371 * m_samplePeriod)), relaxed);
        break;
    case kFiltAttack:
        m_filterEnvelope.setParameter(EnvelopeParams::kAttackTime, v);
        break;
    case kFiltHold:
        m_filterEnvelope.setParameter(EnvelopeParams::kHoldTime, 0.35356f * v);
        break;
    case kFiltDecay:
        m_filterEnvelope.setParameter(EnvelopeParams::kDecayTime, v);
        break;
    case kFiltSustain:
        m_filterEnvelope.setParameter(EnvelopeParams::kSustainLevel, v);
        break;
    case kFiltRelease:
        m_filterEnvelope.setParameter(EnvelopeParams::kReleaseTime, v);
        break;
    case kFiltEnvDepth: {
        const float y = v - 0.5f;
        m_filterEnvDepth.store(6.9f * (3.5f * y * std::fabs(y) + y), relaxed);
        break;
    }
    case kFiltEnvVel:
        m_filterEnvelope.setParameter(EnvelopeParams::kVelocitySensitivity, v);
        break;
    case kFiltKey:
        m_filterKeytrack.store(DJPad::kLnSemi * v, relaxed);
        break;
    case kAttack:
        m_ampEnvelope.setParameter(EnvelopeParams::kAttackTime, v);
        m_ampEnvelope.setParameter(EnvelopeParams::kAttackCurve, 0.2f * v + 0.4f);
        break;
    case kHold:
        m_ampEnvelope.setParameter(EnvelopeParams::kHoldTime, 0.35356f * v);
        break;
    case kDecay:
        m_ampEnvelope.setParameter(EnvelopeParams::kDecayTime, v);
        break;
    case kSustain:
        m_ampEnvelope.setParameter(EnvelopeParams::kSustainLevel, v);
        break;
    case kRelease:
        m_ampEnvelope.setParameter(EnvelopeParams::kReleaseTime, v);
        break;
    case kVelSens:
        m_ampEnvelope.setParameter(EnvelopeParams::kVelocitySensitivity, v > 0.5f ? 1.0f : 0.0f);
        break;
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
        m_voiceRestartRequest.store(true, std::memory_order_release);
        // Idle builds the kit's instance, or drops it.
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
    if (target > 0.0 && target < 1000.0) {
        m_speed.store(std::max(0.05, target), std::memory_order_relaxed);
        if (m_freezing.load(std::memory_order_acquire))
            m_freezeStep.store(-1.0f / static_cast<float>(m_freezeLength), std::memory_order_release);
    } else if (target == 0.0) {
        m_speed.store(0.05, std::memory_order_relaxed);
        startFreeze();
    }
    const bool noStretch = std::fabs(m_speed.load() - 1.0) < 0.001 && m_pitchSemitones.load() == 0.0f;
    if (m_noStretch.exchange(noStretch) != noStretch)
        m_noStretchChanged.store(true, std::memory_order_release);
}

void DJStretcher::startFreeze() noexcept
{
    if (m_freezing.exchange(true, std::memory_order_acq_rel))
        return;
    m_freezeStep.store(1.0f / static_cast<float>(m_freezeLength), std::memory_order_relaxed);
    m_freezeStartRequest.store(true, std::memory_order_release);
}

void DJStretcher::resetFreeze()
{
    m_freezeLength = std::max(1L, static_cast<long>(0.1 / m_samplePeriod));
    for (auto& pair : m_freezeHistory)
        for (auto& channel : pair)
            channel.assign(static_cast<std::size_t>(m_freezeLength), 0.0f);
    m_freezeWritePair = 0;
    m_freezeReadPair = -1;
    m_freezeWrite = 0;
    m_freezeRead = 0;
    m_freezeMix = 0.0f;
    m_freezeStep.store(1.0f / static_cast<float>(m_freezeLength));
    m_freezeGain = 1.0f;
    m_freezeGainStep.store(0.0f);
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
        if (m_playing.load(std::memory_order_relaxed)) {
            // Already playing: the value is only stored.
        } else if (m_freezing.load(std::memory_order_acquire)) {
            // Frozen and stopped: the start is ignored, the stored value kept.
            m_overrideFrames.store(-1);
            m_pendingStop.store(false);
            return;
        } else {
            m_freezeGainStep.store(0.0f);
            m_freezeGainReset.store(true, std::memory_order_release);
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
    } else if (m_freezing.load(std::memory_order_acquire) && m_freezeHold.load(std::memory_order_acquire)) {
        // The looping freeze fades out over its length.
        m_pendingStart.store(false);
        m_pendingStop.store(false);
        m_overrideFrames.store(-1);
        m_wantPlay.store(false, std::memory_order_release);
        m_freezeGainStep.store(-1.0f / static_cast<float>(m_freezeLength), std::memory_order_release);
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
    if (index == 12)
        return static_cast<float>(m_panRandom.next()) / 4294967296.0f - 0.5f;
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
    case kLevelCurve:
        return m_levelCurve.setData(data, length);
    case kPanCurve:
        return m_panCurve.setData(data, length);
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
        // Scheduled starts and stops end here, in order with the presses: a
        // load's kill-all is served once the load is taken up, and a press
        // made meanwhile waits for that and must not be dropped with it.
        m_pendingStart.store(false);
        m_pendingStop.store(false);
        m_restartRequest.store(false);
        m_overrideFrames.store(-1);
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
    case kLevelCurve:
        return static_cast<const char*>(m_levelCurve.getData(length));
    case kPanCurve:
        return static_cast<const char*>(m_panCurve.getData(length));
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
    case kFourCCLoaded: {
        // A new list entry the caller owns.
        const char* path = id == kFourCCMissing ? (m_pendingPath.empty() ? nullptr : m_pendingPath.c_str())
                                                : (m_sample ? m_sample->name() : nullptr);
        if (!path)
            return nullptr;
        auto* entry = new ZqContent::SampleList(path, m_infoText.empty() ? nullptr : m_infoText.c_str(), nullptr);
        length = static_cast<long>(sizeof(ZqContent::SampleList));
        return reinterpret_cast<const char*>(entry);
    }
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
    // The audio thread frees the voices at its next block (before it plays anything).
    m_killVoicesRequest.store(true, std::memory_order_release);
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
    m_levelCurve.reset(0.5f);
    m_panCurve.reset(0.5f);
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
    // A failed load has logged why and keeps the new path as the missing one; the region stays either way.
    (void)load(n > 0 ? record->newPath : nullptr, n, false);
    {
        // The voice reads the region under this lock.
        const std::lock_guard<std::mutex> lock(m_voiceLock);
        m_regionStart = saved[0];
        m_regionEnd = saved[1];
        m_loopLength = saved[2];
        m_loopEnd = saved[3];
    }
    ++m_changeCounter;
    return true;
}

void DJStretcher::idle()
{
    qkDSP::idle();
    // Voices are only ever freed on the audio thread: the pool is shared by the patch's parts.
    if (m_reloadRequest.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(m_voiceLock);
        m_killVoicesRequest.store(true, std::memory_order_release);
        m_clearedRequest.store(false);
        // The kit instance follows the new sample's channels.
        m_kitRequest.store(true, std::memory_order_release);
        m_reloadRequest.store(false, std::memory_order_release);
    }
    if (m_clearedRequest.exchange(false))
        m_killVoicesRequest.store(true, std::memory_order_release);
    m_levelCurve.collectRetired();
    m_panCurve.collectRetired();
    serveKit();
    (void)m_kit->drain([](const std::string& text) { ZqLOG(0, "%s", text.c_str()); });
    const long faults = m_renderFaults.load(std::memory_order_relaxed);
    if (faults != m_faultsLogged) {
        ZqLOG(0, "Pad ended %ld voice(s) on a bad value", faults - m_faultsLogged);
        m_faultsLogged = faults;
    }
}

void DJStretcher::dropKit()
{
    m_kitReady.store(false, std::memory_order_release);
    m_kit->destroy();
    m_kitFailed.store(false, std::memory_order_release);
}

float DJStretcher::kitPitch(const Sample& sample) const noexcept
{
    return std::exp(DJPad::kLnSemi
        * (60.0f + sample.fineTune - static_cast<float>(m_rootKey) + m_totalPitch.load(std::memory_order_relaxed)));
}

void DJStretcher::serveKit()
{
    const bool requested = m_kitRequest.exchange(false, std::memory_order_acq_rel);
    const Sample* sample = m_sample;
    const bool wanted = sample && m_elastiqueOn.load(std::memory_order_relaxed);
    const float pitch = sample ? kitPitch(*sample) : 1.0f;
    // The kit plays the pitch its instance was built for (another one would
    // allocate inside the engine): a new pitch gets a new instance.
    const bool repitched = wanted && m_kitReady.load(std::memory_order_acquire)
        && std::fabs(m_kit->initialPitch() - pitch) > 1e-5f * pitch;
    if (!requested && !repitched)
        return;
    // Built off both locks: the pad plays on meanwhile.
    std::unique_ptr<PadStretchKit> fresh;
    int error = 0;
    if (wanted) {
        const qkStreamInfo* info = getStreamInfo();
        const float rate = info && info->getSampleRate() > 0.0f ? info->getSampleRate() : 44100.0f;
        fresh = std::make_unique<PadStretchKit>();
        error = fresh->create(sample->channels, rate, pitch);
        if (error != 0)
            fresh.reset();
    }
    {
        const std::lock_guard<std::mutex> voiceLock(m_voiceLock);
        const std::lock_guard<std::mutex> stretcherLock(m_stretcherLock);
        if (m_sample != sample) {
            // A load came meanwhile: built again for it.
            m_kitRequest.store(true, std::memory_order_release);
            return;
        }
        if (fresh) {
            // Kit voices carry on, restarted on the new instance.
            std::swap(m_kit, fresh);
            for (ZqVoice* z = m_voices; z; z = z->nextOfUser)
                static_cast<Voice*>(z)->restartKit(m_kit.get());
            m_kitReady.store(true, std::memory_order_release);
            m_kitFailed.store(false, std::memory_order_release);
        } else {
            if (m_kitReady.load(std::memory_order_relaxed))
                m_killVoicesRequest.store(true, std::memory_order_release);
            dropKit();
            m_kitFailed.store(wanted, std::memory_order_release);
        }
    }
    if (error != 0)
        ZqLOG(0, "Pad has no time-stretch kit instance (error %d): its starts do nothing", error);
    // The replaced instance is freed here, outside the locks.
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
    if (status == 0x2) {
        // Retune: the pad's voices play note 60; the audio thread applies the amount.
        float amount = 0.0f;
        std::memcpy(&amount, message + 4, 4);
        const int modulus = message[9] != 0 ? 12 : 256;
        if (std::isfinite(amount) && (message[8] != 0 || 60 % modulus == message[1] % modulus)) {
            float pending = m_retunePending.load(std::memory_order_relaxed);
            while (!m_retunePending.compare_exchange_weak(pending, pending + amount, std::memory_order_acq_rel)) { }
        }
        return 1;
    }
    if (status == 0xB) {
        switch (message[1]) {
        case 64: {
            const bool held = message[2] > 63;
            if (m_sustainHeld.exchange(held) && !held)
                m_sustainReleaseRequest.store(true, std::memory_order_release);
            break;
        }
        case 120:
            m_allSoundOffRequest.store(true, std::memory_order_release);
            break;
        case 123:
            m_allNotesOffRequest.store(m_sustainHeld.load() ? 2 : 1, std::memory_order_release);
            break;
        case 121: {
            m_bend.store(0.0f);
            recalcPitch();
            const unsigned char sustainOff[4] = { 0xB0, 64, 0, 0 };
            (void)midi(sustainOff);
            break;
        }
        default:
            break;
        }
        return 1;
    }
    return 0;
}

void DJStretcher::reset(qkStreamInfo* info)
{
    m_playPosition.store(-1.0);
    m_sustainHeld.store(false);
    qkDSP::reset(info);
    std::lock_guard<std::mutex> lock(m_voiceLock);
    if (info && info->getSampleRate() > 0.0f) {
        m_samplePeriod = 1.0 / info->getSampleRate();
        m_framesPerBeat.store(info->getFramesPerBeat());
    }
    resetEnvelopes();
    m_bend.store(0.0f);
    m_keyPanSign = 0.5f;
    resetFreeze();
    for (long i = 1; i < kPublicParameters; ++i)
        apply(i, qkDSP::getParameter(i));
    m_cutoffSmoothed = m_cutoffLog.load();
    {
        // Rebuilt for the new rate by idle; voices on it end first.
        const std::lock_guard<std::mutex> kitLock(m_stretcherLock);
        if (m_kitReady.load(std::memory_order_relaxed))
            m_killVoicesRequest.store(true, std::memory_order_release);
        dropKit();
        m_kitRequest.store(true, std::memory_order_release);
    }
    m_paramChanges.fetch_add(1, std::memory_order_release);
    m_voiceRestartRequest.store(true, std::memory_order_release);
}

void DJStretcher::resync(long flags, double value)
{
    if (flags & kResyncTempo)
        updateSpeed();
    if (qkStreamInfo* info = getStreamInfo())
        m_framesPerBeat.store(info->getFramesPerBeat());
    if ((flags & kResyncJump) && std::fabs(value) > 0.1 && m_playing.load(std::memory_order_acquire))
        resyncHard();
}

void DJStretcher::resyncHard() noexcept
{
    std::unique_lock<std::mutex> lock(m_voiceLock, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    Voice* v = voice();
    const Sample* sample = m_sample;
    if (!v || !sample || !m_tempoSync.load() || !m_playing.load() || !m_wantPlay.load() || m_activeLoopBeats <= 0.0)
        return;
    double p = syncedPosition(false, false) / m_activeLoopBeats;
    if (p >= 1.0)
        p -= 1.0;
    if (p >= 1.0)
        p = 0.0;
    v->moveToPosition(p * sample->frames);
    m_voicePosition.store(v->playbackPosition(), std::memory_order_relaxed);
}

// ---- voices (audio thread)

DJStretcher::Voice* DJStretcher::voice() const noexcept
{
    return static_cast<Voice*>(m_voices);
}

void DJStretcher::killVoice(ZqVoice* v, float* report) noexcept
{
    if (!v)
        return;
    if (report) {
        report[0] = v->reportValue1();
        report[1] = v->reportValue2();
    }
    static_cast<Voice*>(v)->noteOff(true);
}

void DJStretcher::stealVoice(ZqVoice* v) noexcept
{
    if (unlist(v)) {
        detachFromPatch(v);
        --m_numVoices;
        Voice::vacate(static_cast<Voice*>(v));
    }
}

void DJStretcher::freeVoice(ZqVoice* v) noexcept
{
    if (!v)
        return;
    Voice::vacate(static_cast<Voice*>(v));
    ZqVoiceUser::freeVoice(v);
}

void DJStretcher::releaseVoices(bool fast) noexcept
{
    for (ZqVoice* v = m_voices; v; v = v->nextOfUser)
        static_cast<Voice*>(v)->noteOff(fast);
}

void DJStretcher::serveVoiceRequests() noexcept
{
    if (m_killVoicesRequest.exchange(false, std::memory_order_acq_rel))
        resetVoiceList();
    if (m_allSoundOffRequest.exchange(false, std::memory_order_acq_rel))
        releaseVoices(true);
    if (const int notesOff = m_allNotesOffRequest.exchange(0, std::memory_order_acq_rel)) {
        for (ZqVoice* v = m_voices; v; v = v->nextOfUser) {
            if (notesOff == 2)
                v->state = 2; // held by the pedal
            else
                static_cast<Voice*>(v)->noteOff(false);
        }
    }
    if (m_sustainReleaseRequest.exchange(false, std::memory_order_acq_rel))
        for (ZqVoice* v = m_voices; v; v = v->nextOfUser)
            if (v->state == 2)
                static_cast<Voice*>(v)->noteOff(false);
    if (const float amount = m_retunePending.exchange(0.0f, std::memory_order_acq_rel); amount != 0.0f)
        for (ZqVoice* v = m_voices; v; v = v->nextOfUser)
            static_cast<Voice*>(v)->retune(amount);
}

void DJStretcher::startVoice(double startFrame, bool fadeIn) noexcept
{
    Voice* v = voice();
    if (!v) {
        ZqVoice* block = allocVoice(0, nullptr);
        if (!block)
            return;
        v = Voice::emplace(block);
    }
    v->noteOn(m_playValue.load(std::memory_order_relaxed), startFrame, fadeIn, this, m_sample);
}

void DJStretcher::moveVoiceTo(double fraction) noexcept
{
    if (Voice* v = voice(); v && m_sample)
        v->moveToPosition(fraction * m_sample->frames);
}

void DJStretcher::renderVoices(float* left, float* right, long frames) noexcept
{
    ZqVoice* v = m_voices;
    while (v) {
        ZqVoice* next = v->nextOfUser;
        if (!static_cast<Voice*>(v)->render(left, right, frames)) {
            (void)unlist(v);
            freeVoice(v);
        }
        v = next;
    }
}

// ---- play scheduling (audio thread)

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
        if (!voice())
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
            return (m_activeLoopBeats - voice()->playbackPosition() * m_activeLoopBeats / m_sample->frames) * fpb;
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
    const Voice* v = voice();
    const double c = v && !start ? L * v->playbackPosition() / sample->frames : 0.0;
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

void DJStretcher::changePlayState() noexcept
{
    bool start = false;
    if (m_restartRequest.exchange(false, std::memory_order_acq_rel)) {
        if (voice() && m_playing.load())
            releaseVoices(false);
        m_playing.store(false);
        m_wantPlay.store(true);
        start = true;
    } else if (m_playing.load(std::memory_order_relaxed)) {
        if (m_wantPlay.load(std::memory_order_acquire))
            return;
        m_playing.store(false);
        changeParameterByItself(kRunning, 0.0f);
        storeParameter(kPlay, 0.0f);
        releaseVoices(false);
        return;
    } else {
        start = m_wantPlay.load(std::memory_order_acquire);
    }
    if (!start || !m_sample)
        return;
    // In the kit's mode a start waits (still wanted) until idle has built the
    // kit for this clip; a kit that could not be built: starts do nothing.
    if (m_elastiqueOn.load(std::memory_order_relaxed) && !m_kitReady.load(std::memory_order_acquire))
        return;
    double startFrame = 0.0;
    bool fadeIn = false;
    if (m_tempoSync.load(std::memory_order_relaxed) && m_activeLoopBeats > 0.0) {
        const double p = syncedPosition(true, false) / m_activeLoopBeats;
        if (p > 1.0)
            return;
        startFrame = p * m_sample->frames;
        fadeIn = startFrame > 0.0;
    }
    m_playing.store(true);
    changeParameterByItself(kRunning, 1.0f);
    startVoice(startFrame, fadeIn);
}

void DJStretcher::applyFreeze(float* left, float* right, long frames) noexcept
{
    const long N = m_freezeLength;
    if (m_freezeStartRequest.exchange(false, std::memory_order_acq_rel))
        m_freezeMix = 0.0f;
    if (m_freezeGainReset.exchange(false, std::memory_order_acq_rel))
        m_freezeGain = 1.0f;
    if (!m_freezing.load(std::memory_order_acquire)) {
        // The history keeps the last complete 100 ms.
        for (long i = 0; i < frames; ++i) {
            m_freezeHistory[m_freezeWritePair][0][static_cast<std::size_t>(m_freezeWrite)] = left[i];
            m_freezeHistory[m_freezeWritePair][1][static_cast<std::size_t>(m_freezeWrite)] = right[i];
            if (++m_freezeWrite >= N) {
                m_freezeReadPair = m_freezeWritePair;
                m_freezeWritePair ^= 1;
                m_freezeWrite = 0;
            }
        }
        return;
    }
    const float stepGiven = m_freezeStep.load(std::memory_order_acquire);
    const float gainStepGiven = m_freezeGainStep.load(std::memory_order_acquire);
    float step = stepGiven;
    float gainStep = gainStepGiven;
    const bool varispeed = m_internalMode.load(std::memory_order_relaxed) == 4 && !m_elastiqueOn.load();
    const long H = N / 2;
    for (long i = 0; i < frames; ++i) {
        float frozen[2] = { 0.0f, 0.0f };
        if (m_freezeReadPair >= 0 && m_freezeHold.load(std::memory_order_relaxed) && !varispeed && H > 0) {
            const float d = static_cast<float>(std::labs(m_freezeRead - H)) / static_cast<float>(H);
            const auto a = static_cast<std::size_t>(m_freezeRead);
            const auto b = static_cast<std::size_t>((m_freezeRead + H) % N);
            for (int ch = 0; ch < 2; ++ch) {
                const std::vector<float>& x = m_freezeHistory[m_freezeReadPair][ch];
                frozen[ch] = (1.0f - d) * x[a] + d * x[b];
            }
            m_freezeRead = (m_freezeRead + 1) % N;
        }
        frozen[0] *= m_freezeGain;
        frozen[1] *= m_freezeGain;
        m_freezeGain += gainStep;
        if (m_freezeGain <= 0.0f) {
            m_freezeGain = 0.0f;
            gainStep = 0.0f;
            m_freezeHold.store(true, std::memory_order_relaxed);
        }
        left[i] = (1.0f - m_freezeMix) * left[i] + m_freezeMix * frozen[0];
        right[i] = (1.0f - m_freezeMix) * right[i] + m_freezeMix * frozen[1];
        m_freezeMix += step;
        if (m_freezeMix >= 1.0f) {
            m_freezeMix = 1.0f;
            step = 0.0f;
        } else if (m_freezeMix <= 0.0f) {
            m_freezeMix = 0.0f;
            m_freezing.store(false, std::memory_order_release);
            break;
        }
    }
    // Steps the control side changed meanwhile win over the ones ended here.
    float expected = stepGiven;
    if (step != stepGiven && m_freezing.load(std::memory_order_relaxed))
        (void)m_freezeStep.compare_exchange_strong(expected, step, std::memory_order_acq_rel);
    expected = gainStepGiven;
    if (gainStep != gainStepGiven)
        (void)m_freezeGainStep.compare_exchange_strong(expected, gainStep, std::memory_order_acq_rel);
}

void DJStretcher::render(float**, float** out, long frames, long& flags, long offset) noexcept
{
    // The voices add in: a pad first in its patch starts its pair from silence.
    if (flags & kFlagClearOutputs) {
        flags &= ~kFlagClearOutputs;
        for (int c = 0; out && frames > 0 && offset >= 0 && c < 2; ++c)
            if (out[c])
                std::fill(out[c] + offset, out[c] + offset + frames, 0.0f);
    }
    std::unique_lock<std::mutex> lock(m_voiceLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        flags |= kFlagOutputSilent;
        return;
    }
    const MultiPointCurve::BlockRead levelRead(m_levelCurve);
    const MultiPointCurve::BlockRead panRead(m_panCurve);
    serveVoiceRequests();
    if (m_tempoChanged.exchange(false, std::memory_order_acq_rel)) {
        m_activeLoopBeats = m_loopBeats.load(std::memory_order_relaxed);
        m_activeTempoRatio.store(m_tempoRatio.load(std::memory_order_relaxed), std::memory_order_relaxed);
        updateSpeed();
    }
    const auto finish = [this, &flags]() {
        flags |= kFlagOutputSilent;
        const Voice* v = voice();
        m_hasVoice.store(v != nullptr, std::memory_order_relaxed);
        m_voiceState.store(v ? v->state : -1, std::memory_order_relaxed);
    };
    if (m_reloadRequest.load(std::memory_order_acquire))
        return finish();
    const Sample* sample = m_sample;
    if (m_voiceRestartRequest.exchange(false, std::memory_order_acq_rel)) {
        // A sounding voice starts again at its synced place (modes and resets).
        for (ZqVoice* z = m_voices; z && z->state >= 2; z = z->nextOfUser) {
            auto* v = static_cast<Voice*>(z);
            double p = v->playbackPosition() / std::max(1, sample ? sample->frames : 1);
            if (sample && m_tempoSync.load(std::memory_order_relaxed) && m_activeLoopBeats > 0.0)
                p = syncedPosition(false, true) / m_activeLoopBeats;
            if (p > 1.0 || !sample)
                return finish();
            v->noteOff(false);
            v->noteOn(m_playValue.load(std::memory_order_relaxed), p * sample->frames, true, this, sample);
        }
    }
    if (m_noStretchChanged.exchange(false, std::memory_order_acq_rel))
        for (ZqVoice* z = m_voices; z && z->state >= 2; z = z->nextOfUser)
            static_cast<Voice*>(z)->setNoStretchMode(m_noStretch.load(std::memory_order_relaxed));
    if (m_killAllRequest.exchange(false, std::memory_order_acq_rel))
        resetVoiceList();
    changePlayState();

    // Soft sync: a playing voice that drifted off the grid moves back onto it.
    if (Voice* v = voice();
        v && m_playing.load() && m_tempoSync.load() && m_wantPlay.load() && sample && m_activeLoopBeats > 0.0) {
        const double p = syncedPosition(false, true) / m_activeLoopBeats;
        if (p <= 1.0)
            v->moveToPosition(p * sample->frames);
    }
    // The cutoff glides toward its target.
    const auto glide = static_cast<float>(static_cast<double>(frames) * K_RATE * m_samplePeriod);
    const float cutoff = m_cutoffLog.load(std::memory_order_relaxed);
    m_cutoffSmoothed = std::clamp(cutoff, m_cutoffSmoothed - glide, m_cutoffSmoothed + glide);
    if (ZqContentItem* next = m_unloadQueue.next()) {
        bool used = false;
        for (ZqVoice* z = m_voices; z; z = z->nextOfUser)
            used = used || static_cast<Voice*>(z)->usingContent(next);
        if (!used)
            m_unloadQueue.releaseNext(content());
    }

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
        if (until > done && voice()) {
            sounded = true;
            renderVoices(left + done, right + done, until - done);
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
    const Voice* v = voice();
    const double position = v ? v->playbackPosition() : -1.0;
    m_playPosition.store(v && sample && sample->frames > 0 ? position / sample->frames : -1.0);
    m_voicePosition.store(position, std::memory_order_relaxed);
    m_hasVoice.store(v != nullptr, std::memory_order_relaxed);
    m_voiceState.store(v ? v->state : -1, std::memory_order_relaxed);
    m_voiceRetune.store(v ? v->retuned() : 0.0f, std::memory_order_relaxed);
    m_voiceXfade.store(v ? v->xfade : 0.0f, std::memory_order_relaxed);
    applyFreeze(left, right, frames);
    if (sounded || m_freezing.load(std::memory_order_relaxed))
        flags &= ~kFlagOutputSilent;
    else
        flags |= kFlagOutputSilent;
    if (!v && m_playing.load()) {
        m_playing.store(false);
        m_wantPlay.store(false);
        changeParameterByItself(kRunning, 0.0f);
        changeParameterByItself(kPlay, 0.0f);
    }
}
