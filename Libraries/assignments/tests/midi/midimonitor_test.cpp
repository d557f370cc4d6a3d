// The MIDI monitor's lines and the recorder: a recording's file format, its
// playback with the recorded gaps in an endless loop, a stop that does not
// wait for the next record, and files that are refused or hold nothing.
#include "assignments/midilog.h"
#include "assignments/recordandplayback.h"

#include "testsupport/tempfolder.h"
#include "testsupport/wakenoise.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace midimonitortest
{

using ulvoAssignments::Midi::MidiLog;
using ulvoAssignments::Midi::MidiLogListener;
using ulvoAssignments::Midi::RecordAndPlayback;
using Clock = std::chrono::steady_clock;

namespace
{

ulvoMidiMessage bytes(std::initializer_list<std::uint8_t> list)
{
    const std::vector<std::uint8_t> data(list);
    return ulvoMidiMessage(data.data(), static_cast<std::uint32_t>(data.size()), 0.0);
}

struct Changes : MidiLogListener {
    int count = 0;
    void onMidiLogChanged() override { ++count; }
};

// The played-back messages with their arrival times.
class Received : public ulvoDeviceCallback
{
public:
    void audio(ulvoAudioDevice*, int, float**, int, float**, int) override { }
    void midi(ulvoMidiInDevice*, int count, ulvoMidiMessage* messages) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < count; ++i)
            m_arrivals.push_back({ messages[i], Clock::now() });
        m_changed.notify_all();
    }
    // Waits until `count` messages arrived; false after `timeout`.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_arrivals.size() >= count; });
    }
    std::vector<std::pair<ulvoMidiMessage, Clock::time_point>> arrivals()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrivals;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<ulvoMidiMessage, Clock::time_point>> m_arrivals;
};

QByteArray record(qint64 time, const QByteArray& message)
{
    QByteArray out;
    for (int shift = 56; shift >= 0; shift -= 8)
        out += static_cast<char>((time >> shift) & 0xFF);
    const auto length = static_cast<quint32>(message.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((length >> shift) & 0xFF);
    return out + message;
}

long long millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

} // namespace

