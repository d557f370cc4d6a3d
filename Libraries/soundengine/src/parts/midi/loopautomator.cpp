// The loop automator: its parameters, data blocks and playback. The editing
// commands, selections, undo and the display are in loopautomatoredit.cpp.
#include "soundengine/parts/midi/loopautomator.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqslicenoteon.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

constexpr int kFlagsChoice = 2;
constexpr int kFlagsView = 3;

struct AutomatorTypes {
    qkParameterTypeOnOff onOff;
    qkParameterTypeString speed { "1/1 Note|1/2 Note|1/4 Note|1/8 Note|1/16 Note", -1 };
    qkParameterTypeString laneMode { "Constnt|Key Held|Key Trig", -1 };
    qkParameterTypeString laneKey { "C-1|C#-1|D-1|D#-1|E-1|F-1|F#-1|G-1|G#-1|A-1|A#-1|B-1", -1 };
    qkParameterTypeInt viewLane { 0, 8 };
    qkParameterTypeString editTool { "Smart Tool|Select Tool|Delete Tool", -1 };
};

const AutomatorTypes& types()
{
    static const AutomatorTypes t;
    return t;
}

struct RowTexts {
    std::array<std::array<std::string, LoopAutomator::kLanes>, 8> texts;
    const char* at(int group, int n) const
    {
        return texts[static_cast<std::size_t>(group)][static_cast<std::size_t>(n)].c_str();
    }
};

const RowTexts& rowTexts()
{
    static const RowTexts instance = [] {
        RowTexts t;
        for (int n = 0; n < LoopAutomator::kLanes; ++n) {
            const std::string k = std::to_string(n + 1);
            const auto i = static_cast<std::size_t>(n);
            t.texts[0][i] = "LaneActive" + k;
            t.texts[1][i] = "Lane " + k + " Active";
            t.texts[2][i] = "LaneMode" + k;
            t.texts[3][i] = "Lane " + k + " Run Mode";
            t.texts[4][i] = "LaneKey" + k;
            t.texts[5][i] = "Lane " + k + " Trigger Key";
            t.texts[6][i] = "LaneName" + k;
            t.texts[7][i] = "Lane Name " + k;
        }
        return t;
    }();
    return instance;
}

constexpr double kStepLengths[7] = { 0.125, 1.0 / 6.0, 0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 1.0 };
constexpr float kLaneKeyDefaults[LoopAutomator::kLanes]
    = { 0.0f, 0.091f, 0.182f, 0.273f, 0.364f, 0.455f, 0.546f, 0.637f, 0.728f, 0.819f, 0.909f, 1.0f };
constexpr int kParentLoopKey = 33;
// Waits beyond this (a stalled tempo) are held at it.
constexpr double kMaxWait = 1.0e9;

