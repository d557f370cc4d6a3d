#include "soundengine/parts/synths/drummodule.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqslicenoteon.h"
#include "soundengine/framework/zqstreammanager.h"
#include "soundengine/framework/zqutils.h"
#include "soundengine/parts/synths/randomizers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// ln 2 / 12: one semitone in natural-log units.
constexpr float kSemitone = 0.057762265f;
// ln 32000: the span of the release rows.
constexpr float kReleaseSpan = 10.3735f;
// The control period of the voices, in frames.
constexpr int kControlFrames = 32;
constexpr float kSilence = 1e-6f;
// A killed voice loses 5 % every control period.

float readFloat(const unsigned char* record, int at) noexcept
{
    float value = 0.0f;
    std::memcpy(&value, record + at, sizeof value);
    return std::isfinite(value) ? value : 0.0f;
}

std::int32_t readInt(const unsigned char* record, int at) noexcept
{
    std::int32_t value = 0;
    std::memcpy(&value, record + at, sizeof value);
    return value;
}
} // namespace

DrumModule::DrumModule(qkDSP_Parent* parent, qkStreamInfo* streamInfo, ZqVoiceManager* manager)
    : qkDSP(parent, streamInfo)
{
    m_fxInfo = parameterTable();
    m_fxNames.resize(static_cast<std::size_t>(kParameterCount));
    initParams(parameterTable().data(), kPublicParameters, kParameterCount);
    ZqPatch* patch = ZqPatch::getZqPatch(parent);
    if (patch) {
        m_content = patch->getContent();
        m_streams = patch->getStreamManager();
        if (patch->getVoiceManager())
            manager = patch->getVoiceManager();
        // The patch's part send and output switches as they stand; 'Zqps' brings their changes.
        m_partSends.store(patch->getParameter(ZqPatchParameters::PartSends) >= 0.5f, std::memory_order_relaxed);
        m_partOutputs.store(patch->getParameter(ZqPatchParameters::PartOutputs) >= 0.5f, std::memory_order_relaxed);
    }
    if (!manager) {
        m_ownVoices = std::make_unique<ZqVoiceManager>();
        manager = m_ownVoices.get();
    }
    initVoiceList(patch, manager);
    m_recordFits = voiceRecordFits(ZqVoiceSlot::bytesFor<Voice>());
    if (!m_recordFits)
        ZqLOG(0, "DrumModule: a voice of %d bytes does not fit the voice pool's blocks; it plays nothing",
            ZqVoiceSlot::bytesFor<Voice>());
    if (!m_content) {
        // No patch: our own cache takes the released samples on our idle.
        m_ownContent = std::make_unique<ZqContent>();
        m_content = m_ownContent.get();
    }
    m_random.setSeed(ZqRandom::seedFor("DrumModule", 0));
    reset(streamInfo);
    m_randomizer = std::make_unique<DrumModuleRandomizer>(this);
}

DrumModule::~DrumModule()
{
    resetVoiceList();
    for (auto& pad : m_layers) {
        for (Layer& layer : pad) {
            if (Sample* sample = layer.sample.exchange(nullptr))
                sample->release();
        }
    }
    m_unload.clear();
}

void DrumModule::reset(qkStreamInfo* streamInfo)
{
    qkDSP::reset(streamInfo);
    const float rate = streamInfo && streamInfo->getSampleRate() > 0.0f ? streamInfo->getSampleRate() : 44100.0f;
    const int maxFrames = streamInfo && streamInfo->getMaxFrames() > 0 ? streamInfo->getMaxFrames() : 1024;
    m_rate = rate;
    // A killed or choked voice falls by 60 dB in kKillSeconds, a step every 32 frames.
    m_killDecay = std::pow(10.0f, -3.0f * 32.0f / (kKillSeconds * rate));
    m_tailLength = static_cast<long>(0.5f * rate);
    m_dezip = static_cast<float>(maxFrames) * 32.0f / rate > 1.0f ? 1.0f / static_cast<float>(maxFrames) : 32.0f / rate;
    for (int p = 0; p < kPads; ++p) {
        for (Slot& slot : m_mix[static_cast<std::size_t>(p)].effects) {
            slot.params.reset(1.0f / rate, maxFrames, slot.values.data());
            slot.fx.init(&slot.params);
            slot.fx.setSeed(ZqRandom::seedFor("DrumModuleFx", static_cast<std::uint32_t>(p)));
            slot.active = false;
        }
        m_mix[static_cast<std::size_t>(p)].seenFxChange = ~0u;
    }
    resetVoiceList();
    m_audition.store(0, std::memory_order_relaxed);
    for (auto& position : m_playPositions)
        position.store(-1.0f, std::memory_order_relaxed);
    for (auto& hits : m_displayHits)
        hits.store(0, std::memory_order_relaxed);
    m_scratch.reset(2 * static_cast<std::size_t>(maxFrames));
    setParameter(kLengthOn, getParameter(kLengthOn));
    setParameter(kDeGlitch, getParameter(kDeGlitch));
    for (long i = 0; i < kPublicParameters; ++i)
        setParameter(i, getParameter(i));
    for (int p = 0; p < kPads; ++p) {
        applyEffectValues(p);
        PadMix& mix = m_mix[static_cast<std::size_t>(p)];
        mix.tail = 0;
        mix.level = m_partOutputs.load(std::memory_order_relaxed) ? padValue(p, 34) : 0.0f;
        for (int s = 0; s < 2; ++s)
            mix.sends[s] = m_partSends.load(std::memory_order_relaxed) ? padValue(p, 37 + s) : 0.0f;
    }
}

