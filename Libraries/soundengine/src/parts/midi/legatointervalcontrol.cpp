#include "soundengine/parts/midi/legatointervalcontrol.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

struct LegatoTypes {
    qkParameterTypeInt wait { 0, 1000, "ms" };
    qkParameterTypeOnOff onOff;
    qkParameterTypeInt down { -12, 0, "", "%s%d" };
    qkParameterTypeInt up { 0, 12, "", "%s%d" };
};

const LegatoTypes& types()
{
    static const LegatoTypes t;
    return t;
}

qkParameterInfo helped(qkParameterInfo info, const char* help)
{
    info.description = help;
    return info;
}

constexpr const char* kPartTexts[27]
    = { "Normal", "Extra Down Interv.", "Interval -12", "Interval -11", "Interval -10", "Interval -9", "Interval -8",
          "Interval -7", "Interval -6", "Interval -5", "Interval -4", "Interval -3", "Interval -2", "Interval -1",
          "Interval +1", "Interval +2", "Interval +3", "Interval +4", "Interval +5", "Interval +6", "Interval +7",
          "Interval +8", "Interval +9", "Interval +10", "Interval +11", "Interval +12", "Extra Up Interv." };

} // namespace

const qkParameterInfo* LegatoIntervalControl::PI()
{
    static const std::array<qkParameterInfo, kParameters> table = [] {
        const LegatoTypes& t = types();
        constexpr auto entry = &qkParameterInfo::withDisplay;
        std::array<qkParameterInfo, kParameters> rows {
            helped(entry("NoteChokeTime", "Note-Off Wait Time", 0.0f, &t.wait),
                "Time to wait until previous note gets turned off"),
            helped(entry("HasExtraLowPart", "Has Extra Down Part", 1.0f, &t.onOff),
                "Has a part for bigger downwards intervals"),
            helped(entry("HasExtraHighPart", "Has Extra High Part", 1.0f, &t.onOff),
                "Has a part for bigger upwards intervals"),
            helped(
                entry("DownIntervals", "Down Intervals", 0.58f, &t.down), "Biggest downward interval step available"),
            helped(entry("UpIntervals", "Up Intervals", 0.42f, &t.up), "Biggest upward interval step available"),
        };
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].index = static_cast<std::int32_t>(i);
        return rows;
    }();
    return table.data();
}

LegatoIntervalControl::LegatoIntervalControl(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPart(parent, streamInfo)
{
    initParams(PI(), kParameters, kParameters);
    m_partInUse.fill(-1);
}

LegatoIntervalControl::~LegatoIntervalControl() = default;

void LegatoIntervalControl::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    value = getParameter(index);
    const LegatoTypes& t = types();
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kNoteChokeTime:
        m_waitMs.store(static_cast<float>(t.wait.value2int(value)), relaxed);
        return;
    case kHasExtraLowPart:
        m_lo.store(t.onOff.value2int(value) > 0, relaxed);
        break;
    case kHasExtraHighPart:
        m_hi.store(t.onOff.value2int(value) > 0, relaxed);
        break;
    case kDownIntervals:
        m_down.store(t.down.value2int(value), relaxed);
        break;
    default:
        m_up.store(t.up.value2int(value), relaxed);
        break;
    }
    calcPartStateValid();
}

void LegatoIntervalControl::calcPartStateValid() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const int parts
        = (m_lo.load(relaxed) ? 1 : 0) + (m_hi.load(relaxed) ? 1 : 0) + m_up.load(relaxed) - m_down.load(relaxed) + 1;
    m_valid.store(parts == m_children.load(relaxed), relaxed);
}

bool LegatoIntervalControl::setData(long id, const void* data, long size)
{
    const bool result = ZqMidiPart::setData(id, data, size);
    if (id == kNodeData) {
        m_children.store(countChildren(), std::memory_order_relaxed);
        calcPartStateValid();
    }
    return result;
}

const char* LegatoIntervalControl::getData(long id, long& size)
{
    if (id == kPartTextData) {
        std::memset(m_text, 0, sizeof m_text);
        if (m_chosenPart >= 0)
            std::snprintf(m_text, sizeof m_text, "%s", getFunctionalPartString(calcEnumIdxFromPart(m_chosenPart)));
        size = kTextBytes;
        return m_text;
    }
    if (id == kValidData) {
        static_assert(sizeof(bool) == 1, "the valid flag is one byte");
        size = 1;
        return reinterpret_cast<const char*>(&m_valid);
    }
    size = 0;
    return nullptr;
}

