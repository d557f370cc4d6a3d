#include "soundengine/parts/synths/tonewheelorgan.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqutils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

constexpr std::int32_t kText = qkFourCC("text");
constexpr float kLnSemi = 0.057762265f;
constexpr long kMaxNameBytes = 4096;

const qkParameterTypeInt& drawbarType()
{
    static const qkParameterTypeInt type(0, 8);
    return type;
}
const qkParameterTypePercent& percentType()
{
    static const qkParameterTypePercent type("%.0f");
    return type;
}
const qkParameterTypeOnOff& onOffType()
{
    static const qkParameterTypeOnOff type;
    return type;
}

qkParameterInfo drawbar(int index, const char* name, const char* display, float value)
{
    return qkParameterInfo(index, name, 0, value, display, &drawbarType(), nullptr, 0);
}

ZqContent* contentOf(qkDSP_Parent* parent, ZqContent* given)
{
    if (given)
        return given;
    ZqPatch* patch = ZqPatch::getZqPatch(parent);
    return patch ? patch->getContent() : nullptr;
}

template <typename T> T readAt(const char* data, std::size_t at) noexcept
{
    T value {};
    std::memcpy(&value, data + at, sizeof value);
    return value;
}

} // namespace

const qkParameterInfo TonewheelOrgan::PI[kTotal] = {
    drawbar(0, "Drawbar1", "16'", 0.0f),
    drawbar(1, "Drawbar2", "5 1/3'", 0.0f),
    drawbar(2, "Drawbar3", "8'", 1.0f),
    drawbar(3, "Drawbar4", "4'", 0.0f),
    drawbar(4, "Drawbar5", "2 2/3'", 0.0f),
    drawbar(5, "Drawbar6", "2'", 0.0f),
    drawbar(6, "Drawbar7", "1 3/5'", 0.0f),
    drawbar(7, "Drawbar8", "1 1/3'", 0.0f),
    drawbar(8, "Drawbar9", "1'", 0.0f),
    qkParameterInfo(9, "Leakage", 0, 0.0f, "Leakage", &percentType(), nullptr, 0),
    qkParameterInfo(10, "KeyClick", 0, 0.0f, "Key Click", &onOffType(), nullptr, 0),
    qkParameterInfo(11, "Content", kText, 0.0f, nullptr, nullptr, nullptr, 0),
};

TonewheelOrgan::SetCheck TonewheelOrgan::checkSet(
    const char* data, std::int64_t size, std::array<Group, kGroups>& groups, float& tuning) noexcept
{
    if (!data || size < kHeaderBytes)
        return SetCheck::TooShort;
    tuning = readAt<float>(data, 4);
    // A recording rate within e^±1.5 of 44.1 kHz; anything else is no tonewheel set.
    if (!std::isfinite(tuning) || std::fabs(tuning) > 1.5f)
        return SetCheck::BadTuning;
    const std::int64_t units = size / 2;
    for (int i = 0; i < kGroups; ++i) {
        const auto start = readAt<std::int32_t>(data, 16 + 4 * static_cast<std::size_t>(i));
        const auto loop = readAt<std::int32_t>(data, 64 + 4 * static_cast<std::size_t>(i));
        if (start < 0 || start >= units)
            return SetCheck::BadStart;
        if (loop <= 0 || loop % kTracks != 0 || static_cast<std::int64_t>(start) + loop > units)
            return SetCheck::BadLoop;
        groups[static_cast<std::size_t>(i)] = { start, loop };
    }
    return SetCheck::Ok;
}

TonewheelOrgan::TonewheelOrgan(qkDSP_Parent* parent, qkStreamInfo* info, ZqContent* content)
    : qkDSP(parent, info)
    , m_content(contentOf(parent, content))
{
    initParams(PI, kPublic, kTotal);
    reset(info);
}