namespace
{
// 96 · ln 2 / 12: ±24 semitones on a signed square.
constexpr float kPitchSpan = 5.5452f;
// ln 2000: the span of the cut-off rows.
constexpr float kCutoffSpan = 7.6009f;

float signedSquare(float v) noexcept
{
    return (v - 0.5f) * std::fabs(v - 0.5f);
}
} // namespace

void DrumModule::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameterCount)
        return;
    qkDSP::setParameter(index, value);
    // A hand edit ends the randomizer's browsing.
    if (m_randomizer)
        m_randomizer->markEdited();
    const float v = getParameter(index);
    const qkParameterInfo* info = &parameterTable()[static_cast<std::size_t>(index)];
    const int integer = info && info->type ? info->type->value2int(v) : 0;
    constexpr auto relaxed = std::memory_order_relaxed;
    if (index < 5) {
        switch (index) {
        case kBaseKey:
            m_baseKey.store(integer, relaxed);
            break;
        case kPitch:
            m_global[kPitch].store(kPitchSpan * signedSquare(v), relaxed);
            break;
        case kCutoff:
            m_global[kCutoff].store((v - 1.0f) * kCutoffSpan, relaxed);
            break;
        case kDecay:
            m_global[kDecay].store((v * v + v) * 0.5f, relaxed);
            break;
        default:
            m_global[static_cast<std::size_t>(index)].store(static_cast<float>(integer), relaxed);
            break;
        }
        for (auto& counter : m_padChanges)
            counter.fetch_add(1, std::memory_order_release);
        return;
    }
    if (index == kDeGlitch || index >= kMakeKitFromLoop)
        return;
    if (index == kLengthOn) {
        const bool on = integer > 0;
        if (on != m_lengthOn.exchange(on, relaxed)) {
            for (int p = 0; p < kPads; ++p) {
                const long length = 5 + static_cast<long>(kPadRows) * p + 39;
                derivePadRow(p, 39, getParameter(length), 0);
            }
        }
        return;
    }
    long folded = index;
    const int pad = padIndex(folded);
    if (folded >= 5 && folded < 5 + kPadRows) {
        const int row = static_cast<int>(folded - 5);
        if (row < kPadOwnRows)
            derivePadRow(pad, row, v, integer);
        else
            deriveLayerRow(
                pad, row < kLayerBRows ? 0 : 1, row < kLayerBRows ? row - kLayerARows : row - kLayerBRows, v, integer);
        m_padChanges[static_cast<std::size_t>(pad)].fetch_add(1, std::memory_order_release);
        // The effect slots (rows 10..33) take their values at the next block.
        if (row >= 10 && row < 34)
            m_fxChanges[static_cast<std::size_t>(pad)].fetch_add(1, std::memory_order_release);
    }
}

void DrumModule::derivePadRow(int pad, int row, float v, int integer) noexcept
{
    float derived = v;
    const std::uint32_t bit = 1u << pad;
    switch (row) {
    case 0: // Poly, Group, Output: the integers
    case 1:
    case 36:
    case 10: // the effect slots' on and type rows
    case 11:
    case 18:
    case 19:
    case 26:
    case 27:
        derived = static_cast<float>(integer);
        break;
    case 2:
        if (integer != 0)
            m_muteMask.fetch_or(bit, std::memory_order_relaxed);
        else
            m_muteMask.fetch_and(~bit, std::memory_order_relaxed);
        derived = static_cast<float>(integer);
        break;
    case 3:
        if (integer != 0)
            m_soloMask.fetch_or(bit, std::memory_order_relaxed);
        else
            m_soloMask.fetch_and(~bit, std::memory_order_relaxed);
        derived = static_cast<float>(integer);
        break;
    case 4:
        derived = std::log(1.0f / m_rate) + kPitchSpan * signedSquare(v);
        break;
    case 5:
        derived = kCutoffSpan * v + std::log(125.66371f / m_rate);
        break;
    case 7: {
        const qkParameterInfo* info = &parameterTable()[static_cast<std::size_t>(5 + kPadRows * pad + row)];
        derived = info && info->type ? info->type->value2float(v) * m_rate : 0.0f;
        break;
    }
    case 9:
    case 35:
        derived = 2.0f * v - 1.0f;
        break;
    case 34:
        derived = 4.0f * v * v;
        break;
    case 37:
    case 38:
        derived = v * v;
        break;
    case 39:
        derived = m_lengthOn.load(std::memory_order_relaxed) ? v : 1.0f;
        break;
    default:
        break;
    }
    m_padValues[static_cast<std::size_t>(pad)][static_cast<std::size_t>(row)].store(derived, std::memory_order_relaxed);
}

void DrumModule::deriveLayerRow(int pad, int layer, int row, float v, int integer) noexcept
{
    float derived = v;
    switch (row) {
    case 2: // Random Start, Reverse, Filter on, Filter mode: the integers
    case 4:
    case 11:
    case 12:
        derived = static_cast<float>(integer);
        break;
    case 5:
        derived = kPitchSpan * signedSquare(v);
        break;
    case 6:
        derived = 2.0f * kPitchSpan * signedSquare(v);
        break;
    case 8:
        derived = (v - 0.5f) * kCutoffSpan;
        break;
    case 9:
        derived = (2.0f * v - 1.0f) * kCutoffSpan;
        break;
    case 13:
        derived = 2.0f * v * v;
        break;
    case 14:
    case 17:
        derived = 2.0f * v - 1.0f;
        break;
    default:
        break;
    }
    m_layerValues[static_cast<std::size_t>(pad)][static_cast<std::size_t>(layer)][static_cast<std::size_t>(row)].store(
        derived, std::memory_order_relaxed);
}

