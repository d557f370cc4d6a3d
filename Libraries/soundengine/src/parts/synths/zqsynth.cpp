#include "soundengine/parts/synths/zqsynth.h"

#include "soundengine/dsp/oscillators.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqparametertypes.h"
#include "soundengine/framework/zqpatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr float kTwoPiTwenty = 125.66371f; // 2 pi x 20 Hz
constexpr float kCutoffSpan = 7.6f;
constexpr float kPanLaw = 0.585786f;
constexpr long kSettingsId = qkFourCC("Zqps");

// Words of the patch settings record.
enum SettingsWord : int {
    kKnob1 = 0,
    kGlideTimeScale = 13,
    kMonoOverride = 14,
    kGlideOverride = 15,
    kRouteA = 16,
    kRouteB = 20,
    kRouteAAmount = 24,
    kRouteBAmount = 26,
    kPanOffsetWord = 28,
};

std::uint32_t floatBits(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float bitsFloat(std::uint32_t bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return std::isfinite(value) ? value : 0.0f;
}

// A matrix row of the patch settings record (route A or B).
ModMatrixParams::Row patchRoute(
    std::int32_t source, std::int32_t modifier, std::int32_t dest, std::int32_t kind, float amount, float depth)
{
    ModMatrixParams::Row row;
    // A source or modifier outside its list reads as none (the constant 0.0).
    row.source = source >= 0 && source < ModMatrixParams::kNumSources ? source : 0;
    row.modifier = modifier >= 0 && modifier < ModMatrixParams::kNumModifiers ? modifier : 0;
    row.dest = std::max(dest, 0);
    row.mode = kind;
    row.modParam = controlUnit(amount, 0.5f);
    row.rawDepth = controlUnit(depth, 0.5f);
    row.depth = ModMatrixParams::depthFor(row.dest, row.rawDepth);
    return row;
}

} // namespace

// --- the voice ---------------------------------------------------------------------------------------

void ZqSynthVoice::noteOn(const ZqNoteOn* msg, ZqSynth* owner, bool glide) noexcept
{
    synth = owner;
    note = msg->note;
    setState(kHeld);
    alive = true;
    controlPeriod = ZqSynth::kControlPeriod;
    controlInverse = 1.0f / static_cast<float>(controlPeriod);
    controlCountdown = 1;
    polyPressure = 0.0f;
    sink = 0.0f;
    zero = 0.0f;
    one = 1.0f;
    random = ulvoRandom::bipolar(owner->m_random);
    alternate = static_cast<float>((msg->alternation != 0 ? msg->alternation - 1 : ++owner->m_alternation) & 1);
    derivedPitchOffset = 0.0f;

    const int held = owner->m_monoNotes.numHeldNotes();
    legato = held == 1 ? 0.0f : 1.0f;
    velocity = static_cast<float>(std::max(1, static_cast<int>(msg->velocity)) - 1) / 126.0f;
    releaseVelocity = 0.5f;

    const int k = msg->note + msg->keyOffset;
    key = static_cast<float>(k - 60) * LNSEMI;
    const float tune = std::isfinite(msg->tune) ? msg->tune : 0.0f;
    glideTarget = (static_cast<float>(k - 60) + tune) * LNSEMI * owner->m_pitchKeytrack;
    glideCurrent = glide ? owner->m_lastGlideTarget : glideTarget;
    owner->m_lastGlideTarget = glideTarget;

    velocityCutoff = (velocity - 1.0f) * owner->m_velocityCutoff;
    cutoff2 = 0.0f;
    noteGain = std::isfinite(msg->gain) ? msg->gain : 0.0f;
    panBase = 0.5f;

    for (Envelope* envelope : { &filterEnv, &ampEnv }) {
        envelope->timeOffset[EnvelopeParams::kAttack] = 0.0f;
        envelope->timeOffset[EnvelopeParams::kHold] = 0.0f;
        envelope->timeOffset[EnvelopeParams::kDecay] = 0.0f;
    }
    filterEnvOut = filterEnv.init(&owner->m_filterEnvParams, velocity, key);
    ampEnvOut = ampEnv.init(&owner->m_ampEnvParams, velocity, key);
    if (msg->oneShot != 0 || k > owner->m_oneShotAbove)
        ampEnv.setOneShot();

    ModulatorParams* lfoParams[4] = { &owner->m_patchLfo[0], &owner->m_patchLfo[1], &owner->m_lfo3, &owner->m_lfo4 };
    for (int i = 0; i < 4; ++i) {
        lfo[i].init(lfoParams[i], held == 1);
        lfoOut[i] = lfo[i].step();
    }

    // The part's own routes restart their functions' states with every note.
    const int rows = owner->m_matrix.activeRows();
    for (int i = 2; i < 2 + rows && i < kMaxRoutes; ++i)
        routes[i].modify = nullptr;
    seenMatrix = owner->matrixVersion() - 1;
    partParamUpdate();

    busA = 0.0f;
    busB = 0.0f;
    pitch = glideCurrent + partPitchOffset;
    cutoff = velocityCutoff + partCutoff + filterEnvOut * partFilterEnvDepth;
    resonance = cutoff2 + partResonance;
    amplitude = noteGain * partLevel;
    pan = panBase + partPan;
    delayValue = owner->m_noteOnDelay;
    evaluateRoutes();

    delayCountdown = 0;
    if (delayValue > 0.0f) {
        const float t = EnvelopeParams::P_Time().value2float(std::min(delayValue, 1.0f));
        delayCountdown = owner->m_delaySync ? static_cast<long>(2.0 * static_cast<double>(t) * owner->m_framesPerBeat)
                                            : static_cast<long>(t * owner->m_sampleRate);
    }
    if (filterEnv.timeOffset[EnvelopeParams::kAttack] != 0.0f)
        filterEnvOut = filterEnv.init(&owner->m_filterEnvParams, velocity, key);
    if (ampEnv.timeOffset[EnvelopeParams::kAttack] != 0.0f) {
        ampEnvOut = ampEnv.init(&owner->m_ampEnvParams, velocity, key);
        if (msg->oneShot != 0 || k > owner->m_oneShotAbove)
            ampEnv.setOneShot();
    }

    // The first control step converts the logs; until then the voice starts from these.
    cutoff = std::exp(filterKeytrack * pitch + cutoff);
    pitch = std::exp(pitch + derivedPitchOffset);
    resonance = std::clamp(resonance, 0.0f, 1.0f);
    computeGains(false);
    seenChange = 0;
}

