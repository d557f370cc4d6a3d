#include "soundengine/parts/midi/alternationcontrol.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr int kSyncedTimes = 19;
constexpr double kSyncedBeats[kSyncedTimes] = { 0.0625, 1.0 / 12.0, 0.09375, 0.125, 1.0 / 6.0, 0.1875, 0.25, 1.0 / 3.0,
    0.375, 0.5, 2.0 / 3.0, 0.75, 1.0, 4.0 / 3.0, 1.5, 2.0, 8.0 / 3.0, 3.0, 4.0 };

struct AltTypes {
    qkParameterTypeOnOff onOff;
    qkParameterTypeExp minTime { 0.001f, 1.0f, "%.3f", "s" };
    qkParameterTypeExp maxTime { 0.3f, 30.0f, "%.2f", "s" };
    qkParameterTypeString synced { "64|32T|64D|32|16T|32D|16|8T|16D|8|4T|8D|4|2T|4D|2|1T|3/4|4/4", -1 };
    qkParameterTypeString first { "1|2|3|4|5|6|7|8|Random", -1 };
    qkParameterTypeString resetAfter { "-|1|2|3|4|5|6|7|8", -1 };
    qkParameterTypeString reset { "-|RESET", -1 };
    qkParameterTypeString destination { "Zones|Parts", -1 };
    qkParameterTypeNote key { 0, 127, "%s%d" };
};

const AltTypes& types()
{
    static const AltTypes t;
    return t;
}

qkParameterInfo helped(qkParameterInfo info, const char* help)
{
    info.description = help;
    return info;
}

} // namespace

const qkParameterInfo* AlternationControl::PI()
{
    static const std::array<qkParameterInfo, kParameters> table = [] {
        const AltTypes& t = types();
        constexpr auto entry = &qkParameterInfo::withDisplay;
        std::array<qkParameterInfo, kParameters> rows {
            helped(entry("MinTime", "Min Time", 0.5f, &t.minTime), "Minimum time between alternation changes"),
            helped(entry("MaxTime", "Max Time", 0.5f, &t.maxTime), "Timeout for reverting to first alternation"),
            entry("FirstAlt", "First Alternate", 0.0f, &t.first),
            entry("NumAlt", "Reset After", 0.0f, &t.resetAfter),
            helped(entry("Reset", "Reset", 0.0f, &t.reset), "Manually reset to first alternation"),
            helped(entry("Dest", "Destination", 0.0f, &t.destination), "Alternate between sample layers or parts"),
            entry("LoKey", "Low Key", 0.0f, &t.key),
            entry("HiKey", "High Key", 1.0f, &t.key),
            helped(entry("SyncMinTime", "Sync Min Time", 0.0f, &t.onOff), "Sync minimum time to host tempo"),
            helped(entry("SyncMaxTime", "Sync Max Time", 0.0f, &t.onOff), "Sync timeout to host tempo"),
        };
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].index = static_cast<std::int32_t>(i);
        return rows;
    }();
    return table.data();
}

AlternationControl::AlternationControl(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPart(parent, streamInfo)
{
    m_timeInfo = { PI()[kMinTime], PI()[kMaxTime] };
    initParams(PI(), kParameters, kParameters);
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    resetAlt(m_maxFrames.load(std::memory_order_relaxed));
}

AlternationControl::~AlternationControl() = default;

const qkParameterInfo* AlternationControl::getParameterInfo(long index)
{
    if (index == kMinTime || index == kMaxTime)
        return &m_timeInfo[static_cast<std::size_t>(index)];
    return ZqMidiPart::getParameterInfo(index);
}

void AlternationControl::applyTime(int which) noexcept
{
    const AltTypes& t = types();
    const float value = getParameter(which);
    const bool synced
        = which == kMinTime ? m_syncMin.load(std::memory_order_relaxed) : m_syncMax.load(std::memory_order_relaxed);
    const qkStreamInfo* stream = getStreamInfo();
    std::int32_t frames = 0;
    if (synced) {
        const int item = std::clamp(t.synced.value2int(value), 0, kSyncedTimes - 1);
        const double framesPerBeat = stream ? stream->getFramesPerBeat() : 0.0;
        frames = static_cast<std::int32_t>(framesPerBeat * kSyncedBeats[item]);
    } else if (which == kMaxTime || value >= 0.01f) {
        const double rate = stream ? stream->getSampleRate() : 44100.0;
        const qkParameterTypeExp& type = which == kMinTime ? t.minTime : t.maxTime;
        frames = static_cast<std::int32_t>(rate * static_cast<double>(type.value2float(value)));
    }
    (which == kMinTime ? m_minFrames : m_maxFrames).store(frames, std::memory_order_relaxed);
}

void AlternationControl::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    value = getParameter(index);
    const AltTypes& t = types();
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kMinTime:
    case kMaxTime:
        applyTime(static_cast<int>(index));
        break;
    case kFirstAlt:
        m_first.store(std::clamp(t.first.value2int(value), 0, kRandomFirst), relaxed);
        resetAlt(m_maxFrames.load(relaxed));
        break;
    case kNumAlt:
        m_resetAfter.store(std::clamp(t.resetAfter.value2int(value), 0, 8), relaxed);
        break;
    case kReset:
        if (t.reset.value2int(value) == 1)
            resetAlt(m_maxFrames.load(relaxed));
        break;
    case kDest:
        m_toParts.store(t.destination.value2int(value) != 0, relaxed);
        break;
    case kLoKey:
        m_lowKeyBelow.store(t.key.value2int(value) - 1, relaxed);
        break;
    case kHiKey:
        m_highKeyAbove.store(t.key.value2int(value) + 1, relaxed);
        break;
    case kSyncMinTime:
    case kSyncMaxTime: {
        const bool on = value >= 0.5f;
        const int which = index == kSyncMinTime ? kMinTime : kMaxTime;
        (index == kSyncMinTime ? m_syncMin : m_syncMax).store(on, relaxed);
        m_timeInfo[static_cast<std::size_t>(which)].type
            = on ? static_cast<const qkParameterType*>(&t.synced) : PI()[which].type;
        applyTime(which);
        notifyObservers(2, which, getParameter(which), nullptr, 0);
        break;
    }
    default:
        break;
    }
}

