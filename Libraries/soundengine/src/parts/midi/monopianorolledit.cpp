// The piano roll's editing gestures (data block 78): notes added, copied,
// moved, resized, muted and deleted, drawn values, the menu's phrase
// transformations and the bar and phrase clipboard. Editor side, under the
// edit mutex; every change keeps the phrase sorted and monophonic and is
// stored in the edit phrase's undo history.
#include "soundengine/parts/midi/monopianoroll.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

bool holdsEvent(const MonoPianoRoll::Phrase& phrase, int index) noexcept
{
    return index >= 0 && index < std::clamp(phrase.count, 0, MonoPianoRoll::kMaxEvents);
}

void removeAt(MonoPianoRoll::Phrase& phrase, int index) noexcept
{
    for (int k = index; k + 1 < phrase.count; ++k)
        phrase.events[static_cast<std::size_t>(k)] = phrase.events[static_cast<std::size_t>(k + 1)];
    --phrase.count;
}

int clampNote(int note) noexcept
{
    return std::clamp(note, 0, 127);
}

} // namespace

int MonoPianoRoll::insertEvent(Phrase& phrase, const PhraseEvent& event) noexcept
{
    phrase.count = std::clamp(phrase.count, 0, kMaxEvents);
    if (phrase.count >= kMaxEvents)
        return -1;
    phrase.events[static_cast<std::size_t>(phrase.count)] = event;
    int index = phrase.count++;
    index = sortPhrase(phrase, index);
    return makePhraseMonophon(phrase, index, grid(), &m_lastEditedEvent);
}

void MonoPianoRoll::changed(int phrase) noexcept
{
    m_browseStarted = false;
    touch(phrase);
}

void MonoPianoRoll::selectEvent(int index) noexcept
{
    m_selectedEvent = index;
    m_notifyEvent.store(true, std::memory_order_relaxed);
}

void MonoPianoRoll::dragStart() noexcept
{
    if (!m_dragging)
        ++m_undoAction;
    m_dragging = true;
}

void MonoPianoRoll::restoreDragSnapshot() noexcept
{
    // Only a snapshot this drag took is put back; a stale one would undo other edits.
    if (m_snapshotValid && !m_keepDrag)
        m_phrases[clampPhrase(editPhrase())] = m_dragSnapshot;
}

