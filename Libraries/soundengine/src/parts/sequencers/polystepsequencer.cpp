// The poly step sequencer's data model, parameter table, parameter effects
// and lane state (mute and solo, loops, step importance, the pad grid), and
// the idle pass that turns change flags into notices.
#include "soundengine/parts/sequencers/polystepsequencer.h"

#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

constexpr int kFlagsView = 3;
constexpr int kFlagsChoice = 2;

constexpr float kStraightWeights[32]
    = { 1.0f, 0.18f, 0.4f, 0.23f, 0.6f, 0.2f, 0.45f, 0.26f, 0.8f, 0.14f, 0.32f, 0.19f, 0.48f, 0.16f, 0.37f, 0.22f, 0.9f,
          0.16f, 0.36f, 0.21f, 0.54f, 0.18f, 0.41f, 0.24f, 0.81f, 0.15f, 0.33f, 0.2f, 0.41f, 0.17f, 0.38f, 0.23f };
constexpr float kTripletWeights[24] = { 1.0f, 0.18f, 0.4f, 0.23f, 0.6f, 0.2f, 0.8f, 0.14f, 0.32f, 0.19f, 0.48f, 0.16f,
    0.9f, 0.16f, 0.36f, 0.21f, 0.54f, 0.18f, 0.81f, 0.15f, 0.33f, 0.2f, 0.41f, 0.17f };

constexpr const char* kDefaultLaneNames[12] = { "Kick", "Snare", "Clsd HH", "Lane 4", "Lane 5", "Lane 6", "Lane 7",
    "Lane 8", "Lane 9", "Lane 10", "Lane 11", "Lane 12" };

struct ParameterTypes {
    qkParameterTypeOnOff onOff;
    qkParameterTypeBiPercent biPercent { "%+.0f" };
    qkParameterTypePercent percent { "%.0f" };
    qkParameterTypeString grooveMode { "Master|1/32 Sw|1/16 Sw|1/8 Sw|1/4 Sw|Laid Back|Ahead|Random", -1 };
    qkParameterTypeString humanizeMode { "All|Odd|Sub|Low", -1 };
    qkParameterTypeString speed { "1/1 Note|1/2 Note|1/4 Note|1/8 Note|1/16 Note", -1 };
    qkParameterTypeString sync { "Bar|Beat|1/16|Off", -1 };
    qkParameterTypeExp flamDistance { 10.0f, 80.0f, "%.0f", "ms" };
    qkParameterTypeString rollSpeed { "1/64|1/64T|1/64P|1/32|1/32T|1/32P|1/16", -1 };
    qkParameterTypeInt beat { 1, 17, "(Beat)" };
    qkParameterTypeInt editPattern { 0, 11 };
    qkParameterTypeString viewPage { "Velocity|Timing|Decay|Filter|Tuning|Pan", -1 };
    qkParameterTypeString viewBar { "1|2|3|4", -1 };
    qkParameterTypeInt viewLane { 0, 6 };
    qkParameterTypeString noteRange { "Trigger Pattern|Transpose Patt.|Play Pads", -1 };
    qkParameterTypeString editTool { "Smart Tool|Select Tool|Delete Tool", -1 };
};

const ParameterTypes& types()
{
    static const ParameterTypes instance;
    return instance;
}

// The names and labels of the rows built from a family (name + N).
struct RowTexts {
    std::array<std::array<std::string, 12>, 12> texts;
    const char* at(int group, int n) const
    {
        return texts[static_cast<std::size_t>(group)][static_cast<std::size_t>(n)].c_str();
    }
};

const RowTexts& rowTexts()
{
    static const RowTexts instance = [] {
        RowTexts t;
        for (int n = 0; n < 12; ++n) {
            const std::string k = std::to_string(n + 1);
            const auto i = static_cast<std::size_t>(n);
            t.texts[0][i] = "LoopStart" + k;
            t.texts[1][i] = "Pattern " + k + " LoopStart Beat";
            t.texts[2][i] = "LoopEnd" + k;
            t.texts[3][i] = "Pattern " + k + " LoopEnd Beat";
            t.texts[4][i] = "Solo" + k;
            t.texts[5][i] = "Lane " + k + " Solo";
            t.texts[6][i] = "Mute" + k;
            t.texts[7][i] = "Lane " + k + " Mute";
            t.texts[8][i] = "Patt" + k;
            t.texts[9][i] = "Patt " + k;
            t.texts[10][i] = "LaneName" + k;
            t.texts[11][i] = "LaneName " + k;
        }
        return t;
    }();
    return instance;
}

