// MIDI learn's analysis, message by message on the learner's own thread:
// notes and buttons, pads, aftertouch, control changes, 14-bit pairs, the
// filters, the encoder types and the generated test mapping.
#include "assignments/AssignmentModels.h"
#include "assignments/midilearn.h"

#include <gtest/gtest.h>

#include <vector>

namespace midilearntest
{

using ulvoAssignments::Midi::LearnResult;
using ulvoAssignments::Midi::MidiLearn;

namespace
{

struct Learner {
    Learner()
        : learn(QStringLiteral("/Client/Assignments/Pad"), nullptr)
    {
        ulvoAssignments::initialize();
        QObject::connect(
            &learn, &MidiLearn::newAnalysis, [this](const LearnResult& result) { reports.push_back(result); });
    }
    void cc(int channel, int number, int value)
    {
        learn.midi(ulvoMidiMessage(static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(number),
            static_cast<std::uint8_t>(value), 0.0));
    }
    void note(int status, int number, int value)
    {
        learn.midi(ulvoMidiMessage(static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(number),
            static_cast<std::uint8_t>(value), 0.0));
    }
    const LearnResult& last() const { return reports.back(); }
    // Analysed control changes of `number` on channel 0, then the encoder
    // analysis started from an empty buffer.
    void startEncoder(int number, bool doublePrecision = false)
    {
        LearnResult result;
        result.isCC = 1;
        result.index = static_cast<std::uint8_t>(number);
        result.doublePrecision = doublePrecision ? 1 : 0;
        result.stage = MidiLearn::Analyzed;
        learn.changeCurrentResult(result);
        learn.startAnalyzeEncoderType();
    }

