#include "soundengine/parts/riser/risersynth.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/parts/riser/drop.h"
#include "soundengine/parts/riser/ulvotfx.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr float kRateBeats[14]
    = { 8.0f, 6.0f, 4.0f, 3.0f, 2.0f, 1.5f, 1.0f, 0.75f, 2.0f / 3.0f, 0.5f, 1.0f / 3.0f, 0.25f, 1.0f / 6.0f, 0.125f };
constexpr const char* kKeyNames[2][12] = { { "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" },
    { "Cm", "C#m", "Dm", "D#m", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm" } };
constexpr int kChordRows[4][3] = { { 0, 4, 7 }, { 0, 3, 7 }, { 0, 7, 12 }, { 0, 12, 24 } };
constexpr double kSemitone = 1.0594631;

// The parameter types of the riser's table.
struct Types {
    qkParameterTypedB dB12 { 12.0f, "%+.1f", "-Inf", -100.0f, "dB" };
    qkParameterTypePercent percent { "%.0f" };
    qkParameterTypeBiPercent bipercent { "%+.0f" };
    qkParameterTypeOnOff onOff;
    qkParameterTypeExp pitch { 25.0f, 10000.0f, "%.0f", "Hz" };
    qkParameterTypeExp cutoff { 15.0f, 20000.0f, "%.0f", "Hz" };
    qkParameterTypeExp lfoRate { 0.1f, 30.0f, "%.2f", "Hz" };
    qkParameterTypeFloat semis { -24.0f, 12.0f, "%.2f Semi", "" };
    qkParameterTypeFloat lowCut { 10.0f, 800.0f, "%.0f", "Hz" };
    qkParameterTypeNote note { 0, 120, "%s%d" };
    qkParameterTypeString c1 { "A|B", -1 };
    qkParameterTypeString c2 { "SawSync|SawXMod|SawMulti|SquareSync|SquareXMod|SquarePWM|SquareMulti", -1 };
    qkParameterTypeString c3 { "LP4|LP3|LP2|LP1|BP2|BP4|HP2+LP1|HP3+LP1|HP4|HP3|HP2|HP1|BR2|BR4|BR2+LP1|BR2+LP2|"
                               "HP1+BR2|BP2+BR2|HP1+LP2|HP1+LP3|AP3|AP3+LP1|HP1+AP3",
        -1 };
    qkParameterTypeString c4 { "Sine|Tri|Saw|Square", -1 };
    qkParameterTypeString c5 { "Sine|Tri|Saw|Square|Pump", -1 };
    qkParameterTypeString c6 { "2 Bars|1.5Bars|1 Bar|3/4|1/2|3/8|1/4|3/16|2/8T|1/8|1/8T|1/16|1/16T|1/32", -1 };
    qkParameterTypeString c7 { "Note On|Host Sync", -1 };
    qkParameterTypeString c8 { "--|FromMidi(C-1)|-8 Bars|-7 Bars|-6 Bars|-5 Bars|-4 Bars|-3 Bars|-2 Bars|-1 Bars|"
                               "+1 Bars|+2 Bars|+3 Bars|+4 Bars|+5 Bars|+6 Bars|+7 Bars|+8 Bars",
        -1 };
    qkParameterTypeString c9 { "--|FromMidi(C-1)|-3/4|-2/4|-3/8|-1/4|-3/16|-1/8|-1/8T|-1/16|+1/16|+1/8T|+1/8|+3/16|"
                               "+1/4|+3/8|+2/4|+3/4",
        -1 };
    qkParameterTypeString c10 { "Major|Minor|No Third|Octaves", -1 };
    qkParameterTypeString c11 { "-2|-1|0|+1|+2", -1 };
    qkParameterTypeString c12 { "Overdrive|Distortion|Hard Clip|Rectify|Resample", -1 };
    qkParameterTypeString c13 { "Copy Sweep|As Played", -1 };
    qkParameterTypeString c14 { "--|C#|D|D#|E|F|F#|G|G#|A|A#|B", -1 };
    qkParameterTypeString c15 { "Auto|AsSet|MIDI", -1 };
    qkParameterTypeString c16 { "Undefined |C|Db|D|Eb|E|F|F#|G|Ab|A|Bb|B|Cm|C#m|Dm|D#m|Em|Fm|F#m|Gm|G#m|Am|Bbm|Bm",
        -1 };
};

const Types& types()
{
    static const Types t;
    return t;
}

// One sweep group of the table.
struct SweepGroup {
    int first;
    const char* name;
    const char* prefix;
    int sweep; // -1: the effect mix, which only stores its values
    int members; // 5 or 3
    const qkParameterType* beginType;
    float beginDefault;
    const qkParameterType* closeType;
    float closeDefault;
    int beginGroup, closeGroup;
    int flag; // sweepChanged index and changed id - 1000
};

std::vector<SweepGroup> sweepGroups()
{
    const Types& t = types();
    return {
        { 3, "NoiseGain", "Noise Gain", 0, 5, &t.dB12, 0.5f, &t.dB12, 1.0f, 4, 6, 0 },
        { 8, "SweepGain", "Sweep Gain", 3, 5, &t.dB12, 0.7f, &t.dB12, 1.0f, 4, 6, 1 },
        { 13, "SweepFreq", "Sweep Freq", 1, 5, &t.pitch, 0.0f, &t.pitch, 0.9f, 3, 5, 2 },
        { 18, "SweepOscShape", "SweepOsc Shape", 2, 5, &t.percent, 0.0f, &t.percent, 0.5f, 3, 5, 3 },
        { 23, "ChordGain", "Chord Gain", 5, 5, &t.dB12, 0.2f, &t.dB12, 0.7f, 4, 6, 4 },
        { 28, "FilterFreq", "Filter Freq", 6, 5, &t.cutoff, 0.4f, &t.cutoff, 1.0f, 2, 2, 5 },
        { 33, "FilterReso", "Filter Reso", 7, 5, &t.percent, 0.4f, &t.percent, 0.7f, 3, 5, 6 },
        { 38, "Pan", "Pan", 8, 5, &t.bipercent, 0.5f, &t.bipercent, 0.5f, 3, 5, 7 },
        { 43, "ChordOscShape", "Chord Shape", 9, 5, &t.percent, 0.4f, &t.percent, 0.6f, 3, 5, 8 },
        { 48, "ChordFilterFreq", "Chord Brightness", 10, 5, &t.cutoff, 0.5f, &t.cutoff, 1.0f, 3, 5, 9 },
        { 53, "MasterGain", "Master Gain", 4, 5, &t.dB12, 1.0f, &t.dB12, 1.0f, 1, 1, 10 },
        { 58, "NoiseShape", "Noise Shape", 12, 5, &t.percent, 1.0f, &t.percent, 1.0f, 3, 5, 11 },
        { 63, "NoiseTune", "Noise Tune", 11, 5, &t.semis, 0.667f, &t.semis, 0.667f, 3, 5, 12 },
        { 68, "LFORate", "LFO A Rate", 13, 3, &t.lfoRate, 0.6f, &t.lfoRate, 0.9f, 3, 5, 13 },
        { 71, "LFODepth", "LFO A Depth", 14, 3, &t.percent, 1.0f, &t.percent, 1.0f, 3, 5, 14 },
        { 74, "LFO2Depth", "LFO B Depth", 15, 3, &t.percent, 1.0f, &t.percent, 1.0f, 3, 5, 15 },
        { 77, "EffectMix", "Effect Mix", -1, 3, &t.percent, 0.5f, &t.percent, 1.0f, 4, 5, 16 },
        { 102, "Distortion", "Distortion", 16, 5, &t.percent, 0.0f, &t.percent, 0.0f, 3, 5, 17 },
    };
}

// The 118 descriptors, their names and groups, built once.
struct Table {
    std::vector<qkParameterInfo> infos;
    std::array<int, RiserSynth::kParameters> group {};
    std::array<int, RiserSynth::kParameters> sweepGroup {}; // index into groups, -1 for singles
    std::array<int, RiserSynth::kParameters> member {}; // 0 Begin .. 4 LFO
    std::vector<SweepGroup> groups;
    std::vector<std::string> texts; // owns the names the infos point at

    Table()
    {
        const Types& t = types();
        groups = sweepGroups();
        infos.resize(RiserSynth::kParameters);
        sweepGroup.fill(-1);
        texts.reserve(RiserSynth::kParameters * 2);
        const auto keep = [this](std::string text) {
            texts.push_back(std::move(text));
            return texts.back().c_str();
        };
        const auto set = [&](int i, const char* key, const char* display, const qkParameterType* type, float def,
                             int grp, const char* extra = "") {
            infos[static_cast<std::size_t>(i)] = qkParameterInfo(i, key, 0, def, display, type, extra, 0);
            group[static_cast<std::size_t>(i)] = grp;
        };
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const SweepGroup& s = groups[g];
            static constexpr const char* keys[5] = { "Begin", "Close", "Curve", "Depth", "LFO" };
            static constexpr const char* shown[5]
                = { " Start Value", " End Value", " Curve Shape", " LFO Depth", " LFO Select" };
            for (int m = 0; m < s.members; ++m) {
                const int i = s.first + m;
                std::string display = std::string(s.prefix) + shown[m];
                if (s.first == 3 && m == 3)
                    display = "Noise Gain LFO Depth Volume";
                if (s.first == 13 && m == 2)
                    display = "Sweep Freq  Curve Shape";
                if (s.first == 53 && m == 4)
                    display = "Master GainLFO Select";
                const char* key = keep(std::string(s.name) + keys[m]);
                const char* name = keep(display);
                switch (m) {
                case 0:
                    set(i, key, name, s.beginType, s.beginDefault, s.beginGroup);
                    break;
                case 1:
                    set(i, key, name, s.closeType, s.closeDefault, s.closeGroup);
                    break;
                case 2:
                    set(i, key, name, &t.percent, 0.5f, 7);
                    break;
                case 3:
                    set(i, key, name, &t.bipercent, 0.5f, 8);
                    break;
                default:
                    set(i, key, name, &t.c1, 0.0f, 9);
                    break;
                }
                sweepGroup[static_cast<std::size_t>(i)] = static_cast<int>(g);
                member[static_cast<std::size_t>(i)] = m;
            }
        }
        set(0, "NoiseGain", "Noise Volume Offset", &t.dB12, 0.707f, 0);
        set(1, "SweepGain", "Sweep Volume Offset", &t.dB12, 0.707f, 0);
        set(2, "ChordGain", "Chord Volume Offset", &t.dB12, 0.707f, 0);
        set(80, "SweepOscMode", "SweepOsc Mode", &t.c2, 0.34f, 10);
        set(81, "ChordOscMode", "ChordOsc Mode", &t.c2, 0.34f, 10);
        set(82, "FilterMode", "Filter Mode", &t.c3, 0.0f, 10);
        set(83, "FilterNoiseActive", "Filter Noise Active", &t.onOff, 1.0f, 9);
        set(84, "FilterSweepActive", "Filter Sweep Active", &t.onOff, 0.0f, 9);
        set(85, "FilterChordActive", "Filter Chord Active", &t.onOff, 0.0f, 9);
        set(86, "LFOShape", "LFO A Shape", &t.c4, 0.0f, 10);
        set(87, "LFOReserved", "Reserved", &t.percent, 1.0f, 12);
        set(88, "LFO2Shape", "LFO B Shape", &t.c5, 0.0f, 10);
        set(89, "LFO2Reserved", "Reserved", &t.percent, 1.0f, 12);
        set(90, "LFO2Rate", "LFO B Rate", &t.c6, 0.5f, 10);
        set(91, "SyncMode", "Sync Mode", &t.c7, 0.0f, 12);
        set(92, "SyncOffsetBars", "Sync Offset Bars", &t.c8, 0.0f, 12);
        set(93, "SyncOffsetFine", "Sync Offset Fine", &t.c9, 0.0f, 12);
        set(94, "ChordMode", "Chord Type", &t.c10, 0.0f, 14);
        set(95, "ChordTranspose", "Chord Octave", &t.c11, 0.5f, 10);
        set(96, "PumperRate", "Pumper Rate", &t.c6, 0.5f, 10);
        set(97, "PumperDepth", "Pumper Depth", &t.percent, 0.0f, 13);
        set(98, "FilterDistMode", "Filter Dist Mode", &t.c12, 0.0f, 10);
        set(99, "StereoWidth", "Stereo Width", &t.percent, 0.8f, 12);
        set(100, "Inverted", "Invert", &t.onOff, 0.0f, 9, "Invert");
        set(101, "SweepFreqNotes", "Sweep Freqs Notes", &t.onOff, 0.0f, 12);
        set(107, "ChordFollowSweep", "Chord Freq Follow Sweep", &t.c13, 1.0f, 10);
        set(108, "MasterLowCut", "Master Low Cut", &t.onOff, 0.0f, 12);
        set(109, "LowCutFrequency", "Low Cut Frequency", &t.lowCut, 0.1139f, 12);
        set(110, "LockEffects", "Lock Effects", &t.onOff, 0.0f, 12);
        set(111, "LockDecay", "Lock Decay", &t.onOff, 0.0f, 12);
        set(112, "LockPumper", "Lock Pumper", &t.onOff, 0.0f, 12);
        set(113, "TransposeUpSwitchNote", "Transpose Up Switch-Note", &t.c14, 0.0f, 12);
        set(114, "TuneMode", "Autotune", &t.c15, 1.0f, 12);
        set(115, "KeyAndScale", "KeyAndScale", &t.c16, 0.5f, 12);
        set(116, "Unused3", "Unused6", &t.percent, 0.5f, 12);
        set(117, "Unused4", "Unused6", &t.percent, 0.5f, 12);
    }
};

const Table& table()
{
    static const Table t;
    return t;
}

double clamp01(double x) noexcept
{
    return std::min(1.0, std::max(0.0, x));
}

} // namespace

