// The mono step sequencer's editor side: the data blocks (patterns, names,
// output selections, groove table, device list, MIDI files that are parsed
// and put aside) and the editor's mouse protocol and menus. Everything here runs under the edit mutex on the editor's
// copy; what playback must see travels with the next block's exchange. The
// element lists are drawn in monostepsequencerdisplay.cpp.
#include "soundengine/framework/smf.h"
#include "soundengine/parts/sequencers/monostepsequencer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

using Seq = MonoStepSequencer;

// A name field of the host's records: at most 31 characters, whether or not it is terminated.
void copyName(char (&to)[32], const char* from) noexcept
{
    std::size_t n = 0;
    while (n < 31 && from[n] != 0) {
        to[n] = from[n];
        ++n;
    }
    std::memset(to + n, 0, 32 - n);
}

void copyName(char (&to)[32], const std::string& from) noexcept
{
    copyName(to, from.c_str());
}

template <class Menu> void clearMenu(Menu& menu) noexcept
{
    std::memset(menu.names, 0, sizeof menu.names);
}

bool between(int value, int low, int high) noexcept
{
    return value > low && value < high;
}

int selectorLane(long id, long base) noexcept
{
    for (int i = 0; i < 4; ++i) {
        const char code[5] = { static_cast<char>((base >> 24) & 0xFF), static_cast<char>((base >> 16) & 0xFF),
            static_cast<char>((base >> 8) & 0xFF), static_cast<char>('1' + i), 0 };
        if (id == qkFourCC(code))
            return i;
    }
    return -1;
}

} // namespace

// --- helpers --------------------------------------------------------------------------------------

MonoStepSequencer::SeqPatt MonoStepSequencer::pattern(int p)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    return (*m_patterns)[static_cast<std::size_t>(std::clamp(p, 0, kPatterns - 1))];
}

MonoStepSequencer::OutputSelection MonoStepSequencer::output(int lane)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    return m_outputs[static_cast<std::size_t>(std::clamp(lane, 0, kLanes - 1))];
}

void MonoStepSequencer::requestResync() noexcept
{
    m_resyncWanted = true;
    m_editDirty.fetch_or(kDirtyRequests, std::memory_order_release);
}

void MonoStepSequencer::requestJoin(int lane) noexcept
{
    m_joinLanes |= 1u << (lane & 7);
    m_editDirty.fetch_or(kDirtyRequests, std::memory_order_release);
}

void MonoStepSequencer::masterSimulation()
{
    MasterInfo& m = *m_simulatedMaster;
    m.deviceCount = 3;
    copyName(m.deviceNames[0], "Electric Piano");
    copyName(m.deviceNames[1], "Bass Synth");
    copyName(m.deviceNames[2], "Drum Module");
    m.parameterCounts[0] = 5;
    m.parameterCounts[1] = 3;
    m.parameterCounts[2] = 4;
    for (int p = 0; p < 5; ++p)
        copyName(m.parameterNames[0][p], "Param " + std::to_string(p + 1));
    for (int p = 0; p < 3; ++p)
        copyName(m.parameterNames[1][p], "Prm " + std::to_string(p + 1));
    for (int p = 0; p < 4; ++p)
        copyName(m.parameterNames[2][p], "P " + std::to_string(p + 1));
}

// --- data blocks ----------------------------------------------------------------------------------

void MonoStepSequencer::setPatternBlock(int p, const void* data)
{
    const auto i = static_cast<std::size_t>(p);
    std::memcpy(&(*m_patterns)[i], data, sizeof(SeqPatt));
    (*m_savedPatterns)[i] = (*m_patterns)[i];
    touch(p);
    recalcGuiDisplay();
}