float DrumModule::padValue(int pad, int row) const noexcept
{
    if (pad < 0 || pad >= kPads || row < 0 || row >= kPadOwnRows)
        return 0.0f;
    return m_padValues[static_cast<std::size_t>(pad)][static_cast<std::size_t>(row)].load(std::memory_order_relaxed);
}

float DrumModule::layerValue(int pad, int layer, int row) const noexcept
{
    if (pad < 0 || pad >= kPads || layer < 0 || layer > 1 || row < 0 || row >= kLayerRows)
        return 0.0f;
    return m_layerValues[static_cast<std::size_t>(pad)][static_cast<std::size_t>(layer)][static_cast<std::size_t>(row)]
        .load(std::memory_order_relaxed);
}

float DrumModule::globalValue(long row) const noexcept
{
    return row >= 0 && row < 5 ? m_global[static_cast<std::size_t>(row)].load(std::memory_order_relaxed) : 0.0f;
}

const qkParameterInfo* DrumModule::getParameterInfo(long index)
{
    if (index < 0 || index >= kParameterCount)
        return nullptr;
    long folded = index;
    const int pad = padIndex(folded);
    const int row = static_cast<int>(folded - 5);
    // The effect parameter rows take the name, default and type of their slot's effect type.
    if (folded >= 5 && row >= 12 && row < 34 && (row - 10) % 8 >= 2) {
        const int slot = (row - 10) / 8;
        const int value = (row - 10) % 8 - 2;
        const long typeRow = 5 + static_cast<long>(kPadRows) * pad + 11 + 8 * slot;
        const qkParameterType* typeOfType = parameterTable()[static_cast<std::size_t>(typeRow)].type;
        PerVoiceFxParams lookup;
        lookup.setMode(typeOfType ? typeOfType->value2int(getParameter(typeRow)) : 0);
        const char* name = nullptr;
        float defaultValue = 0.5f;
        const qkParameterType* type = lookup.getParameterInfo(value, &name, &defaultValue);
        qkParameterInfo& entry = m_fxInfo[static_cast<std::size_t>(index)];
        std::string& text = m_fxNames[static_cast<std::size_t>(index)];
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "Pad %d FX%d %s", pad + 1, slot + 1, name && *name ? name : "-");
        text = buffer;
        entry.displayName = text.c_str();
        entry.defaultValue = defaultValue;
        entry.type = type ? type : parameterTable()[static_cast<std::size_t>(index)].type;
        return &entry;
    }
    return &m_fxInfo[static_cast<std::size_t>(index)];
}

void DrumModule::applyEffectValues(int pad) noexcept
{
    PadMix& mix = m_mix[static_cast<std::size_t>(pad)];
    mix.seenFxChange = m_fxChanges[static_cast<std::size_t>(pad)].load(std::memory_order_acquire);
    for (int s = 0; s < kSlots; ++s) {
        Slot& slot = mix.effects[static_cast<std::size_t>(s)];
        const long typeRow = 5 + static_cast<long>(kPadRows) * pad + 11 + 8 * s;
        const qkParameterType* type = parameterTable()[static_cast<std::size_t>(typeRow)].type;
        slot.params.setMode(type ? type->value2int(getParameter(typeRow)) : 0);
        for (int i = 0; i < PerVoiceFxParams::kValues; ++i)
            slot.params.setParameter(i, getParameter(typeRow + 1 + i));
    }
}

double DrumModule::sliceStart(int pad, int layer) const noexcept
{
    if (pad < 0 || pad >= kPads || layer < 0 || layer > 1)
        return 0.0;
    return m_layers[static_cast<std::size_t>(pad)][static_cast<std::size_t>(layer)].sliceStart.load(
        std::memory_order_relaxed);
}

double DrumModule::sliceEnd(int pad, int layer) const noexcept
{
    if (pad < 0 || pad >= kPads || layer < 0 || layer > 1)
        return 1.0;
    return m_layers[static_cast<std::size_t>(pad)][static_cast<std::size_t>(layer)].sliceEnd.load(
        std::memory_order_relaxed);
}

const char* DrumModule::readHits(std::array<std::atomic<std::int32_t>, kPads>& hits, long& size) noexcept
{
    for (std::size_t i = 0; i < hits.size(); ++i) {
        std::int32_t value = hits[i].load(std::memory_order_relaxed);
        while (value > 0 && !hits[i].compare_exchange_weak(value, value - 1, std::memory_order_relaxed)) { }
        m_hitsRead[i] = value > 0 ? value - 1 : 0;
    }
    size = static_cast<long>(sizeof m_hitsRead);
    return reinterpret_cast<const char*>(m_hitsRead.data());
}

// ---- voices ----

void DrumModule::killVoice(Voice& voice) noexcept
{
    voice.hold = 0;
    voice.killed = true;
    voice.osc[0].decay = voice.osc[1].decay = m_killDecay;
}

void DrumModule::killNote(int note) noexcept
{
    for (Voice& voice : records()) {
        if (voice.active && (note < 0 || voice.note == note))
            killVoice(voice);
    }
}

void DrumModule::cutForPolyAndGroup(int pad, int note) noexcept
{
    // The newest Poly − 1 voices of the note keep sounding beside the new one.
    int keep = static_cast<int>(padValue(pad, 0));
    std::uint64_t below = UINT64_MAX;
    for (;;) {
        Voice* newest = nullptr;
        for (Voice& voice : records()) {
            if (voice.active && voice.note == note && voice.started < below
                && (!newest || voice.started > newest->started))
                newest = &voice;
        }
        if (!newest)
            break;
        below = newest->started;
        if (keep <= 1 && !newest->killed)
            killVoice(*newest);
        --keep;
    }
    // A choke group lets one pad sound at a time.
    const int group = static_cast<int>(padValue(pad, 1));
    if (group <= 0)
        return;
    for (Voice& voice : records()) {
        if (voice.active && voice.group == group && voice.pad != pad && !voice.killed)
            killVoice(voice);
    }
}

