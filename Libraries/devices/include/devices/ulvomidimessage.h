#pragma once
// One MIDI 1.0 message, status byte first, with the time at which it was
// received (seconds on the monotonic clock that HighPerformanceTimer reads;
// 0 for messages made by the factories and parsers here). A copyable value:
// a copy owns its own bytes.
//
// Accessors read a byte the message does not have as 0, so a short message
// never reads past its end. The text forms are "0x90 0x3c 0x7f " (toString)
// and whitespace-separated hexadecimal tokens with or without "0x"
// (messageFromString, messageFromSysExString, matchSysExWithString, where
// "??" matches any byte).

#include <QMetaType>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ulvoMidiMessage
{
public:
    static constexpr std::uint8_t kNoteOff = 0x80;
    static constexpr std::uint8_t kNoteOn = 0x90;
    static constexpr std::uint8_t kAfterTouch = 0xA0;
    static constexpr std::uint8_t kControlChange = 0xB0;
    static constexpr std::uint8_t kProgramChange = 0xC0;
    static constexpr std::uint8_t kChannelPressure = 0xD0;
    static constexpr std::uint8_t kPitchWheel = 0xE0;
    static constexpr std::uint8_t kSysEx = 0xF0;
    static constexpr std::uint8_t kSysExEnd = 0xF7;
    static constexpr std::uint8_t kSysTimeCode = 0xF1;
    static constexpr std::uint8_t kSysSongPosition = 0xF2;
    static constexpr std::uint8_t kSysSongSelect = 0xF3;
    static constexpr std::uint8_t kControlModulation = 0x01;
    static constexpr std::uint8_t kMidiClock = 0xF8;
    static constexpr std::uint8_t kMidiStart = 0xFA;
    static constexpr std::uint8_t kMidiContinue = 0xFB;
    static constexpr std::uint8_t kMidiStop = 0xFC;

    // The most bytes the text readers produce; longer texts give their failure result.
    static constexpr std::size_t kMaxTextBytes = 65536;

    explicit ulvoMidiMessage(double timestamp = 0.0);
    ulvoMidiMessage(const std::uint8_t* bytes, std::uint32_t count, double timestamp);
    ulvoMidiMessage(std::uint8_t byte, double timestamp);
    ulvoMidiMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, double timestamp);

    static ulvoMidiMessage createNoteOff(std::uint8_t channel, std::uint8_t note);
    static ulvoMidiMessage createNoteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);
    static ulvoMidiMessage createControlChange(std::uint8_t channel, std::uint8_t controller, std::uint8_t value);
    // `value` 0 to 1 (clamped): 0 gives 00 00, 0.5 the centre 00 40, 1 gives 7F 7F.
    static ulvoMidiMessage createPitchBend(std::uint8_t channel, float value);
    // `value` 0 to 1 (clamped) as controller 1.
    static ulvoMidiMessage createModulation(std::uint8_t channel, float value);
    static ulvoMidiMessage createAftertouchChange(std::uint8_t channel, std::uint8_t note, std::int32_t pressure);
    static ulvoMidiMessage createProgramChange(std::uint8_t channel, std::int32_t program);
    static ulvoMidiMessage createChannelPressureChange(std::uint8_t channel, std::int32_t pressure);
    static ulvoMidiMessage createMidiClock();
    static ulvoMidiMessage createMidiStart();
    static ulvoMidiMessage createMidiContinue();
    static ulvoMidiMessage createMidiStop();
    // F0 F7 for no bytes (and, with a warning, for a lone F0 or F7); bytes
    // that begin with F0 or end with F7 as they are; otherwise F0, bytes, F7.
    static ulvoMidiMessage createSysEx(const std::uint8_t* bytes, std::uint32_t count);
    // The bytes of the text; the empty message when any token fails to read.
    static ulvoMidiMessage messageFromString(const std::string& text);
    // createSysEx over the bytes of the text; F0 F7 when any token fails.
    static ulvoMidiMessage messageFromSysExString(const std::string& text);

    // The length of a message with this status byte; 0 for data bytes, F0 and F7.
    static int lengthFromByte(std::uint8_t status) noexcept;

    bool isSysEx() const noexcept { return byteAt(0) == kSysEx && !m_bytes.empty(); }
    bool isSystemMessage() const noexcept { return !m_bytes.empty() && m_bytes[0] >= 0xF0; }
    bool isNote() const noexcept { return !m_bytes.empty() && m_bytes[0] >= 0x80 && m_bytes[0] <= 0x9F; }
    bool isNoteOff() const noexcept;
    bool isNoteOn() const noexcept;
    bool isAfterTouch() const noexcept { return highNibbleIs(kAfterTouch); }
    bool isControlChange() const noexcept { return highNibbleIs(kControlChange); }
    bool isModulation() const noexcept { return highNibbleIs(kControlChange) && byteAt(1) == 1; }
    bool isSustain() const noexcept { return highNibbleIs(kControlChange) && byteAt(1) == 64; }
    bool isBankSelect() const noexcept { return highNibbleIs(kControlChange) && byteAt(1) == 0; }
    bool isProgramChange() const noexcept { return highNibbleIs(kProgramChange); }
    bool isPitchBend() const noexcept { return highNibbleIs(kPitchWheel); }
    bool isMidiClock() const noexcept { return firstByteIs(kMidiClock); }
    bool isMidiStart() const noexcept { return firstByteIs(kMidiStart); }
    bool isMidiContinue() const noexcept { return firstByteIs(kMidiContinue); }
    bool isMidiStop() const noexcept { return firstByteIs(kMidiStop); }

    unsigned noteNumber() const noexcept { return byteAt(1); }
    unsigned controlNumber() const noexcept { return byteAt(1); }
    unsigned program() const noexcept { return byteAt(1); }
    unsigned lsb() const noexcept { return byteAt(1); }
    unsigned noteVelocity() const noexcept { return byteAt(2); }
    unsigned controlValue() const noexcept { return byteAt(2); }
    unsigned msb() const noexcept { return byteAt(2); }
    // 0 to 16383.
    int pitchBendIntValue() const noexcept { return ((byteAt(2) & 0x7F) << 7) | (byteAt(1) & 0x7F); }
    float pitchBendValue() const noexcept { return static_cast<float>(pitchBendIntValue()) / 16383.0f; }
    float modulationValue() const noexcept { return static_cast<float>(byteAt(2) & 0x7F) / 127.0f; }
    int getMidiChannel() const noexcept { return byteAt(0) & 0x0F; }
    int rawMessageType() const noexcept { return byteAt(0) & 0xF0; }
    // The byte after F0 of a SysEx message, else null.
    const std::uint8_t* sysExData() const noexcept;
    // The data bytes of a SysEx message (F0 and F7 not counted), never below 0.
    std::uint32_t sysExLength() const noexcept;
    const std::uint8_t* data() const noexcept { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    const std::vector<std::uint8_t>& vData() const noexcept { return m_bytes; }
    std::uint32_t length() const noexcept { return static_cast<std::uint32_t>(m_bytes.size()); }
    bool isEmpty() const noexcept { return m_bytes.empty(); }
    double timestamp() const noexcept { return m_timestamp; }
    void setTimestamp(double timestamp) noexcept { m_timestamp = timestamp; }

    // Replaces the channel of a channel message; system and empty messages stay.
    void setMidiChannel(int channel) noexcept;
    // Allocates only when the bytes outgrow the capacity (reserve ahead on
    // real-time threads).
    void append(const std::uint8_t* bytes, std::uint32_t count);
    void append(std::uint8_t byte) { m_bytes.push_back(byte); }
    // Removes the bytes, keeps the time stamp and the capacity.
    void clear() noexcept { m_bytes.clear(); }
    // Cuts or pads with zero bytes.
    void resizeBuffer(std::uint32_t count) { m_bytes.resize(count); }
    void reserve(std::size_t capacity) { m_bytes.reserve(capacity); }
    std::size_t capacity() const noexcept { return m_bytes.capacity(); }

    // "0x90 0x3c 0x7f " (a space after every byte); empty for no bytes.
    std::string toString() const;
    // Whether this SysEx message's data bytes match `pattern` (hex tokens,
    // "??" or FF for any byte): the whole data with `prefix` false, its
    // beginning with `prefix` true.
    bool matchSysExWithString(const std::string& pattern, bool prefix) const;

    bool operator==(const ulvoMidiMessage& other) const { return m_bytes == other.m_bytes; }
    bool operator!=(const ulvoMidiMessage& other) const { return !(*this == other); }

private:
    std::uint8_t byteAt(std::size_t index) const noexcept { return index < m_bytes.size() ? m_bytes[index] : 0; }
    bool highNibbleIs(std::uint8_t status) const noexcept { return !m_bytes.empty() && (m_bytes[0] & 0xF0) == status; }
    bool firstByteIs(std::uint8_t status) const noexcept { return !m_bytes.empty() && m_bytes[0] == status; }

    std::vector<std::uint8_t> m_bytes;
    double m_timestamp = 0.0;
};

// Registered under the name "ulvoMidiMessage" at start-up (ulvoAssignments::initialize),
// so that queued calls carry messages by value across threads.
Q_DECLARE_METATYPE(ulvoMidiMessage)
