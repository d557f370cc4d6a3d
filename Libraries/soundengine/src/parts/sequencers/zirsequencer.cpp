// The sequencer's pattern store, parameters, data blocks, control queue and
// idle reporting. Playback is in zirsequencerplayback.cpp, the loop render
// in zirsequencerrender.cpp.
#include "soundengine/parts/sequencers/zirsequencer.h"

#include "soundengine/framework/zqfile.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqutils.h"
#include "zirsequencerjob.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

namespace
{

constexpr int kParameterFlagsTransport = 2;
constexpr int kParameterFlagsInternal = 3;

int choiceIndex(float value, int items) noexcept
{
    const int index = static_cast<int>(value * static_cast<float>(items - 1) + 0.5f);
    return std::clamp(index, 0, items - 1);
}

struct ParameterTypes {
    qkParameterTypeOnOff onOff;
    qkParameterTypeString patterns { "Pattern 1|Pattern 2|Pattern 3|Pattern 4|Pattern 5|Pattern 6|Pattern 7|Pattern 8",
        -1 };
    qkParameterTypeString bars { "1|2|3|4", -1 };
    qkParameterTypeInt step { 0, 127 };
    qkParameterTypeString pending { "None|1|2|3|4|5|6|7|8", -1 };
    qkParameterTypeString triggerMode { "Toggle|Hold", -1 };
    qkParameterTypePercent percent { "%.0f" };
    qkParameterTypeString speed { "Half|Normal|Double", -1 };
    qkParameterTypeString velocityResolution { "Off|3-Stage|Full", -1 };
    qkParameterTypeString changeQuant { "Beat|Bar", -1 };
    qkParameterTypeFloat tolerance { 0.0f, 50.0f, " ", "" };
    qkParameterTypeString straight { "1/32|1/16|1/8|1/4", -1 };
    qkParameterTypeString triplets { "1/16T|1/8T|1/4", -1 };
    qkParameterTypeInt repeat { 0, 127 };
    qkParameterTypeString steps { "1 Bar|2 Bars|4 Bars|1 Bar T|2 Bars T|4 Bars T", -1 };
};

const ParameterTypes& types()
{
    static const ParameterTypes instance;
    return instance;
}

// The texts of the eight-fold rows, kept for the program's life.
struct RowTexts {
    std::array<std::array<std::string, 8>, 16> texts;
    const char* at(int group, int n) const
    {
        return texts[static_cast<std::size_t>(group)][static_cast<std::size_t>(n)].c_str();
    }
};

const RowTexts& rowTexts()
{
    static const RowTexts instance = [] {
        RowTexts t;
        for (int n = 0; n < 8; ++n) {
            const std::string k = std::to_string(n + 1);
            const auto i = static_cast<std::size_t>(n);
            t.texts[0][i] = "Solo" + k;
            t.texts[1][i] = "Solo " + k;
            t.texts[2][i] = "Mute" + k;
            t.texts[3][i] = "Mute " + k;
            t.texts[4][i] = "Repeat" + k;
            t.texts[5][i] = "Repeat " + k;
            t.texts[6][i] = "DeleteWhileRepeat" + k;
            t.texts[7][i] = "DeleteWhileRepeat " + k;
            t.texts[8][i] = "Steps" + k;
            t.texts[9][i] = "Pattern " + k + " Steps";
            t.texts[10][i] = "PatternHasSteps" + k;
            t.texts[11][i] = "Pattern " + k + " Has Steps";
            t.texts[12][i] = "Playing" + k;
            t.texts[13][i] = "Pad " + k + " Playing";
        }
        return t;
    }();
    return instance;
}

std::array<qkParameterInfo, ZIRSequencer::kNumParameters> buildTable()
{
    const ParameterTypes& t = types();
    const RowTexts& r = rowTexts();
    std::array<qkParameterInfo, ZIRSequencer::kNumParameters> table {};
    int i = 0;
    const auto row = [&](const char* name, const char* label, const qkParameterType* type, float value, int flags) {
        table[static_cast<std::size_t>(i)] = qkParameterInfo(i, name, 0, value, label, type, nullptr, flags);
        ++i;
    };
    const int transport = kParameterFlagsTransport;
    row("Play", "Play", &t.onOff, 0.0f, transport);
    row("StopQuantized", "StopQuantized", &t.onOff, 0.0f, transport);
    row("Record", "Record", &t.onOff, 0.0f, transport);
    row("CurrentPattern", "CurrentPattern", &t.patterns, 0.0f, transport);
    row("CurrentBar", "CurrentBar", &t.bars, 0.0f, transport);
    row("CurrentStep", "CurrentStep", &t.step, 0.0f, transport);
    row("PendingPattern", "PendingPattern", &t.pending, 0.0f, transport);
    row("PatternTriggerMode", "PatternTriggerMode", &t.triggerMode, 0.0f, transport);
    row("GrooveDepth", "Groove", &t.percent, 0.0f, 0);
    row("Speed", "Speed", &t.speed, 0.5f, transport);
    row("Dynamics", "Dynamics", &t.percent, 0.5f, 0);
    row("VeloRes", "Velocity Resolution", &t.velocityResolution, 0.5f, 0);
    row("PatternChangeQuant", "Pattern Change Quant", &t.changeQuant, 1.0f, 0);
    row("QuantizedOneShots", "Quantize Live Triggers", &t.onOff, 1.0f, 0);
    row("QuantizeLatenessTolerance", "Quantize Lateness Tolerance", &t.tolerance, 0.5f, 0);
    row("EditAndRecordingResoStraight", "Resolution Straight", &t.straight, 0.34f, 0);
    row("EditAndRecordingResoTriplets", "Resolution Triplets", &t.triplets, 0.5f, 0);
    const std::pair<int, const qkParameterType*> groups[] = { { 0, &t.onOff }, { 2, &t.onOff }, { 4, &t.repeat },
        { 6, &t.repeat }, { 8, &t.steps }, { 10, &t.onOff }, { 12, &t.onOff } };
    for (const auto& [group, type] : groups) {
        for (int n = 0; n < 8; ++n)
            row(r.at(group, n), r.at(group + 1, n), type, 0.0f, 0);
    }
    row("NoteOffResponse", "NoteOff Response ", &t.onOff, 0.0f, kParameterFlagsInternal);
    row("RenderProgress", "RenderProgress", &t.percent, 0.0f, kParameterFlagsInternal);
    return table;
}

bool isLaneId(long id) noexcept
{
    return id >= ZIRSequencer::kLaneData && id < ZIRSequencer::kLaneData + 64;
}

// A text block: zero-terminated within `size`, at least 2 bytes.
bool readText(const void* data, long size, std::string& out)
{
    if (!data || size < 2)
        return false;
    const char* text = static_cast<const char*>(data);
    const void* end = std::memchr(text, 0, static_cast<std::size_t>(size));
    out.assign(
        text, end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : static_cast<std::size_t>(size));
    return true;
}

} // namespace