std::string extractFileName(const char* path)
{
    if (!path)
        return {};
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(slash + 1) : std::string(path);
}

int safeStrLen(const char* text, int maximum)
{
    if (!text || maximum < 1)
        return 0;
    int n = 0;
    while (n < maximum && text[n] != 0)
        ++n;
    return n;
}

float RiserSynth::rateBeats(int c) noexcept
{
    return kRateBeats[std::clamp(c, 0, 13)];
}

RiserSynth::RiserSynth(qkDSP_Parent* parent, qkStreamInfo* info)
    : qkDSP(table().infos, parent, info)
{
    for (int i = 0; i < 2; ++i) {
        m_voice[static_cast<std::size_t>(i)].owner = this;
        m_voice[static_cast<std::size_t>(i)].channel = i;
    }
    (void)getPumperValue(0.0f);
    setPresetPath("/Default", 9);
    for (auto& pending : m_pending)
        pending.store(true, std::memory_order_relaxed);
    m_anyPending.store(true);
}

RiserSynth::~RiserSynth() = default;

int RiserSynth::choice(long index) const noexcept
{
    const qkParameterType* type = table().infos[static_cast<std::size_t>(index)].type;
    return type ? type->value2int(getParameter(index)) : 0;
}

const qkParameterType* RiserSynth::typeOf(long index) const noexcept
{
    if ((index == kSweepFreqBegin || index == kSweepFreqClose) && m_sweepFreqNotes)
        return &types().note;
    return table().infos[static_cast<std::size_t>(index)].type;
}

