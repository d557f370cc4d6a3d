#include "soundengine/dsp/analysis/waveformoverview.h"
#include "soundengine/parts/synths/stretcher.h"

#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/analysis/pitchanalysis.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/synths/sampleplayertypes.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

constexpr float LN_SEMI = 0.057762265f;
constexpr std::int32_t kText = qkFourCC("text");
static_assert(sizeof(Stretcher::ViewRecord) == 104, "the view record is 104 bytes");

template <class T> T relaxed(const std::atomic<T>& value) noexcept
{
    return value.load(std::memory_order_relaxed);
}

float floatAt(const unsigned char* message, int offset) noexcept
{
    float value = 0.0f;
    std::memcpy(&value, message + offset, sizeof value);
    return value;
}

std::int32_t intAt(const unsigned char* message, int offset) noexcept
{
    std::int32_t value = 0;
    std::memcpy(&value, message + offset, sizeof value);
    return value;
}

struct Types : SamplePlayerTypes {
    qkParameterTypeString mode { "Polyphonic|Monophonic|Vocoder|Cyclic|Varispeed", -1 };
    qkParameterTypeFloat speed { 0.0f, 200.0f, "%.1f", "%" };
    qkParameterTypeSquared window { 1.0f, 97.0f, "%.2f", "ms" };
    qkParameterTypeFloat formant { -12.0f, 12.0f, "%+.2f", "" };
    qkParameterTypeString keyPan { "0|1|2|3|4|5|6|7|8|9|10|Alt|Rnd", -1 };
    qkParameterTypeString loopMode { "One-Shot|Looped", -1 };
    qkParameterTypeString userMode { "Solo/Vocals|Mix/Chords|Drum/Perc|Vocodize|Lo-Fi|Sampler", -1 };
};

const Types& types()
{
    static const Types shared;
    return shared;
}

const qkParameterInfo* parameterTable()
{
    static const std::array<qkParameterInfo, Stretcher::kParameters> table = [] {
        const Types& t = types();
        const qkParameterType* time = &EnvelopeParams::P_Time();
        const qkParameterType* timeX = &EnvelopeParams::P_TimeX();
        struct Row {
            const char* name;
            const char* display;
            float value;
            const qkParameterType* type;
            std::int32_t kind;
        };
        const std::int32_t data = qkFourCC("data");
        const Row rows[Stretcher::kParameters] = {
            { "Pitch", "Pitch", 0.5f, &t.pitch, 0 },
            { "Fine", "Fine", 0.5f, &t.fine, 0 },
            { "BendRange", "Pitch Bend Range", 1.0f, &t.bendRange, 0 },
            { "Polyphony", "Polyphony", 0.0f, &t.polyphony, 0 },
            { "Mode", "Mode", 0.0f, &t.mode, 0 },
            { "TempoSync", "Tempo Sync", 1.0f, &t.onOff, 0 },
            { "SelfSync", "Self Sync", 0.0f, &t.onOff, 0 },
            { "GrooveDepth", "Groove Depth", 1.0f, &t.percent, 0 },
            { "Speed", "Speed", 0.5f, &t.speed, 0 },
            { "Window", "Grain Size", 0.67f, &t.window, 0 },
            { "Transients", "Keep Transients", 0.75f, &t.percent, 0 },
            { "Random", "Random", 0.0f, &t.percent, 0 },
            { "Formant", "Formant", 0.5f, &t.formant, 0 },
            { "KeyFormant", "Formant Keyscale", 1.0f, &t.biPercent, 0 },
            { "Start", "Start", 0.0f, &t.percent, 0 },
            { "FiltOn", "Filter", 1.0f, &t.onOff, 0 },
            { "FiltMode", "Filter Mode", 0.0f, &t.filterMode, 0 },
            { "Cutoff", "Cutoff", 1.0f, &t.cutoff, 0 },
            { "Reso", "Resonance", 0.1f, &t.percent, 0 },
            { "FiltAttack", "Filter Attack", 0.0f, time, 0 },
            { "FiltHold", "Filter Hold", 0.0f, &t.ms, 0 },
            { "FiltDecay", "Filter Decay", 0.5f, timeX, 0 },
            { "FiltSustain", "Filter Sustain", 0.0f, &t.percent, 0 },
            { "FiltRelease", "Filter Release", 0.5f, timeX, 0 },
            { "FiltEnvDepth", "Filter Env Depth", 0.5f, &t.biPercent, 0 },
            { "FiltEnvVel", "Filter Env Vel Sens", 0.0f, &t.percent, 0 },
            { "FiltKey", "Filter Keytrack", 1.0f, &t.percent, 0 },
            { "Attack", "Attack", 0.0f, time, 0 },
            { "Hold", "Hold", 0.0f, &t.ms, 0 },
            { "Decay", "Decay", 0.5f, timeX, 0 },
            { "Sustain", "Sustain", 1.0f, &t.percent, 0 },
            { "Release", "Release", 0.1f, timeX, 0 },
            { "Level", "Level", 0.5f, &t.level, 0 },
            { "VelSens", "Vel Sens", 0.5f, &t.percent, 0 },
            { "KeyPan", "Key Pan", 0.0f, &t.keyPan, 0 },
            { "Test", "Test", 0.0f, &t.percent, 0 },
            { "ContentInfo", nullptr, 0.0f, nullptr, kText },
            { "Content", nullptr, 0.0f, nullptr, kText },
            { "ViewData", nullptr, 0.0f, nullptr, data },
            { "LevelCurve", nullptr, 0.0f, nullptr, data },
            { "PanCurve", nullptr, 0.0f, nullptr, data },
            { "LoopMode", "Play Mode", 0.0f, &t.loopMode, 0 },
            { "UserMode", "Mode", 0.2f, &t.userMode, 0 },
            { "Tempo", "Tempo", 0.12f, &t.tempo, 0 },
        };
        std::array<qkParameterInfo, Stretcher::kParameters> built {};
        for (long i = 0; i < Stretcher::kParameters; ++i) {
            const Row& row = rows[i];
            qkParameterInfo info(row.name, row.value, row.type);
            info.index = static_cast<std::int32_t>(i);
            info.displayName = row.display;
            info.kind = row.kind;
            built[static_cast<std::size_t>(i)] = info;
        }
        return built;
    }();
    return table.data();
}

} // namespace