void ZqSynthVoice::noteOnLegato(const ZqNoteOn* msg, bool glide) noexcept
{
    setState(kHeld);
    alive = true;
    const int d = msg->note - note;
    note = msg->note;
    key += static_cast<float>(d) * LNSEMI;
    glideTarget += static_cast<float>(d) * LNSEMI * synth->m_pitchKeytrack;
    if (!glide)
        glideCurrent = glideTarget;
}

void ZqSynthVoice::noteOff(bool kill, float releaseValue) noexcept
{
    if (kill) {
        setState(kKilled);
    } else {
        setState(kReleased);
        if (releaseVelocity >= 0.0f)
            releaseVelocity = releaseValue;
    }
    filterEnv.release(false);
    ampEnv.release(kill);
    for (Modulator& m : lfo)
        m.release();
}

void ZqSynthVoice::partParamUpdate() noexcept
{
    seenChange = synth->changeCount();
    const int version = synth->matrixVersion();
    if (version != seenMatrix) {
        seenMatrix = version;
        modMatrixUpdate();
    }
    glideCoefficient = synth->m_glideCoefficient;
    partPitchOffset = synth->m_partPitchOffset;
    partCutoff = synth->m_smoothed[ZqSynth::kSmoothCutoff];
    partResonance = synth->m_resonance;
    partLevel = synth->m_smoothed[ZqSynth::kSmoothLevel];
    partPan = synth->m_smoothed[ZqSynth::kSmoothPan];
    filterKeytrack = synth->m_filterKeytrack;
    partFilterEnvDepth = synth->m_smoothed[ZqSynth::kSmoothFilterDepth];
    filterEnv.update();
    ampEnv.update();
    for (Modulator& m : lfo)
        m.update();
}

void ZqSynthVoice::setupRoute(int index, const ModMatrixParams::Row& row) noexcept
{
    ModMatrixRow& route = routes[index];
    // Functions that keep a state (S&H .. Peak Hold) keep it when the route is rebuilt with the same function.
    const ModMatrixRow::Function before = route.modify;
    const float aux = route.aux;
    const float held = route.held;
    const int modifier = row.modifier;
    route.setup(
        row, getModSourcePointer(row.source, false), getModSourcePointer(modifier, true), getModDestPointer(row.dest));
    if (modifier >= ModMatrixParams::kSampleHold && before
        && (before == ModMatrixRow::functionFor(modifier, false)
            || before == ModMatrixRow::functionFor(modifier, true))) {
        route.aux = aux;
        route.held = held;
    }
}

void ZqSynthVoice::modMatrixUpdate() noexcept
{
    ZqSynth& s = *synth;
    setupRoute(0,
        patchRoute(s.settingsInt(kRouteA), s.settingsInt(kRouteA + 1), s.settingsInt(kRouteA + 2),
            s.settingsInt(kRouteA + 3), s.settingsFloat(kRouteAAmount), s.settingsFloat(kRouteAAmount + 1)));
    setupRoute(1,
        patchRoute(s.settingsInt(kRouteB), s.settingsInt(kRouteB + 1), s.settingsInt(kRouteB + 2),
            s.settingsInt(kRouteB + 3), s.settingsFloat(kRouteBAmount), s.settingsFloat(kRouteBAmount + 1)));
    const int rows = std::clamp(s.m_matrix.activeRows(), 0, ModMatrixParams::kNumRows);
    for (int i = 0; i < rows; ++i)
        setupRoute(2 + i, s.m_matrix.row(i));
    routeCount = 2 + rows;
}