bool MonoStepSequencer::setPatternName(int p, const void* data, long size)
{
    if (!data || size <= 0 || size > kMaxNameLength)
        return true; // too long: ignored, and still a success
    const auto* text = static_cast<const char*>(data);
    const std::size_t length = strnlen(text, static_cast<std::size_t>(size));
    auto& slot = m_names[static_cast<std::size_t>(p)];
    std::memcpy(slot.data(), text, length);
    std::fill(slot.begin() + static_cast<std::ptrdiff_t>(length), slot.end(), '\0');
    return true;
}

void MonoStepSequencer::parseMidiFile(const void* data, long size, bool isPath)
{
    // The file is read and put aside: no pattern is made from it.
    if (isPath) {
        const auto* text = static_cast<const char*>(data);
        const std::size_t length = strnlen(text, static_cast<std::size_t>(std::min<long>(size, 4096)));
        if (length > 0 && static_cast<long>(length) < size) {
            ReadSMF reader(std::string(text, length));
            reader.mergeTracks();
        }
    } else if (size > 0 && size <= ReadSMF::kMaxFileBytes) {
        ReadSMF reader(static_cast<const std::uint8_t*>(data), size);
        reader.mergeTracks();
    }
    recalcGuiDisplay();
}

void MonoStepSequencer::setSelection(bool second, int lane, const void* data, long size)
{
    (void)size;
    std::int32_t value = 0;
    std::memcpy(&value, data, 4);
    OutputSelection& out = m_outputs[static_cast<std::size_t>(lane)];
    out.selA = second ? out.selA : value;
    out.selB = second ? value : out.selB;
    m_editDirty.fetch_or(kDirtyOutputs, std::memory_order_release);
    m_notesOffRequest.store(true, std::memory_order_release);
}

bool MonoStepSequencer::setData(long id, const void* data, long size)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    if (id >= kPatt1 && id < kPatt1 + kPatterns) {
        // Only one whole pattern is taken; anything else would write past it or leave it half old.
        if (!data || size != static_cast<long>(sizeof(SeqPatt)))
            return false;
        setPatternBlock(static_cast<int>(id - kPatt1), data);
        return true;
    }
    if (id >= kPattName1 && id < kPattName1 + kPatterns)
        return setPatternName(static_cast<int>(id - kPattName1), data, size);
    if (id == kCurOutputs) {
        if (!data || size < 0 || size > static_cast<long>(sizeof m_outputs))
            return false;
        std::memcpy(m_outputs.data(), data, static_cast<std::size_t>(size));
        m_editDirty.fetch_or(kDirtyOutputs, std::memory_order_release);
        return true;
    }
    if (id == kResetNonSaveableParams)
        return true;
    if (id == kMidiFileBytes || id == kMidiFilePath) {
        if (data)
            parseMidiFile(data, size, id == kMidiFilePath);
        return true;
    }
    if (id == kGrooveTableData) {
        if (!data || size < static_cast<long>(sizeof m_grooveTable))
            return false;
        std::memcpy(m_grooveTable.data(), data, sizeof m_grooveTable);
        for (float& g : m_grooveTable) {
            if (!std::isfinite(g))
                g = 0.0f;
        }
        m_editDirty.fetch_or(kDirtyGroove, std::memory_order_release);
        return true;
    }
    if (id == kEditCommand || id == qkFourCC("edit")) {
        if (data && size >= 12) {
            std::int32_t words[3] = {};
            std::memcpy(words, data, sizeof words);
            mouseEdit(words[0], words[1], words[2]);
        }
        return true;
    }
    if (id == kDeviceList) {
        // The record stays the sender's; one smaller than a whole list is not read.
        if (!data || size < static_cast<long>(sizeof(MasterInfo)))
            return false;
        m_masterInfo = static_cast<const MasterInfo*>(data);
        return true;
    }
    if (id == qkFourCC("Zqzz")) {
        m_stopRequest.store(true, std::memory_order_release);
        return true;
    }
    const int laneA = selectorLane(id, qkFourCC("slA1"));
    const int laneB = selectorLane(id, qkFourCC("slB1"));
    if (laneA >= 0 || laneB >= 0) {
        if (!data || size < 4)
            return false;
        std::int32_t value = 0;
        std::memcpy(&value, data, 4);
        const int lane = laneA >= 0 ? laneA : laneB;
        const int devices = std::clamp(m_masterInfo->deviceCount, 0, kMaxDevices);
        if (laneA >= 0) {
            if (value < 0 || value >= devices)
                return false;
        } else {
            const SeqLane& l
                = (*m_patterns)[static_cast<std::size_t>(currentPattern())].lanes[static_cast<std::size_t>(lane)];
            const int selA = m_outputs[static_cast<std::size_t>(lane)].selA;
            const int choices = l.laneType == 0
                ? 6
                : (selA >= 0 && selA < devices ? std::clamp(m_masterInfo->parameterCounts[selA], 0, kMenuEntries) : 0);
            if (value < 0 || value >= choices)
                return false;
        }
        setSelection(laneB >= 0, lane, data, size);
        return true;
    }
    return ZqMidiPartArp::setData(id, data, size);
}

