#include "soundengine/parts/midi/midiphrase.h"

#include "soundengine/framework/smf.h"
#include "soundengine/framework/zqnoteon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

bool kept(std::uint8_t status, unsigned kinds) noexcept
{
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
        return (kinds & MidiPhraseReader::kNotes) != 0;
    case 0xB0:
        return (kinds & MidiPhraseReader::kControllers) != 0;
    case 0xE0:
        return (kinds & MidiPhraseReader::kPitchBends) != 0;
    default:
        return false;
    }
}

PhraseEvent eventOf(const SmfChannelEvent& e)
{
    PhraseEvent out;
    out.time = static_cast<float>(e.time);
    const int kind = e.status & 0xF0;
    const auto data1 = static_cast<unsigned char>(e.data1 & 0x7F);
    const auto data2 = static_cast<unsigned char>(e.data2 & 0x7F);
    if (kind == 0x90 && data2 > 0) {
        const ZqNoteOn record = ZqNoteOn::fromMidi(data1, data2);
        std::memcpy(out.record, &record, sizeof record);
    } else if (kind == 0x80 || kind == 0x90) {
        out.record[0] = 0x80;
        out.record[1] = data1;
        out.record[2] = kind == 0x80 ? data2 : 0;
    } else if (kind == 0xB0) {
        out.record[0] = 0xB0;
        out.record[1] = data1;
        out.record[2] = data2;
    } else {
        out.record[0] = 0x30;
        out.record[1] = 12;
        out.record[2] = 12;
        const float bend = MidiPhraseReader::pitchBend(data1, data2);
        std::memcpy(out.record + 4, &bend, sizeof bend);
    }
    return out;
}

} // namespace

std::vector<SmfChannelEvent> MidiPhraseReader::channelEvents(ReadSMF& reader, unsigned kinds)
{
    std::vector<SmfChannelEvent> out;
    if (reader.numTracks() <= 0)
        return out;
    reader.mergeTracks();
    for (const ReadSMF::Event& e : reader.events(0)) {
        if (out.size() >= kMaxEvents)
            break;
        if (!kept(e.status, kinds) || !std::isfinite(e.time))
            continue;
        out.push_back(SmfChannelEvent { e.time, e.status, e.data[0], e.data[1] });
    }
    return out;
}

std::vector<SmfChannelEvent> MidiPhraseReader::channelEvents(const std::uint8_t* bytes, long size, unsigned kinds)
{
    if (!bytes || size <= 0)
        return {};
    ReadSMF reader(bytes, size);
    return channelEvents(reader, kinds);
}

PhraseSlot MidiPhraseReader::makePhrase(const std::vector<SmfChannelEvent>& events, double unit)
{
    if (!(unit > 0.0) || !std::isfinite(unit))
        unit = 4.0;
    PhraseSlot phrase;
    phrase.events.reserve(events.size());
    for (const SmfChannelEvent& e : events)
        phrase.events.push_back(eventOf(e));
    double last = 0.0;
    for (const SmfChannelEvent& e : events)
        last = std::max(last, e.time);
    phrase.length = static_cast<float>((std::trunc(last / unit) + 1.0) * unit);
    return phrase;
}

PhraseSlot MidiPhraseReader::makePhrase(const std::uint8_t* bytes, long size, unsigned kinds, double unit)
{
    return makePhrase(channelEvents(bytes, size, kinds), unit);
}

float MidiPhraseReader::pitchBend(int lsb, int msb) noexcept
{
    const int v = (msb & 0x7F) * 128 + (lsb & 0x7F);
    if (v <= 8192)
        return static_cast<float>(v - 8192) / 8192.0f;
    if (v <= 16256)
        return static_cast<float>(v - 8192) / 8064.0f;
    return 1.0f;
}

PhraseHandover::PhraseHandover()
{
    for (auto& p : m_pending)
        p.store(nullptr, std::memory_order_relaxed);
}

PhraseHandover::~PhraseHandover()
{
    collect();
    for (auto& p : m_pending)
        delete p.exchange(nullptr, std::memory_order_acq_rel);
    for (PhraseSlot*& p : m_playing) {
        delete p;
        p = nullptr;
    }
}

void PhraseHandover::publish(int slot, std::unique_ptr<PhraseSlot> phrase)
{
    collect();
    if (slot < 0 || slot >= kSlots || !phrase)
        return;
    // A phrase still pending was never seen by the audio thread: ours to free.
    delete m_pending[static_cast<std::size_t>(slot)].exchange(phrase.release(), std::memory_order_acq_rel);
}

void PhraseHandover::collect()
{
    const std::lock_guard<std::mutex> guard(m_collectLock);
    PhraseSlot* retired = nullptr;
    while (m_retired.pop(retired)) {
        delete retired;
        m_retiredCount.fetch_sub(1, std::memory_order_relaxed);
    }
}

unsigned PhraseHandover::adopt() noexcept
{
    unsigned changed = 0;
    for (std::size_t i = 0; i < m_playing.size(); ++i) {
        std::atomic<PhraseSlot*>& pending = m_pending[i];
        if (!pending.load(std::memory_order_acquire))
            continue;
        PhraseSlot* old = m_playing[i];
        if (old && !m_retired.tryPush([old](PhraseSlot*& entry) { entry = old; }))
            continue; // the editor side has not freed enough yet: next time
        if (old)
            m_retiredCount.fetch_add(1, std::memory_order_relaxed);
        // Only this thread empties a pending slot, so it still holds a phrase.
        m_playing[i] = pending.exchange(nullptr, std::memory_order_acq_rel);
        changed |= 1u << i;
    }
    return changed;
}

const PhraseSlot& PhraseHandover::playing(int slot) const noexcept
{
    const PhraseSlot* p = slot >= 0 && slot < kSlots ? m_playing[static_cast<std::size_t>(slot)] : nullptr;
    return p ? *p : m_empty;
}

bool PhraseFileStore::setName(int index, const void* data, long size)
{
    if (!validIndex(index) || size < 0 || size > kMaxNameLength || (size > 0 && !data))
        return false;
    const char* text = static_cast<const char*>(data);
    const std::size_t length = size > 0 ? strnlen(text, static_cast<std::size_t>(size)) : 0;
    const std::lock_guard<std::mutex> guard(m_lock);
    char* slot = m_names[index];
    std::memset(slot, 0, kNameBytes);
    if (length > 0)
        std::memcpy(slot, text, length);
    return true;
}

const char* PhraseFileStore::file(int index, long& size)
{
    size = 0;
    if (!validIndex(index))
        return nullptr;
    const std::lock_guard<std::mutex> guard(m_lock);
    const std::vector<std::uint8_t>& file = m_files[static_cast<std::size_t>(index)];
    size = static_cast<long>(file.size());
    return file.empty() ? nullptr : reinterpret_cast<const char*>(file.data());
}

const char* PhraseFileStore::name(int index, long& size) const
{
    size = 0;
    if (!validIndex(index))
        return nullptr;
    size = kNameBytes;
    return m_names[index];
}
