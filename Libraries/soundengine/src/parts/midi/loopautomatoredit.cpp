// The loop automator's editing side: the edit commands an editor sends,
// the selection rectangles, the clipboard, the value transformations, undo
// and the display and status blocks. Everything here runs on the editor's
// thread on the editor's copy of the patterns, under the edit mutex; render
// takes the copy whole at a block start.
#include "soundengine/parts/midi/loopautomator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

void writeWord(unsigned char* p, std::int32_t v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

float clampValue(float v) noexcept
{
    return std::clamp(v, -100.0f, 100.0f);
}

// A displacement byte: 0..127 as they stand, 128..255 for 128 - byte.
int signedByte(int byte) noexcept
{
    return byte >= 128 ? 128 - byte : byte;
}

} // namespace

bool LoopAutomatorPatternModel::undoAvailable()
{
    return m_owner.undoAvailable();
}
bool LoopAutomatorPatternModel::redoAvailable()
{
    return m_owner.redoAvailable();
}
void LoopAutomatorPatternModel::doUndoStep()
{
    m_owner.doUndoStep();
}
void LoopAutomatorPatternModel::doRedoStep()
{
    m_owner.doRedoStep();
}

// --- queries -----------------------------------------------------------------------------------

LoopAutomator::Patterns LoopAutomator::editedPatterns() const
{
    std::lock_guard<std::mutex> lock(m_editMutex);
    return m_edit;
}

int LoopAutomator::selectionCount() const
{
    std::lock_guard<std::mutex> lock(m_editMutex);
    return m_rectCount;
}

LoopAutomator::Rect LoopAutomator::selection(int i) const
{
    std::lock_guard<std::mutex> lock(m_editMutex);
    return i >= 0 && i < m_rectCount ? m_rects[static_cast<std::size_t>(i)] : Rect {};
}

bool LoopAutomator::selectedIn(const Rect* rects, int count, int lane, int step) const noexcept
{
    for (int i = 0; i < count; ++i) {
        const Rect& r = rects[i];
        if (step >= r.stepStart && step < r.stepEnd && lane >= r.laneStart && lane < r.laneEnd)
            return true;
    }
    return false;
}

bool LoopAutomator::isSelected(int lane, int step) const noexcept
{
    return selectedIn(m_rects.data(), m_rectCount, lane, step);
}

void LoopAutomator::setHistoryClock(StateHistory::Clock clock)
{
    std::lock_guard<std::mutex> lock(m_editMutex);
    m_history->setClock(std::move(clock));
}

void LoopAutomator::notifyData(long code)
{
    notifyObservers(qkObserver::kDataChanged, static_cast<int>(code), 0.0f, nullptr, 0);
}

// --- common steps ------------------------------------------------------------------------------

void LoopAutomator::initUndo()
{
    if (m_initialStored)
        return;
    m_initialStored = true;
    encodeBlock(m_edit, m_stateBuffer.data());
    m_history->addState(m_stateBuffer.data(), -2, 0, true);
}

void LoopAutomator::addUndoStep()
{
    encodeBlock(m_edit, m_stateBuffer.data());
    m_history->addState(m_stateBuffer.data(), m_undoGroup, 0, false);
}

void LoopAutomator::setHasValues(int lane)
{
    SeqPatt& p = m_edit[static_cast<std::size_t>(lane)];
    const std::int32_t had = p.hasValues;
    p.hasValues = p.anyValue() ? 1 : 0;
    if (had != p.hasValues) {
        // Render starts or stops the lane when it takes the patterns.
        markLanes(1u << lane);
        m_laneCountRequest.store(true, std::memory_order_relaxed);
    }
}

void LoopAutomator::tail()
{
    for (int l = 0; l < kLanes; ++l)
        setHasValues(l);
    markLanes(0);
    addUndoStep();
    recalcGuiDisplay();
}

LoopAutomator::Rect LoopAutomator::clampRect(Rect r) const noexcept
{
    r.stepStart = std::clamp(r.stepStart, 0, kSteps);
    r.stepEnd = std::clamp(r.stepEnd, 0, kSteps);
    r.laneStart = std::clamp(r.laneStart, 0, kLanes);
    r.laneEnd = std::clamp(r.laneEnd, 0, kLanes);
    return r;
}