const qkParameterInfo* ZIRSequencer::PI()
{
    static const std::array<qkParameterInfo, kNumParameters> table = buildTable();
    return table.data();
}

ZIRSequencer::ZIRSequencer(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPartArp(parent, streamInfo)
{
    initPatts();
    m_edit = m_live;
    m_lanePosition.fill(-100.0);
    m_lastPlayedStep.fill(-1);
    m_nextStep.fill(0);
    m_doubleTrigger.setDoubleTriggerTime(0.05f);
    m_realtimeStreamInfo = streamInfo;
    initParams(PI(), kNumPublicParameters, kNumParameters);
    for (long index = 0; index < kNumParameters; ++index)
        applyParameter(index, getParameter(index));
    m_requestedPattern.store(-1);
    if (streamInfo)
        updateSpeedVariables();
}

ZIRSequencer::~ZIRSequencer()
{
    // The job drives this part: it stops and is joined before anything goes.
    stopOfflineRender();
    m_job.reset();
}

void ZIRSequencer::stopOfflineRender()
{
    // Idle thread, as the start and the release: the job stays until idle() releases it.
    if (m_job)
        m_job->stop();
}

void ZIRSequencer::setPathHandler(std::unique_ptr<ZqPathHandler> handler)
{
    m_pathHandler = std::move(handler);
}

// --- the pattern store --------------------------------------------------------------------------

void ZIRSequencer::initPattern(ZIRPatt& pattern) noexcept
{
    pattern = ZIRPatt {};
}

void ZIRSequencer::initPatts()
{
    for (ZIRPatt& pattern : m_live)
        initPattern(pattern);
}

void ZIRSequencer::makeDefaultPattern()
{
    ZqRandom random;
    {
        const std::lock_guard<std::mutex> lock(m_editMutex);
        for (ZIRPatt& pattern : m_edit) {
            for (ZIRPattLane& lane : pattern.lanes) {
                for (int k = 0; k < kSteps; k += 2) {
                    if (unipolarRandom(random) > 0.8f)
                        lane.steps[static_cast<std::size_t>(k)] = { 1, 100 };
                }
            }
        }
    }
    for (int p = 0; p < kPatterns; ++p) {
        for (int lane = 0; lane < kLanes; ++lane) {
            Edit edit;
            edit.op = EditOp::ReplaceLane;
            edit.pattern = static_cast<std::int8_t>(p);
            edit.lane = static_cast<std::int8_t>(lane);
            {
                const std::lock_guard<std::mutex> lock(m_editMutex);
                edit.data = m_edit[static_cast<std::size_t>(p)].lanes[static_cast<std::size_t>(lane)];
            }
            queueEdit(edit);
        }
    }
}

void ZIRSequencer::calcStepNum(ZIRPatt& pattern) noexcept
{
    const int beats = static_cast<int>(pattern.length + 0.1f);
    pattern.stepCount = beats * (pattern.triplet() ? 6 : 8);
}

void ZIRSequencer::copyBar(ZIRPatt& pattern, int fromBar, int toBar) noexcept
{
    const int bar = pattern.triplet() ? 24 : 32;
    if (fromBar < 0 || toBar < 0 || (std::max(fromBar, toBar) + 1) * bar > kSteps)
        return;
    for (ZIRPattLane& lane : pattern.lanes) {
        std::copy_n(lane.steps.begin() + fromBar * bar, bar, lane.steps.begin() + toBar * bar);
    }
}

void ZIRSequencer::copySteps(ZIRPatt& pattern, float oldLength, float newLength) noexcept
{
    if (newLength <= oldLength)
        return;
    const int newBars = static_cast<int>(newLength + 0.1f) / 4;
    if (static_cast<int>(oldLength + 0.1f) == 4) {
        for (int bar = 1; bar < newBars; ++bar)
            copyBar(pattern, 0, bar);
    } else if (static_cast<int>(oldLength + 0.1f) == 8) {
        copyBar(pattern, 0, 2);
        copyBar(pattern, 1, 3);
    }
}

void ZIRSequencer::applyLength(ZIRPatt& pattern, int choice, bool copyBars) noexcept
{
    const float oldLength = pattern.length;
    const int bars = choice % 3;
    pattern.length = bars == 0 ? 4.0f : bars == 1 ? 8.0f : 16.0f;
    pattern.stepLength = choice <= 2 ? 0.125f : 0.16666667f;
    calcStepNum(pattern);
    if (copyBars)
        copySteps(pattern, oldLength, pattern.length);
}

bool ZIRSequencer::laneHasSteps(const ZIRPatt& pattern, int lane) noexcept
{
    const ZIRPattLane& steps = pattern.lanes[static_cast<std::size_t>(lane)];
    const int count = std::min(pattern.stepCount, kSteps);
    for (int k = 0; k < count; ++k) {
        if (steps.steps[static_cast<std::size_t>(k)].flags & 1u)
            return true;
    }
    return false;
}

int ZIRSequencer::setPatternFlags(ZIRPatt& pattern, int lane) noexcept
{
    if (pattern.flags & 1u) {
        for (int l = 0; l < kLanes; ++l) {
            if (laneHasSteps(pattern, l))
                return -1;
        }
        pattern.flags &= ~1u;
        return 0;
    }
    for (int l = 0; l < kLanes; ++l) {
        if ((lane < 0 || l == lane) && laneHasSteps(pattern, l)) {
            pattern.flags |= 1u;
            return 1;
        }
    }
    return -1;
}

void ZIRSequencer::applyEdit(Patterns& patterns, const Edit& edit, std::uint64_t& touchedLanes) noexcept
{
    if (edit.pattern < 0 || edit.pattern >= kPatterns)
        return;
    ZIRPatt& pattern = patterns[static_cast<std::size_t>(edit.pattern)];
    const std::uint64_t allLanes = 0xFFull << (8 * edit.pattern);
    switch (edit.op) {
    case EditOp::ReplaceLane:
        if (edit.lane < 0 || edit.lane >= kLanes)
            return;
        pattern.lanes[static_cast<std::size_t>(edit.lane)] = edit.data;
        for (ZIRStep& step : pattern.lanes[static_cast<std::size_t>(edit.lane)].steps)
            step.flags &= ~2u;
        touchedLanes |= 1ull << (8 * edit.pattern + edit.lane);
        break;
    case EditOp::ClearPattern:
        for (ZIRPattLane& lane : pattern.lanes)
            lane = ZIRPattLane {};
        pattern.flags = 0;
        touchedLanes |= allLanes;
        break;
    case EditOp::ClearJustRecorded:
        for (ZIRPattLane& lane : pattern.lanes) {
            for (ZIRStep& step : lane.steps)
                step.flags &= ~2u;
        }
        touchedLanes |= allLanes;
        break;
    case EditOp::SetLength:
        applyLength(pattern, edit.choice, edit.copyBars);
        touchedLanes |= allLanes;
        break;
    }
}

void ZIRSequencer::queueEdit(const Edit& edit)
{
    const std::lock_guard<std::mutex> lock(m_editMutex);
    if (m_editCount < kMaxEdits)
        m_edits[static_cast<std::size_t>(m_editCount++)] = edit;
    else
        m_editOverflow = true; // the next exchange takes the whole copy instead
}

void ZIRSequencer::exchangePatterns() noexcept
{
    std::unique_lock<std::mutex> lock(m_editMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return; // the control side is editing: next block
    std::uint64_t touched = 0;
    if (m_editOverflow) {
        m_live = m_edit;
        m_editOverflow = false;
        m_editCount = 0;
        touched = ~0ull;
    }
    for (int i = 0; i < m_editCount; ++i)
        applyEdit(m_live, m_edits[static_cast<std::size_t>(i)], touched);
    m_editCount = 0;
    for (int p = 0; p < kPatterns; ++p) {
        if ((touched >> (8 * p)) & 0xFFull)
            updateLiveFlags(p, -1);
    }
    // The lanes the audio side changed (and the edits just applied) go back
    // to the control side's copy, with their pattern's length and flags.
    const std::uint64_t back = m_liveChanged | touched;
    for (int p = 0; p < kPatterns; ++p) {
        const std::uint64_t lanes = (back >> (8 * p)) & 0xFFull;
        if (!lanes)
            continue;
        ZIRPatt& edit = m_edit[static_cast<std::size_t>(p)];
        const ZIRPatt& live = m_live[static_cast<std::size_t>(p)];
        edit.length = live.length;
        edit.flags = live.flags;
        edit.stepLength = live.stepLength;
        edit.stepCount = live.stepCount;
        for (int lane = 0; lane < kLanes; ++lane) {
            if (lanes & (1ull << lane))
                edit.lanes[static_cast<std::size_t>(lane)] = live.lanes[static_cast<std::size_t>(lane)];
        }
    }
    m_liveChanged = 0;
}

void ZIRSequencer::updateLiveFlags(int pattern, int lane) noexcept
{
    const int changed = setPatternFlags(m_live[static_cast<std::size_t>(pattern)], lane);
    if (changed >= 0)
        changeParameterByItself(kPatternHasSteps1 + pattern, static_cast<float>(changed));
}

void ZIRSequencer::markLiveLane(int pattern, int lane, bool notify) noexcept
{
    const std::uint64_t bit = 1ull << (8 * pattern + lane);
    m_liveChanged |= bit;
    if (notify)
        m_laneDirty.fetch_or(bit, std::memory_order_acq_rel);
}

void ZIRSequencer::cleanJustRecorded(int lane) noexcept
{
    const int p = m_currentPattern.load();
    bool changed = false;
    for (ZIRStep& step : currentPatt().lanes[static_cast<std::size_t>(lane)].steps) {
        changed |= (step.flags & 2u) != 0;
        step.flags &= ~2u;
    }
    if (changed)
        markLiveLane(p, lane, false);
}

void ZIRSequencer::cleanJustRecordedPattern(int pattern) noexcept
{
    for (int lane = 0; lane < kLanes; ++lane) {
        bool changed = false;
        for (ZIRStep& step : m_live[static_cast<std::size_t>(pattern)].lanes[static_cast<std::size_t>(lane)].steps) {
            changed |= (step.flags & 2u) != 0;
            step.flags &= ~2u;
        }
        if (changed)
            markLiveLane(pattern, lane, false);
    }
}

// --- parameters ---------------------------------------------------------------------------------

int ZIRSequencer::laneStride(const ZIRPatt& pattern) const noexcept
{
    return pattern.triplet() ? m_tripletStride.load() : m_straightStride.load();
}

void ZIRSequencer::recomputeMuteStates() noexcept
{
    bool anySolo = false;
    for (int lane = 0; lane < kLanes; ++lane)
        anySolo |= getParameter(kSolo1 + lane) > 0.5f;
    for (int lane = 0; lane < kLanes; ++lane) {
        const bool solo = getParameter(kSolo1 + lane) > 0.5f;
        const bool mute = getParameter(kMute1 + lane) > 0.5f;
        int code;
        if (anySolo)
            code = solo ? (mute ? 4 : 1) : (mute ? 2 : 3);
        else
            code = mute ? 2 : 0;
        m_muteState[static_cast<std::size_t>(lane)].store(code);
    }
}

int ZIRSequencer::getVelocityCorrected(int velocity) const noexcept
{
    if (velocity == 0)
        return 0;
    switch (m_velocityResolution.load()) {
    case 2:
        return velocity;
    case 1:
        return velocity <= 42 ? 30 : velocity <= 85 ? 65 : 127;
    default:
        return 127;
    }
}

void ZIRSequencer::setParameter(long index, float value)
{
    if (index < 0 || index >= kNumParameters || !std::isfinite(value))
        return;
    if (index == kCurrentPattern) {
        // From outside: a request for the next block, stored without notice.
        storeParameter(index, value);
        applyParameter(index, getParameter(index));
        return;
    }
    storeParameter(index, value);
    applyParameter(index, getParameter(index));
    qkDSP::setParameter(index, getParameter(index));
}

void ZIRSequencer::applyParameter(long index, float value)
{
    const bool on = value > 0.5f;
    const auto lane = [index](long first) { return static_cast<std::size_t>(index - first); };
    if (index == kPlay) {
        if (on && !m_playing.load()) {
            const int requested = m_requestedPattern.load();
            m_startRequest.store(requested >= 0 ? requested : m_currentPattern.load());
        }
        if (on)
            m_heldNotes.allNotesOff();
        else if (m_playing.load())
            m_stopRequest.store(true);
    } else if (index == kStopQuantized) {
        if (on && m_playing.load()) {
            m_pendingPattern.store(-1);
            m_countdown.store(m_countdownLength.load());
        }
    } else if (index == kRecord) {
        m_recording.store(on);
        const int p = m_currentPattern.load();
        Edit edit;
        edit.op = EditOp::ClearJustRecorded;
        edit.pattern = static_cast<std::int8_t>(p);
        {
            const std::lock_guard<std::mutex> lock(m_editMutex);
            std::uint64_t touched = 0;
            applyEdit(m_edit, edit, touched);
        }
        queueEdit(edit);
    } else if (index == kCurrentPattern) {
        m_requestedPattern.store(choiceIndex(value, kPatterns));
    } else if (index == kPatternTriggerMode) {
        if (m_playing.load() && m_heldNotes.count() == 0)
            m_stopRequest.store(true);
    } else if (index == kGrooveDepth) {
        m_swing.store(value);
    } else if (index == kSpeed) {
        const int speed = choiceIndex(value, 3);
        const float factors[] = { 0.5f, 1.0f, 2.0f };
        const float windows[] = { 0.02f, 0.01f, 0.005f };
        m_doubleTriggerWindow.store(windows[speed]);
        if (m_speedFactor.exchange(factors[speed]) != factors[speed])
            m_resyncRequest.store(true);
    } else if (index == kDynamics) {
        m_dynamics.store(value);
    } else if (index == kVeloRes) {
        m_velocityResolution.store(choiceIndex(value, 3));
    } else if (index == kPatternChangeQuant) {
        const bool beat = choiceIndex(value, 2) == 0;
        m_syncMode.store(beat ? 1 : 0);
        m_countdownLength.store(beat ? 1 : 2);
    } else if (index == kQuantizedOneShots) {
        m_quantiseLive.store(on);
    } else if (index == kQuantizeLatenessTolerance) {
        m_latenessTolerance.store(50.0f * value + 0.01f);
    } else if (index == kResoStraight) {
        const int strides[] = { 1, 2, 4, 8 };
        m_straightStride.store(strides[choiceIndex(value, 4)]);
    } else if (index == kResoTriplets) {
        const int strides[] = { 1, 2, 6 };
        m_tripletStride.store(strides[choiceIndex(value, 3)]);
    } else if (index >= kSolo1 && index < kSolo1 + kLanes) {
        recomputeMuteStates();
    } else if (index >= kMute1 && index < kMute1 + kLanes) {
        recomputeMuteStates();
        m_resyncRequest.store(true);
    } else if (index >= kRepeat1 && index < kRepeat1 + kLanes) {
        const int integer = static_cast<int>(value * 127.0f + 0.5f);
        m_repeatVelocity[lane(kRepeat1)].store(integer == 0 ? 0 : getVelocityCorrected(integer));
        m_resyncRequest.store(true);
    } else if (index >= kDeleteWhileRepeat1 && index < kDeleteWhileRepeat1 + kLanes) {
        m_deleteWhileHeld[lane(kDeleteWhileRepeat1)].store(on);
    } else if (index >= kSteps1 && index < kSteps1 + kPatterns) {
        const int p = static_cast<int>(index - kSteps1);
        Edit edit;
        edit.op = EditOp::SetLength;
        edit.pattern = static_cast<std::int8_t>(p);
        edit.choice = static_cast<std::int8_t>(choiceIndex(value, 6));
        edit.copyBars = m_copyBarsOnLengthen.load();
        int flagChange = -1;
        int stepCount = 0;
        {
            const std::lock_guard<std::mutex> lock(m_editMutex);
            std::uint64_t touched = 0;
            applyEdit(m_edit, edit, touched);
            flagChange = setPatternFlags(m_edit[static_cast<std::size_t>(p)], -1);
            stepCount = m_edit[static_cast<std::size_t>(p)].stepCount;
        }
        queueEdit(edit);
        if (edit.copyBars && p == m_currentPattern.load()) {
            m_resyncRequest.store(true);
            if (!m_playing.load() && m_currentStep.load() >= stepCount) {
                m_currentStep.store(0);
                m_currentBar.store(0);
            }
        }
        if (flagChange >= 0)
            setParameter(kPatternHasSteps1 + p, static_cast<float>(flagChange));
    } else if (index == kNoteOffResponse) {
        m_noteOffResponse.store(on);
    }
}

// --- data blocks --------------------------------------------------------------------------------

bool ZIRSequencer::setData(long id, const void* data, long size)
{
    if (isLaneId(id)) {
        if (!data || size != kLaneBytes)
            return true;
        const int p = static_cast<int>((id - kLaneData) / 8);
        const int lane = static_cast<int>((id - kLaneData) % 8);
        Edit edit;
        edit.op = EditOp::ReplaceLane;
        edit.pattern = static_cast<std::int8_t>(p);
        edit.lane = static_cast<std::int8_t>(lane);
        std::memcpy(&edit.data, data, kLaneBytes);
        int flagChange = -1;
        {
            const std::lock_guard<std::mutex> lock(m_editMutex);
            std::uint64_t touched = 0;
            applyEdit(m_edit, edit, touched);
            flagChange = setPatternFlags(m_edit[static_cast<std::size_t>(p)], lane);
        }
        queueEdit(edit);
        if (flagChange >= 0)
            setParameter(kPatternHasSteps1 + p, static_cast<float>(flagChange));
        return true;
    }
    switch (id) {
    case kClearPattern: {
        std::int32_t p = -1;
        if (!data || size != 4)
            return true;
        std::memcpy(&p, data, 4);
        if (p < 0 || p >= kPatterns)
            return true;
        Edit edit;
        edit.op = EditOp::ClearPattern;
        edit.pattern = static_cast<std::int8_t>(p);
        {
            const std::lock_guard<std::mutex> lock(m_editMutex);
            std::uint64_t touched = 0;
            applyEdit(m_edit, edit, touched);
        }
        queueEdit(edit);
        m_laneDirty.fetch_or(0xFFull << (8 * p), std::memory_order_acq_rel);
        setParameter(kPatternHasSteps1 + p, 0.0f);
        return true;
    }
    case kCopyBarsOnLengthen:
    case kFreezeBarReport:
    case kOfflineOnly: {
        if (!data || size != 1)
            return true;
        const bool flag = *static_cast<const unsigned char*>(data) != 0;
        if (id == kCopyBarsOnLengthen)
            m_copyBarsOnLengthen.store(flag);
        else if (id == kFreezeBarReport)
            m_freezeBarReport.store(flag);
        else
            m_offlineOnly.store(flag);
        return true;
    }
    case kRenderPattern: {
        std::int32_t p = -1;
        if (data && size == 4)
            std::memcpy(&p, data, 4);
        if (p >= 0 && p < kPatterns)
            (void)startOfflineRender(p);
        return true;
    }
    case kKitName: {
        std::string text;
        if (readText(data, size, text)) {
            const std::lock_guard<std::mutex> lock(m_textMutex);
            m_kitName = text;
        }
        return true;
    }
    case kRenderedPath: {
        std::string text;
        const bool has = readText(data, size, text);
        {
            const std::lock_guard<std::mutex> lock(m_textMutex);
            m_renderedPath = has ? text : std::string();
        }
        notifyObservers(qkObserver::kDataChanged, kRenderedPath, 0.0f, nullptr, 0);
        return true;
    }
    case kStopRequest:
        m_stopRequest.store(true);
        return true;
    default:
        break;
    }
    if (id >= kPatternName && id < kPatternName + kPatterns) {
        std::string text;
        if (readText(data, size, text)) {
            const std::lock_guard<std::mutex> lock(m_textMutex);
            m_patternNames[static_cast<std::size_t>(id - kPatternName)] = text;
        }
        return true;
    }
    return ZqMidiPartArp::setData(id, data, size);
}

const char* ZIRSequencer::getData(long id, long& size)
{
    size = 0;
    if (isLaneId(id)) {
        const int p = static_cast<int>((id - kLaneData) / 8);
        const int lane = static_cast<int>((id - kLaneData) % 8);
        {
            const std::lock_guard<std::mutex> lock(m_editMutex);
            m_laneAnswer = m_edit[static_cast<std::size_t>(p)].lanes[static_cast<std::size_t>(lane)];
        }
        size = kLaneBytes;
        return reinterpret_cast<const char*>(&m_laneAnswer);
    }
    switch (id) {
    case kLaneMuteStates:
        for (int lane = 0; lane < kLanes; ++lane)
            m_muteAnswer[static_cast<std::size_t>(lane)] = m_muteState[static_cast<std::size_t>(lane)].load();
        size = sizeof(m_muteAnswer);
        return reinterpret_cast<const char*>(m_muteAnswer.data());
    case kLaneHits: {
        // One exchange: a hit between the read and the clear is never lost.
        const std::uint32_t hits = m_laneHits.exchange(0, std::memory_order_acq_rel);
        for (int lane = 0; lane < kLanes; ++lane)
            m_hitsAnswer[static_cast<std::size_t>(lane)] = (hits >> lane) & 1u;
        size = kLanes;
        return reinterpret_cast<const char*>(m_hitsAnswer.data());
    }
    case kRenderIdle:
        m_byteAnswer = m_renderState.load() == 0 ? 1 : 0;
        size = 1;
        return reinterpret_cast<const char*>(&m_byteAnswer);
    case kRenderedPath: {
        const std::lock_guard<std::mutex> lock(m_textMutex);
        if (m_renderedPath.empty())
            return nullptr;
        m_pathAnswer = m_renderedPath;
        size = static_cast<long>(m_pathAnswer.size()) + 1;
        return m_pathAnswer.c_str();
    }
    case kRenderTempo:
        m_floatAnswer = m_renderTempo.load();
        size = 4;
        return reinterpret_cast<const char*>(&m_floatAnswer);
    case kPlayPosition: {
        float position = 0.0f;
        if (m_playing.load()) {
            position = m_playPosition.load();
            if (position < -10.0f)
                position = 0.0f;
            else if (position < 0.0f)
                position += m_live[static_cast<std::size_t>(m_currentPattern.load())].length;
        }
        m_floatAnswer = position;
        size = 4;
        return reinterpret_cast<const char*>(&m_floatAnswer);
    }
    case kPendingPlay:
        m_byteAnswer = !m_playing.load() && (m_startRequest.load() >= 0 || m_pendingPattern.load() >= 0) ? 1 : 0;
        size = 1;
        return reinterpret_cast<const char*>(&m_byteAnswer);
    case kPlayingFlag:
        m_byteAnswer = m_playing.load() ? 1 : 0;
        size = 1;
        return reinterpret_cast<const char*>(&m_byteAnswer);
    default:
        return nullptr;
    }
}

// --- control input ------------------------------------------------------------------------------

long ZIRSequencer::midi(const unsigned char* message)
{
    addToMIDIBuffer(message);
    return 1;
}

bool ZIRSequencer::midi(const qkMidiMessage& message)
{
    addToMIDIBuffer(message.data());
    return true;
}

bool ZIRSequencer::midiMessage(const unsigned char* message, int) noexcept
{
    addToMIDIBuffer(message);
    return true;
}

void ZIRSequencer::addToMIDIBuffer(const unsigned char* message)
{
    if (!message)
        return;
    const unsigned char status = message[0];
    // Notes of the pattern and drum pads, and the all-off controllers.
    const bool note = (status | 0x10) == 0x90;
    const bool allOff = (status & 0xF0) == 0xB0 && (message[1] == 120 || message[1] == 123);
    if (!note && !allOff)
        return;
    const bool queued
        = m_queue.tryPush([message](std::array<unsigned char, 4>& slot) { std::memcpy(slot.data(), message, 4); });
    if (!queued)
        m_queueDropped.fetch_add(1, std::memory_order_relaxed);
}

void ZIRSequencer::processMIDIBuf() noexcept
{
    if (m_queueDraining.test_and_set(std::memory_order_acquire))
        return; // a reset is clearing the queue: the messages wait one block
    // Only what was queued when the drain began: a message the drain itself queues waits a block.
    for (std::size_t left = m_queue.capacity(); left > 0; --left) {
        if (!m_queue.tryPop([this](const std::array<unsigned char, 4>& slot) { midiControl(slot.data()); }))
            break;
    }
    m_queueDraining.clear(std::memory_order_release);
}

void ZIRSequencer::clearMIDIBuf()
{
    // The control side may wait here; the render never does.
    while (m_queueDraining.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
    while (m_queue.tryPop([](const std::array<unsigned char, 4>&) {})) { }
    m_queueDraining.clear(std::memory_order_release);
}

// --- idle ---------------------------------------------------------------------------------------

void ZIRSequencer::idle()
{
    const int bar = m_currentBar.load();
    if (bar != m_reportedBar && !m_freezeBarReport.load()) {
        setParameter(kCurrentBar, static_cast<float>(bar) * 0.33333334f);
        m_reportedBar = bar;
    }
    const int pending = m_pendingPattern.load();
    const int countdown = m_countdown.load();
    const int value = pending < 0 && (countdown == 1 || countdown == 2) ? 10 : pending + 1;
    if (m_reportPendingAgain.exchange(false))
        m_reportedPending = -2;
    if (value != m_reportedPending) {
        m_reportedPending = value;
        const int shown = value == 10 ? m_currentPattern.load() + 1 : value;
        setParameter(kPendingPattern, std::max(0.0f, static_cast<float>(shown) * 0.125f));
    }
    const int step = m_currentStep.load();
    if (step != m_reportedStep) {
        setParameter(kCurrentStep, static_cast<float>(step) * 0.007874016f);
        m_reportedStep = step;
    }
    const bool playing = m_playing.load();
    const int current = m_currentPattern.load();
    for (int n = 0; n < kPatterns; ++n) {
        const float on = playing && n == current ? 1.0f : 0.0f;
        if (getParameter(kPlaying1 + n) != on)
            setParameter(kPlaying1 + n, on);
    }
    if (observer()) {
        const std::uint64_t dirty = m_laneDirty.exchange(0, std::memory_order_acq_rel);
        for (int i = 0; i < 64; ++i) {
            if (dirty & (1ull << i))
                notifyObservers(qkObserver::kDataChanged, static_cast<int>(kLaneData + i), 0.0f, nullptr, 0);
        }
    }
    if (m_patternFlagsDirty.exchange(false)) {
        int changed = -1;
        {
            const std::lock_guard<std::mutex> lock(m_editMutex);
            changed = setPatternFlags(m_edit[static_cast<std::size_t>(current)], -1);
        }
        if (changed >= 0)
            setParameter(kPatternHasSteps1 + current, static_cast<float>(changed));
    }
    float progress = 0.0f;
    const int state = m_renderState.load();
    bool finished = false;
    if (state == 1 && m_job) {
        progress = m_job->getProgress();
    } else if (state == 2) {
        // The job's thread is joined here, on the idle thread.
        m_job.reset();
        m_renderState.store(0);
        progress = 1.0f;
        finished = true;
    }
    if (getParameter(kRenderProgress) != progress)
        setParameter(kRenderProgress, progress);
    drainLog();
    qkDSP::idle();
    // Last: a listener of the path may take this part apart.
    if (finished)
        publishFinishedRender();
}

void ZIRSequencer::log(int kind, int a, int b) noexcept
{
    const int head = m_logHead.load(std::memory_order_relaxed);
    const int next = (head + 1) % kLogEntries;
    if (next == m_logTail.load(std::memory_order_acquire)) {
        m_logDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_logRing[static_cast<std::size_t>(head)] = { kind, a, b };
    m_logHead.store(next, std::memory_order_release);
}

void ZIRSequencer::drainLog()
{
    int tail = m_logTail.load(std::memory_order_relaxed);
    const int head = m_logHead.load(std::memory_order_acquire);
    while (tail != head) {
        const LogEntry entry = m_logRing[static_cast<std::size_t>(tail)];
        if (entry.kind == 1)
            ZqLOG(0, "ERROR ZIR: TOO MANY EVENTS PER CALLBACK: %d", entry.a);
        else
            ZqLOG(128, "DrumSeq: double trigger detected and blocked [ patt %d, lane %d ]", entry.a, entry.b);
        tail = (tail + 1) % kLogEntries;
    }
    m_logTail.store(tail, std::memory_order_release);
}

// --- small operations ---------------------------------------------------------------------------

bool ZIRSequencer::isStepInReso(int step) const noexcept
{
    const ZIRPatt& pattern = m_live[static_cast<std::size_t>(m_currentPattern.load())];
    const int stride = laneStride(pattern);
    return stride > 0 && step % stride == 0;
}

double ZIRSequencer::getCurPos() const noexcept
{
    return m_playing.load() ? m_lanePosition[0] : -100.0;
}

void ZIRSequencer::deleteAtNowLine(int lane, bool on) noexcept
{
    if (lane >= 0 && lane < kLanes)
        m_deleteWhileHeld[static_cast<std::size_t>(lane)].store(on);
}

double ZIRSequencer::recordStep(int lane, int velocity) noexcept
{
    if (lane < 0 || lane >= kLanes || m_nowPosition < 0.0)
        return 0.0;
    recordHit(lane, velocity, m_nowPosition);
    const ZIRPatt& pattern = currentPatt();
    return laneStride(pattern) * static_cast<double>(pattern.stepLength);
}

std::string ZIRSequencer::appendOrIncreaseBracketedNumber(const std::string& text)
{
    const std::size_t close = text.rfind(')');
    const std::size_t open = text.rfind('(');
    const bool closeOk = close != std::string::npos && close > 0;
    const bool openOk = open != std::string::npos && open > 0;
    if (!closeOk || !openOk || close != text.size() - 1 || close < open || close - open > 3)
        return text + "(2)";
    const std::string inner = text.substr(open + 1, close - open - 1);
    int number = 0;
    for (const char c : inner) {
        if (c < '0' || c > '9') {
            number = 0;
            break;
        }
        number = number * 10 + (c - '0');
    }
    if (number < 2)
        return text + "(2)";
    return text.substr(0, open) + "(" + std::to_string(number + 1) + ")";
}
