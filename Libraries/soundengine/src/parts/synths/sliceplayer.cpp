#include "soundengine/parts/synths/sliceplayer.h"

#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/smf.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/synths/sampleplayertypes.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace
{

constexpr float LN_SEMI = 0.057762265f;
constexpr std::int32_t kText = qkFourCC("text");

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

// A slice note-on record of the part's own (status 0x10, gain 1).
std::array<unsigned char, 52> sliceNoteOn(int note, int velocity, bool choke, int sliceNumber) noexcept
{
    std::array<unsigned char, 52> record {};
    record[0] = 0x10;
    record[1] = static_cast<unsigned char>(note);
    record[2] = static_cast<unsigned char>(velocity);
    const float gain = 1.0f;
    std::memcpy(record.data() + 12, &gain, 4);
    record[16] = choke ? 1 : 0;
    const std::int32_t number = sliceNumber;
    std::memcpy(record.data() + 20, &number, 4);
    return record;
}

struct Types : SamplePlayerTypes {
    qkParameterTypeBiSquared pitchEnv { 60.0f, "semi", "%+.2f" };
    qkParameterTypeFloat length { 67.0f, 133.0f, "%.0f", "%" };
    qkParameterTypeString snap { "Off|4|8|16|32", -1 };
};

const Types& types()
{
    static const Types shared;
    return shared;
}

const qkParameterInfo* parameterTable()
{
    static const std::array<qkParameterInfo, SlicePlayer::kParameters> table = [] {
        const Types& t = types();
        const qkParameterType* timeX = &EnvelopeParams::P_TimeX();
        struct Row {
            const char* name;
            const char* display;
            float value;
            const qkParameterType* type;
        };
        const Row rows[SlicePlayer::kParameters] = {
            { "Pitch", "Pitch", 0.5f, &t.pitch },
            { "Fine", "Fine Tune", 0.5f, &t.fine },
            { "BendRange", "Pitch Bend Range", 1.0f, &t.bendRange },
            { "PitchEnvDepth", "Pitch Env Depth", 0.5f, &t.pitchEnv },
            { "Polyphony", "Polyphony", 0.5f, &t.polyphony },
            { "Start", "Start", 0.0f, &t.percent },
            { "Extension", "Length", 1.0f, &t.length },
            { "FiltOn", "Filter", 1.0f, &t.onOff },
            { "FiltMode", "Filter Mode", 0.0f, &t.filterMode },
            { "Cutoff", "Cutoff", 1.0f, &t.cutoff },
            { "Reso", "Reso", 0.2f, &t.percent },
            { "FiltAttack", "Filter Attack", 0.0f, &t.ms },
            { "FiltHold", "Filter Hold", 0.0f, &t.ms },
            { "FiltDecay", "Filter Decay", 0.25f, timeX },
            { "FiltSustain", "Filter Sustain", 0.0f, &t.percent },
            { "FiltRelease", "Filter Release", 0.25f, timeX },
            { "FiltEnvDepth", "Filter Env Depth", 0.5f, &t.biPercent },
            { "FiltEnvVel", "Filter Env Vel Sens", 0.0f, &t.percent },
            { "Attack", "Attack", 0.03f, &t.ms },
            { "Hold", "Hold", 0.1f, &t.ms },
            { "Decay", "Decay", 1.0f, timeX },
            { "Sustain", "Sustain", 0.0f, &t.percent },
            { "Release", "Release", 0.2f, timeX },
            { "Level", "Level", 0.5f, &t.level },
            { "VelSens", "Vel Sens", 0.5f, &t.percent },
            { "Low", "Low", 1.0f, &t.onOff },
            { "Mid", "Mid", 1.0f, &t.onOff },
            { "High", "High", 1.0f, &t.onOff },
            { "Snap", "Snap", 0.0f, &t.snap },
            { "ContentInfo", nullptr, 0.0f, nullptr },
            { "Content", nullptr, 0.0f, nullptr },
            { "SliceInfo", nullptr, 0.0f, nullptr },
            { "OriginalTempo", "Original Tempo", 0.12f, &t.tempo },
            { "PreviewInSync", "Preview Sync", 1.0f, &t.onOff },
            { "PreviewLooped", "Preview Looped", 1.0f, &t.onOff },
            { "UseRootNote", "Use Root Note", 0.0f, &t.onOff },
        };
        std::array<qkParameterInfo, SlicePlayer::kParameters> built {};
        for (long i = 0; i < SlicePlayer::kParameters; ++i) {
            const Row& row = rows[i];
            qkParameterInfo info(row.name, row.value, row.type);
            info.index = static_cast<std::int32_t>(i);
            info.displayName = row.display;
            if (!row.type)
                info.kind = kText;
            built[static_cast<std::size_t>(i)] = info;
        }
        return built;
    }();
    return table.data();
}

const char* textOf(const void* data, long length, std::string& out)
{
    if (!data || length <= 0) {
        out.clear();
        return out.c_str();
    }
    const char* bytes = static_cast<const char*>(data);
    out.assign(bytes, strnlen(bytes, static_cast<std::size_t>(length)));
    return out.c_str();
}

} // namespace