void LoopAutomator::selectRect(const Rect& r)
{
    m_rects[0] = clampRect(r);
    m_rectCount = 1;
}

// --- the commands ------------------------------------------------------------------------------

float LoopAutomator::viewValue(int lane)
{
    const qkParameterInfo* info = getParameterInfo(kViewLane);
    return info && info->type ? info->type->int2value(lane) : 0.0f;
}

void LoopAutomator::mouseEdit(int command, int a, int b, int c, int d, int e, int f)
{
    if (command < 1 || command > 47 || b < 0)
        return;
    // The view commands go through the parameter, which takes the edit mutex itself.
    if (command >= 8 && command <= 10) {
        int view = 0;
        {
            std::lock_guard<std::mutex> lock(m_editMutex);
            view = m_viewLane;
        }
        view = command == 8 ? std::max(view - 1, 0) : command == 9 ? std::min(view + 1, 8) : std::clamp(a, 0, 8);
        setParameter(kViewLane, viewValue(view));
        return;
    }
    if (command == 19) {
        if (m_scrollCountdown.load(std::memory_order_relaxed) > 0)
            return;
        int view = 0;
        {
            std::lock_guard<std::mutex> lock(m_editMutex);
            view = m_viewLane;
        }
        if (c < 1 && view > 0)
            setParameter(kViewLane, viewValue(view - 1));
        else if (c >= 1 && view < 8)
            setParameter(kViewLane, viewValue(view + 1));
        m_scrollCountdown.store(static_cast<std::int32_t>(m_sampleRate * 0.1), std::memory_order_relaxed);
        return;
    }

    std::lock_guard<std::mutex> lock(m_editMutex);
    const int lane = m_viewLane + a;
    const bool laneOk = lane >= 0 && lane < kLanes;
    const bool stepOk = b >= 0 && b < kSteps;
    SeqPatt* p = laneOk ? &m_edit[static_cast<std::size_t>(lane)] : nullptr;
    Step* step = p && stepOk ? &p->steps[static_cast<std::size_t>(b)] : nullptr;
    const auto needsStep = [&] { return step != nullptr; };
    const auto needsLane = [&] { return p != nullptr; };

    switch (command) {
    case 1: // erase
        if (needsStep() && step->hasValue() && b != m_lastAdded) {
            initUndo();
            step->flags &= ~1u;
            setHasValues(lane);
            markLanes(0);
            recalcGuiDisplay();
            addUndoStep();
        }
        break;
    case 2: // add
        if (needsStep() && !step->hasValue()) {
            initUndo();
            m_lastAdded = b;
            step->flags |= 1u;
            setHasValues(lane);
            markLanes(0);
            addUndoStep();
            recalcGuiDisplay();
        }
        break;
    case 3: // delete
        if (needsStep() && step->hasValue()) {
            initUndo();
            step->flags &= ~1u;
            setHasValues(lane);
            markLanes(0);
            addUndoStep();
            recalcGuiDisplay();
        }
        break;
    case 4: // gesture end
        ++m_undoGroup;
        m_lastAdded = -1;
        break;
    case 5: // ping-pong
    case 6: // follow loop
    case 7: // ramp
        if (needsLane()) {
            initUndo();
            if (command == 5)
                p->flags ^= 1;
            else if (command == 6)
                p->flags ^= 2;
            else
                p->ramp = p->ramp ? 0 : 1;
            markLanes(1u << lane);
            addUndoStep();
            recalcGuiDisplay();
        }
        break;
    case 11:
        if (needsLane())
            dragValue(lane, b, c, d, f);
        break;
    case 12:
        if (needsLane())
            press(lane, b, c, e);
        break;
    case 13: // draw value
        if (needsStep()) {
            initUndo();
            m_dragOnSelection = false;
            const float value = clampValue(static_cast<float>(c));
            step->value = value;
            m_dragStartValue = value;
            if (!step->hasValue()) {
                m_lastAdded = b;
                step->flags |= 1u;
                setHasValues(lane);
                recalcGuiDisplay();
            }
            markLanes(0);
            addUndoStep();
        }
        break;
    case 14: // loop start
    case 15: // loop end
    case 17: // resolution
        if (!needsLane() || (command == 17 && (c < 0 || c > 6)))
            break;
        initUndo();
        if (command == 14) {
            p->loopStart = std::clamp(b, 0, p->loopEnd - 1);
        } else if (command == 15) {
            p->loopEnd = std::min(b > p->loopStart ? b : p->loopStart + 1, kSteps);
        } else {
            p->resolution = c;
        }
        markLanes(1u << lane);
        addUndoStep();
        recalcGuiDisplay();
        break;
    case 16:
        break;
    case 18: // rectangle
        if (c > 255 && (c & 0xFF) != 0 && laneOk) {
            selectRect(Rect { b, lane, b + (c & 0xFF), lane + (c >> 8) });
        } else {
            m_rectCount = 0;
        }
        notifyData(qkFourCC("disp"));
        break;
    case 20:
        moveSelection(c, d);
        break;
    case 21: // begin move
        m_snapshot = m_edit;
        m_savedRects = m_rects;
        m_savedRectCount = m_rectCount;
        break;
    case 22: // revert
        ++m_undoGroup;
        initUndo();
        for (int l = 0; l < kLanes; ++l) {
            for (int s = 0; s < kSteps; ++s) {
                if (m_rectCount == 0 || isSelected(l, s))
                    m_edit[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(s)]
                        = m_loaded[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(s)];
            }
        }
        tail();
        break;
    case 23: // zero
    case 24: // randomise
        ++m_undoGroup;
        initUndo();
        for (int l = 0; l < kLanes; ++l) {
            for (int s = 0; s < kSteps; ++s) {
                Step& st = m_edit[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(s)];
                if (isSelected(l, s) && st.hasValue())
                    st.value = command == 23 ? 0.0f : clampValue(m_random.bipolarRandom() * 100.0f);
            }
        }
        tail();
        break;
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
        ++m_undoGroup;
        initUndo();
        changeSelectedValues(command - 23);
        tail();
        break;
    case 30: // select all
        selectRect(Rect { 0, 0, kSteps, kLanes });
        notifyData(qkFourCC("disp"));
        break;
    case 31:
        invertSelection();
        notifyData(qkFourCC("disp"));
        break;
    case 32:
        m_rectCount = 0;
        notifyData(qkFourCC("disp"));
        break;
    case 45:
        copySelection();
        break;
    case 46:
        ++m_undoGroup;
        pasteClipboard();
        break;
    case 47: // clear
        ++m_undoGroup;
        initUndo();
        for (int l = 0; l < kLanes; ++l) {
            for (int s = 0; s < kSteps; ++s) {
                if (isSelected(l, s))
                    m_edit[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(s)] = Step {};
            }
        }
        tail();
        break;
    default:
        if (command >= 33 && command <= 44) { // select lane
            const int l = command - 33;
            selectRect(Rect { 0, l, kSteps, l + 1 });
            notifyData(qkFourCC("disp"));
        }
        break;
    }
}

