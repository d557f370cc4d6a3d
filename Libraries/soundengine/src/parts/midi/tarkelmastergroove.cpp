#include "soundengine/parts/midi/tarkelmastergroove.h"

#include "soundengine/dsp/groovetemplate.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

struct GrooveTypes {
    qkParameterTypeFloat percent { 0.0f, 100.0f, "%.0f", "%" };
};

const GrooveTypes& types()
{
    static const GrooveTypes t;
    return t;
}

constexpr std::int32_t kBinary = qkFourCC("data");
constexpr std::int32_t kText = qkFourCC("text");

struct Preset {
    const char* name;
    int period;
    float values[16];
    float factor;
};

constexpr Preset kPresetTable[TarkelMasterGroove::kPresets] = {
    { "1/16 Swing", 2, { 0.0f, 0.333f }, 0.25f },
    { "1/8 Swing", 4, { 0.0f, 0.167f, 0.333f, 0.167f }, 0.55f },
    { "1/4 Swing", 8, { 0.0f, 0.082f, 0.167f, 0.247f, 0.333f, 0.247f, 0.167f, 0.082f }, 1.0f },
    { "Laid Back", 16,
        { 0.4f, 0.35f, 0.1f, 0.3f, 0.3f, 0.3f, 0.2f, 0.3f, 0.2f, 0.3f, 0.1f, 0.3f, 0.3f, 0.35f, 0.2f, 0.3f }, 0.25f },
    { "Ahead", 16,
        { -0.4f, -0.3f, -0.15f, -0.25f, -0.3f, -0.2f, 0.0f, -0.2f, -0.4f, -0.3f, -0.15f, -0.25f, -0.3f, -0.2f, 0.0f,
            -0.2f },
        0.25f },
};

float byteSwapped(float value) noexcept
{
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    std::reverse(bytes, bytes + 4);
    float out;
    std::memcpy(&out, bytes, 4);
    return out;
}

// A text block: at most `size` bytes, up to the first NUL.
std::string textOf(const void* data, long size)
{
    if (!data || size <= 0)
        return {};
    const char* text = static_cast<const char*>(data);
    const void* end = std::memchr(text, 0, static_cast<std::size_t>(size));
    return std::string(
        text, end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : static_cast<std::size_t>(size));
}

} // namespace

const qkParameterInfo* TarkelMasterGroove::PI()
{
    static const std::array<qkParameterInfo, kParameters> table = [] {
        const GrooveTypes& t = types();
        std::array<qkParameterInfo, kParameters> rows {
            qkParameterInfo(0, "AccentDepth", 0, 1.0f, "Accent Depth", &t.percent, nullptr, 0),
            qkParameterInfo(1, "GrooveDepth", 0, 0.5f, "Groove Depth", &t.percent, nullptr, 0),
            qkParameterInfo(2, "DUMMY1", 0, 0.0f, " ", nullptr, nullptr, 0),
            qkParameterInfo(3, "DUMMY2", 0, 0.0f, " ", nullptr, nullptr, 0),
            qkParameterInfo(4, "ACCENTPATT", kBinary, 0.0f, "Accent Pattern", nullptr, nullptr, 0),
            qkParameterInfo(5, "GROOVEPATT", kBinary, 0.0f, "Groove Pattern", nullptr, nullptr, 0),
            qkParameterInfo(6, "ACCENTNAME", kText, 0.0f, "Accent Pattern Name", nullptr, nullptr, 0),
            qkParameterInfo(7, "GROOVENAME", kText, 0.0f, "Groove Pattern Name", nullptr, nullptr, 0),
        };
        return rows;
    }();
    return table.data();
}

const char* TarkelMasterGroove::presetName(int index) noexcept
{
    return index >= 0 && index < kPresets ? kPresetTable[index].name : "";
}

TarkelMasterGroove::TarkelMasterGroove(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqPart(parent, streamInfo)
{
    initParams(PI(), 2, kParameters);
    for (int i = 0; i < kEntries; ++i)
        m_raw[static_cast<std::size_t>(i)] = i % 2 ? 0.083333f : 0.0f;
    m_dragBaseline = m_raw;
    for (long i : { 0L, 1L, 4L, 5L, 6L, 7L })
        setParameter(i, getParameter(i));
}

TarkelMasterGroove::~TarkelMasterGroove() = default;

void TarkelMasterGroove::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    if (index == kGrooveDepth) {
        m_depth = getParameter(index);
        applyDepth();
    }
}

