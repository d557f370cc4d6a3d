// The MIDI message: its factories, predicates, accessors, text forms, SysEx
// building and SysEx patterns.
#include "devices/ulvomidimessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

ulvoMidiMessage message(const Bytes& bytes)
{
    return ulvoMidiMessage(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0.0);
}

} // namespace

TEST(MidiMessage, FactoriesMakeTheirBytes)
{
    struct Case {
        const char* what;
        ulvoMidiMessage made;
        Bytes expected;
    };
    const Case cases[] = {
        { "note off", ulvoMidiMessage::createNoteOff(3, 60), { 0x83, 60, 0 } },
        { "note on", ulvoMidiMessage::createNoteOn(0, 60, 127), { 0x90, 0x3C, 0x7F } },
        { "control change", ulvoMidiMessage::createControlChange(15, 7, 100), { 0xBF, 7, 100 } },
        { "pitch bend 0", ulvoMidiMessage::createPitchBend(0, 0.0f), { 0xE0, 0x00, 0x00 } },
        { "pitch bend centre", ulvoMidiMessage::createPitchBend(0, 0.5f), { 0xE0, 0x00, 0x40 } },
        { "pitch bend 1", ulvoMidiMessage::createPitchBend(1, 1.0f), { 0xE1, 0x7F, 0x7F } },
        { "pitch bend above 1 is 1", ulvoMidiMessage::createPitchBend(0, 7.0f), { 0xE0, 0x7F, 0x7F } },
        { "pitch bend below 0 is 0", ulvoMidiMessage::createPitchBend(0, -1.0f), { 0xE0, 0x00, 0x00 } },
        { "pitch bend NaN is 0", ulvoMidiMessage::createPitchBend(0, std::nanf("")), { 0xE0, 0x00, 0x00 } },
        { "modulation", ulvoMidiMessage::createModulation(2, 1.0f), { 0xB2, 0x01, 127 } },
        { "modulation half", ulvoMidiMessage::createModulation(0, 0.5f), { 0xB0, 0x01, 64 } },
        { "aftertouch masks", ulvoMidiMessage::createAftertouchChange(0, 200, 300), { 0xA0, 0x48, 0x2C } },
        { "program masks, two bytes", ulvoMidiMessage::createProgramChange(2, 130), { 0xC2, 0x02 } },
        { "channel pressure", ulvoMidiMessage::createChannelPressureChange(4, 129), { 0xD4, 0x01 } },
        { "clock", ulvoMidiMessage::createMidiClock(), { 0xF8 } },
        { "start", ulvoMidiMessage::createMidiStart(), { 0xFA } },
        { "continue", ulvoMidiMessage::createMidiContinue(), { 0xFB } },
        { "stop", ulvoMidiMessage::createMidiStop(), { 0xFC } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.made.vData(), c.expected);
        EXPECT_EQ(c.made.timestamp(), 0.0);
    }
}

