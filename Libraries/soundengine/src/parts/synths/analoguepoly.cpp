#include "soundengine/parts/synths/analoguepoly.h"

#include "soundengine/dsp/linbli.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/synths/analoguepolyvoice.h"
#include "soundengine/parts/synths/randomizers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{

float sgnsq(float x) noexcept
{
    return x * std::fabs(x);
}

// The shared display types of the part's rows.
struct Types {
    qkParameterTypeBiPercent biPercent { "%+.0f" };
    qkParameterTypePercent percent { "%.0f" };
    qkParameterTypeOnOff onOff;
    qkParameterTypeInt voices { 1, 8, "voices" };
    qkParameterTypeInt degrees { 0, 360, "deg" };
    qkParameterTypeSquared detune { 0.0f, 1.0f, "%.2f", "Semi" };
    qkParameterTypeExp glide { 0.01f, 2.0f, "", "s" };
    qkParameterTypeString osc1Range { "Wide|32'|16'|8'|4'|2'", -1 };
    qkParameterTypeString quad { "Single|Quad", -1 };
    qkParameterTypeString osc2Range { "Lo|32'|16'|8'|4'|2'", -1 };
    qkParameterTypeString env3Dest { "Off|Pitch|Osc 2 Pitch|LFO 1 Rate|LFO 2 Rate|Osc1 Quad Det.|Osc 1 Shape|Osc 2 "
                                     "Shape|Osc 1 Vol|Osc 2 Vol|Ring Vol",
        -1 };
    qkParameterTypeString lfo1Dest { "Off|Pitch|Filter|Level|Pan", -1 };
    qkParameterTypeString modSource { "Env 1|Env 2|Osc 1|Osc 2", -1 };
    qkParameterTypeString modDest { "Pitch|Osc 1 Shape|Osc 2 Shape|Osc 1 Pitch|Osc 2 Pitch|LPF|Quad Detune", -1 };
    qkParameterTypeString lfoMode { "Free|Sync|Drift", -1 };
    qkParameterTypeString beats { "8/4|6/4|5/4|4/4|7/8|3/4|5/8|2/4|1/4D|1/2T|1/4|1/8D|1/4T|1/8|1/16D|1/8T|1/16|1/32D|1/"
                                  "16T|1/32",
        -1 };
    qkParameterTypeBiSquared fine { 12.0f, "", "%.3f" };
    qkParameterTypeFloat wide { -70.0f, 70.0f, "%.2f", "semi" };
    qkParameterTypeSquared hertz { 0.01f, 20.0f, "%.2f", "Hz" };
    qkParameterTypeVacuumWave wave1 { "Tri" };
    qkParameterTypeVacuumWave wave2 { "Noise" };
    qkParameterTypeFloat slope { 0.0f, 24.0f, "%.0f", "dB/oct" };
    qkParameterTypeWarpedExp time { 0.001f, 100.0f, "s" };
    qkParameterTypedB level { 12.0f, "%+.1f", "-Inf", -100.0f, "dB" };
};

const Types& types()
{
    static const Types shared;
    return shared;
}

