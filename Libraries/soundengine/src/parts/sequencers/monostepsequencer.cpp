// The mono step sequencer's tables (step and note lengths, chord voicings,
// scale corrections, groove shapes), its construction, parameter table and
// effects, and the idle pass that writes the log ring out.
#include "soundengine/parts/sequencers/monostepsequencer.h"

#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

using Seq = MonoStepSequencer;

constexpr float kStepLengths[Seq::kResolutions] = { 0.125f, 1.0f / 6.0f, 0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f };
constexpr const char* kResolutionNames[Seq::kResolutions] = { "1/32", "1/32T", "1/16", "1/16T", "1/8", "1/8T" };

constexpr float kNoteLengthBeats[Seq::kNoteLengths]
    = { 0.0625f, 0.09375f, 1.0f / 12.0f, 0.125f, 0.1875f, 1.0f / 6.0f, 0.25f, 0.375f, 1.0f / 3.0f, 0.5f, 0.75f,
          2.0f / 3.0f, 1.0f, 1.5f, 4.0f / 3.0f, 2.0f, 3.0f, 8.0f / 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 12.0f, 16.0f };
constexpr const char* kNoteLengthNames[Seq::kNoteLengths]
    = { "1/64", "1/64P", "1/64T", "1/32", "1/32P", "1/32T", "1/16", "1/16P", "1/16T", "1/8", "1/8P", "1/8T", "1/4",
          "1/4P", "1/4T", "1/2", "1/2P", "1/2T", "4/4", "5/4", "6/4", "7/4", "8/4", "12/4", "16/4" };

// Chords on C (note 36); each voicing is ended by -1.
constexpr int kVoicings[Seq::kChords][10] = {
    { -1 },
    { 36, 43, 48, 52, 55, 60, -1 },
    { 36, 43, 48, 51, 55, 60, -1 },
    { 36, 43, 46, 52, 55, 60, -1 },
    { 36, 43, 46, 51, 55, 60, -1 },
    { 36, 43, 45, 52, 55, 60, -1 },
    { 36, 43, 45, 51, 55, 60, -1 },
    { 36, 43, 47, 52, 55, 60, -1 },
    { 36, 43, 47, 51, 55, 60, -1 },
    { 36, 44, 48, 52, 56, 60, -1 },
    { 36, 44, 46, 52, 56, 60, -1 },
    { 36, 42, 48, 52, 54, 60, -1 },
    { 36, 42, 46, 51, 54, 60, -1 },
    { 36, 42, 47, 52, 54, 60, -1 },
    { 36, 42, 48, 51, 54, 60, -1 },
    { 36, 42, 45, 51, 54, 60, -1 },
    { 36, 43, 48, 53, 55, 60, -1 },
    { 36, 43, 46, 53, 55, 60, -1 },
    { 36, 43, 48, 50, 55, 60, -1 },
    { 36, 43, 46, 52, 55, 62, -1 },
    { 36, 43, 46, 51, 55, 62, -1 },
    { 36, 43, 48, 52, 55, 62, -1 },
    { 36, 43, 48, 51, 55, 62, -1 },
    { 36, 43, 45, 52, 55, 62, -1 },
    { 36, 43, 45, 51, 55, 62, -1 },
    { 36, 43, 47, 52, 55, 62, -1 },
    { 36, 43, 46, 52, 55, 61, -1 },
};
constexpr const char* kChordNames[Seq::kChords] = { "-", "Major", "minor", "Major 7", "minor 7", "Major 6", "minor 6",
    "Major Maj7", "minor Maj7", "Aug", "Aug 7", "Major b5", "minor 7b5", "Major 7b5", "dim", "dim 7", "sus4", "7sus4",
    "sus2", "Major 9", "minor 9", "Major add9", "minor add9", "Major 6/9", "minor 6/9", "Major maj9", "Major 7b9" };

constexpr int kScaleCorrections[Seq::kScales][12] = {
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
    { 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0 },
    { 0, 1, 0, 0, -1, 0, 1, 0, 0, -1, 0, -1 },
    { 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, -1 },
    { 0, 2, 1, 0, -1, 0, 0, 0, 2, 1, 0, -1 },
};

constexpr float kLaidBackShape[16]
    = { 0.4f, 0.35f, 0.1f, 0.3f, 0.3f, 0.3f, 0.2f, 0.3f, 0.2f, 0.3f, 0.1f, 0.3f, 0.3f, 0.35f, 0.2f, 0.3f };
constexpr float kAheadShape[16]
    = { 0.4f, 0.3f, 0.15f, 0.25f, 0.3f, 0.2f, 0.0f, 0.2f, 0.4f, 0.3f, 0.15f, 0.25f, 0.3f, 0.2f, 0.0f, 0.2f };