TEST(MidiMessage, PredicatesClassifyByStatusAndData)
{
    constexpr unsigned SysEx = 1u << 0;
    constexpr unsigned System = 1u << 1;
    constexpr unsigned Note = 1u << 2;
    constexpr unsigned NoteOff = 1u << 3;
    constexpr unsigned NoteOn = 1u << 4;
    constexpr unsigned AfterTouch = 1u << 5;
    constexpr unsigned Control = 1u << 6;
    constexpr unsigned Modulation = 1u << 7;
    constexpr unsigned Sustain = 1u << 8;
    constexpr unsigned BankSelect = 1u << 9;
    constexpr unsigned Program = 1u << 10;
    constexpr unsigned PitchBend = 1u << 11;
    constexpr unsigned Clock = 1u << 12;
    constexpr unsigned Start = 1u << 13;
    constexpr unsigned Continue = 1u << 14;
    constexpr unsigned Stop = 1u << 15;
    struct Case {
        Bytes bytes;
        unsigned expected;
    };
    const Case cases[] = {
        { {}, 0 },
        { { 0x90, 0x3C, 0x00 }, Note | NoteOff },
        { { 0x90, 0x3C, 0x01 }, Note | NoteOn },
        { { 0x80, 0x3C, 0x40 }, Note | NoteOff },
        { { 0xA0, 0x3C, 0x40 }, AfterTouch },
        { { 0xB0, 0x01, 0x40 }, Control | Modulation },
        { { 0xB5, 64, 0x7F }, Control | Sustain },
        { { 0xB0, 0x00, 0x02 }, Control | BankSelect },
        { { 0xC0, 0x05 }, Program },
        { { 0xD0, 0x05 }, 0 },
        { { 0xE3, 0x00, 0x40 }, PitchBend },
        { { 0xF0, 0x7E, 0xF7 }, SysEx | System },
        { { 0xF8 }, System | Clock },
        { { 0xFA }, System | Start },
        { { 0xFB }, System | Continue },
        { { 0xFC }, System | Stop },
        { { 0xFE }, System },
    };
    for (const Case& c : cases) {
        const ulvoMidiMessage m = message(c.bytes);
        SCOPED_TRACE(m.toString());
        const unsigned got = (m.isSysEx() ? SysEx : 0) | (m.isSystemMessage() ? System : 0) | (m.isNote() ? Note : 0)
            | (m.isNoteOff() ? NoteOff : 0) | (m.isNoteOn() ? NoteOn : 0) | (m.isAfterTouch() ? AfterTouch : 0)
            | (m.isControlChange() ? Control : 0) | (m.isModulation() ? Modulation : 0) | (m.isSustain() ? Sustain : 0)
            | (m.isBankSelect() ? BankSelect : 0) | (m.isProgramChange() ? Program : 0)
            | (m.isPitchBend() ? PitchBend : 0) | (m.isMidiClock() ? Clock : 0) | (m.isMidiStart() ? Start : 0)
            | (m.isMidiContinue() ? Continue : 0) | (m.isMidiStop() ? Stop : 0);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(MidiMessage, AccessorsReadAMissingByteAsZero)
{
    struct Case {
        Bytes bytes;
        unsigned second;
        unsigned third;
        int pitch;
        int channel;
        int type;
    };
    const Case cases[] = {
        { { 0x93, 0x3C, 0x7F }, 0x3C, 0x7F, (0x7F << 7) | 0x3C, 3, 0x90 },
        { { 0xE0, 0x7F, 0x7F }, 0x7F, 0x7F, 16383, 0, 0xE0 },
        { { 0xE0, 0x00, 0x00 }, 0, 0, 0, 0, 0xE0 },
        { { 0xC5 }, 0, 0, 0, 5, 0xC0 },
        { {}, 0, 0, 0, 0, 0 },
        { { 0xF8 }, 0, 0, 0, 8, 0xF0 },
    };
    for (const Case& c : cases) {
        const ulvoMidiMessage m = message(c.bytes);
        SCOPED_TRACE(m.toString());
        EXPECT_EQ(m.noteNumber(), c.second);
        EXPECT_EQ(m.controlNumber(), c.second);
        EXPECT_EQ(m.program(), c.second);
        EXPECT_EQ(m.lsb(), c.second);
        EXPECT_EQ(m.noteVelocity(), c.third);
        EXPECT_EQ(m.controlValue(), c.third);
        EXPECT_EQ(m.msb(), c.third);
        EXPECT_EQ(m.pitchBendIntValue(), c.pitch);
        EXPECT_EQ(m.getMidiChannel(), c.channel);
        EXPECT_EQ(m.rawMessageType(), c.type);
        EXPECT_EQ(m.data() == nullptr, c.bytes.empty());
    }
    EXPECT_EQ(message({ 0xE0, 0x7F, 0x7F }).pitchBendValue(), 1.0f);
    EXPECT_EQ(message({ 0xE0, 0x00, 0x00 }).pitchBendValue(), 0.0f);
    EXPECT_EQ(message({ 0xB0, 0x01, 0x7F }).modulationValue(), 1.0f);
}

TEST(MidiMessage, SysExDataAndLength)
{
    struct Case {
        Bytes bytes;
        std::uint32_t length;
        bool hasData;
    };
    const Case cases[] = {
        { { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }, 4, true },
        { { 0xF0, 0xF7 }, 0, true },
        { { 0xF0 }, 0, true },
        { { 0x90, 0x3C, 0x7F }, 0, false },
        { {}, 0, false },
    };
    for (const Case& c : cases) {
        const ulvoMidiMessage m = message(c.bytes);
        SCOPED_TRACE(m.toString());
        EXPECT_EQ(m.sysExLength(), c.length);
        EXPECT_EQ(m.sysExData() != nullptr, c.hasData);
        if (c.hasData) {
            EXPECT_EQ(m.sysExData(), m.data() + 1);
        }
    }
}

TEST(MidiMessage, LengthFromByte)
{
    struct Case {
        std::uint8_t status;
        int length;
    };
    const Case cases[] = { { 0x00, 0 }, { 0x40, 0 }, { 0x7F, 0 }, { 0x80, 3 }, { 0x9F, 3 }, { 0xBF, 3 }, { 0xC0, 2 },
        { 0xC5, 2 }, { 0xDF, 2 }, { 0xE0, 3 }, { 0xEF, 3 }, { 0xF0, 0 }, { 0xF1, 2 }, { 0xF2, 3 }, { 0xF3, 2 },
        { 0xF4, 1 }, { 0xF5, 1 }, { 0xF6, 1 }, { 0xF7, 0 }, { 0xF8, 1 }, { 0xFA, 1 }, { 0xFE, 1 }, { 0xFF, 1 } };
    for (const Case& c : cases)
        EXPECT_EQ(ulvoMidiMessage::lengthFromByte(c.status), c.length) << int(c.status);
}

TEST(MidiMessage, ChangingAMessage)
{
    struct Case {
        Bytes bytes;
        int channel;
        Bytes expected;
    };
    const Case cases[] = {
        { { 0x90, 0x3C, 0x7F }, 5, { 0x95, 0x3C, 0x7F } },
        { { 0xBF, 0x01, 0x00 }, 0, { 0xB0, 0x01, 0x00 } },
        { { 0xF8 }, 5, { 0xF8 } },
        { {}, 5, {} },
    };
    for (const Case& c : cases) {
        ulvoMidiMessage m = message(c.bytes);
        m.setMidiChannel(c.channel);
        EXPECT_EQ(m.vData(), c.expected);
    }
    ulvoMidiMessage m(2.5);
    const std::uint8_t bytes[] = { 0xF0, 0x01 };
    m.append(bytes, 2);
    m.append(0xF7);
    EXPECT_EQ(m.vData(), (Bytes { 0xF0, 0x01, 0xF7 }));
    const ulvoMidiMessage copy = m;
    m.clear();
    EXPECT_TRUE(m.isEmpty());
    EXPECT_EQ(m.timestamp(), 2.5);
    EXPECT_EQ(copy.length(), 3u);
    m = copy;
    m.resizeBuffer(5);
    EXPECT_EQ(m.vData(), (Bytes { 0xF0, 0x01, 0xF7, 0x00, 0x00 }));
    m.resizeBuffer(1);
    EXPECT_EQ(m.vData(), (Bytes { 0xF0 }));
    EXPECT_EQ(copy.vData(), (Bytes { 0xF0, 0x01, 0xF7 }));
    EXPECT_EQ(sizeof(ulvoMidiMessage), 32u);
}

TEST(MidiMessage, TextForm)
{
    struct Case {
        Bytes bytes;
        const char* text;
    };
    const Case cases[] = {
        { { 0x90, 0x3C, 0x7F }, "0x90 0x3c 0x7f " },
        { { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }, "0xf0 0x7e 0x7f 0x06 0x01 0xf7 " },
        { { 0x05 }, "0x05 " },
        { { 0x00, 0x0F, 0x10 }, "0x00 0x0f 0x10 " },
        { {}, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(message(c.bytes).toString(), c.text);
}

TEST(MidiMessage, ReadingText)
{
    struct Case {
        const char* text;
        Bytes expected;
    };
    const Case cases[] = {
        { "90 3c 7f", { 0x90, 0x3C, 0x7F } },
        { "0x90 0x3C 0x7F", { 0x90, 0x3C, 0x7F } },
        { "0X90\t3c\n7F", { 0x90, 0x3C, 0x7F } },
        { "  90 3c", { 0x90, 0x3C } },
        { "1FF", { 0xFF } },
        { "FFFF", { 0xFF } },
        { "10000", {} },
        { "90 zz 7f", {} },
        { "", {} },
        { " ", {} },
        { "90 3c 7f ", {} },
        { "0x", {} },
        { "90,3c", {} },
        { "-1", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ulvoMidiMessage m = ulvoMidiMessage::messageFromString(c.text);
        EXPECT_EQ(m.vData(), c.expected);
        EXPECT_EQ(m.timestamp(), 0.0);
    }
    std::string many;
    for (std::size_t i = 0; i <= ulvoMidiMessage::kMaxTextBytes; ++i)
        many += i == 0 ? "1" : " 1";
    EXPECT_TRUE(ulvoMidiMessage::messageFromString(many).isEmpty());
}

TEST(MidiMessage, ReadingSysExText)
{
    struct Case {
        const char* text;
        Bytes expected;
    };
    const Case cases[] = {
        { "7e 7f 06 01", { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 } },
        { "f0 7e 7f 06 01 f7", { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 } },
        { "", { 0xF0, 0xF7 } },
        { "7e zz", { 0xF0, 0xF7 } },
        { "7e 7f ", { 0xF0, 0xF7 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ulvoMidiMessage::messageFromSysExString(c.text).vData(), c.expected);
    }
}

TEST(MidiMessage, BuildingSysEx)
{
    struct Case {
        const char* what;
        Bytes bytes;
        Bytes expected;
    };
    const Case cases[] = {
        { "nothing", {}, { 0xF0, 0xF7 } },
        { "a lone F0 is invalid", { 0xF0 }, { 0xF0, 0xF7 } },
        { "a lone F7 is invalid", { 0xF7 }, { 0xF0, 0xF7 } },
        { "framed", { 0xF0, 0x01, 0xF7 }, { 0xF0, 0x01, 0xF7 } },
        { "F0 without F7 kept", { 0xF0, 0x01, 0x02 }, { 0xF0, 0x01, 0x02 } },
        { "F7 without F0 kept", { 0x01, 0xF7 }, { 0x01, 0xF7 } },
        { "unframed gets framed", { 0x7E, 0x7F }, { 0xF0, 0x7E, 0x7F, 0xF7 } },
        { "one data byte", { 0x01 }, { 0xF0, 0x01, 0xF7 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ulvoMidiMessage::createSysEx(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())).vData(),
            c.expected);
    }
}

TEST(MidiMessage, SysExPatterns)
{
    const Bytes exact = { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0xF7 };
    const Bytes longer = { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x11, 0x22, 0xF7 };
    struct Case {
        Bytes message;
        const char* pattern;
        bool prefix;
        bool matches;
    };
    const Case cases[] = {
        { exact, "7e ?? 06 02", false, true },
        { exact, "7e ?? 06 02", true, true },
        { longer, "7e ?? 06 02", true, true },
        { longer, "7e ?? 06 02", false, false },
        { exact, "7e ? 06 02", true, false },
        { exact, "7e ff 06 02", false, true },
        { exact, "7e 01 06 02", false, false },
        { exact, "7e ?? 06 02 11", true, false },
        { exact, "", true, false },
        { exact, "7e ", true, false },
        { exact, "7e", true, true },
        { { 0x90, 0x7E, 0x00 }, "7e", true, false },
        { {}, "7e", true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + (c.prefix ? " (prefix)" : ""));
        EXPECT_EQ(message(c.message).matchSysExWithString(c.pattern, c.prefix), c.matches);
    }
}