std::array<qkParameterInfo, AnaloguePoly::kParameters> makeTable()
{
    const Types& t = types();
    struct Row {
        const char* name;
        const char* display;
        float value;
        const qkParameterType* type;
        int last;
    };
    const Row rows[AnaloguePoly::kParameters] = {
        { "EASY_COMPLEXITY", "Complexity", 0.5f, &t.biPercent, 0 },
        { "EASY_TONE", "Tone", 0.5f, &t.biPercent, 0 },
        { "EASY_PUNCH", "Punch", 0.5f, &t.biPercent, 0 },
        { "EASY_LENGTH", "Length", 0.5f, &t.biPercent, 0 },
        { "EASY_FAT", "Fatness", 0.5f, &t.biPercent, 0 },
        { "EASY_CONTOUR", "Contour", 0.5f, &t.biPercent, 0 },
        { "EASY_MOD", "Modulation", 0.5f, &t.biPercent, 0 },
        { "EASY_EMPH", "Emphasis", 0.5f, &t.biPercent, 0 },
        { "Polyphony", "Polyphony", 1.0f, &t.voices, 3 },
        { "Doubling", "Doubling", 1.0f, &t.onOff, 3 },
        { "DoublingDetune", "Doubling Detune", 0.4f, &t.detune, 0 },
        { "GlideTime", "Glide Time", 0.1f, &t.glide, 0 },
        { "Osc1Range", "Osc 1 Range", 0.6f, &t.osc1Range, 2 },
        { "Osc1Fine", "Osc 1 Fine", 0.5f, &t.fine, 0 },
        { "Osc1Shape", "Osc 1 Shape", 0.334f, &t.wave1, 0 },
        { "Osc1EnvShape", "Osc 1 Env Shape", 0.5f, &t.biPercent, 0 },
        { "Osc1Quad", "Osc 1 Quad", 0.0f, &t.quad, 3 },
        { "Osc1QuadDetune", "Osc 1 Quad Detune", 0.25f, &t.percent, 0 },
        { "Osc2Range", "Osc 2 Range", 0.6f, &t.osc2Range, 2 },
        { "Osc2Fine", "Osc 2 Fine", 0.5f, &t.fine, 0 },
        { "Osc2Shape", "Osc 2 Shape", 0.334f, &t.wave2, 0 },
        { "Osc2EnvShape", "Osc 2 Env Shape", 0.5f, &t.biPercent, 0 },
        { "Osc2Quad", "Osc 2 Quad", 0.0f, &t.quad, 3 },
        { "Osc2QuadDetune", "Osc 2 Quad Detune", 0.125f, &t.percent, 0 },
        { "Osc2Sync", "Osc 2 Sync", 0.0f, &t.onOff, 3 },
        { "Osc2Phase", "Osc 2 Phase", 0.0f, &t.degrees, 0 },
        { "MixOsc1", "Osc 1 Mix", 1.0f, &t.percent, 0 },
        { "MixOsc2", "Osc 2 Mix", 1.0f, &t.percent, 0 },
        { "MixRing", "Ring Mod Mix", 0.0f, &t.percent, 0 },
        { "MixDrive", "Mixer Drive", 0.0f, &t.percent, 0 },
        { "LpfCutoff", "LPF Cutoff", 1.0f, &t.percent, 0 },
        { "LpfReso", "LPF Reso", 0.0f, &t.percent, 0 },
        { "LpfSlope", "LPF Slope", 1.0f, &t.slope, 0 },
        { "LpfDrive", "LPF Saturation", 0.0f, &t.percent, 0 },
        { "LpfEnv", "LPF Env", 0.5f, &t.biPercent, 0 },
        { "LpfKey", "LPF Keytrack", 1.0f, &t.percent, 0 },
        { "Env1Att", "Env 1 Attack", 0.0f, &t.time, 0 },
        { "Env1Dec", "Env 1 Decay", 0.5f, &t.time, 0 },
        { "Env1Sus", "Env 1 Sustain", 0.0f, &t.percent, 0 },
        { "Env1Rel", "Env 1 Release", 0.25f, &t.time, 0 },
        { "Env2Att", "Env 2 Attack", 0.0f, &t.time, 0 },
        { "Env2Dec", "Env 2 Decay", 0.5f, &t.time, 0 },
        { "Env2Sus", "Env 2 Sustain", 1.0f, &t.percent, 0 },
        { "Env2Rel", "Env 2 Release", 0.0f, &t.time, 0 },
        { "Env3StartLevel", "Env 3 Start Level", 0.5f, &t.biPercent, 0 },
        { "Env3AttackTime", "Env 3 Start Time", 0.0f, &t.percent, 0 },
        { "Env3Slope1", "Env 3 Slope 1", 0.5f, &t.biPercent, 0 },
        { "Env3Slope2", "Env 3 Slope 2", 0.5f, &t.biPercent, 0 },
        { "Env3Dest", "Env 3 Destination", 0.0f, &t.env3Dest, 2 },
        { "LFO1Dest", "LFO 1 Dest", 0.333f, &t.lfo1Dest, 2 },
        { "LFO1Depth", "LFO 1 Depth", 0.0f, &t.percent, 0 },
        { "Mod1Source", "Mod 1 Source", 0.0f, &t.modSource, 2 },
        { "Mod1Depth", "Mod 1 Depth", 0.5f, &t.biPercent, 0 },
        { "Mod1Dest", "Mod 1 Dest", 0.0f, &t.modDest, 2 },
        { "Mod2Depth", "LFO 2 Depth", 0.0f, &t.percent, 0 },
        { "Mod2Dest", "LFO 2 Dest", 1.0f, &t.modDest, 2 },
        { "LFO1DepthFade", "LFO 1 Depth Fade", 0.5f, &t.biPercent, 0 },
        { "LFO2DepthFade", "LFO 2 Depth Fade", 0.5f, &t.biPercent, 0 },
        { "ModLfoRate", "LFO 1 Rate", 0.524f, &t.hertz, 0 },
        { "ModLfoMode", "LFO 1 Mode", 0.0f, &t.lfoMode, 0 },
        { "ModLfo2Rate", "LFO  2 Rate", 0.524f, &t.hertz, 0 },
        { "ModLfo2Mode", "LFO 2 Mode", 0.0f, &t.lfoMode, 0 },
        { "AmpShape", "Amp Shape", 0.0f, &t.percent, 0 },
        { "AmpLevel", "Amp Level", 0.5f, &t.level, 0 },
        { "Width", "Stereo Width", 0.7f, &t.percent, 0 },
        { "Velo2Amp", "Velo 2 Amp", 0.0f, &t.percent, 0 },
        { "Velo2Hpf", "Velo 2 HPF", 0.0f, &t.percent, 0 },
        { "Velo2Lpf", "Velo 2 LPF", 0.0f, &t.percent, 3 },
    };
    std::array<qkParameterInfo, AnaloguePoly::kParameters> table {};
    for (int i = 0; i < AnaloguePoly::kParameters; ++i) {
        const Row& row = rows[i];
        table[static_cast<std::size_t>(i)]
            = qkParameterInfo(i, row.name, 0, row.value, row.display, row.type, nullptr, row.last);
    }
    return table;
}

} // namespace