int LegatoIntervalControl::calcPartToUse(int note, int previous) const noexcept
{
    if (note == previous || !layoutValid())
        return 0;
    constexpr auto relaxed = std::memory_order_relaxed;
    const int lo = m_lo.load(relaxed) ? 1 : 0;
    const int down = m_down.load(relaxed);
    const int up = m_up.load(relaxed);
    const int i = note - previous;
    if (i < down)
        return lo;
    if (i < 0)
        return i + lo - down + 1;
    if (i <= up)
        return i + lo - down;
    return m_hi.load(relaxed) ? lo + up - down + 1 : 0;
}

int LegatoIntervalControl::calcEnumIdxFromPart(int part) const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const int lo = m_lo.load(relaxed) ? 1 : 0;
    const int down = m_down.load(relaxed);
    const int up = m_up.load(relaxed);
    if (part <= 0)
        return part;
    if (part == 1 && lo == 1)
        return 1;
    const int e = lo - down + 1;
    if (part < e + up)
        return std::clamp(down + (1 - lo) + part + 12, 0, 26);
    if (part == e + up && m_hi.load(relaxed))
        return 26;
    return 0;
}

const char* LegatoIntervalControl::getFunctionalPartString(int index) noexcept
{
    return index >= 0 && index < 27 ? kPartTexts[index] : "";
}

void LegatoIntervalControl::reset(qkStreamInfo* streamInfo)
{
    qkDSP::reset(streamInfo);
    m_held.clear();
    m_currentNote = -1;
    m_chosenPart = -1;
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    m_partInUse.fill(-1);
    m_delayed.fill(DelayedNoteOff {});
    m_pendingCount = 0;
    if (streamInfo)
        m_sampleRate = streamInfo->getSampleRate();
}

void LegatoIntervalControl::sendNoteOff(int part, int note) noexcept
{
    const unsigned char message[3] = { 0x80, static_cast<unsigned char>(note & 0x7F), 0 };
    (void)sendToChild(part, message, 3);
}

void LegatoIntervalControl::doDelayedNoteOff(int note) noexcept
{
    if (!inTable(note))
        return;
    const std::int32_t part = m_partInUse[static_cast<std::size_t>(note)];
    if (part < 0)
        return;
    m_partInUse[static_cast<std::size_t>(note)] = -1;
    DelayedNoteOff& record = m_delayed[static_cast<std::size_t>(note)];
    if (record.pending)
        return;
    // A full list cannot wait: the note-off goes at once.
    if (m_pendingCount >= kPendingCapacity) {
        sendNoteOff(layoutValid() ? part : 0, note);
        return;
    }
    record.part = part;
    record.frames = static_cast<std::int32_t>(m_waitMs.load(std::memory_order_relaxed) * m_sampleRate * 0.001f);
    record.pending = true;
    m_pending[static_cast<std::size_t>(m_pendingCount++)] = note;
}

bool LegatoIntervalControl::isInDelayedNoteOffBuf(int note, int part) const noexcept
{
    if (!inTable(note))
        return false;
    const DelayedNoteOff& record = m_delayed[static_cast<std::size_t>(note)];
    return record.pending && record.part == part;
}

void LegatoIntervalControl::deleteNoteOffFromList(int note) noexcept
{
    if (inTable(note))
        m_delayed[static_cast<std::size_t>(note)].pending = false;
    int out = 0;
    for (int k = 0; k < m_pendingCount; ++k) {
        if (m_pending[static_cast<std::size_t>(k)] != note)
            m_pending[static_cast<std::size_t>(out++)] = m_pending[static_cast<std::size_t>(k)];
    }
    m_pendingCount = out;
}

void LegatoIntervalControl::processNoteOff(int listIndex) noexcept
{
    if (listIndex < 0 || listIndex >= m_pendingCount)
        return;
    const int note = m_pending[static_cast<std::size_t>(listIndex)];
    const int part = layoutValid() ? m_delayed[static_cast<std::size_t>(note)].part : 0;
    deleteNoteOffFromList(note);
    if (part >= 0)
        sendNoteOff(part, note);
}

