// The simple drum sequencer's construction, parameter table and effects, its
// packed patterns, pattern edits and replies, the editor's transport
// commands and the idle pass that turns change flags into notices and
// writes the log ring out.
#include "soundengine/parts/sequencers/simpledrumsequencer.h"

#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/sequencers/simpledrumseqmodels.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

using Seq = SimpleDrumSequencer;

// Steps 1..16 of every lane of every pattern: "." off, 1..3 on at velocity level 0..2.
constexpr const char* kDefaultBeats[16][10] = {
    { "3...3...3...3...", "....2.......2...", ".......33.......", "....3.......3...", "3122312132233121",
        "................", "..............1.", "................", "................", "............3..." },
    { "3...3...3...3...", "....2....1..2...", "....32.33.......", "....3.......3...", "3122312132233121",
        "................", "..............1.", "..1.............", "................", "............3..." },
    { "3...3...3..33...", "....2.......22..", ".......33.......", "....3.......3...", "312.312132233121",
        "..3.............", "..............1.", "................", "................", "............3..." },
    { "3...3...3...33..", "....2.......3...", "3233.3.33.......", "....3.......3...", "312.312132233121",
        "..3....3........", "..............1.", "..........1.....", "................", "............3..." },
    { "3...3...3...3...", "....2.......2...", ".......33.......", "....3.......3...", "3..2...3..3..3.1",
        "................", "..............1.", "................", "3...............", "................" },
    { "3...3...3...3...", "....2.......2...", "....32.33.......", "....3....1..3...", "3..3..3..3....22",
        "................", "..............1.", "..1.............", "................", "................" },
    { "3...3..13..23...", "....2.......2...", ".......33.......", "....3.......32..", "3.2..3..1..2.3..",
        "................", "..............1.", "................", "3...............", "................" },
    { "3...3...3...3...", "....2.......2...", "3233.3.33.......", "....3.......1..2", "3..3.1..3..3..21",
        "..3....3........", "..............1.", "..........1.....", "3...............", "............2..." },
    { "3..3.....23.....", "....2....2......", ".......33.......", "....3.......3...", "...13..23..12...",
        "................", "..............1.", "................", "................", "................" },
    { "3.......3..3....", "....2.......2...", "....32.23.......", "....3....1..3...", "3.....3..3......",
        "................", "................", "..3.............", "................", "................" },
    { "3..........23...", "....2.......2...", "................", "....3.......32..", "3.2......13..3..",
        "..3.............", "..............1.", "................", "3...............", "................" },
    { "3.........3.....", "....2.......2...", "3232.3.33.......", "....3.......3...", "3....1..3......1",
        ".......1........", "..............1.", "..........1.....", "................", "................" },
    { "3.3..3...33.....", "....2..2..2.....", ".123.1233.3.....", "....3..2........", "31223121323.....",
        "................", "..............1.", "..............1.", "................", "................" },
    { "3.........2.3...", "............3...", "3122.3.33.......", "............3...", "3.2.3.2.32233121",
        "................", "..............1.", "..........1.....", "................", "............3..." },
    { "3...3.2.3..3..3.", "....2.2..1..3..1", ".......33.3..3..", "....3.......3...", "3..2.3.3..3..3.1",
        "................", "..............1.", "................", "3...............", "................" },
    { "3..3.....2.3....", "............2...", "................", "..........3.3123", ".......13.2.2.23",
        "................", "..............1.", "................", "................", "............3..." },
};

constexpr const char* kLaneNames[10]
    = { "Kick", "Snare", "Rim", "Clap", "Closed Hihat", "Open Hihat", "Hi Tom", "Lo Tom", "Ride", "Crash" };

struct ParameterTypes {
    qkParameterTypeOnOff onOff;
    qkParameterTypePercent percent { "%.0f" };
    qkParameterTypeString speed { "Half|Normal|Double", -1 };
    qkParameterTypeString sync { "Beat|1/16|Off", -1 };
    qkParameterTypeString chaining { "Off|On", -1 };
};

const ParameterTypes& types()
{
    static const ParameterTypes instance;
    return instance;
}

