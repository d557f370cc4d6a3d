#include "assignments/midilearn.h"

#include "assignments/midiassignmentitem.h"
#include "assignments/qmlobject.h"
#include "assignments/scriptroot.h"
#include "assignments/serializer.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace ulvoAssignments
{
namespace Midi
{
namespace
{

bool isNoteMessage(const ulvoMidiMessage& message)
{
    const int type = message.rawMessageType();
    return type == 0x80 || type == 0x90 || type == 0xA0;
}

bool isControlChange(const ulvoMidiMessage& message)
{
    return message.rawMessageType() == 0xB0;
}

} // namespace

MidiLearn::MidiLearn(const QString& devicePath, ScriptRoot* scriptRoot)
    : m_devicePath(devicePath)
    , m_scriptRoot(scriptRoot)
{
}

MidiLearn::~MidiLearn()
{
    m_rootItem = nullptr;
    m_mapping.reset();
    m_engine.reset();
}

void MidiLearn::init()
{
    m_result = LearnResult();
}

bool MidiLearn::passes(const ulvoMidiMessage& message) const
{
    const int filter = m_filter.load(std::memory_order_relaxed);
    if (filter <= 0)
        return true;
    const int type = message.rawMessageType();
    if (filter == kFilterNotes)
        return type == 0x90 || type == 0x80;
    return type == filter;
}

void MidiLearn::midi(const ulvoMidiMessage& message)
{
    if (!passes(message))
        return;
    m_buffer.push_back(message);
    if (m_buffer.size() > kMaxBufferedMessages)
        m_buffer.pop_front();
    if (m_rootItem) {
        m_rootItem->midiIn(message);
        m_result.simulatedValue = m_rootItem->property("value").toFloat();
    }
    if (m_buffer.size() >= 2) {
        analyzeBuffer();
        createTestAssignment();
    }
}

void MidiLearn::analyzeBuffer()
{
    switch (m_result.stage) {
    case UnAnalyzed:
    case Start:
    case IsNote: {
        if (m_buffer.size() > kAnalysedMessages)
            m_buffer.pop_front();
        m_result = LearnResult();
        int notes = 0;
        int controls = 0;
        for (const ulvoMidiMessage& message : m_buffer) {
            if (isNoteMessage(message))
                ++notes;
            else if (isControlChange(message))
                ++controls;
        }
        if (controls > notes)
            analyzeCCInBuffer();
        else if (notes > controls)
            analyzeNoteInBuffer();
        break;
    }
    case AnalyzeEncoder:
        analyzeCCInBufferEncoderType();
        break;
    default:
        break;
    }
    report();
}

void MidiLearn::analyzeNoteInBuffer()
{
    m_result.isNote = 1;
    bool fixed = false;
    unsigned number = 0;
    int channel = 0;
    int matched = 0;
    std::set<unsigned> velocities;
    for (const ulvoMidiMessage& message : m_buffer) {
        if (!isNoteMessage(message))
            continue;
        if (!fixed) {
            fixed = true;
            number = message.noteNumber();
            channel = message.getMidiChannel();
        }
        if (message.noteNumber() != number || message.getMidiChannel() != channel)
            continue;
        ++matched;
        if (message.rawMessageType() == 0xA0)
            m_result.hasAftertouch = 1;
        else
            velocities.insert(message.noteVelocity());
    }
    m_result.hasVelocity = velocities.size() >= 3 ? 1 : 0;
    if (velocities.empty()) {
        m_result.channel = 0;
        return;
    }
    m_result.index = static_cast<std::uint8_t>(number);
    m_result.channel = static_cast<std::uint8_t>(channel);
    m_result.stage = matched >= 6 ? Finished : IsNote;
}

void MidiLearn::analyzeCCInBuffer()
{
    m_result.isCC = 1;
    std::set<unsigned char> numbers;
    std::set<int> channels;
    for (const ulvoMidiMessage& message : m_buffer)
        if (isControlChange(message)) {
            numbers.insert(static_cast<unsigned char>(message.controlNumber()));
            channels.insert(message.getMidiChannel());
        }
    if (channels.size() == 1 && (numbers.size() == 1 || numbers.size() == 2)) {
        m_result.channel = static_cast<std::uint8_t>(*channels.begin());
        if (numbers.size() == 1)
            analyzeSingleCCBuffer(numbers);
        else
            analyzeDoubleCCBuffer(numbers);
    } else {
        m_buffer.clear();
        m_result.stage = UnAnalyzed;
    }
    if (m_buffer.size() > 40) {
        m_result.stage = filter() > 0 ? Finished : Analyzed;
        m_buffer.clear();
    }
}

void MidiLearn::analyzeSingleCCBuffer(std::set<unsigned char>& numbers)
{
    if (!numbers.empty())
        m_result.index = *numbers.begin();
}

void MidiLearn::analyzeDoubleCCBuffer(std::set<unsigned char>& numbers)
{
    if (numbers.size() < 2)
        return;
    const unsigned a = *numbers.begin();
    const unsigned b = *std::next(numbers.begin());
    constexpr int kNone = -1;
    int expected = kNone;
    int misses = 0;
    int channel = -1;
    std::set<unsigned> valuesA;
    std::set<unsigned> valuesB;
    for (const ulvoMidiMessage& message : m_buffer) {
        if (!isControlChange(message))
            continue;
        const unsigned number = message.controlNumber();
        if (expected == kNone) {
            if (number == a)
                expected = static_cast<int>(b);
            else if (number == b)
                expected = static_cast<int>(a);
            continue;
        }
        if (number != static_cast<unsigned>(expected)) {
            ++misses;
            expected = kNone;
            continue;
        }
        if (channel < 0) {
            channel = message.getMidiChannel();
        } else if (channel != message.getMidiChannel()) {
            m_result.doublePrecision = 0;
            return;
        }
        (number == a ? valuesA : valuesB).insert(message.controlValue());
        expected = static_cast<int>(number == a ? b : a);
    }
    if (misses >= 11) {
        m_result.doublePrecision = 0;
        return;
    }
    m_result.channel = channel < 0 ? 255 : static_cast<std::uint8_t>(channel);
    if (valuesA.size() > valuesB.size()) {
        m_result.index = static_cast<std::uint8_t>(b);
        m_result.lsbIndex = static_cast<std::uint8_t>(a);
    } else {
        m_result.index = static_cast<std::uint8_t>(a);
        m_result.lsbIndex = static_cast<std::uint8_t>(b);
    }
    m_result.doublePrecision = 1;
}

void MidiLearn::analyzeCCInBufferEncoderType()
{
    int count = 0;
    int smallest = 127;
    int largest = 0;
    int largestDifference = 0;
    int previous = -1;
    for (const ulvoMidiMessage& message : m_buffer) {
        if (!isControlChange(message) || message.controlNumber() != m_result.index)
            continue;
        const int value = static_cast<int>(message.controlValue());
        if (!(m_result.doublePrecision && value == previous))
            ++count;
        smallest = std::min(smallest, value);
        largest = std::max(largest, value);
        if (previous >= 0)
            largestDifference = std::max(largestDifference, std::abs(value - previous));
        previous = value;
    }
    m_result.progress = static_cast<float>(count) / 50.0f;
    int type = -1;
    if (smallest != largest && count >= 11) {
        if (largest >= 121 && smallest > 0 && largestDifference >= 120)
            type = 0;
        else if (largest <= 69 && smallest > 0 && largestDifference >= 64)
            type = 1;
        else if (count >= 51 && ((smallest > 15 && largest <= 99) || largestDifference == 127))
            type = 2;
    }
    if (type >= 0)
        m_result.stage = Finished;
    if (m_result.stage == Finished)
        m_result.progress = 0.0f;
    m_result.encoderType = type;
    report();
}

QString MidiLearn::testMappingText(const LearnResult& result, const QString& devicePath)
{
    QStringList lines {
        QStringLiteral("import ulvoAssignments 1.0"),
        QStringLiteral("import InputAssignment 0.1"),
        QStringLiteral("import OutputAssignment 0.1"),
        QStringLiteral("import QtQuick 2.0"),
        QStringLiteral("MidiAssignment {"),
        QStringLiteral("property Item device: Item { property bool isInitializing: false; }"),
        QStringLiteral(" id: root"),
        QStringLiteral(" property real value: 0.0;"),
    };
    if (result.isNote) {
        lines << QStringLiteral("ValueNoteAssignment {") << QStringLiteral("note:%1").arg(result.index);
    } else {
        lines << QStringLiteral("ValueCCAssignment {") << QStringLiteral("cc:%1").arg(result.index);
        if (result.doublePrecision)
            lines << QStringLiteral("lsbcc:%1").arg(result.lsbIndex) << QStringLiteral("doublePrecision: true");
    }
    lines << QStringLiteral("valueTransform: ValueTransform {")
          << QStringLiteral("invert: Vantor.getProperty(\"%1/Learner/Invert\").translator.value")
                 .arg(Serializer::escapedForQmlString(devicePath))
          << QStringLiteral("}")
          << QStringLiteral("channel:%1").arg(result.channel > 15 ? -1 : static_cast<int>(result.channel));
    if (result.encoderAnalysis && result.encoderType != -1)
        lines << QStringLiteral("output: JogOutput {") << QStringLiteral("type: %1").arg(result.encoderType)
              << QStringLiteral("jogSensitivity: 0.5");
    else
        lines << QStringLiteral("output: ValueOutput {");
    lines << QStringLiteral("target: LocalTarget {") << QStringLiteral(" targetObject: root")
          << QStringLiteral(" targetProperty: \"value\"") << QStringLiteral("}") << QStringLiteral("}")
          << QStringLiteral("}") << QStringLiteral("}");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void MidiLearn::createTestAssignment()
{
    if ((!m_result.isNote && !m_result.isCC) || !m_testMappingEnabled)
        return;
    const QString text = testMappingText(m_result, m_devicePath);
    if (text == m_loadedText)
        return;
    if (!m_engine) {
        m_engine = QSharedPointer<QQmlEngine>::create();
        m_engine->moveToThread(thread());
        m_engine->addImportPath(QStringLiteral(":/ulvoAssignments/"));
        m_engine->rootContext()->setContextProperty(QStringLiteral("_deviceSoftId_"), 0);
        m_engine->rootContext()->setContextProperty(QStringLiteral("Vantor"), m_scriptRoot);
        m_mapping = std::make_unique<Qml::Object>(m_engine);
    }
    m_rootItem = nullptr;
    if (m_mapping->loadQml(text, true))
        m_rootItem = qobject_cast<MidiAssignmentItem*>(m_mapping->getObject(m_mapping->root()));
    m_loadedText = text;
}

void MidiLearn::restart()
{
    m_buffer.clear();
    m_result = LearnResult();
    report();
}

void MidiLearn::startAnalyzeEncoderType()
{
    m_result.stage = AnalyzeEncoder;
    m_result.encoderAnalysis = true;
    m_buffer.clear();
    report();
}

void MidiLearn::changeCurrentResult(LearnResult newResult)
{
    m_result = newResult;
    report();
}

} // namespace Midi
} // namespace ulvoAssignments