void LoopAutomator::press(int lane, int step, int c, int e)
{
    ++m_undoGroup;
    if (step >= kSteps)
        return;
    if (isSelected(lane, step)) {
        m_dragOnSelection = true;
        m_snapshot = m_edit;
        m_pressC0 = c;
    } else if (e == 0) {
        m_dragOnSelection = false;
        m_dragStartValue = m_edit[static_cast<std::size_t>(lane)].steps[static_cast<std::size_t>(step)].value;
    } else {
        selectRect(Rect { 0, lane, kSteps, lane + 1 });
        notifyData(qkFourCC("disp"));
        m_dragOnSelection = true;
        m_snapshot = m_edit;
        m_pressC0 = c;
        recalcGuiDisplay();
    }
}

void LoopAutomator::dragValue(int lane, int step, int c, int d, int f)
{
    initUndo();
    if (m_dragOnSelection) {
        const double k = f > 0 ? 0.43 : 1.93;
        for (int l = 0; l < kLanes; ++l) {
            for (int s = 0; s < kSteps; ++s) {
                Step& st = m_edit[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(s)];
                if (!isSelected(l, s) || !st.hasValue())
                    continue;
                if (d >= 1) {
                    st.value = 0.0f;
                    continue;
                }
                const double from = m_snapshot[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(s)].value;
                const double moved = std::trunc((static_cast<double>(c) - m_pressC0) * from * 0.01 * k);
                st.value = clampValue(static_cast<float>(from - moved));
            }
        }
    } else if (step < kSteps) {
        Step& st = m_edit[static_cast<std::size_t>(lane)].steps[static_cast<std::size_t>(step)];
        const double k = f != 0 ? 0.43 : 1.93;
        st.value = d != 0 ? 0.0f : clampValue(static_cast<float>(m_dragStartValue - c * k));
    }
    markLanes(0);
    addUndoStep();
    recalcGuiDisplay();
}