SlicePlayer::SlicePlayer(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager, ZqContent* content)
    : qkDSP(parent, info)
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
    m_recordFits = voiceRecordFits(voiceBytes());
    if (!m_recordFits)
        ZqLOG(
            0, "SlicePlayer: a voice of %d bytes does not fit the voice pool's blocks; it plays nothing", voiceBytes());
    // An empty list, so the audio thread always has one to read.
    std::vector<Slice> empty(1);
    empty[0].uBeat = 0.0f;
    setNewSliceList(std::move(empty), 0);
    reset(info);
    setMaxPolyphony(relaxed(m_polyphony));
}

SlicePlayer::~SlicePlayer()
{
    resetVoiceList();
    if (m_sample)
        m_unload.add(m_sample);
    m_sample = nullptr;
    m_unload.clear();
}

int SlicePlayer::voiceBytes() noexcept
{
    return ZqVoiceSlot::bytesFor<Voice>();
}

SlicePlayer::Voice* SlicePlayer::recordOf(ZqVoice* voice) noexcept
{
    return ZqVoiceSlot::record<Voice>(voice);
}

int SlicePlayer::sliceCount() const noexcept
{
    const SliceList* list = sliceList();
    return list ? list->count : 0;
}

int SlicePlayer::rootNoteShift(int k) noexcept
{
    // Moves the root key onto a C: keys 52..67 to 60, lower and higher keys
    // to the nearest C of their pitch class's side.
    if (k <= 51)
        return 60 - k - 12 * static_cast<int>(std::floor((64 - k) / 12.0));
    if (k <= 67)
        return 60 - k;
    return 60 - k + 12 * static_cast<int>(std::floor((k - 56) / 12.0));
}

bool SlicePlayer::sanitize(Slice& s, int frames) noexcept
{
    const float floats[] = { s.uBeat, s.tail, s.pitch, s.cutoff, s.resonance, s.decay, s.lev, s.pan };
    for (float value : floats) {
        if (!std::isfinite(value))
            return false;
    }
    const int last = std::max(0, frames - 1);
    s.start = std::clamp(s.start, 0, last);
    s.cue = std::clamp(s.cue, 0, std::max(0, frames));
    s.end = std::clamp(s.end, s.start + 1, std::max(s.start + 1, frames));
    s.rev = std::clamp(s.rev, s.start, std::max(s.start, frames));
    s.tail = std::clamp(s.tail, 0.0f, 0.35f);
    if (s.tag < 0 || s.tag > 2)
        s.tag = 2;
    s.reserved = 0;
    s.pitch = std::clamp(s.pitch, 0.0f, 1.0f);
    s.resonance = std::clamp(s.resonance, 0.0f, 1.0f);
    s.decay = std::clamp(s.decay, 0.0f, 4.0f);
    s.lev = std::clamp(s.lev, 0.0f, 2.0f);
    s.pan = std::clamp(s.pan, 0.0f, 1.0f);
    s.cutoff = std::clamp(s.cutoff, 0.0f, 2.0f);
    return true;
}

// --- parameters ---------------------------------------------------------------------

void SlicePlayer::recalcPitchPlusBend() noexcept
{
    const float semis = relaxed(m_bend) * relaxed(m_bendRange) + relaxed(m_pitch) + relaxed(m_pitchOffset);
    m_pitchRatio.store(std::exp(semis * LN_SEMI), std::memory_order_relaxed);
}