const qkParameterInfo* RiserSynth::getParameterInfo(long index)
{
    if (index < 0 || index >= kParameters)
        return nullptr;
    m_reportedInfo = table().infos[static_cast<std::size_t>(index)];
    m_reportedInfo.type = typeOf(index);
    return &m_reportedInfo;
}

void RiserSynth::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index < 0 || index >= kParameters)
        return;
    if (index == kSyncOffsetBars || index == kSyncOffsetFine) {
        // "FromMidi" on one of the two sets both; leaving it on one clears the other.
        const long other = index == kSyncOffsetBars ? kSyncOffsetFine : kSyncOffsetBars;
        const qkParameterType* type = table().infos[static_cast<std::size_t>(other)].type;
        const bool fromMidi = choice(index) == 1;
        if (fromMidi && choice(other) != 1)
            qkDSP::setParameter(other, type->int2value(1));
        else if (!fromMidi && choice(other) == 1)
            qkDSP::setParameter(other, type->int2value(0));
    }
    const int group = table().sweepGroup[static_cast<std::size_t>(index)];
    if (group >= 0 && table().member[static_cast<std::size_t>(index)] < 2)
        m_sweepChanged[static_cast<std::size_t>(table().groups[static_cast<std::size_t>(group)].flag)].store(true);
    m_pending[static_cast<std::size_t>(index)].store(true, std::memory_order_release);
    m_anyPending.store(true, std::memory_order_release);
}

void RiserSynth::applyPending() noexcept
{
    if (!m_anyPending.exchange(false, std::memory_order_acq_rel))
        return;
    for (long i = 0; i < kParameters; ++i)
        if (m_pending[static_cast<std::size_t>(i)].exchange(false, std::memory_order_acq_rel))
            apply(i);
}

