// The poly step sequencer's data blocks: the packed pattern form the patch
// stores, lane names, the transport and record commands, re-initialising,
// positions, the pad-controller grid and the attribute records. Editor side:
// whatever touches playback is posted for the next block.
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/sequencers/polystepsequencer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr long kId(const char (&code)[5])
{
    return qkFourCC(code);
}

bool floatEqual(float a, float b) noexcept
{
    return a == b; // a NaN never equals anything
}

template <typename T> T readAt(const unsigned char* at) noexcept
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The lane header as the audio thread may trust it.
void clampLaneHeader(PolyStepSequencer::DrumPattLane& lane) noexcept
{
    if (lane.stepLength != PolyStepSequencer::kStraightStep)
        lane.stepLength
            = std::isfinite(lane.stepLength) ? PolyStepSequencer::kTripletStep : PolyStepSequencer::kStraightStep;
    lane.loopStart = std::clamp(lane.loopStart, 0, PolyStepSequencer::kSteps);
    lane.loopEnd = std::clamp(lane.loopEnd, lane.loopStart, PolyStepSequencer::kSteps);
    lane.stepCount = lane.loopEnd - lane.loopStart;
    lane.active = lane.active != 0 ? 1 : 0;
    lane.subStepsUsed = lane.subStepsUsed != 0 ? 1 : 0;
}

} // namespace

// --- packed patterns ----------------------------------------------------------------------------

bool PolyStepSequencer::stepCompare(const DrumPattStep& a, const DrumPattStep& b) noexcept
{
    return a.flags == b.flags && a.velocity == b.velocity && floatEqual(a.timing, b.timing)
        && floatEqual(a.decay, b.decay) && floatEqual(a.tuning, b.tuning) && floatEqual(a.filter, b.filter)
        && floatEqual(a.pan, b.pan) && floatEqual(a.extraValue, b.extraValue);
}

long PolyStepSequencer::createPackedPattern(unsigned char* out, const DrumPatt& pattern) noexcept
{
    long length = 0;
    std::memcpy(out, &pattern, kPackedHeaderBytes);
    length = kPackedHeaderBytes;
    for (const DrumPattLane& lane : pattern.lanes) {
        std::memcpy(out + length, &lane, 24);
        length += 24;
        for (int g = 0; g < kSteps / 8; ++g) {
            unsigned char mask = 0;
            for (int j = 0; j < 8; ++j) {
                if (!stepCompare(lane.steps[static_cast<std::size_t>(8 * g + j)], defaultStep()))
                    mask = static_cast<unsigned char>(mask | (1u << j));
            }
            out[length++] = mask;
            for (int j = 0; j < 8; ++j) {
                if (mask & (1u << j)) {
                    std::memcpy(out + length, &lane.steps[static_cast<std::size_t>(8 * g + j)], 32);
                    length += 32;
                }
            }
        }
    }
    return length;
}

bool PolyStepSequencer::unPackPatternData(const unsigned char* in, long size, DrumPatt& pattern) noexcept
{
    if (!in || size < kMinPackedBytes)
        return false;
    // Read into a copy: a block that does not fit leaves the pattern as it was.
    auto copy = std::make_unique<DrumPatt>(pattern);
    std::memcpy(static_cast<void*>(copy.get()), in, kPackedHeaderBytes);
    long at = kPackedHeaderBytes;
    for (DrumPattLane& lane : copy->lanes) {
        if (at + 24 > size)
            return false;
        std::memcpy(static_cast<void*>(&lane), in + at, 24);
        at += 24;
        for (int g = 0; g < kSteps / 8; ++g) {
            if (at + 1 > size)
                return false;
            const unsigned char mask = in[at++];
            for (int j = 0; j < 8; ++j) {
                DrumPattStep& step = lane.steps[static_cast<std::size_t>(8 * g + j)];
                if (mask & (1u << j)) {
                    if (at + 32 > size)
                        return false;
                    std::memcpy(static_cast<void*>(&step), in + at, 32);
                    at += 32;
                } else {
                    step = defaultStep();
                }
            }
        }
        clampLaneHeader(lane);
    }
    if (!std::isfinite(copy->length) || copy->length < 0.0f || copy->length > 16.0f)
        copy->length = std::isfinite(copy->length) && copy->length > 16.0f ? 16.0f : 0.0f;
    pattern = *copy;
    return true;
}