std::array<qkParameterInfo, PolyStepSequencer::kNumParameters> buildTable()
{
    const ParameterTypes& t = types();
    const RowTexts& r = rowTexts();
    std::array<qkParameterInfo, PolyStepSequencer::kNumParameters> table {};
    int i = 0;
    const auto row = [&](const char* name, const char* label, const qkParameterType* type, float value, int flags,
                         std::int32_t kind = 0) {
        table[static_cast<std::size_t>(i)] = qkParameterInfo(i, name, kind, value, label, type, nullptr, flags);
        ++i;
    };
    row("Active", "Active", &t.onOff, 1.0f, kFlagsView);
    row("Latch", "Latch", &t.onOff, 0.0f, kFlagsChoice);
    row("Intensity", "Intensity", &t.biPercent, 0.5f, 0);
    row("Complexity", "Simplify", &t.percent, 0.0f, 0);
    row("GrooveMode", "Groove Mode", &t.grooveMode, 0.0f, kFlagsChoice);
    row("GrooveDepth", "Groove", &t.percent, 1.0f, 0);
    row("HumanizeMode", "Humanize Mode", &t.humanizeMode, 0.0f, kFlagsChoice);
    row("HumanizeDepth", "Humanize Depth", &t.percent, 0.0f, 0);
    row("MicroTimingDepth", "Timing Depth", &t.percent, 1.0f, 0);
    row("Speed", "Resolution", &t.speed, 0.5f, kFlagsChoice);
    row("Sync", "Sync Mode", &t.sync, 0.0f, kFlagsChoice);
    row("FlamDistance", "Flam Distance", &t.flamDistance, 0.5f, 0);
    row("FlamBalance", "Flam Balance", &t.biPercent, 0.3f, 0);
    row("RollSpeed", "Roll Speed", &t.rollSpeed, 0.5f, 0);
    row("RollDecay", "Roll Decay", &t.percent, 0.7f, 0);
    row("RollHumanize", "Roll Humanize", &t.percent, 0.5f, 0);
    for (int n = 0; n < 12; ++n)
        row(r.at(0, n), r.at(1, n), &t.beat, 0.0f, 0);
    for (int n = 0; n < 12; ++n)
        row(r.at(2, n), r.at(3, n), &t.beat, 0.5f, 0);
    for (int n = 0; n < 12; ++n)
        row(r.at(4, n), r.at(5, n), &t.onOff, 0.0f, 0);
    for (int n = 0; n < 12; ++n)
        row(r.at(6, n), r.at(7, n), &t.onOff, 0.0f, 0);
    row("DUMMY1", " ", nullptr, 0.0f, 0);
    row("DUMMY2", " ", nullptr, 0.0f, 0);
    row("ViewPatt", "Current Edit Pattern", &t.editPattern, 0.0f, kFlagsView);
    row("ViewPage", "View Page", &t.viewPage, 0.0f, kFlagsView);
    row("ViewBar", "Edit Bar Select", &t.viewBar, 0.0f, kFlagsView);
    row("KeyFollow", "KeyFollow", &t.onOff, 1.0f, kFlagsView);
    row("PosFollow", "Position Follow", &t.onOff, 1.0f, kFlagsView);
    row("ViewLane", "View Lane", &t.viewLane, 0.0f, kFlagsView);
    row("RandomMode", "K.U.V.E.T Depth", &t.percent, 0.0f, kFlagsView);
    row("RandParamReorder", "K.U.V.E.T Rhythm", &t.onOff, 1.0f, kFlagsView);
    row("RandParamLev", "K.U.V.E.T Level", &t.onOff, 1.0f, kFlagsView);
    row("RandParamTim", "K.U.V.E.T Timing", &t.onOff, 0.0f, kFlagsView);
    row("RandParamPit", "K.U.V.E.T Pitch", &t.onOff, 0.0f, kFlagsView);
    row("RandParamFil", "K.U.V.E.T Filter", &t.onOff, 0.0f, kFlagsView);
    row("RandParamDec", "K.U.V.E.T Decay", &t.onOff, 0.0f, kFlagsView);
    row("RandParamPan", "K.U.V.E.T Pan", &t.onOff, 0.0f, kFlagsView);
    row("RandParamFlm", "K.U.V.E.T Flams", &t.onOff, 0.0f, kFlagsView);
    row("NoteRange", "Note Range", &t.noteRange, 0.0f, kFlagsChoice);
    row("EditTool", "Edit Tool", &t.editTool, 0.0f, kFlagsView);
    for (int n = 0; n < 12; ++n)
        row(r.at(8, n), r.at(9, n), nullptr, 0.0f, 0);
    for (int n = 0; n < 12; ++n)
        row(r.at(10, n), r.at(11, n), nullptr, 0.0f, 0, static_cast<std::int32_t>(qkFourCC("text")));
    row("ImportRexFile", "", nullptr, 0.0f, 0, static_cast<std::int32_t>(qkFourCC("text")));
    row("ImportRexFile2All", "", nullptr, 0.0f, 0, static_cast<std::int32_t>(qkFourCC("text")));
    row("RESET_NONSAVEABLE_PARAMS", "", nullptr, 0.0f, 0);
    return table;
}