constexpr float kSwingUnits[4] = { 0.125f, 0.25f, 0.5f, 1.0f };

struct ParameterTypes {
    qkParameterTypeOnOff onOff;
    qkParameterTypePercent percent { "%.0f" };
    qkParameterTypeString grooveMode { "1/32 Swing|1/16 Swing|1/8 Swing|1/4 Swing|Laid Back|Ahead", -1 };
    qkParameterTypeString pitch { "From Input|A|A#|B|C|C#|D|D#|E|F|F#|G|G#", -1 };
    qkParameterTypeString scaleRoot { "From Master|A|A#|B|C|C#|D|D#|E|F|F#|G|G#", -1 };
    qkParameterTypeString scaleType { "From Master|Chromatic|Major|Minor|Major b7|Blues", -1 };
    qkParameterTypeString laneType { "Notes|Automation", -1 };
    qkParameterTypeString speed { "Half|Normal|Double", -1 };
    qkParameterTypeString viewStep { "1-16|17-32|33-48|49-64", -1 };
    qkParameterTypeInt viewLane { 0, 4 };
    qkParameterTypeInt viewPattern { 0, 12 };
};

const ParameterTypes& types()
{
    static const ParameterTypes instance;
    return instance;
}

struct RowTexts {
    std::array<std::string, 8> laneActive, laneActiveLabel, laneType, laneTypeLabel;
    std::array<std::string, 12> patt, pattLabel, name, nameLabel;
    RowTexts()
    {
        for (std::size_t i = 0; i < 8; ++i) {
            laneActive[i] = "LaneActive" + std::to_string(i + 1);
            laneActiveLabel[i] = "Lane " + std::to_string(i + 1) + " Active";
            laneType[i] = "LaneType" + std::to_string(i + 1);
            laneTypeLabel[i] = "Lane " + std::to_string(i + 1) + " Type";
        }
        for (std::size_t i = 0; i < 12; ++i) {
            patt[i] = "Patt" + std::to_string(i + 1);
            pattLabel[i] = "Patt " + std::to_string(i + 1);
            name[i] = "PattName" + std::to_string(i + 1);
            nameLabel[i] = "PattName " + std::to_string(i + 1);
        }
    }
};

const RowTexts& rowTexts()
{
    static const RowTexts instance;
    return instance;
}

std::array<qkParameterInfo, Seq::kNumParameters> buildTable()
{
    const ParameterTypes& t = types();
    const RowTexts& r = rowTexts();
    std::array<qkParameterInfo, Seq::kNumParameters> table {};
    int i = 0;
    const auto row
        = [&](const char* name, const char* label, const qkParameterType* type, float value, std::int32_t kind = 0) {
              table[static_cast<std::size_t>(i)] = qkParameterInfo(i, name, kind, value, label, type, nullptr, 0);
              ++i;
          };
    row("Active", "Modul Active", &t.onOff, 1.0f);
    row("Latch", "Latch", &t.onOff, 1.0f);
    row("MasterGrooveDepth", "Master Groove", &t.percent, 1.0f);
    row("GrooveMode", "Groove Mode", &t.grooveMode, 0.0f);
    row("GrooveDepth", "Groove", &t.percent, 0.0f);
    row("HumanizeDepth", "Humanize Depth", &t.percent, 0.0f);
    row("Pitch", "Root Note", &t.pitch, 0.0f);
    row("ScaleRoot", "Scale Root", &t.scaleRoot, 0.0f);
    row("ScaleType", "Scale Type", &t.scaleType, 0.0f);
    for (std::size_t n = 0; n < 8; ++n)
        row(r.laneActive[n].c_str(), r.laneActiveLabel[n].c_str(), &t.onOff, 1.0f);
    for (std::size_t n = 0; n < 8; ++n)
        row(r.laneType[n].c_str(), r.laneTypeLabel[n].c_str(), &t.laneType, n == 0 ? 0.0f : 1.0f);
    row("Speed", "Speed", &t.speed, 0.5f);
    for (std::size_t n = 0; n < 12; ++n)
        row(r.patt[n].c_str(), r.pattLabel[n].c_str(), nullptr, 0.0f);
    for (std::size_t n = 0; n < 12; ++n)
        row(r.name[n].c_str(), r.nameLabel[n].c_str(), nullptr, 0.0f, static_cast<std::int32_t>(qkFourCC("text")));
    row("ViewStep", "Edit Steps Select", &t.viewStep, 0.0f);
    row("ViewLane", "View Lane", &t.viewLane, 0.0f);
    row("ViewPattern", "Edit Pattern Select", &t.viewPattern, 0.0f);
    row("CurOutputs", "Current Outputs", nullptr, 0.0f);
    row("RESET_NONSAVEABLE_PARAMS", "", nullptr, 0.0f);
    return table;
}

