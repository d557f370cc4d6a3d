#pragma once
// The MIDI recorder of one device adapter. While recording, every incoming
// message is appended to the recording file with its time; playback reads
// the file on a thread of its own and hands the messages, with their
// recorded timing and in an endless loop, back to the callback (the adapter)
// as if the device had sent them.
//
// The file: one record per message, no header: the time in milliseconds
// since the recording started (signed 64-bit, big-endian), the number of
// bytes (unsigned 32-bit, big-endian), the bytes. It is opened without
// following a symbolic link; playback refuses records of more than
// kMaxRecordBytes, waits on a pass that found no record instead of spinning,
// and `stop` wakes a playback that waits for its next record's time.

#include "devices/ulvodevice.h"
#include "devices/ulvomidimessage.h"

#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ulvoAssignments
{
namespace Midi
{

class RecordAndPlayback : public QThread
{
    Q_OBJECT
public:
    enum State : int { Stopped = 0, Recording = 1, Playing = 2 };
    static constexpr std::uint32_t kMaxRecordBytes = 64u * 1024u;
    // How long playback waits after a pass that found no record.
    static constexpr int kIdleWaitMs = 10;

    // "midi.rec" in the user's private runtime folder ($XDG_RUNTIME_DIR).
    static QString defaultPath();

    RecordAndPlayback(QString path, ulvoDeviceCallback* callback);
    ~RecordAndPlayback() override;

    // On the thread that delivers MIDI input: appends the messages while
    // recording, else does nothing.
    void record(int count, const ulvoMidiMessage* messages);
    // From the stopped state only (a request in another state is ignored).
    void startRecording();
    void startPlayback();
    // Ends recording or playback (playback's thread joined at once) and
    // closes the file.
    void stop();

    State state() const { return static_cast<State>(m_state.load(std::memory_order_acquire)); }
    const QString& path() const { return m_path; }

protected:
    void run() override;

private:
    void stopLocked();
    void closeFile();
    // Waits up to `ms`, returning early when playback is stopped.
    void waitFor(qint64 ms);
    // The next record into `message` and `time`; false at the end of the
    // file, on a record cut short or one above kMaxRecordBytes.
    bool readRecord(ulvoMidiMessage& message, qint64& time);

    const QString m_path;
    ulvoDeviceCallback* const m_callback;
    std::atomic<int> m_state { Stopped };
    QElapsedTimer m_timer;
    // Serialises the mode changes.
    std::mutex m_mutex;
    // Orders a recording's writes against the close of the file.
    std::mutex m_fileMutex;
    int m_fd = -1;
    bool m_warnedOversize = false;
    // Playback's wait, woken by stop.
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
};

} // namespace Midi
} // namespace ulvoAssignments