void SlicePlayer::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    m_changes.fetch_add(1, std::memory_order_relaxed);
    if (index < 0 || index >= kParameters)
        return;
    const float v = getParameter(index);
    const qkParameterInfo* table = parameterTable();
    const auto toInt = [&](long i) { return table[i].type->value2int(getParameter(i)); };
    const auto envelopeTime = [](float x) { return 0.35356f * x; };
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
    case kPitchEnvDepth: {
        const float x = v - 0.5f;
        m_pitchEnvDepth.store(13.8629f * x * std::fabs(x));
        break;
    }
    case kPolyphony:
        m_polyphony.store(std::clamp(toInt(kPolyphony), 1, 16), std::memory_order_relaxed);
        break;
    case kStart:
        m_start.store(v);
        break;
    case kFiltOn:
        m_filter.on.store(v > 0.5f);
        break;
    case kFiltMode:
    case kReso:
        m_filter.setModeAndResonance(std::clamp(toInt(kFiltMode), 0, 3), getParameter(kReso));
        break;
    case kCutoff:
        m_filter.setCutoff(v, m_sampleRate);
        break;
    case kFiltAttack:
        m_filterParams.setParameter(EnvelopeParams::kAttackTime, envelopeTime(v));
        break;
    case kFiltHold:
        m_filterParams.setParameter(EnvelopeParams::kHoldTime, envelopeTime(v));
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
    case kAttack:
        m_ampParams.setParameter(EnvelopeParams::kAttackTime, envelopeTime(v));
        break;
    case kHold:
        m_ampParams.setParameter(EnvelopeParams::kHoldTime, envelopeTime(v));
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
        m_levelGain.store(2.0f * v * v);
        break;
    case kLow:
    case kMid:
    case kHigh:
        m_tagOn[index - kLow].store(v >= 0.5f);
        break;
    case kPreviewInSync:
        m_previewInSync.store(v >= 0.5f);
        break;
    case kPreviewLooped:
        m_previewLooped.store(v >= 0.5f);
        break;
    case kUseRootNote:
        m_useRootNote.store(v >= 0.5f);
        break;
    default:
        break;
    }
}

void SlicePlayer::reset(qkStreamInfo* info)
{
    resetVoiceList();
    qkDSP::reset(info);
    const qkStreamInfo* stream = getStreamInfo();
    m_sampleRate = stream && stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
    m_inverseRate = 1.0f / m_sampleRate;
    m_filterParams.reset(m_sampleRate / 32.0f);
    m_ampParams.reset(m_sampleRate / 32.0f);
    m_filterParams.setParameter(EnvelopeParams::kVelocityCurve, 0.4f);
    m_ampParams.setParameter(EnvelopeParams::kVelocityCurve, 0.6f);
    m_ampParams.setParameter(EnvelopeParams::kForcedReleaseTime, 0.1f);
    m_bend.store(0.0f);
    m_reverseLatch = false;
    m_previewNext = -1;
    m_previewCountdown = -1;
    m_pendingOneShot.store(0);
    m_pendingPreview.store(0);
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    m_filter.settleCutoff();
    for (auto& level : m_activity)
        level.store(0, std::memory_order_relaxed);
}

// --- content and the slice list ------------------------------------------------------------

void SlicePlayer::setNewSliceList(std::vector<Slice> slices, int count)
{
    count = std::clamp(count, 0, std::max(0, static_cast<int>(slices.size()) - 1));
    if (slices.empty())
        slices.resize(1);
    auto list = std::make_unique<SliceList>();
    list->slices = std::move(slices);
    list->count = count;
    list->epoch = m_nextEpoch++;
    // The view reports the lower count first, so a reader never indexes past the new list.
    if (count < m_view.count)
        m_view.count = count;
    m_list.store(list.get(), std::memory_order_release);
    if (m_current) {
        m_current->retiredAt = list->epoch;
        m_retired.push_back(std::move(m_current));
    }
    m_current = std::move(list);
    m_view.list = m_current->slices.data();
    m_view.count = count;
    const Slice* first = m_current->slices.data();
    const Slice& last = m_current->slices[static_cast<std::size_t>(std::max(0, count - 1))];
    if (count > 0 && last.sample && last.sample->frames > 0) {
        const double frames = static_cast<double>(last.sample->frames);
        m_view.startFraction = first->start / frames;
        m_view.endFraction = last.end / frames;
    } else {
        m_view.startFraction = 0.0;
        m_view.endFraction = 1.0;
    }
    ++m_view.changes;
    freeAcknowledgedLists();
}

