// The slice sequencer's editor: selecting, moving, adding and deleting
// events, their attributes, muting, auditions, resets, loop doubling and
// loop points, revert, copy, paste and clear, and how the variations follow
// the host's changes of the loop's slicing. Each edit works on the editor's
// copy of the edit variation under the edit mutex and marks it changed;
// playback takes it over (and re-aligns) at the next block.
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/sequencers/slicesequencer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr std::uint32_t kMutedBit = 1u;
constexpr std::uint32_t kReversedBit = 4u;
constexpr std::uint32_t kUpperFlagBits = 0xFFFF0000u;
constexpr float kLatestNewEvent = 0.05f; // beats before the loop end
constexpr float kLatestMove = 15.95f;

template <typename T> T wordAt(const void* data, long offset) noexcept
{
    T value {};
    std::memcpy(&value, static_cast<const unsigned char*>(data) + offset, sizeof value);
    return value;
}

void setReversed(SliceSequencer::SliceEvent& e, bool on) noexcept
{
    if (on)
        e.flags |= kReversedBit;
    else
        e.flags &= ~(kReversedBit | kUpperFlagBits);
}

// An edit record's slice number, clamped as a float first (a value far past an
// int is undefined as one).
int sliceNumberOf(float slice) noexcept
{
    return static_cast<int>(std::trunc(std::clamp(slice, 0.0f, static_cast<float>(SliceSequencer::kMaxEvents - 1))));
}

} // namespace

bool SliceSequencer::variationSeemsUnedited(const SlicePhrase& phrase) noexcept
{
    const int n = std::clamp(static_cast<int>(phrase.numEvents), 0, kMaxEvents);
    for (int i = 0; i < n; ++i) {
        if (phrase.events[static_cast<std::size_t>(i)].slice != i)
            return false;
    }
    return true;
}

// -1: not an edit id; otherwise the result of setData.
int SliceSequencer::editCommand(long id, const void* data, long size)
{
    switch (id) {
    case kRevert:
        m_randomRunOpen = false;
        revertCurrentVariation();
        editTail();
        return 1;
    case kRandomise:
        randomise();
        return 1;
    case kBrowseBack:
    case kBrowseForward:
        browse(id == kBrowseForward);
        return 1;
    case kCopy:
        m_clipboard = editPhrase();
        return 1;
    case kPaste:
        m_randomRunOpen = false;
        if (m_clipboard.numEvents > 0) {
            editPhrase() = m_clipboard;
            editTail();
        }
        return 1;
    case kClear:
        clearCurrentVariation();
        return 1;
    case kEditRecord:
        m_randomRunOpen = false;
        return editRecord(data, size) ? 1 : 0;
    default:
        break;
    }
    if (id == kSliceAdded || id == kSliceMoved) {
        if (data && size == 8) {
            const float k = wordAt<float>(data, 0);
            const float p = wordAt<float>(data, 4);
            if (std::isfinite(k) && std::isfinite(p) && k >= 0.0f && k < static_cast<float>(kMaxEvents)) {
                if (id == kSliceAdded)
                    sliceAdded(static_cast<int>(k), p);
                else
                    sliceMoved(static_cast<int>(k), p);
                slicingChanged();
            }
        }
        return 1; // another size: ignored
    }
    if (id == kSliceDeleted) {
        if (data && size == 4) {
            const auto k = wordAt<std::int32_t>(data, 0);
            if (k >= 0 && k < kMaxEvents) {
                sliceDeleted(k);
                slicingChanged();
            }
        }
        return 1;
    }
    return -1;
}

