#include "devices/ulvomidimessage.h"

#include "devices/devicelogging.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace
{

std::uint8_t channelStatus(std::uint8_t status, std::uint8_t channel)
{
    return static_cast<std::uint8_t>(status | channel);
}

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One token: a hexadecimal number of at most 0xFFFF, with or without "0x".
std::optional<unsigned> readHex(const std::string& text, std::size_t begin, std::size_t end)
{
    if (end - begin >= 2 && text[begin] == '0' && (text[begin + 1] == 'x' || text[begin + 1] == 'X'))
        begin += 2;
    if (begin == end)
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
        if (value > 0xFFFF)
            return std::nullopt;
    }
    return value;
}

// The bytes of a token text; nothing when a token fails, when the text is
// empty or ends in white space (a read that finds no token), or when it
// holds more than kMaxTextBytes tokens. With `wildcards`, "??" reads as FF.
std::optional<std::vector<std::uint8_t>> readTokens(const std::string& text, bool wildcards)
{
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    do {
        while (at < text.size() && isSpace(text[at]))
            ++at;
        if (at == text.size())
            return std::nullopt;
        std::size_t end = at;
        while (end < text.size() && !isSpace(text[end]))
            ++end;
        if (bytes.size() == ulvoMidiMessage::kMaxTextBytes)
            return std::nullopt;
        if (wildcards && end - at == 2 && text[at] == '?' && text[at + 1] == '?') {
            bytes.push_back(0xFF);
        } else if (const std::optional<unsigned> value = readHex(text, at, end)) {
            bytes.push_back(static_cast<std::uint8_t>(*value & 0xFF));
        } else {
            return std::nullopt;
        }
        at = end;
    } while (at < text.size());
    return bytes;
}

} // namespace

ulvoMidiMessage::ulvoMidiMessage(double timestamp)
    : m_timestamp(timestamp)
{
}

ulvoMidiMessage::ulvoMidiMessage(const std::uint8_t* bytes, std::uint32_t count, double timestamp)
    : m_timestamp(timestamp)
{
    if (bytes && count > 0)
        m_bytes.assign(bytes, bytes + count);
}

ulvoMidiMessage::ulvoMidiMessage(std::uint8_t byte, double timestamp)
    : m_bytes { byte }
    , m_timestamp(timestamp)
{
}

ulvoMidiMessage::ulvoMidiMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, double timestamp)
    : m_bytes { status, data1, data2 }
    , m_timestamp(timestamp)
{
}

ulvoMidiMessage ulvoMidiMessage::createNoteOff(std::uint8_t channel, std::uint8_t note)
{
    return ulvoMidiMessage(channelStatus(kNoteOff, channel), note, 0, 0.0);
}

ulvoMidiMessage ulvoMidiMessage::createNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity)
{
    return ulvoMidiMessage(channelStatus(kNoteOn, channel), note, velocity, 0.0);
}

ulvoMidiMessage ulvoMidiMessage::createControlChange(std::uint8_t channel, std::uint8_t controller, std::uint8_t value)
{
    return ulvoMidiMessage(channelStatus(kControlChange, channel), controller, value, 0.0);
}

ulvoMidiMessage ulvoMidiMessage::createPitchBend(std::uint8_t channel, float value)
{
    // NaN and values outside 0 to 1 are taken as the nearest end.
    const float clamped = value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
    const int v = static_cast<int>(static_cast<double>(clamped * 16383.0f) + 0.5);
    return ulvoMidiMessage(channelStatus(kPitchWheel, channel), static_cast<std::uint8_t>(v & 0x7F),
        static_cast<std::uint8_t>((v >> 7) & 0x7F), 0.0);
}

ulvoMidiMessage ulvoMidiMessage::createModulation(std::uint8_t channel, float value)
{
    const float clamped = value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
    const int v = static_cast<int>(clamped * 127.0f + 0.5f);
    return ulvoMidiMessage(
        channelStatus(kControlChange, channel), kControlModulation, static_cast<std::uint8_t>(v & 0xFF), 0.0);
}

ulvoMidiMessage ulvoMidiMessage::createAftertouchChange(std::uint8_t channel, std::uint8_t note, std::int32_t pressure)
{
    return ulvoMidiMessage(channelStatus(kAfterTouch, channel), static_cast<std::uint8_t>(note & 0x7F),
        static_cast<std::uint8_t>(pressure & 0x7F), 0.0);
}

ulvoMidiMessage ulvoMidiMessage::createProgramChange(std::uint8_t channel, std::int32_t program)
{
    const std::uint8_t bytes[] = { channelStatus(kProgramChange, channel), static_cast<std::uint8_t>(program & 0x7F) };
    return ulvoMidiMessage(bytes, 2, 0.0);
}

ulvoMidiMessage ulvoMidiMessage::createChannelPressureChange(std::uint8_t channel, std::int32_t pressure)
{
    const std::uint8_t bytes[]
        = { channelStatus(kChannelPressure, channel), static_cast<std::uint8_t>(pressure & 0x7F) };
    return ulvoMidiMessage(bytes, 2, 0.0);
}

