#pragma once
// MIDI learn on a device's MIDI thread: while learning, the thread hands
// every message of the device to the learner, which keeps the latest ones,
// classifies them (note or control change, channel, number, velocity,
// aftertouch, 14-bit controller pairs and, on request, the kind of relative
// encoder), composes a small test mapping for the control found and runs each
// further message through it, so that the interface can show the value the
// control would give. Every analysis is reported as a LearnResult through
// newAnalysis.
//
// The buffer holds at most kMaxBufferedMessages (the early stages trim it to
// 50 themselves); the filter and the advanced flag are atomic because the
// main thread sets them directly.

#include "devices/ulvomidimessage.h"

#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>

class QQmlEngine;

namespace ulvoAssignments
{
namespace Qml
{
class Object;
}
namespace Midi
{

class MidiAssignmentItem;
class ScriptRoot;

// One learn report, a plain value copied whole between the threads.
struct LearnResult {
    static constexpr std::size_t kNameBytes = 32;

    LearnResult()
        : isNote(0)
        , hasVelocity(0)
        , hasAftertouch(0)
        , isCC(0)
        , doublePrecision(0)
    {
    }

    std::uint8_t isNote : 1;
    std::uint8_t hasVelocity : 1;
    std::uint8_t hasAftertouch : 1;
    std::uint8_t isCC : 1;
    std::uint8_t doublePrecision : 1;
    bool invert = false;
    // 255 for a 14-bit pair accepted without one matched pair.
    std::uint8_t channel = 0;
    std::uint8_t index = 0;
    std::uint8_t lsbIndex = 0;
    std::int32_t stage = 0;
    // Counted messages of the encoder analysis divided by 50.
    float progress = 0.0f;
    float simulatedValue = 0.0f;
    // -1 none, else the JogOutput type 0, 1 or 2.
    std::int32_t encoderType = 0;
    bool encoderAnalysis = false;
    // UTF-8, zero-terminated.
    char controlMainType[kNameBytes] = {};
    char controlSubType[kNameBytes] = {};
};

class MidiLearn : public QObject
{
    Q_OBJECT
public:
    enum Stage { UnAnalyzed = 0, Start = 1, IsNote = 2, IsCC = 3, Analyzed = 4, AnalyzeEncoder = 5, Finished = 6 };
    Q_ENUM(Stage)

    static constexpr std::size_t kAnalysedMessages = 50;
    static constexpr std::size_t kMaxBufferedMessages = 1000;
    static constexpr int kFilterNotes = 0x90;

    MidiLearn(const QString& devicePath, ScriptRoot* scriptRoot);
    ~MidiLearn() override;

    void init();
    // One incoming message (the MIDI thread, while learning).
    void midi(const ulvoMidiMessage& message);
    // Any thread: 0 all, 144 notes (on and off), else one status type.
    void setFilter(int filter) { m_filter.store(filter, std::memory_order_relaxed); }
    int filter() const { return m_filter.load(std::memory_order_relaxed); }
    void setAdvancedLearnMode(bool on) { m_advanced.store(on, std::memory_order_relaxed); }
    bool advancedLearnMode() const { return m_advanced.load(std::memory_order_relaxed); }

    // Off: the analysis alone, without the test mapping (the fuzz target).
    void setTestMappingEnabled(bool enabled) { m_testMappingEnabled = enabled; }
    const LearnResult& result() const { return m_result; }
    std::size_t bufferedMessages() const { return m_buffer.size(); }
    // The test mapping's text as last composed and loaded.
    const QString& testMapping() const { return m_loadedText; }
    // The test mapping's text for a result (for a device at `devicePath`).
    static QString testMappingText(const LearnResult& result, const QString& devicePath);

    void analyzeBuffer();
    void analyzeNoteInBuffer();
    void analyzeCCInBuffer();
    void analyzeSingleCCBuffer(std::set<unsigned char>& numbers);
    void analyzeDoubleCCBuffer(std::set<unsigned char>& numbers);
    void analyzeCCInBufferEncoderType();
    void createTestAssignment();

public slots:
    void restart();
    void startAnalyzeEncoderType();
    void changeCurrentResult(ulvoAssignments::Midi::LearnResult newResult);

signals:
    void newAnalysis(ulvoAssignments::Midi::LearnResult result);

private:
    bool passes(const ulvoMidiMessage& message) const;
    void report() { emit newAnalysis(m_result); }

    const QString m_devicePath;
    ScriptRoot* const m_scriptRoot;
    std::deque<ulvoMidiMessage> m_buffer;
    LearnResult m_result;
    std::atomic<int> m_filter { 0 };
    std::atomic<bool> m_advanced { false };
    QSharedPointer<QQmlEngine> m_engine;
    std::unique_ptr<Qml::Object> m_mapping;
    MidiAssignmentItem* m_rootItem = nullptr;
    QString m_loadedText;
    bool m_testMappingEnabled = true;
};

} // namespace Midi
} // namespace ulvoAssignments

Q_DECLARE_METATYPE(ulvoAssignments::Midi::LearnResult)