double RiserSynth::noteFrequency(int note, int transpose) const noexcept
{
    return 440.0 * std::pow(2.0, (note + transpose - 57) / 12.0) * m_pitchRatio.load(std::memory_order_relaxed);
}

void RiserSynth::applySweepMember(int index, float value) noexcept
{
    const SweepGroup& g = table().groups[static_cast<std::size_t>(table().sweepGroup[static_cast<std::size_t>(index)])];
    if (g.sweep < 0)
        return;
    const int m = table().member[static_cast<std::size_t>(index)];
    for (Riser& voice : m_voice) {
        RiserSweep& sweep = voice.sweeps[static_cast<std::size_t>(g.sweep)];
        switch (m) {
        case 0:
        case 1: {
            double v = value;
            if (g.sweep == 1 && m_sweepFreqNotes)
                v = noteFrequency(types().note.value2int(value), 0);
            (m == 0 ? sweep.start : sweep.end) = v;
            break;
        }
        case 2:
            sweep.curve = value;
            sweep.curveDirty = true;
            break;
        case 3: {
            const double d = 2.0 * value - 1.0;
            sweep.depth = index == kSweepFreqDepth ? d * std::fabs(d) : d;
            break;
        }
        default:
            sweep.lfoSelect = choice(index);
            break;
        }
    }
}

void RiserSynth::apply(long index) noexcept
{
    const float v = getParameter(index);
    if (table().sweepGroup[static_cast<std::size_t>(index)] >= 0) {
        applySweepMember(static_cast<int>(index), v);
        return;
    }
    const int c = choice(index);
    switch (index) {
    case 0:
    case 1:
    case 2:
        for (Riser& voice : m_voice)
            (index == 0 ? voice.noiseLevel : index == 1 ? voice.leadLevel : voice.chordLevel) = v * v;
        break;
    case kSweepOscMode:
        for (Riser& voice : m_voice)
            voice.osc[3].type = c;
        break;
    case kChordOscMode:
        for (Riser& voice : m_voice)
            for (int k = 0; k < 3; ++k)
                voice.osc[static_cast<std::size_t>(k)].type = c;
        break;
    case kFilterMode:
        m_filterType = c;
        break;
    case kFilterNoiseActive:
    case kFilterSweepActive:
    case kFilterChordActive:
        for (Riser& voice : m_voice)
            (index == kFilterNoiseActive          ? voice.noiseToFilter
                    : index == kFilterSweepActive ? voice.leadToFilter
                                                  : voice.chordsToFilter)
                = c != 0;
        break;
    case kLFOShape:
        for (Riser& voice : m_voice)
            voice.lfo1.lfoShape = static_cast<short>(c);
        break;
    case kLFO2Shape:
        for (Riser& voice : m_voice)
            voice.lfo2.lfoShape = static_cast<short>(c);
        break;
    case kLFO2Rate:
        m_lfo2Beats = rateBeats(c);
        break;
    case kSyncMode:
        m_synced = c != 0;
        break;
    case kChordMode:
        m_chordMode = c;
        m_chordNotesDirty.store(true);
        break;
    case kChordTranspose:
        m_chordTranspose = 12 * c - 24;
        m_chordNotesDirty.store(true);
        break;
    case kPumperRate:
        m_pumperBeats = rateBeats(c);
        break;
    case kPumperDepth:
        m_pumperDepth = v;
        break;
    case kFilterDistMode:
        for (Riser& voice : m_voice)
            voice.distortion.mode = c == 4 ? 5 : c;
        break;
    case kStereoWidth:
        m_stereoWidth = v;
        break;
    case kInverted:
        m_inverted = v > 0.5f;
        m_inversionChanged.store(true);
        break;
    case kSweepFreqNotes:
        m_sweepFreqNotes = v > 0.5f;
        applySweepMember(kSweepFreqBegin, getParameter(kSweepFreqBegin));
        applySweepMember(kSweepFreqClose, getParameter(kSweepFreqClose));
        break;
    case kTransposeUpSwitchNote:
        m_transposeSwitch = c;
        m_chordNotesDirty.store(true);
        break;
    case kTuneMode:
        m_tuneMode = c;
        tune();
        break;
    case kKeyAndScale:
        m_setKey = c == 0 ? 0 : (c - 1) % 12 + 1;
        m_setChord = c == 0 ? 0 : (c - 1) / 12 + 1;
        tune();
        break;
    default:
        break;
    }
}

void RiserSynth::calcKeyString(int chord) noexcept
{
    const double ratio = m_pitchRatio.load(std::memory_order_relaxed);
    const double x = std::fmod(std::log(ratio) / 0.057762311286495956 + 48.0, 12.0);
    int k = static_cast<int>(x);
    if (x - k > 0.5)
        ++k;
    k %= 12;
    const char* name = kKeyNames[std::max(0, chord - 1) > 1 ? 1 : std::max(0, chord - 1)][k];
    std::snprintf(m_keyText.data(), m_keyText.size(), "%s", name);
    m_keyChanged.store(true);
}

void RiserSynth::tune() noexcept
{
    const qkStreamInfo* info = getStreamInfo();
    if (m_tuneMode == 2) {
        m_keyChord = 0;
        m_pitchRatio.store(1.0);
        std::snprintf(m_keyText.data(), m_keyText.size(), "C");
    } else {
        int key = 0;
        if (m_tuneMode == 0) {
            key = info ? static_cast<int>(info->getKey()) : 0;
            m_keyChord = info ? static_cast<int>(info->getChord()) : 0;
        } else {
            key = m_setKey;
            m_keyChord = m_setChord;
        }
        if (key >= 1 && key <= 12) {
            const int e = key <= 7 ? key - 1 : key - 13;
            const double correction = info ? info->getTuningCorrection() : 1.0;
            const double ratio = static_cast<double>(std::pow(static_cast<float>(kSemitone), static_cast<float>(e)));
            m_pitchRatio.store(std::max(0.001, ratio * correction));
            calcKeyString(m_keyChord);
        } else {
            m_keyChord = 2;
            m_pitchRatio.store(1.6817935705184937);
            std::snprintf(m_keyText.data(), m_keyText.size(), "Am");
        }
    }
    m_chordNotesDirty.store(true);
    m_keyChanged.store(true);
}