bool SliceSequencer::editRecord(const void* data, long size)
{
    if (!data || size < kEditRecordBytes)
        return false;
    const auto command = wordAt<std::int32_t>(data, 0);
    const auto index = wordAt<std::int32_t>(data, 4);
    const auto value = wordAt<float>(data, 8);
    const auto second = wordAt<float>(data, 12);
    const auto flags = wordAt<std::int32_t>(data, 16);
    const int v = static_cast<int>(clampVariation(m_editVariation.load()));
    const SlicePhrase& phrase = editPhrase();
    const bool eventExists = index >= 0 && index < phrase.numEvents;
    switch (command) {
    case kEditSelect:
        ++m_undoStep;
        if (eventExists) {
            m_selectedEvent = index;
            m_selectedPosition = phrase.events[static_cast<std::size_t>(index)].position;
            m_selectedSlice = phrase.events[static_cast<std::size_t>(index)].slice;
        }
        break;
    case kEditMove:
        m_editGesture = true;
        addInitUndoStepIfNeeded(v);
        moveEvent(index, value, second, flags);
        addUndoStep(v);
        editTail();
        break;
    case kEditAttribute: {
        if (!m_editGesture)
            ++m_undoStep;
        m_editGesture = true;
        addInitUndoStepIfNeeded(v);
        const float flagValue = std::isfinite(second) ? std::clamp(second, -1.0e6f, 1.0e6f) : 0.0f;
        changeEventAttribute(index, value, static_cast<int>(flagValue));
        addUndoStep(v);
        recalcGuiDisplay();
        break;
    }
    case kEditNewEvent:
        ++m_undoStep;
        addInitUndoStepIfNeeded(v);
        newSlice(value, second);
        addUndoStep(v);
        editTail();
        break;
    case kEditDelete:
        ++m_undoStep;
        addInitUndoStepIfNeeded(v);
        deleteEvent(index);
        addUndoStep(v);
        editTail();
        break;
    case kEditAuditionEvent:
        if (eventExists)
            playSlice(phrase.events[static_cast<std::size_t>(index)].slice);
        break;
    case kEditAuditionSlice:
        playSlice(index);
        break;
    case kEditReset:
        ++m_undoStep;
        if (index == 0) {
            revertCurrentVariation();
            editTail();
        } else if (index == 1 || (index >= 3 && index <= 8)) {
            addInitUndoStepIfNeeded(v);
            clearAttribute(index);
            addUndoStep(v);
            editTail();
        } else if (index == 9) {
            addInitUndoStepIfNeeded(v);
            doubleSliceNumnber();
            addUndoStep(v);
            touch(v);
            autoZoom();
            recalcGuiDisplay();
        }
        break;
    case kEditMute:
        addInitUndoStepIfNeeded(v);
        muteEvent(index);
        addUndoStep(v);
        editTail();
        break;
    case kEditLoopStart:
    case kEditLoopEnd:
        setLoopPoint(command == kEditLoopEnd, value);
        break;
    case kEditEndGesture:
        m_editGesture = false;
        break;
    default:
        break; // 2, 8 and unknown commands do nothing
    }
    return true;
}

// The common end of an edit: playback takes the edit variation over at the
// next block (its start and end events, and a re-alignment when it plays).
void SliceSequencer::editTail()
{
    touch(m_editVariation.load());
    recalcGuiDisplay();
}

double SliceSequencer::snap(double position) const noexcept
{
    const double g = m_editGrid.load(std::memory_order_relaxed);
    return std::trunc((position + g / 2.0) / g) * g;
}

// Exchange sort by position; the new index of the event that was at `tracked`.
int SliceSequencer::reorderVariation(int tracked) noexcept
{
    SlicePhrase& v = editPhrase();
    const int n = std::clamp(static_cast<int>(v.numEvents), 0, kMaxEvents);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            auto& a = v.events[static_cast<std::size_t>(i)];
            auto& b = v.events[static_cast<std::size_t>(j)];
            if (a.position > b.position) {
                std::swap(a, b);
                if (tracked == i)
                    tracked = j;
                else if (tracked == j)
                    tracked = i;
            }
        }
    }
    return tracked;
}

int SliceSequencer::sliceTooClose(double position) const noexcept
{
    const SlicePhrase& v = m_variations[clampVariation(m_editVariation.load())];
    const double reach = std::max(0.02, m_editGrid.load(std::memory_order_relaxed) / 2.0);
    for (int i = 0; i < v.numEvents; ++i) {
        if (std::fabs(position - v.events[static_cast<std::size_t>(i)].position) < reach)
            return i;
    }
    return -1;
}

// Every move record of a drag carries the whole offset since the selection.
void SliceSequencer::moveEvent(int i, float offset, float slice, int flags)
{
    SlicePhrase& v = editPhrase();
    if (i < 0 || i >= v.numEvents || !std::isfinite(offset) || !std::isfinite(slice))
        return;
    const int newSlice = sliceNumberOf(slice);
    auto& e = v.events[static_cast<std::size_t>(i)];
    e.slice = newSlice;
    double p = std::clamp(static_cast<double>(m_selectedPosition) + offset, 0.0, static_cast<double>(kLatestMove));
    if ((flags & kMoveFree) == 0)
        p = snap(p);
    // A drag onto another slice keeps the position unless it moved clearly.
    const double keep = std::max(0.1, m_editGrid.load(std::memory_order_relaxed) / 2.0);
    if (newSlice != m_selectedSlice && std::fabs(m_selectedPosition - p) <= keep)
        p = m_selectedPosition;
    e.position = static_cast<float>(p);
    m_selectedEvent = reorderVariation(i);
}