void SlicePlayer::freeAcknowledgedLists()
{
    // A retired list is freed once render has read a later list; the latest
    // retired one also stays for host readers of the slice view.
    const std::uint64_t acknowledged = m_acknowledged.load(std::memory_order_acquire);
    if (m_retired.size() <= 1)
        return;
    const auto keepFrom = m_retired.end() - 1;
    const auto freed = std::remove_if(m_retired.begin(), keepFrom,
        [acknowledged](const std::unique_ptr<SliceList>& list) { return list->retiredAt <= acknowledged; });
    m_retired.erase(freed, keepFrom);
}

void SlicePlayer::clearContent()
{
    if (m_sample)
        m_unload.add(m_sample);
    m_sample = nullptr;
    m_missingPath.clear();
    m_infoText.clear();
    setNewSliceList(std::vector<Slice>(1), 0);
}

bool SlicePlayer::loadContent(const char* path)
{
    setParameter(kUseRootNote, 0.0f);
    if (!path || !*path) {
        clearContent();
        return true;
    }
    if (!m_content) {
        if (m_missingPath.empty())
            m_missingPath = path;
        return false;
    }
    m_content->rexExtendSlices(false);
    ZqContentItem* item = m_content->load(path, true, m_previewLoad);
    if (!item) {
        if (m_missingPath.empty())
            m_missingPath = path;
        return false;
    }
    auto* sample = dynamic_cast<Sample*>(item);
    if (!sample || sample->frames < 2 || sample->channels < 1 || sample->channels > 2
        || (sample->bits != 16 && sample->bits != 32)) {
        item->release();
        return false;
    }
    m_missingPath.clear();
    std::vector<float> mono;
    if (!sample->beatAnalysis()) {
        mono = BeatAnalysis::downmixToMonoFloat(sample->data(), sample->bits, sample->channels, sample->frames);
        if (!mono.empty())
            sample->addBeatAnalysis(std::make_unique<BeatAnalysis>(mono.data(), sample->frames, sample->sampleRate));
    }
    const BeatAnalysis* analysis = sample->beatAnalysis();
    int count = 0;
    const BeatAnalysis::Slice* found = analysis ? analysis->getSlices(count) : nullptr;
    if (!found)
        count = 0;
    const float rate = sample->sampleRate > 0.0f ? sample->sampleRate : 44100.0f;
    const int crossfade = 2 * static_cast<int>(rate * 0.0005f);
    m_crossfade.store(crossfade, std::memory_order_relaxed);
    const float tempo = analysis && analysis->tempo() > 0.0f ? analysis->tempo() : 120.0f;
    m_loopTempo = tempo;
    const double beatsPerFrame = tempo / (rate * 60.0);
    m_loopFramesPerBeat.store(60.0 / tempo * m_sampleRate, std::memory_order_relaxed);
    setParameter(kOriginalTempo, tempo * 0.001f);
    if (mono.empty() && count > 0)
        mono = BeatAnalysis::downmixToMonoFloat(sample->data(), sample->bits, sample->channels, sample->frames);

    std::vector<Slice> slices(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
        const BeatAnalysis::Slice& a = found[i];
        const BeatAnalysis::Slice& next = found[i + 1];
        Slice& s = slices[static_cast<std::size_t>(i)];
        s.cue = s.start = a.startFrame;
        s.uBeat = a.beat >= 0.0f ? a.beat : static_cast<float>(s.start * beatsPerFrame);
        s.end = next.startFrame;
        s.rev = i + 1 < count ? next.attackFrame : sample->frames;
        s.tail = mono.empty() ? 0.0f
                              : BeatAnalysis::niceTail(mono.data(), sample->frames, rate, s.start, s.rev, crossfade);
        s.tag = (a.flags & 2) ? 1 : (a.flags & 1) ? 0 : 2;
        s.sample = sample;
        (void)sanitize(s, sample->frames);
    }
    Slice& closing = slices[static_cast<std::size_t>(count)];
    closing.cue = closing.start = closing.end = sample->frames;
    closing.uBeat = count > 0 && found[count].beat >= 0.0f ? found[count].beat
                                                           : static_cast<float>(sample->frames * beatsPerFrame);
    m_loopLength = static_cast<float>(sample->frames * 4.0 * beatsPerFrame);
    if (m_sample)
        m_unload.add(m_sample);
    m_sample = sample;
    m_infoText = sample->getInfoText();
    m_pendingSliceText.clear(); // it was for another file
    setNewSliceList(std::move(slices), count);
    return true;
}