// --- the part's own types ----------------------------------------------------------------------

qkParameterTypeWarpedExp::qkParameterTypeWarpedExp(float minimum, float maximum, std::string units)
    : qkParameterTypeExp(minimum, maximum, std::string(), std::move(units))
{
}

float qkParameterTypeWarpedExp::warp(float value) noexcept
{
    const float b = 2.0f * value - 1.0f;
    return (b * std::fabs(b) + 1.0f) * 0.5f;
}

float qkParameterTypeWarpedExp::unwarp(float warped) noexcept
{
    const float a = 2.0f * warped - 1.0f;
    return (std::copysign(std::sqrt(std::fabs(a)), a) + 1.0f) * 0.5f;
}

float qkParameterTypeWarpedExp::value2float(float value) const
{
    return qkParameterTypeExp::value2float(warp(value));
}

void qkParameterTypeWarpedExp::value2string(char* buffer, float value) const
{
    qkParameterTypeExp::value2string(buffer, warp(value));
}

void qkParameterTypeWarpedExp::units2string(char* buffer, float value) const
{
    qkParameterTypeExp::units2string(buffer, warp(value));
}

float qkParameterTypeWarpedExp::string2value(const char* text, float current) const
{
    // Below 0 is no value the exponential type answers: it marks an unusable text.
    const float r = qkParameterTypeExp::string2value(text, -1.0f);
    if (r < 0.0f)
        return current;
    return unwarp(r);
}

qkParameterTypeVacuumWave::qkParameterTypeVacuumWave(std::string lowestText)
    : qkParameterTypeFloat(0.0f, 300.0f, std::string(), std::string())
    , m_lowest(std::move(lowestText))
{
}

void qkParameterTypeVacuumWave::value2string(char* buffer, float value) const
{
    const int n = static_cast<int>(300.0f * std::clamp(value, 0.0f, 1.0f) + 0.5f);
    if (n <= 0)
        std::snprintf(buffer, kParameterTextSize, "%s", m_lowest.c_str());
    else if (n < 100)
        std::snprintf(buffer, kParameterTextSize, "%d%% Saw", n);
    else if (n == 100)
        std::snprintf(buffer, kParameterTextSize, "Saw");
    else if (n < 200)
        std::snprintf(buffer, kParameterTextSize, "%d%% Sqr", n - 100);
    else if (n == 200)
        std::snprintf(buffer, kParameterTextSize, "Square");
    else if (n < 300)
        std::snprintf(buffer, kParameterTextSize, "%d%% Pulse", 50 - (n - 200) / 2);
    else
        std::snprintf(buffer, kParameterTextSize, "1%% Pulse");
}

EditStateBuffer::~EditStateBuffer() = default;

void EditStateBuffer::store(long key, const void* data, int length)
{
    std::vector<unsigned char>& block = m_blocks[key];
    block.clear();
    if (data && length > 0) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        block.assign(bytes, bytes + length);
    }
}

const unsigned char* EditStateBuffer::find(long key, int& length) const
{
    const auto found = m_blocks.find(key);
    if (found == m_blocks.end()) {
        length = 0;
        return nullptr;
    }
    length = static_cast<int>(found->second.size());
    return found->second.data();
}

// --- tables ---------------------------------------------------------------------------------------