float DrumModule::decayMultiplier(const Voice& voice) const noexcept
{
    if (voice.killed)
        return m_killDecay;
    if (voice.hold > 0)
        return 1.0f;
    const float x = padValue(voice.pad, 8) * padValue(voice.pad, 39) * globalValue(kDecay) * voice.velocityFactor;
    return std::exp((-32000.0f / m_rate) * std::exp(-kReleaseSpan * x));
}

void DrumModule::startVoice(int pad, const unsigned char* record, int length) noexcept
{
    if (!m_recordFits)
        return;
    ZqVoice* slot = allocVoice(static_cast<int>(padValue(pad, 1)), nullptr);
    if (!slot)
        return;
    Voice& voice = *ZqVoiceSlot::emplace<Voice>(slot);
    const bool slice = (record[0] & 0xF0) == 0x60 && length >= ZqSliceNoteOn::kBytes;
    voice.active = true;
    voice.pad = pad;
    voice.note = record[1];
    voice.group = static_cast<int>(padValue(pad, 1));
    voice.killed = false;
    voice.started = ++m_voiceStarts;
    voice.seenChange = m_padChanges[static_cast<std::size_t>(pad)].load(std::memory_order_acquire) - 1;
    voice.velocityFactor = 1.0f;
    if (slice) {
        const float x = readFloat(record, 40);
        voice.velocityFactor = (x * x + x) * 0.5f;
    }
    const float vel = static_cast<float>(std::min<int>(record[2], 127)) / 127.0f;
    const float e = padValue(pad, 9);
    if (e > 0.01f)
        voice.velocityFactor *= e * (vel - 1.0f) + 1.0f;
    else if (e < -0.01f)
        voice.velocityFactor *= e * vel + 1.0f;
    const float scale = globalValue(kDecay) * padValue(pad, 39) * voice.velocityFactor;
    voice.hold = static_cast<int>(std::min(scale * scale * padValue(pad, 7), 2.0e9f));
    for (int layer = 0; layer < 2; ++layer)
        oscNoteOn(voice.osc[layer], pad, layer, record, slice, vel);
}

void DrumModule::oscNoteOn(Osc& osc, int pad, int layer, const unsigned char* record, bool slice, float vel) noexcept
{
    Layer& settings = m_layers[static_cast<std::size_t>(pad)][static_cast<std::size_t>(layer)];
    const auto value = [&](int row) { return layerValue(pad, layer, row); };
    osc.layer = layer;
    osc.countdown = 1;
    osc.pan = std::clamp(padValue(pad, 35) + value(17), -1.0f, 1.0f) * 0.5f + 0.5f;
    osc.cutoffOffset = 0.0f;
    osc.reverse = value(4) >= 0.5f;
    if (slice) {
        const float d = 2.0f * readFloat(record, 32) - 1.0f;
        osc.pan = d > 0.0f ? osc.pan + d * (1.0f - osc.pan) : osc.pan + d * osc.pan;
        osc.pan = std::clamp(osc.pan, 0.0f, 1.0f);
        if (readFloat(record, 44) > 0.0f)
            osc.reverse = true;
        osc.cutoffOffset = (readFloat(record, 36) - 1.0f) * 7.6009f;
    }
    const float sensitivity = value(14);
    const float amp
        = sensitivity > 0.0f ? sensitivity * (vel * vel - 0.05f) + 0.05f : std::max(0.0f, sensitivity * vel + 0.7f);
    const float g = amp * std::max(0.0f, readFloat(record, 12));
    osc.amplitude = (osc.pan - osc.pan * osc.pan) * 1.65f * g + g;
    // The curves are read inside a block read even here (a note-on outside render).
    const MultiPointCurve::BlockRead reads[3] = { MultiPointCurve::BlockRead(settings.curves[0]),
        MultiPointCurve::BlockRead(settings.curves[1]), MultiPointCurve::BlockRead(settings.curves[2]) };
    (void)reads;
    for (int c = 0; c < 3; ++c)
        osc.curves[c].init(&settings.curves[c]);
    osc.envTime = 0.0;
    osc.envStep = 32000000.0 / static_cast<double>(m_rate);
    osc.pitchEnvVel = value(7) * (vel - 1.0f) + 1.0f;
    osc.filterEnvVel = value(10) * (vel - 1.0f) + 1.0f;
    osc.fadeIn = 1.0f;
    osc.fadeStep = 0.0f;
    osc.decay = 1.0f;
    osc.ended = false;
    osc.playing = false;
    osc.floats = nullptr;
    osc.shorts = nullptr;
    osc.previous[0] = osc.previous[1] = 0.0f;
    osc.smoother[0] = osc.smoother[1] = 0.0f;
    osc.band[0] = osc.band[1] = osc.low[0] = osc.low[1] = osc.input[0] = osc.input[1] = 0.0f;
    osc.smoothedCutoff = globalValue(kCutoff) + padValue(pad, 5) + value(8);
    osc.filterOn = value(11) >= 0.5f;
    osc.mode = osc.filterOn ? std::clamp(static_cast<int>(value(12)), 0, 3) : 0;
    osc.gain[0] = osc.gain[1] = osc.gainStep[0] = osc.gainStep[1] = 0.0f;
    const Sample* sample = settings.sample.load(std::memory_order_acquire);
    osc.sample = sample;
    if (!sample || !sample->data() || sample->frames <= 0 || sample->channels <= 0
        || (sample->bits != 16 && sample->bits != 32))
        return;
    osc.channels = std::min(sample->channels, 2);
    const int stride = sample->channels;
    osc.frames = sample->frames;
    if (sample->bits == 16)
        osc.shorts = sample->shortFrames();
    else
        osc.floats = sample->floatFrames();
    osc.step = stride;
    osc.loopLength = 0;
    const double s0 = settings.sliceStart.load(std::memory_order_relaxed);
    const double s1 = settings.sliceEnd.load(std::memory_order_relaxed);
    const double n = static_cast<double>(sample->frames - 1);
    const double start = std::clamp(s0 + static_cast<double>(value(0)) * (s1 - s0), 0.0, 1.0);
    const double end = std::clamp(s0 + static_cast<double>(value(3)) * (s1 - s0), 0.0, 1.0);
    const double byVelocity = static_cast<double>(value(1)) * (end - start);
    const double r = value(2) >= 0.5f ? static_cast<double>(unipolarRandom(m_random))
                                      : static_cast<double>((1.0f - vel) * (1.0f - vel));
    const double start2 = std::clamp(start + byVelocity * r, 0.0, 1.0);
    if (start2 > s0) {
        osc.fadeStep = 1.0f / std::max(1.0f, 0.00025f * m_rate);
        osc.fadeIn = osc.fadeStep;
    }
    if (!osc.reverse) {
        osc.index = static_cast<int>(start2 * n) * stride;
        int last = static_cast<int>(end * n);
        if (sample->loopLength > 0 && sample->loopEnd <= last && sample->loopEnd >= sample->loopLength) {
            last = sample->loopEnd;
            osc.loopLength = sample->loopLength * stride;
        }
        osc.endIndex = (last + 1) * stride;
        if (osc.index >= osc.endIndex)
            return;
    } else {
        osc.index = static_cast<int>(std::clamp(end - byVelocity * r, 0.0, 1.0) * n) * stride;
        osc.endIndex = static_cast<int>(start * n) * stride - stride;
        osc.step = -stride;
        if (osc.index <= osc.endIndex)
            return;
    }
    osc.playing = true;
    osc.phase = 0.0f;
    osc.logPitchBase = std::log(sample->sampleRate * 0.5f)
        + (static_cast<float>(readInt(record, 4)) + readFloat(record, 8)) * kSemitone;
    const float m = osc.curves[2].valueAt(0.0);
    float gain = osc.amplitude * value(13) * m * m;
    if (osc.shorts)
        gain *= 1.0f / 32768.0f;
    osc.gain[1] = osc.pan * gain;
    osc.gain[0] = gain - osc.gain[1];
}