// --- helpers --------------------------------------------------------------------------------------

void PolyStepSequencer::rememberLoaded(int pattern) noexcept
{
    const auto p = clampPattern(pattern);
    m_loadedPatterns[p] = m_patterns[p];
    m_loadedLoopStart[p] = getParameter(kLoopStart1 + static_cast<long>(p));
    m_loadedLoopEnd[p] = getParameter(kLoopEnd1 + static_cast<long>(p));
}

void PolyStepSequencer::setLoopParameters(int pattern, float start, float end)
{
    const auto p = static_cast<long>(clampPattern(pattern));
    setParameter(kLoopStart1 + p, start);
    setParameter(kLoopEnd1 + p, end);
}

void PolyStepSequencer::restorePattern(int pattern, const void* data, long size)
{
    const auto p = clampPattern(pattern);
    if (!unPackPatternData(static_cast<const unsigned char*>(data), size, m_patterns[p]))
        return;
    touch(pattern);
    m_patterns[p].unused = 0;
    calcLaneAveStepImportance(static_cast<int>(p), -1);
    rememberLoaded(static_cast<int>(p));
    m_undoHistories[p]->reset();
    if (playing() && static_cast<std::size_t>(playPattern()) == p)
        requestRealign();
    m_displayRedraw.store(true);
    notifyData(kId("lnct"));
}

bool PolyStepSequencer::setLaneName(int lane, const void* data, long size)
{
    if (!data || size <= 0)
        return false;
    const char* text = static_cast<const char*>(data);
    const std::size_t length = strnlen(text, static_cast<std::size_t>(std::min<long>(size, kLaneNameBytes)));
    if (length > static_cast<std::size_t>(kMaxLaneNameLength))
        return false;
    std::array<char, kLaneNameBytes>& name = m_laneNames[static_cast<std::size_t>(lane)];
    name.fill(0);
    std::memcpy(name.data(), text, length);
    return true;
}

void PolyStepSequencer::afterImport()
{
    const int e = editPattern();
    calcLaneAtrributes(e, -1);
    checkLaneActivity(0, kLanes, -1);
    calcLaneAveStepImportance(e, -1);
    if (playing())
        requestRealign();
    m_displayRedraw.store(true);
    notifyData(kId("lnct"));
}

void PolyStepSequencer::copyToAll()
{
    const auto e = clampPattern(editPattern());
    touchAll();
    for (std::size_t k = 0; k < static_cast<std::size_t>(kPatterns); ++k) {
        if (k == e)
            continue;
        m_patterns[k] = m_patterns[e];
        m_loadedPatterns[k] = m_patterns[e];
        m_loadedLoopStart[k] = getParameter(kLoopStart1 + static_cast<long>(e));
        m_loadedLoopEnd[k] = getParameter(kLoopEnd1 + static_cast<long>(e));
        calcLaneAtrributes(static_cast<int>(k), -1);
        calcLaneAveStepImportance(static_cast<int>(k), -1);
    }
    if (playing())
        requestRealign();
}