const std::array<float, 20>& AnaloguePoly::beatTable()
{
    static const std::array<float, 20> beats { { 8.0f, 6.0f, 5.0f, 4.0f, 3.5f, 3.0f, 2.5f, 2.0f, 1.5f, 4.0f / 3.0f,
        1.0f, 0.75f, 2.0f / 3.0f, 0.5f, 0.375f, 1.0f / 3.0f, 0.25f, 0.1875f, 1.0f / 6.0f, 0.125f } };
    return beats;
}

const std::array<qkParameterInfo, AnaloguePoly::kParameters>& AnaloguePoly::parameterTable()
{
    static const std::array<qkParameterInfo, kParameters> table = makeTable();
    return table;
}

const float* AnaloguePoly::expTable()
{
    static std::unique_ptr<float[]> table;
    static std::once_flag built;
    std::call_once(built, [] {
        table = std::make_unique<float[]>(kExpTableSize + 1);
        for (int i = 0; i <= kExpTableSize; ++i)
            table[static_cast<std::size_t>(i)] = static_cast<float>(std::exp(i / 1000.0 - 20.0));
    });
    return table.get();
}

float AnaloguePoly::tableExp(float m) noexcept
{
    static const float* const table = expTable();
    const float position = (std::clamp(m, -19.99f, 19.99f) + 20.0f) * 1000.0f;
    const int i = static_cast<int>(position);
    const float fraction = position - static_cast<float>(i);
    return table[i] + (table[i + 1] - table[i]) * fraction;
}

float AnaloguePoly::rate(float x) noexcept
{
    const double inner = std::exp(5.7564626 * (1.0 - sgnsq(2.0f * x - 1.0f)));
    return static_cast<float>(1.0 - std::exp(-inner / 44100.0));
}

float AnaloguePoly::easilizedParameter(float v, float m, int mode, float k) noexcept
{
    switch (mode) {
    case 0:
    case 1:
    case 2: {
        if (mode != 0 && v < 0.001f)
            return v;
        float r = m >= 0.5f ? v + (1.0f - v) * 2.0f * k * (m - 0.5f) : v - 2.0f * k * (0.5f - m) * v;
        if (mode == 2)
            r = std::max(r, 0.015f);
        return r;
    }
    case 3:
        return m >= 0.5f ? v : v - 2.0f * k * (0.5f - m) * v;
    case 4:
        if (m < 0.5f)
            return v + (v - 0.5f) * (m - 0.5f) * 2.0f * k;
        [[fallthrough]];
    case 5:
        if (m < 0.5f)
            return v + (v - 0.5f) * (2.0f * m - 1.0f);
        return v >= 0.5f ? v + (1.0f - v) * 2.0f * k * (m - 0.5f) : v - 2.0f * k * (m - 0.5f) * v;
    case 6:
        if (v < 0.4f || v > 0.6f)
            return v;
        return v + (v - 0.5f) * (m - 0.5f) * 2.0f * k;
    default:
        return v;
    }
}

float AnaloguePoly::centreDead(float v, float m, float k) const noexcept
{
    if (v > 0.49f && v < 0.51f)
        return v;
    return easilizedParameter(v, m, 5, k);
}

// --- the part -------------------------------------------------------------------------------------

AnaloguePoly::AnaloguePoly(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager)
    : qkDSP(parent, info)
    , m_info(parameterTable())
    , m_editState(std::make_unique<EditStateBuffer>())
{
    m_macros.fill(0.5f);
    initParams(m_info.data(), kParameters, kParameters);
    for (long i = 0; i < kParameters; ++i)
        m_effective[static_cast<std::size_t>(i)] = getParameter(i);
    // The patch's pool; without one (tools, tests) and without a manager handed in, a pool of our own.
    ZqPatch* patch = ZqPatch::getZqPatch(parent);
    if (patch && patch->getVoiceManager())
        manager = patch->getVoiceManager();
    if (!manager) {
        m_ownVoices = std::make_unique<ZqVoiceManager>();
        manager = m_ownVoices.get();
    }
    initVoiceList(patch, manager);
    m_recordFits = voiceRecordFits(voiceBytes());
    if (!m_recordFits)
        ZqLOG(0, "AnaloguePoly: a voice of %d bytes does not fit the voice pool's blocks; it plays nothing",
            voiceBytes());
    m_rings = std::make_unique<float[]>(static_cast<std::size_t>(kRings) * (AnaloguePolyVoice::kRingLength + 1));
    m_random.setSeed(ZqRandom::seedFor("AnaloguePoly", 0));
    // The tables the voices read are built here, never on the audio thread's first note.
    (void)expTable();
    (void)tableExp(0.0f);
    (void)LinBli::table();
    m_randomizer = std::make_unique<AnalogueRandomizer>(this);
    reset(info);
}