const PolyStepSequencer::DrumPattStep kDefaultStep {};

int typeInt(long index, float value)
{
    const qkParameterInfo& info = PolyStepSequencer::PI()[index];
    return info.type ? info.type->value2int(value) : 0;
}

std::int32_t stepIndexOf(float beats, float stepLength) noexcept
{
    const float t = beats / stepLength + 0.5f;
    if (!(t > 0.0f))
        return 0;
    return t >= static_cast<float>(PolyStepSequencer::kSteps) ? PolyStepSequencer::kSteps
                                                              : static_cast<std::int32_t>(t);
}

} // namespace

const qkParameterInfo* PolyStepSequencer::PI()
{
    static const std::array<qkParameterInfo, kNumParameters> table = buildTable();
    return table.data();
}

const PolyStepSequencer::DrumPattStep& PolyStepSequencer::defaultStep() noexcept
{
    return kDefaultStep;
}

PolyStepSequencer::PolyStepSequencer(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPartArp(parent, streamInfo)
{
    m_undoHistories.reserve(kPatterns);
    for (int p = 0; p < kPatterns; ++p)
        m_undoHistories.push_back(std::make_unique<StateHistory>(kUndoStates, static_cast<int>(sizeof(DrumPatt))));
    m_patternModel = std::make_unique<PolyStepSequencerPatternModel>(*this);
    m_undoScratch = std::make_unique<DrumPatt>();
    for (DrumPatt& loaded : m_loadedPatterns) {
        loaded = DrumPatt {};
        loaded.length = 4.0f;
        for (DrumPattLane& lane : loaded.lanes) {
            lane.stepCount = 32;
            lane.loopStart = 0;
            lane.loopEnd = 32;
        }
    }
    m_loadedLoopStart.fill(0.0f);
    m_loadedLoopEnd.fill(0.25f);
    m_loopStartBeat.fill(8.0f);
    m_loopEndBeat.fill(8.0f);
    m_lanePos.fill(-100.0);
    m_patch = ZqPatch::getZqPatch(parent);
    m_laneStep.fill(0);
    m_lastStep.fill(-1);
    for (auto& shown : m_lastStepShown)
        shown.store(-1);
    for (int l = 0; l < kLanes; ++l) {
        std::strncpy(m_laneNames[static_cast<std::size_t>(l)].data(), kDefaultLaneNames[l], kLaneNameBytes - 1);
        m_lanePosShown[static_cast<std::size_t>(l)].store(-100.0f);
    }
    m_transportRecord.fill(-1);
    m_packingBuffer.resize(static_cast<std::size_t>(kMaxPackedBytes));
    m_doubleTriggers.setDoubleTriggerTime(DoubleTriggerHandler::kDefaultWindowSeconds);
    initPatts();
    m_live = m_patterns;
    m_liveLoopStart = m_loopStartBeat;
    m_liveLoopEnd = m_loopEndBeat;
    initParams(PI(), kNumPublicParameters, kNumParameters);

    // The scheduled-step record and the trigger record with their fixed bytes.
    const float one = 1.0f;
    m_noteTemplate[0] = 0x10;
    m_noteTemplate[3] = 1;
    std::memcpy(m_noteTemplate.data() + 12, &one, 4);
    m_noteTemplate[16] = 1;
    m_triggerTemplate[0] = 0x60;
    m_triggerTemplate[3] = 1;
    std::memcpy(m_triggerTemplate.data() + 12, &one, 4);
    m_triggerTemplate[16] = 1;
}

PolyStepSequencer::~PolyStepSequencer() = default;

// --- data model ---------------------------------------------------------------------------------

void PolyStepSequencer::clearLane(DrumPattLane& lane) noexcept
{
    lane.subStepsUsed = 0;
    lane.stepLength = kStraightStep;
    lane.steps.fill(kDefaultStep);
}

void PolyStepSequencer::initPatts() noexcept
{
    touchAll();
    for (DrumPatt& pattern : m_patterns) {
        pattern.length = 8.0f;
        pattern.unused = 0;
        pattern.aveImportance.fill(0.0f);
        for (DrumPattLane& lane : pattern.lanes) {
            lane.stepLength = kStraightStep;
            lane.stepCount = 64;
            lane.active = 0;
            lane.subStepsUsed = 0;
            lane.steps.fill(kDefaultStep);
        }
    }
}

void PolyStepSequencer::calcLaneProperties(const DrumPattLane& lane, LaneProperties& out) noexcept
{
    const int start = std::clamp(lane.loopStart, 0, kSteps);
    const int end = std::clamp(lane.loopEnd, start, kSteps);
    const bool straight = lane.straight();
    const int whole = straight ? 16 : 12;
    const int half = straight ? 8 : 6;
    const int quarter = straight ? 4 : 3;
    int n = 0;
    int sum = 0;
    for (int i = start; i < end; ++i) {
        if (!lane.steps[static_cast<std::size_t>(i)].hasNote())
            continue;
        ++n;
        sum += i % whole == 0 ? 4 : (i % half == 0 ? 2 : (i % quarter == 0 ? 1 : 0));
    }
    const int t = end - start;
    // An empty loop has no density and no metric weight.
    const float d = t > 0 ? std::min(1.0f, 2.0f * static_cast<float>(n) / static_cast<float>(t)) : 0.0f;
    out.density = 1.0f - (1.0f - d) * (1.0f - d);
    const float m = t > 0 ? std::min(1.0f, 2.0f * static_cast<float>(sum) / (6.0f * static_cast<float>(t))) : 0.0f;
    out.metricWeight = 1.0f - (1.0f - m) * (1.0f - m);
    out.spare = 0.0f;
    out.startAccent = start < kSteps && t > 0 && lane.steps[static_cast<std::size_t>(start)].hasNote() ? 0.2f : 0.0f;
}

// --- parameters ---------------------------------------------------------------------------------

void PolyStepSequencer::setParameter(long index, float value)
{
    if (index < 0 || index >= kNumParameters)
        return;
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    qkDSP::setParameter(index, value);
    applyParameter(index, getParameter(index));
}

void PolyStepSequencer::applyParameter(long index, float value)
{
    const bool running = m_playing.load(std::memory_order_acquire);
    if (index >= kLoopStart1 && index < kSolo1) {
        const bool end = index >= kLoopEnd1;
        const int p = static_cast<int>(index - (end ? kLoopEnd1 : kLoopStart1));
        const auto pi = static_cast<std::size_t>(p);
        const float beat = static_cast<float>(typeInt(index, value) - 1);
        float& slot = end ? m_loopEndBeat[pi] : m_loopStartBeat[pi];
        if (slot != beat) {
            slot = beat;
            loopRecalculation(p);
            if (running && p == m_playPattern.load(std::memory_order_relaxed))
                requestRealign();
        }
        m_displayRedraw.store(true);
        return;
    }
    if (index >= kSolo1 && index < kDummy1) {
        recalcLaneMuteState();
        if (running)
            requestRealign();
        notifyData(qkFourCC("lnct"));
        return;
    }
    if (index >= kRandParamReorder && index <= kRandParamFlm) {
        m_variationSwitches[static_cast<std::size_t>(index - kRandParamReorder)] = value > 0.5f;
        return;
    }
    switch (index) {
    case kActive:
        m_activeFlag.store(value > 0.5f);
        break;
    case kLatch: {
        const bool on = value > 0.5f;
        const bool was = m_latch.exchange(on);
        if (was && !on && running) {
            if (m_heldCount.load() == 0)
                m_stopPending.store(true, std::memory_order_release);
            m_autoLatched.store(false);
        }
        recalcLatchState();
        break;
    }
    case kIntensity:
        m_intensity.store((value * 200.0f - 100.0f) * 0.01f);
        break;
    case kComplexity: {
        const float x = value > 0.0f ? (value + 0.2f) * 0.8333333f : value;
        const float r = 1.0f - x;
        m_simplify.store(1.0f - r * r * r);
        m_displayRedraw.store(true);
        break;
    }
    case kGrooveMode: {
        const int mode = typeInt(index, value);
        static constexpr float kSwing[8] = { 0.0f, 0.125f, 0.25f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f };
        m_grooveMode.store(mode);
        m_swingLength.store(kSwing[std::clamp(mode, 0, 7)]);
        m_grooveStale.store(true);
        break;
    }
    case kGrooveDepth:
        m_grooveDepth.store(value);
        m_grooveStale.store(true);
        break;
    case kMicroTimingDepth:
        m_timingDepth.store(value);
        break;
    case kSpeed: {
        static constexpr float kFactors[5] = { 4.0f, 2.0f, 1.0f, 0.5f, 0.25f };
        const int choice = typeInt(index, value);
        const float factor = choice >= 0 && choice < 5 ? kFactors[choice] : 1.0f;
        const float was = m_speedSetting.exchange(factor);
        if (was != factor && running)
            m_resyncPending.store(true, std::memory_order_release);
        break;
    }
    case kSync:
        m_syncMode.store(typeInt(index, value));
        break;
    case kFlamDistance:
        m_flamDistanceMs = PI()[index].type->value2float(value);
        break;
    case kFlamBalance:
        m_flamBalance = (value - 0.5f) * 1.8f;
        break;
    case kRollSpeed:
    case kRollDecay: {
        static constexpr float kRollSteps[7] = { 0.0625f, 0.083333f, 0.09375f, 0.125f, 0.166667f, 0.1875f, 0.25f };
        m_rollStep = kRollSteps[std::clamp(typeInt(kRollSpeed, getParameter(kRollSpeed)), 0, 6)];
        const float decay = getParameter(kRollDecay);
        const float tempo = m_tempoShown.load() > 0.0f ? m_tempoShown.load() : 120.0f;
        m_rollDecayFactor = decay >= 1.0f
            ? 1.0f
            : std::exp(-0.1f / (tempo / m_rollStep * 0.25f / 60.0f) * std::exp(4.8f - 4.8f * decay));
        break;
    }
    case kViewPatt: {
        const int p = std::clamp(typeInt(index, value), 0, kPatterns - 1);
        m_editPattern.store(p);
        m_displayRedraw.store(true);
        if (!running && m_playPattern.exchange(p) != p)
            m_lnctFlag.store(true);
        break;
    }
    case kViewPage:
        m_viewPage = typeInt(index, value);
        m_displayRedraw.store(true);
        break;
    case kViewBar:
        m_viewBar.store(typeInt(index, value));
        m_displayRedraw.store(true);
        break;
    case kKeyFollow:
        // Whatever its value: the edit pattern always follows the trigger notes (m_keyFollow stays on).
        break;
    case kPosFollow:
        m_posFollow.store(value > 0.5f);
        break;
    case kViewLane:
        m_viewLane = typeInt(index, value);
        m_displayRedraw.store(true);
        break;
    case kRandomMode:
        m_variationStrength = value > 0.5f ? 0.6f : 0.03f;
        m_variationDepth = value;
        break;
    case kNoteRange: {
        const int range = typeInt(index, value);
        m_noteRange.store(range);
        if (range != kTransposePattern)
            m_transposition.store(0.0f);
        // Whether every held note lies above the trigger range: the audio thread, which holds them, looks.
        if (range == kPlayPads && running && !m_latch.load() && !m_autoLatched.load())
            m_playPadsCheck.store(true, std::memory_order_release);
        break;
    }
    case kEditTool:
        m_editTool = typeInt(index, value);
        break;
    default:
        break; // stored only: humanize, roll humanize, the dummies and the data entries
    }
}

void PolyStepSequencer::resetNonSaveableParams()
{
    for (const long index : { long { kViewBar }, long { kViewLane }, long { kViewPage }, long { kEditTool } })
        setParameter(index, PI()[index].defaultValue);
}

void PolyStepSequencer::setRQDInfo(int kind, int valueA, int valueB)
{
    m_displayMessage = { { kind, valueA, valueB } };
    notifyData(qkFourCC("smdt"));
}

void PolyStepSequencer::notifyData(long id)
{
    notifyObservers(qkObserver::kDataChanged, static_cast<int>(id), 0.0f, nullptr, 0);
}

// --- lane state ---------------------------------------------------------------------------------

bool PolyStepSequencer::loopHasLength(float start, float end) noexcept
{
    return std::isfinite(start) && std::isfinite(end) && start >= 0.0f && end > start && end - start <= 16.0f;
}

void PolyStepSequencer::recalcLoop(DrumPatt& patt, float startBeat, float endBeat) noexcept
{
    patt.length = endBeat - startBeat;
    for (DrumPattLane& lane : patt.lanes) {
        if (!(lane.stepLength == kStraightStep || lane.stepLength == kTripletStep))
            lane.stepLength = kStraightStep;
        lane.loopStart = stepIndexOf(startBeat, lane.stepLength);
        lane.loopEnd = stepIndexOf(endBeat, lane.stepLength);
        lane.stepCount = lane.loopEnd - lane.loopStart;
    }
}

void PolyStepSequencer::loopRecalculation(int pattern) noexcept
{
    const auto p = clampPattern(pattern);
    touch(pattern);
    recalcLoop(m_patterns[p], m_loopStartBeat[p], m_loopEndBeat[p]);
    if (!loopHasLength(m_loopStartBeat[p], m_loopEndBeat[p]) && m_playing.load(std::memory_order_acquire)
        && static_cast<std::size_t>(m_playPattern.load()) == p)
        m_stopPending.store(true, std::memory_order_release);
}

void PolyStepSequencer::calcLaneAtrributes(int pattern, int lane) noexcept
{
    (void)lane;
    loopRecalculation(pattern);
}

void PolyStepSequencer::recalcLaneMuteState() noexcept
{
    bool anySolo = false;
    for (int l = 0; l < kLanes; ++l)
        anySolo = anySolo || getParameter(kSolo1 + l) > 0.5f;
    for (int l = 0; l < kLanes; ++l) {
        const bool solo = getParameter(kSolo1 + l) > 0.5f;
        const bool mute = getParameter(kMute1 + l) > 0.5f;
        int state = mute ? 2 : 0;
        if (anySolo)
            state = solo ? (mute ? 4 : 1) : (mute ? 2 : 3);
        m_laneMuteState[static_cast<std::size_t>(l)].store(state, std::memory_order_relaxed);
    }
}

void PolyStepSequencer::recalcLatchState() noexcept
{
    m_latchState.store(m_latch.load() ? 2 : (m_autoLatched.load() ? 1 : 0));
    m_tranFlag.store(true);
}

float PolyStepSequencer::stepImportance(int step, int velocity, float stepLength) noexcept
{
    const int s = step < 0 ? 0 : step;
    const float w = stepLength == kStraightStep ? kStraightWeights[s % 32] : kTripletWeights[s % 24];
    const float u = static_cast<float>(velocity) / 127.0f;
    const float product = static_cast<float>(s) * (u * w);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &product, sizeof bits);
    const auto j = static_cast<float>((bits >> 8) & 0xFFu);
    return ((u + w) + j * 0.3f / 255.0f) * 0.43477f;
}