Stretcher::Stretcher(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager, ZqContent* content)
    : qkDSP(parent, info)
    , m_scratch(std::make_unique<float[]>(2 * kScratchFrames))
{
    initParams(parameterTable(), kPublicParameters, kParameters);
    ZqPatch* patch = ZqPatch::getZqPatch(parent);
    if (patch && patch->getVoiceManager())
        manager = patch->getVoiceManager();
    if (!manager) {
        m_ownVoices = std::make_unique<ZqVoiceManager>();
        manager = m_ownVoices.get();
    }
    initVoiceList(patch, manager);
    m_content = patch && patch->getContent() ? patch->getContent() : content;
    m_view.levelCurve = &m_levelCurve;
    m_view.panCurve = &m_panCurve;
    m_recordFits = voiceRecordFits(voiceBytes());
    if (!m_recordFits)
        ZqLOG(0, "Stretcher: a voice of %d bytes does not fit the voice pool's blocks; it plays nothing", voiceBytes());
    reset(info);
    setMaxPolyphony(relaxed(m_polyphony));
}

Stretcher::~Stretcher()
{
    resetVoiceList();
    m_unload.add(m_sample.exchange(nullptr));
    m_unload.clear();
}

int Stretcher::voiceBytes() noexcept
{
    return ZqVoiceSlot::bytesFor<Voice>();
}

Stretcher::Voice* Stretcher::recordOf(ZqVoice* voice) noexcept
{
    return ZqVoiceSlot::record<Voice>(voice);
}

int Stretcher::foldRootKey(int r) noexcept
{
    if (r <= 0)
        r = 60;
    if (r <= 51)
        return r + 12 * static_cast<int>(std::floor((64 - r) / 12.0));
    if (r >= 68)
        return r - 12 * static_cast<int>(std::floor((r - 56) / 12.0));
    return r;
}

// --- parameters ---------------------------------------------------------------------

void Stretcher::recalcPitchPlusBend() noexcept
{
    m_totalPitch.store(
        relaxed(m_bend) * relaxed(m_bendRange) + relaxed(m_pitch) + relaxed(m_pitchOffset), std::memory_order_relaxed);
}

void Stretcher::updateSpeed() noexcept
{
    const qkStreamInfo* stream = getStreamInfo();
    const float bpm = stream ? static_cast<float>(stream->getBeatsPerMinute()) : 120.0f;
    const float speed = relaxed(m_tempoSync) ? bpm * relaxed(m_tempoFactor) : 2.0f * getParameter(kSpeed);
    m_speed.store(std::isfinite(speed) ? std::clamp(speed, 0.0f, 16.0f) : 1.0f, std::memory_order_relaxed);
    m_changes.fetch_add(1, std::memory_order_relaxed);
}