TonewheelOrgan::~TonewheelOrgan()
{
    // Nothing renders any more: the queue's destruction releases every item.
    m_unload.add(m_published.exchange(nullptr, std::memory_order_acq_rel));
}

void TonewheelOrgan::setParameter(long index, float value)
{
    if (index < 0 || index >= kPublic)
        return;
    qkDSP::setParameter(index, value);
    const float v = getParameter(index);
    if (index == kLeakage) {
        m_leakage.store(static_cast<int>(50.0f * v * v + 0.95f), std::memory_order_relaxed);
    } else if (index == kKeyClick) {
        m_keyClickGain.store(4.0f * v * v * std::ldexp(1.0f, -31), std::memory_order_relaxed);
    } else {
        const int setting = std::clamp(drawbarType().value2int(v), 0, kDrawbars - 1);
        m_drawbarGains[static_cast<std::size_t>(index)].store(
            kLevels[static_cast<std::size_t>(setting)], std::memory_order_relaxed);
        m_wheelsChanged.store(true, std::memory_order_release);
    }
}

int TonewheelOrgan::wheelOf(int note, int drawbar) noexcept
{
    int wheel = note - kLowestNote + kFootages[static_cast<std::size_t>(drawbar)];
    while (wheel < 0)
        wheel += 12;
    while (wheel >= kWheels)
        wheel -= 12;
    return wheel;
}

void TonewheelOrgan::updateWheelGains() noexcept
{
    for (auto& group : m_gains)
        group.fill(0);
    std::array<int, kDrawbars> drawbars {};
    for (std::size_t d = 0; d < drawbars.size(); ++d)
        drawbars[d] = m_drawbarGains[d].load(std::memory_order_relaxed);
    for (int k = 0; k < m_held.count(); ++k) {
        const int note = m_held.at(k);
        for (int d = 0; d < kDrawbars; ++d) {
            const int gain = drawbars[static_cast<std::size_t>(d)];
            if (gain == 0)
                continue;
            const int wheel = wheelOf(note, d);
            m_gains[static_cast<std::size_t>(wheel % kGroups)][static_cast<std::size_t>(wheel / kGroups)] += gain;
        }
    }
}

void TonewheelOrgan::renderClick(float* left, float* right, long frames) noexcept
{
    // The gain is 4 v^2 / 2^31: the click's peak is kClickPeak at v = 1.
    const float peak = m_keyClickGain.load(std::memory_order_relaxed) * std::ldexp(1.0f, 29) * kClickPeak;
    for (long i = 0; i < frames && m_clickFrames > 0; ++i, --m_clickFrames) {
        const float s = bipolarRandom(m_clickNoise) * peak * m_clickEnvelope;
        m_clickEnvelope *= m_clickDecay;
        left[i] += s;
        right[i] += s;
    }
}

bool TonewheelOrgan::setData(long id, const void* data, long length)
{
    if (id != kContent || !data || length <= 0 || length > kMaxNameBytes || !m_content)
        return false;
    const auto* bytes = static_cast<const char*>(data);
    const std::string name(bytes, strnlen(bytes, static_cast<std::size_t>(length)));
    if (name.empty())
        return false;
    ZqContentItem* item = m_content->load(name.c_str(), true, false);
    if (!item) {
        ZqLOG(0, "TonewheelOrgan: cannot load the tonewheel set %s", name.c_str());
        return false;
    }
    std::array<Group, kGroups> groups {};
    float tuning = 0.0f;
    if (item->isSample() || checkSet(item->data(), item->size(), groups, tuning) != SetCheck::Ok) {
        ZqLOG(0, "TonewheelOrgan: %s is no tonewheel set (bad header, group start or loop length)", name.c_str());
        item->release();
        return false;
    }
    // Published first: once the old set is queued, render never takes it up again.
    m_unload.add(m_published.exchange(item, std::memory_order_acq_rel));
    return true;
}