int typeInt(long index, float value)
{
    const qkParameterInfo& info = Seq::PI()[index];
    return info.type ? info.type->value2int(value) : 0;
}

} // namespace

// --- tables ---------------------------------------------------------------------------------------

const qkParameterInfo* MonoStepSequencer::PI()
{
    static const std::array<qkParameterInfo, kNumParameters> table = buildTable();
    return table.data();
}

float MonoStepSequencer::stepLength(int resolution) noexcept
{
    return kStepLengths[std::clamp(resolution, 0, kResolutions - 1)];
}

float MonoStepSequencer::noteLengthBeats(int noteLength) noexcept
{
    return kNoteLengthBeats[std::clamp(noteLength, 0, kNoteLengths - 1)];
}

const char* MonoStepSequencer::noteLengthName(int noteLength) noexcept
{
    return noteLength >= 0 && noteLength < kNoteLengths ? kNoteLengthNames[noteLength] : "";
}

const char* MonoStepSequencer::resolutionName(int resolution) noexcept
{
    return resolution >= 0 && resolution < kResolutions ? kResolutionNames[resolution] : "";
}

const char* MonoStepSequencer::chordName(int chordType) noexcept
{
    return chordType >= 0 && chordType < kChords ? kChordNames[chordType] : "";
}

const int* MonoStepSequencer::chordVoicing(int chordType) noexcept
{
    return chordType >= 1 && chordType < kChords ? kVoicings[chordType] : nullptr;
}

int MonoStepSequencer::scaleCorrection(int scaleType, int distance) noexcept
{
    if (scaleType < 0 || scaleType >= kScales)
        return 0;
    return kScaleCorrections[scaleType][((distance % 12) + 12) % 12];
}

float MonoStepSequencer::grooveShape(int mode, int sixteenth) noexcept
{
    const int i = ((sixteenth % 16) + 16) % 16;
    if (mode == kLaidBack)
        return kLaidBackShape[i];
    if (mode == kAhead)
        return kAheadShape[i];
    return 0.0f;
}

float MonoStepSequencer::speedFactorOf(int choice) noexcept
{
    switch (choice) {
    case 0:
        return 0.5f;
    case 2:
        return 2.0f;
    default:
        return 1.0f;
    }
}

MonoStepSequencer::SeqPatt MonoStepSequencer::emptyPattern() noexcept
{
    SeqPatt p;
    for (std::size_t lane = 0; lane < static_cast<std::size_t>(kLanes); ++lane)
        p.lanes[lane].laneType = lane == 0 ? 0 : 1;
    return p;
}

// --- construction ---------------------------------------------------------------------------------