    MidiLearn learn;
    std::vector<LearnResult> reports;
};

} // namespace

TEST(MidiLearnAnalysis, TheFirstMessageAfterARestartRunsNoAnalysis)
{
    Learner l;
    l.learn.restart();
    ASSERT_EQ(l.reports.size(), 1u);
    EXPECT_EQ(l.last().stage, MidiLearn::UnAnalyzed);
    EXPECT_FALSE(l.last().isCC);
    l.cc(0, 7, 1);
    EXPECT_EQ(l.reports.size(), 1u);
    l.cc(0, 7, 2);
    ASSERT_EQ(l.reports.size(), 2u);
    EXPECT_TRUE(l.last().isCC);
    EXPECT_EQ(l.last().channel, 0);
    EXPECT_EQ(l.last().index, 7);
    EXPECT_EQ(l.last().stage, MidiLearn::UnAnalyzed);
    EXPECT_TRUE(l.learn.testMapping().contains("ValueCCAssignment {\ncc:7\n"));
    EXPECT_TRUE(l.learn.testMapping().contains("output: ValueOutput {"));

    // As many notes as control changes: nothing found, the mapping stays.
    Learner even;
    even.cc(2, 7, 1);
    even.note(0x90, 60, 100);
    EXPECT_FALSE(even.last().isCC || even.last().isNote);
    EXPECT_TRUE(even.learn.testMapping().isEmpty());
}

TEST(MidiLearnAnalysis, ClassifiesButtonsPadsAndAftertouch)
{
    Learner button;
    for (int press = 0; press < 3; ++press) {
        button.note(0x91, 36, 127);
        button.note(0x91, 36, 0);
    }
    EXPECT_TRUE(button.last().isNote);
    EXPECT_FALSE(button.last().hasVelocity);
    EXPECT_EQ(button.last().channel, 1);
    EXPECT_EQ(button.last().index, 36);
    EXPECT_EQ(button.last().stage, MidiLearn::Finished);
    EXPECT_EQ(button.reports[button.reports.size() - 2].stage, MidiLearn::IsNote);
    EXPECT_TRUE(button.learn.testMapping().contains("ValueNoteAssignment {\nnote:36\n"));
    EXPECT_TRUE(button.learn.testMapping().contains("channel:1\n"));

    Learner pad;
    pad.note(0x90, 40, 30);
    pad.note(0x80, 40, 0);
    EXPECT_FALSE(pad.last().hasVelocity);
    pad.note(0x90, 40, 90);
    EXPECT_TRUE(pad.last().hasVelocity);

    Learner pressure;
    pressure.note(0x90, 40, 100);
    for (int i = 0; i < 5; ++i)
        pressure.note(0xA0, 40, 10 * i);
    EXPECT_TRUE(pressure.last().hasAftertouch);
    EXPECT_EQ(pressure.last().stage, MidiLearn::Finished);
}

TEST(MidiLearnAnalysis, ControlChangesOnTwoChannelsOrThreeNumbersStartOver)
{
    Learner channels;
    channels.cc(0, 7, 1);
    channels.cc(1, 7, 1);
    EXPECT_EQ(channels.learn.bufferedMessages(), 0u);
    EXPECT_EQ(channels.last().stage, MidiLearn::UnAnalyzed);
    Learner numbers;
    numbers.cc(0, 7, 1);
    numbers.cc(0, 8, 1);
    numbers.cc(0, 9, 1);
    EXPECT_EQ(numbers.learn.bufferedMessages(), 0u);
}

TEST(MidiLearnAnalysis, The41stControlChangeEndsTheAnalysis)
{
    for (const int filter : { 0, 0xB0 }) {
        Learner l;
        l.learn.setFilter(filter);
        for (int i = 0; i < 40; ++i)
            l.cc(3, 7, i);
        EXPECT_EQ(l.last().stage, MidiLearn::UnAnalyzed) << filter;
        l.cc(3, 7, 40);
        EXPECT_EQ(l.last().stage, filter ? MidiLearn::Finished : MidiLearn::Analyzed) << filter;
        EXPECT_EQ(l.last().index, 7);
        EXPECT_EQ(l.last().channel, 3);
        EXPECT_EQ(l.learn.bufferedMessages(), 0u);
        // Later messages are not analysed again; the test mapping gives
        // their value (the buffer emptied, the next message is reported).
        l.cc(3, 7, 127);
        l.cc(3, 9, 1);
        l.cc(3, 10, 1);
        EXPECT_EQ(l.last().index, 7);
        EXPECT_FLOAT_EQ(l.last().simulatedValue, 1.0f);
    }

    Learner notesOnly;
    notesOnly.learn.setFilter(0x90);
    notesOnly.cc(0, 7, 1);
    notesOnly.cc(0, 7, 2);
    EXPECT_EQ(notesOnly.learn.bufferedMessages(), 0u);
    notesOnly.note(0x90, 1, 1);
    notesOnly.note(0x80, 1, 0);
    EXPECT_EQ(notesOnly.learn.bufferedMessages(), 2u);
    Learner ccOnly;
    ccOnly.learn.setFilter(0xB0);
    ccOnly.note(0x90, 1, 1);
    EXPECT_EQ(ccOnly.learn.bufferedMessages(), 0u);
}

TEST(MidiLearnAnalysis, FindsFourteenBitPairsByTheirFinerController)
{
    Learner fader;
    for (int v = 1000; v < 1020; ++v) {
        fader.cc(0, 7, v >> 7);
        fader.cc(0, 39, v & 0x7F);
    }
    EXPECT_TRUE(fader.last().doublePrecision);
    EXPECT_EQ(fader.last().index, 7);
    EXPECT_EQ(fader.last().lsbIndex, 39);
    EXPECT_EQ(fader.last().channel, 0);
    EXPECT_TRUE(fader.learn.testMapping().contains("cc:7\nlsbcc:39\ndoublePrecision: true\n"));

    // The LSB sent first, and equal numbers of distinct values: the smaller number leads.
    Learner tie;
    tie.cc(2, 40, 0); // starts the walk, not counted
    for (int v = 0; v < 10; ++v) {
        tie.cc(2, 8, v);
        tie.cc(2, 40, v);
    }
    EXPECT_TRUE(tie.last().doublePrecision);
    EXPECT_EQ(tie.last().index, 8);
    EXPECT_EQ(tie.last().lsbIndex, 40);

    Learner misses;
    misses.cc(0, 39, 1);
    for (int i = 0; i < 25; ++i)
        misses.cc(0, 7, i);
    EXPECT_FALSE(misses.last().doublePrecision);
    EXPECT_EQ(misses.last().index, 0);
}

TEST(MidiLearnAnalysis, RecognisesTheEncoderTypes)
{
    struct Case {
        const char* what;
        std::vector<int> values;
        int type;
        int stage;
        float progress;
    };
    std::vector<int> ones127(10);
    for (std::size_t i = 0; i < ones127.size(); ++i)
        ones127[i] = i % 2 ? 127 : 1;
    std::vector<int> eleven = ones127;
    eleven.push_back(1);
    std::vector<int> ones65;
    for (int i = 0; i < 11; ++i)
        ones65.push_back(i % 2 ? 65 : 1);
    std::vector<int> absolute;
    for (int i = 0; i < 51; ++i)
        absolute.push_back(16 + (i * 7) % 84);
    std::vector<int> wrapping;
    for (int i = 0; i < 51; ++i)
        wrapping.push_back(i % 2 ? 0 : 127);
    std::vector<int> shortAbsolute(absolute.begin(), absolute.begin() + 50);
    const Case cases[] = {
        { "1/127, 10 counted", ones127, -1, MidiLearn::AnalyzeEncoder, 0.2f },
        { "1/127, 11 counted", eleven, 0, MidiLearn::Finished, 0.0f },
        { "1/65", ones65, 1, MidiLearn::Finished, 0.0f },
        { "16 to 99, 51 counted", absolute, 2, MidiLearn::Finished, 0.0f },
        { "16 to 99, 50 counted", shortAbsolute, -1, MidiLearn::AnalyzeEncoder, 1.0f },
        { "127 to 0", wrapping, 2, MidiLearn::Finished, 0.0f },
    };
    for (const Case& c : cases) {
        Learner l;
        l.startEncoder(5);
        EXPECT_EQ(l.last().stage, MidiLearn::AnalyzeEncoder);
        EXPECT_TRUE(l.last().encoderAnalysis);
        for (const int value : c.values)
            l.cc(0, 5, value);
        EXPECT_EQ(l.last().encoderType, c.type) << c.what;
        EXPECT_EQ(l.last().stage, c.stage) << c.what;
        EXPECT_FLOAT_EQ(l.last().progress, c.progress) << c.what;
        if (c.type == 2) {
            EXPECT_TRUE(l.learn.testMapping().contains("output: JogOutput {\ntype: 2\njogSensitivity: 0.5\n"))
                << c.what;
        }
    }
}

TEST(MidiLearnAnalysis, WritesTheTestMappingByteForByteAndEscapesTheDevicePath)
{
    LearnResult result;
    result.isCC = 1;
    result.index = 7;
    result.channel = 255;
    EXPECT_EQ(MidiLearn::testMappingText(result, QStringLiteral("/Client/Assignments/Pad")).toStdString(),
        "import ulvoAssignments 1.0\n"
        "import InputAssignment 0.1\n"
        "import OutputAssignment 0.1\n"
        "import QtQuick 2.0\n"
        "MidiAssignment {\n"
        "property Item device: Item { property bool isInitializing: false; }\n"
        " id: root\n"
        " property real value: 0.0;\n"
        "ValueCCAssignment {\n"
        "cc:7\n"
        "valueTransform: ValueTransform {\n"
        "invert: Vantor.getProperty(\"/Client/Assignments/Pad/Learner/Invert\").translator.value\n"
        "}\n"
        "channel:-1\n"
        "output: ValueOutput {\n"
        "target: LocalTarget {\n"
        " targetObject: root\n"
        " targetProperty: \"value\"\n"
        "}\n"
        "}\n"
        "}\n"
        "}\n");
    const QString hostile = MidiLearn::testMappingText(result, QStringLiteral("/Client/Assignments/Bad\"Name\\\n}"));
    EXPECT_TRUE(hostile.contains("Vantor.getProperty(\"/Client/Assignments/Bad\\\"Name\\\\\\n}/Learner/Invert\")"))
        << hostile.toStdString();
}

TEST(MidiLearnAnalysis, MessagesAfterFinishedKeepTheBufferBounded)
{
    Learner l;
    for (int i = 0; i < 41; ++i)
        l.cc(0, 7, i % 128);
    ASSERT_EQ(l.last().stage, MidiLearn::Analyzed);
    for (int i = 0; i < 100000; ++i)
        l.cc(0, 7, i % 128);
    EXPECT_LE(l.learn.bufferedMessages(), MidiLearn::kMaxBufferedMessages);
    EXPECT_EQ(l.last().stage, MidiLearn::Analyzed);

    // The encoder analysis still sees every message it needs.
    Learner encoder;
    encoder.startEncoder(5);
    for (int i = 0; i < 3000; ++i)
        encoder.cc(0, 5, 16 + i % 80);
    EXPECT_LE(encoder.learn.bufferedMessages(), MidiLearn::kMaxBufferedMessages);
    EXPECT_EQ(encoder.last().encoderType, 2);
}

} // namespace midilearntest