AnaloguePoly::~AnaloguePoly()
{
    resetVoiceList();
}

bool AnaloguePoly::setData(long id, const void* data, long size)
{
    return qkDSP::setData(id, data, size);
}

const char* AnaloguePoly::getData(long id, long& size)
{
    switch (id) {
    case kEffectiveValues:
        size = static_cast<long>(sizeof m_effective);
        return reinterpret_cast<const char*>(m_effective.data());
    case qkFourCC("CADi"):
        size = static_cast<long>(sizeof m_cadInfo);
        return reinterpret_cast<const char*>(m_cadInfo.data());
    case qkFourCC("CADs"):
        m_statusRead = static_cast<std::int32_t>(m_activity * 9.0f);
        size = static_cast<long>(sizeof m_statusRead);
        return reinterpret_cast<const char*>(&m_statusRead);
    case qkFourCC("esbf"):
        size = static_cast<long>(sizeof(EditStateBuffer));
        return reinterpret_cast<const char*>(m_editState.get());
    case qkFourCC("rand"):
        size = static_cast<long>(sizeof(AnalogueRandomizer));
        return reinterpret_cast<const char*>(m_randomizer.get());
    default:
        return qkDSP::getData(id, size);
    }
}

void AnaloguePoly::storeValues(const float* values) noexcept
{
    for (long i = 0; i < kParameters; ++i)
        storeParameter(i, values[i]);
}

void AnaloguePoly::reset(qkStreamInfo* info)
{
    qkDSP::reset(info);
    resetVoiceList();
    m_notes.clear();
    const qkStreamInfo* stream = getStreamInfo();
    m_sampleRate = stream && stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
    m_maxFrames = stream && stream->getMaxFrames() > 0 ? stream->getMaxFrames() : 1024;
    m_inverseRate = 1.0f / m_sampleRate;
    m_driftScale = m_sampleRate * 500.0f / 44100.0f;
    m_ln20 = std::log(20.0f / m_sampleRate);
    m_ln10 = std::log(10.0f / m_sampleRate);
    m_lnMiddleC = std::log(261.62558f / m_sampleRate);
    m_killFade = std::exp(-400.0f / m_sampleRate);
    for (AnaloguePolyLfoClock& clock : m_clocks) {
        clock.phase = 0.0;
        clock.segmentCountdown = 0;
        clock.previousTarget = clock.nextTarget = clock.counter = 0.0f;
        clock.innerCountdown = 1;
    }
    m_activity = 0.0f;
    for (long i = 0; i < kParameters; ++i)
        reapply(i);
    setMaxPolyphony(m_values.polyphony);
}

void AnaloguePoly::setParameter(long index, float value)
{
    const float old = getParameter(index);
    qkDSP::setParameter(index, value);
    if (index >= 0 && index < kParameters) {
        const float v = getParameter(index); // as stored: pinned, NaN refused
        m_effective[static_cast<std::size_t>(index)] = v;
        const qkParameterType* type = parameterTable()[static_cast<std::size_t>(index)].type;
        const int step = type && type->numSteps() != 0 ? type->value2int(v) : 0;
        applyRule(index, v, old, step);
    }
    if (m_randomizer)
        m_randomizer->markEdited();
}

float AnaloguePoly::destinationScale(int destination) const noexcept
{
    switch (destination) {
    case 1:
    case 4:
    case 5:
        return LN_1000;
    case 2:
        return 3.0f;
    case 6:
        return 2.0f * LN_1000;
    default:
        return 1.0f;
    }
}

void AnaloguePoly::lfoRate(int lfo, float x)
{
    AnaloguePolyLfoClock& clock = m_clocks[static_cast<std::size_t>(lfo)];
    if (clock.sync) {
        const int entry = std::clamp(static_cast<int>(19.9f * x), 0, 19);
        clock.beatLength = beatTable()[static_cast<std::size_t>(entry)];
        clock.freeIncrement = m_tempoFactor / clock.beatLength * 0.001f;
    } else {
        clock.beatLength = 1.0f;
        clock.freeIncrement = 2.0f * (19.99f * x * x + 0.01f) * m_inverseRate;
    }
    const double t = x < 0.6f ? 1.15 * x : (x - 0.6) * 0.775 + 0.69;
    const double fall = 1.0 - t;
    clock.driftSegment = static_cast<int>(m_driftScale * fall * fall * fall + 20.0);
    clock.innerCountdown = 1;
}