void DrumModule::oscUpdate(Osc& osc, int pad) noexcept
{
    const auto value = [&](int row) { return layerValue(pad, osc.layer, row); };
    osc.countdown = kControlFrames;
    const float logIncrement = osc.logPitchBase + globalValue(kPitch) + padValue(pad, 4) + value(5) + m_transposition;
    const double t = osc.envTime;
    osc.increment = osc.ended
        ? 0.0f
        : std::min(64.0f, std::exp(logIncrement + value(6) * osc.pitchEnvVel * (osc.curves[0].valueAt(t) - 0.5f)));
    const float cutoffTarget = globalValue(kCutoff) + padValue(pad, 5) + value(8);
    osc.smoothedCutoff += (cutoffTarget - osc.smoothedCutoff) * std::min(1.0f, 1024.0f / m_rate);
    const float f = std::exp(std::min(
        4.0f, osc.smoothedCutoff + osc.cutoffOffset + value(9) * osc.filterEnvVel * (osc.curves[1].valueAt(t) - 0.5f)));
    osc.amplitude *= osc.decay;
    const float a = osc.curves[2].valueAt(t);
    float target = value(13) * a * a * osc.amplitude;
    osc.envTime += osc.envStep;
    float fc = 3.0f;
    int mode = 0;
    if (osc.filterOn) {
        mode = osc.mode;
        fc = f < 2.5f ? f - 0.0416f * f * f * f : f - 0.65f;
    }
    const float reso = padValue(pad, 6);
    const float q0 = mode == 3 ? 0.8f - 0.45f * reso : 1.0f - reso;
    float damping = 1.5f * q0 * q0 + 0.003f;
    const float limit = 1.9f - 0.8f * damping;
    if (fc > limit) {
        const float over = fc - limit;
        if (mode == 1 || mode == 2)
            target /= 1.0f + over;
        const float toward = mode == 0 ? 0.74f : 0.48f;
        damping += (toward - damping) * std::min(1.0f, over);
        fc = std::min(fc, 1.9f - 0.8f * damping);
    }
    osc.fc = fc;
    osc.damping = damping;
    const float w = std::min(1.0f, fc);
    osc.hpMix = 4.0f - 4.0f * w;
    osc.smootherCoef = mode >= 2 ? 1.35f : 1.35f * w;
    if (!osc.ended)
        osc.smootherCoef = std::min(osc.smootherCoef, 2.0f * osc.increment);
    if (osc.shorts)
        target *= 1.0f / 32768.0f;
    const float right = osc.pan * target;
    const float left = target - right;
    osc.gainStep[0] = (left - osc.gain[0]) / static_cast<float>(kControlFrames);
    osc.gainStep[1] = (right - osc.gain[1]) / static_cast<float>(kControlFrames);
}