float* ZqSynthVoice::getModSourcePointer(int index, bool forModifier) noexcept
{
    ZqSynth& s = *synth;
    switch (index) {
    case ModMatrixParams::kSourceNone:
        return forModifier ? nullptr : &zero;
    case ModMatrixParams::kLfo1:
    case ModMatrixParams::kLfo2:
    case ModMatrixParams::kLfo3:
    case ModMatrixParams::kLfo4:
        return &lfoOut[index - ModMatrixParams::kLfo1];
    case ModMatrixParams::kFiltEnv:
        return &filterEnvOut;
    case ModMatrixParams::kAmpEnv:
        return &ampEnvOut;
    case ModMatrixParams::kPitchBend:
        return &s.m_bendPosition;
    case ModMatrixParams::kAftertouch:
        return &s.m_smoothed[ZqSynth::kSmoothPressure];
    case ModMatrixParams::kPolyPress:
        return &polyPressure;
    case ModMatrixParams::kModWheel:
        return &s.m_smoothed[ZqSynth::kSmoothModWheel];
    case ModMatrixParams::kBreathCtl:
        return &s.m_breath;
    case ModMatrixParams::kWheel3:
        return &s.m_controller3;
    case ModMatrixParams::kFootCtl:
        return &s.m_foot;
    case ModMatrixParams::kSustain:
        return &s.m_sustain;
    case ModMatrixParams::kSoftPedal:
        return &s.m_softPedal;
    case ModMatrixParams::kBusA:
        return &busA;
    case ModMatrixParams::kBusB:
        return &busB;
    case ModMatrixParams::kGate:
        return &ampEnv.gate;
    case ModMatrixParams::kLegato:
        return &legato;
    case ModMatrixParams::kVel:
        return &velocity;
    case ModMatrixParams::kOffVel:
        return &releaseVelocity;
    case ModMatrixParams::kKey:
        return &key;
    case ModMatrixParams::kPitch:
        return &pitch;
    case ModMatrixParams::kConstant:
        return &one;
    case ModMatrixParams::kAlternate:
        return &alternate;
    case ModMatrixParams::kRandom:
        return &random;
    default:
        break;
    }
    if (index >= ModMatrixParams::kKnob1 && index <= ModMatrixParams::kKnob6)
        return &s.m_knobs[index - ModMatrixParams::kKnob1];
    return forModifier ? nullptr : &zero;
}

float* ZqSynthVoice::getModDestPointer(int index) noexcept
{
    switch (index) {
    case ModMatrixParams::kDestNone:
        return &sink;
    case ModMatrixParams::kDelay:
        return &delayValue;
    case ModMatrixParams::kDestPitch:
        return &pitch;
    case ModMatrixParams::kCutoff:
        return &cutoff;
    case ModMatrixParams::kReso:
        return &resonance;
    case ModMatrixParams::kAmp:
        return &amplitude;
    case ModMatrixParams::kPan:
        return &pan;
    case ModMatrixParams::kFiltAttack:
        return &filterEnv.timeOffset[EnvelopeParams::kAttack];
    case ModMatrixParams::kFiltHold:
        return &filterEnv.timeOffset[EnvelopeParams::kHold];
    case ModMatrixParams::kFiltDecay:
        return &filterEnv.timeOffset[EnvelopeParams::kDecay];
    case ModMatrixParams::kFiltRelease:
        return &filterEnv.timeOffset[EnvelopeParams::kRelease];
    case ModMatrixParams::kAmpAttack:
        return &ampEnv.timeOffset[EnvelopeParams::kAttack];
    case ModMatrixParams::kAmpHold:
        return &ampEnv.timeOffset[EnvelopeParams::kHold];
    case ModMatrixParams::kAmpDecay:
        return &ampEnv.timeOffset[EnvelopeParams::kDecay];
    case ModMatrixParams::kAmpRelease:
        return &ampEnv.timeOffset[EnvelopeParams::kRelease];
    case ModMatrixParams::kLfo3Rate:
        return &lfo3Rate;
    case ModMatrixParams::kLfo4Rate:
        return &lfo4Rate;
    case ModMatrixParams::kDestBusA:
        return &busA;
    case ModMatrixParams::kDestBusB:
        return &busB;
    default:
        break;
    }
    float* own = synth->getModDestPointer(this, index);
    return own ? own : &sink;
}

void ZqSynthVoice::evaluateRoutes() noexcept
{
    for (int i = 0; i < routeCount; ++i)
        routes[i].evaluate();
}

void ZqSynthVoice::computeGains(bool ramp) noexcept
{
    pan = std::clamp(pan, 0.0f, 1.0f);
    const float a = (1.0f - kPanLaw * std::fabs(pan - 0.5f)) * ampEnvOut * amplitude;
    const float right = pan * a;
    const float left = a - right;
    if (ramp) {
        leftStep = (left - leftGain) * controlInverse;
        rightStep = (right - rightGain) * controlInverse;
    } else {
        leftGain = left;
        rightGain = right;
        leftStep = 0.0f;
        rightStep = 0.0f;
    }
}

void ZqSynthVoice::controlRateUpdate() noexcept
{
    ampEnvOut = ampEnv.step();
    filterEnvOut = filterEnv.step();
    glideCurrent += (glideTarget - glideCurrent) * glideCoefficient;
    pitch = glideCurrent + partPitchOffset;
    cutoff = velocityCutoff + partCutoff + filterEnvOut * partFilterEnvDepth;
    resonance = cutoff2 + partResonance;
    amplitude = noteGain * partLevel;
    pan = panBase + partPan;
    for (Envelope* envelope : { &filterEnv, &ampEnv }) {
        envelope->timeOffset[EnvelopeParams::kAttack] = 0.0f;
        envelope->timeOffset[EnvelopeParams::kHold] = 0.0f;
        envelope->timeOffset[EnvelopeParams::kDecay] = 0.0f;
        envelope->timeOffset[EnvelopeParams::kRelease] = 0.0f;
    }
    lfo3Rate = 0.0f;
    lfo4Rate = 0.0f;
    busA = 0.0f;
    busB = 0.0f;
    evaluateRoutes();
    cutoff = std::exp(filterKeytrack * pitch + cutoff);
    pitch = std::exp(pitch + derivedPitchOffset);
    resonance = std::clamp(resonance, 0.0f, 1.0f);
    computeGains(true);
    lfoOut[0] = lfo[0].step();
    lfoOut[1] = lfo[1].step();
    lfoOut[2] = lfo[2].step(lfo3Rate != 0.0f ? std::exp(lfo3Rate) : 1.0f);
    lfoOut[3] = lfo[3].step(lfo4Rate != 0.0f ? std::exp(lfo4Rate) : 1.0f);
}