int LegatoIntervalControl::getNextNoteOffFrames(int& listIndex) const noexcept
{
    listIndex = -1;
    std::int32_t fewest = 0;
    for (int k = 0; k < m_pendingCount; ++k) {
        const std::int32_t frames = m_delayed[static_cast<std::size_t>(m_pending[static_cast<std::size_t>(k)])].frames;
        if (listIndex < 0 || frames < fewest) {
            listIndex = k;
            fewest = frames;
        }
    }
    return listIndex < 0 ? -1 : fewest;
}

void LegatoIntervalControl::updateNoteOffWaitTimes(long frames) noexcept
{
    for (int k = 0; k < m_pendingCount; ++k) {
        DelayedNoteOff& record = m_delayed[static_cast<std::size_t>(m_pending[static_cast<std::size_t>(k)])];
        record.frames = static_cast<std::int32_t>(std::max<long>(0, record.frames - frames));
    }
}

void LegatoIntervalControl::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    if (m_pendingCount == 0) {
        ZqMidiPart::render(inputs, outputs, frames, flags, offset);
        return;
    }
    long done = 0;
    for (;;) {
        int listIndex = -1;
        const long due = getNextNoteOffFrames(listIndex);
        const long until = listIndex < 0 || due >= frames ? frames : std::max(due, done);
        if (until > done) {
            ZqMidiPart::render(inputs, outputs, until - done, flags, offset + done);
            done = until;
        }
        if (listIndex < 0 || due >= frames)
            break;
        processNoteOff(listIndex);
    }
    updateNoteOffWaitTimes(frames);
}

void LegatoIntervalControl::noteOn(const unsigned char* message, int length) noexcept
{
    const ZqNoteOn record = ZqNoteOn::read(message);
    const int n = record.note + record.keyOffset;
    if (!inTable(n)) {
        // No slot in the per-note tables: it sounds on "Normal" and is not followed.
        (void)sendToChild(0, message, length);
        return;
    }
    (void)m_held.add(&record);
    const int previous = m_currentNote;
    if (previous >= 0 && n != previous)
        doDelayedNoteOff(previous);
    const int k = previous >= 0 ? calcPartToUse(n, previous) : 0;
    m_chosenPart = k;
    m_currentNote = n;
    m_partInUse[static_cast<std::size_t>(n)] = k;
    if (isInDelayedNoteOffBuf(n, k)) {
        deleteNoteOffFromList(n); // it still sounds there
        return;
    }
    (void)sendToChild(k, message, length);
}

void LegatoIntervalControl::noteOff(const unsigned char* message, int length) noexcept
{
    const int m = message[1];
    const ZqNoteOn* held = m_held.remove(m);
    const int previous = m_currentNote;
    if (held) {
        const int f = held->note + held->keyOffset;
        if (previous >= 0 && previous != f)
            doDelayedNoteOff(previous);
        if (f != previous && inTable(f)) {
            const int k = calcPartToUse(f, previous);
            m_chosenPart = k;
            m_currentNote = f;
            m_partInUse[static_cast<std::size_t>(f)] = k;
            if (isInDelayedNoteOffBuf(f, k)) {
                deleteNoteOffFromList(f);
            } else {
                unsigned char again[kMessageBytes] = {};
                std::memcpy(again, held, ZqNoteOn::kBytes);
                (void)sendToChild(k, again, ZqNoteOn::kBytes);
            }
        }
    } else if (m == previous) {
        const int k = m_partInUse[static_cast<std::size_t>(m)];
        m_partInUse[static_cast<std::size_t>(m)] = -1;
        m_currentNote = -1;
        deleteNoteOffFromList(m);
        if (k >= 0) {
            m_chosenPart = -1;
            (void)sendToChild(k, message, length);
        }
    }
}

bool LegatoIntervalControl::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length <= 0)
        return ZqMidiPart::midiMessage(message, length);
    if (m_children.load(std::memory_order_relaxed) == 0) {
        m_children.store(countChildren(), std::memory_order_relaxed);
        calcPartStateValid();
    }
    if (m_children.load(std::memory_order_relaxed) == 0)
        return true;
    const unsigned char kind = message[0];
    if ((kind & 0xF0) == 0x10 && length >= ZqNoteOn::kBytes) {
        noteOn(message, length);
        return true;
    }
    const bool noteOffMessage
        = length >= 2 && ((kind & 0xF0) == 0x80 || ((kind & 0xF0) == 0x90 && length >= 3 && message[2] == 0));
    if (noteOffMessage)
        noteOff(message, length);
    return ZqMidiPart::midiMessage(message, length);
}