struct RowTexts {
    std::array<std::string, 10> solo, soloLabel, mute, muteLabel;
    std::array<std::string, 16> patt, pattLabel;
    RowTexts()
    {
        for (std::size_t i = 0; i < 10; ++i) {
            solo[i] = "Solo" + std::to_string(i + 1);
            soloLabel[i] = std::string(kLaneNames[i]) + " Solo";
            mute[i] = "Mute" + std::to_string(i + 1);
            muteLabel[i] = std::string(kLaneNames[i]) + " Mute";
        }
        for (std::size_t i = 0; i < 16; ++i) {
            patt[i] = "Patt" + std::to_string(i + 1);
            // Patterns 13..16 carry the labels of 9..12, as stored sets know them.
            pattLabel[i] = "Patt " + std::to_string(i < 12 ? i + 1 : i - 3);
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
    const auto row = [&](const char* name, const char* label, const qkParameterType* type, float value, int flags) {
        table[static_cast<std::size_t>(i)] = qkParameterInfo(i, name, 0, value, label, type, nullptr, flags);
        ++i;
    };
    row("Active", "Active", &t.onOff, 1.0f, 3);
    row("Play", "Play", &t.onOff, 0.0f, 2);
    row("Stop", "Stop", &t.onOff, 0.0f, 2);
    row("Latch", "Latch", &t.onOff, 0.0f, 2);
    row("GrooveDepth", "Groove", &t.percent, 0.0f, 0);
    row("Speed", "Speed", &t.speed, 0.5f, 2);
    row("Sync", "Sync Mode", &t.sync, 0.0f, 2);
    row("Triplets", "Triplets", &t.onOff, 0.0f, 2);
    row("Dynamics", "Dynamics", &t.percent, 0.5f, 0);
    for (std::size_t n = 0; n < 10; ++n)
        row(r.solo[n].c_str(), r.soloLabel[n].c_str(), &t.onOff, 0.0f, 0);
    for (std::size_t n = 0; n < 10; ++n)
        row(r.mute[n].c_str(), r.muteLabel[n].c_str(), &t.onOff, 0.0f, 0);
    row("DUMMY1", " ", nullptr, 0.0f, 0);
    row("DUMMY2", " ", nullptr, 0.0f, 0);
    row("PattChaining", "Pattern Chaining", &t.chaining, 1.0f, 3);
    row("NoteOffResponse", "NoteOff Response ", &t.onOff, 0.0f, 3);
    for (std::size_t n = 0; n < 16; ++n)
        row(r.patt[n].c_str(), r.pattLabel[n].c_str(), nullptr, 0.0f, 0);
    row("RESET_NONSAVEABLE_PARAMS", "", nullptr, 0.0f, 0);
    return table;
}

int typeInt(long index, float value)
{
    const qkParameterInfo& info = Seq::PI()[index];
    return info.type ? info.type->value2int(value) : 0;
}

std::uint32_t swapped(std::uint32_t w, bool swap) noexcept
{
    if (!swap)
        return w;
    return (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
}

template <class T> T readWord(const unsigned char* at, bool swap) noexcept
{
    std::uint32_t w;
    std::memcpy(&w, at, 4);
    w = swapped(w, swap);
    T value;
    std::memcpy(&value, &w, 4);
    return value;
}

template <class T> void writeWord(unsigned char* at, T value, bool swap) noexcept
{
    std::uint32_t w;
    std::memcpy(&w, &value, 4);
    w = swapped(w, swap);
    std::memcpy(at, &w, 4);
}

const Seq::DrumPattStep kDefaultStep {};

} // namespace

const qkParameterInfo* SimpleDrumSequencer::PI()
{
    static const std::array<qkParameterInfo, kNumParameters> table = buildTable();
    return table.data();
}

const SimpleDrumSequencer::DrumPattStep& SimpleDrumSequencer::defaultStep() noexcept
{
    return kDefaultStep;
}

SimpleDrumSequencer::DrumPatt SimpleDrumSequencer::emptyPattern(int stepCount) noexcept
{
    DrumPatt p;
    for (DrumPattLane& lane : p.lanes) {
        lane.stepCount = stepCount;
        lane.steps.fill(kDefaultStep);
    }
    return p;
}

SimpleDrumSequencer::DrumPatt SimpleDrumSequencer::defaultPattern(int index) noexcept
{
    DrumPatt p = emptyPattern();
    const auto& beats = kDefaultBeats[std::clamp(index, 0, kPatterns - 1)];
    for (std::size_t lane = 0; lane < static_cast<std::size_t>(kLanes); ++lane) {
        for (std::size_t s = 0; s < static_cast<std::size_t>(kSteps); ++s) {
            const char c = beats[lane][s];
            if (c < '1' || c > '3')
                continue;
            p.lanes[lane].steps[s] = DrumPattStep { 1u, c - '1' };
            p.lanes[lane].active = 1;
        }
    }
    return p;
}

SimpleDrumSequencer::SimpleDrumSequencer(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPartArp(parent, streamInfo)
    , m_patternModel(std::make_unique<SimpleDrumSeqPatternModel>(*this))
    , m_multiPatternModel(std::make_unique<SimpleDrumSeqMultiPatternModel>(*this))
{
    m_clipboard = emptyPattern();
    for (int p = 0; p < kPatterns; ++p)
        m_patterns[static_cast<std::size_t>(p)] = defaultPattern(p);
    m_live = m_patterns;
    m_lanePos.fill(-100.0);
    for (auto& step : m_lastPlayedStep)
        step.store(-1);
    for (auto& word : m_transportWords)
        word.store(-1);
    m_doubleTriggers.setDoubleTriggerTime(0.04f);
    initParams(PI(), kNumPublicParameters, kNumParameters);
    for (long i = 0; i < kNumParameters; ++i) {
        if (i != kPlay && i != kStop)
            applyParameter(i, PI()[i].defaultValue);
    }

    const float one = 1.0f;
    const float half = 0.5f;
    m_noteRecord[0] = 0x10;
    m_noteRecord[3] = 1;
    std::memcpy(m_noteRecord.data() + 12, &one, 4);
    m_noteRecord[16] = 1;
    m_triggerRecord[0] = 0x60;
    m_triggerRecord[3] = 1;
    std::memcpy(m_triggerRecord.data() + 12, &one, 4);
    m_triggerRecord[16] = 1;
    std::memcpy(m_triggerRecord.data() + 32, &half, 4);
    std::memcpy(m_triggerRecord.data() + 36, &one, 4);
    std::memcpy(m_triggerRecord.data() + 40, &one, 4);
}

SimpleDrumSequencer::~SimpleDrumSequencer() = default;

int SimpleDrumSequencer::lastPlayedStep(int lane) const noexcept
{
    return lane >= 0 && lane < kLanes ? m_lastPlayedStep[static_cast<std::size_t>(lane)].load() : -1;
}

int SimpleDrumSequencer::laneMuteState(int lane) const noexcept
{
    return lane >= 0 && lane < kLanes ? m_laneMuteState[static_cast<std::size_t>(lane)].load() : 0;
}

// --- parameters -----------------------------------------------------------------------------------

void SimpleDrumSequencer::setParameter(long index, float value)
{
    if (index < 0 || index >= kNumParameters)
        return;
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    qkDSP::setParameter(index, value);
    applyParameter(index, getParameter(index));
}

void SimpleDrumSequencer::setOwnParameterInPatch(long index, float value)
{
    // The stored value goes back to 0 here; the patch's knob follows through this part's own index.
    qkDSP::setParameter(index, value);
    ZqPatch* patch = ZqPatch::getZqPatch(getParent());
    if (!patch)
        return;
    const int self = patch->getPartIndex(this);
    if (self >= 0)
        patch->setPartParameter(self, index, value);
}

void SimpleDrumSequencer::applyParameter(long index, float value)
{
    switch (index) {
    case kActive:
        m_activeFlag.store(value > 0.5f);
        break;
    case kPlay:
        if (value <= 0.5f)
            break;
        if (!playing())
            m_pendingSelect.store(currentPattern(), std::memory_order_release);
        m_releaseAllRequested.store(true, std::memory_order_release);
        m_playMode.store(true);
        m_transportWords[3].store(m_latch.load() ? 2 : 1);
        post(kNoticeTransport);
        setOwnParameterInPatch(kPlay, 0.0f);
        break;
    case kStop:
        if (value <= 0.5f)
            break;
        m_playMode.store(false);
        m_transportWords[3].store(m_latch.load() ? 2 : 0);
        post(kNoticeTransport);
        m_stopRequested.store(true, std::memory_order_release);
        notifyData(54);
        setOwnParameterInPatch(kStop, 0.0f);
        break;
    case kLatch:
        m_latch.store(value > 0.5f);
        if (!m_latch.load())
            m_latchOffRequested.store(true, std::memory_order_release);
        m_transportWords[3].store(m_latch.load() ? 2 : (m_playMode.load() ? 1 : 0));
        post(kNoticeTransport);
        break;
    case kGrooveDepth:
        m_grooveDepth.store(value);
        break;
    case kSpeed: {
        const int choice = typeInt(index, value);
        const float factor = choice == 2 ? 2.0f : (choice == 0 ? 0.5f : 1.0f);
        if (factor != m_speedSetting.exchange(factor))
            m_resyncPending.store(true, std::memory_order_release);
        break;
    }
    case kSync:
        m_syncMode.store(typeInt(index, value));
        break;
    case kTriplets: {
        const int steps = value > 0.5f ? 12 : kSteps;
        if (steps != m_stepCount.exchange(steps)) {
            m_gridPending.store(true, std::memory_order_release);
            patternNotifications();
        }
        break;
    }
    case kDynamics:
        m_dynamics.store(value);
        break;
    case kPattChaining:
        m_chainingMode.store(typeInt(index, value));
        break;
    case kNoteOffResponse:
        m_noteOffResponse.store(value > 0.5f);
        break;
    default:
        if (index >= kSolo1 && index < kMute1 + kLanes)
            recalcLaneMuteState();
        break;
    }
}

void SimpleDrumSequencer::recalcLaneMuteState()
{
    bool anySolo = false;
    for (int lane = 0; lane < kLanes; ++lane)
        anySolo = anySolo || getParameter(kSolo1 + lane) > 0.5f;
    for (int lane = 0; lane < kLanes; ++lane) {
        const bool solo = getParameter(kSolo1 + lane) > 0.5f;
        const bool mute = getParameter(kMute1 + lane) > 0.5f;
        int state = mute ? 2 : 0;
        if (anySolo)
            state = solo ? (mute ? 4 : 1) : (mute ? 2 : 3);
        m_laneMuteState[static_cast<std::size_t>(lane)].store(state, std::memory_order_relaxed);
    }
    post(kNoticeMuteStates);
}

// --- packed patterns ------------------------------------------------------------------------------

bool SimpleDrumSequencer::unPackPatternData(const unsigned char* data, long size, DrumPatt& out, bool byteSwap) noexcept
{
    if (!data || size < kEmptyPackedPattern)
        return false;
    DrumPatt image;
    image.length = readWord<float>(data, byteSwap);
    image.reserved = readWord<std::uint32_t>(data + 4, byteSwap);
    // A pattern is one bar of at most 16 beats; anything else would never fold into a loop.
    if (!std::isfinite(image.length) || image.length <= 0.0f || image.length > 16.0f)
        return false;
    long at = 8;
    for (DrumPattLane& lane : image.lanes) {
        if (at + 13 > size)
            return false;
        lane.stepLength = readWord<float>(data + at, byteSwap);
        lane.stepCount = readWord<std::int32_t>(data + at + 4, byteSwap);
        lane.active = readWord<std::int32_t>(data + at + 8, byteSwap);
        at += 12;
        for (int half = 0; half < 2; ++half) {
            if (at + 1 > size)
                return false;
            const unsigned mask = data[at++];
            for (int s = 0; s < 8; ++s) {
                DrumPattStep& step = lane.steps[static_cast<std::size_t>(half * 8 + s)];
                if (!(mask & (1u << s))) {
                    step = kDefaultStep;
                    continue;
                }
                if (at + 8 > size)
                    return false;
                step.flags = readWord<std::uint32_t>(data + at, byteSwap);
                step.velocity = std::clamp(readWord<std::int32_t>(data + at + 4, byteSwap), 0, 2);
                at += 8;
            }
        }
    }
    out = image;
    return true;
}

void SimpleDrumSequencer::createPackedPattern(
    unsigned char* buffer, const DrumPatt& pattern, long& length, bool byteSwap) noexcept
{
    writeWord(buffer, pattern.length, byteSwap);
    writeWord(buffer + 4, pattern.reserved, byteSwap);
    long at = 8;
    for (const DrumPattLane& lane : pattern.lanes) {
        writeWord(buffer + at, lane.stepLength, byteSwap);
        writeWord(buffer + at + 4, lane.stepCount, byteSwap);
        writeWord(buffer + at + 8, lane.active, byteSwap);
        at += 12;
        for (int half = 0; half < 2; ++half) {
            unsigned char& mask = buffer[at++];
            mask = 0;
            for (int s = 0; s < 8; ++s) {
                const DrumPattStep& step = lane.steps[static_cast<std::size_t>(half * 8 + s)];
                if (stepCompare(step, kDefaultStep))
                    continue;
                mask = static_cast<unsigned char>(mask | (1u << s));
                writeWord(buffer + at, step.flags, byteSwap);
                writeWord(buffer + at + 4, step.velocity, byteSwap);
                at += 8;
            }
        }
    }
    length = at;
}

void SimpleDrumSequencer::setPatternDefaultVelo(DrumPatt& pattern) noexcept
{
    for (DrumPattLane& lane : pattern.lanes) {
        for (DrumPattStep& step : lane.steps) {
            if (!step.on())
                step.velocity = 2;
        }
    }
}

// --- pattern edits --------------------------------------------------------------------------------

SimpleDrumSequencer::DrumPatt SimpleDrumSequencer::pattern(int p)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    return m_patterns[static_cast<std::size_t>(std::clamp(p, 0, kPatterns - 1))];
}

namespace
{
bool inRange(int pattern, int lane, int step) noexcept
{
    return pattern >= 0 && pattern < Seq::kPatterns && lane >= 0 && lane < Seq::kLanes && step >= 0
        && step < Seq::kSteps;
}
} // namespace

void SimpleDrumSequencer::changeEventVelocity(int pattern, int lane, int step, int level)
{
    if (!inRange(pattern, lane, step))
        return;
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    m_patterns[static_cast<std::size_t>(pattern)]
        .lanes[static_cast<std::size_t>(lane)]
        .steps[static_cast<std::size_t>(step)]
        .velocity
        = std::clamp(level, 0, 2);
    touch(pattern);
    patternNotifications();
}

void SimpleDrumSequencer::changeEventActive(int pattern, int lane, int step, bool on)
{
    if (!inRange(pattern, lane, step))
        return;
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    DrumPattLane& l = m_patterns[static_cast<std::size_t>(pattern)].lanes[static_cast<std::size_t>(lane)];
    DrumPattStep& s = l.steps[static_cast<std::size_t>(step)];
    s.flags = on ? (s.flags | 1u) : (s.flags ^ 1u);
    const bool wasActive = l.active != 0;
    l.active = std::any_of(l.steps.begin(), l.steps.end(), [](const DrumPattStep& x) { return x.on(); }) ? 1 : 0;
    if (!wasActive && l.active) {
        m_patterns[static_cast<std::size_t>(pattern)].length = 4.0f;
        l.stepCount = m_stepCount.load() == 12 ? 12 : kSteps;
    }
    touch(pattern);
    // Playback re-aligns every lane to lane 0 when it takes the edit over.
    m_editResync.store(true, std::memory_order_release);
    patternNotifications();
}

void SimpleDrumSequencer::copyPattern(int pattern)
{
    if (pattern < 0 || pattern >= kPatterns)
        return;
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    m_clipboard = m_patterns[static_cast<std::size_t>(pattern)];
    m_multiPatternModel->setSelectedPatternsChanged();
    notifyData(kPatternChanged);
}

void SimpleDrumSequencer::pastePattern(int pattern)
{
    if (pattern < 0 || pattern >= kPatterns)
        return;
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    m_patterns[static_cast<std::size_t>(pattern)] = m_clipboard;
    touch(pattern);
    m_editResync.store(true, std::memory_order_release);
    patternNotifications();
}

void SimpleDrumSequencer::clearPattern(int pattern)
{
    if (pattern < 0 || pattern >= kPatterns)
        return;
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    m_patterns[static_cast<std::size_t>(pattern)] = emptyPattern(m_stepCount.load() == 12 ? 12 : kSteps);
    touch(pattern);
    patternNotifications();
}

void SimpleDrumSequencer::selectPattern(int command) noexcept
{
    m_pendingPatternCommand.store(chainingMode() > 0 ? command : command % 16, std::memory_order_release);
}

// --- data -----------------------------------------------------------------------------------------

bool SimpleDrumSequencer::setData(long id, const void* data, long size)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    if (id >= kPatt1 && id < kPatt1 + kPatterns) {
        DrumPatt image;
        if (!unPackPatternData(static_cast<const unsigned char*>(data), size, image, false))
            return false;
        setPatternDefaultVelo(image);
        image.reserved = 0;
        m_patterns[static_cast<std::size_t>(id - kPatt1)] = image;
        touch(static_cast<int>(id - kPatt1));
        patternNotifications();
        return true;
    }
    if (id == kResetNonSaveableParams)
        return true;
    if (transportCommand(id, data, size))
        return true;
    return ZqMidiPartArp::setData(id, data, size);
}

bool SimpleDrumSequencer::transportCommand(long id, const void* data, long size)
{
    const auto is = [id](long number, long fourCC) { return id == number || id == fourCC; };
    if (is(53, qkFourCC("play"))) {
        m_releaseAllRequested.store(true, std::memory_order_release);
        m_pendingSelect.store(currentPattern(), std::memory_order_release);
        m_playMode.store(true);
        m_transportWords[3].store(m_latch.load() ? 2 : 1);
        post(kNoticeTransport);
        return true;
    }
    if (is(54, qkFourCC("stop"))) {
        m_playMode.store(false);
        m_transportWords[3].store(m_latch.load() ? 2 : 0);
        post(kNoticeTransport);
        m_stopRequested.store(true, std::memory_order_release);
        return true;
    }
    if (is(52, qkFourCC("untr"))) {
        if (!m_playMode.load())
            m_pendingRelease.store(-2, std::memory_order_release); // the key replayed last
        return true;
    }
    if (id == 51) {
        m_releaseAllRequested.store(true, std::memory_order_release);
        if (data)
            m_pendingSelect.store(currentPattern(), std::memory_order_release);
        return true;
    }
    if (id == 55) {
        if (data && size == 4) {
            std::int32_t lane = 0;
            std::memcpy(&lane, data, 4);
            playLaneNote(lane);
        }
        return true;
    }
    if (id == qkFourCC("prer")) {
        if (data && size == 1)
            m_prerenderRequest.store(*static_cast<const unsigned char*>(data) != 0 ? 1 : 0);
        return true;
    }
    if (id == qkFourCC("Zqzz")) {
        m_zqzzRequested.store(true, std::memory_order_release);
        return true;
    }
    return false;
}

const char* SimpleDrumSequencer::getData(long id, long& size)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    if (id >= kPatt1 && id < kPatt1 + kPatterns) {
        size = 0;
        createPackedPattern(m_packBuffer.data(), m_patterns[static_cast<std::size_t>(id - kPatt1)], size, false);
        return reinterpret_cast<const char*>(m_packBuffer.data());
    }
    if (id == kResetNonSaveableParams) {
        size = 1;
        return reinterpret_cast<const char*>(&m_oneByte);
    }
    if (id == 56) {
        for (int lane = 0; lane < kLanes; ++lane)
            m_muteReply[static_cast<std::size_t>(lane)] = laneMuteState(lane);
        size = static_cast<long>(sizeof m_muteReply);
        return reinterpret_cast<const char*>(m_muteReply.data());
    }
    if (id == 67) {
        size = static_cast<long>(sizeof(SimpleDrumSeqPatternModel));
        return reinterpret_cast<const char*>(m_patternModel.get());
    }
    if (id == 68) {
        size = static_cast<long>(sizeof(SimpleDrumSeqMultiPatternModel));
        return reinterpret_cast<const char*>(m_multiPatternModel.get());
    }
    if (id == 69 || id == qkFourCC("tran")) {
        for (std::size_t i = 0; i < m_transportRecord.size(); ++i)
            m_transportRecord[i] = m_transportWords[i].load(std::memory_order_relaxed);
        size = static_cast<long>(sizeof m_transportRecord);
        return reinterpret_cast<const char*>(m_transportRecord.data());
    }
    if (id == qkFourCC("beat")) {
        m_beatReply = m_beatShown.load(std::memory_order_relaxed);
        size = 4;
        return reinterpret_cast<const char*>(&m_beatReply);
    }
    if (id == qkFourCC("curp")) {
        if (!playing())
            return nullptr;
        m_floatReply = m_positionShown.load(std::memory_order_relaxed);
        size = 4;
        return reinterpret_cast<const char*>(&m_floatReply);
    }
    return ZqMidiPartArp::getData(id, size);
}