float DrumModule::oscRender(Osc& osc, int pad, float* buffer, int frames) noexcept
{
    if (!osc.playing)
        return 0.0f;
    if (osc.amplitude < kSilence) {
        osc.playing = false;
        return 0.0f;
    }
    const int channels = osc.channels;
    const auto read
        = [&osc](int at) noexcept { return osc.floats ? osc.floats[at] : static_cast<float>(osc.shorts[at]); };
    // One half-step: the pair before the index and the one at it, interpolated.
    const auto halfStep = [&](float out[2]) noexcept {
        osc.phase += osc.increment;
        while (osc.phase > 1.0f && !osc.ended) {
            osc.phase -= 1.0f;
            osc.previous[0] = read(osc.index);
            if (channels > 1)
                osc.previous[1] = read(osc.index + 1);
            osc.index += osc.step;
            const bool reached = osc.step > 0 ? osc.index >= osc.endIndex : osc.index <= osc.endIndex;
            if (reached) {
                if (osc.loopLength > 0) {
                    osc.index = osc.endIndex - osc.loopLength;
                } else {
                    osc.ended = true;
                    osc.increment = 0.0f;
                    osc.index = 0;
                    osc.previous[0] = osc.previous[1] = 0.0f;
                    osc.phase = 0.0f;
                }
            }
        }
        if (osc.ended) {
            out[0] = out[1] = 0.0f;
            return;
        }
        out[0] = osc.previous[0] + (read(osc.index) - osc.previous[0]) * osc.phase;
        out[1] = channels > 1 ? osc.previous[1] + (read(osc.index + 1) - osc.previous[1]) * osc.phase : out[0];
    };
    const float limit = osc.shorts ? 1e-12f : 0.001f;
    for (int i = 0; i < frames; ++i) {
        if (--osc.countdown <= 0)
            oscUpdate(osc, pad);
        float first[2];
        float second[2];
        halfStep(first);
        halfStep(second);
        float tap[2] = {};
        for (int c = 0; c < channels; ++c) {
            const float x = first[c] + second[c];
            float& s = osc.smoother[c];
            s += (x + 1e-8f - s) * osc.smootherCoef;
            const float hp = osc.input[c] + s - osc.damping * osc.band[c] - osc.low[c];
            osc.band[c] += osc.fc * hp;
            osc.low[c] += osc.fc * osc.band[c];
            osc.band[c] -= limit * osc.band[c] * osc.band[c] * osc.band[c];
            osc.input[c] = s;
            switch (osc.mode) {
            case 1:
                tap[c] = osc.band[c];
                break;
            case 2:
                tap[c] = hp + (s - x) * osc.hpMix;
                break;
            case 3:
                tap[c] = 2.0f * s - osc.band[c];
                break;
            default:
                tap[c] = osc.low[c];
                break;
            }
        }
        if (channels == 1)
            tap[1] = tap[0];
        if (osc.fadeIn < 1.0f)
            osc.fadeIn = std::min(1.0f, osc.fadeIn + osc.fadeStep);
        osc.gain[0] += osc.gainStep[0];
        osc.gain[1] += osc.gainStep[1];
        buffer[2 * i] += tap[0] * osc.gain[0] * osc.fadeIn;
        buffer[2 * i + 1] += tap[1] * osc.gain[1] * osc.fadeIn;
    }
    if (osc.ended) {
        const float state
            = std::fabs(osc.band[0]) + std::fabs(osc.low[0]) + std::fabs(osc.band[1]) + std::fabs(osc.low[1]);
        if (!osc.filterOn || state < (osc.shorts ? 0.3f : 1e-5f)) {
            osc.playing = false;
            return 0.0f;
        }
    }
    return osc.amplitude;
}

float DrumModule::renderVoice(Voice& voice, float* buffer, int frames) noexcept
{
    const std::uint32_t changes = m_padChanges[static_cast<std::size_t>(voice.pad)].load(std::memory_order_acquire);
    if (changes != voice.seenChange) {
        voice.seenChange = changes;
        voice.osc[0].decay = voice.osc[1].decay = decayMultiplier(voice);
    }
    if (voice.hold > 0 && voice.hold > frames) {
        voice.hold -= frames;
    } else if (voice.hold > 0) {
        const int first = voice.hold;
        (void)oscRender(voice.osc[0], voice.pad, buffer, first);
        (void)oscRender(voice.osc[1], voice.pad, buffer, first);
        buffer += 2 * first;
        frames -= first;
        voice.hold = 0;
        voice.osc[0].decay = voice.osc[1].decay = decayMultiplier(voice);
    }
    return oscRender(voice.osc[0], voice.pad, buffer, frames) + oscRender(voice.osc[1], voice.pad, buffer, frames);
}

// ---- MIDI ----