void RiserSynth::repitch()
{
    if (m_tuneMode == 0)
        tune();
}

void RiserSynth::updateRiserChordNotes(int t) noexcept
{
    const int o = m_transposeSwitch > t ? 12 : 0;
    int row = m_chordMode;
    if (m_tuneMode < 2) {
        if (m_chordMode == 0)
            row = m_keyChord == 2 ? 1 : 0;
        else if (m_chordMode == 1)
            row = m_keyChord == 1 ? 0 : 1;
    }
    row = std::clamp(row, 0, 3);
    const double ratio = m_pitchRatio.load(std::memory_order_relaxed);
    for (Riser& voice : m_voice) {
        voice.gain = { 0.0, 0.0, 0.0 };
        if (m_sweepFreqNotes) {
            voice.sweeps[1].start = noteFrequency(types().note.value2int(getParameter(kSweepFreqBegin)), o + t);
            voice.sweeps[1].end = noteFrequency(types().note.value2int(getParameter(kSweepFreqClose)), o + t);
        }
        for (std::size_t j = 0; j < 3; ++j) {
            const int m = 60 + o + t + kChordRows[row][j] + m_chordTranspose;
            if (m >= 13 && m <= 119) {
                const double f = noteFrequency(m, 0) / m_sampleRate;
                voice.gain[j] = 1.0;
                voice.fixedFrequency[j] = f;
                voice.keyRatio[j] = f / (698.4564628660078 / m_sampleRate);
            } else {
                voice.fixedFrequency[j] = ratio * 523.2511306011972 / m_sampleRate;
                voice.keyRatio[j] = 1.0;
            }
        }
    }
}

float RiserSynth::getPumperValue(float phase) noexcept
{
    static const std::array<float, 501> p = [] {
        std::array<float, 501> t {};
        const auto& pump = cheapLfoPumpTable();
        std::copy(pump.begin(), pump.end(), t.begin());
        t[500] = t[0];
        return t;
    }();
    const float x = phase * 499.0f;
    const int j = std::clamp(static_cast<int>(x), 0, 499);
    const float f = std::fmod(x, 1.0f);
    return ((1.0f - f) * p[static_cast<std::size_t>(j)] + f * p[static_cast<std::size_t>(j + 1)]) * 7.709209f;
}

float RiserSynth::getNoiseSignal(double rateFactor, float morph, int channel) noexcept
{
    if (!m_noiseLoaded.load(std::memory_order_acquire))
        return 0.0f;
    const double n = m_noiseFrames;
    const int i0 = static_cast<int>(m_noisePosition);
    int i1 = i0 + 1;
    if (i1 >= n)
        i1 = static_cast<int>(i0 + 1 - n);
    if (i0 < 0 || i0 > n - 1 || i1 < 0 || i1 > n - 1) {
        m_noisePosition = 0.0;
        return 0.0f;
    }
    const auto f = static_cast<float>(m_noisePosition - i0);
    const auto value = [&](int k) {
        const float* data = m_noise[static_cast<std::size_t>(k)]->floatFrames();
        return data[channel + 2 * i0] * (1.0f - f) + data[channel + 2 * i1] * f;
    };
    float answer;
    if (morph < 0.01f) {
        answer = value(0);
    } else if (morph > 0.99f) {
        answer = value(13);
    } else {
        const float m = morph * 13.0f;
        const int j = std::clamp(static_cast<int>(m), 0, 12);
        const float g = m - static_cast<float>(j);
        answer = (1.0f - g) * value(j) + g * value(j + 1);
    }
    if (channel != 0) {
        m_noisePosition += (m_noiseRate / m_sampleRate) * rateFactor;
        if (m_noisePosition >= m_noiseFrames)
            m_noisePosition -= m_noiseFrames;
    }
    return answer;
}

float RiserSynth::noteLength(int note) const noexcept
{
    static constexpr float kLengths[11] = { 0, 32, 16, 8, 4, 2, 1, 2, 1, 0.5f, 0.25f };
    const int i = std::min(10, note / 12);
    return i <= 6 ? kLengths[i] * m_beatsPerBar : kLengths[i];
}

void RiserSynth::startRise() noexcept
{
    m_state.store(kRising);
    m_timeSinceEnd.store(-1.0f);
    m_position = m_inverted ? 1.0 : 0.0;
    m_reportedPosition.store(m_position);
    for (int c = 0; c < 2; ++c)
        m_clickCarry[static_cast<std::size_t>(c)] += m_lastOut[static_cast<std::size_t>(c)];
    m_fade = 0.0f;
    m_pumperGain = 1.0f;
    if (m_drop) {
        static constexpr unsigned char kDropNoteOff[4] = { 0x80, 60, 0, 0 };
        (void)m_drop->midi(kDropNoteOff);
    }
    const bool copySweep = getParameter(kChordFollowSweep) < 0.5f;
    for (Riser& voice : m_voice) {
        voice.mainFilter.type = m_filterType;
        voice.lfo2.reset();
        voice.keyTrack = copySweep;
    }
    updateRiserChordNotes(0);
}