TEST(MidiMonitor, FormatsEachKindOfMessageAndKeepsTheLastFifty)
{
    struct Case {
        ulvoMidiMessage message;
        const char* line;
    };
    const Case cases[] = {
        { bytes({ 0x91, 60, 100 }), "Note-On:\t1\t60\t100" },
        { bytes({ 0x91, 60, 0 }), "Note-Off:\t1\t60" },
        { bytes({ 0x82, 61, 5 }), "Note-Off:\t2\t61" },
        { bytes({ 0xB0, 7, 64 }), "CC:\t0\t7\t64" },
        { bytes({ 0xB3, 1, 127 }), "CC:\t3\t1\t127" },
        { bytes({ 0xE0, 127, 127 }), "Pitch-Bend:\t0\t1" },
        { bytes({ 0xE5, 0, 64 }), "Pitch-Bend:\t5\t0.500031" },
        { bytes({ 0xF8 }), "MidiClock:\t8" },
        { bytes({ 0xFA }), "MidiStart:\t10" },
        { bytes({ 0xFB }), "MidiContinue:\t11" },
        { bytes({ 0xFC }), "MidiStop:\t12" },
        { bytes({ 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }), "SysEx:\t0\t0xf0 0x7e 0x7f 0x06 0x01 0xf7 " },
        { bytes({ 0xF2, 1, 2 }), "System Message:\t2\t0xf2 0x01 0x02 " },
        { bytes({ 0xA4, 60, 30 }), "After touch:\t4\t60\t30" },
        { bytes({ 0xC0, 5 }), "" },
        { bytes({ 0xD0, 5 }), "" },
        { bytes({ 0x90 }), "Note-Off:\t0\t0" },
        { ulvoMidiMessage(), "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MidiLog::lineFor(c.message), QString::fromUtf8(c.line)) << c.line;

    Changes changes;
    MidiLog log(&changes);
    log.clear();
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(log.getLog(), "");
    for (int i = 0; i < 51; ++i)
        log.midi(ulvoMidiMessage::createControlChange(0, static_cast<std::uint8_t>(i), 1));
    const QStringList lines = log.getLog().split('\n');
    ASSERT_EQ(lines.size(), 51); // 50 lines, each ended by a line feed
    EXPECT_EQ(lines.first(), "CC:\t0\t1\t1");
    EXPECT_EQ(changes.count, 52);
}

TEST(MidiRecorder, RecordsInTheFileFormatAndKeepsOutOfTheSharedTempFolder)
{
    const QString path = RecordAndPlayback::defaultPath();
    EXPECT_NE(path, "/tmp/midi.rec");
    EXPECT_TRUE(path.startsWith(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)))
        << path.toStdString();
    EXPECT_TRUE(path.endsWith("/midi.rec"));

    testsupport::TempFolder folder;
    Received received;
    RecordAndPlayback recorder(folder.file("midi.rec"), &received);
    const ulvoMidiMessage messages[] = { bytes({ 0x90, 60, 100 }), bytes({ 0xF0, 1, 2, 0xF7 }) };
    recorder.record(2, messages); // stopped: nothing written
    recorder.startRecording();
    ASSERT_EQ(recorder.state(), RecordAndPlayback::Recording);
    recorder.startPlayback(); // ignored while recording
    EXPECT_EQ(recorder.state(), RecordAndPlayback::Recording);
    recorder.record(2, messages);
    recorder.stop();
    recorder.record(2, messages); // stopped again: nothing written
    QFile file(folder.file("midi.rec"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    ASSERT_EQ(data.size(), 12 + 3 + 12 + 4);
    EXPECT_EQ(data.mid(8, 4), QByteArray::fromHex("00000003"));
    EXPECT_EQ(data.mid(12, 3), QByteArray::fromHex("903c64"));
    EXPECT_EQ(data.mid(23, 8), QByteArray::fromHex("00000004f00102f7"));
    EXPECT_EQ(data.left(4), QByteArray(4, '\0')); // milliseconds since the start

    // A link at the recording's place is not followed.
    const QString target = folder.file("victim");
    folder.write("victim", "keep");
    ASSERT_TRUE(QFile::link(target, folder.file("link.rec")));
    RecordAndPlayback linked(folder.file("link.rec"), &received);
    linked.startRecording();
    EXPECT_EQ(linked.state(), RecordAndPlayback::Stopped);
    linked.startPlayback();
    EXPECT_EQ(linked.state(), RecordAndPlayback::Stopped);
    QFile victim(target);
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), "keep");
}

TEST(MidiRecorder, PlaysBackWithTheRecordedGapsInALoop)
{
    testsupport::TempFolder folder;
    folder.write("midi.rec",
        record(0, QByteArray::fromHex("903c64")) + record(40, QByteArray::fromHex("803c00"))
            + record(80, QByteArray::fromHex("b00740")));
    Received received;
    RecordAndPlayback recorder(folder.file("midi.rec"), &received);
    testsupport::WakeNoise noise;
    recorder.startPlayback();
    ASSERT_EQ(recorder.state(), RecordAndPlayback::Playing);
    ASSERT_TRUE(received.waitFor(9));
    recorder.stop();
    const long long machineLate = std::chrono::duration_cast<std::chrono::milliseconds>(noise.stop()).count();
    const auto arrivals = received.arrivals();
    const ulvoMidiMessage expected[] = { bytes({ 0x90, 60, 100 }), bytes({ 0x80, 60, 0 }), bytes({ 0xB0, 7, 64 }) };
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(arrivals[i].first, expected[i % 3]) << i;
    // Each pass is timed from its own start: a message never comes early,
    // and in the best of three passes it comes within 5 ms of its time, plus
    // however late the machine woke a sleeping thread meanwhile (a loaded
    // machine wakes the player late now and then). A pass's first message is
    // the mark, so one that came late makes the next ones look early by as
    // much: the machine's lateness counts that way too.
    const long long times[] = { 0, 40, 80 };
    for (std::size_t record = 1; record < 3; ++record) {
        long long best = 1 << 20;
        for (std::size_t pass = 0; pass < 3; ++pass) {
            const long long late
                = millisecondsBetween(arrivals[pass * 3].second, arrivals[pass * 3 + record].second) - times[record];
            EXPECT_GE(late, -1 - machineLate) << "record " << record << " pass " << pass;
            best = std::min(best, late);
        }
        EXPECT_LE(best, 5 + machineLate) << "record " << record;
    }
    // The next pass starts right after the last record.
    EXPECT_LE(millisecondsBetween(arrivals[2].second, arrivals[3].second), 20 + machineLate);
}

TEST(MidiRecorder, StopDoesNotWaitForTheNextRecordAndBadFilesPlayNothing)
{
    testsupport::TempFolder folder;
    folder.write("gap.rec", record(0, QByteArray::fromHex("903c64")) + record(60000, QByteArray::fromHex("803c00")));
    Received received;
    RecordAndPlayback recorder(folder.file("gap.rec"), &received);
    // Each stop is bounded far below the 60 s to the next record, plus
    // however late the machine woke a sleeping thread meanwhile (the player
    // must wake to end).
    testsupport::WakeNoise noise;
    std::vector<std::pair<std::string, long long>> stops;
    recorder.startPlayback();
    ASSERT_TRUE(received.waitFor(1));
    const auto before = Clock::now();
    recorder.stop();
    stops.emplace_back("gap.rec", millisecondsBetween(before, Clock::now()));
    EXPECT_EQ(recorder.state(), RecordAndPlayback::Stopped);

    // An empty file, a record cut short and one above the cap send nothing;
    // the playback waits instead of spinning and still stops at once.
    const QByteArray huge = record(0, QByteArray()).left(8) + QByteArray::fromHex("00100000") + QByteArray(16, 'x');
    folder.write("empty.rec", "");
    folder.write("short.rec", record(0, QByteArray::fromHex("903c64")).left(13));
    folder.write("huge.rec", huge);
    for (const char* name : { "empty.rec", "short.rec", "huge.rec" }) {
        Received none;
        RecordAndPlayback bad(folder.file(name), &none);
        bad.startPlayback();
        EXPECT_EQ(bad.state(), RecordAndPlayback::Playing) << name;
        EXPECT_FALSE(none.waitFor(1, std::chrono::milliseconds(50))) << name;
        const auto stopAt = Clock::now();
        bad.stop();
        stops.emplace_back(name, millisecondsBetween(stopAt, Clock::now()));
    }
    const long long machineLate = std::chrono::duration_cast<std::chrono::milliseconds>(noise.stop()).count();
    for (const auto& [name, took] : stops)
        EXPECT_LT(took, 100 + machineLate) << name;
    // A missing file leaves the recorder stopped.
    RecordAndPlayback missing(folder.file("none.rec"), &received);
    missing.startPlayback();
    EXPECT_EQ(missing.state(), RecordAndPlayback::Stopped);
}

} // namespace midimonitortest