// The shown attribute of event i, or of every event by the amount that
// brings event i to the new value (their differences kept).
void SliceSequencer::changeEventAttribute(int i, float value, int flags)
{
    SlicePhrase& v = editPhrase();
    if (i < 0 || i >= v.numEvents || !std::isfinite(value))
        return;
    const bool all = (flags & kAttributeAll) != 0;
    const bool step = (flags & kAttributeStep) != 0;
    const bool reset = (flags & kAttributeReset) != 0;
    const int first = all ? 0 : i;
    const int last = all ? v.numEvents - 1 : i;
    const auto each = [&](auto&& change) {
        for (int j = first; j <= last; ++j)
            change(v.events[static_cast<std::size_t>(j)]);
    };
    float SliceEvent::*member = nullptr;
    bool bipolar = false;
    switch (m_viewParam) {
    case kShowLevel:
        member = &SliceEvent::level;
        break;
    case kShowPitch:
        member = &SliceEvent::pitch;
        bipolar = true;
        break;
    case kShowFilter:
        member = &SliceEvent::filter;
        break;
    case kShowDecay:
        member = &SliceEvent::decay;
        break;
    case kShowPan:
        member = &SliceEvent::pan;
        bipolar = true;
        break;
    default:
        break;
    }
    if (!member) { // reverse
        const bool on = !reset && value > 0.5f;
        each([on](SliceEvent& e) { setReversed(e, on); });
    } else if (reset) {
        if (member == &SliceEvent::level) {
            each([this](SliceEvent& e) { e.level = defaultNoteLevel(); });
        } else {
            const float cleared = bipolar ? 0.0f : 1.0f;
            each([member, cleared](SliceEvent& e) { e.*member = cleared; });
        }
    } else {
        const float target = bipolar ? (std::clamp(value, 0.0f, 1.0f) - 0.5f) * 2.0f : std::clamp(value, 0.0f, 1.0f);
        const float change = step ? (value > m_lastAttributeValue ? 0.01f : -0.01f)
                                  : target - v.events[static_cast<std::size_t>(i)].*member;
        const float low = bipolar ? -1.0f : 0.0f;
        each([member, change, low](SliceEvent& e) { e.*member = std::clamp(e.*member + change, low, 1.0f); });
    }
    m_lastAttributeValue = value;
}

// A new event on the grid; one already on that grid point is replaced.
void SliceSequencer::newSlice(float position, float slice)
{
    SlicePhrase& v = editPhrase();
    if (!std::isfinite(position) || !std::isfinite(slice) || position < 0.0f || position > v.loopEnd - kLatestNewEvent)
        return;
    const double q = snap(position);
    if (const int occupied = sliceTooClose(q); occupied >= 0)
        deleteEvent(occupied);
    if (v.numEvents < 0 || v.numEvents >= kMaxEvents)
        return; // full: the addition is refused
    SliceEvent& e = v.events[static_cast<std::size_t>(v.numEvents)];
    e.position = static_cast<float>(q);
    e.slice = sliceNumberOf(slice);
    e.tag = 0;
    e.flags = 0;
    e.level = defaultNoteLevel();
    e.pitch = 0.0f;
    e.pan = 0.0f;
    e.filter = 1.0f;
    e.decay = 1.0f;
    v.numEvents += 1;
    (void)reorderVariation(-1);
}

void SliceSequencer::deleteEvent(int i)
{
    SlicePhrase& v = editPhrase();
    if (i < 0 || i >= v.numEvents)
        return; // past the events: ignored
    std::copy(v.events.begin() + i + 1, v.events.begin() + v.numEvents, v.events.begin() + i);
    v.numEvents -= 1;
}

void SliceSequencer::muteEvent(int i)
{
    SlicePhrase& v = editPhrase();
    if (i < 0 || i >= v.numEvents)
        return;
    SliceEvent& e = v.events[static_cast<std::size_t>(i)];
    if (e.muted())
        e.flags &= ~(kMutedBit | kUpperFlagBits);
    else
        e.flags |= kMutedBit;
}

// Resets on every event: 1 all attributes, 3 level, 4 decay, 5 filter, 6 pitch, 7 pan, 8 reverse.
void SliceSequencer::clearAttribute(int k)
{
    SlicePhrase& v = editPhrase();
    for (int j = 0; j < v.numEvents; ++j) {
        SliceEvent& e = v.events[static_cast<std::size_t>(j)];
        if (k == 1 || k == 3)
            e.level = defaultNoteLevel();
        if (k == 1 || k == 4)
            e.decay = 1.0f;
        if (k == 1 || k == 5)
            e.filter = 1.0f;
        if (k == 1 || k == 6)
            e.pitch = 0.0f;
        if (k == 1 || k == 7)
            e.pan = 0.0f;
        if (k == 1 || k == 8)
            setReversed(e, false);
    }
}