long RiserSynth::midi(const unsigned char* message)
{
    if (!message)
        return 0;
    const int kind = message[0] & 0xF0;
    const int note = message[1] & 0x7F;
    const int velocity = message[2];
    const bool noteOn = kind == 0x90 || kind == 0x10 || kind == 0x60;
    if (noteOn && velocity > 0) {
        if (note < 12)
            return 1;
        m_noteHeld = true;
        m_lengthBeats.store(noteLength(note));
        m_heldNotes.noteOn(note);
        if (state() == kRising)
            updateRiserChordNotes(0);
        else
            startRise();
        return 1;
    }
    if (kind == 0x80 || noteOn) {
        m_heldNotes.noteOff(note);
        if (m_heldNotes.count() > 0) {
            m_lengthBeats.store(noteLength(m_heldNotes.last()));
        } else {
            m_noteHeld = false;
            if (state() == kRising) {
                m_state.store(kEnded);
                m_timeSinceEnd.store(0.0f);
                if (m_drop) {
                    static constexpr unsigned char kDropNoteOn[4] = { 0x90, 60, 100, 0 };
                    (void)m_drop->midi(kDropNoteOn);
                }
            }
        }
        return 1;
    }
    return kind == 0xB0 || kind == 0xC0 ? 1 : 0;
}

bool RiserSynth::midi(const qkMidiMessage& message)
{
    return midi(message.data()) != 0;
}

void RiserSynth::takeStreamFigures() noexcept
{
    const qkStreamInfo* info = getStreamInfo();
    if (!info)
        return;
    m_tempo.store(static_cast<float>(std::max(1.0, info->getBeatsPerMinute())));
    m_beatsPerBar = static_cast<float>(info->getBeatsPerBar());
    m_framesPerBeat = static_cast<float>(std::min(info->getFramesPerBeat(), 1e8));
    m_beatsPerFrame = m_framesPerBeat > 0.0f ? 1.0f / m_framesPerBeat : 0.0f;
}

void RiserSynth::reset(qkStreamInfo* info)
{
    qkDSP::reset(info);
    const qkStreamInfo* stream = getStreamInfo();
    if (!stream)
        return;
    m_sampleRate = stream->getSampleRate();
    m_inverseSampleRate = 1.0f / m_sampleRate;
    for (Riser& voice : m_voice) {
        voice.reset(m_sampleRate);
        voice.lfo2.hold = 1;
    }
    m_position = 0.0;
    m_reportedPosition.store(0.0);
    m_pumperGain = 1.0f;
    takeStreamFigures();
    for (auto& pending : m_pending)
        pending.store(true, std::memory_order_relaxed);
    m_anyPending.store(true);
    applyPending();
    m_positionBufferLength = stream->getMaxFrames() + 10;
    m_positionBuffer.reset(static_cast<std::size_t>(m_positionBufferLength));
    m_pumperSmoothing = (44100.0f / m_sampleRate) * 0.1f;
    m_fadeStep = 1.0f / (m_sampleRate * 0.01f);
    m_clickCarry = {};
    m_lastOut = {};
    m_chordNotesDirty.store(true);
}

void RiserSynth::resync(long /*flags*/, double jump)
{
    takeStreamFigures();
    if (std::fabs(jump) > 1.0 && m_synced && m_noteHeld) {
        m_state.store(kRising);
        m_position = m_inverted ? 1.0 : 0.0;
        m_reportedPosition.store(m_position);
        m_timeSinceEnd.store(-1.0f);
    }
}