long DrumModule::midi(const unsigned char* message)
{
    if (!message)
        return 0;
    const unsigned char status = message[0] & 0xF0;
    const int note = message[1];
    const int velocity = message[2];
    switch (status) {
    case 0x90:
        if (velocity == 0) {
            for (Voice& voice : records()) {
                if (voice.active && voice.note == note) {
                    voice.hold = 0;
                    voice.seenChange -= 1;
                }
            }
            return 1;
        } else {
            // Rebuilt as a note record at level 1.
            unsigned char record[ZqNoteOn::kBytes] = {};
            record[0] = 0x10;
            record[1] = static_cast<unsigned char>(note);
            record[2] = static_cast<unsigned char>(velocity);
            const float level = 1.0f;
            std::memcpy(record + 12, &level, sizeof level);
            return midi(record);
        }
        break;
    case 0x10:
    case 0x60: {
        if (velocity == 0) {
            for (Voice& voice : records()) {
                if (voice.active && voice.note == note) {
                    voice.hold = 0;
                    voice.seenChange -= 1;
                }
            }
            return 1;
        }
        // A note no pad answers is not handled.
        const int pad = note - baseKey();
        if (pad < 0 || pad >= kPads)
            return 0;
        m_lastHitPad.store(pad, std::memory_order_relaxed);
        m_lastHitReport.store(pad, std::memory_order_relaxed);
        {
            const std::uint32_t bit = 1u << pad;
            const std::uint32_t solo = m_soloMask.load(std::memory_order_relaxed);
            // A muted pad, or one outside a solo, is handled without sound.
            if ((m_muteMask.load(std::memory_order_relaxed) & bit) != 0 || (solo != 0 && (solo & bit) == 0))
                return 1;
        }
        const int length = status == 0x60 ? ZqSliceNoteOn::kBytes : ZqNoteOn::kBytes;
        // A gated-off record is not for this part to play.
        if (status == 0x60 && readFloat(message, 44) < 0.0f)
            return 0;
        // Hit counters for the display: velocity / 16 + 2.
        const std::int32_t hit = std::min(velocity, 127) / 16 + 2;
        m_padHits[static_cast<std::size_t>(pad)].store(hit, std::memory_order_relaxed);
        if (pad < 12)
            m_displayHits[static_cast<std::size_t>(pad % 4 + 8 - 4 * (pad / 4))].store(hit, std::memory_order_relaxed);
        cutForPolyAndGroup(pad, note);
        startVoice(pad, message, length);
        return 1;
    }
    case 0x80:
        for (Voice& voice : records()) {
            if (!voice.active || voice.note != note)
                continue;
            if (velocity == 0x80) {
                killVoice(voice);
            } else {
                voice.hold = 0;
                voice.seenChange -= 1;
            }
        }
        return 1;
    case 0x30:
        // ±12 semitones plus the offset; the range bytes are not read.
        m_transposition = (readFloat(message, 4) * 12.0f + readFloat(message, 8)) * kSemitone;
        return 1;
    case 0xB0:
        if (note == 120 || note == 123)
            killNote(-1);
        return 1;
    default:
        break;
    }
    return 0;
}

bool DrumModule::midi(const qkMidiMessage& message)
{
    // A four-byte message never passes for a whole note record.
    unsigned char padded[ZqSliceNoteOn::kBytes] = {};
    std::memcpy(padded, message.data(), std::min<std::size_t>(message.size(), sizeof padded));
    if ((padded[0] & 0xF0) == 0x60 || (padded[0] & 0xF0) == 0x10)
        padded[0] = static_cast<unsigned char>(0x90 | (padded[0] & 0x0F));
    return midi(padded) != 0;
}

// ---- render ----