void LoopAutomator::moveSelection(int c, int d)
{
    const int dx = signedByte(c & 0xFF);
    const int dy = signedByte((c >> 8) & 0xFF);
    initUndo();
    for (int i = 0; i < m_savedRectCount; ++i) {
        Rect r = m_savedRects[static_cast<std::size_t>(i)];
        r.stepStart = std::clamp(r.stepStart + dx, 0, kSteps);
        r.stepEnd = std::clamp(r.stepEnd + dx, 0, kSteps);
        r.laneStart = std::clamp(r.laneStart + dy, 0, 13);
        r.laneEnd = std::clamp(r.laneEnd + dy, 0, 13);
        m_rects[static_cast<std::size_t>(i)] = r;
    }
    m_rectCount = m_savedRectCount;
    for (int l = 0; l < kLanes; ++l) {
        const std::int32_t has = m_edit[static_cast<std::size_t>(l)].hasValues;
        m_edit[static_cast<std::size_t>(l)] = m_snapshot[static_cast<std::size_t>(l)];
        m_edit[static_cast<std::size_t>(l)].hasValues = has;
    }
    for (int l = 0; l < kLanes; ++l) {
        for (int s = 0; s < kSteps; ++s) {
            Step& st = m_edit[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(s)];
            if (isSelected(l, s) || (d == 0 && selectedIn(m_savedRects.data(), m_savedRectCount, l, s)))
                st.flags &= ~1u;
        }
    }
    for (int l = 0; l < kLanes; ++l) {
        for (int s = 0; s < kSteps; ++s) {
            const Step& from = m_snapshot[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(s)];
            const int tl = l + dy;
            const int ts = s + dx;
            if (!from.hasValue() || !selectedIn(m_savedRects.data(), m_savedRectCount, l, s) || tl < 0 || tl >= kLanes
                || ts < 0 || ts >= kSteps)
                continue;
            m_edit[static_cast<std::size_t>(tl)].steps[static_cast<std::size_t>(ts)] = from;
        }
    }
    tail();
}

void LoopAutomator::copySelection()
{
    m_clipTop = 0;
    m_clipLeft = 0;
    if (m_rectCount > 0) {
        m_clipTop = kLanes;
        m_clipLeft = kSteps;
        for (int i = 0; i < m_rectCount; ++i) {
            m_clipTop = std::min(m_clipTop, m_rects[static_cast<std::size_t>(i)].laneStart);
            m_clipLeft = std::min(m_clipLeft, m_rects[static_cast<std::size_t>(i)].stepStart);
        }
    }
    m_clipboard = m_edit;
    for (int l = 0; l < kLanes; ++l) {
        for (int s = 0; s < kSteps; ++s) {
            Step& st = m_clipboard[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(s)];
            if (isSelected(l, s))
                st.flags |= 2u;
            else
                st = Step {};
        }
    }
}

void LoopAutomator::pasteClipboard()
{
    int top = 0;
    int left = 0;
    if (m_rectCount > 0) {
        top = kLanes;
        left = kSteps;
        for (int i = 0; i < m_rectCount; ++i) {
            top = std::min(top, m_rects[static_cast<std::size_t>(i)].laneStart);
            left = std::min(left, m_rects[static_cast<std::size_t>(i)].stepStart);
        }
    }
    initUndo();
    for (int l = 0; l < kLanes; ++l) {
        for (int s = 0; s < kSteps; ++s) {
            const Step& from = m_clipboard[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(s)];
            if ((from.flags & 2u) == 0)
                continue;
            const int tl = l - m_clipTop + top;
            const int ts = s - m_clipLeft + left;
            if (tl < 0 || tl >= kLanes || ts < 0 || ts >= kSteps)
                continue;
            Step& to = m_edit[static_cast<std::size_t>(tl)].steps[static_cast<std::size_t>(ts)];
            if (from.hasValue()) {
                to = from;
                to.flags = (from.flags & 0xFFFFu) & ~2u;
            } else {
                to = Step {};
            }
        }
    }
    tail();
}

