#include "soundengine/parts/djriser.h"

#include "soundengine/qkparametertype.h"

#include <cstring>

namespace
{

// The types the riser's parameters share; immutable, so any thread reads them.
struct RiserTypes {
    qkParameterTypeOnOff onOff;
    qkParameterTypeString speed { { "16 Bars", "8 Bars", "4 Bars", "2 Bars", "1 Bar", "2 Beats", "1 Beat" } };
    qkParameterTypeFloat decibel { 0.0f, 6.0f, "%.1f", "dB" };
    qkParameterTypeFloat percent { 0.0f, 100.0f, "%.0f", "%" };
    qkParameterTypeFloat seconds { 0.0f, 100.0f, "%+.2f", "s" };
    qkParameterTypeString delayTime { { "1/32", "1/16T", "1/32D", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D", "1/4",
        "1/2T", "1/4D", "2/4", "5/8", "3/4", "7/8", "4/4", "5/4", "6/4", "8/4" } };
    qkParameterTypeString pumperRate { { "2 Bars", "1.5Bars", "1 Bar", "3/4", "1/2", "3/8", "1/4", "3/16", "2/8T",
        "1/8", "1/8T", "1/16", "1/16T", "1/32" } };
    qkParameterType plain;
};

const RiserTypes& types()
{
    static const RiserTypes shared;
    return shared;
}

// Names must outlive the part: they are kept with the table.
std::vector<qkParameterInfo> riserParameters()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n(DJRiser::kNumParameters);
        for (int i = 0; i < DJRiser::kNumParameters; ++i)
            n[static_cast<size_t>(i)] = "Reserved" + std::to_string(i); // not used by the controls
        for (int r = 1; r <= DJRiser::kRisers; ++r) {
            const std::string riser = std::to_string(r);
            n[static_cast<size_t>(DJRiser::kDirection1 + r - 1)] = "Direction" + riser;
            for (int p = 1; p <= DJRiser::kPads; ++p)
                n[static_cast<size_t>(DJRiser::kSpeed11 + 3 * (r - 1) + p - 1)] = "Speed" + riser + std::to_string(p);
            n[static_cast<size_t>(DJRiser::kLevel1 + r - 1)] = "Level" + riser;
            n[static_cast<size_t>(DJRiser::kRiserActive1 + r - 1)] = "RiserActive" + riser;
            n[static_cast<size_t>(DJRiser::kRiserPos1 + r - 1)] = "RiserPos" + riser;
            n[static_cast<size_t>(DJRiser::kRiserAbsoluteLength1 + r - 1)] = "RiserAbsoluteLength" + riser;
            n[static_cast<size_t>(DJRiser::kRiserTimeSinceEnd1 + r - 1)] = "RiserTimeSinceEnd" + riser;
        }
        n[DJRiser::kReverbLevel] = "ReverbLevel";
        n[DJRiser::kReverbTime] = "ReverbTime";
        n[DJRiser::kDelayLevel] = "DelayLevel";
        n[DJRiser::kDelayTime] = "DelayTime";
        n[DJRiser::kPumperDepth] = "PumperDepth";
        n[DJRiser::kPumperRate] = "PumperRate";
        return n;
    }();
    const RiserTypes& t = types();
    std::vector<qkParameterInfo> infos(DJRiser::kNumParameters);
    for (int i = 0; i < DJRiser::kNumParameters; ++i)
        infos[static_cast<size_t>(i)] = { names[static_cast<size_t>(i)].c_str(), 0.0f, &t.plain };
    const auto set = [&](int index, float defaultValue, const qkParameterType* type) {
        infos[static_cast<size_t>(index)].defaultValue = defaultValue;
        infos[static_cast<size_t>(index)].type = type;
    };
    constexpr float kSpeedDefaults[DJRiser::kPads] = { 0.17f, 0.34f, 0.67f };
    for (int r = 0; r < DJRiser::kRisers; ++r) {
        set(DJRiser::kDirection1 + r, 0.0f, &t.onOff);
        for (int p = 0; p < DJRiser::kPads; ++p)
            set(DJRiser::kSpeed11 + 3 * r + p, kSpeedDefaults[p], &t.speed);
        set(DJRiser::kLevel1 + r, 0.708f, &t.decibel);
        set(DJRiser::kRiserActive1 + r, 0.0f, &t.onOff);
        set(DJRiser::kRiserPos1 + r, 0.0f, &t.percent);
        set(DJRiser::kRiserAbsoluteLength1 + r, 0.05f, &t.seconds);
        set(DJRiser::kRiserTimeSinceEnd1 + r, 0.0f, &t.percent);
    }
    set(DJRiser::kReverbLevel, 0.3f, &t.percent);
    set(DJRiser::kReverbTime, 0.6f, &t.percent);
    set(DJRiser::kDelayLevel, 0.4f, &t.percent);
    set(DJRiser::kDelayTime, 0.474f, &t.delayTime);
    set(DJRiser::kPumperDepth, 0.3f, &t.percent);
    set(DJRiser::kPumperRate, 0.462f, &t.pumperRate);
    return infos;
}

constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kNoteOff = 0x80;

} // namespace

DJRiser::DJRiser()
    : qkDSP(riserParameters())
{
}

DJRiser::~DJRiser() = default;

const char* DJRiser::getData(long id, long& size)
{
    if (id >= kCurrentKey1 && id < kCurrentKey1 + kRisers) {
        const std::array<char, 16>& key = m_keys[static_cast<size_t>(id - kCurrentKey1)];
        size = static_cast<long>(std::strlen(key.data())) + 1;
        return key.data();
    }
    return qkDSP::getData(id, size);
}

bool DJRiser::setData(long id, const void* data, long size)
{
    if (id >= kPresetFile1 && id < kPresetFile1 + kRisers) {
        if (!data || size <= 0)
            return false;
        const char* bytes = static_cast<const char*>(data);
        const void* zero = std::memchr(bytes, 0, static_cast<size_t>(size));
        const size_t length
            = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : static_cast<size_t>(size);
        if (length == 0 || length > static_cast<size_t>(kMaxPathSize))
            return false;
        std::lock_guard<std::mutex> guard(m_dataLock);
        m_presetFiles[static_cast<size_t>(id - kPresetFile1)].assign(bytes, length);
        return true;
    }
    if (id == kBuiltInSound) {
        m_builtInSound.store(true, std::memory_order_release);
        return true;
    }
    if (id == kStop) {
        m_stopRequests.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }
    return qkDSP::setData(id, data, size);
}

bool DJRiser::isNoteOff(const qkMidiMessage& message)
{
    return (message[0] & 0xF0) == kNoteOff || message[2] == 0;
}

int DJRiser::padSlot(const qkMidiMessage& message)
{
    const std::uint8_t status = message[0];
    if (status != kNoteOn && status != kNoteOff)
        return -1; // notes on channel 1 only
    const int b = (message[1] & 0x7F) % kFirstPadNote;
    const int riser = b / 4;
    const int pad = b % 4;
    if (riser >= kRisers || pad >= kPads)
        return -1;
    return riser * 4 + pad;
}

bool DJRiser::midi(const qkMidiMessage& message)
{
    const int slot = padSlot(message);
    if (slot < 0)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_queued < kMidiQueueSize) {
        m_queue[static_cast<size_t>(m_queued++)] = message;
        return true;
    }
    if (!isNoteOff(message))
        return false; // a full queue drops a note-on
    // A note-off always finds room: it joins the pad's latest waiting message
    // when that is a note-off, else it takes the place of the latest note-on.
    for (int i = m_queued - 1; i >= 0; --i) {
        const qkMidiMessage& waiting = m_queue[static_cast<size_t>(i)];
        if (padSlot(waiting) == slot) {
            if (isNoteOff(waiting))
                return true;
            break;
        }
    }
    for (int i = m_queued - 1; i >= 0; --i) {
        if (!isNoteOff(m_queue[static_cast<size_t>(i)])) {
            for (int j = i; j + 1 < m_queued; ++j)
                m_queue[static_cast<size_t>(j)] = m_queue[static_cast<size_t>(j + 1)];
            m_queue[static_cast<size_t>(m_queued - 1)] = message;
            return true;
        }
    }
    // Every waiting message is a note-off of another pad; with one slot per
    // pad that cannot happen, but nothing is lost either way.
    return true;
}

void DJRiser::play(const qkMidiMessage& message) noexcept
{
    const int slot = padSlot(message);
    if (slot < 0)
        return;
    const std::uint32_t bit = 1u << slot;
    if (isNoteOff(message))
        m_sounding.fetch_and(~bit, std::memory_order_acq_rel);
    else
        m_sounding.fetch_or(bit, std::memory_order_acq_rel);
}

void DJRiser::render(int) noexcept
{
    std::unique_lock<std::mutex> guard(m_lock, std::try_to_lock);
    if (!guard.owns_lock())
        return; // the control side is queueing: the messages wait for the next block
    for (int i = 0; i < m_queued; ++i)
        play(m_queue[static_cast<size_t>(i)]);
    m_queued = 0;
}

void DJRiser::idle()
{
    // The running state comes from the risers' synthesizers once they exist;
    // until then only changes the part made itself are delivered.
    qkDSP::idle();
}

std::vector<qkMidiMessage> DJRiser::takeQueuedMidi()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<qkMidiMessage> taken(m_queue.begin(), m_queue.begin() + m_queued);
    for (const qkMidiMessage& message : taken)
        play(message);
    m_queued = 0;
    return taken;
}

int DJRiser::queuedMidi() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queued;
}

bool DJRiser::padSounding(int riser, int pad) const
{
    if (riser < 0 || riser >= kRisers || pad < 0 || pad >= kPads)
        return false;
    return (m_sounding.load(std::memory_order_acquire) >> (riser * 4 + pad)) & 1u;
}

std::string DJRiser::presetFile(int riser) const
{
    if (riser < 0 || riser >= kRisers)
        return std::string();
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_presetFiles[static_cast<size_t>(riser)];
}