void RiserSynth::render(float** /*inputs*/, float** outputs, long frames, long& flags, long offset) noexcept
{
    if (!outputs || !outputs[0] || !outputs[1] || frames <= 0)
        return;
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(frames);
    std::unique_lock<std::mutex> guard(m_lock, std::try_to_lock);
    std::memset(left, 0, bytes);
    std::memset(right, 0, bytes);
    if (!guard.owns_lock())
        return; // a preset is loading: one silent block
    applyPending();
    if (m_inversionChanged.exchange(false))
        m_reportedPosition.store(m_position);
    if (m_chordNotesDirty.exchange(false))
        updateRiserChordNotes(0);

    for (Riser& voice : m_voice) {
        for (VAOscillator& osc : voice.osc)
            osc.controlCountdown = 0;
        voice.mainFilter.controlCountdown = 0;
        voice.lfo2.rate = m_lfo2Beats;
    }
    const qkStreamInfo* info = getStreamInfo();
    const double songBeat = info ? info->getCurrentBeat() - info->getReferenceBeat() : 0.0;
    const float lengthBeats = m_lengthBeats.load(std::memory_order_relaxed);
    double reported = m_reportedPosition.load(std::memory_order_relaxed);
    float timeSinceEnd = m_timeSinceEnd.load(std::memory_order_relaxed);
    int state = m_state.load(std::memory_order_relaxed);
    float* positions = m_positionBuffer.data();
    const float w = m_stereoWidth;

    for (long i = 0; i < frames; ++i) {
        const float beat = static_cast<float>(i) * m_beatsPerFrame + static_cast<float>(songBeat);
        for (Riser& voice : m_voice)
            voice.lfo2.setBeat(beat);
        const float phase = std::fmod(beat / m_pumperBeats + 1000.0f, 1.0f);
        const float target = (1.0f - m_pumperDepth) + getPumperValue(phase) * m_pumperDepth;
        m_pumperGain += (target - m_pumperGain) * m_pumperSmoothing;

        if (state == kRising || state == kEnded) {
            double counted = m_lastIncrement;
            if (state == kRising) {
                const double p = m_position;
                const double remaining = (m_inverted ? lengthBeats * p : lengthBeats * (1.0 - p)) * m_framesPerBeat;
                const float step
                    = remaining == 0.0 ? 0.0f : static_cast<float>((m_inverted ? -p : 1.0 - p) / remaining);
                m_position = clamp01(p + step);
                if (remaining > 10.0)
                    m_lastIncrement = step;
                counted = remaining > 10.0 ? step : m_lastIncrement;
                if (positions && i < m_positionBufferLength)
                    positions[i] = static_cast<float>(m_position);
            } else {
                timeSinceEnd += m_inverseSampleRate;
            }
            for (Riser& voice : m_voice)
                voice.position = m_position;
            const float a = m_voice[0].render(m_sweepValues.data(), 0, m_sampleRate);
            const float b = m_voice[1].render(m_sweepValues.data(), 1, m_sampleRate);
            const float l = 0.5f * ((w * w - w + 2.0f) * a - (w - 1.0f) * w * b);
            const float r = 0.5f * w * ((w + 1.0f) * b - (w - 1.0f) * a) - (w - 1.0f) * l;
            const auto balance = static_cast<float>(m_voice[0].sweeps[8].evaluate(RiserSweep::Linear));
            const float leftGain = balance <= 0.5f ? 1.0f : 2.0f - 2.0f * balance;
            const float rightGain = balance <= 0.5f ? 2.0f * balance : 1.0f;
            left[i] = l * leftGain * m_pumperGain * m_fade;
            right[i] = r * rightGain * m_pumperGain * m_fade;
            reported += counted; // negative while inverted
        } else if (timeSinceEnd >= 0.0f && timeSinceEnd < 1.0f) {
            timeSinceEnd += m_inverseSampleRate;
            reported += m_lastIncrement;
        }
        if (m_fade < 1.0f)
            m_fade = std::min(1.0f, m_fade + m_fadeStep);
    }
    if (m_drop) {
        float* channels[2] = { outputs[0], outputs[1] };
        m_drop->render(channels, channels, frames, flags, offset);
        long size = 0;
        const char* finished = m_drop->getData(Drop::kDataFinished, size);
        if (state == kEnded && size == 1 && finished && *finished)
            state = kIdle;
    }
    m_lastOut = { left[frames - 1], right[frames - 1] };
    for (int c = 0; c < 2; ++c) {
        float& carry = m_clickCarry[static_cast<std::size_t>(c)];
        float* out = c == 0 ? left : right;
        for (long i = 0; i < frames; ++i) {
            if (std::fabs(carry) > 1e-6f) {
                carry *= 0.99f;
                out[i] += carry;
            } else {
                carry = 0.0f;
            }
        }
    }
    if (state != kIdle)
        flags &= ~(kFlagOutputSilent | kFlagClearOutputs);
    // A note or stop between blocks may have changed the state: keep theirs.
    int expected = m_state.load(std::memory_order_relaxed);
    if (expected == kEnded && state == kIdle)
        m_state.store(kIdle, std::memory_order_relaxed);
    m_reportedPosition.store(reported, std::memory_order_relaxed);
    m_timeSinceEnd.store(timeSinceEnd, std::memory_order_relaxed);
}

void RiserSynth::setPresetPath(const char* path, long length)
{
    const int n = safeStrLen(path, static_cast<int>(std::min<long>(length, 4096)));
    m_presetPath.assign(path ? path : "", static_cast<std::size_t>(n));
    m_presetName = extractFileName(m_presetPath.c_str());
    notifyObservers(5, kPresetName, 0.0f, nullptr, 0);
    notifyObservers(5, kPresetPath, 0.0f, nullptr, 0);
}

bool RiserSynth::loadTFX(const char* path, long length)
{
    if (!path || length <= 0)
        return false;
    // The path is built from (data, length): no terminator is relied on.
    const std::string file(
        path, static_cast<std::size_t>(safeStrLen(path, static_cast<int>(std::min<long>(length, 4096)))));
    // The file is read before the lock is taken, so the audio thread only
    // skips the blocks in which the values are stored.
    ulvoTfxReader reader(ulvoFourCC("Qkvn"), ulvoFourCC("tPmx"));
    const std::unique_ptr<ulvoTfxData> data(reader.read(file.c_str()));
    if (!data || data->parameters.empty())
        return false;
    const std::lock_guard<std::mutex> guard(m_lock);
    const std::vector<float>& v = data->parameters;
    for (std::size_t i = 9; i < v.size() && i <= 125; ++i) {
        if (i <= 11) {
            if (m_drop)
                m_drop->setParameter(static_cast<long>(i - 9), v[i]);
            continue;
        }
        if (i == 89 || i == 90 || i == 91 || i == 106 || i == 108 || i == 109)
            continue;
        setParameter(static_cast<long>(i - 12), v[i]);
    }
    return true;
}

void RiserSynth::randomizeParam(int index, float spread, float keep)
{
    const auto u1 = static_cast<float>(randomUnit());
    const auto u2 = static_cast<float>(randomUnit());
    const qkParameterInfo& info = table().infos[static_cast<std::size_t>(index)];
    const float d = info.defaultValue;
    const float k = keep;
    const auto mixed = [&] { return k * d + (1.0f - k) * u1; };
    const auto low = [&] { return k * d + (1.0f - k) * (1.0f - (1.0f - u1) * (1.0f - u1)); };
    float v = 0.0f;
    switch (table().group[static_cast<std::size_t>(index)]) {
    case 1:
    case 2:
        v = low();
        break;
    case 3:
    case 4:
    case 5:
    case 7:
    case 13:
        v = mixed();
        break;
    case 6:
        v = u1 < 0.1f ? 0.0f : u1 < 0.3f ? mixed() : low();
        break;
    case 8:
        v = spread <= u2 ? 0.5f : (u1 * (1.0f - k) + k * d) * (1.0f - k) + k * d;
        break;
    case 9:
        v = mixed() > 0.5f ? 1.0f : 0.0f;
        break;
    case 10:
        v = info.type->int2value(static_cast<int>((static_cast<float>(info.type->numSteps()) + 0.9f) * mixed()));
        break;
    case 11:
        v = 1.0f;
        break;
    case 14:
        v = info.type->int2value(static_cast<int>(u1 * 3.9f));
        break;
    default:
        return;
    }
    setParameter(index, v);
}