void DrumModule::mixPad(int p, float** outputs, long frames, long& flags, long offset) noexcept
{
    PadMix& mix = m_mix[static_cast<std::size_t>(p)];
    float* scratch = m_scratch.data();
    const bool selected = p == m_selectedPad.load(std::memory_order_relaxed);
    float positions[2] = { 2.0f, 2.0f };
    bool sounding = false;
    for (const Voice& voice : records())
        sounding |= voice.active && voice.pad == p;
    // An idle pad takes no block reads of its curves.
    if (sounding) {
        Layer* layers = m_layers[static_cast<std::size_t>(p)].data();
        const MultiPointCurve::BlockRead reads[6]
            = { MultiPointCurve::BlockRead(layers[0].curves[0]), MultiPointCurve::BlockRead(layers[0].curves[1]),
                  MultiPointCurve::BlockRead(layers[0].curves[2]), MultiPointCurve::BlockRead(layers[1].curves[0]),
                  MultiPointCurve::BlockRead(layers[1].curves[1]), MultiPointCurve::BlockRead(layers[1].curves[2]) };
        (void)reads;
        for (ZqVoice* slot = ZqVoiceUser::m_voices; slot; slot = slot->nextOfUser) {
            Voice& voice = *ZqVoiceSlot::record<Voice>(slot);
            if (!voice.active || voice.pad != p)
                continue;
            mix.tail = m_tailLength;
            const float level = renderVoice(voice, scratch, static_cast<int>(frames));
            if (level <= 0.0f) {
                voice.active = false;
                continue;
            }
            // Louder voices are taken last when the pool runs short.
            slot->priority = slot->startPriority + level;
            if (selected) {
                for (int l = 0; l < 2; ++l) {
                    const Osc& osc = voice.osc[l];
                    if (!osc.playing || osc.ended || osc.frames <= 0)
                        continue;
                    const float at
                        = static_cast<float>(osc.index) / static_cast<float>(std::abs(osc.step) * osc.frames);
                    if (at > 0.0f && at < positions[l])
                        positions[l] = at;
                }
            }
        }
    }
    freeEnded();
    if (selected) {
        for (int l = 0; l < 2; ++l)
            m_playPositions[l].store(positions[l] < 2.0f ? positions[l] : -1.0f, std::memory_order_relaxed);
    }
    const bool sends = m_partSends.load(std::memory_order_relaxed);
    const bool partOutputs = m_partOutputs.load(std::memory_order_relaxed);
    if (mix.tail == 0) {
        mix.level = partOutputs ? padValue(p, 34) : 0.0f;
        for (int s = 0; s < 2; ++s)
            mix.sends[s] = sends ? padValue(p, 37 + s) : 0.0f;
        return;
    }
    mix.tail = std::max(0L, mix.tail - frames);
    if (m_fxChanges[static_cast<std::size_t>(p)].load(std::memory_order_acquire) != mix.seenFxChange)
        applyEffectValues(p);
    for (int s = 0; s < kSlots; ++s) {
        Slot& slot = mix.effects[static_cast<std::size_t>(s)];
        const bool on = padValue(p, 10 + 8 * s) != 0.0f;
        if (slot.params.mode() != 0 && on) {
            slot.active = true;
            slot.fx.processInterleavedStereo(scratch, static_cast<int>(frames));
        } else if (slot.active) {
            slot.active = false;
            slot.fx.init(&slot.params);
        }
    }
    // The ramp of a gain: the dezip rule, one step per frame.
    const auto ramp = [this](float& current, float target) noexcept {
        if (std::fabs(current - target) < 0.0001f) {
            current = target;
            return 0.0f;
        }
        return (target - current) * m_dezip;
    };
    for (int s = 0; s < 2; ++s) {
        const float target = sends ? padValue(p, 37 + s) : 0.0f;
        const float step = ramp(mix.sends[s], target);
        if (mix.sends[s] <= 0.0f && step == 0.0f)
            continue;
        float** buffers = m_streams && ZqPatch::busesOpenFor(getParent()) ? m_streams->getSendBuffers(s, 2) : nullptr;
        float g = mix.sends[s];
        if (buffers && buffers[0] && buffers[1]) {
            for (long j = 0; j < frames; ++j) {
                buffers[0][offset + j] += scratch[2 * j] * g;
                buffers[1][offset + j] += scratch[2 * j + 1] * g;
                g += step;
            }
        } else {
            g += step * static_cast<float>(frames);
        }
        mix.sends[s] = step == 0.0f ? target : g;
    }
    const int output = static_cast<int>(padValue(p, 36));
    float* left = nullptr;
    float* right = nullptr;
    float target = padValue(p, 34);
    if (output == 0) {
        if (outputs && outputs[0] && outputs[1]) {
            left = outputs[0] + offset;
            right = outputs[1] + offset;
            flags &= ~kFlagOutputSilent;
        }
    } else {
        target = partOutputs ? target : 0.0f;
        // A routed pad that is and stays silent writes nothing to the part output.
        const bool heard = target != 0.0f || mix.level != 0.0f;
        float** buffers = m_streams && heard && ZqPatch::busesOpenFor(getParent())
            ? m_streams->getOutputBuffers(output, 2)
            : nullptr;
        if (buffers && buffers[0] && buffers[1]) {
            left = buffers[0] + offset;
            right = buffers[1] + offset;
        }
    }
    const float step = ramp(mix.level, target);
    float g = mix.level;
    for (long j = 0; j < frames; ++j) {
        if (left) {
            left[j] += scratch[2 * j] * g;
            right[j] += scratch[2 * j + 1] * g;
        }
        scratch[2 * j] = 0.0f;
        scratch[2 * j + 1] = 0.0f;
        g += step;
    }
    mix.level = step == 0.0f ? target : g;
}

void DrumModule::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    qkDSP::render(inputs, outputs, frames, flags, offset);
    if (const std::uint32_t requests = m_stopAllRequests.load(std::memory_order_acquire); requests != m_stopAllTaken) {
        m_stopAllTaken = requests;
        resetVoiceList();
    }
    for (int p = 0; p < kPads; ++p) {
        const std::uint32_t requests = m_stopPadRequests[static_cast<std::size_t>(p)].load(std::memory_order_acquire);
        if (requests != m_stopPadTaken[static_cast<std::size_t>(p)]) {
            m_stopPadTaken[static_cast<std::size_t>(p)] = requests;
            killNote(baseKey() + p);
        }
    }
    // At most one replaced sample a block, once no voice plays it.
    if (const ZqContentItem* item = m_unload.next()) {
        bool used = false;
        for (const Voice& voice : records())
            used |= voice.osc[0].sample == item || voice.osc[1].sample == item;
        if (!used)
            m_unload.releaseNext(m_content);
    }
    if (const std::int32_t audition = m_audition.exchange(0, std::memory_order_acq_rel); audition != 0) {
        const unsigned char on[3]
            = { 0x90, static_cast<unsigned char>((audition >> 8) & 0x7F), static_cast<unsigned char>(audition & 0x7F) };
        (void)midi(on);
    }
    if (frames <= 0 || offset < 0 || !m_scratch.data() || static_cast<std::size_t>(2 * frames) > m_scratch.count())
        return;
    for (int p = 0; p < kPads; ++p)
        mixPad(p, outputs, frames, flags, offset);
}

void DrumModule::idle()
{
    if (m_ownContent)
        m_ownContent->idle();
    for (auto& pad : m_layers) {
        for (Layer& layer : pad) {
            for (MultiPointCurve& curve : layer.curves)
                curve.collectRetired();
        }
    }
    qkDSP::idle();
}

void DrumModule::freeEnded() noexcept
{
    ZqVoice** link = &(ZqVoiceUser::m_voices);
    while (ZqVoice* voice = *link) {
        if (ZqVoiceSlot::record<Voice>(voice)->active) {
            link = &voice->nextOfUser;
            continue;
        }
        *link = voice->nextOfUser;
        voice->nextOfUser = nullptr;
        freeVoice(voice);
    }
}

void DrumModule::killVoice(ZqVoice* voice, float* report) noexcept
{
    if (!voice)
        return;
    if (report) {
        report[0] = voice->reportValue1();
        report[1] = voice->reportValue2();
    }
    killVoice(*ZqVoiceSlot::record<Voice>(voice));
}