void PolyStepSequencer::calcLaneAveStepImportance(int pattern, int lane) noexcept
{
    touch(pattern);
    DrumPatt& patt = m_patterns[clampPattern(pattern)];
    const int first = lane < 0 ? 0 : lane % kLanes;
    const int end = lane < 0 ? kLanes : first + 1;
    for (int l = first; l < end; ++l) {
        const DrumPattLane& ln = patt.lanes[static_cast<std::size_t>(l)];
        const int start = std::clamp(ln.loopStart, 0, kSteps);
        const int stop = std::clamp(ln.loopEnd, start, kSteps);
        float sum = 0.0f;
        int n = 0;
        std::array<float, kSteps> values {};
        if (ln.active) {
            for (int i = start; i < stop; ++i) {
                const DrumPattStep& s = ln.steps[static_cast<std::size_t>(i)];
                if (!s.hasNote())
                    continue;
                values[static_cast<std::size_t>(n)] = stepImportance(i, s.velocity, ln.stepLength);
                sum += values[static_cast<std::size_t>(n)];
                ++n;
            }
        }
        if (n == 0) {
            patt.aveImportance[static_cast<std::size_t>(l)] = 0.5f;
            continue;
        }
        const float mean = sum / static_cast<float>(n);
        float squares = 0.0f;
        for (int k = 0; k < n; ++k) {
            const float d = values[static_cast<std::size_t>(k)] - mean;
            squares += d * d;
        }
        patt.aveImportance[static_cast<std::size_t>(l)] = mean + 0.5f * std::sqrt(squares / static_cast<float>(n));
    }
}