const char* TonewheelOrgan::getData(long id, long& length)
{
    const ZqContentItem* item = id == kContent ? m_published.load(std::memory_order_acquire) : nullptr;
    const char* name = item ? item->name() : nullptr;
    length = name ? static_cast<long>(std::strlen(name)) + 1 : 0;
    return name;
}

void TonewheelOrgan::reset(qkStreamInfo* info)
{
    qkDSP::reset(info);
    if (const qkStreamInfo* stream = getStreamInfo()) {
        m_sampleRate = stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
        m_maxFrames = static_cast<std::size_t>(std::max(1, stream->getMaxFrames()));
    }
    // Room for the fastest read of a whole block, and a little.
    m_ringSize = static_cast<std::size_t>(std::ceil(static_cast<float>(m_maxFrames) * kMaxRatio)) + 8;
    m_ring.reset(m_ringSize, 0);
    m_ring.clear();
    m_write = 0;
    m_read = 0;
    m_position = 0.0f;
    m_last = 0.0f;
    m_held.allNotesOff();
    for (auto& group : m_gains)
        group.fill(0);
    m_wheelsChanged.store(true, std::memory_order_release);
    m_clickFrames = 0;
    m_clickEnvelope = 0.0f;
    m_clickDecay = std::exp(-1.0f / (kClickDecaySeconds * m_sampleRate));
    m_positions.fill(0);
    if (m_playing.item) {
        const float tuning = readAt<float>(m_playing.item->data(), 4);
        m_rateFactor = std::exp(tuning) * 44100.0f / m_sampleRate;
    }
    for (long i = 0; i < kPublic; ++i)
        setParameter(i, getParameter(i));
}

long TonewheelOrgan::midi(const unsigned char* message)
{
    if (!message || (message[0] & 0x0F) != 0)
        return 0;
    switch (message[0]) {
    case 0x10:
    case 0x60:
    case 0x90:
        if (message[2] > 0) {
            m_held.noteOn(message[1] & 0x7F);
            if (m_keyClickGain.load(std::memory_order_relaxed) > 0.0f) {
                m_clickFrames = static_cast<long>(kClickSeconds * m_sampleRate);
                m_clickEnvelope = 1.0f;
            }
        } else {
            m_held.noteOff(message[1] & 0x7F);
        }
        m_wheelsChanged.store(true, std::memory_order_release);
        return 1;
    case 0x80:
        m_held.noteOff(message[1] & 0x7F);
        m_wheelsChanged.store(true, std::memory_order_release);
        return 1;
    case 0x30: {
        float bend = readAt<float>(reinterpret_cast<const char*>(message), 4);
        float transpose = readAt<float>(reinterpret_cast<const char*>(message), 8);
        bend = std::isfinite(bend) ? std::clamp(bend, -1.0f, 1.0f) : 0.0f;
        transpose = std::isfinite(transpose) ? std::clamp(transpose, -48.0f, 48.0f) : 0.0f;
        m_pitchFactor = std::exp((2.0f * bend + transpose) * kLnSemi);
        if (bend < 0.0f)
            m_pitchFactor *= (bend + 1.0f) * 0.99f + 0.01f;
        return 1;
    }
    case 0xB0:
        if (message[1] == 120 || message[1] == 123) {
            m_held.allNotesOff();
            m_clickFrames = 0;
            m_wheelsChanged.store(true, std::memory_order_release);
        }
        return 1;
    default:
        return 0;
    }
}

void TonewheelOrgan::takePublishedSet() noexcept
{
    const ZqContentItem* published = m_published.load(std::memory_order_acquire);
    if (published != m_playing.item) {
        m_playing.item = published;
        m_playing.samples = nullptr;
        if (published) {
            float tuning = 0.0f;
            // Checked when it was loaded; a block that fails here plays nothing.
            if (checkSet(published->data(), published->size(), m_playing.groups, tuning) == SetCheck::Ok) {
                m_playing.samples = reinterpret_cast<const std::int16_t*>(published->data());
                m_rateFactor = std::exp(tuning) * 44100.0f / m_sampleRate;
            }
        }
        m_positions.fill(0);
    }
    // A retired set goes once render no longer plays it (one a block).
    if (ZqContentItem* waiting = m_unload.next(); waiting && waiting != m_playing.item)
        m_unload.releaseNext(m_content);
}