bool SlicePlayer::relocate(const ZqContent::SampleToRelocate& record, bool deleted)
{
    if (!record.oldPath)
        return false;
    deleted = deleted || !record.newPath || !*record.newPath;
    if (!m_missingPath.empty() && m_missingPath == record.oldPath) {
        m_missingPath.clear();
        // A slice text that waited for this content applies once it is loaded.
        std::string pending;
        pending.swap(m_pendingSliceText);
        const bool loaded = loadContent(deleted ? "" : record.newPath);
        if (loaded && m_sample && !pending.empty())
            (void)readSliceText(pending.c_str(), static_cast<long>(pending.size()) + 1);
        return true;
    }
    if (!m_sample || !m_sample->name() || std::strcmp(m_sample->name(), record.oldPath) != 0)
        return false;
    if (deleted) {
        clearContent();
        return true;
    }
    // Relocated: the same slices on the file at its new place.
    ZqContentItem* item = m_content ? m_content->load(record.newPath, true, false) : nullptr;
    auto* moved = dynamic_cast<Sample*>(item);
    if (!moved || moved->frames < 2 || moved->channels < 1 || moved->channels > 2
        || (moved->bits != 16 && moved->bits != 32)) {
        if (item)
            item->release();
        return false;
    }
    std::vector<Slice> slices = m_current->slices;
    const int count = m_current->count;
    for (int i = 0; i < count; ++i) {
        Slice& slice = slices[static_cast<std::size_t>(i)];
        slice.sample = moved;
        (void)sanitize(slice, moved->frames);
    }
    m_unload.add(m_sample);
    m_sample = moved;
    m_infoText = moved->getInfoText();
    setNewSliceList(std::move(slices), count);
    return true;
}

const char* SlicePlayer::sampleList(const std::string& path, long& length) const
{
    // A new list entry the caller owns.
    if (path.empty())
        return nullptr;
    auto* entry = new ZqContent::SampleList(path.c_str(), m_infoText.empty() ? nullptr : m_infoText.c_str(), nullptr);
    length = static_cast<long>(sizeof(ZqContent::SampleList));
    return reinterpret_cast<const char*>(entry);
}