void PolyStepSequencer::cleanUpTiming(int pattern) noexcept
{
    const int first = pattern < 0 ? 0 : static_cast<int>(clampPattern(pattern));
    const int end = pattern < 0 ? kPatterns : first + 1;
    for (int p = first; p < end; ++p) {
        touch(p);
        for (DrumPattLane& lane : m_patterns[static_cast<std::size_t>(p)].lanes) {
            if (!lane.active)
                continue;
            for (int i = 0; i < kSteps; ++i) {
                DrumPattStep& s = lane.steps[static_cast<std::size_t>(i)];
                if (i % 2 == 1 && s.hasNote()) {
                    const float x = static_cast<float>(i) + s.timing;
                    const float f = x - std::floor(x);
                    const int target = f > 0.5f ? i - 1 : i + 1;
                    if (target >= 0 && target < kSteps && !lane.steps[static_cast<std::size_t>(target)].hasNote()) {
                        lane.steps[static_cast<std::size_t>(target)] = s;
                        lane.steps[static_cast<std::size_t>(target)].timing = 0.0f;
                        s = kDefaultStep;
                    }
                }
                s.timing = 0.0f;
            }
            lane.subStepsUsed = 0;
            for (int i = 1; i < kSteps; i += 2)
                lane.subStepsUsed = lane.subStepsUsed || lane.steps[static_cast<std::size_t>(i)].hasNote() ? 1 : 0;
        }
    }
}