void MonoStepSequencer::calcSelectorMenuAndText(int lane)
{
    const auto i = static_cast<std::size_t>(lane);
    SelectorMenu& a = m_selectorMenusA[i];
    SelectorMenu& b = m_selectorMenusB[i];
    clearMenu(a);
    clearMenu(b);
    const MasterInfo& master = *m_masterInfo;
    const int devices = std::clamp(master.deviceCount, 0, kMaxDevices);
    for (int d = 0; d < devices; ++d)
        copyName(a.names[d], master.deviceNames[d]);
    const OutputSelection& out = m_outputs[i];
    a.selected = out.selA;
    const SeqLane& l = (*m_patterns)[static_cast<std::size_t>(currentPattern())].lanes[i];
    if (l.laneType != 0) {
        if (out.selA >= 0 && out.selA < devices) {
            const int count = std::clamp(master.parameterCounts[out.selA], 0, kMenuEntries);
            for (int p = 0; p < count; ++p)
                copyName(b.names[p], master.parameterNames[out.selA][p]);
        }
    } else {
        for (int octave = 0; octave < 6; ++octave)
            copyName(b.names[octave], "C" + std::to_string(octave));
    }
    b.selected = out.selB;
}

const char* MonoStepSequencer::getData(long id, long& size)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    if (id >= kPatt1 && id < kPatt1 + kPatterns) {
        *m_patternReply = (*m_patterns)[static_cast<std::size_t>(id - kPatt1)];
        size = static_cast<long>(sizeof(SeqPatt));
        return reinterpret_cast<const char*>(m_patternReply.get());
    }
    if (id >= kPattName1 && id < kPattName1 + kPatterns) {
        m_nameReply = m_names[static_cast<std::size_t>(id - kPattName1)];
        m_nameReply.back() = 0;
        size = static_cast<long>(std::strlen(m_nameReply.data())) + 1;
        return m_nameReply.data();
    }
    if (id == kCurOutputs) {
        size = static_cast<long>(sizeof m_outputs);
        return reinterpret_cast<const char*>(m_outputs.data());
    }
    if (id == kResetNonSaveableParams) {
        size = 1;
        return reinterpret_cast<const char*>(&m_oneByte);
    }
    if (id == kMidiExport)
        return nullptr;
    if (id == qkFourCC("CADi")) {
        size = static_cast<long>(sizeof m_cadInfo);
        return reinterpret_cast<const char*>(m_cadInfo.data());
    }
    if (id == qkFourCC("ele1")) {
        size = static_cast<long>(sizeof m_displayList);
        return reinterpret_cast<const char*>(m_displayList.data());
    }
    if (id == qkFourCC("ele2")) {
        recalcCurrentDisplayChanges();
        size = static_cast<long>(sizeof m_displayChanges);
        return reinterpret_cast<const char*>(m_displayChanges.data());
    }
    if (id == qkFourCC("menu"))
        return m_hasPopup ? reinterpret_cast<const char*>(&m_popup) : nullptr;
    if (id == qkFourCC("redr"))
        return reinterpret_cast<const char*>(&m_redrawCount);
    const int laneA = selectorLane(id, qkFourCC("slA1"));
    const int laneB = selectorLane(id, qkFourCC("slB1"));
    if (laneA >= 0 || laneB >= 0) {
        const int lane = laneA >= 0 ? laneA : laneB;
        calcSelectorMenuAndText(lane);
        return reinterpret_cast<const char*>(laneA >= 0 ? &m_selectorMenusA[static_cast<std::size_t>(lane)]
                                                        : &m_selectorMenusB[static_cast<std::size_t>(lane)]);
    }
    return ZqMidiPartArp::getData(id, size);
}