bool TonewheelOrgan::renderTonewheels(float* dst, int n) noexcept
{
    bool sounded = false;
    for (std::size_t i = 0; i < kGroups; ++i) {
        const Group& group = m_playing.groups[i];
        std::int32_t position = m_positions[i];
        std::array<std::int64_t, kTracks> gains {};
        bool any = false;
        const int leakage = m_leakage.load(std::memory_order_relaxed);
        for (std::size_t j = 0; j < kTracks; ++j) {
            gains[j] = m_gains[i][j] + leakage;
            any = any || gains[j] != 0;
        }
        if (!any) {
            m_positions[i]
                = static_cast<std::int32_t>((static_cast<std::int64_t>(position) + n * kTracks) % group.loop);
            continue;
        }
        const std::int16_t* samples = m_playing.samples + group.start;
        for (int k = 0; k < n; ++k) {
            const std::int16_t* frame = samples + position;
            std::int64_t sum = 0;
            for (std::size_t j = 0; j < kTracks; ++j)
                sum += gains[j] * frame[j];
            dst[k] += static_cast<float>(static_cast<double>(sum) * 1e-9);
            position += kTracks;
            if (position >= group.loop)
                position -= group.loop;
        }
        m_positions[i] = position;
        sounded = true;
    }
    return sounded;
}

void TonewheelOrgan::renderBlock(float* left, float* right, long frames, bool& sounded) noexcept
{
    float* ring = m_ring.data();
    const float r = std::clamp(m_rateFactor * m_pitchFactor, 0.0f, kMaxRatio);
    const std::size_t available = m_write >= m_read ? m_write - m_read : m_write + m_ringSize - m_read;
    const long needed = static_cast<long>(static_cast<float>(frames) * r) - static_cast<long>(available) + 2;
    if (needed > 0) {
        const auto count = static_cast<std::size_t>(needed);
        const std::size_t first = std::min(count, m_ringSize - m_write);
        sounded = renderTonewheels(ring + m_write, static_cast<int>(first)) || sounded;
        if (count > first)
            sounded = renderTonewheels(ring, static_cast<int>(count - first)) || sounded;
        m_write = (m_write + count) % m_ringSize;
    }
    const float half = r * 0.5f;
    for (long i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (int step = 0; step < 2; ++step) {
            m_position += half;
            while (m_position >= 1.0f) {
                m_position -= 1.0f;
                m_last = ring[m_read];
                ring[m_read] = 0.0f;
                m_read = m_read + 1 == m_ringSize ? 0 : m_read + 1;
            }
            sum += m_last + (ring[m_read] - m_last) * m_position;
        }
        left[i] += sum;
        right[i] += sum;
    }
}

void TonewheelOrgan::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    qkDSP::render(inputs, outputs, frames, flags, offset);
    takePublishedSet();
    if (m_wheelsChanged.exchange(false, std::memory_order_acq_rel))
        updateWheelGains();
    if (!m_playing.samples || !outputs || !outputs[0] || !outputs[1] || m_ringSize == 0)
        return;
    bool sounded = m_clickFrames > 0;
    renderClick(outputs[0] + offset, outputs[1] + offset, frames);
    // Blocks longer than the stream's maximum (the ring's measure) go in pieces.
    for (long done = 0; done < frames;) {
        const long n = std::min(frames - done, static_cast<long>(m_maxFrames));
        renderBlock(outputs[0] + offset + done, outputs[1] + offset + done, n, sounded);
        done += n;
    }
    if (sounded)
        flags &= ~kFlagOutputSilent;
}