bool PolyStepSequencer::getLaneActive(int lane) const noexcept
{
    const DrumPattLane& ln = m_patterns[clampPattern(editPattern())].lanes[static_cast<std::size_t>(lane % kLanes)];
    return std::any_of(ln.steps.begin(), ln.steps.end(), [](const DrumPattStep& s) { return s.hasNote(); });
}

float PolyStepSequencer::getVelocity(float velocity) const noexcept
{
    const float i = intensity();
    return velocity + (i < 0.0f ? velocity : 127.0f - velocity) * i;
}

int PolyStepSequencer::betterAsTriplet(float x) noexcept
{
    const float half = std::trunc(2.0f * x + 0.5f) * 0.5f;
    if (std::fabs(x - half) < 0.1f)
        return 0;
    const float triplet = std::trunc((x + 0.083333336f) / kTripletStep) * kTripletStep;
    const float straight = std::trunc((x + 0.0625f) * 8.0f) * 0.125f;
    return std::fabs(x - triplet) < std::fabs(x - straight) ? 1 : -1;
}

void PolyStepSequencer::recalcCADstate() noexcept
{
    // Audio thread: playback's copy of the playing pattern.
    std::array<std::array<int, 32>, 5> grid {};
    const DrumPatt& patt = m_live[clampPattern(playPattern())];
    for (int l = 0; l < 5; ++l) {
        const DrumPattLane& lane = patt.lanes[static_cast<std::size_t>(l)];
        const bool straight = lane.straight();
        const int last = straight ? kSteps : 96;
        const int per = straight ? 4 : 3;
        for (int i = 0; i < last; ++i) {
            if (lane.steps[static_cast<std::size_t>(i)].hasNote())
                grid[static_cast<std::size_t>(l)][static_cast<std::size_t>(i / per)] = 2;
        }
    }
    for (std::size_t r = 0; r < grid.size(); ++r) {
        for (std::size_t c = 0; c < grid[r].size(); ++c)
            m_cadGrid[r][c].store(grid[r][c], std::memory_order_relaxed);
    }
}