void AnaloguePoly::applyRule(long index, float v, float old, int step)
{
    AnaloguePolyValues& d = m_values;
    float& effective = m_effective[static_cast<std::size_t>(index)];
    const bool changed = v != old;
    switch (index) {
    case EASY_COMPLEXITY:
    case EASY_TONE:
    case EASY_PUNCH:
    case EASY_LENGTH:
    case EASY_FAT:
    case EASY_CONTOUR:
    case EASY_MOD:
    case EASY_EMPH: {
        static const std::vector<long> targets[8] = {
            { 17, 23, 13, 19, 27, 28 },
            { 30 },
            { 36, 40 },
            { 37, 41, 39, 43, 42 },
            { 29, 33, 62 },
            { 34, 30 },
            { 52, 54, 46, 47, 44, 50 },
            { 31, 26, 27 },
        };
        m_macros[static_cast<std::size_t>(index)] = v;
        for (long target : targets[index])
            reapply(target);
        return;
    }
    case Polyphony: {
        const int voices = std::clamp(step, 1, 8);
        if (voices != d.polyphony)
            m_polyphonyChanged = true;
        // The audio side takes the limit at its next block or note (it
        // allocates the voices); reset() takes it while nothing renders.
        d.polyphony = voices;
        return;
    }
    case Doubling:
        d.doubling = v > 0.5f;
        return;
    case DoublingDetune:
        d.doublingDetune = 0.1f * v;
        d.doublingRatio = static_cast<float>(std::pow(1.0594630943592953, -2.0 * d.doublingDetune));
        return;
    case GlideTime:
        d.glide = rate(v);
        return;
    case Osc1Range: {
        const int n = static_cast<int>(5.9f * v);
        d.osc1RangeOffset = n == 0 ? 0.0f : static_cast<float>(n - 3) * LN_OCT + m_lnMiddleC;
        reapply(Osc1Fine);
        return;
    }
    case Osc1Fine:
    case Osc2Fine: {
        const float bent = (v >= 0.4f && v <= 0.6f) ? v + (v - 0.5f) * (2.0f * macro(EASY_COMPLEXITY) - 1.0f) : v;
        effective = bent;
        if (index == Osc1Fine) {
            d.osc1Offset = d.osc1RangeOffset == 0.0f ? m_lnMiddleC + (2.0f * bent - 1.0f) * 70.0f * LN_SEMI
                                                     : d.osc1RangeOffset + sgnsq(2.0f * bent - 1.0f) * 12.0f * LN_SEMI;
        } else {
            d.osc2Offset = d.osc2RangeOffset == 0.0f ? std::log((19.99f * bent * bent + 0.01f) * 0.05f) + m_ln20
                                                     : d.osc2RangeOffset + sgnsq(2.0f * bent - 1.0f) * 12.0f * LN_SEMI;
        }
        return;
    }
    case Osc1Shape:
        d.shape1 = 2.99f * v - 0.9986f;
        return;
    case Osc1EnvShape:
        d.envToShape1 = 3.0f * sgnsq(2.0f * v - 1.0f);
        return;
    case Osc1Quad:
        d.osc1Quad = v > 0.8f;
        return;
    case Osc1QuadDetune:
        effective = easilizedParameter(v, macro(EASY_COMPLEXITY), 5, 1.0f);
        d.quadDetune1 = effective;
        return;
    case Osc2Range: {
        const bool wasLo = d.osc2RangeOffset == 0.0f;
        const int n = static_cast<int>(5.9f * v);
        d.osc2RangeOffset = n == 0 ? 0.0f : (static_cast<float>(n) - 3.00123f) * LN_OCT + m_lnMiddleC;
        reapply(Osc2Fine);
        if (wasLo != (d.osc2RangeOffset == 0.0f))
            // Kind 2: the fine tune's type (hertz or semitones) changed.
            notifyObservers(qkObserver::kParameterChanged, Osc2Fine, getParameter(Osc2Fine), nullptr, 0);
        return;
    }
    case Osc2Shape:
        d.shape2 = 2.99f * v - 0.9986f;
        return;
    case Osc2EnvShape:
        d.envToShape2 = 3.0f * sgnsq(2.0f * v - 1.0f);
        return;
    case Osc2Quad:
        d.osc2Quad = v > 0.8f;
        return;
    case Osc2QuadDetune:
        effective = easilizedParameter(v, macro(EASY_COMPLEXITY), 5, 1.0f);
        d.quadDetune2 = 32.0f * effective * effective + 0.5f;
        return;
    case Osc2Sync:
        d.sync = v > 0.8f;
        return;
    case Osc2Phase:
        d.osc2Phase = v;
        return;
    case MixOsc1:
    case MixOsc2: {
        float bent = v;
        if (index == MixOsc2 && getParameter(MixOsc1) > 0.1f && v >= 0.001f)
            bent = up(bent, macro(EASY_COMPLEXITY), 1.0f);
        const float emphasis = macro(EASY_EMPH);
        if (emphasis > 0.5f)
            bent *= 1.0f - 0.6f * (emphasis - 0.5f);
        effective = bent;
        (index == MixOsc1 ? d.osc1Gain : d.osc2Gain) = bent * bent + 1e-8f;
        if (changed)
            reapply(EASY_COMPLEXITY);
        return;
    }
    case MixRing: {
        float bent = v;
        if (getParameter(MixOsc1) + getParameter(MixOsc2) > 0.2f && v >= 0.001f)
            bent = up(bent, macro(EASY_COMPLEXITY), 1.0f);
        effective = bent;
        d.ringGain = 2.0f * bent * bent;
        return;
    }
    case MixDrive:
        effective = up(v, macro(EASY_FAT), 1.0f);
        d.driveGain = 4.0f * effective * effective;
        d.driveAsymmetry = effective > 0.5f ? 0.8f * (effective - 0.5f) : 0.0f;
        return;
    case LpfCutoff: {
        const float bent = up(v, macro(EASY_TONE), 1.0f);
        const float c = std::clamp(bent - d.contourOffset * getParameter(Env1Sus), 0.0f, 1.0f);
        effective = c;
        d.cutoff = c * LN_2000 + m_ln10 + LN_2_PI;
        return;
    }
    case LpfReso: {
        effective = up(v, macro(EASY_EMPH), 1.0f);
        const float open = 1.0f - effective;
        d.damping = open * open;
        return;
    }
    case LpfSlope:
        d.slope = 3.999999f * v;
        return;
    case LpfDrive:
        effective = up(v, macro(EASY_FAT), 1.0f);
        d.filterInputGain = 5.0f * effective + 1.021f;
        d.poleFactor = (2.0f * effective + 4.0f) / TWO_PI;
        d.saturation = effective >= 0.5f ? 32.0f * (effective - 0.5f) * (effective - 0.5f) : 0.0f;
        return;
    case LpfEnv:
        effective = centreDead(v, macro(EASY_CONTOUR), 1.0f);
        d.contourOffset = effective - v;
        d.envToCutoff = sgnsq(2.0f * effective - 1.0f) * LN_1000;
        if (changed)
            reapply(LpfCutoff);
        return;
    case LpfKey:
        d.keyTrack = v;
        return;
    case Env1Att:
        effective = up(v, macro(EASY_PUNCH), 0.75f);
        d.env1Attack = 0.5f * rate(effective);
        return;
    case Env1Dec:
        effective = up(v, macro(EASY_LENGTH), 0.5f);
        d.env1Decay = rate(effective);
        return;
    case Env1Sus:
        d.env1Sustain = v * v + 1e-8f;
        if (changed)
            reapply(LpfCutoff);
        return;
    case Env1Rel:
        effective = up(v, macro(EASY_LENGTH), 0.75f);
        d.env1Release = rate(effective);
        return;
    case Env2Att:
        effective = up(v, macro(EASY_PUNCH), 0.75f);
        d.env2Attack = 0.5f * rate(effective);
        return;
    case Env2Dec:
        effective = up(v, macro(EASY_LENGTH), 0.5f);
        d.env2Decay = rate(effective);
        return;
    case Env2Sus: {
        const float length = macro(EASY_LENGTH);
        effective = length < 0.5f ? 2.0f * length * v : v;
        d.env2Sustain = effective * effective + 1e-8f;
        return;
    }
    case Env2Rel:
        effective = up(v, macro(EASY_LENGTH), 0.75f);
        d.env2Release = rate(effective);
        return;
    case Env3StartLevel:
        effective = centreDead(v, macro(EASY_MOD), 1.0f);
        d.env3StartLevel = 2.0f * effective - 1.0f;
        return;
    case Env3AttackTime:
        d.env3StartTime = 5000.0f * v * v;
        return;
    case Env3Slope1:
    case Env3Slope2: {
        effective = centreDead(v, macro(EASY_MOD), 0.2f);
        const float e = effective;
        const float scale = index == Env3Slope1 ? 30000.0f : 10000.0f;
        const float base = index == Env3Slope1 ? 100.0f : 20.0f;
        const bool falling = e < 0.5f;
        const float length
            = falling ? base + scale * (2.0f * e) * (2.0f * e) : base + scale * (2.0f - 2.0f * e) * (2.0f - 2.0f * e);
        if (index == Env3Slope1) {
            d.slope1Length = length;
            d.slope1Falling = falling;
        } else {
            d.slope2Length = length;
            d.slope2Falling = falling;
        }
        return;
    }
    case Env3Dest:
        d.env3Dest = std::clamp(step, 0, 10);
        return;
    case LFO1Dest: {
        switch (static_cast<int>(4.9f * v) - 1) {
        case 0:
            d.lfo1Dest = 1;
            d.lfo1Scale = LN_OCT;
            break;
        case 1:
            d.lfo1Dest = 6;
            d.lfo1Scale = LN_1000;
            break;
        case 2:
            d.lfo1Dest = 8;
            d.lfo1Scale = 1.0f;
            break;
        case 3:
            d.lfo1Dest = 9;
            d.lfo1Scale = 1.0f;
            break;
        default:
            d.lfo1Dest = 0;
            d.lfo1Scale = 0.0f;
            break;
        }
        return;
    }
    case LFO1Depth:
        effective = up(v, macro(EASY_MOD), 1.0f);
        d.lfo1Depth = effective * effective + 1e-8f;
        return;
    case Mod1Source:
        d.mod1Source = std::clamp(step, 0, 3) + 1;
        return;
    case Mod1Depth:
        effective = centreDead(v, macro(EASY_MOD), 0.5f);
        d.mod1Depth = sgnsq(2.0f * effective - 1.0f) * destinationScale(d.mod1Dest);
        return;
    case Mod1Dest:
        d.mod1Dest = std::clamp(step, 0, 6) + 1;
        reapply(Mod1Depth);
        return;
    case Mod2Depth:
        effective = up(v, macro(EASY_MOD), 1.0f);
        d.lfo2Depth = effective * effective * destinationScale(d.lfo2Dest);
        return;
    case Mod2Dest:
        d.lfo2Dest = std::clamp(step, 0, 6) + 1;
        reapply(Mod2Depth);
        return;
    case LFO1DepthFade:
        d.lfo1Fade = v;
        return;
    case LFO2DepthFade:
        d.lfo2Fade = v;
        return;
    case ModLfoRate:
        lfoRate(0, v);
        return;
    case ModLfoMode:
    case ModLfo2Mode: {
        AnaloguePolyLfoClock& clock = m_clocks[index == ModLfoMode ? 0 : 1];
        clock.drift = v > 0.8f;
        clock.sync = v > 0.1f;
        reapply(index == ModLfoMode ? ModLfoRate : ModLfo2Rate);
        return;
    }
    case ModLfo2Rate:
        lfoRate(1, v);
        return;
    case AmpShape: {
        const float fat = macro(EASY_FAT);
        if (fat > 0.8f)
            effective = v + (1.0f - v) * 2.5f * (fat - 0.8f);
        else if (fat < 0.5f)
            effective = v * (0.5f + fat);
        d.ampShape = effective;
        return;
    }
    case AmpLevel:
        d.ampLevel = v * v;
        return;
    case Width:
        d.width = v;
        return;
    case Velo2Amp:
        d.velo2Amp = v;
        return;
    case Velo2Hpf:
        d.velo2Hpf = v; // stored; no voice reads it
        return;
    case Velo2Lpf:
        d.velo2Lpf = v;
        return;
    default:
        return;
    }
}

void AnaloguePoly::setType(long index, const qkParameterType* type)
{
    m_info[static_cast<std::size_t>(index)].type = type;
}

const qkParameterInfo* AnaloguePoly::getParameterInfo(long index)
{
    if (index < 0 || index >= kParameters)
        return qkDSP::getParameterInfo(index);
    const Types& t = types();
    switch (index) {
    case Osc1Fine:
        setType(index, m_values.osc1RangeOffset == 0.0f ? static_cast<const qkParameterType*>(&t.wide) : &t.fine);
        break;
    case Osc2Fine:
        setType(index, m_values.osc2RangeOffset == 0.0f ? static_cast<const qkParameterType*>(&t.hertz) : &t.fine);
        break;
    case ModLfoRate:
    case ModLfo2Rate: {
        const float mode = getParameter(index + 1);
        setType(index, mode > 0.2f && mode < 0.8f ? static_cast<const qkParameterType*>(&t.beats) : &t.hertz);
        break;
    }
    default:
        break;
    }
    return &m_info[static_cast<std::size_t>(index)];
}