// --- notices and idle -----------------------------------------------------------------------------

void SimpleDrumSequencer::notifyData(long id)
{
    notifyObservers(qkObserver::kDataChanged, static_cast<int>(id), 0.0f, nullptr, 0);
}

void SimpleDrumSequencer::patternNotifications()
{
    m_patternModel->setPatternChanged();
    notifyData(kPatternDataChanged);
    m_multiPatternModel->setSelectedPatternsChanged();
    m_multiPatternModel->setCurrentPatternChanged();
    notifyData(kPatternChanged);
}

void SimpleDrumSequencer::idle()
{
    const std::uint32_t notices = m_notices.exchange(0, std::memory_order_acq_rel);
    if (notices & kNoticeTransport)
        notifyData(69);
    if (notices & kNoticeStopActed)
        notifyData(54);
    if (notices & kNoticeMuteStates)
        notifyData(56);
    if (notices & kNoticePatternData) {
        const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        patternNotifications();
    } else if (notices & kNoticePatternOrChain) {
        const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        m_multiPatternModel->setSelectedPatternsChanged();
        notifyData(kPatternChanged);
    }
    if (notices & kNoticeCurrentEvent) {
        const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        m_patternModel->setCurEventChanged();
        notifyData(kCurrentEventChanged);
    }
    for (int lane = 0; lane < kLanes; ++lane) {
        if (notices & (kNoticeLane0 << lane))
            notifyData(57 + lane);
    }
    drainLog();
    ZqMidiPartArp::idle();
}

void SimpleDrumSequencer::log(int pattern, int lane) noexcept
{
    const int head = m_logHead.load(std::memory_order_relaxed);
    const int next = (head + 1) % kLogEntries;
    if (next == m_logTail.load(std::memory_order_acquire)) {
        m_logDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_logRing[static_cast<std::size_t>(head)] = LogEntry { pattern, lane };
    m_logHead.store(next, std::memory_order_release);
}

void SimpleDrumSequencer::drainLog()
{
    int tail = m_logTail.load(std::memory_order_relaxed);
    while (tail != m_logHead.load(std::memory_order_acquire)) {
        const LogEntry entry = m_logRing[static_cast<std::size_t>(tail)];
        ZqLOG(0x80, "DrumSeq: double trigger detected and blocked [ patt %d, lane %d ]", entry.pattern, entry.lane);
        tail = (tail + 1) % kLogEntries;
        m_logTail.store(tail, std::memory_order_release);
    }
}