void Stretcher::askParent(long index, float value)
{
    // The parent stores the value and hands it back; without one the part sets it itself.
    if (qkDSP_Parent* parent = getParent())
        parent->parameterChanged(this, index, value);
    else
        setParameter(index, value);
}

void Stretcher::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    m_changes.fetch_add(1, std::memory_order_relaxed);
    if (index < 0 || index >= kParameters)
        return;
    const float v = getParameter(index);
    const qkParameterInfo* table = parameterTable();
    const auto toInt = [&](long i) { return table[i].type->value2int(getParameter(i)); };
    switch (index) {
    case kPitch:
    case kFine:
        m_pitch.store(static_cast<float>(toInt(kPitch)) + 2.0f * getParameter(kFine) - 1.0f);
        recalcPitchPlusBend();
        break;
    case kBendRange:
        m_bendRange.store(static_cast<float>(toInt(kBendRange)));
        recalcPitchPlusBend();
        break;
    case kPolyphony: {
        const bool varispeed = relaxed(m_mode) == kVarispeed;
        m_polyphony.store(varispeed ? 8 : 1);
        m_mono.store(!varispeed);
        break;
    }
    case kMode: {
        const int mode = std::clamp(toInt(kMode), 0, 4);
        m_mode.store(mode);
        if (mode <= kVocoder)
            m_analysisPending.store(true, std::memory_order_release);
        setParameter(kPolyphony, getParameter(kPolyphony));
        break;
    }
    case kTempoSync:
        m_tempoSync.store(v >= 0.5f);
        updateSpeed();
        break;
    case kSelfSync:
        m_selfSync.store(v >= 0.5f);
        break;
    case kSpeed:
        updateSpeed();
        break;
    case kWindow: {
        const float frames = types().window.value2float(v) * 0.001f * m_sampleRate;
        m_grainStep.store(1.0f / std::max(1.0f, frames));
        break;
    }
    case kTransients:
        m_transientFactor.store(0.1f * v);
        break;
    case kRandom:
        m_randomDepth.store(0.3465736f * v * v);
        break;
    case kFormant:
        m_formant.store((2.0f * v - 1.0f) * 0.6931472f);
        break;
    case kKeyFormant:
        m_formantKeyscale.store((2.0f * v - 1.0f) * LN_SEMI);
        break;
    case kStart:
        m_start.store(v);
        break;
    case kFiltOn:
        m_filter.on.store(v >= 0.5f);
        break;
    case kFiltMode:
    case kReso:
        m_filter.setModeAndResonance(std::clamp(toInt(kFiltMode), 0, 3), getParameter(kReso));
        break;
    case kCutoff:
        m_filter.setCutoff(v, m_sampleRate);
        break;
    case kFiltAttack:
        m_filterParams.setParameter(EnvelopeParams::kAttackTime, v);
        break;
    case kFiltHold:
        m_filterParams.setParameter(EnvelopeParams::kHoldTime, 0.35356f * v);
        break;
    case kFiltDecay:
        m_filterParams.setParameter(EnvelopeParams::kDecayTime, v);
        break;
    case kFiltSustain:
        m_filterParams.setParameter(EnvelopeParams::kSustainLevel, v);
        break;
    case kFiltRelease:
        m_filterParams.setParameter(EnvelopeParams::kReleaseTime, v);
        break;
    case kFiltEnvVel:
        m_filterParams.setParameter(EnvelopeParams::kVelocitySensitivity, v);
        break;
    case kFiltEnvDepth:
        m_filter.setEnvelopeDepth(v);
        break;
    case kFiltKey:
        m_keyTracking.store(v * LN_SEMI);
        break;
    case kAttack:
        m_ampParams.setParameter(EnvelopeParams::kAttackTime, v);
        m_ampParams.setParameter(EnvelopeParams::kAttackCurve, 0.2f * v + 0.4f);
        break;
    case kHold:
        m_ampParams.setParameter(EnvelopeParams::kHoldTime, 0.35356f * v);
        break;
    case kDecay:
        m_ampParams.setParameter(EnvelopeParams::kDecayTime, v);
        break;
    case kSustain:
        m_ampParams.setParameter(EnvelopeParams::kSustainLevel, v);
        break;
    case kRelease:
        m_ampParams.setParameter(EnvelopeParams::kReleaseTime, v);
        break;
    case kVelSens:
        m_ampParams.setParameter(EnvelopeParams::kVelocitySensitivity, v);
        break;
    case kLevel:
        m_levelGain.store(4.0f * v * v);
        break;
    case kKeyPan:
        m_keyPan.store(std::clamp(toInt(kKeyPan), 0, 12));
        break;
    case kLoopMode:
        m_playMode.store(std::clamp(toInt(kLoopMode), 0, 1));
        break;
    case kUserMode: {
        const int user = toInt(kUserMode);
        if (user == 1)
            askParent(kWindow, 0.78f);
        else if (user == 2)
            askParent(kWindow, 0.33f);
        break;
    }
    case kTempo:
        if (v > 0.001f) {
            m_tempoFactor.store(0.001f / v);
            if (const Sample* s = sample(); s && s->sampleRate > 0.0f) {
                m_loopBeats = static_cast<float>(s->frames * (v * 1000.0 / 60.0) / s->sampleRate);
                m_loopBeatsTimesFour = 4.0f * m_loopBeats;
            }
            ++m_view.changes;
        }
        updateSpeed();
        break;
    default:
        break;
    }
}