void MonoPianoRoll::mouseEdit(int command, int a, int b, int c)
{
    const int e = editPhrase();
    Phrase& ph = m_phrases[clampPhrase(e)];
    const float g = grid();
    m_lastEditedEvent = -1;
    switch (command) {
    case 0: {
        ++m_undoAction;
        addInitUndoStepIfNeeded(e);
        PhraseEvent ev = templateEvent();
        ev.position = static_cast<float>(a) * g;
        ev.note = clampNote(b);
        ev.length = g;
        ev.velocity = defaultNoteLevel();
        m_lastEditedEvent = insertEvent(ph, ev);
        addUndoStep(e);
        changed(e);
        break;
    }
    case 1: {
        ++m_undoAction;
        restoreDragSnapshot();
        if (!holdsEvent(ph, c))
            break;
        addInitUndoStepIfNeeded(e);
        PhraseEvent ev = ph.events[static_cast<std::size_t>(c)];
        ev.position = static_cast<float>(a) * g;
        ev.note = clampNote(b);
        const int index = insertEvent(ph, ev);
        selectEvent(index);
        m_lastEditedEvent = index;
        addUndoStep(e);
        changed(e);
        break;
    }
    case 2:
        ++m_undoAction;
        if (!holdsEvent(ph, a))
            break;
        selectEvent(-1);
        addInitUndoStepIfNeeded(e);
        removeAt(ph, a);
        addUndoStep(e);
        changed(e);
        break;
    case 3: {
        dragStart();
        restoreDragSnapshot();
        if (!holdsEvent(ph, a))
            break;
        selectEvent(a);
        addInitUndoStepIfNeeded(e);
        PhraseEvent& ev = ph.events[static_cast<std::size_t>(a)];
        const float length = std::min(16.0f, static_cast<float>(b) * g) - ev.position;
        if (length >= g) {
            ev.length = length;
            (void)makePhraseMonophon(ph, a, g, &m_lastEditedEvent);
        }
        addUndoStep(e);
        changed(e);
        break;
    }
    case 4: {
        dragStart();
        restoreDragSnapshot();
        if (!holdsEvent(ph, a))
            break;
        addInitUndoStepIfNeeded(e);
        PhraseEvent& ev = ph.events[static_cast<std::size_t>(a)];
        ev.position = static_cast<float>(b) * g;
        ev.note = clampNote(c);
        int index = sortPhrase(ph, a);
        index = makePhraseMonophon(ph, index, g, &m_lastEditedEvent);
        selectEvent(index);
        addUndoStep(e);
        changed(e);
        break;
    }
    case 5:
        ++m_undoAction;
        if (!holdsEvent(ph, a))
            break;
        selectEvent(a);
        addInitUndoStepIfNeeded(e);
        ph.events[static_cast<std::size_t>(a)].flags ^= kMuted;
        addUndoStep(e);
        changed(e);
        break;
    case 6: {
        ++m_undoAction;
        if (!holdsEvent(ph, a))
            break;
        selectEvent(a);
        const float v = static_cast<float>(std::clamp(b, 8, 100));
        addInitUndoStepIfNeeded(e);
        PhraseEvent& ev = ph.events[static_cast<std::size_t>(a)];
        switch (m_viewPage.load(std::memory_order_relaxed)) {
        case 0:
            ev.velocity = 0.01f * v;
            break;
        case 1:
            ev.filter = 0.01f * v;
            break;
        case 2:
            ev.decay = 0.01f * v;
            break;
        case 3:
            ev.pan = 0.02f * v - 1.0f;
            break;
        default:
            ev.flags = b > 50 ? (ev.flags | kGlide) : (ev.flags & ~kGlide);
            break;
        }
        addUndoStep(e);
        changed(e);
        break;
    }
    case 7:
        drawValues(a, b, c);
        break;
    case 8:
        m_dragging = false;
        m_keepDrag = false;
        m_snapshotValid = false;
        ++m_undoAction;
        break;
    case 9:
        ++m_undoAction;
        m_dragging = true;
        m_dragSnapshot = ph;
        m_snapshotValid = true;
        selectEvent(a);
        break;
    case 13:
        ++m_undoAction;
        addInitUndoStepIfNeeded(e);
        if (holdsEvent(ph, m_selectedEvent))
            ph.events[static_cast<std::size_t>(m_selectedEvent)].flags ^= kGlide;
        m_notifyEvent.store(true, std::memory_order_relaxed);
        addUndoStep(e);
        changed(e);
        break;
    case 14:
        ++m_undoAction;
        menuCommand(a);
        break;
    case 15:
        m_clipboard = ph;
        break;
    case 16:
        ph = Phrase {};
        ph.count = 0;
        ph.loopStart = 0.0f;
        ph.loopEnd = 4.0f;
        if (e == playingPhrase())
            m_stopCommand.store(true, std::memory_order_release);
        changed(e);
        break;
    case 17:
        if (m_clipboard.count > 0) {
            ph = m_clipboard;
            sanitise(ph);
            changed(e);
        }
        break;
    case 18:
        generate();
        break;
    case 19:
    case 20:
        browse(command == 20);
        break;
    case 21:
        m_previewNote.store(std::clamp(a, -48, 79), std::memory_order_release);
        break;
    case 22:
        m_previewRelease.store(true, std::memory_order_release);
        break;
    case 23:
        m_keepDrag = false;
        break;
    case 24:
        m_keepDrag = true;
        if (m_snapshotValid)
            ph = m_dragSnapshot;
        changed(e);
        break;
    case 25:
        ++m_undoAction;
        m_dragging = true;
        m_dragSnapshot = ph;
        m_snapshotValid = true;
        break;
    default:
        break;
    }
}