bool SlicePlayer::setData(long id, const void* data, long length)
{
    switch (id) {
    case kContentInfo:
        (void)textOf(data, length, m_infoText);
        return true;
    case kContent: {
        std::string path;
        return loadContent(textOf(data, length, path));
    }
    case kPlayOnce:
    case kPreview: {
        if (!data || length < 4)
            return false;
        std::int32_t n = 0;
        std::memcpy(&n, data, 4);
        if (id == kPlayOnce) {
            if (n < 0 || n >= 0x7FFF)
                return false;
            m_pendingOneShot.store(n + 1, std::memory_order_release);
        } else {
            m_pendingPreview.store(n >= 0 ? std::min(n, 0x7FFF) + 1 : -1, std::memory_order_release);
        }
        return true;
    }
    case kSliceInfo:
        return readSliceText(static_cast<const char*>(data), length);
    case kOverview: {
        // Into the caller's array, never past the bytes it gave.
        if (!data || length < 4)
            return false;
        const int points = static_cast<int>(std::min<long>(m_view.overviewPoints, length / 4));
        renderWaveformOverview(m_view.viewStart, m_view.viewLength, m_view.overviewMode, points,
            static_cast<WaveformOverview::MinMax*>(const_cast<void*>(data)));
        return true;
    }
    case kApplyOriginalTempo:
        applyOriginalTempo();
        return false;
    case kSplit:
    case kRemoveBoundary: {
        if (!data || length < 8)
            return false;
        double x = 0.0;
        std::memcpy(&x, data, 8);
        return id == kSplit ? split(x) : removeBoundary(x);
    }
    case kRecomputeTail: {
        if (!data || length < 4)
            return false;
        std::int32_t n = 0;
        std::memcpy(&n, data, 4);
        recomputeTail(n);
        return true;
    }
    case kCrop: {
        if (!data || length < 16)
            return false;
        double range[2] = {};
        std::memcpy(range, data, 16);
        return crop(range[0], range[1]);
    }
    case kReplaceSlice: {
        // The record replaces every slice on the beat of the last started one
        // (slices within 0.001 beat of it), taking that slice's beat and cue
        // as its own; the caller's record is left as it is.
        if (!data || length < static_cast<long>(sizeof(Slice)))
            return false;
        const int last = m_view.lastStarted.load(std::memory_order_relaxed);
        if (!m_current || m_current->count <= 0)
            return true;
        if (last < 0 || last >= m_current->count)
            return false;
        const Slice& old = m_current->slices[static_cast<std::size_t>(last)];
        Slice slice;
        std::memcpy(&slice, data, sizeof slice);
        slice.uBeat = old.uBeat;
        slice.cue = old.cue;
        slice.start = old.cue;
        slice.sample = old.sample;
        if (!slice.sample || !sanitize(slice, slice.sample->frames))
            return false;
        std::vector<Slice> slices = m_current->slices;
        for (int i = 0; i < m_current->count; ++i) {
            Slice& s = slices[static_cast<std::size_t>(i)];
            if (std::fabs(s.uBeat - slice.uBeat) <= 0.001f)
                s = slice;
        }
        setNewSliceList(std::move(slices), m_current->count);
        return true;
    }
    case kSendReset:
        if (m_sample) {
            if (ZqPatch* patch = ZqPatch::getZqPatch(getParent()))
                (void)patch->setData(qkFourCC("ress"), nullptr, 0);
        }
        return true;
    case qkFourCC("Zqsd"):
    case qkFourCC("Zqsr"):
        if (!data || length < static_cast<long>(sizeof(ZqContent::SampleToRelocate)))
            return false;
        return relocate(*static_cast<const ZqContent::SampleToRelocate*>(data), id == qkFourCC("Zqsd"));
    case kReload:
        if (!m_sample || !m_sample->name())
            return false;
        {
            const std::string path = m_sample->name();
            return loadContent(path.c_str());
        }
    default:
        return false;
    }
}

const char* SlicePlayer::getData(long id, long& length)
{
    length = 0;
    switch (id) {
    case kContentInfo:
        length = static_cast<long>(m_infoText.size()) + 1;
        return m_infoText.c_str();
    case kContent:
        if (!m_missingPath.empty())
            m_textReply = m_missingPath;
        else if (m_sample && m_sample->name())
            m_textReply = m_sample->name();
        else
            return nullptr;
        length = static_cast<long>(m_textReply.size()) + 1;
        return m_textReply.c_str();
    case kLoopLength:
        length = 4;
        return reinterpret_cast<const char*>(&m_loopLength);
    case kSliceInfo:
        return sliceText(length);
    case kExport:
    case kExportAll:
    case qkFourCC("dmf2"):
        return exportMidi(id == kExport, length);
    case qkFourCC("Zqls"):
        return sampleList(m_sample && m_sample->name() ? m_sample->name() : "", length);
    case qkFourCC("Zqms"):
        return sampleList(m_missingPath, length);
    case kSliceView:
    case qkFourCC("slvw"):
        length = 88;
        return reinterpret_cast<const char*>(&m_view);
    case qkFourCC("keyr"):
        m_keyCount = m_current ? m_current->count : 0;
        length = 4;
        return reinterpret_cast<const char*>(&m_keyCount);
    case qkFourCC("CADi"): {
        static const std::int32_t layout[5] = { 3, 3, 1, 14, 2 };
        length = 20;
        return reinterpret_cast<const char*>(layout);
    }
    case qkFourCC("CADs"):
        stepActivity();
        length = static_cast<long>(sizeof m_activityReply);
        return reinterpret_cast<const char*>(m_activityReply);
    default:
        return nullptr;
    }
}

// --- activity display -----------------------------------------------------------------

void SlicePlayer::feedActivity(int index, int count, int velocity) noexcept
{
    if (count <= 0)
        return;
    if (count >= 14) {
        m_activity[std::clamp(14 * index / count, 0, 13)].store(velocity / 16 + 2, std::memory_order_relaxed);
    } else {
        const int c = std::clamp(7 * index / count, 0, 6);
        m_activity[2 * c].store(velocity / 16 + 12, std::memory_order_relaxed);
        m_activity[2 * c + 1].store(velocity / 16 + 12, std::memory_order_relaxed);
    }
}