void TarkelMasterGroove::notifyUpdate()
{
    notifyObservers(qkObserver::kDataChanged, static_cast<int>(kUpdateCode), 0.0f, nullptr, 0);
}

void TarkelMasterGroove::applyDepth()
{
    const float factor = (m_depth - 0.5f) * 2.0f;
    for (int i = 0; i < kEntries; ++i)
        m_scaled[static_cast<std::size_t>(i)] = m_raw[static_cast<std::size_t>(i)] * factor;
    notifyUpdate();
    if (qkDSP_Parent* container = getParent())
        (void)container->setData(kNewGrooveRequest, nullptr, 0);
}

bool TarkelMasterGroove::groovePattSeemsCorrupted() const noexcept
{
    return std::any_of(m_raw.begin(), m_raw.end(), [](float v) { return !(v >= -1.0f && v <= 1.0f); });
}

void TarkelMasterGroove::makeGrooveValid(int protectedEntry) noexcept
{
    for (int i = 0; i < kEntries; ++i) {
        const float x = m_raw[static_cast<std::size_t>(i)];
        for (int k = 1; k <= 4; ++k) {
            const float step = 0.25f * static_cast<float>(k);
            if (x > 0.0f) {
                const int j = (i + k) % kEntries;
                float& y = m_raw[static_cast<std::size_t>(j)];
                if (j != protectedEntry && x >= y + step)
                    y = x - step;
            } else if (x < 0.0f) {
                const int j = (i - k + kEntries) % kEntries;
                float& y = m_raw[static_cast<std::size_t>(j)];
                if (j != protectedEntry && x <= y - step)
                    y = x + step;
            }
        }
    }
}

void TarkelMasterGroove::mouseEdit(int kind, int index, int flags, float value, float) noexcept
{
    if (index < 0 || index >= kEntries)
        return;
    if (!std::isfinite(value))
        return;
    if (kind == kSetEntry) {
        // An editor's value is outside input: kept within the third of a beat a drag reaches.
        m_raw[static_cast<std::size_t>(index)] = (flags & kResetToZero) ? 0.0f : std::clamp(value, -kLimit, kLimit);
        makeGrooveValid(index);
        m_dragBaseline = m_raw;
    } else if (kind == kDrag) {
        const int from = (flags & kAllEntries) ? 0 : index;
        const int to = (flags & kAllEntries) ? kEntries - 1 : index;
        const float d = value * ((flags & kFine) ? 0.2f : 1.0f);
        for (int i = from; i <= to; ++i) {
            float& entry = m_raw[static_cast<std::size_t>(i)];
            entry = (flags & kResetToZero)
                ? 0.0f
                : std::clamp(m_dragBaseline[static_cast<std::size_t>(i)] + d, -kLimit, kLimit);
        }
        makeGrooveValid(index);
    }
}

bool TarkelMasterGroove::importDVGroove(const void* data, long size)
{
    if (!data || size <= 0)
        return false;
    // The decode rewrites its buffer: it works on our own copy, never the caller's block.
    std::vector<unsigned char> record(static_cast<const unsigned char*>(data),
        static_cast<const unsigned char*>(data) + std::min(size, kMaxImportBytes));
    GRV groove(record.data(), static_cast<long>(record.size()));
    if (!groove.decode())
        return false;
    const int n = groove.eventCount();
    const float length = groove.lengthInBeats();
    if (n < 1 || 12 + 16L * n > static_cast<long>(record.size()) || !(length > 0.0f) || !std::isfinite(length))
        return false;
    auto offsetAt = [&](float t) {
        for (int e = 0; e < n; ++e) {
            const GRV::Event event = groove.event(e);
            if (event.windowStart <= t && t < event.windowEnd) {
                const float offset = event.time - t;
                return std::fabs(offset) < 0.24f ? offset : 0.0f;
            }
        }
        return 0.0f;
    };
    if (static_cast<float>(n) / length > 3.0f) {
        for (int i = 0; i < kEntries; ++i)
            m_raw[static_cast<std::size_t>(i)] = offsetAt(std::fmod(0.25f * static_cast<float>(i), length));
    } else {
        float o[8];
        for (int k = 0; k < 8; ++k)
            o[k] = offsetAt(std::fmod(0.5f * static_cast<float>(k), length));
        for (int k = 0; k < 8; ++k) {
            m_raw[static_cast<std::size_t>(2 * k)] = o[k];
            m_raw[static_cast<std::size_t>(2 * k + 1)] = (o[k] + o[(k + 1) % 8]) / 2.0f;
        }
    }
    makeGrooveValid(-1);
    applyDepth();
    return true;
}