void RiserSynth::randomise()
{
    const auto u = static_cast<float>(randomUnit());
    const float spread = u * u;
    const float keep = 0.8f * static_cast<float>(randomUnit());
    const bool lockPumper = getParameter(kLockPumper) > 0.5f;
    const bool lockEffects = getParameter(kLockEffects) > 0.5f;
    for (int p = 0; p < kParameters; ++p) {
        if ((lockPumper && (p == 96 || p == 97)) || (lockEffects && p >= 77 && p <= 79))
            continue;
        randomizeParam(p, spread, keep);
    }
}

bool RiserSynth::setData(long id, const void* data, long size)
{
    const char* bytes = static_cast<const char*>(data);
    switch (id) {
    case kPresetName:
        m_presetName = size < 2 || !bytes
            ? std::string()
            : std::string(bytes, static_cast<std::size_t>(safeStrLen(bytes, static_cast<int>(size))));
        notifyObservers(5, kPresetName, 0.0f, nullptr, 0);
        return true;
    case kPresetPath:
        setPresetPath(bytes, size);
        return true;
    case kStop:
    case ulvoFourCC("zqzz"):
        m_state.store(kIdle);
        return true;
    case kNoiseSamples: {
        // Fourteen stereo float noises, each at least as long as the first; anything else is refused.
        if (!bytes || size != static_cast<long>(sizeof(Sample*) * kNoises))
            return false;
        std::array<const Sample*, kNoises> noise {};
        std::memcpy(noise.data(), bytes, sizeof(Sample*) * kNoises);
        const Sample* first = noise[0];
        const bool usable = std::all_of(noise.begin(), noise.end(), [first](const Sample* s) {
            return s && first && s->channels == 2 && s->bits == 32 && s->floatFrames() && s->frames >= first->frames
                && first->frames > 1;
        });
        m_noiseLoaded.store(false, std::memory_order_release);
        if (!usable)
            return false;
        const std::lock_guard<std::mutex> guard(m_lock);
        m_noise = noise;
        m_noiseRate = first->sampleRate;
        m_noiseFrames = first->frames;
        m_noisePosition = 0.0;
        m_noiseLoaded.store(true, std::memory_order_release);
        return false;
    }
    case kRandomise:
        randomise();
        return true;
    case kLoadPreset:
        if (bytes && size > 0)
            (void)loadTFX(bytes, size);
        return false;
    case ulvoFourCC("chnk"):
    case ulvoFourCC("chna"): {
        if (bytes && size == kPartStateBytes) {
            std::int32_t magic = 0;
            std::memcpy(&magic, bytes, 4);
            if (magic == kPartStateMagic)
                setPresetPath(bytes + 4, 255);
        }
        return true;
    }
    default:
        return false;
    }
}

const char* RiserSynth::getData(long id, long& size)
{
    size = 0;
    switch (id) {
    case kPresetName:
    case kPresetPath: {
        const std::string& text = id == kPresetName ? m_presetName : m_presetPath;
        if (text.empty())
            return nullptr;
        size = static_cast<long>(text.size() + 1);
        return text.c_str();
    }
    case kPositions:
        size = static_cast<long>(m_positionBufferLength) * 4;
        return reinterpret_cast<const char*>(m_positionBuffer.data());
    case kLengthSeconds:
        m_answerFloat = lengthBeats() * 60.0f / m_tempo.load(std::memory_order_relaxed);
        size = 4;
        return reinterpret_cast<const char*>(&m_answerFloat);
    case kSounding: {
        const float t = m_timeSinceEnd.load(std::memory_order_relaxed);
        m_answerInt = state() == kRising || (state() == kEnded && t >= 0.0f && t < 1.0f) ? 1 : 0;
        size = 4;
        return reinterpret_cast<const char*>(&m_answerInt);
    }
    case kReportedPosition: {
        const double p = m_reportedPosition.load(std::memory_order_relaxed);
        m_answerFloat = state() == kIdle ? 1.0f : static_cast<float>(m_inverted ? 1.0 - p : p);
        size = 4;
        return reinterpret_cast<const char*>(&m_answerFloat);
    }
    case kKeyText:
        size = static_cast<long>(std::strlen(m_keyText.data())); // without the terminator
        return m_keyText.data();
    case kKeyChanged:
        m_answerByte = m_keyChanged.exchange(false) ? 1 : 0;
        size = 1;
        return &m_answerByte;
    case kTimeSinceEnd:
        m_answerFloat = m_timeSinceEnd.load(std::memory_order_relaxed);
        size = 4;
        return reinterpret_cast<const char*>(&m_answerFloat);
    case ulvoFourCC("chnk"):
    case ulvoFourCC("chna"): {
        // Kept by the part (valid until the next getData), so no caller has to free it.
        m_partState.fill(0);
        const std::int32_t magic = kPartStateMagic;
        std::memcpy(m_partState.data(), &magic, 4);
        std::memcpy(m_partState.data() + 4, m_presetPath.data(), std::min<std::size_t>(255, m_presetPath.size()));
        size = kPartStateBytes;
        return m_partState.data();
    }
    default:
        return nullptr;
    }
}

void RiserSynth::idle()
{
    for (int g = 0; g < kSweepGroups; ++g)
        if (m_sweepChanged[static_cast<std::size_t>(g)].exchange(false))
            notifyObservers(5, kFirstSweepChanged + g, 0.0f, nullptr, 0);
    qkDSP::idle();
}
