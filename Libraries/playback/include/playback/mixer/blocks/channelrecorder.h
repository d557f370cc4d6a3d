#pragma once
// Records the mix of the channel it sits in (the main output) into a WAV file:
// stereo, 24-bit PCM, at the engine's rate. The audio thread only copies each
// block into a ring of four seconds; a writer thread of its own drains it
// into the file. Near the WAV size limit, and when the stream's rate changes,
// the recording continues in the next free "<stem>.partN<ext>" beside the
// first file (set.wav, set.part2.wav, set.part3.wav, ...).
//
// The recorder owns the file's output stream; the WAV writer writes through
// the file that the program makes over it (handed in at construction).
// Without one, the writer opens the engine's own file on the path.
//
// Start, pause, resume and stop run on the control's thread. The audio thread
// reads the state and the ring through atomics and never waits: the ring is
// replaced or freed only after the audio thread has left the block it may
// have been reading it in. Signals come from the writer thread: error(0) when
// the ring overflowed (the drive is too slow), error(1) when writing failed,
// recordSplit(name) when the recording went on in a new file.

#include "playback/dsp/dsp.h"

#include "ulvo/thread.h"

#include <QFileInfo>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class WriteWAV;
class ZqFile;

class ChannelRecorder : public QObject, public ulvo::Dsp, public ulvo::Thread
{
    Q_OBJECT

public:
    enum State : std::uint8_t { Idle = 0, Prepared = 1, Recording = 2 };
    enum ErrorCode : int { kOverflow = 0, kWriteFailed = 1 };
    static constexpr std::uint32_t kRecordMarker = 0xFFDDFFAA;
    static constexpr std::size_t kRecordHeaderBytes = 12;
    static constexpr int kWriterPriority = 5; // nice 0
    static constexpr int kWriterSleepMs = 100;
    static constexpr int kMaxSplitNumber = 100000;
    // The smallest file size limit: the header and the largest block the
    // engine renders (8192 stereo 24-bit frames).
    static constexpr std::int64_t kMinFileBytes = 44 + 8192 * 2 * 3;
    // The longest writer pause a test may set.
    static constexpr int kMaxWriterPauseMs = 100;
    // How long the control side waits for the audio thread to leave a block.
    static constexpr std::chrono::seconds kSettleLimit { 60 };

    // Makes the file the WAV writer writes through over the recorder's open stream (not owned by the file).
    using StreamFileFactory = std::function<std::unique_ptr<ZqFile>(std::ofstream* stream)>;

    explicit ChannelRecorder(StreamFileFactory streamFile = {});
    ~ChannelRecorder() override;

    // Opens the file and starts the writer; only when idle. A relative path is
    // taken inside the recordings folder; with a folder set, a path outside it
    // is refused.
    [[nodiscard]] bool startRecording(const std::filesystem::path& file);
    [[nodiscard]] bool startRecording(const QFileInfo& file);
    // Opens the file without starting the writer (the paused state).
    [[nodiscard]] bool prepareRecording(const std::filesystem::path& file);
    void pauseRecording();
    void resumeRecording();
    // Drains what is left, closes the file with its sizes and returns to idle.
    void stopRecording();

    void setRecordingsFolder(const std::filesystem::path& folder);
    std::filesystem::path recordingsFolder() const;
    // The file being written (empty when none).
    std::filesystem::path currentFile() const;
    // Whether the writer writes through a file over the recorder's own stream.
    bool writesThroughStream() const noexcept { return static_cast<bool>(m_streamFile); }

    State state() const noexcept { return m_state.load(std::memory_order_acquire); }
    bool overflowed() const noexcept { return m_overflow.load(std::memory_order_acquire); }
    // Any thread: whether the writer's body still runs. False once it ended
    // (on a stop, an overflow or a failed write), also before it is joined.
    bool isWriting() const noexcept { return ulvo::Thread::state() == ulvo::Thread::Running; }
    // Any thread: the frames accepted and their duration at the rates they had.
    std::uint64_t framesRecorded() const noexcept { return m_framesRecorded.load(std::memory_order_relaxed); }
    float secondsRecorded() const noexcept;
    // The ring's size and how much of it waits for the writer (0 without
    // one). The control's thread (or the writer) only: the control's thread
    // replaces the ring.
    std::size_t ringCapacity() const noexcept;
    std::size_t ringFill() const noexcept;