void ZqSynthVoice::finishRender() noexcept
{
    if (header)
        header->priority = static_cast<float>(header->state) + header->startPriority + amplitude;
    alive = !ampEnv.isOff();
}

// --- the part ----------------------------------------------------------------------------------------

ZqSynth::ZqSynth(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager)
    : qkDSP(parent, info)
{
    for (auto& word : m_settings)
        word.store(0, std::memory_order_relaxed);
    m_settings[kGlideTimeScale].store(floatBits(1.0f), std::memory_order_relaxed);
    ZqPatch* patch = ZqPatch::getZqPatch(parent);
    initVoiceList(patch, patch && patch->getVoiceManager() ? patch->getVoiceManager() : manager);
}

ZqSynth::~ZqSynth() = default;

void ZqSynth::initZqSynthParams(const qkParameterInfo* table, long k, long total)
{
    k = std::max(0L, k);
    total = std::max(total, k + kBaseParameters);
    m_base = static_cast<int>(k);
    const qkParameterInfo* base = zqSynthParamInfo();
    m_table.clear();
    m_table.reserve(static_cast<std::size_t>(total));
    for (long i = 0; i < total; ++i) {
        qkParameterInfo entry = i < k ? table[i] : (i < k + kBaseParameters ? base[i - k] : table[i - kBaseParameters]);
        entry.index = static_cast<std::int32_t>(i);
        m_table.push_back(entry);
    }
    initParams(m_table.data(), k + kPublicBaseParameters, total);
}

void ZqSynth::setVoiceRecordBytes(int bytes)
{
    m_recordFits = voiceRecordFits(bytes);
    if (!m_recordFits)
        ZqLOG(1, "voice synth: a voice of %d bytes does not fit the pool's blocks; the part plays nothing", bytes);
}

const qkParameterInfo* ZqSynth::getParameterInfo(long index)
{
    if (index < 0 || index >= static_cast<long>(m_table.size()))
        return nullptr;
    qkParameterInfo& entry = m_table[static_cast<std::size_t>(index)];
    const long r = index - m_base;
    if (r < 0 || r >= kBaseParameters)
        return &entry;
    auto timeType = [](bool sync) -> const qkParameterType* {
        return sync ? static_cast<const qkParameterType*>(&EnvelopeParams::P_TimeSync()) : &EnvelopeParams::P_Time();
    };
    auto at = [&](int rel) { return getParameter(m_base + rel); };
    switch (r) {
    case kDelay:
        entry.type = timeType(at(kDelaySync) >= 0.5f);
        break;
    case 37:
    case 41:
    case 45:
    case 50:
        entry.type = timeType(at(kFiltSync) >= 0.5f);
        break;
    case 61:
    case 65:
    case 69:
    case 74:
        entry.type = timeType(at(kAmpSync) >= 0.5f);
        break;
    case 39:
    case 43:
    case 47:
    case 63:
    case 67:
    case 71: {
        static const qkParameterTypeFloat inverted(100.0f, -100.0f, "%.0f", "%");
        // A segment falling to a level below where it started is shown as an inverted percentage.
        const bool falling = at(static_cast<int>(r) + 1) > at(r < 60 ? 54 : 78);
        entry.type = falling ? static_cast<const qkParameterType*>(&inverted) : &ZqParameterTypes::P_Bipolar();
        break;
    }
    case 89:
        entry.type = &m_lfo3.getRateDisplay();
        break;
    case 99:
        entry.type = &m_lfo4.getRateDisplay();
        break;
    default:
        if (r >= kMatrixFirst && r < kMatrixFirst + ModMatrixParams::kNumParameters)
            entry.type = &getModMatrixDisplay(static_cast<int>(r - kMatrixFirst));
        break;
    }
    return &entry;
}

const qkParameterType& ZqSynth::getModMatrixDisplay(int index) const
{
    return m_matrix.getParameterDisplay(index);
}

const qkParameterType& ZqSynth::detuneRouteDisplay(int index) const
{
    if (index % ModMatrixParams::kParametersPerRow == 3) {
        static const qkParameterTypeString destinations(
            "-|Delay|Pitch|Cutoff|Reso|Amp|Pan|Filt Attack|Filt Hold|Filt Decay|Filt Release|Amp Attack|Amp Hold|Amp "
            "Decay|Amp Release|LFO 3 Rate|LFO 4 Rate|Bus A|Bus B|Detune",
            -1);
        return destinations;
    }
    return ZqSynth::getModMatrixDisplay(index);
}

float* ZqSynth::getModDestPointer(ZqSynthVoice*, int)
{
    return nullptr;
}

int ZqSynth::intValue(int r) noexcept
{
    const qkParameterInfo* info = getParameterInfo(m_base + r);
    return info && info->type ? info->type->value2int(value(r)) : 0;
}