void LoopAutomator::changeSelectedValues(int mode)
{
    double sum = 0.0;
    int n = 0;
    for (int l = 0; l < kLanes; ++l) {
        for (int s = 0; s < kSteps; ++s) {
            const Step& st = m_edit[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(s)];
            if (isSelected(l, s) && st.hasValue()) {
                sum += st.value;
                ++n;
            }
        }
    }
    const double mean = n > 0 ? sum / n : 0.0;
    if ((mode == 5 || mode == 6) && n < 2)
        return;
    const double startValue = mode == 5 ? -100.0 : 100.0;
    const double span = mode == 5 ? 200.0 : -200.0;
    int visited = 0;
    for (int l = 0; l < kLanes; ++l) {
        for (int s = 0; s < kSteps; ++s) {
            Step& st = m_edit[static_cast<std::size_t>(l)].steps[static_cast<std::size_t>(s)];
            if (!isSelected(l, s) || !st.hasValue())
                continue;
            switch (mode) {
            case 0:
                st.value = 0.0f;
                break;
            case 1:
                st.value = clampValue(m_random.bipolarRandom() * 100.0f);
                break;
            case 2:
                st.value = static_cast<float>(mean);
                break;
            case 3:
            case 4: {
                const double k = mode == 3 ? 1.5 : 0.7;
                st.value = clampValue(static_cast<float>(std::trunc((st.value - mean) * k) + mean));
                break;
            }
            default:
                st.value = static_cast<float>(startValue + span / (n - 1) * visited);
                break;
            }
            ++visited;
        }
    }
}

void LoopAutomator::invertSelection()
{
    bool grid[kSteps][kLanes] = {};
    for (int s = 0; s < kSteps; ++s)
        for (int l = 0; l < kLanes; ++l)
            grid[s][l] = isSelected(l, s);
    int count = 0;
    std::array<Rect, kMaxRects> found {};
    for (int s = 0; s < kSteps && count < kMaxRects; ++s) {
        for (int l = 0; l < kLanes && count < kMaxRects; ++l) {
            if (grid[s][l])
                continue;
            int laneEnd = l + 1;
            while (laneEnd < kLanes && !grid[s][laneEnd])
                ++laneEnd;
            int stepEnd = s + 1;
            for (; stepEnd < kSteps; ++stepEnd) {
                bool free = true;
                for (int k = l; k < laneEnd; ++k)
                    free = free && !grid[stepEnd][k];
                if (!free)
                    break;
            }
            for (int ss = s; ss < stepEnd; ++ss)
                for (int k = l; k < laneEnd; ++k)
                    grid[ss][k] = true;
            found[static_cast<std::size_t>(count++)] = Rect { s, l, stepEnd, laneEnd };
        }
    }
    // The selection holds 16 rectangles; cells beyond them stay unselected.
    m_rects = found;
    m_rectCount = count;
}

// --- undo --------------------------------------------------------------------------------------

bool LoopAutomator::undoAvailable()
{
    std::lock_guard<std::mutex> lock(m_editMutex);
    return m_history->undoAvailable();
}

bool LoopAutomator::redoAvailable()
{
    std::lock_guard<std::mutex> lock(m_editMutex);
    return m_history->redoAvailable();
}

void LoopAutomator::doUndoStep()
{
    std::lock_guard<std::mutex> lock(m_editMutex);
    Patterns restored {};
    if (!m_history->getStateBackward(m_stateBuffer.data()) || !decodeBlock(m_stateBuffer.data(), kBlockBytes, restored))
        return;
    m_rectCount = 0;
    m_edit = restored;
    markLanes((1u << kLanes) - 1);
    recalcGuiDisplay();
}

void LoopAutomator::doRedoStep()
{
    std::lock_guard<std::mutex> lock(m_editMutex);
    Patterns restored {};
    if (!m_history->getStateForward(m_stateBuffer.data()) || !decodeBlock(m_stateBuffer.data(), kBlockBytes, restored))
        return;
    m_rectCount = 0;
    m_edit = restored;
    markLanes((1u << kLanes) - 1);
    recalcGuiDisplay();
}

// --- display -----------------------------------------------------------------------------------