// --- the mouse protocol ---------------------------------------------------------------------------

MonoStepSequencer::SeqLane* MonoStepSequencer::editLaneAtRow(int row) noexcept
{
    if (row < 0 || row >= kVisibleRows)
        return nullptr;
    const int lane = m_viewLane + row;
    if (lane < 0 || lane >= kLanes)
        return nullptr;
    return &(*m_patterns)[static_cast<std::size_t>(currentPattern())].lanes[static_cast<std::size_t>(lane)];
}

void MonoStepSequencer::mouseEdit(int command, int x, int y)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const int p = currentPattern();
    SeqPatt& pattern = (*m_patterns)[static_cast<std::size_t>(p)];
    const int row = y >= 0 ? y / kRowHeight : -1;
    switch (command) {
    case kMouseUp:
        m_scrollHold.store(0, std::memory_order_relaxed);
        if (m_clickedStep >= 0 && m_clickArmed)
            toggleClickedStep();
        recalcGuiDisplay();
        break;
    case kDragX:
        dragLoopMarker(x);
        break;
    case kDragY:
        dragValue(y);
        break;
    case kMouseDown:
        mouseDown(x, y);
        break;
    case kClearLane:
    case kCopyLane:
    case kPasteLane:
    case kRevertLane: {
        SeqLane* lane = editLaneAtRow(row);
        if (!lane)
            break;
        if (command == kCopyLane) {
            m_laneClipboard = *lane;
            break;
        }
        if (command == kClearLane)
            lane->steps.fill(SeqStep {});
        else if (command == kPasteLane)
            *lane = m_laneClipboard;
        else
            *lane = (*m_savedPatterns)[static_cast<std::size_t>(p)].lanes[static_cast<std::size_t>(m_viewLane + row)];
        touch(p);
        recalcGuiDisplay();
        break;
    }
    case kClearPattern:
        for (SeqLane& lane : pattern.lanes) {
            lane.active = 0;
            lane.steps.fill(SeqStep {});
        }
        touch(p);
        recalcGuiDisplay();
        break;
    case kCopyPattern:
        m_patternClipboard = pattern;
        break;
    case kPastePattern:
        pattern = m_patternClipboard;
        touch(p);
        recalcGuiDisplay();
        break;
    case kRevertPattern:
        pattern = (*m_savedPatterns)[static_cast<std::size_t>(p)];
        touch(p);
        recalcGuiDisplay();
        break;
    case kMenuChoice:
        menuChoice(x, y);
        recalcGuiDisplay();
        break;
    default:
        break; // 4..9 and above 18 do nothing
    }
}

void MonoStepSequencer::makePopup(int kind)
{
    clearMenu(m_popup);
    m_popup.kind = kind;
    m_popup.unused = 0;
    switch (kind) {
    case kMenuNoteLength:
        for (int i = 0; i < kNoteLengths; ++i)
            copyName(m_popup.names[i], noteLengthName(i));
        break;
    case kMenuPitchOffset:
        for (int i = 0; i < 49; ++i) {
            const int offset = 24 - i;
            copyName(m_popup.names[i], (offset > 0 ? "+" : "") + std::to_string(offset));
        }
        break;
    case kMenuChord:
        for (int i = 0; i < kChords; ++i)
            copyName(m_popup.names[i], chordName(i));
        break;
    default:
        for (int i = 0; i < kResolutions; ++i)
            copyName(m_popup.names[i], resolutionName(i));
        break;
    }
    m_hasPopup = true;
}