void PolyStepSequencer::recordCommand(bool on)
{
    const int e = editPattern();
    const bool was = m_recording.exchange(on);
    m_transportRecord[2] = on ? 1 : 0;
    m_recordQuantize.store(true);
    if (on && m_patch) {
        if (qkDSP_Parent* host = m_patch->getParent()) {
            long size = 0;
            const char* answer = host->getData(kId("auqu"), size);
            if (answer && size == 1)
                m_recordQuantize.store(*answer != 0);
        }
    }
    notifyData(kId("tran"));
    if (!on) {
        if (playing() && !m_latch.load() && !m_autoLatched.load())
            m_stopPending.store(true, std::memory_order_release);
        if (was)
            addUndoStep(e);
    } else {
        addInitUndoStepIfNeeded(e);
    }
    if (e != playPattern())
        setParameter(kViewPatt, static_cast<float>(playPattern()) / 11.0f);
    if (!on)
        calcLaneAveStepImportance(editPattern(), -1);
    for (std::atomic<bool>& hold : m_recordHold)
        hold.store(false);
    setParameter(kViewBar, std::trunc(4.0f * getParameter(kLoopStart1 + editPattern())) * 0.25f);
}

void PolyStepSequencer::reinitialise(const void* data, long size)
{
    m_stopPending.store(true, std::memory_order_release);
    clearSelections();
    initPatts();
    if (data && size >= 4) {
        const float v = readAt<float>(static_cast<const unsigned char*>(data));
        const int saved = editPattern();
        for (int p = 0; p < kPatterns; ++p) {
            setLoopParameters(p, 0.0f, v * 0.0625f);
            m_patterns[static_cast<std::size_t>(p)].lanes[0].steps[0].flags |= 1u;
            calcLaneAtrributes(p, -1);
            calcLaneAveStepImportance(p, -1);
            m_editPattern.store(p);
            checkLaneActivity(0, kLanes, -1);
        }
        m_editPattern.store(saved);
    }
    m_displayRedraw.store(true);
    notifyData(kId("lnct"));
    // As a reset would: every derived value again (the stop is posted above).
    for (long index = 0; index < kNumParameters; ++index) {
        if (index != kDummy1 && index != kDummy2)
            applyParameter(index, getParameter(index));
    }
}

void PolyStepSequencer::createSpecialParamChunk()
{
    const DrumPatt& patt = m_patterns[clampPattern(editPattern())];
    m_attributeRecords.clear();
    std::array<int, kLanes> next {};
    std::array<int, kLanes> ends {};
    for (int l = 0; l < kLanes; ++l) {
        const DrumPattLane& ln = patt.lanes[static_cast<std::size_t>(l)];
        next[static_cast<std::size_t>(l)] = std::clamp(ln.loopStart, 0, kSteps);
        ends[static_cast<std::size_t>(l)] = std::clamp(ln.loopEnd, 0, kSteps);
    }
    for (int lane = getNextLane(-1, patt, next, ends); lane >= 0; lane = getNextLane(-1, patt, next, ends)) {
        const auto li = static_cast<std::size_t>(lane);
        const DrumPattLane& ln = patt.lanes[li];
        const int i = next[li]++;
        const DrumPattStep& s = ln.steps[static_cast<std::size_t>(i)];
        if (!s.hasNote() || (i % 2 == 1 && !ln.subStepsUsed))
            continue;
        StepAttributeRecord record;
        record.tuning = s.tuning;
        record.decay = s.decay;
        record.filter = s.filter;
        record.pan = s.pan;
        record.stepLength = ln.stepLength;
        m_attributeRecords.push_back(record);
    }
}

void PolyStepSequencer::recalcGroove()
{
    ZqRandom random(m_random.seed());
    const float depth = m_grooveDepth.load();
    for (int k = 0; k < 16; ++k)
        m_grooveCurve[static_cast<std::size_t>(k)] = grooveAt(k * 0.25, random) * depth;
    m_grooveStale.store(false);
}

// --- setData --------------------------------------------------------------------------------------