int PolyStepSequencer::cadCell(int lane, int cell) const noexcept
{
    if (lane < 0 || lane >= 5 || cell < 0 || cell >= 32)
        return 0;
    return m_cadGrid[static_cast<std::size_t>(lane)][static_cast<std::size_t>(cell)].load(std::memory_order_relaxed);
}

void PolyStepSequencer::checkLaneActivity(int first, int end, int previous) noexcept
{
    const int e = editPattern();
    touch(e);
    DrumPatt& patt = m_patterns[clampPattern(e)];
    bool realign = false;
    for (int l = std::max(first, 0); l < std::min(end, kLanes); ++l) {
        DrumPattLane& lane = patt.lanes[static_cast<std::size_t>(l)];
        const int was = previous >= 0 ? previous : lane.active;
        const bool now
            = std::any_of(lane.steps.begin(), lane.steps.end(), [](const DrumPattStep& s) { return s.hasNote(); });
        lane.active = now ? 1 : 0;
        if (was == 0 && now && m_playing.load(std::memory_order_acquire)) {
            const auto p = clampPattern(e);
            patt.length = m_loopEndBeat[p] - m_loopStartBeat[p];
            lane.loopStart = stepIndexOf(m_loopStartBeat[p], lane.stepLength);
            lane.loopEnd = stepIndexOf(m_loopEndBeat[p], lane.stepLength);
            lane.stepCount = lane.loopEnd - lane.loopStart;
            realign = true;
        }
    }
    // The lane starts at the current position at the next block.
    if (realign)
        requestRealign();
}