void Stretcher::reset(qkStreamInfo* info)
{
    resetVoiceList();
    m_notes.clear();
    m_position.store(-1.0);
    m_sustain = false;
    qkDSP::reset(info);
    const qkStreamInfo* stream = getStreamInfo();
    m_sampleRate = stream && stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
    m_inverseRate = 1.0f / m_sampleRate;
    m_filterParams.reset(m_sampleRate / 32.0f);
    m_filterParams.setParameter(EnvelopeParams::kVelocityCurve, 0.4f);
    m_ampParams.reset(m_sampleRate / 32.0f);
    m_ampParams.setParameter(EnvelopeParams::kVelocityCurve, 0.6f);
    m_ampParams.setParameter(EnvelopeParams::kForcedReleaseTime, 0.1f);
    m_bend.store(0.0f);
    m_alternatingPan = 0.5f;
    // The tempo factor follows the stored Tempo from the start, so Tempo Sync
    // never plays at the stream's bpm as its speed before Tempo is first set.
    const float tempo = getParameter(kTempo);
    if (tempo > 0.001f)
        m_tempoFactor.store(0.001f / tempo);
    for (long i = 0; i < kPublicParameters; ++i)
        setParameter(i, getParameter(i));
    m_playMode.store(std::clamp(parameterTable()[kLoopMode].type->value2int(getParameter(kLoopMode)), 0, 1));
    m_filter.settleCutoff();
}

void Stretcher::resync(long flags, double beat)
{
    qkDSP::resync(flags, beat);
    if (flags & kResyncTempo)
        updateSpeed();
}

// --- content ------------------------------------------------------------------------

void Stretcher::buildMissingAnalyses(Sample& s, bool pitch)
{
    const bool needBeats = !s.beatAnalysis();
    const bool needPitch = pitch && !s.pitchAnalysis();
    if (needBeats || needPitch) {
        const std::vector<float> mono = BeatAnalysis::downmixToMonoFloat(s.data(), s.bits, s.channels, s.frames);
        if (!mono.empty()) {
            if (needBeats) {
                BeatAnalysis::SampleFacts facts;
                facts.frames = s.frames;
                facts.sampleRate = s.sampleRate;
                facts.tempo = s.tempo;
                s.addBeatAnalysis(std::make_unique<BeatAnalysis>(mono.data(), facts, false));
            }
            if (needPitch)
                s.addPitchAnalysis(std::make_unique<PitchAnalysis>(mono.data(), s.frames, s.sampleRate));
        }
    }
    publishAnalyses(&s);
}

void Stretcher::publishAnalyses(const Sample* s) noexcept
{
    // Release: a voice start that sees the pointer sees the whole analysis.
    m_beats.store(s ? s->beatAnalysis() : nullptr, std::memory_order_release);
    m_pitches.store(s ? s->pitchAnalysis() : nullptr, std::memory_order_release);
}