bool PolyStepSequencer::setData(long id, const void* data, long size)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const auto* bytes = static_cast<const unsigned char*>(data);
    const bool any = bytes && size > 0;
    if (id >= kPatt1 && id < kPatt1 + kPatterns) {
        restorePattern(static_cast<int>(id - kPatt1), data, size);
        return true;
    }
    if (id >= kLaneName1 && id < kLaneName1 + kLanes) {
        const int lane = static_cast<int>(id - kLaneName1);
        (void)setLaneName(lane, data, size);
        if (std::strcmp(m_laneNames[static_cast<std::size_t>(lane)].data(), "SVW") == 0) {
            m_skinOffset = 100;
            m_displayRedraw.store(true);
        }
        return true;
    }
    switch (id) {
    case kImportRexFile:
    case kImportRexFile2All: {
        std::string path;
        if (any)
            path.assign(static_cast<const char*>(data),
                strnlen(static_cast<const char*>(data), static_cast<std::size_t>(size)));
        m_variationBaseSet.store(false, std::memory_order_relaxed);
        importLoop(path.c_str(), id == kImportRexFile2All);
        return true;
    }
    case kResetNonSaveableParams:
        m_viewResetRequest.store(true);
        return true;
    case kImportMidiBytes:
    case kImportMidiBytesToAll: {
        ReadSMF reader(any ? bytes : nullptr, any ? size : 0);
        importMidi(reader, id == kImportMidiBytesToAll);
        return true;
    }
    case kImportMidiPath:
    case kImportMidiPathToAll: {
        std::string path;
        if (any)
            path.assign(static_cast<const char*>(data),
                strnlen(static_cast<const char*>(data), static_cast<std::size_t>(size)));
        ReadSMF reader(path);
        importMidi(reader, id == kImportMidiPathToAll);
        return true;
    }
    case kImportVemoraPatch: {
        if (any) {
            const std::string path(static_cast<const char*>(data),
                strnlen(static_cast<const char*>(data), static_cast<std::size_t>(size)));
            importVemora(path.c_str());
        }
        return true;
    }
    case kOpaqueBlock:
        if (!bytes || size < 64)
            return false;
        std::memcpy(m_opaqueBlock.data(), bytes, 64);
        return true;
    case kAttributeRecords:
        if (bytes && size >= 44) {
            const long count = std::min<long>(size / 44, kMaxAttributeRecords);
            m_attributeRecords.resize(static_cast<std::size_t>(count));
            std::memcpy(static_cast<void*>(m_attributeRecords.data()), bytes, static_cast<std::size_t>(count) * 44);
        }
        return true;
    case kCommandRecord:
        // Three int32 in host order: code, a, b. A short record is ignored.
        if (bytes && size >= 12)
            mouseEdit(readAt<std::int32_t>(bytes), readAt<std::int32_t>(bytes + 4), readAt<std::int32_t>(bytes + 8));
        return true;
    case kRandomize:
        randomizeCommand();
        return true;
    case kBrowseBack:
    case kBrowseForward:
        browseCommand(id == kBrowseForward);
        return true;
    case kSetLoopEnd:
    case kSetLoopStart: {
        if (!bytes || size < 4)
            return true;
        const int e = editPattern();
        setParameter((id == kSetLoopEnd ? kLoopEnd1 : kLoopStart1) + e, readAt<float>(bytes));
        setRQDInfo(7, static_cast<int>(getParameter(kLoopStart1 + e) * 16.0f),
            static_cast<int>(getParameter(kLoopEnd1 + e) * 16.0f));
        return true;
    }
    case kPadOn:
        if (bytes && size >= 4)
            m_padOnRequest.store(PI()[kViewPatt].type->value2int(readAt<float>(bytes)));
        if (m_recording.load())
            calcLaneAveStepImportance(editPattern(), -1);
        return true;
    case kPadOff:
    case kId("untr"):
        if (!m_autoLatched.load())
            m_padOffRequest.store(m_lastPadServed.load());
        return true;
    case kRecordCommand:
    case kId("reco"):
        if (bytes && size >= 1)
            recordCommand(bytes[0] != 0);
        return true;
    case kPlayCommand:
    case kId("play"):
        m_clearHeldRequest.store(true);
        m_padOnRequest.store(editPattern());
        m_autoLatched.store(true);
        m_latchState.store(m_latch.load() ? 2 : 1);
        m_tranFlag.store(true);
        return true;
    case kStopCommand:
    case kId("stop"):
        m_autoLatched.store(false);
        if (m_recording.load()) {
            addUndoStep(editPattern());
            calcLaneAveStepImportance(editPattern(), -1);
            m_transportRecord[2] = 0;
            m_recording.store(false);
            for (std::atomic<bool>& hold : m_recordHold)
                hold.store(false);
        }
        m_latchState.store(m_latch.load() ? 2 : 0);
        m_tranFlag.store(true);
        m_stopPending.store(true, std::memory_order_release);
        return true;
    case 133:
        if (bytes && size >= 8)
            m_intReply = 0;
        return true;
    case kReinitialise:
        reinitialise(data, size);
        return true;
    case kCleanUpTiming:
        cleanUpTiming(-1);
        return true;
    case kKeptByte:
        if (bytes && size == 1)
            m_keptByte = bytes[0];
        return true;
    case kId("patt"):
        if (bytes && size == 4) {
            m_padOnRequest.store(std::clamp(readAt<std::int32_t>(bytes), 0, kPatterns - 1));
            m_clearHeldRequest.store(true);
            if (m_recording.load())
                calcLaneAveStepImportance(editPattern(), -1);
        }
        return true;
    case kId("prer"):
        if (bytes && size == 1)
            m_prerenderRequest.store(bytes[0] != 0 ? 1 : 0, std::memory_order_release);
        return true;
    case kId("nwgr"):
        m_grooveStale.store(true);
        return true;
    case kId("Zqzz"):
        if (m_heldCount.load() > 0)
            m_releaseStops.store(true);
        m_stopPending.store(true, std::memory_order_release);
        return true;
    default:
        return ZqMidiPartArp::setData(id, data, size);
    }
}