void MonoPianoRoll::drawValues(int a, int b, int c)
{
    const int e = editPhrase();
    Phrase& ph = m_phrases[clampPhrase(e)];
    dragStart();
    const bool all = (c & 1) != 0;
    if (!all && !holdsEvent(ph, a))
        return;
    if (!all)
        selectEvent(a);
    const int page = m_viewPage.load(std::memory_order_relaxed);
    float d = 0.0f;
    if (c & 2) {
        d = b > m_previousDrawn ? 0.01f : -0.01f;
    } else if (holdsEvent(ph, a)) {
        const PhraseEvent& ref = ph.events[static_cast<std::size_t>(a)];
        const float target = 0.01f * static_cast<float>(b);
        switch (page) {
        case 0:
            d = target - ref.velocity;
            break;
        case 1:
            d = target - ref.filter;
            break;
        case 2:
            d = target - ref.decay;
            break;
        case 3:
            d = target - (ref.pan + 1.0f) / 2.0f;
            break;
        default:
            break;
        }
    }
    const float level = defaultNoteLevel();
    const int first = all ? 0 : a;
    const int last = all ? ph.count - 1 : a;
    for (int i = first; i <= last; ++i) {
        addInitUndoStepIfNeeded(e);
        PhraseEvent& ev = ph.events[static_cast<std::size_t>(i)];
        if (c & 4) {
            switch (page) {
            case 0:
                ev.velocity = level;
                break;
            case 1:
                ev.filter = 1.0f;
                break;
            case 2:
                ev.decay = 1.0f;
                break;
            case 3:
                ev.pan = 0.0f;
                break;
            default:
                ev.flags &= ~kGlide;
                break;
            }
        } else {
            switch (page) {
            case 0:
                ev.velocity = std::clamp(ev.velocity + d, 0.008f, 1.0f);
                break;
            case 1:
                ev.filter = std::clamp(ev.filter + d, 0.0f, 1.0f);
                break;
            case 2:
                ev.decay = std::clamp(ev.decay + d, 0.0f, 1.0f);
                break;
            case 3: {
                const float u = std::clamp((ev.pan + 1.0f) / 2.0f + d, 0.0f, 1.0f);
                ev.pan = 2.0f * u - 1.0f;
                break;
            }
            default:
                ev.flags = b >= 1 ? (ev.flags | kGlide) : (ev.flags & ~kGlide);
                break;
            }
        }
        addUndoStep(e);
    }
    m_previousDrawn = b;
    changed(e);
}

void MonoPianoRoll::menuCommand(int sub)
{
    const int e = editPhrase();
    Phrase& ph = m_phrases[clampPhrase(e)];
    const float g = grid();
    if (sub < 0 || sub > 9)
        return;
    addInitUndoStepIfNeeded(e);
    switch (sub) {
    case 0:
        ph = m_saved[clampPhrase(e)];
        break;
    case 1:
    case 2:
        transposePhrase(ph, sub == 1 ? 12 : -12, false);
        break;
    case 3:
        transposePhrase(ph, 0, true);
        m_transposition.store(0, std::memory_order_relaxed);
        break;
    case 4:
    case 5:
        createTriad(ph, sub == 4);
        break;
    case 6:
        copyBars(ph);
        break;
    case 7:
        pasteBars(ph);
        break;
    case 8:
        for (int i = 0; i < ph.count; ++i) {
            ph.events[static_cast<std::size_t>(i)].length = g;
            i = makePhraseMonophon(ph, i, g, &m_lastEditedEvent);
        }
        break;
    case 9: {
        const int page = m_viewPage.load(std::memory_order_relaxed);
        for (int i = 0; i < ph.count; ++i) {
            PhraseEvent& ev = ph.events[static_cast<std::size_t>(i)];
            switch (page) {
            case 0:
                ev.velocity = std::max(0.08f, 1.0f - ev.velocity);
                break;
            case 1:
                ev.filter = 1.0f - ev.filter;
                break;
            case 2:
                ev.decay = 1.0f - ev.decay;
                break;
            case 3:
                ev.pan = -ev.pan;
                break;
            default:
                ev.flags ^= kGlide;
                break;
            }
        }
        break;
    }
    default:
        break;
    }
    addUndoStep(e);
    changed(e);
}