bool Stretcher::loadContent(const char* path)
{
    if (!path || !*path) {
        publishAnalyses(nullptr);
        m_unload.add(m_sample.exchange(nullptr, std::memory_order_acq_rel));
        m_missingPath.clear();
        m_infoText.clear();
        ++m_view.changes;
        return true;
    }
    ZqContentItem* item = nullptr;
    if (m_content) {
        m_content->rexExtendSlices(false);
        item = m_content->load(path, m_sharedLoad, m_previewLoad);
    }
    if (!item) {
        if (m_missingPath.empty())
            m_missingPath = path;
        return false;
    }
    auto* s = dynamic_cast<Sample*>(item);
    if (!s || s->frames < 2 || s->channels < 1 || s->channels > 2 || (s->bits != 16 && s->bits != 32)) {
        item->release();
        return false;
    }
    m_missingPath.clear();
    buildMissingAnalyses(*s, relaxed(m_mode) <= kVocoder);
    m_rootKey.store(foldRootKey(s->rootKey));
    Sample* old = m_sample.exchange(s, std::memory_order_acq_rel);
    publishAnalyses(s);
    m_unload.add(old);
    m_infoText = s->getInfoText();
    const BeatAnalysis* beats = s->beatAnalysis();
    const float tempo = beats && beats->tempo() > 0.0f ? beats->tempo() : s->tempo > 0.0f ? s->tempo : 120.0f;
    setParameter(kTempo, tempo * 0.001f);
    const bool looped = s->loopLength >= 1;
    const double frames = static_cast<double>(s->frames);
    m_view.loopLength = looped ? s->loopLength / frames : 1.0;
    m_view.loopEnd = looped && s->loopEnd > 0 ? s->loopEnd / frames : 1.0;
    m_loopLength.store(m_view.loopLength);
    m_loopEnd.store(m_view.loopEnd);
    if (relaxed(m_playMode) != (looped ? 1 : 0))
        askParent(kLoopMode, looped ? 1.0f : 0.0f);
    m_view.rangeStart = 0.0;
    m_view.rangeEnd = 1.0;
    m_rangeStart.store(0.0);
    m_rangeEnd.store(1.0);
    m_view.viewStart = 0.0;
    m_view.viewEnd = 1.0;
    m_view.frames = s->frames;
    m_view.position = -1.0;
    m_levelCurve.reset(0.5f);
    m_panCurve.reset(0.5f);
    m_levelCurve.collectRetired();
    m_panCurve.collectRetired();
    ++m_view.changes;
    return true;
}

bool Stretcher::relocate(const ZqContent::SampleToRelocate& record, bool deleted)
{
    if (!record.oldPath)
        return false;
    const Sample* s = sample();
    const bool ours = (s && s->name() && std::strcmp(s->name(), record.oldPath) == 0)
        || (!m_missingPath.empty() && m_missingPath == record.oldPath);
    if (!ours)
        return false;
    deleted = deleted || !record.newPath || !*record.newPath;
    // The range and loop settings stay across the reload.
    const double saved[4] = { m_view.rangeStart, m_view.rangeEnd, m_view.loopLength, m_view.loopEnd };
    m_missingPath.clear();
    (void)loadContent(deleted ? "" : record.newPath);
    m_view.rangeStart = saved[0];
    m_view.rangeEnd = saved[1];
    m_view.loopLength = saved[2];
    m_view.loopEnd = saved[3];
    m_rangeStart.store(saved[0]);
    m_rangeEnd.store(saved[1]);
    m_loopLength.store(saved[2]);
    m_loopEnd.store(saved[3]);
    ++m_view.changes;
    return true;
}

const char* Stretcher::sampleList(const std::string& path, long& length) const
{
    // A new list entry the caller owns.
    if (path.empty())
        return nullptr;
    auto* entry = new ZqContent::SampleList(path.c_str(), m_infoText.empty() ? nullptr : m_infoText.c_str(), nullptr);
    length = static_cast<long>(sizeof(ZqContent::SampleList));
    return reinterpret_cast<const char*>(entry);
}