float ZqSynth::settingsFloat(int word) const noexcept
{
    return bitsFloat(m_settings[static_cast<std::size_t>(word)].load(std::memory_order_relaxed));
}

std::int32_t ZqSynth::settingsInt(int word) const noexcept
{
    return static_cast<std::int32_t>(m_settings[static_cast<std::size_t>(word)].load(std::memory_order_relaxed));
}

void ZqSynth::updatePitch() noexcept
{
    const float semitones = static_cast<float>(m_transposition) + m_fineTune + m_pitchKeytrack * m_patchTranspose
        + (m_pitchBendEnabled ? m_pitchBend.get() : 0.0f);
    m_partPitchOffset = semitones * ZqSynthVoice::LNSEMI;
}

void ZqSynth::applyFilterEnvDepth() noexcept
{
    const float d = m_filterEnvOn ? value(kFilterEnvDepth) : 0.0f;
    float depth = (d * d * d * d + d) * 3.80045f;
    if (value(kFilterEnvInvert) >= 0.5f)
        depth = -depth;
    m_filterEnvDepth = depth;
    m_smoothing.store(true, std::memory_order_relaxed);
}

void ZqSynth::setParameter(long index, float v)
{
    if (index < 0 || index >= numParameters())
        return;
    qkDSP::setParameter(index, v);
    const long r = index - m_base;
    if (r < 0 || r >= kBaseParameters)
        return;
    v = getParameter(index); // as stored: pinned, a non-finite value refused
    const qkParameterInfo* info = getParameterInfo(index);
    const int n = info && info->type ? info->type->value2int(v) : 0;
    const int rel = static_cast<int>(r);
    switch (rel) {
    case kMidiMute:
        m_midiMute = n != 0;
        break;
    case kKeyLow:
        m_keyLow = n;
        break;
    case kKeyLowFade:
        m_keyLowFade = n;
        break;
    case kKeyHigh:
        m_keyHigh = n;
        break;
    case kKeyHighFade:
        m_keyHighFade = n;
        break;
    case kVelLow:
        m_velLow = n;
        break;
    case kVelLowFade:
        m_velLowFade = n;
        break;
    case kVelHigh:
        m_velHigh = n;
        break;
    case kVelHighFade:
        m_velHighFade = n;
        break;
    case kMono: {
        const std::int32_t override = settingsInt(kMonoOverride);
        m_mono = override == 0 ? n != 0 : override != 1;
        break;
    }
    case kMonoMode:
        m_monoPriority = n;
        break;
    case kLegato:
        m_legato = n != 0;
        break;
    case kKeyPoly:
        m_keyPoly = n;
        break;
    case kMaxPoly:
        m_maxPoly = n;
        break;
    case kPriority:
        m_voicePriority = n;
        break;
    case kDelaySync:
        m_delaySync = n != 0;
        break;
    case kDelay:
        m_noteOnDelay = v;
        break;
    case kOctave:
    case kSemitones:
        m_transposition = 12 * intValue(kOctave) + intValue(kSemitones);
        updatePitch();
        break;
    case kCents:
        m_fineTune = info->type->value2float(v) * 0.01f;
        updatePitch();
        break;
    case kPitchKeytrack:
        m_pitchKeytrack = std::floor(40000.0f * v + 1.0f) * 0.0001f - 1.0f;
        updatePitch();
        break;
    case kPitchBend:
        m_pitchBendEnabled = n != 0;
        updatePitch();
        break;
    case kGlideMode: {
        const std::int32_t override = settingsInt(kGlideOverride);
        m_glideMode = std::clamp(override == 0 ? n : override - 1, 0, 2);
        break;
    }
    case kGlideTime: {
        const float t = EnvelopeParams::P_Time().value2float(v) * settingsFloat(kGlideTimeScale);
        m_glideCoefficient = t > 0.0f
            ? 1.0f - std::exp(-3.5f * m_inverseRate / (t * (1.0f / static_cast<float>(kControlPeriod))))
            : 1.0f;
        break;
    }
    case kCutoff:
        m_cutoffBase = kCutoffSpan * v + m_cutoffFloor + m_rootKeyOffset * m_filterKeytrack;
        m_smoothing.store(true, std::memory_order_relaxed);
        break;
    case kResonance:
        m_resonance = v;
        break;
    case kFilterKeytrack:
        m_filterKeytrack = 2.0f * v;
        setParameter(m_base + kCutoff, value(kCutoff));
        return;
    case kFilterRootKey:
        m_rootKeyOffset = static_cast<float>(60 - n) * ZqSynthVoice::LNSEMI;
        setParameter(m_base + kCutoff, value(kCutoff));
        return;
    case kFilterVelSens: {
        const float x = 2.0f * v - 1.0f;
        m_velocityCutoff = std::fabs(x) * x * 7.6009f;
        break;
    }
    case kFiltEnvOn:
        m_filterEnvOn = n != 0;
        applyFilterEnvDepth();
        break;
    case kFilterEnvDepth:
    case kFilterEnvInvert:
        applyFilterEnvDepth();
        break;
    case kLevel:
        m_levelBeforeExpression = v * v;
        m_levelGain = v * v * m_expression * m_expression;
        m_smoothing.store(true, std::memory_order_relaxed);
        break;
    case kPan:
        m_panOffset = v - 0.5f + settingsFloat(kPanOffsetWord);
        m_smoothing.store(true, std::memory_order_relaxed);
        break;
    case kRedamper:
        m_ampEnvParams.setParameter(23, v);
        break;
    case kOverlap:
        m_ampEnvParams.setParameter(24, v);
        break;
    case kOneShot:
    case kOneShotAbove:
        m_oneShotAbove = value(kOneShot) < 0.5f ? 999 : ZqParameterTypes::P_KeyRange().value2int(value(kOneShotAbove));
        break;
    default:
        if (rel >= kFilterEnvFirst && rel < kFilterEnvFirst + 22)
            m_filterEnvParams.setParameter(rel - kFilterEnvFirst, v);
        else if (rel >= kAmpEnvFirst && rel < kAmpEnvFirst + 22)
            m_ampEnvParams.setParameter(rel - kAmpEnvFirst, v);
        else if (rel >= kLfo3First && rel < kLfo3First + 10)
            m_lfo3.setParameter(rel - kLfo3First, v);
        else if (rel >= kLfo4First && rel < kLfo4First + 10)
            m_lfo4.setParameter(rel - kLfo4First, v);
        else if (rel >= kMatrixFirst && rel < kMatrixFirst + ModMatrixParams::kNumParameters)
            m_matrix.setParameter(rel - kMatrixFirst, v, n);
        break;
    }
    m_changeCount.bump();
}