void SlicePlayer::stepActivity() noexcept
{
    const int count = m_current ? m_current->count : 0;
    const std::int32_t floor = count > 13 ? 1 : 10;
    for (int i = 0; i < kActivityLevels; ++i) {
        std::int32_t level = 0;
        if (count > 0) {
            level = m_activity[i].load(std::memory_order_relaxed);
            level = level > floor ? level - 1 : floor;
        }
        m_activity[i].store(level, std::memory_order_relaxed);
        m_activityReply[i] = level;
    }
}

// --- MIDI -----------------------------------------------------------------------------

void SlicePlayer::releaseVoices(int note, bool kill) noexcept
{
    for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
        Voice* v = recordOf(voice);
        if (note < 0 || v->note == note) {
            v->noteOff(kill);
            voice->state = v->state;
        }
    }
}

void SlicePlayer::killVoice(ZqVoice* voice, float*) noexcept
{
    if (!voice)
        return;
    Voice* v = recordOf(voice);
    v->noteOff(true);
    voice->state = 0;
}

void SlicePlayer::startSlice(const unsigned char* message)
{
    const SliceList* list = m_list.load(std::memory_order_acquire);
    const int number = intAt(message, 20);
    const int index = number != 0 ? number - 1 : message[1] + intAt(message, 4) - kFirstSliceNote;
    if (!list || index < 0 || index >= list->count)
        return;
    m_view.lastStarted.store(index, std::memory_order_relaxed);
    const Slice& slice = list->slices[static_cast<std::size_t>(index)];
    const int tag = slice.tag >= 0 && slice.tag <= 2 ? slice.tag : 2;
    if (slice.mute || !relaxed(m_tagOn[tag]) || !slice.sample || !m_recordFits)
        return;
    if (const int polyphony = relaxed(m_polyphony); polyphony != m_maxVoices)
        setMaxPolyphony(polyphony);
    ZqVoice* voice = allocVoice(0, nullptr);
    if (!voice)
        return;
    Voice* v = ZqVoiceSlot::emplace<Voice>(voice);
    v->noteOn(message, slice, *this);
    voice->state = v->state;
    feedActivity(index, list->count, message[2]);
}

long SlicePlayer::midi(const unsigned char* message)
{
    if (!message || message[0] < 0x10)
        return 0;
    const int status = message[0] & 0xF0;
    const int note = message[1];
    switch (status) {
    case 0x10:
    case 0x60: {
        if (note == kReverseNote) {
            m_reverseLatch = true;
            return 1;
        }
        if (note == kPreviewNote) {
            m_previewVelocity = message[2];
            m_previewNext = 0;
            m_previewCountdown = 0;
            return 1;
        }
        if (message[0] == 0x60 && floatAt(message, 44) < 0.0f)
            return 0;
        if (message[16]) {
            for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
                Voice* v = recordOf(voice);
                if (v->state >= 2 && v->choke && v->chokable) {
                    v->noteOff(false);
                    voice->state = v->state;
                }
            }
        }
        startSlice(message);
        return 1;
    }
    case 0x30:
        m_pitchOffset.store(floatAt(message, 8), std::memory_order_relaxed);
        m_bend.store(floatAt(message, 4), std::memory_order_relaxed);
        recalcPitchPlusBend();
        return 1;
    case 0x90:
        if (message[2] > 0) {
            const auto record = sliceNoteOn(note, message[2], false, 0);
            return midi(record.data());
        }
        [[fallthrough]];
    case 0x80:
        if (note == kReverseNote) {
            m_reverseLatch = false;
        } else if (note == kPreviewNote) {
            m_previewNext = -1;
            m_previewCountdown = -1;
            const unsigned char off[52] = { 0x90, 255, 0 };
            return midi(off);
        } else {
            releaseVoices(note, status == 0x80 && message[2] == 128);
        }
        return 1;
    case 0xB0:
        if (note == 120 || note == 123) {
            m_reverseLatch = false;
            releaseVoices(-1, false);
        } else if (note == 121) {
            m_bend.store(0.0f, std::memory_order_relaxed);
            recalcPitchPlusBend();
        }
        return 1;
    default:
        return 0;
    }
}

bool SlicePlayer::midi(const qkMidiMessage& message)
{
    unsigned char padded[52] = {};
    std::memcpy(padded, message.data(), message.size());
    return midi(padded) != 0;
}