bool Stretcher::setData(long id, const void* data, long length)
{
    switch (id) {
    case kContentInfo:
        m_infoText.assign(data && length > 0 ? static_cast<const char*>(data) : "",
            data && length > 0 ? strnlen(static_cast<const char*>(data), static_cast<std::size_t>(length)) : 0);
        return true;
    case kContent: {
        std::string path;
        if (data && length > 0)
            path.assign(static_cast<const char*>(data),
                strnlen(static_cast<const char*>(data), static_cast<std::size_t>(length)));
        return loadContent(path.c_str());
    }
    case kViewData: {
        if (!data || length <= 40)
            return true;
        double values[5];
        std::memcpy(values, data, sizeof values);
        if (values[0] != 1.0) {
            for (double& value : values) {
                unsigned char bytes[8];
                std::memcpy(bytes, &value, 8);
                std::reverse(bytes, bytes + 8);
                std::memcpy(&value, bytes, 8);
            }
            if (values[0] != 1.0)
                return false;
        }
        for (double value : values) {
            if (!std::isfinite(value))
                return false; // NaN and infinities are refused whole
        }
        const double start = std::clamp(values[1], 0.0, 1.0);
        const double end = std::clamp(values[2], start, 1.0);
        m_view.rangeStart = start;
        m_view.rangeEnd = end;
        m_view.loopLength = std::clamp(values[3], 0.0, 1.0);
        m_view.loopEnd = std::clamp(values[4], 0.0, 1.0);
        m_rangeStart.store(start);
        m_rangeEnd.store(end);
        m_loopLength.store(m_view.loopLength);
        m_loopEnd.store(m_view.loopEnd);
        ++m_view.changes;
        return true;
    }
    case kLevelCurve:
    case kPanCurve: {
        // The curve publishes a new array and frees old ones only once no block reads them.
        MultiPointCurve& curve = id == kLevelCurve ? m_levelCurve : m_panCurve;
        const bool taken = curve.setData(data, length);
        curve.collectRetired();
        return taken;
    }
    case kResetView:
        m_view.viewStart = 0.0;
        m_view.viewEnd = 1.0;
        return true;
    case qkFourCC("Zqsd"):
    case qkFourCC("Zqsr"):
        if (!data || length < static_cast<long>(sizeof(ZqContent::SampleToRelocate)))
            return false;
        return relocate(*static_cast<const ZqContent::SampleToRelocate*>(data), id == qkFourCC("Zqsd"));
    default:
        return false;
    }
}

const char* Stretcher::getData(long id, long& length)
{
    length = 0;
    switch (id) {
    case kContentInfo:
        length = static_cast<long>(m_infoText.size()) + 1;
        return m_infoText.c_str();
    case kContent: {
        const Sample* s = sample();
        if (!m_missingPath.empty())
            m_textReply = m_missingPath;
        else if (s && s->name())
            m_textReply = s->name();
        else
            return nullptr;
        length = static_cast<long>(m_textReply.size()) + 1;
        return m_textReply.c_str();
    }
    case kViewData:
        m_view.position = m_position.load(std::memory_order_relaxed);
        length = static_cast<long>(sizeof m_view);
        return reinterpret_cast<const char*>(&m_view);
    case kLevelCurve:
        return static_cast<const char*>(m_levelCurve.getData(length));
    case kPanCurve:
        return static_cast<const char*>(m_panCurve.getData(length));
    case qkFourCC("Zqls"): {
        const Sample* s = sample();
        return sampleList(s && s->name() ? s->name() : "", length);
    }
    case qkFourCC("Zqms"):
        return sampleList(m_missingPath, length);
    case kLoopBeats:
        length = 4;
        return reinterpret_cast<const char*>(&m_loopBeats);
    case kLoopBeatsTimesFour:
        length = 4;
        return reinterpret_cast<const char*>(&m_loopBeatsTimesFour);
    case kOverview: {
        // The sample's overview record, made on the first ask.
        Sample* s = m_sample.load(std::memory_order_acquire);
        if (!s)
            return nullptr;
        if (!s->waveformOverview())
            s->addWaveformOverview(std::make_unique<WaveformOverview>(s->data(), s->bits, s->channels, s->frames));
        length = 8;
        return reinterpret_cast<const char*>(s->waveformOverview());
    }
    case qkFourCC("CADi"): {
        static const std::int32_t layout[5] = { 3, 2, 1, 1, 0 };
        length = 20;
        return reinterpret_cast<const char*>(layout);
    }
    case qkFourCC("CADs"): {
        const double position = m_position.load(std::memory_order_relaxed);
        m_activity = position < 0.0 ? 0 : static_cast<std::int32_t>(std::min(1.0, position) * 31.9) + 1;
        length = 4;
        return reinterpret_cast<const char*>(&m_activity);
    }
    default:
        return nullptr;
    }
}

void Stretcher::idle()
{
    qkDSP::idle();
    m_levelCurve.collectRetired();
    m_panCurve.collectRetired();
    m_analysisPending.store(false, std::memory_order_relaxed);
    // Idle runs beside the host side's loads: it works on the sample it
    // finds published and only adds records that are missing.
    Sample* s = m_sample.load(std::memory_order_acquire);
    if (!s)
        return;
    if (!s->beatAnalysis() || !s->pitchAnalysis())
        buildMissingAnalyses(*s, true);
    if (--m_grooveCountdown <= 0) {
        fetchGroove();
        m_grooveCountdown = kGrooveIdles;
    }
}