// The loop played twice: its events copied one loop length later, the loop end moved by it.
void SliceSequencer::doubleSliceNumnber()
{
    SlicePhrase& v = editPhrase();
    const float length = v.loopEnd - v.loopStart;
    const float doubledEnd = v.loopEnd + length;
    if (v.numEvents < 1 || v.numEvents > kMaxEvents / 2 || !(doubledEnd >= 4.0f && doubledEnd <= 16.0f))
        return;
    std::int32_t start = -1;
    std::int32_t end = 0;
    recalcStartEnd(v, start, end);
    v.numEvents = end; // events at and after the loop end are dropped
    if (start >= 0) {
        for (int j = start; j < end; ++j) {
            SliceEvent copy = v.events[static_cast<std::size_t>(j)];
            copy.position += length;
            v.events[static_cast<std::size_t>(v.numEvents++)] = copy;
        }
    }
    v.loopEnd = doubledEnd;
}

void SliceSequencer::revertCurrentVariation()
{
    editPhrase() = m_loadedVariations[clampVariation(m_editVariation.load())];
}

// Loop points arrive as a fraction of the 16-beat time line (kept on it).
void SliceSequencer::setLoopPoint(bool end, float value)
{
    if (!std::isfinite(value))
        return;
    SlicePhrase& v = editPhrase();
    (end ? v.loopEnd : v.loopStart) = std::clamp(value, 0.0f, 1.0f) * 16.0f;
    editTail();
}

void SliceSequencer::clearCurrentVariation()
{
    SlicePhrase& v = editPhrase();
    std::memset(static_cast<void*>(&v), 0, sizeof v);
    v.loopEnd = 4.0f;
    v.loopStart = 0.0f;
    if (playing() && playingVariation() == m_editVariation.load())
        m_stopRequested.store(true, std::memory_order_release);
    editTail();
}

void SliceSequencer::playSlice(int n) noexcept
{
    if (n >= 0 && n < kMaxEvents)
        m_auditionRequest.store(n, std::memory_order_release);
}

// The level the host's patch asks new notes to have; 1.0 when it does not say.
float SliceSequencer::defaultNoteLevel()
{
    const float level = hostNoteLevel();
    return level >= 0.0f ? level : 1.0f;
}

float SliceSequencer::hostNoteLevel() const noexcept
{
    qkDSP_Parent* host = m_patch ? m_patch->getParent() : nullptr;
    if (!host)
        return -1.0f;
    long size = 0;
    const char* answer = host->getData(qkFourCC("dfvl"), size);
    if (!answer || size != 4)
        return -1.0f;
    return static_cast<float>(std::clamp(wordAt<std::int32_t>(answer, 0), 0, 127)) / 127.0f;
}

// --- the host's changes of the loop's slicing -------------------------------------------------------

void SliceSequencer::sliceAdded(int k, float position)
{
    for (SlicePhrase& v : m_variations) {
        const int n = std::clamp(static_cast<int>(v.numEvents), 0, kMaxEvents);
        if (variationSeemsUnedited(v)) {
            if (n >= kMaxEvents || k > n)
                continue; // full, or a slice past its events: left as it is
            std::copy_backward(v.events.begin() + k, v.events.begin() + n, v.events.begin() + n + 1);
            for (int j = k + 1; j <= n; ++j)
                v.events[static_cast<std::size_t>(j)].slice = j;
            SliceEvent added = defaultEvent();
            added.position = position;
            added.slice = k;
            v.events[static_cast<std::size_t>(k)] = added;
            v.numEvents = n + 1;
        } else {
            for (int j = 0; j < n; ++j) {
                auto& e = v.events[static_cast<std::size_t>(j)];
                if (e.slice >= k)
                    e.slice = std::min(e.slice + 1, kMaxEvents - 1);
            }
        }
    }
}

void SliceSequencer::sliceDeleted(int k)
{
    for (SlicePhrase& v : m_variations) {
        const int n = std::clamp(static_cast<int>(v.numEvents), 0, kMaxEvents);
        const auto kept
            = std::remove_if(v.events.begin(), v.events.begin() + n, [k](const SliceEvent& e) { return e.slice == k; });
        v.numEvents = static_cast<std::int32_t>(kept - v.events.begin());
        for (int j = 0; j < v.numEvents; ++j) {
            auto& e = v.events[static_cast<std::size_t>(j)];
            if (e.slice > k)
                e.slice -= 1;
        }
    }
}

void SliceSequencer::sliceMoved(int k, float position)
{
    for (SlicePhrase& v : m_variations) {
        if (v.numEvents <= k || !variationSeemsUnedited(v))
            continue;
        auto& e = v.events[static_cast<std::size_t>(k)];
        if (std::fabs(position - e.position) < 0.25f)
            e.position = position;
    }
}

void SliceSequencer::slicingChanged()
{
    for (int v = 0; v < kVariations; ++v)
        touch(v);
    recalcGuiDisplay();
}