bool ZqSynth::setData(long id, const void* data, long length)
{
    if (id == kSettingsId) {
        if (!data || length < static_cast<long>(kSettingsWords * sizeof(std::uint32_t)))
            return false;
        std::uint32_t words[kSettingsWords];
        std::memcpy(words, data, sizeof words);
        for (int i = 0; i < kSettingsWords; ++i)
            m_settings[static_cast<std::size_t>(i)].store(words[i], std::memory_order_relaxed);
        setParameter(m_base + kMono, value(kMono));
        setParameter(m_base + kGlideMode, value(kGlideMode));
        setParameter(m_base + kGlideTime, value(kGlideTime));
        setParameter(m_base + kPan, value(kPan));
        m_settingsVersion.bump();
        return true;
    }
    const long r = id - m_base;
    switch (r) {
    case kMod3Name:
    case kMod4Name:
    case kFiltEnvName:
    case kAmpEnvName: {
        if (length < 0 || length > kMaxTextBytes || (length > 0 && !data))
            return false;
        const int slot = r == kMod3Name ? 0 : (r == kMod4Name ? 1 : (r == kFiltEnvName ? 2 : 3));
        std::string text(static_cast<const char*>(data), static_cast<std::size_t>(length));
        text.resize(std::strlen(text.c_str())); // up to the first terminator
        m_texts[slot] = std::move(text);
        return true;
    }
    case kMod3Data:
        return m_lfo3.setData(data, length);
    case kMod4Data:
        return m_lfo4.setData(data, length);
    default:
        return false;
    }
}

const char* ZqSynth::getData(long id, long& length)
{
    length = 0;
    const long r = id - m_base;
    switch (r) {
    case kMod3Name:
    case kMod4Name:
    case kFiltEnvName:
    case kAmpEnvName: {
        const int slot = r == kMod3Name ? 0 : (r == kMod4Name ? 1 : (r == kFiltEnvName ? 2 : 3));
        if (m_texts[slot].empty())
            return nullptr;
        length = static_cast<long>(m_texts[slot].size()) + 1;
        return m_texts[slot].c_str();
    }
    case kMod3Data:
        return static_cast<const char*>(m_lfo3.getData(length));
    case kMod4Data:
        return static_cast<const char*>(m_lfo4.getData(length));
    default:
        return nullptr;
    }
}

void ZqSynth::reset(qkStreamInfo* info)
{
    resetVoiceList();
    m_monoNotes.clear();
    m_sostenutoNotes.clear();
    m_sustainDown = false;
    m_sostenutoDown = false;
    m_sustain = 0.0f;
    if (!info)
        return;
    qkDSP::reset(info);
    const float rate = info->getSampleRate();
    m_sampleRate = rate > 0.0f && std::isfinite(rate) ? rate : 44100.0f;
    m_inverseRate = 1.0f / m_sampleRate;
    m_framesPerBeat = info->getFramesPerBeat();
    m_cutoffFloor = std::log(kTwoPiTwenty / m_sampleRate);
    const float controlRate = m_sampleRate / static_cast<float>(kControlPeriod);
    m_matrix.reset(controlRate);
    m_filterEnvParams.reset(controlRate);
    m_ampEnvParams.reset(controlRate);
    m_lfo3.reset(controlRate, info);
    m_lfo4.reset(controlRate, info);
    for (ModulatorParams& patchLfo : m_patchLfo)
        patchLfo.reset(controlRate, info);
    // Every public parameter again, for the new rate.
    const long publicCount = getNumParameters(false);
    for (long i = m_base; i < m_base + kPublicBaseParameters && i < publicCount; ++i)
        setParameter(i, getParameter(i));
    m_smoothed[kSmoothCutoff] = m_cutoffBase;
    m_smoothed[kSmoothFilterDepth] = m_filterEnvDepth;
    m_smoothed[kSmoothLevel] = m_levelGain;
    m_smoothed[kSmoothPan] = m_panOffset;
    m_smoothed[kSmoothModWheel] = m_modWheel;
    m_smoothed[kSmoothPressure] = m_pressure;
    m_smoothing.store(false, std::memory_order_relaxed);
}