void Stretcher::fetchGroove()
{
    if (const qkStreamInfo* info = getStreamInfo())
        m_groove.setBarLength(info->getBeatsPerBar());
    qkDSP_Parent* parent = getParent();
    long size = 0;
    const char* block = parent ? parent->getData(kGrooveRequest, size) : nullptr;
    if (block && size >= static_cast<long>(GrooveOffset::kGrooveSixteenths * sizeof(float))) {
        float offsets[GrooveOffset::kGrooveSixteenths];
        std::memcpy(offsets, block, sizeof offsets);
        m_groove.setGroove(offsets);
    }
}

double Stretcher::grooveOffsetFrames(long frame) const noexcept
{
    const qkStreamInfo* info = getStreamInfo();
    if (!info)
        return 0.0;
    const double framesPerBeat = info->getFramesPerBeat();
    const double beat = info->getCurrentBeat() + static_cast<double>(frame) / framesPerBeat;
    return m_groove.at(beat) * static_cast<double>(getParameter(kGrooveDepth)) * framesPerBeat;
}

// --- MIDI -----------------------------------------------------------------------------

void Stretcher::killVoice(ZqVoice* voice, float*) noexcept
{
    if (!voice)
        return;
    recordOf(voice)->noteOff(true);
    voice->state = 0;
}

long Stretcher::startNote(const unsigned char* message)
{
    const Sample* s = m_sample.load(std::memory_order_acquire);
    if (!s || message[2] == 0 || !m_recordFits)
        return 1;
    const double frames = static_cast<double>(s->frames);
    const double rangeStart = relaxed(m_rangeStart);
    const double rangeEnd = relaxed(m_rangeEnd);
    const double s0 = frames * (rangeStart + relaxed(m_start) * (rangeEnd - rangeStart));
    double start = s0;
    bool syncStarted = false;
    if (message[0] == 0x60) {
        const float b = floatAt(message, 44);
        if (b < 0.0f && std::isfinite(b)) {
            const qkStreamInfo* stream = getStreamInfo();
            const double framesPerBeat = stream ? stream->getFramesPerBeat() : 22050.0;
            double offset = relaxed(m_speed) * (s->sampleRate / m_sampleRate) * framesPerBeat * -b;
            if (relaxed(m_mode) == kVarispeed) {
                const float semis = static_cast<float>(message[1] + intAt(message, 4) - relaxed(m_rootKey))
                    + floatAt(message, 8) + s->fineTune + relaxed(m_totalPitch);
                offset *= std::exp(semis * LN_SEMI);
            }
            start = offset + s0;
            if (!(start < frames))
                return 0; // a sync start at or past the end refuses the record
            syncStarted = start > 0.0;
        }
    }
    ZqVoice* held = nullptr;
    for (ZqVoice* voice = m_voices; voice && !held; voice = voice->nextOfUser) {
        if (recordOf(voice)->state > 1)
            held = voice;
    }
    const bool choke = message[16] != 0;
    if (relaxed(m_mono) && !choke) {
        ZqNoteOn note = ZqNoteOn::read(message);
        (void)m_notes.add(&note);
        if (held) {
            recordOf(held)->noteOnLegato(message[1]);
            return 1;
        }
    }
    if (choke) {
        for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
            Voice* v = recordOf(voice);
            if (v->state > 1 && v->chokable) {
                v->noteOff(false);
                voice->state = v->state;
            }
        }
    }
    if (!syncStarted && held && relaxed(m_selfSync))
        start = recordOf(held)->playbackPosition();
    if (const int polyphony = relaxed(m_polyphony); polyphony != m_maxVoices)
        setMaxPolyphony(polyphony);
    ZqVoice* voice = allocVoice(0, nullptr);
    if (!voice)
        return 1;
    const MultiPointCurve::BlockRead levelRead(m_levelCurve);
    const MultiPointCurve::BlockRead panRead(m_panCurve);
    Voice* v = ZqVoiceSlot::emplace<Voice>(voice);
    v->noteOn(message, start, syncStarted, *this);
    voice->state = v->state;
    return 1;
}