MonoStepSequencer::MonoStepSequencer(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPartArp(parent, streamInfo)
    , m_patterns(std::make_unique<std::array<SeqPatt, kPatterns>>())
    , m_savedPatterns(std::make_unique<std::array<SeqPatt, kPatterns>>())
    , m_live(std::make_unique<std::array<SeqPatt, kPatterns>>())
    , m_simulatedMaster(std::make_unique<MasterInfo>())
    , m_patternReply(std::make_unique<SeqPatt>())
{
    const SeqPatt empty = emptyPattern();
    m_patterns->fill(empty);
    m_savedPatterns->fill(empty);
    // The starter pattern: eight eighth notes in lane 1 of pattern 1.
    SeqLane& starter = (*m_patterns)[0].lanes[0];
    starter.active = 1;
    for (std::size_t s = 0; s < 16; s += 2)
        starter.steps[s].flags = 1u;
    *m_live = *m_patterns;
    m_laneClipboard = SeqLane {};
    m_patternClipboard = SeqPatt {};
    for (std::size_t p = 0; p < static_cast<std::size_t>(kPatterns); ++p) {
        const std::string name = "Pattern " + std::to_string(p + 1);
        std::memcpy(m_names[p].data(), name.c_str(), name.size() + 1);
    }
    m_lanePos.fill(-100.0);
    for (auto& enabled : m_laneEnabled)
        enabled.store(true);
    for (auto& step : m_laneStepShown)
        step.store(-1);
    m_lastDrawnStep.fill(-1);
    calcLaneAtrributes(-1);

    initParams(PI(), kNumPublicParameters, kNumParameters);
    for (long i = 0; i < kNumParameters; ++i)
        applyParameter(i, PI()[i].defaultValue);

    const float one = 1.0f;
    const std::int32_t noLane = -1;
    m_noteEvent[0] = 0x10;
    m_noteEvent[3] = 1;
    std::memcpy(m_noteEvent.data() + 12, &one, 4);
    m_restEvent[0] = 0x80;
    m_noteOffEvent[0] = 0x80;
    m_noteOffEvent[1] = 0x80;
    std::memcpy(m_noteOffEvent.data() + 12, &noLane, 4);
    m_autoEvent[0] = 0xA0;
    recalcGuiDisplay();
    masterSimulation();
    m_masterInfo = m_simulatedMaster.get();
}

MonoStepSequencer::~MonoStepSequencer() = default;

int MonoStepSequencer::laneStepShown(int lane) const noexcept
{
    return lane >= 0 && lane < kLanes ? m_laneStepShown[static_cast<std::size_t>(lane)].load() : -1;
}

// --- parameters -----------------------------------------------------------------------------------

void MonoStepSequencer::setParameter(long index, float value)
{
    if (index < 0 || index >= kNumParameters)
        return;
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    qkDSP::setParameter(index, value);
    applyParameter(index, getParameter(index));
}

void MonoStepSequencer::setOwnParameter(long index, float value)
{
    setParameter(index, value);
    notifyObservers(qkObserver::kParameterChanged, static_cast<int>(index), getParameter(index), nullptr, 0);
}

void MonoStepSequencer::applyParameter(long index, float value)
{
    switch (index) {
    case kActive:
        m_partActive.store(value > 0.5f);
        break;
    case kLatch:
        m_latch.store(value > 0.5f);
        if (value <= 0.5f)
            m_latchOffRequest.store(true, std::memory_order_release);
        break;
    case kMasterGrooveDepth:
        m_masterGrooveDepth.store(value);
        break;
    case kGrooveMode: {
        const int mode = typeInt(index, value);
        m_grooveMode.store(mode);
        m_swingUnit.store(mode >= 0 && mode < 4 ? kSwingUnits[mode] : 0.0f);
        break;
    }
    case kGrooveDepth:
        m_grooveDepth.store(value);
        break;
    case kHumanizeDepth:
        m_humanizeDepth.store(value);
        break;
    case kScaleRoot: {
        // Choice 0 takes the master's root, which is A (0) here.
        const int choice = typeInt(index, value);
        m_scaleRoot.store(choice <= 0 ? 0 : std::clamp(choice - 1, 0, 11));
        break;
    }
    case kScaleType: {
        const int choice = typeInt(index, value);
        m_scaleType.store(choice <= 0 ? 0 : std::clamp(choice - 1, 0, kScales - 1));
        break;
    }
    case kSpeed: {
        const float factor = speedFactorOf(typeInt(index, value));
        if (factor != m_speedSetting.exchange(factor))
            m_speedRequest.store(true, std::memory_order_release);
        break;
    }
    case kViewStep:
        m_viewStep = 16 * std::clamp(typeInt(index, value), 0, 3);
        recalcGuiDisplay();
        break;
    case kViewLane:
        m_viewLane = std::clamp(typeInt(index, value), 0, kLanes - kVisibleRows);
        recalcGuiDisplay();
        break;
    case kViewPattern:
        m_viewPattern = std::clamp(typeInt(index, value), 0, 12);
        recalcGuiDisplay();
        break;
    default:
        if (index >= kLaneActive1 && index < kLaneActive1 + kLanes) {
            m_laneEnabled[static_cast<std::size_t>(index - kLaneActive1)].store(value > 0.5f);
            recalcGuiDisplay();
        } else if (index >= kLaneType1 && index < kLaneType1 + kLanes) {
            const int p = currentPattern();
            (*m_patterns)[static_cast<std::size_t>(p)].lanes[static_cast<std::size_t>(index - kLaneType1)].laneType
                = typeInt(index, value);
            touch(p);
            recalcGuiDisplay();
        }
        break;
    }
}

// --- idle and the log ring ------------------------------------------------------------------------

void MonoStepSequencer::idle()
{
    if (m_redrawRequest.exchange(false, std::memory_order_acq_rel)) {
        const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        recalcGuiDisplay();
    }
    drainLog();
    ZqMidiPartArp::idle();
}

void MonoStepSequencer::log(int kind, int lane, int value) noexcept
{
    const int head = m_logHead.load(std::memory_order_relaxed);
    const int next = (head + 1) % kLogEntries;
    if (next == m_logTail.load(std::memory_order_acquire)) {
        m_logDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_logRing[static_cast<std::size_t>(head)] = LogEntry { kind, lane, value };
    m_logHead.store(next, std::memory_order_release);
}

void MonoStepSequencer::drainLog()
{
    int tail = m_logTail.load(std::memory_order_relaxed);
    while (tail != m_logHead.load(std::memory_order_acquire)) {
        const LogEntry entry = m_logRing[static_cast<std::size_t>(tail)];
        if (entry.kind == 1)
            ZqLOG(0x80, "MonoStepSeq: lane %d of unknown type %d stops", entry.lane + 1, entry.value);
        tail = (tail + 1) % kLogEntries;
        m_logTail.store(tail, std::memory_order_release);
    }
}