std::int32_t readWord(const unsigned char* p) noexcept
{
    std::int32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void writeWord(unsigned char* p, std::int32_t v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

float toUnit(float value) noexcept
{
    return value * 0.005f + 0.5f;
}

} // namespace

// --- pattern model ---------------------------------------------------------------------------

bool LoopAutomator::SeqPatt::anyValue() const noexcept
{
    return std::any_of(steps.begin(), steps.end(), [](const Step& s) { return s.hasValue(); });
}

const qkParameterInfo* LoopAutomator::PI()
{
    static const std::array<qkParameterInfo, kParameters> table = [] {
        const AutomatorTypes& t = types();
        const RowTexts& r = rowTexts();
        std::array<qkParameterInfo, kParameters> rows {};
        int i = 0;
        const auto row = [&](const char* name, const char* label, const qkParameterType* type, float value, int flags,
                             std::int32_t kind = 0) {
            rows[static_cast<std::size_t>(i)] = qkParameterInfo(i, name, kind, value, label, type, nullptr, flags);
            ++i;
        };
        row("Active", "Modul Active", &t.onOff, 1.0f, kFlagsChoice);
        for (int n = 0; n < kLanes; ++n)
            row(r.at(0, n), r.at(1, n), &t.onOff, 1.0f, 0);
        row("Speed", "Speed", &t.speed, 0.5f, kFlagsChoice);
        row("DUMMY1", " ", nullptr, 0.0f, 0);
        row("DUMMY2", " ", nullptr, 0.0f, 0);
        for (int n = 0; n < kLanes; ++n)
            row(r.at(2, n), r.at(3, n), &t.laneMode, 0.0f, kFlagsView);
        for (int n = 0; n < kLanes; ++n)
            row(r.at(4, n), r.at(5, n), &t.laneKey, kLaneKeyDefaults[n], kFlagsView);
        row("Patt1", "Patt 1", nullptr, 0.0f, 0);
        for (int n = 0; n < kLanes; ++n)
            row(r.at(6, n), r.at(7, n), nullptr, 0.0f, 0, static_cast<std::int32_t>(qkFourCC("text")));
        row("ViewLane", "View Lane", &t.viewLane, 0.0f, kFlagsView);
        row("EditTool", "Edit Tool", &t.editTool, 0.0f, kFlagsView);
        row("RESET_NONSAVEABLE_PARAMS", "", nullptr, 0.0f, 0);
        return rows;
    }();
    return table.data();
}

double LoopAutomator::stepLength(int resolution) noexcept
{
    return resolution >= 0 && resolution < 7 ? kStepLengths[resolution] : 0.25;
}

void LoopAutomator::sanitise(SeqPatt& lane) noexcept
{
    const bool playable = lane.ramp >= 0 && lane.ramp <= 1 && lane.resolution >= 0 && lane.resolution <= 6
        && lane.loopStart >= 0 && lane.loopStart < kSteps && lane.loopEnd > lane.loopStart && lane.loopEnd <= kSteps;
    if (!playable) {
        lane.resolution = 2;
        lane.ramp = 0;
        lane.loopStart = 0;
        lane.loopEnd = 16;
    }
    lane.hasValues = lane.anyValue() ? 1 : 0;
}

bool LoopAutomator::decodeBlock(const void* data, long size, Patterns& out) noexcept
{
    if (!data || (size != kBlockBytes && size < kOldBlockBytes))
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const bool old = size != kBlockBytes;
    const int laneBytes = old ? kOldPatternBytes : kPatternBytes;
    const int stepBytes = old ? 24 : 8;
    const int valueAt = old ? 20 : 4;
    for (int l = 0; l < kLanes; ++l) {
        const unsigned char* p = bytes + l * laneBytes;
        SeqPatt& lane = out[static_cast<std::size_t>(l)];
        lane.hasValues = readWord(p);
        lane.reserved = readWord(p + 4);
        lane.resolution = readWord(p + 8);
        lane.flags = readWord(p + 12);
        lane.ramp = readWord(p + 16);
        lane.loopStart = readWord(p + 20);
        lane.loopEnd = readWord(p + 24);
        for (int s = 0; s < kSteps; ++s) {
            const unsigned char* e = p + 28 + s * stepBytes;
            Step& step = lane.steps[static_cast<std::size_t>(s)];
            step.flags = static_cast<std::uint32_t>(readWord(e));
            std::memcpy(&step.value, e + valueAt, sizeof step.value);
            if (!std::isfinite(step.value))
                step.value = 0.0f;
            step.value = std::clamp(step.value, -100.0f, 100.0f);
        }
        sanitise(lane);
    }
    return true;
}

void LoopAutomator::encodeBlock(const Patterns& patterns, unsigned char* out) noexcept
{
    for (int l = 0; l < kLanes; ++l) {
        unsigned char* p = out + l * kPatternBytes;
        const SeqPatt& lane = patterns[static_cast<std::size_t>(l)];
        writeWord(p, lane.hasValues);
        writeWord(p + 4, lane.reserved);
        writeWord(p + 8, lane.resolution);
        writeWord(p + 12, lane.flags);
        writeWord(p + 16, lane.ramp);
        writeWord(p + 20, lane.loopStart);
        writeWord(p + 24, lane.loopEnd);
        for (int s = 0; s < kSteps; ++s) {
            unsigned char* e = p + 28 + s * 8;
            const Step& step = lane.steps[static_cast<std::size_t>(s)];
            writeWord(e, static_cast<std::int32_t>(step.flags));
            std::memcpy(e + 4, &step.value, sizeof step.value);
        }
    }
}

// --- the part ----------------------------------------------------------------------------------

LoopAutomator::LoopAutomator(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPartArp(parent, streamInfo)
    , m_history(std::make_unique<StateHistory>(kHistoryEntries, kBlockBytes))
    , m_model(std::make_unique<LoopAutomatorPatternModel>(*this))
{
    initParams(PI(), kPublicParameters, kParameters);
    for (int l = 0; l < kLanes; ++l) {
        const std::string name = "Param " + std::to_string(l + 1);
        auto& field = m_names[static_cast<std::size_t>(l)];
        std::memcpy(field.data(), name.c_str(), name.size() + 1);
        m_publishedStep[static_cast<std::size_t>(l)].store(-1, std::memory_order_relaxed);
        m_lastShownStep[static_cast<std::size_t>(l)] = -1;
        calcLaneAttributes(l);
    }
    m_cadInfo = { 0, 0, 1, 1, 2 };
    m_modelPointer[0] = m_model.get();
    m_scratch = m_edit;
    m_loaded = m_edit;
    std::lock_guard<std::mutex> lock(m_editMutex);
    recalcGuiDisplay();
}

LoopAutomator::~LoopAutomator() = default;

bool LoopAutomator::laneRunning(int lane) const noexcept
{
    return lane >= 0 && lane < kLanes && m_lanes[static_cast<std::size_t>(lane)].running;
}

float LoopAutomator::lanePosition(int lane) const noexcept
{
    return lane >= 0 && lane < kLanes ? static_cast<float>(m_lanes[static_cast<std::size_t>(lane)].position) : -100.0f;
}

int LoopAutomator::laneStep(int lane) const noexcept
{
    return lane >= 0 && lane < kLanes ? m_lanes[static_cast<std::size_t>(lane)].step : -1;
}

// --- parameters --------------------------------------------------------------------------------

void LoopAutomator::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    if (index == kViewLane) {
        std::lock_guard<std::mutex> lock(m_editMutex);
        m_viewLane = std::clamp(types().viewLane.value2int(getParameter(index)), 0, 8);
        m_displayRequest.store(true, std::memory_order_relaxed);
        return;
    }
    // Render acts on it at the next block start.
    m_pendingParameters.fetch_or(std::uint64_t { 1 } << index, std::memory_order_release);
}

void LoopAutomator::applyPendingParameters() noexcept
{
    std::uint64_t pending = m_pendingParameters.exchange(0, std::memory_order_acq_rel);
    for (long index = 0; pending != 0; ++index, pending >>= 1) {
        if (pending & 1u)
            applyParameter(index, getParameter(index));
    }
}

void LoopAutomator::applyParameter(long index, float value) noexcept
{
    const AutomatorTypes& t = types();
    if (index == kActive) {
        const bool on = value > 0.5f;
        const bool was = m_active;
        m_active = on;
        if (!on) {
            stopPlayback(-1);
        } else if (!was) {
            for (int l = 0; l < kLanes; ++l) {
                const LaneState& s = m_lanes[static_cast<std::size_t>(l)];
                if (s.mode == kConstant && s.laneActive)
                    resyncPlayback(true, l);
            }
        }
        return;
    }
    if (index >= kLaneActive1 && index < kLaneActive1 + kLanes) {
        const int l = static_cast<int>(index - kLaneActive1);
        LaneState& s = m_lanes[static_cast<std::size_t>(l)];
        s.laneActive = value > 0.5f;
        if (!s.laneActive && s.running)
            stopPlayback(l);
        else if (s.mode == kConstant && !s.running && s.laneActive && m_active)
            resyncPlayback(true, l);
        m_laneCountRequest.store(true, std::memory_order_relaxed);
        return;
    }
    if (index == kSpeed) {
        static constexpr double kFactors[5] = { 4.0, 2.0, 1.0, 0.5, 0.25 };
        const int choice = t.speed.value2int(value);
        const double factor = choice >= 0 && choice < 5 ? kFactors[choice] : 1.0;
        if (factor == m_speedFactor)
            return;
        m_speedFactor = factor;
        resync(0, 0.0);
        for (int l = 0; l < kLanes; ++l) {
            const LaneState& s = m_lanes[static_cast<std::size_t>(l)];
            if (s.mode == kConstant && s.laneActive)
                resyncPlayback(true, l);
        }
        return;
    }
    if (index >= kLaneMode1 && index < kLaneMode1 + kLanes) {
        const int l = static_cast<int>(index - kLaneMode1);
        LaneState& s = m_lanes[static_cast<std::size_t>(l)];
        s.mode = std::clamp(t.laneMode.value2int(value), 0, 2);
        if (s.mode != kConstant) {
            if (s.running)
                stopPlayback(l);
        } else if (s.running) {
            if (!s.laneActive)
                stopPlayback(l);
        } else if (!s.laneActive) {
            stopPlayback(l);
        } else if (m_active) {
            resyncPlayback(true, l);
        }
        return;
    }
    if (index >= kLaneKey1 && index < kLaneKey1 + kLanes) {
        m_lanes[static_cast<std::size_t>(index - kLaneKey1)].key = std::clamp(t.laneKey.value2int(value), 0, 11);
        return;
    }
}

// --- data blocks -------------------------------------------------------------------------------

bool LoopAutomator::setData(long id, const void* data, long size)
{
    if (id == kPatternData) {
        Patterns loaded {};
        if (!decodeBlock(data, size, loaded))
            return false;
        std::lock_guard<std::mutex> lock(m_editMutex);
        m_edit = loaded;
        m_loaded = loaded;
        m_history->reset();
        markLanes((1u << kLanes) - 1);
        recalcGuiDisplay();
        return true;
    }
    if (id >= kLaneNameData && id < kLaneNameData + kLanes) {
        if (!data || size < 0 || size > kMaxName)
            return true;
        const auto* text = static_cast<const char*>(data);
        const std::size_t length = strnlen(text, static_cast<std::size_t>(size));
        auto& field = m_names[static_cast<std::size_t>(id - kLaneNameData)];
        std::memcpy(field.data(), text, length);
        field[length] = '\0';
        return true;
    }
    if (id == kResetNonSaveableData) {
        m_resetViewRequest.store(true, std::memory_order_relaxed);
        return true;
    }
    if (id == kEditData || id == kEditCodeData) {
        if (data && size >= 28) {
            std::int32_t w[7];
            std::memcpy(w, data, sizeof w);
            mouseEdit(w[0], w[1], w[2], w[3], w[4], w[5], w[6]);
        }
        return true;
    }
    if (id == kStartStopData) {
        if (data && size >= 4) {
            std::int32_t n = 0;
            std::memcpy(&n, data, sizeof n);
            m_startStopRequest.store(n < 0 ? -1 : n, std::memory_order_release);
        }
        return true;
    }
    if (id == kStartAtData) {
        if (data && size >= 4) {
            float p = 0.0f;
            std::memcpy(&p, data, sizeof p);
            if (std::isfinite(p)) {
                m_startAtPosition.store(p, std::memory_order_relaxed);
                m_startAtRequested.store(true, std::memory_order_release);
            }
        }
        return true;
    }
    if (id == kStopAllData) {
        m_stopAllRequest.store(true, std::memory_order_release);
        return true;
    }
    return ZqMidiPartArp::setData(id, data, size);
}

const char* LoopAutomator::getData(long id, long& size)
{
    if (id == kPatternData) {
        {
            std::lock_guard<std::mutex> lock(m_editMutex);
            m_scratch = m_edit;
        }
        encodeBlock(m_scratch, m_stateBuffer.data());
        size = kBlockBytes;
        return reinterpret_cast<const char*>(m_stateBuffer.data());
    }
    if (id >= kLaneNameData && id < kLaneNameData + kLanes) {
        const auto& field = m_names[static_cast<std::size_t>(id - kLaneNameData)];
        size = static_cast<long>(strnlen(field.data(), field.size() - 1) + 1);
        return field.data();
    }
    if (id == kResetNonSaveableData) {
        m_resetByte = 1;
        size = 1;
        return reinterpret_cast<const char*>(&m_resetByte);
    }
    if (id == kRunningData) {
        for (int l = 0; l < kLanes; ++l)
            m_runningOut[static_cast<std::size_t>(l)]
                = m_publishedRunning[static_cast<std::size_t>(l)].load(std::memory_order_relaxed) ? 1 : 0;
        size = kLanes;
        return reinterpret_cast<const char*>(m_runningOut.data());
    }
    if (id == kDisplayData) {
        // A copy taken whole, so an idle rebuild never shows half done.
        std::lock_guard<std::mutex> lock(m_editMutex);
        m_displayOut = m_display;
        size = kDisplayBytes;
        return reinterpret_cast<const char*>(m_displayOut.data());
    }
    if (id == kSelectionData) {
        std::lock_guard<std::mutex> lock(m_editMutex);
        for (int i = 0; i < m_rectCount; ++i) {
            const Rect& r = m_rects[static_cast<std::size_t>(i)];
            const std::int32_t w[4] = { r.stepStart, r.laneStart, r.stepEnd, r.laneEnd };
            std::memcpy(m_stateBuffer.data() + i * 16, w, sizeof w);
        }
        size = m_rectCount * 16;
        return reinterpret_cast<const char*>(m_stateBuffer.data());
    }
    if (id == kSelectionCountData) {
        std::lock_guard<std::mutex> lock(m_editMutex);
        const std::int32_t count = m_rectCount;
        std::memcpy(m_stateBuffer.data(), &count, sizeof count);
        size = 4;
        return reinterpret_cast<const char*>(m_stateBuffer.data());
    }
    if (id == kStatusData) {
        {
            std::lock_guard<std::mutex> lock(m_editMutex);
            recalcCurrentGuiSteps();
        }
        size = kStatusBytes;
        return reinterpret_cast<const char*>(m_status.data());
    }
    if (id == kModelData) {
        size = 16;
        return reinterpret_cast<const char*>(m_modelPointer);
    }
    if (id == kCadInfoData) {
        m_cadInfo = { 0, 0, 1, 1, 2 };
        size = 20;
        return reinterpret_cast<const char*>(m_cadInfo.data());
    }
    if (id == kCadCounterData) {
        std::int32_t c = m_activity.load(std::memory_order_relaxed);
        while (c > 0 && !m_activity.compare_exchange_weak(c, c - 1, std::memory_order_relaxed)) { }
        m_cadOut = c > 0 ? c - 1 : c;
        size = 4;
        return reinterpret_cast<const char*>(&m_cadOut);
    }
    size = 0;
    return nullptr;
}

// --- tempo and positions -------------------------------------------------------------------------

void LoopAutomator::updateTempo() noexcept
{
    qkStreamInfo* info = getStreamInfo();
    if (!info)
        return;
    m_sampleRate = info->getSampleRate();
    const double fpb = info->getFramesPerBeat();
    const double bpf = info->getBeatsPerFrame();
    m_patternFramesPerBeat = std::isfinite(fpb) && fpb > 0.0 ? fpb / m_speedFactor : kMaxWait;
    m_patternBeatsPerFrame = std::isfinite(bpf) && bpf > 0.0 ? bpf * m_speedFactor : 0.0;
    double bar = info->getBeatsPerBar();
    if (!std::isfinite(bar) || bar <= 0.0)
        bar = 4.0;
    // Halved or doubled into 2..7 (each loop bounded by the double's range).
    for (int i = 0; i < 2100 && bar > 7.0; ++i)
        bar *= 0.5;
    for (int i = 0; i < 2100 && bar < 2.0; ++i)
        bar *= 2.0;
    m_loopLength = bar;
}

void LoopAutomator::calcLaneAttributes(int lane) noexcept
{
    const SeqPatt& p = m_live[static_cast<std::size_t>(lane)];
    LaneState& s = m_lanes[static_cast<std::size_t>(lane)];
    const double length = stepLength(p.resolution);
    s.loopStart = p.loopStart * length;
    s.loopEnd = p.loopEnd * length;
    s.loopLength = (p.loopEnd - p.loopStart) * length;
}

int LoopAutomator::stepOf(int lane, double position) const noexcept
{
    const double length = stepLength(m_live[static_cast<std::size_t>(lane)].resolution);
    const double s = (length * 0.99 + position) / length;
    if (!std::isfinite(s) || s < -1.0e6 || s > 1.0e6)
        return -1000000;
    return static_cast<int>(s);
}

double LoopAutomator::getCurPos(int lane) noexcept
{
    const LaneState& own = m_lanes[static_cast<std::size_t>(lane)];
    if (own.running)
        return own.position;
    for (int l = 0; l < kLanes; ++l) {
        const LaneState& s = m_lanes[static_cast<std::size_t>(l)];
        if (m_live[static_cast<std::size_t>(l)].hasValues && s.running && s.position > -99.0)
            return s.position;
    }
    if (qkDSP_Parent* parent = getParent()) {
        long size = 0;
        const char* answer = parent->getData(kParentPositionData, size);
        if (answer && size == 4) {
            float p = 0.0f;
            std::memcpy(&p, answer, sizeof p);
            if (std::isfinite(p))
                return p;
        }
    }
    qkStreamInfo* info = getStreamInfo();
    if (!info)
        return 0.0;
    const double p = std::fmod((info->getCurrentBeat() - info->getReferenceBeat()) * m_speedFactor, m_loopLength);
    return std::isfinite(p) ? p : 0.0;
}

// --- events ------------------------------------------------------------------------------------

std::int32_t LoopAutomator::framesPerTick(double stepLength) const noexcept
{
    const double tick = stepLength * m_patternFramesPerBeat / static_cast<int>(stepLength * 16.0);
    return static_cast<std::int32_t>(std::clamp(std::isfinite(tick) ? tick : kMaxWait, 0.0, kMaxWait));
}

std::int32_t LoopAutomator::boundedWait(double frames) const noexcept
{
    if (!std::isfinite(frames))
        frames = kMaxWait;
    frames = std::clamp(frames, -kMaxWait, kMaxWait);
    auto wait = static_cast<std::int32_t>(frames);
    // An event sent while one is processed never falls due in the same frame
    // again, so a block always runs out of due events.
    if (m_processingOffset >= 0 && wait <= m_processingOffset)
        wait = m_processingOffset + 1;
    return wait;
}

void LoopAutomator::sendValueEvent(std::int32_t wait, int lane, int kind, float value) noexcept
{
    unsigned char record[24] = {};
    record[0] = 0xA0;
    writeWord(record + 4, wait);
    writeWord(record + 8, lane);
    writeWord(record + 12, kind);
    writeWord(record + 16, lane);
    std::memcpy(record + 20, &value, sizeof value);
    (void)ZqMidiPartArp::midiMessage(record, sizeof record);
}

void LoopAutomator::sendStepTimer(std::int32_t wait, int lane) noexcept
{
    unsigned char record[16] = {};
    record[0] = 0x80;
    writeWord(record + 8, wait);
    writeWord(record + 12, lane);
    (void)ZqMidiPartArp::midiMessage(record, sizeof record);
}

void LoopAutomator::sendParentLoopTimer(std::int32_t wait) noexcept
{
    unsigned char record[20] = {};
    record[0] = 0x80;
    record[1] = 1;
    writeWord(record + 8, wait);
    writeWord(record + 12, kParentLoopKey);
    writeWord(record + 16, 1000000);
    // The base's record for 0x80 is 16 bytes; the mark word rides in the slot's padding.
    (void)ZqMidiPartArp::midiMessage(record, 16);
}

void LoopAutomator::sendBufferCommand(int command, int argument) noexcept
{
    const unsigned char record[3] = { 0x70, static_cast<unsigned char>(command), static_cast<unsigned char>(argument) };
    (void)ZqMidiPartArp::midiMessage(record, 3);
}

void LoopAutomator::autoLaneValue(int lane, float value) noexcept
{
    if (m_patch)
        m_patch->assignments().setAutoLaneValue(lane, value);
}

void LoopAutomator::enableAutoLane(int lane, bool on) noexcept
{
    if (m_patch)
        m_patch->assignments().enableAutoLane(lane, on);
}

void LoopAutomator::resyncPlayback(bool restart, int lane) noexcept
{
    if (!m_active)
        return;
    if (lane < 0) {
        for (int l = 0; l < kLanes; ++l)
            resyncLane(restart, l);
    } else if (lane < kLanes) {
        resyncLane(restart, lane);
    }
}

void LoopAutomator::resyncLane(bool restart, int lane) noexcept
{
    LaneState& s = m_lanes[static_cast<std::size_t>(lane)];
    const SeqPatt& p = m_live[static_cast<std::size_t>(lane)];
    sendBufferCommand(1, lane);
    s.rampValue = 0.0f;
    s.rampIncrement = 0.0f;
    s.framesPerTick = 0;
    s.ticksRemaining = 0;
    if (!p.hasValues) {
        s.position = -100.0;
        return;
    }
    if (!restart && !s.running && s.mode != kConstant)
        return;
    s.position = getCurPos(lane);
    s.direction = 0;
    s.step = stepOf(lane, s.position);
    if (s.step >= p.loopEnd) {
        s.position -= s.loopLength;
        s.step = stepOf(lane, s.position);
    }
    if (s.step < p.loopStart) {
        s.position += s.loopLength;
        s.step = stepOf(lane, s.position);
    }
    if (s.step >= p.loopEnd || s.step < 0) {
        // Still outside the loop (a position far away): wrapped into it.
        const double into = std::fmod(s.position - s.loopStart, s.loopLength);
        s.position = std::isfinite(into) ? s.loopStart + (into < 0.0 ? into + s.loopLength : into) : s.loopStart;
        s.step = std::clamp(stepOf(lane, s.position), p.loopStart, p.loopEnd - 1);
    }
    if (restart || s.mode == kConstant) {
        s.running = true;
        enableAutoLane(lane, true);
    }
    if (s.step < 0) {
        stopPlayback(-1);
        return;
    }
    addNextEvent(lane);
    resumeRamp(lane);
}

void LoopAutomator::resumeRamp(int lane) noexcept
{
    LaneState& s = m_lanes[static_cast<std::size_t>(lane)];
    const SeqPatt& p = m_live[static_cast<std::size_t>(lane)];
    if (!p.ramp || !s.running || p.steps[static_cast<std::size_t>(s.step)].hasValue())
        return;
    const int span = p.loopEnd - p.loopStart;
    // The last value step before the current one, searching backwards once round.
    int earlier = -1;
    for (int k = 1, step = s.step; k <= span; ++k) {
        step = step - 1 < p.loopStart ? p.loopEnd - 1 : step - 1;
        if (p.steps[static_cast<std::size_t>(step)].hasValue()) {
            earlier = step;
            break;
        }
    }
    if (earlier < 0)
        return;
    int later = -1;
    int w = 0;
    for (int k = 1, step = earlier; k <= span; ++k) {
        step = step + 1 >= p.loopEnd ? p.loopStart : step + 1;
        ++w;
        if (p.steps[static_cast<std::size_t>(step)].hasValue()) {
            later = step;
            break;
        }
    }
    if (later < 0 || later == earlier)
        return;
    const double length = stepLength(p.resolution);
    const int ticksPerStep = static_cast<int>(length * 16.0);
    const float start = toUnit(p.steps[static_cast<std::size_t>(earlier)].value);
    const float end = toUnit(p.steps[static_cast<std::size_t>(later)].value);
    s.rampValue = start;
    s.rampIncrement = (end - start) / static_cast<float>(w * ticksPerStep);
    s.framesPerTick = framesPerTick(length);
    s.ticksRemaining = w * ticksPerStep;
    for (int k = 0, step = earlier; k < span && step != s.step; ++k) {
        step = step + 1 >= p.loopEnd ? p.loopStart : step + 1;
        s.rampValue += s.rampIncrement * static_cast<float>(ticksPerStep);
        s.ticksRemaining -= ticksPerStep;
    }
    if (s.ticksRemaining < 0)
        s.ticksRemaining = 0;
    sendValueEvent(boundedWait(0.0), lane, kRampTick, s.rampValue);
}

void LoopAutomator::addNextEvent(int lane) noexcept
{
    LaneState& s = m_lanes[static_cast<std::size_t>(lane)];
    const SeqPatt& p = m_live[static_cast<std::size_t>(lane)];
    if (!s.running || !p.hasValues || s.step < 0 || s.step >= kSteps)
        return;
    const double length = stepLength(p.resolution);
    double t = s.step * length;
    const Step& e = p.steps[static_cast<std::size_t>(s.step)];
    if (e.hasValue()) {
        if (qkDSP_Parent* parent = getParent()) {
            long size = 0;
            const char* answer = parent->getData(kGrooveData, size);
            if (answer && size == 64) {
                float g[16];
                std::memcpy(g, answer, sizeof g);
                const double u = std::fmod(std::fmod(t, m_loopLength) * 4.0, 16.0);
                const int i = std::clamp(static_cast<int>(u), 0, 15);
                const double f = u - i;
                const double shift = f * g[(i + 1) % 16] + (1.0 - f) * g[i];
                if (std::isfinite(shift))
                    t += shift;
            }
        }
    }
    // A lane that turned round in this block runs from a position mirrored about the turn.
    const double turn = 2.0 * s.turnOffset;
    const double frames = (s.direction == 0 ? (t - s.position) : (s.position - t)) * m_patternFramesPerBeat + turn;
    const std::int32_t wait = boundedWait(frames);
    if (!e.hasValue()) {
        sendStepTimer(wait, lane);
    } else if (!p.ramp) {
        sendValueEvent(wait, lane, kValue, toUnit(e.value));
    } else {
        sendValueEvent(wait, lane, kRampStart, toUnit(e.value));
        // The next value step in play order, counting the steps to it.
        int step = s.step;
        int direction = s.direction;
        int count = 0;
        bool found = false;
        for (int k = 0; k < 2 * kSteps + 2; ++k) {
            if (direction == 0) {
                if (step + 1 >= p.loopEnd) {
                    if (p.pingPong())
                        direction = 1;
                    else
                        step = p.loopStart;
                } else {
                    ++step;
                }
            } else {
                if (step - 1 < p.loopStart) {
                    if (p.pingPong())
                        direction = 0;
                    else
                        step = p.loopEnd - 1;
                } else {
                    --step;
                }
            }
            ++count;
            if (p.steps[static_cast<std::size_t>(step)].hasValue()) {
                found = true;
                break;
            }
        }
        const int ticksPerStep = static_cast<int>(length * 16.0);
        if (found && ticksPerStep > 0) {
            const float next = toUnit(p.steps[static_cast<std::size_t>(step)].value);
            s.nextRampIncrement = (next - toUnit(e.value)) / static_cast<float>(count * ticksPerStep);
            s.nextFramesPerTick = framesPerTick(length);
            s.nextTicks = count * ticksPerStep;
        } else {
            s.nextRampIncrement = 0.0f;
            s.nextTicks = 0;
        }
    }
    m_currentStepRequest.store(true, std::memory_order_relaxed);
}

void LoopAutomator::processEvent(int frameOffset) noexcept
{
    unsigned char record[kEventBytes];
    std::memcpy(record, slotAt(0), sizeof record);
    m_readIndex = (m_readIndex + 1) & (kEvents - 1);
    --m_eventCount;
    const int previous = m_processingOffset;
    m_processingOffset = frameOffset;
    if (record[0] == 0x80 && record[1] == 1) {
        for (int l = 0; l < kLanes; ++l) {
            const SeqPatt& p = m_live[static_cast<std::size_t>(l)];
            LaneState& s = m_lanes[static_cast<std::size_t>(l)];
            if (p.followsLoop() && p.hasValues) {
                s.position = s.loopStart;
                s.direction = 0;
                resyncPlayback(false, l);
            }
        }
        m_restartMark = 1000000;
    } else if (record[0] == 0x80) {
        stepAdvance(readWord(record + 12), frameOffset);
    } else if (record[0] == 0xA0) {
        const int lane = readWord(record + 8);
        const int kind = readWord(record + 12);
        const int autoLane = readWord(record + 16);
        float value = 0.0f;
        std::memcpy(&value, record + 20, sizeof value);
        if (kind == kValue || kind == kRampStart)
            m_activity.store(10, std::memory_order_relaxed);
        autoLaneValue(autoLane, value);
        if (lane >= 0 && lane < kLanes && kind == kRampStart) {
            // The ramp scheduled with this start takes over; ticks of the one before it go.
            LaneState& s = m_lanes[static_cast<std::size_t>(lane)];
            sendBufferCommand(1, lane);
            s.rampValue = value;
            s.rampIncrement = s.nextRampIncrement;
            s.framesPerTick = s.nextFramesPerTick;
            s.ticksRemaining = s.nextTicks;
        }
        if (lane >= 0 && lane < kLanes && (kind == kRampStart || kind == kRampTick)) {
            LaneState& s = m_lanes[static_cast<std::size_t>(lane)];
            if (s.ticksRemaining > 0) {
                --s.ticksRemaining;
                s.rampValue += s.rampIncrement;
                sendValueEvent(
                    boundedWait(static_cast<double>(frameOffset) + s.framesPerTick), lane, kRampTick, s.rampValue);
            }
        }
        if (kind != kRampTick)
            stepAdvance(lane, frameOffset);
    }
    m_processingOffset = previous;
}

void LoopAutomator::stepAdvance(int lane, int offset) noexcept
{
    if (lane < 0 || lane >= kLanes || !m_active)
        return;
    LaneState& s = m_lanes[static_cast<std::size_t>(lane)];
    const SeqPatt& p = m_live[static_cast<std::size_t>(lane)];
    if (!s.running || !p.hasValues)
        return;
    const double length = stepLength(p.resolution);
    if (s.direction == 1) {
        const int before = s.step;
        --s.step;
        if (before <= p.loopStart) {
            s.direction = 0;
            s.step = p.loopStart;
            s.position -= length;
            s.turnOffset = offset;
        }
    } else {
        ++s.step;
        if (s.step >= p.loopEnd) {
            if (s.mode == kKeyTrig) {
                stopPlayback(lane);
                return;
            }
            if (p.pingPong()) {
                s.direction = 1;
                s.step = p.loopEnd - 1;
                s.position += length;
                s.turnOffset = offset;
            } else {
                s.step = p.loopStart;
                s.position -= s.loopLength;
            }
        }
    }
    addNextEvent(lane);
}

void LoopAutomator::stopPlayback(int lane) noexcept
{
    if (lane >= 0 && lane < kLanes) {
        LaneState& s = m_lanes[static_cast<std::size_t>(lane)];
        s.rampValue = 0.0f;
        s.rampIncrement = 0.0f;
        s.ticksRemaining = 0;
        s.running = false;
        sendBufferCommand(1, lane);
        enableAutoLane(lane, false);
    } else {
        for (int l = 0; l < kLanes; ++l) {
            LaneState& s = m_lanes[static_cast<std::size_t>(l)];
            s.rampValue = 0.0f;
            s.rampIncrement = 0.0f;
            s.ticksRemaining = 0;
            if (s.running) {
                s.running = false;
                s.position = -100.0;
                enableAutoLane(l, false);
            }
        }
        sendBufferCommand(0, 0);
    }
    m_currentStepRequest.store(true, std::memory_order_relaxed);
}

void LoopAutomator::startStopLanes(int n) noexcept
{
    const bool all = n >= 100;
    const int reference = all ? n - 100 : n;
    if (reference < 0 || reference >= kLanes)
        return;
    const bool start = !m_lanes[static_cast<std::size_t>(reference)].running;
    for (int l = 0; l < kLanes; ++l) {
        if (!all && l != reference)
            continue;
        LaneState& s = m_lanes[static_cast<std::size_t>(l)];
        if (s.mode != kConstant)
            continue;
        if (start)
            resyncPlayback(true, l);
        else
            stopPlayback(l);
        s.laneActive = start;
        changeParameterByItself(kLaneActive1 + l, start ? 1.0f : 0.0f);
    }
}

void LoopAutomator::startAt(float position) noexcept
{
    for (int l = 0; l < kLanes; ++l) {
        LaneState& s = m_lanes[static_cast<std::size_t>(l)];
        if (!s.laneActive)
            continue;
        s.position = position;
        resyncPlayback(false, l);
    }
}

void LoopAutomator::checkLanesRunning() noexcept
{
    if (!m_active)
        return;
    for (int l = 0; l < kLanes; ++l) {
        const LaneState& s = m_lanes[static_cast<std::size_t>(l)];
        if (s.mode == kConstant && s.laneActive && !s.running && m_live[static_cast<std::size_t>(l)].hasValues)
            resyncPlayback(true, l);
    }
}

void LoopAutomator::applyPendingRequests() noexcept
{
    if (m_stopAllRequest.exchange(false, std::memory_order_acq_rel))
        stopPlayback(-1);
    if (const int n = m_startStopRequest.exchange(-1, std::memory_order_acq_rel); n >= 0)
        startStopLanes(n);
    if (m_startAtRequested.exchange(false, std::memory_order_acq_rel))
        startAt(m_startAtPosition.load(std::memory_order_relaxed));
}

void LoopAutomator::takeEditedPatterns() noexcept
{
    if (m_editDirty.load(std::memory_order_acquire) == 0)
        return;
    // An editor in the middle of a change keeps it for a later block.
    std::unique_lock<std::mutex> lock(m_editMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    const std::uint32_t lanes = m_editDirty.exchange(0, std::memory_order_acq_rel);
    m_live = m_edit;
    lock.unlock();
    for (int l = 0; l < kLanes; ++l) {
        calcLaneAttributes(l);
        LaneState& s = m_lanes[static_cast<std::size_t>(l)];
        if (!m_live[static_cast<std::size_t>(l)].hasValues) {
            if (s.running)
                stopPlayback(l);
            s.position = -100.0;
        } else if (lanes & (1u << l)) {
            resyncPlayback(false, l);
        }
    }
    checkLanesRunning();
    m_displayRequest.store(true, std::memory_order_relaxed);
}

void LoopAutomator::markLanes(std::uint32_t lanes) noexcept
{
    m_editDirty.fetch_or(lanes | (1u << kLanes), std::memory_order_release);
}

// --- stream ------------------------------------------------------------------------------------

void LoopAutomator::reset(qkStreamInfo* streamInfo)
{
    stopPlayback(-1);
    ZqMidiPartArp::reset(streamInfo);
    m_patch = ZqPatch::getZqPatch(getParent());
    updateTempo();
    m_pendingParameters.store(0, std::memory_order_relaxed);
    for (long i = 0; i < kParameters; ++i) {
        if (i != kDummy1 && i != kDummy2)
            applyParameter(i, getParameter(i));
    }
}

void LoopAutomator::resync(long flags, double shift)
{
    qkStreamInfo* info = getStreamInfo();
    if (info && info->getBeatsPerMinute() > 0.0 && info->getBeatsPerFrame() > 0.0)
        updateTempo();
    if ((flags & 4) != 0 || shift < -0.01 || shift > 0.01) {
        for (int l = 0; l < kLanes; ++l) {
            if (m_lanes[static_cast<std::size_t>(l)].laneActive)
                resyncPlayback(true, l);
        }
    }
}

void LoopAutomator::publish() noexcept
{
    for (int l = 0; l < kLanes; ++l) {
        const LaneState& s = m_lanes[static_cast<std::size_t>(l)];
        m_publishedStep[static_cast<std::size_t>(l)].store(s.step, std::memory_order_relaxed);
        m_publishedRunning[static_cast<std::size_t>(l)].store(s.running, std::memory_order_relaxed);
    }
}

void LoopAutomator::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    applyPendingParameters();
    takeEditedPatterns();
    applyPendingRequests();
    qkDSP_Parent* parent = getParent();
    if (parent)
        (void)parent->setData(kPreRenderData, nullptr, 0);
    long size = 0;
    const char* answer = parent ? parent->getData(kParentPositionData, size) : nullptr;
    float parentPosition = 0.0f;
    if (answer && size == 4)
        std::memcpy(&parentPosition, answer, sizeof parentPosition);
    if (!answer || size != 4 || !std::isfinite(parentPosition)) {
        if (m_synced) {
            m_synced = false;
            sendBufferCommand(1, kParentLoopKey);
            m_restartMark = 1000000;
        }
    } else {
        if (!m_synced) {
            for (int l = 0; l < kLanes; ++l) {
                const SeqPatt& p = m_live[static_cast<std::size_t>(l)];
                LaneState& s = m_lanes[static_cast<std::size_t>(l)];
                if (!p.followsLoop() || !p.hasValues)
                    continue;
                s.position = parentPosition + s.loopStart;
                if (s.loopLength > 0.0 && s.position > s.loopStart + s.loopLength)
                    s.position -= s.loopLength * std::ceil((s.position - s.loopStart - s.loopLength) / s.loopLength);
                s.direction = 0;
                resyncPlayback(false, l);
            }
            m_synced = true;
        }
        long loopSize = 0;
        const char* loop = parent->getData(kParentLoopData, loopSize);
        if (loop && loopSize == 4) {
            std::int32_t n = 0;
            std::memcpy(&n, loop, sizeof n);
            const std::int32_t w = std::max(n - 5, 0);
            if (w < m_restartMark && (w < 20000 || w < 5 * frames)) {
                sendBufferCommand(1, kParentLoopKey);
                sendParentLoopTimer(w);
                m_restartMark = w;
            }
        }
    }
    if (!m_active) {
        ZqMidiPartArp::render(inputs, outputs, frames, flags, offset);
    } else {
        for (LaneState& s : m_lanes)
            s.turnOffset = 0;
        ZqMidiPartArp::render(inputs, outputs, frames, flags, offset);
        for (int l = 0; l < kLanes; ++l) {
            LaneState& s = m_lanes[static_cast<std::size_t>(l)];
            if (!m_live[static_cast<std::size_t>(l)].hasValues || s.position <= -99.0)
                continue;
            const double moved = static_cast<double>(frames - 2 * s.turnOffset) * m_patternBeatsPerFrame;
            s.position += s.direction == 0 ? moved : -moved;
        }
    }
    if (m_restartMark < 1000000)
        m_restartMark = std::max<std::int32_t>(0, m_restartMark - static_cast<std::int32_t>(frames));
    if (const std::int32_t c = m_scrollCountdown.load(std::memory_order_relaxed); c > 0)
        m_scrollCountdown.store(
            std::max<std::int32_t>(0, c - static_cast<std::int32_t>(frames)), std::memory_order_relaxed);
    publish();
}

// --- MIDI --------------------------------------------------------------------------------------

long LoopAutomator::midi(const unsigned char* message)
{
    if (!message)
        return 0;
    // A slice note-on comes whole (52 bytes); the base knows the other kinds' lengths.
    const int length = message[0] == 0x60 ? ZqSliceNoteOn::kBytes : recordLength(message[0]);
    return midiMessage(message, length) ? 1 : 0;
}

bool LoopAutomator::midi(const qkMidiMessage& message)
{
    return midiMessage(message.data(), 3);
}

bool LoopAutomator::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length <= 0)
        return true;
    if (m_active) {
        const unsigned char status = message[0];
        const bool noteRecord = (status & 0xF0) == 0x10 || status == 0x60;
        const bool noteOn = ((status & 0xF0) == 0x90 || noteRecord) && length >= 3 && message[2] > 0;
        const bool noteOff = length >= 3 && ((status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && message[2] == 0));
        if (noteOn || noteOff) {
            const int note = message[1];
            for (int l = 0; l < kLanes; ++l) {
                const LaneState& s = m_lanes[static_cast<std::size_t>(l)];
                if (12 + s.key != note)
                    continue;
                if (noteOn && s.mode != kConstant && !s.running)
                    resyncPlayback(true, l);
                else if (noteOff && s.mode == kKeyHeld)
                    stopPlayback(l);
            }
        }
    }
    return ZqMidiPart::midiMessage(message, length);
}

// --- idle --------------------------------------------------------------------------------------

void LoopAutomator::idle()
{
    if (m_displayRequest.exchange(false, std::memory_order_acq_rel)) {
        std::lock_guard<std::mutex> lock(m_editMutex);
        recalcGuiDisplay();
    }
    if (m_resetViewRequest.exchange(false, std::memory_order_acq_rel)) {
        setParameter(kViewLane, PI()[kViewLane].defaultValue);
        setParameter(kEditTool, PI()[kEditTool].defaultValue);
    }
    if (m_laneCountRequest.exchange(false, std::memory_order_acq_rel))
        notifyData(qkFourCC("lnct"));
    if (m_currentStepRequest.exchange(false, std::memory_order_acq_rel)) {
        std::lock_guard<std::mutex> lock(m_editMutex);
        recalcCurrentGuiSteps();
    }
    ZqMidiPartArp::idle();
}