ulvoMidiMessage ulvoMidiMessage::createMidiClock()
{
    return ulvoMidiMessage(kMidiClock, 0.0);
}

ulvoMidiMessage ulvoMidiMessage::createMidiStart()
{
    return ulvoMidiMessage(kMidiStart, 0.0);
}

ulvoMidiMessage ulvoMidiMessage::createMidiContinue()
{
    return ulvoMidiMessage(kMidiContinue, 0.0);
}

ulvoMidiMessage ulvoMidiMessage::createMidiStop()
{
    return ulvoMidiMessage(kMidiStop, 0.0);
}

ulvoMidiMessage ulvoMidiMessage::createSysEx(const std::uint8_t* bytes, std::uint32_t count)
{
    static const std::uint8_t empty[] = { kSysEx, kSysExEnd };
    if (!bytes || count == 0)
        return ulvoMidiMessage(empty, 2, 0.0);
    if (count == 1 && (bytes[0] == kSysEx || bytes[0] == kSysExEnd)) {
        qCWarning(log_devicemanager_midi) << "Invalid sysex";
        return ulvoMidiMessage(empty, 2, 0.0);
    }
    if (bytes[0] == kSysEx || bytes[count - 1] == kSysExEnd)
        return ulvoMidiMessage(bytes, count, 0.0);
    ulvoMidiMessage message;
    message.reserve(std::size_t(count) + 2);
    message.append(kSysEx);
    message.append(bytes, count);
    message.append(kSysExEnd);
    return message;
}

ulvoMidiMessage ulvoMidiMessage::messageFromString(const std::string& text)
{
    const std::optional<std::vector<std::uint8_t>> bytes = readTokens(text, false);
    if (!bytes)
        return ulvoMidiMessage();
    return ulvoMidiMessage(bytes->data(), static_cast<std::uint32_t>(bytes->size()), 0.0);
}

ulvoMidiMessage ulvoMidiMessage::messageFromSysExString(const std::string& text)
{
    const std::optional<std::vector<std::uint8_t>> bytes = readTokens(text, false);
    if (!bytes)
        return createSysEx(nullptr, 0);
    return createSysEx(bytes->data(), static_cast<std::uint32_t>(bytes->size()));
}

int ulvoMidiMessage::lengthFromByte(std::uint8_t status) noexcept
{
    if (status < 0x80)
        return 0;
    if (status < 0xC0)
        return 3;
    if (status < 0xE0)
        return 2;
    if (status < 0xF0)
        return 3;
    switch (status) {
    case kSysEx:
    case kSysExEnd:
        return 0;
    case kSysTimeCode:
    case kSysSongSelect:
        return 2;
    case kSysSongPosition:
        return 3;
    default:
        return 1;
    }
}

bool ulvoMidiMessage::isNoteOff() const noexcept
{
    return highNibbleIs(kNoteOff) || (highNibbleIs(kNoteOn) && byteAt(2) == 0);
}

bool ulvoMidiMessage::isNoteOn() const noexcept
{
    return highNibbleIs(kNoteOn) && byteAt(2) != 0;
}

const std::uint8_t* ulvoMidiMessage::sysExData() const noexcept
{
    return isSysEx() ? m_bytes.data() + 1 : nullptr;
}

std::uint32_t ulvoMidiMessage::sysExLength() const noexcept
{
    return isSysEx() && m_bytes.size() >= 2 ? static_cast<std::uint32_t>(m_bytes.size() - 2) : 0;
}

void ulvoMidiMessage::setMidiChannel(int channel) noexcept
{
    if (!m_bytes.empty() && m_bytes[0] < 0xF0)
        m_bytes[0] = static_cast<std::uint8_t>((m_bytes[0] & 0xF0) | (channel & 0x0F));
}

void ulvoMidiMessage::append(const std::uint8_t* bytes, std::uint32_t count)
{
    if (bytes && count > 0)
        m_bytes.insert(m_bytes.end(), bytes, bytes + count);
}

std::string ulvoMidiMessage::toString() const
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(m_bytes.size() * 5);
    for (const std::uint8_t byte : m_bytes) {
        text += "0x";
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
        text += ' ';
    }
    return text;
}

bool ulvoMidiMessage::matchSysExWithString(const std::string& pattern, bool prefix) const
{
    if (!isSysEx())
        return false;
    const std::optional<std::vector<std::uint8_t>> expected = readTokens(pattern, true);
    if (!expected)
        return false;
    const std::uint32_t available = sysExLength();
    if (prefix ? expected->size() > available : expected->size() != available)
        return false;
    const std::uint8_t* data = sysExData();
    for (std::size_t i = 0; i < expected->size(); ++i)
        if ((*expected)[i] != 0xFF && (*expected)[i] != data[i])
            return false;
    return true;
}