// --- render ---------------------------------------------------------------------------

void SlicePlayer::triggerPreviewSlice(bool play) noexcept
{
    const SliceList* list = m_list.load(std::memory_order_acquire);
    const int count = list ? list->count : 0;
    if (count <= 0) {
        m_previewNext = -1;
        m_previewCountdown = -1;
        return;
    }
    const int cur = m_previewNext >= 0 && m_previewNext < count ? m_previewNext : 0;
    int next = cur + 1;
    if (next >= count)
        next = 0;
    const qkStreamInfo* stream = getStreamInfo();
    const double framesPerBeat
        = relaxed(m_previewInSync) && stream ? stream->getFramesPerBeat() : relaxed(m_loopFramesPerBeat);
    const double beats
        = list->slices[static_cast<std::size_t>(cur) + 1].uBeat - list->slices[static_cast<std::size_t>(cur)].uBeat;
    const double span = std::max(0.0, beats * framesPerBeat + 0.5);
    m_previewCountdown = static_cast<long>(std::min(span, 1e9));
    m_previewNext = next;
    if (!relaxed(m_previewLooped) && next == 0)
        m_previewNext = -2; // this slice is the last
    if (play) {
        const auto record = sliceNoteOn(255, m_previewVelocity, true, cur + 1);
        startSlice(record.data());
    } else {
        m_previewNext = -1;
        m_previewCountdown = -1;
    }
}

void SlicePlayer::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    qkDSP::render(inputs, outputs, frames, flags, offset);
    if (const int polyphony = relaxed(m_polyphony); polyphony != m_maxVoices)
        setMaxPolyphony(polyphony);
    // The list this block reads; once acknowledged, the host may free older ones.
    const SliceList* list = m_list.load(std::memory_order_acquire);
    if (list)
        m_acknowledged.store(list->epoch, std::memory_order_release);
    m_filter.glideCutoff(static_cast<float>(frames) * 32.0f * m_inverseRate);
    if (ZqContentItem* waiting = m_unload.next()) {
        bool used = false;
        for (ZqVoice* voice = m_voices; voice && !used; voice = voice->nextOfUser)
            used = recordOf(voice)->usingContent(waiting);
        if (!used)
            m_unload.releaseNext(m_content);
    }
    if (const int oneShot = m_pendingOneShot.exchange(0, std::memory_order_acq_rel); oneShot > 0) {
        m_pendingPreview.store(0, std::memory_order_relaxed);
        const auto record = sliceNoteOn(kFirstSliceNote, 100, true, oneShot);
        (void)midi(record.data());
    } else if (const int preview = m_pendingPreview.exchange(0, std::memory_order_acq_rel); preview != 0) {
        if (preview < 0) {
            m_previewNext = -1;
            m_previewCountdown = -1;
        } else if (list && preview - 1 < list->count) {
            m_previewNext = preview - 1;
            m_previewCountdown = 0;
            m_previewVelocity = 100;
        }
    }
    if (frames < 1 || !outputs || !outputs[0] || !outputs[1])
        return;
    long done = 0;
    while (done < frames) {
        // A countdown of 0 triggers now, at most once a frame: slices that
        // share one beat cannot hold the block.
        if (m_previewCountdown == 0) {
            if (m_previewNext == -2) {
                m_previewNext = -1;
                m_previewCountdown = -1;
            } else {
                triggerPreviewSlice(true);
                if (m_previewCountdown == 0)
                    m_previewCountdown = 1;
            }
        }
        const long segment = m_previewCountdown > 0 ? std::min(frames - done, m_previewCountdown) : frames - done;
        ZqVoice* voice = m_voices;
        while (voice) {
            ZqVoice* next = voice->nextOfUser;
            Voice* v = recordOf(voice);
            const bool alive = v->render(outputs[0] + offset + done, outputs[1] + offset + done, segment);
            voice->state = v->state;
            voice->priority = static_cast<float>(v->state) + voice->startPriority + v->leftGain + v->rightGain;
            if (!alive && unlist(voice))
                freeVoice(voice);
            voice = next;
        }
        if (m_previewCountdown > 0)
            m_previewCountdown -= segment;
        done += segment;
    }
    if (m_voices)
        flags &= ~kFlagOutputSilent;
}