bool TarkelMasterGroove::setData(long id, const void* data, long size)
{
    switch (id) {
    case kGroovePatt:
        if (!data || size != static_cast<long>(sizeof m_raw))
            return true;
        std::memcpy(m_raw.data(), data, sizeof m_raw);
        if (groovePattSeemsCorrupted()) {
            for (float& v : m_raw)
                v = byteSwapped(v);
        }
        applyDepth();
        notifyUpdate();
        return true;
    case kAccentName:
        m_accentName = textOf(data, size);
        return true;
    case kGrooveName:
        m_grooveName = textOf(data, size);
        m_modified = !m_grooveName.empty() && m_grooveName.back() == '*';
        notifyUpdate();
        return true;
    case kImportData:
        (void)importDVGroove(data, size);
        return true;
    case kPresetData: {
        if (!data || size < 4)
            return true;
        std::int32_t index = -1;
        std::memcpy(&index, data, sizeof index);
        if (index < 0 || index >= kPresets)
            return true;
        const Preset& preset = kPresetTable[index];
        for (int i = 0; i < kEntries; ++i)
            m_raw[static_cast<std::size_t>(i)] = preset.values[i % preset.period] * preset.factor;
        m_grooveName = preset.name;
        m_modified = false;
        applyDepth();
        notifyUpdate();
        return true;
    }
    case kEditData: {
        if (!data || size != 20)
            return true;
        std::int32_t words[3];
        float value = 0.0f;
        float ignored = 0.0f;
        std::memcpy(words, data, sizeof words);
        std::memcpy(&value, static_cast<const unsigned char*>(data) + 12, 4);
        std::memcpy(&ignored, static_cast<const unsigned char*>(data) + 16, 4);
        mouseEdit(words[0], words[1], words[2], value, ignored);
        if (!m_modified) {
            m_modified = true;
            m_grooveName += "*";
        }
        notifyUpdate();
        applyDepth();
        return true;
    }
    default:
        return true;
    }
}

const char* TarkelMasterGroove::getData(long id, long& size)
{
    switch (id) {
    case kGroovePatt:
        m_export = m_raw;
        size = sizeof m_export;
        return reinterpret_cast<const char*>(m_export.data());
    case kAccentName:
        size = static_cast<long>(m_accentName.size());
        return m_accentName.c_str();
    case kGrooveName:
        size = static_cast<long>(m_grooveName.size());
        return m_grooveName.c_str();
    case kRawData:
        size = sizeof m_raw;
        return reinterpret_cast<const char*>(m_raw.data());
    case kScaledData:
        size = sizeof m_scaled;
        return reinterpret_cast<const char*>(m_scaled.data());
    case kSixteenthData: {
        qkDSP_Parent* container = getParent();
        const qkStreamInfo* stream = getStreamInfo();
        long answerSize = 0;
        const char* answer = container ? container->getData(qkFourCC("carp"), answerSize) : nullptr;
        std::int32_t running = 0;
        if (answer && answerSize == 4)
            std::memcpy(&running, answer, 4);
        if (running > 0 && stream) {
            const double beats = stream->getCurrentBeat() - stream->getReferenceBeat();
            m_sixteenth = static_cast<std::int32_t>(std::fmod(beats * 4.0, 16.0));
            size = 4;
            return reinterpret_cast<const char*>(&m_sixteenth);
        }
        size = 0;
        return nullptr;
    }
    default:
        size = 0;
        return nullptr;
    }
}

void TarkelMasterGroove::render(float**, float**, long, long& flags, long)
{
    if (!(flags & kFlagInputsSilent))
        flags &= ~kFlagOutputSilent;
}