void MonoStepSequencer::mouseDown(int x, int y)
{
    m_hasPopup = false;
    m_clickedStep = kNothingClicked;
    m_clickedRow = y >= 0 ? y / kRowHeight : -1;
    m_clickY = y;
    m_clickArmed = false;
    const int m = kRowHeight * m_clickedRow;
    if (x >= 455 && x <= 467) {
        // The lane scroll bar: eight lane slots of 26.5 pixels.
        const int u = static_cast<int>(std::trunc(y / 26.5));
        if (u < 0 || u >= kLanes)
            return;
        if (u <= 3 && u < m_viewLane)
            setOwnParameter(kViewLane, 0.25f * static_cast<float>(u));
        else if (u >= 4 && u >= m_viewLane + 4)
            setOwnParameter(kViewLane, 0.25f * static_cast<float>(u - 3));
        return;
    }
    SeqLane* lane = editLaneAtRow(m_clickedRow);
    if (!lane)
        return; // below the four rows (or above them): nothing to hit
    if (x >= 423 && x <= 449) {
        if (between(y, m, m + 18)) {
            makePopup(kMenuResolution);
        } else if (between(y, m + 18, m + 27)) {
            lane->pingPong = lane->pingPong == 0 ? 1 : 0;
            touch(currentPattern());
            recalcGuiDisplay();
        }
        return;
    }
    if (between(y, m + 2, m + 11)) {
        // A stored loop outside the lane is hit where playback clamps it.
        const int a = kColumnWidth * (std::clamp(lane->loopStart, 0, kSteps - 1) - m_viewStep);
        const int b = kColumnWidth * (std::clamp(lane->loopEnd, 1, kSteps) - m_viewStep);
        if (x >= a - 2 && x < a + 7)
            m_clickedStep = kHoldingLoopStart;
        else if (x > b - 7 && x < b + 2)
            m_clickedStep = kHoldingLoopEnd;
        return;
    }
    if (x < 0)
        return;
    const int s = x / kColumnWidth + m_viewStep;
    if (s < 0 || s >= kSteps || x / kColumnWidth >= kVisibleSteps)
        return;
    const SeqStep& step = lane->steps[static_cast<std::size_t>(s)];
    if (lane->laneType != 0) {
        if (y <= m + 7)
            return;
        m_clickedStep = s;
        m_dragStartValue = step.autoValue;
        m_clickArmed = true;
    } else if (between(y, m + 20, m + 35)) {
        m_clickedStep = s;
        m_dragStartVelocity = step.velocity;
        m_clickArmed = true;
    } else if (between(y, m + 5, m + 18)) {
        makePopup(kMenuNoteLength);
        m_clickedStep = s;
    } else if (between(y, m + 35, m + 41)) {
        makePopup(kMenuPitchOffset);
        m_clickedStep = s;
    } else if (between(y, m + 42, m + 50)) {
        makePopup(kMenuChord);
        m_clickedStep = s;
    }
}

void MonoStepSequencer::toggleClickedStep()
{
    SeqLane* lane = editLaneAtRow(m_clickedRow);
    if (!lane || m_clickedStep < 0 || m_clickedStep >= kSteps)
        return;
    SeqStep& step = lane->steps[static_cast<std::size_t>(m_clickedStep)];
    step.flags ^= 1u;
    const bool wasActive = lane->active != 0;
    lane->active = std::any_of(lane->steps.begin(), lane->steps.end(), [](const SeqStep& s) { return s.on(); }) ? 1 : 0;
    touch(currentPattern());
    if (!wasActive && lane->active != 0 && playing())
        requestJoin(m_viewLane + m_clickedRow);
}