void ZqSynth::resync(long flags, double beat)
{
    qkDSP::resync(flags, beat);
    if ((flags & kResyncTempo) != 0 && getStreamInfo()) {
        m_framesPerBeat = getStreamInfo()->getFramesPerBeat();
        const float x = static_cast<float>(m_framesPerBeat * 2.0 * static_cast<double>(m_inverseRate));
        m_ampEnvParams.resync(x);
        m_filterEnvParams.resync(x);
    }
    m_lfo3.resync(flags);
    m_lfo4.resync(flags);
}

void ZqSynth::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    qkDSP::render(inputs, outputs, frames, flags, offset);
    if (m_smoothing.exchange(false, std::memory_order_relaxed)) {
        const float targets[kNumSmoothed]
            = { m_cutoffBase, m_filterEnvDepth, m_levelGain, m_panOffset, m_modWheel, m_pressure };
        float moved = 0.0f;
        for (int i = 0; i < kNumSmoothed; ++i) {
            const float before = m_smoothed[i];
            m_smoothed[i] += 0.1f * (targets[i] - before);
            moved += std::fabs(targets[i] - before);
        }
        if (moved > 0.01f) {
            m_smoothing.store(true, std::memory_order_relaxed);
        } else {
            for (int i = 0; i < kNumSmoothed; ++i)
                m_smoothed[i] = targets[i];
        }
        m_changeCount.bump();
    }
    for (int i = 0; i < 6; ++i)
        m_knobs[i] = settingsFloat(kKnob1 + i);
    if (qkStreamInfo* info = getStreamInfo()) {
        const double beat = info->getCurrentBeat() - info->getReferenceBeat();
        m_lfo3.render(frames, beat);
        m_lfo4.render(frames, beat);
        for (ModulatorParams& patchLfo : m_patchLfo)
            patchLfo.render(frames, beat);
    }
}

void ZqSynth::freeFinishedVoices() noexcept
{
    ZqVoice** link = &m_voices;
    while (ZqVoice* voice = *link) {
        if (recordOf(voice)->alive) {
            link = &voice->nextOfUser;
            continue;
        }
        *link = voice->nextOfUser;
        voice->nextOfUser = nullptr;
        freeVoice(voice);
    }
}

void ZqSynth::killVoice(ZqVoice* voice, float*) noexcept
{
    if (!voice)
        return;
    recordOf(voice)->noteOff(true, 0.0f);
}

void ZqSynth::applyPolyLimits() noexcept
{
    ZqVoiceUser::setMaxPolyphony(m_maxPoly);
    ZqVoiceUser::setPriority(m_voicePriority);
}

void ZqSynth::releaseVoice(ZqSynthVoice& voice, float releaseValue) noexcept
{
    voice.noteOff(false, releaseValue);
}

long ZqSynth::noteOff(int note, bool kill, float releaseValue) noexcept
{
    const ZqNoteOn* nextHeld = m_monoNotes.remove(note);
    if (!m_voices)
        return 1;
    ZqNoteOn next {};
    if (nextHeld)
        next = *nextHeld;
    const bool glide = m_glideMode != kGlideOff;
    for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
        ZqSynthVoice& v = *recordOf(voice);
        if (v.note != note || v.state() < ZqSynthVoice::kSustained)
            continue;
        if (m_sostenutoDown && m_sostenutoNotes.latched(note)) {
            v.setState(ZqSynthVoice::kSostenuto);
            continue;
        }
        if (m_sustainDown) {
            v.setState(ZqSynthVoice::kSustained);
            continue;
        }
        if (nextHeld && m_mono && m_legato) {
            v.noteOnLegato(&next, glide);
            return 1;
        }
        if (nextHeld && m_mono) {
            noteOn(&next, glide);
            v.noteOff(true, 0.0f);
            kill = true;
            continue;
        }
        if (kill)
            v.noteOff(true, 0.0f);
        else
            releaseVoice(v, releaseValue);
    }
    return 1;
}

void ZqSynth::setSustain(bool down) noexcept
{
    const bool was = m_sustainDown;
    m_sustainDown = down;
    if (!was || down)
        return;
    for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
        ZqSynthVoice& v = *recordOf(voice);
        if (v.state() == ZqSynthVoice::kSustained)
            releaseVoice(v, -2.0f / 126.0f);
    }
}

void ZqSynth::setSostenuto(bool down) noexcept
{
    const bool was = m_sostenutoDown;
    m_sostenutoDown = down;
    if (down && !was) {
        for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
            ZqSynthVoice& v = *recordOf(voice);
            if (v.state() == ZqSynthVoice::kHeld)
                m_sostenutoNotes.add(v.note);
        }
    } else if (!down && was) {
        m_sostenutoNotes.clear();
        for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
            ZqSynthVoice& v = *recordOf(voice);
            if (v.state() != ZqSynthVoice::kSostenuto)
                continue;
            if (m_sustainDown)
                v.setState(ZqSynthVoice::kSustained);
            else
                releaseVoice(v, -2.0f / 126.0f);
        }
    }
}