// --- getData --------------------------------------------------------------------------------------

const char* PolyStepSequencer::getData(long id, long& size)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const auto reply = [&size](const void* at, long bytes) {
        size = bytes;
        return static_cast<const char*>(at);
    };
    if (id >= kPatt1 && id < kPatt1 + kPatterns) {
        const long length
            = createPackedPattern(m_packingBuffer.data(), m_patterns[static_cast<std::size_t>(id - kPatt1)]);
        return reply(m_packingBuffer.data(), length);
    }
    if (id == kPatternModel)
        return reply(m_patternModel.get(), static_cast<long>(sizeof(PolyStepSequencerPatternModel)));
    if (id >= kLaneName1 && id < kLaneName1 + kLanes) {
        m_nameReply = m_laneNames[static_cast<std::size_t>(id - kLaneName1)];
        m_nameReply.back() = 0;
        return reply(m_nameReply.data(), static_cast<long>(std::strlen(m_nameReply.data()) + 1));
    }
    const auto p = clampPattern(playPattern());
    const float s = m_loopStartBeat[p];
    const float e = m_loopEndBeat[p];
    const bool running = playing();
    switch (id) {
    case kResetNonSaveableParams:
        return reply(&m_resetByte, 1);
    case kExportMidi: {
        long length = 0;
        const std::uint8_t* file = makeMidiFile(length, -1, playPattern());
        if (!file)
            return reply(nullptr, 0);
        return reply(file, length);
    }
    case kAttributeRecords:
        createSpecialParamChunk();
        return reply(m_attributeRecords.data(), static_cast<long>(m_attributeRecords.size() * 44));
    case kPlayPosition: {
        float pos = running ? m_curPosShown.load() : -100.0f;
        if (running && pos > -99.0f && pos < s)
            pos += e - s;
        m_floatReply = pos > -1.0f && e != s ? (pos - s) / (e - s) : pos;
        return reply(&m_floatReply, 4);
    }
    case kLoopValues: {
        const int ep = editPattern();
        m_loopAnswer = { { getParameter(kLoopStart1 + ep), getParameter(kLoopEnd1 + ep) } };
        return reply(m_loopAnswer.data(), 8);
    }
    case kBrowseDirections:
        m_browseReply = browseDirections();
        return reply(&m_browseReply, 4);
    case 133:
        return reply(&m_intReply, 4);
    case kEditPatternId:
        m_intReply = editPattern();
        return reply(&m_intReply, 4);
    case kTransport:
    case kId("tran"):
        m_transportRecord[1] = m_transportShownAtomic.load();
        m_transportRecord[3] = m_latchState.load();
        return reply(m_transportRecord.data(), 28);
    case 142:
        m_intReply = m_selectionCount;
        return reply(&m_intReply, 4);
    case kLaneMuteStates:
        for (int l = 0; l < kLanes; ++l)
            m_intAnswer[static_cast<std::size_t>(l)] = laneMuteState(l);
        return reply(m_intAnswer.data(), 48);
    case kLaneKinds: {
        const DrumPatt& patt = m_patterns[clampPattern(editPattern())];
        for (int l = 0; l < kLanes; ++l) {
            const DrumPattLane& lane = patt.lanes[static_cast<std::size_t>(l)];
            m_intAnswer[static_cast<std::size_t>(l)] = (lane.straight() ? 1 : 0) | (lane.subStepsUsed ? 2 : 0);
        }
        return reply(m_intAnswer.data(), 48);
    }
    case kKeptByte:
        return reply(&m_keptByte, 1);
    case kDisplayMessage:
        return reply(m_displayMessage.data(), 12);
    case kSelectionList:
        return reply(m_selectionList.data(), static_cast<long>(sizeof m_selectionList));
    case kPlayingList:
        recalcCurrentDisplayChanges();
        return reply(m_playingList.data(), static_cast<long>(sizeof m_playingList));
    case kMainList:
        return reply(m_mainList.data(), static_cast<long>(sizeof m_mainList));
    case kId("CADi"):
        return reply(m_cadInfo.data(), 20);
    case kId("CADs"): {
        m_cadAnswer.fill(0);
        const DrumPatt& patt = m_patterns[p];
        const DrumPatt& edit = m_patterns[clampPattern(editPattern())];
        for (int r = 0; r < 5; ++r) {
            const DrumPattLane& lane = patt.lanes[static_cast<std::size_t>(r)];
            const bool straight = lane.straight();
            const int step = std::clamp(m_laneStepShown[static_cast<std::size_t>(r)].load(), 0, kSteps - 1);
            const int bar = step / (straight ? 32 : 24);
            for (int c = 0; c < 8; ++c)
                m_cadAnswer[static_cast<std::size_t>(r * 8 + c)] = cadCell(r, 8 * bar + c);
            const auto& steps = edit.lanes[static_cast<std::size_t>(r)].steps;
            const bool any = std::any_of(steps.begin(), steps.end(), [](const DrumPattStep& x) { return x.hasNote(); });
            if (running && m_lanePosShown[static_cast<std::size_t>(r)].load() >= -1.0f && any)
                m_cadAnswer[static_cast<std::size_t>(r * 8 + (step / (straight ? 4 : 3)) % 8)] = 1;
        }
        return reply(m_cadAnswer.data(), 160);
    }
    case kId("beat"):
        if (running)
            m_beatReply = static_cast<std::int32_t>(std::fmod(m_playClockShown.load() + 4.0f, 4.0f));
        return reply(&m_beatReply, 4);
    case kId("curp"):
        if (!running)
            return nullptr;
        m_floatReply = m_curPosShown.load() - s;
        return reply(&m_floatReply, 4);
    case kId("grve"):
        if (m_grooveStale.load())
            recalcGroove();
        return reply(m_grooveCurve.data(), 64);
    case kId("lpfr"): {
        if (!running)
            return nullptr;
        float pos = m_curPosShown.load();
        if (pos < s)
            pos += e - s;
        m_intReply = static_cast<std::int32_t>((e - pos) * static_cast<float>(m_framesPerBeatShown.load()));
        return reply(&m_intReply, 4);
    }
    case kId("patt"):
        m_intReply = playPattern();
        return reply(&m_intReply, 4);
    default:
        return ZqMidiPartArp::getData(id, size);
    }
}