void MonoStepSequencer::dragLoopMarker(int x)
{
    if ((m_clickedStep != kHoldingLoopStart && m_clickedStep != kHoldingLoopEnd)
        || m_scrollHold.load(std::memory_order_relaxed) > 0)
        return;
    SeqLane* lane = editLaneAtRow(m_clickedRow);
    if (!lane)
        return;
    // The column boundary nearest the pointer, bounded so that no arithmetic below can run over.
    const int k = std::clamp((x + 13) / kColumnWidth, -kSteps, 2 * kSteps) + m_viewStep;
    const int hold = static_cast<int>(std::trunc(m_sampleRateShown.load(std::memory_order_relaxed) * 0.5));
    if (m_clickedStep == kHoldingLoopStart) {
        const int end = std::clamp(lane->loopEnd, 1, kSteps);
        const int start = std::clamp(k < end ? k : end - 1, 0, kSteps - 1);
        lane->loopStart = start;
        if (start < m_viewStep || start >= m_viewStep + kVisibleSteps) {
            setOwnParameter(kViewStep, static_cast<float>(start / 16) * 0.333333f);
            m_scrollHold.store(hold, std::memory_order_relaxed);
        }
    } else {
        const int start = std::clamp(lane->loopStart, 0, kSteps - 1);
        const int end = std::clamp(k > start ? k : start + 1, 1, kSteps);
        lane->loopEnd = end;
        if (end <= m_viewStep || end > m_viewStep + kVisibleSteps) {
            setOwnParameter(kViewStep, static_cast<float>((end - 1) / 16) * 0.333333f);
            m_scrollHold.store(hold, std::memory_order_relaxed);
        }
    }
    touch(currentPattern());
    if (playing())
        requestResync();
    recalcGuiDisplay();
}

void MonoStepSequencer::dragValue(int y)
{
    SeqLane* lane = editLaneAtRow(m_clickedRow);
    if (!lane || m_clickedStep < 0 || m_clickedStep >= kSteps || lane->active == 0)
        return;
    SeqStep& step = lane->steps[static_cast<std::size_t>(m_clickedStep)];
    if (!step.on())
        return;
    const int m = kRowHeight * m_clickedRow;
    const long dy = static_cast<long>(y) - m_clickY;
    if (lane->laneType != 0) {
        step.autoValue = std::clamp(m_dragStartValue - 0.02f * static_cast<float>(dy), -1.0f, 1.0f);
        touch(currentPattern());
    } else if (m_clickY <= m + 38) {
        step.velocity = static_cast<std::int32_t>(std::clamp<long>(m_dragStartVelocity - dy / 2, 1, 127));
        touch(currentPattern());
    }
    recalcGuiDisplay();
}

void MonoStepSequencer::menuChoice(int kind, int index)
{
    if (kind == kMenuResolution) {
        SeqLane* lane = editLaneAtRow(m_clickedRow);
        if (!lane || index < 0 || index >= kResolutions)
            return;
        lane->resolution = index;
        touch(currentPattern());
        return;
    }
    SeqLane* lane = editLaneAtRow(m_clickedRow);
    if (!lane || m_clickedStep < 0 || m_clickedStep >= kSteps)
        return;
    SeqStep& step = lane->steps[static_cast<std::size_t>(m_clickedStep)];
    switch (kind) {
    case kMenuNoteLength:
        if (index < 0 || index >= kNoteLengths)
            return;
        step.noteLength = index;
        break;
    case kMenuPitchOffset:
        if (index < 0 || index > 48)
            return;
        step.pitchOffset = 24 - index;
        break;
    case kMenuChord:
        if (index < 0 || index >= kChords)
            return;
        step.chordType = index;
        break;
    default:
        return;
    }
    touch(currentPattern());
}