// --- idle ---------------------------------------------------------------------------------------

void PolyStepSequencer::idle()
{
    if (m_displayRedraw.exchange(false))
        recalcGuiDisplay();
    if (m_viewResetRequest.exchange(false))
        resetNonSaveableParams();
    for (const long id : { qkFourCC("dpch"), qkFourCC("tran"), qkFourCC("lnct") }) {
        std::atomic<bool>& flag
            = id == qkFourCC("dpch") ? m_dpchFlag : (id == qkFourCC("tran") ? m_tranFlag : m_lnctFlag);
        if (flag.exchange(false))
            notifyData(id);
    }
    drainLog();
    ZqMidiPartArp::idle();
}

void PolyStepSequencer::log(int kind, int a, int b) noexcept
{
    const int head = m_logHead.load(std::memory_order_relaxed);
    const int next = (head + 1) % kLogEntries;
    if (next == m_logTail.load(std::memory_order_acquire)) {
        m_logDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_logRing[static_cast<std::size_t>(head)] = LogEntry { kind, a, b };
    m_logHead.store(next, std::memory_order_release);
}

void PolyStepSequencer::drainLog()
{
    int tail = m_logTail.load(std::memory_order_relaxed);
    while (tail != m_logHead.load(std::memory_order_acquire)) {
        const LogEntry entry = m_logRing[static_cast<std::size_t>(tail)];
        if (entry.kind == 1)
            ZqLOG(0x80, "DrumSeq: double trigger detected and blocked [ patt %d, lane %d ]", entry.a, entry.b);
        else if (entry.kind == 2)
            ZqLOG(0x80, "DrumSeq: pattern %d has a loop without length; it does not play", entry.a + 1);
        tail = (tail + 1) % kLogEntries;
        m_logTail.store(tail, std::memory_order_release);
    }
}