void LoopAutomator::recalcGuiDisplay()
{
    m_display.fill(0);
    for (int v = 0; v < 4; ++v) {
        const int lane = m_viewLane + v;
        unsigned char* block = m_display.data() + v * kLaneDisplayBytes;
        if (lane < 0 || lane >= kLanes)
            continue;
        const SeqPatt& p = m_edit[static_cast<std::size_t>(lane)];
        block[4] = p.hasValues ? 1 : 0;
        writeWord(block + 12, p.loopStart);
        writeWord(block + 16, p.loopEnd);
        writeWord(block + 20, p.resolution);
        writeWord(block + 24, p.pingPong() ? 1 : 0);
        writeWord(block + 28, p.ramp);
        writeWord(block + 32, p.followsLoop() ? 1 : 0);
        if (v == 0)
            writeWord(block + 36, m_viewLane);
        int inside = 0;
        int firstValue = -1;
        for (int s = p.loopStart; s < p.loopEnd; ++s) {
            if (p.steps[static_cast<std::size_t>(s)].hasValue()) {
                ++inside;
                if (firstValue < 0)
                    firstValue = s;
            }
        }
        writeWord(block + 40, inside);
        unsigned char* wrap = block + 44;
        unsigned char* second = block + 68;
        const int span = p.loopEnd - p.loopStart;
        for (int s = 0; s < kSteps; ++s) {
            const Step& st = p.steps[static_cast<std::size_t>(s)];
            unsigned char* r = block + 92 + s * 24;
            r[0] = st.hasValue() ? 1 : 0;
            writeWord(r + 4, static_cast<std::int32_t>(st.value));
            std::memcpy(r + 20, &st.value, sizeof st.value);
            if (s < p.loopStart || s >= p.loopEnd) {
                writeWord(r + 12, -1);
                continue;
            }
            // The next value step forwards, wrapping from the loop end to the loop start.
            int next = -1;
            int distance = 0;
            for (int k = 1, t = s; k <= span; ++k) {
                t = t + 1 >= p.loopEnd ? p.loopStart : t + 1;
                if (p.steps[static_cast<std::size_t>(t)].hasValue()) {
                    next = t;
                    distance = k;
                    break;
                }
            }
            if (next < 0)
                continue;
            const float nextValue = p.steps[static_cast<std::size_t>(next)].value;
            writeWord(r + 16, static_cast<std::int32_t>(nextValue));
            const int toEnd = p.loopEnd - s;
            if (st.hasValue() && next <= s) {
                writeWord(r + 12, toEnd);
                if (p.pingPong()) {
                    writeWord(wrap + 4, static_cast<std::int32_t>(st.value));
                    if (firstValue >= 0)
                        writeWord(
                            second + 4, static_cast<std::int32_t>(p.steps[static_cast<std::size_t>(firstValue)].value));
                } else {
                    const double at
                        = std::trunc((nextValue - st.value) * (static_cast<double>(toEnd) / distance)) + st.value;
                    writeWord(wrap + 4, static_cast<std::int32_t>(at));
                    writeWord(wrap + 12, next - p.loopStart);
                    writeWord(wrap + 16, static_cast<std::int32_t>(nextValue));
                }
            } else {
                writeWord(r + 12, distance);
            }
        }
    }
    recalcCurrentGuiSteps();
    notifyData(qkFourCC("disp"));
}

void LoopAutomator::recalcCurrentGuiSteps()
{
    for (int v = 0; v < 4; ++v) {
        const int lane = m_viewLane + v;
        std::int32_t step = -1;
        if (lane >= 0 && lane < kLanes && m_edit[static_cast<std::size_t>(lane)].hasValues
            && m_publishedRunning[static_cast<std::size_t>(lane)].load(std::memory_order_relaxed)) {
            step = m_publishedStep[static_cast<std::size_t>(lane)].load(std::memory_order_relaxed);
            m_lastShownStep[static_cast<std::size_t>(lane)] = step;
        }
        writeWord(m_status.data() + v * 4, step);
    }
    m_status[16] = m_displayRequest.load(std::memory_order_relaxed) ? 1 : 0;
    for (int i = 0; i < 5; ++i)
        writeWord(m_status.data() + 20 + i * 4, m_cadInfo[static_cast<std::size_t>(i)]);
    writeWord(m_status.data() + 40, m_activity.load(std::memory_order_relaxed));
    writeWord(m_status.data() + 44, m_pressC0);
    notifyData(qkFourCC("crst"));
}