    // The largest file written before a split (kMinFileBytes to the WAV limit).
    void setFileSizeLimit(std::int64_t bytes) noexcept;
    // A pause of the writer after each record it writes (at most
    // kMaxWriterPauseMs; none once a stop is asked): stands in for a slow drive.
    void setWriterPause(std::chrono::milliseconds pause) noexcept;
    // While set, the writer writes nothing until the ring overflowed: stands
    // in for a drive that stalls.
    void setWriterStalledUntilOverflow(bool stalled) noexcept { m_stallUntilOverflow.store(stalled); }

    // Rendering thread. The signal passes on unchanged.
    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() final { }
    bool hasIdleWork() const noexcept final { return false; }
    void resync(long, double) override { }
    // While recording, silence is recorded too, so the block is not skipped.
    bool isSilentOnSilence() const noexcept override { return state() != Recording; }
    // Takes note of a new rate; the writer closes the file and continues in the next one at that rate.
    bool reset(qkStreamInfo* info) override;

signals:
    void recordSplit(const QString& fileName);
    void error(int code);

protected:
    void run() override;

private:
    struct Ring;
    // The block's first bytes in the ring; bytes 10-11 carry the rate generation.
    struct RecordHeader {
        std::uint32_t marker = kRecordMarker;
        std::uint32_t payloadBytes = 0;
        std::uint16_t channels = 0;
        std::uint16_t generation = 0;
    };
    static_assert(sizeof(RecordHeader) == kRecordHeaderBytes);

    void checkForSampleRateChange(float rate) noexcept;
    float rateOfGeneration(std::uint16_t generation) const noexcept;
    std::filesystem::path resolve(const std::filesystem::path& file) const;
    [[nodiscard]] bool openOutputFile(const std::filesystem::path& path, float rate);
    [[nodiscard]] bool closeOutputFile();
    std::filesystem::path nextSplitPath() const;
    [[nodiscard]] bool splitTo(float rate, std::uint16_t generation);
    // Writer thread (or the control's, with the writer stopped); only the
    // writer's own drains pause.
    [[nodiscard]] bool writeRingBufferToFile(bool paced = false);
    void reportOverflow();
    // Starts the writer; false (with a warning) when no thread could be made.
    [[nodiscard]] bool startWriter();
    [[nodiscard]] bool writeRecord(const RecordHeader& header, const float* samples);
    // Sets the state and waits until the audio thread is outside any block
    // that may have read the previous one; false (with a warning) when it
    // stayed in its block past kSettleLimit.
    bool setStateAndSettle(State state);

    mutable std::recursive_mutex m_mutex;
    std::atomic<State> m_state { Idle };
    std::atomic<bool> m_overflow { false };
    std::atomic<bool> m_audioBusy { false };
    // Counts the blocks the audio thread left.
    std::atomic<std::uint64_t> m_audioBlocks { 0 };
    std::atomic<bool> m_overflowReported { false };
    std::atomic<bool> m_stallUntilOverflow { false };
    std::atomic<Ring*> m_ring { nullptr };
    std::unique_ptr<Ring> m_ringStorage;
    // A ring the audio thread may not have left (a settle that timed out):
    // kept, never freed under it.
    std::unique_ptr<Ring> m_retiredRing;
    bool m_settled = true;
    std::vector<unsigned char> m_recordBuffer;
    std::filesystem::path m_outputPath;
    // Set by the writer on a split too, so it has a lock of its own.
    mutable std::mutex m_currentFileMutex;
    std::filesystem::path m_currentFile;
    std::filesystem::path m_folder;
    const StreamFileFactory m_streamFile;
    std::unique_ptr<std::ofstream> m_stream;
    std::unique_ptr<ZqFile> m_file;
    std::unique_ptr<WriteWAV> m_wav;
    std::uint16_t m_fileGeneration = 0;
    std::atomic<std::int64_t> m_fileSizeLimit;
    std::atomic<long long> m_writerPause { 0 };

    std::atomic<std::uint64_t> m_framesRecorded { 0 };
    std::atomic<double> m_secondsRecorded { 0.0 };
    // The stream's rates by generation (a reset with a new rate starts the next).
    std::atomic<std::uint16_t> m_generation { 0 };
    std::array<std::atomic<float>, 4> m_rates {};
};