long ZqSynth::controller(int number, float v) noexcept
{
    switch (number) {
    case 1:
        m_modWheel = v;
        m_smoothing.store(true, std::memory_order_relaxed);
        break;
    case 2:
        m_breath = v;
        break;
    case 3:
        m_controller3 = v;
        break;
    case 4:
        m_foot = v;
        break;
    case 67:
        m_softPedal = v;
        break;
    case 11:
        m_expression = v;
        m_levelGain = m_levelBeforeExpression * v * v;
        m_smoothing.store(true, std::memory_order_relaxed);
        break;
    case 64:
        m_sustain = v;
        setSustain(v >= 0.5f);
        break;
    case 66:
        setSostenuto(v >= 0.5f);
        break;
    case 120:
        for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser)
            recordOf(voice)->noteOff(true, 0.0f);
        break;
    case 123:
        for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser)
            releaseVoice(*recordOf(voice), -2.0f / 126.0f);
        break;
    case 121:
        m_modWheel = 0.0f;
        m_pressure = 0.0f;
        m_bendPosition = 0.0f;
        m_pitchBend = 0.0f;
        m_expression = 1.0f;
        m_levelGain = m_levelBeforeExpression.get();
        m_smoothing.store(true, std::memory_order_relaxed);
        m_sustain = 0.0f;
        setSustain(false);
        setSostenuto(false);
        m_softPedal = 0.0f;
        updatePitch();
        break;
    default:
        return 1;
    }
    m_changeCount.bump();
    return 1;
}

long ZqSynth::midi(const unsigned char* message)
{
    if (!message)
        return 0;
    const int status = message[0] & 0xF0;
    if (status < 0x10 || status > 0xD0)
        return 0;
    switch (status) {
    case 0x10: {
        if (m_midiMute)
            return 0;
        applyPolyLimits();
        ZqNoteOn msg = ZqNoteOn::read(message);
        // Outside bytes: the note, velocity and key offset within the ranges a key can have.
        msg.note &= 0x7F;
        msg.velocity = static_cast<std::uint8_t>(std::clamp(static_cast<int>(msg.velocity), 1, 127));
        msg.keyOffset = std::clamp(msg.keyOffset, -128, 128);
        m_monoNotes.setPriority(m_monoPriority);
        const bool held = m_monoNotes.add(&msg);
        if (!held && m_mono)
            return 0;
        KeyVelRange keys;
        keys.setLow(m_keyLow);
        keys.setHigh(m_keyHigh);
        keys.setLowFade(m_keyLowFade);
        keys.setHighFade(m_keyHighFade);
        KeyVelRange velocities;
        velocities.setLow(m_velLow);
        velocities.setHigh(m_velHigh);
        velocities.setLowFade(m_velLowFade);
        velocities.setHighFade(m_velHighFade);
        const float messageGain = std::isfinite(msg.gain) ? msg.gain : 0.0f;
        msg.gain = keys.levelAt(msg.note + msg.keyOffset) * velocities.levelAt(msg.velocity) * messageGain;
        if (!(msg.gain >= 0.001f))
            return 0;
        const int n = m_monoNotes.numHeldNotes();
        const bool glide = m_glideMode == kGlideOn || (m_glideMode == kGlideLegato && n != 1);
        if (m_mono && n != 1 && m_legato) {
            if (!m_voices)
                return 1;
            for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser)
                recordOf(voice)->noteOnLegato(&msg, glide);
            return 1;
        }
        if (m_mono) {
            for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser)
                recordOf(voice)->noteOff(true, 0.0f);
            return noteOn(&msg, glide);
        }
        const int limit = m_keyPoly;
        if (limit > 0) {
            int count = 0;
            for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
                ZqSynthVoice& v = *recordOf(voice);
                if (v.note == msg.note && ++count == limit) {
                    v.noteOff(true, 0.0f);
                    break;
                }
            }
        }
        return noteOn(&msg, glide);
    }
    case 0x90: {
        const int velocity = message[2] & 0x7F;
        if (velocity > 0) {
            const ZqNoteOn msg = ZqNoteOn::fromMidi(message[1], velocity);
            return midi(msg.bytes());
        }
        return noteOff(message[1] & 0x7F, false, -2.0f / 126.0f);
    }
    case 0x80: {
        const int velocity = message[2];
        const bool kill = velocity == 0x80;
        const float r = velocity == 0 ? 0.0f : static_cast<float>((velocity & 0x7F) - 1) / 126.0f;
        return noteOff(message[1] & 0x7F, kill, r);
    }
    case 0x30: {
        float position = 0.0f;
        float transpose = 0.0f;
        std::memcpy(&position, message + 4, sizeof position);
        std::memcpy(&transpose, message + 8, sizeof transpose);
        position = std::isfinite(position) ? std::clamp(position, -1.0f, 1.0f) : 0.0f;
        m_bendPosition = position;
        m_pitchBend = static_cast<float>(position > 0.0f ? message[1] : message[2]) * position;
        m_patchTranspose = std::isfinite(transpose) ? transpose : 0.0f;
        updatePitch();
        m_changeCount.bump();
        return 1;
    }
    case 0xA0:
        for (ZqVoice* voice = m_voices; voice; voice = voice->nextOfUser) {
            ZqSynthVoice& v = *recordOf(voice);
            if (v.note == (message[1] & 0x7F))
                v.polyPressure = static_cast<float>(message[2] & 0x7F) / 127.0f;
        }
        return 1;
    case 0xB0:
        return controller(message[1] & 0x7F, static_cast<float>(message[2] & 0x7F) / 127.0f);
    case 0xD0:
        m_pressure = static_cast<float>(message[1] & 0x7F) / 127.0f;
        m_smoothing.store(true, std::memory_order_relaxed);
        return 1;
    default:
        return 0;
    }
}