void Stretcher::noteOff(int note, bool kill)
{
    const ZqNoteOn* back = m_notes.remove(note);
    const int returnTo = back ? back->note : -1;
    for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
        Voice* v = recordOf(voice);
        if (v->note != note)
            continue;
        if (kill)
            v->noteOff(true);
        else if (m_sustain)
            v->state = 2;
        else if (returnTo >= 0 && relaxed(m_mono))
            v->noteOnLegato(returnTo);
        else
            v->noteOff(false);
        voice->state = v->state;
    }
}

long Stretcher::midi(const unsigned char* message)
{
    if (!message || message[0] < 0x10 || message[0] > 0xBF)
        return 0;
    switch (message[0] & 0xF0) {
    case 0x10:
    case 0x60:
        return startNote(message);
    case 0x20: {
        const float d = floatAt(message, 4);
        if (!std::isfinite(d))
            return 1;
        for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
            Voice* v = recordOf(voice);
            const bool match = message[8] || (message[9] ? v->note % 12 == message[1] % 12 : v->note == message[1]);
            if (match)
                v->retune(d);
        }
        return 1;
    }
    case 0x30:
        m_pitchOffset.store(floatAt(message, 8), std::memory_order_relaxed);
        m_bend.store(floatAt(message, 4), std::memory_order_relaxed);
        recalcPitchPlusBend();
        return 1;
    case 0x80:
    case 0x90:
        if ((message[0] & 0xF0) == 0x90 && message[2] > 0) {
            ZqNoteOn note = ZqNoteOn::fromMidi(message[1], message[2]);
            unsigned char record[52] = {};
            std::memcpy(record, note.bytes(), sizeof note);
            return startNote(record);
        }
        noteOff(message[1], (message[0] & 0xF0) == 0x80 && message[2] == 128);
        return 1;
    case 0xB0:
        if (message[1] == 64) {
            m_sustain = message[2] > 63;
            if (!m_sustain) {
                for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
                    Voice* v = recordOf(voice);
                    if (v->state == 2) {
                        v->noteOff(false);
                        voice->state = v->state;
                    }
                }
            }
        } else if (message[1] == 120 || message[1] == 123) {
            for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
                Voice* v = recordOf(voice);
                if (m_sustain && message[1] == 123)
                    v->state = 2;
                else
                    v->noteOff(message[1] == 120);
                voice->state = v->state;
            }
            m_notes.clear();
        } else if (message[1] == 121) {
            m_bend.store(0.0f, std::memory_order_relaxed);
            recalcPitchPlusBend();
            const unsigned char off[4] = { 0xB0, 64, 0, 0 };
            (void)midi(off);
        }
        return 1;
    case 0x40:
    case 0x50:
    case 0x70:
    case 0xA0:
    default:
        return 0;
    }
}

bool Stretcher::midi(const qkMidiMessage& message)
{
    unsigned char padded[52] = {};
    std::memcpy(padded, message.data(), message.size());
    return midi(padded) != 0;
}

// --- render ---------------------------------------------------------------------------

void Stretcher::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    qkDSP::render(inputs, outputs, frames, flags, offset);
    m_filter.glideCutoff(static_cast<float>(std::max(0L, frames)) * 32.0f * m_inverseRate);
    if (ZqContentItem* waiting = m_unload.next()) {
        bool used = false;
        for (ZqVoice* voice = m_voices; voice && !used; voice = voice->nextOfUser)
            used = recordOf(voice)->usingContent(waiting);
        if (!used)
            m_unload.releaseNext(m_content);
    }
    if (frames > 0 && outputs && outputs[0] && outputs[1]) {
        const MultiPointCurve::BlockRead levelRead(m_levelCurve);
        const MultiPointCurve::BlockRead panRead(m_panCurve);
        ZqVoice* voice = m_voices;
        while (voice) {
            ZqVoice* next = voice->nextOfUser;
            Voice* v = recordOf(voice);
            const bool alive = v->render(outputs[0] + offset, outputs[1] + offset, frames);
            voice->state = v->state;
            voice->priority = static_cast<float>(v->state) + voice->startPriority + v->gain;
            if (!alive && unlist(voice))
                freeVoice(voice);
            voice = next;
        }
        if (m_voices)
            flags &= ~kFlagOutputSilent;
    }
    const Sample* s = m_sample.load(std::memory_order_acquire);
    double position = -1.0;
    if (m_voices && s && s->frames > 0)
        position = recordOf(m_voices)->playbackPosition() / static_cast<double>(s->frames);
    m_position.store(position, std::memory_order_relaxed);
}