void MonoPianoRoll::transposePhrase(Phrase& phrase, int amount, bool useScale) noexcept
{
    const int mode = scaleMode();
    const int root = scaleRoot();
    const int shift = transposition();
    for (int i = 0; i < std::clamp(phrase.count, 0, kMaxEvents); ++i) {
        PhraseEvent& ev = phrase.events[static_cast<std::size_t>(i)];
        ev.note = clampNote(useScale ? scaleCorrected(ev.note, shift, mode, root) : ev.note + amount);
    }
}

void MonoPianoRoll::createTriad(Phrase& phrase, bool minor) noexcept
{
    static constexpr int kMinor[12] = { 0, -1, +1, 0, -1, -2, +1, 0, -1, -2, +2, +1 };
    static constexpr int kMajor[12] = { 0, -1, -2, +1, 0, -1, +1, 0, -1, -2, +2, +1 };
    const int count = std::clamp(phrase.count, 0, kMaxEvents);
    if (count == 0)
        return;
    int lowest = phrase.events[0].note;
    for (int i = 1; i < count; ++i)
        lowest = std::min(lowest, static_cast<int>(phrase.events[static_cast<std::size_t>(i)].note));
    const int* table = minor ? kMinor : kMajor;
    for (int i = 0; i < count; ++i) {
        PhraseEvent& ev = phrase.events[static_cast<std::size_t>(i)];
        const int d = (((ev.note - lowest) % 12) + 12) % 12;
        ev.note += table[d];
    }
}

void MonoPianoRoll::copyBars(const Phrase& phrase)
{
    const float o = m_viewBarOffset.load(std::memory_order_relaxed);
    m_clipboard = Phrase {};
    m_clipboard.loopStart = phrase.loopStart;
    m_clipboard.loopEnd = phrase.loopEnd;
    m_clipboard.count = 0;
    for (int i = 0; i < std::clamp(phrase.count, 0, kMaxEvents); ++i) {
        const PhraseEvent& ev = phrase.events[static_cast<std::size_t>(i)];
        const bool inView = o > 0.0f ? ev.position >= 8.0f : ev.position < 8.0f;
        if (!inView)
            continue;
        PhraseEvent moved = ev;
        moved.position -= o;
        m_clipboard.events[static_cast<std::size_t>(m_clipboard.count++)] = moved;
    }
}

void MonoPianoRoll::pasteBars(Phrase& phrase)
{
    const float o = m_viewBarOffset.load(std::memory_order_relaxed);
    const float g = grid();
    int kept = 0;
    for (int i = 0; i < std::clamp(phrase.count, 0, kMaxEvents); ++i) {
        const PhraseEvent& ev = phrase.events[static_cast<std::size_t>(i)];
        const bool inView = o > 0.0f ? ev.position >= 8.0f : ev.position < 8.0f;
        if (!inView)
            phrase.events[static_cast<std::size_t>(kept++)] = ev;
    }
    phrase.count = kept;
    for (int i = 0; i < std::clamp(m_clipboard.count, 0, kMaxEvents); ++i) {
        const PhraseEvent& source = m_clipboard.events[static_cast<std::size_t>(i)];
        PhraseEvent ev = templateEvent();
        ev.position = source.position + o;
        ev.length = g;
        const int index = insertEvent(phrase, ev);
        if (index < 0)
            break;
        PhraseEvent& placed = phrase.events[static_cast<std::size_t>(index)];
        placed = source;
        placed.position = source.position + o;
    }
}