std::int32_t AlternationControl::firstIndex() noexcept
{
    const std::int32_t first = m_first.load(std::memory_order_relaxed);
    if (first != kRandomFirst)
        return first;
    // Nine choices over 0..10, as the alternation always drew them.
    return static_cast<std::int32_t>(m_random.unipolarRandom() * 10.0f + 0.5f);
}

void AlternationControl::resetAlt(std::int32_t framesSinceChange) noexcept
{
    m_framesSinceChange = framesSinceChange;
    m_current = firstIndex();
}

bool AlternationControl::setData(long id, const void* data, long size)
{
    if (id == kNodeData)
        m_children = 0;
    return ZqMidiPart::setData(id, data, size);
}

const char* AlternationControl::getData(long id, long& size)
{
    if (id == kIndexData) {
        size = sizeof m_current;
        return reinterpret_cast<const char*>(&m_current);
    }
    size = 0;
    return nullptr;
}

void AlternationControl::reset(qkStreamInfo* streamInfo)
{
    ZqMidiPart::reset(streamInfo);
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    resetAlt(m_maxFrames.load(std::memory_order_relaxed));
}

void AlternationControl::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    const std::int64_t since = static_cast<std::int64_t>(m_framesSinceChange) + frames;
    m_framesSinceChange = static_cast<std::int32_t>(std::min<std::int64_t>(since, 0x3FFFFFFF));
    ZqMidiPart::render(inputs, outputs, frames, flags, offset);
}

int AlternationControl::childCount() noexcept
{
    if (m_children == 0)
        m_children = countChildren();
    return m_children;
}

bool AlternationControl::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length < ZqNoteOn::kBytes || message[0] != ZqNoteOn::kStatus)
        return ZqMidiPart::midiMessage(message, length);
    const ZqNoteOn record = ZqNoteOn::read(message);
    const std::int32_t key = record.note + record.keyOffset;
    constexpr auto relaxed = std::memory_order_relaxed;
    if (key > m_lowKeyBelow.load(relaxed) && key < m_highKeyAbove.load(relaxed)) {
        const std::int32_t first = m_first.load(relaxed);
        const std::int32_t resetAfter = m_resetAfter.load(relaxed);
        if (m_framesSinceChange >= m_maxFrames.load(relaxed)) {
            m_current = firstIndex();
            m_framesSinceChange = 0;
        } else if (m_framesSinceChange >= m_minFrames.load(relaxed)) {
            ++m_current;
            if (resetAfter > 0 && m_current >= first + resetAfter)
                m_current = firstIndex();
            m_framesSinceChange = 0;
        }
    }
    if (!m_toParts.load(relaxed)) {
        unsigned char copy[kMessageBytes] = {};
        std::memcpy(copy, message, static_cast<std::size_t>(std::min(length, kMessageBytes)));
        const std::int32_t alternation = m_current + 1;
        std::memcpy(copy + offsetof(ZqNoteOn, alternation), &alternation, sizeof alternation);
        (void)ZqMidiPart::midiMessage(copy, length);
        return true;
    }
    const int children = childCount();
    if (children > 0)
        (void)sendToChild(m_current % children, message, length);
    return true;
}
