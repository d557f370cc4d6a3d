#include "playback/mixer/blocks/channelrecorder.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/writewav.h"
#include "soundengine/framework/zqfile.h"
#include "soundengine/framework/soundenginelogging.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

// Single producer (the audio thread), single consumer (the writer). The fill
// is changed only by atomic adds and subtracts; positions wrap at the capacity.
struct ChannelRecorder::Ring {
    explicit Ring(std::size_t bytes)
        : data(bytes)
        , capacity(bytes)
    {
    }

    void push(const void* from, std::size_t bytes) noexcept
    {
        const auto* p = static_cast<const unsigned char*>(from);
        const std::size_t first = std::min(bytes, capacity - writePosition);
        std::memcpy(data.data() + writePosition, p, first);
        std::memcpy(data.data(), p + first, bytes - first);
        writePosition = (writePosition + bytes) % capacity;
    }
    void peek(void* to, std::size_t bytes) const noexcept
    {
        auto* p = static_cast<unsigned char*>(to);
        const std::size_t at = readPosition.load(std::memory_order_relaxed);
        const std::size_t first = std::min(bytes, capacity - at);
        std::memcpy(p, data.data() + at, first);
        std::memcpy(p + first, data.data(), bytes - first);
    }
    void pop(void* to, std::size_t bytes) noexcept
    {
        peek(to, bytes);
        readPosition.store(
            (readPosition.load(std::memory_order_relaxed) + bytes) % capacity, std::memory_order_release);
        fill.fetch_sub(bytes, std::memory_order_acq_rel);
    }

    std::vector<unsigned char> data;
    const std::size_t capacity;
    std::atomic<std::size_t> fill { 0 };
    std::size_t writePosition = 0;
    std::atomic<std::size_t> readPosition { 0 };
};

namespace
{

// Marks the audio thread inside a block for the control side's hand-over,
// and counts the block once it is left.
class BusyScope
{
public:
    BusyScope(std::atomic<bool>& flag, std::atomic<std::uint64_t>& blocks) noexcept
        : m_flag(flag)
        , m_blocks(blocks)
    {
        m_flag.store(true, std::memory_order_seq_cst);
    }
    ~BusyScope()
    {
        m_flag.store(false, std::memory_order_seq_cst);
        m_blocks.fetch_add(1, std::memory_order_seq_cst);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::atomic<bool>& m_flag;
    std::atomic<std::uint64_t>& m_blocks;
};

constexpr std::int64_t kWavHeaderBytes = 44;

bool usableRate(float rate) noexcept
{
    return std::isnormal(rate) && rate > 0.0f;
}

// Whether `path` lies inside `folder` (both absolute, compared lexically).
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    const std::filesystem::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && !relative.is_absolute();
}

} // namespace

ChannelRecorder::ChannelRecorder(StreamFileFactory streamFile)
    : ulvo::Thread(kWriterPriority, -1)
    , m_streamFile(std::move(streamFile))
    , m_fileSizeLimit(WriteWAV::kMaxFileBytes)
{
}

ChannelRecorder::~ChannelRecorder()
{
    (void)stopThread(-1);
    (void)closeOutputFile();
}

bool ChannelRecorder::startRecording(const QFileInfo& file)
{
    return startRecording(std::filesystem::path(file.absoluteFilePath().toStdString()));
}

bool ChannelRecorder::startRecording(const std::filesystem::path& file)
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (state() != Idle || !prepareRecording(file))
        return false;
    if (!startWriter()) {
        // Nothing was recorded: the file is closed empty and the recorder idle.
        if (!closeOutputFile())
            qCWarning(log_vantor_engine) << "The empty recording could not be closed";
        m_settled = setStateAndSettle(Idle);
        return false;
    }
    (void)setStateAndSettle(Recording);
    return true;
}

bool ChannelRecorder::startWriter()
{
    try {
        startThread();
    } catch (const std::exception& e) {
        qCWarning(log_vantor_engine) << "The recorder's writer could not start:" << e.what();
        return false;
    }
    return true;
}

bool ChannelRecorder::prepareRecording(const std::filesystem::path& file)
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (state() != Idle)
        return false;
    const std::filesystem::path path = resolve(file);
    if (path.empty())
        return false;
    const std::uint16_t generation = m_generation.load(std::memory_order_acquire);
    const float rate = rateOfGeneration(generation);
    if (!usableRate(rate)) {
        qCWarning(log_vantor_engine) << "The recorder has no stream rate yet; nothing is recorded";
        return false;
    }
    if (!openOutputFile(path, rate))
        return false;
    m_outputPath = path;
    m_fileGeneration = generation;
    // The audio thread is idle here (state 0) and has left every block that
    // could have seen the previous ring.
    const std::size_t bytes = static_cast<std::size_t>(static_cast<std::uint32_t>(rate)) * 32;
    m_ring.store(nullptr, std::memory_order_release);
    if (!m_settled && m_ringStorage)
        m_retiredRing = std::move(m_ringStorage);
    m_ringStorage = std::make_unique<Ring>(bytes);
    m_recordBuffer.assign(bytes, 0);
    m_framesRecorded.store(0, std::memory_order_relaxed);
    m_secondsRecorded.store(0.0, std::memory_order_relaxed);
    m_overflow.store(false, std::memory_order_release);
    m_overflowReported.store(false, std::memory_order_release);
    m_ring.store(m_ringStorage.get(), std::memory_order_release);
    (void)setStateAndSettle(Prepared);
    return true;
}

void ChannelRecorder::pauseRecording()
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (state() != Recording)
        return;
    (void)setStateAndSettle(Prepared);
    // The writer's last drain brings the sizes up to date.
    (void)stopThread(-1);
}

void ChannelRecorder::resumeRecording()
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (state() != Prepared || !m_file)
        return;
    // Without a writer the recording stays paused (a stop still completes
    // it), and says so.
    if (startWriter())
        (void)setStateAndSettle(Recording);
    else
        emit error(kWriteFailed);
}

void ChannelRecorder::stopRecording()
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (state() == Idle)
        return;
    (void)setStateAndSettle(Prepared);
    (void)stopThread(-1);
    // A writer that ended on an error left what it had not written: it goes
    // into the file now, so the recording keeps everything it accepted.
    const QString name = QString::fromStdString(currentFile().string());
    bool written = true;
    if (!writeRingBufferToFile()) {
        qCWarning(log_vantor_engine) << "The end of the recording could not be written to" << name;
        written = false;
    }
    if (!closeOutputFile()) {
        qCWarning(log_vantor_engine) << "The recording" << name << "could not be completed";
        written = false;
    }
    m_settled = setStateAndSettle(Idle);
    if (!written)
        emit error(kWriteFailed);
}

void ChannelRecorder::setRecordingsFolder(const std::filesystem::path& folder)
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_folder = folder.empty() ? folder : std::filesystem::absolute(folder).lexically_normal();
}

std::filesystem::path ChannelRecorder::recordingsFolder() const
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_folder;
}

std::filesystem::path ChannelRecorder::currentFile() const
{
    const std::lock_guard<std::mutex> lock(m_currentFileMutex);
    return m_currentFile;
}

float ChannelRecorder::secondsRecorded() const noexcept
{
    const double seconds = m_secondsRecorded.load(std::memory_order_relaxed);
    return std::isfinite(seconds) ? static_cast<float>(seconds) : 0.0f;
}

std::size_t ChannelRecorder::ringCapacity() const noexcept
{
    const Ring* ring = m_ring.load(std::memory_order_acquire);
    return ring ? ring->capacity : 0;
}

std::size_t ChannelRecorder::ringFill() const noexcept
{
    const Ring* ring = m_ring.load(std::memory_order_acquire);
    return ring ? ring->fill.load(std::memory_order_acquire) : 0;
}

void ChannelRecorder::setFileSizeLimit(std::int64_t bytes) noexcept
{
    // Below a header and one block every record would split into an empty file.
    m_fileSizeLimit.store(std::clamp<std::int64_t>(bytes, kMinFileBytes, WriteWAV::kMaxFileBytes));
}

void ChannelRecorder::setWriterPause(std::chrono::milliseconds pause) noexcept
{
    m_writerPause.store(std::clamp<long long>(pause.count(), 0, kMaxWriterPauseMs));
}

void ChannelRecorder::audio(
    unsigned int numIn, float** in, unsigned int, float**, unsigned int frames, long&, long offset) noexcept
{
    const BusyScope busy(m_audioBusy, m_audioBlocks);
    if (frames == 0 || numIn == 0 || !in || m_state.load(std::memory_order_seq_cst) != Recording
        || m_overflow.load(std::memory_order_acquire))
        return;
    Ring* const ring = m_ring.load(std::memory_order_acquire);
    const float rate = sampleRate();
    if (!ring || !usableRate(rate))
        return;
    constexpr unsigned int kChannels = 2;
    const std::size_t channelBytes = static_cast<std::size_t>(frames) * sizeof(float);
    const std::size_t needed = channelBytes * kChannels + kRecordHeaderBytes;
    if (ring->capacity - ring->fill.load(std::memory_order_acquire) < needed) {
        m_overflow.store(true, std::memory_order_release);
        return;
    }
    RecordHeader header;
    header.payloadBytes = static_cast<std::uint32_t>(channelBytes * kChannels);
    header.channels = kChannels;
    header.generation = m_generation.load(std::memory_order_acquire);
    ring->push(&header, sizeof(header));
    ring->fill.fetch_add(sizeof(header), std::memory_order_acq_rel);
    for (unsigned int c = 0; c < kChannels; ++c) {
        // A mono input is recorded on both sides.
        const float* from = in[std::min(c, numIn - 1)];
        ring->push(from + offset, channelBytes);
        ring->fill.fetch_add(channelBytes, std::memory_order_acq_rel);
    }
    m_framesRecorded.fetch_add(frames, std::memory_order_relaxed);
    m_secondsRecorded.store(m_secondsRecorded.load(std::memory_order_relaxed) + frames / static_cast<double>(rate),
        std::memory_order_relaxed);
}

bool ChannelRecorder::reset(qkStreamInfo* info)
{
    if (info)
        checkForSampleRateChange(info->getSampleRate());
    return Dsp::reset(info);
}

void ChannelRecorder::checkForSampleRateChange(float rate) noexcept
{
    const std::uint16_t generation = m_generation.load(std::memory_order_relaxed);
    if (m_rates[generation & 3u].load(std::memory_order_relaxed) == rate)
        return;
    const auto next = static_cast<std::uint16_t>(generation + 1);
    m_rates[next & 3u].store(rate, std::memory_order_relaxed);
    m_generation.store(next, std::memory_order_release);
}

float ChannelRecorder::rateOfGeneration(std::uint16_t generation) const noexcept
{
    return m_rates[generation & 3u].load(std::memory_order_relaxed);
}

std::filesystem::path ChannelRecorder::resolve(const std::filesystem::path& file) const
{
    std::filesystem::path path = file;
    if (path.is_relative())
        path = m_folder.empty() ? std::filesystem::absolute(path) : m_folder / path;
    path = path.lexically_normal();
    if (!m_folder.empty() && !isInside(path, m_folder)) {
        qCWarning(log_vantor_engine) << "A recording outside the recordings folder is refused:"
                                     << QString::fromStdString(path.string());
        return {};
    }
    if (!path.has_filename()) {
        qCWarning(log_vantor_engine) << "A recording needs a file name:" << QString::fromStdString(path.string());
        return {};
    }
    return path;
}

bool ChannelRecorder::openOutputFile(const std::filesystem::path& path, float rate)
{
    if (m_file)
        return false;
    std::unique_ptr<std::ofstream> stream;
    std::unique_ptr<ZqFile> file;
    if (m_streamFile) {
        stream = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
        if (stream->is_open())
            file = m_streamFile(stream.get());
    } else {
        file = ZqFile::open(path.c_str(), ZqFile::Write);
    }
    if (!file) {
        qCWarning(log_vantor_engine) << "Couldn't open outputfile !";
        return false;
    }
    auto wav = std::make_unique<WriteWAV>(file.get(), static_cast<int>(rate), 24, 2);
    wav->setMaxFileBytes(m_fileSizeLimit.load());
    if (!wav->isValid() || !wav->startDataSegment() || !file->flush()) {
        qCWarning(log_vantor_engine) << "Couldn't open outputfile !";
        wav.reset();
        return false;
    }
    m_stream = std::move(stream);
    m_file = std::move(file);
    m_wav = std::move(wav);
    const std::lock_guard<std::mutex> lock(m_currentFileMutex);
    m_currentFile = path;
    return true;
}

bool ChannelRecorder::closeOutputFile()
{
    if (!m_file)
        return true;
    bool ok = m_wav->updateDataSegment();
    ok = m_wav->finish() && ok;
    m_wav.reset();
    ok = m_file->flush() && ok;
    m_file.reset();
    if (m_stream) {
        m_stream->close();
        ok = !m_stream->fail() && ok;
        m_stream.reset();
    }
    return ok;
}

std::filesystem::path ChannelRecorder::nextSplitPath() const
{
    const std::filesystem::path folder = m_outputPath.parent_path();
    const std::string stem = m_outputPath.stem().string();
    const std::string extension = m_outputPath.extension().string();
    for (int n = 2; n <= kMaxSplitNumber; ++n) {
        std::filesystem::path candidate = folder / (stem + ".part" + std::to_string(n) + extension);
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::symlink_status(candidate, error);
        if (status.type() == std::filesystem::file_type::not_found)
            return candidate;
    }
    return {};
}

bool ChannelRecorder::splitTo(float rate, std::uint16_t generation)
{
    bool ok = closeOutputFile();
    const std::filesystem::path next = nextSplitPath();
    if (next.empty()) {
        qCWarning(log_vantor_engine) << "No free file name to continue the recording"
                                     << QString::fromStdString(m_outputPath.string()) << "in";
        return false;
    }
    if (!usableRate(rate) || !openOutputFile(next, rate))
        return false;
    m_fileGeneration = generation;
    emit recordSplit(QString::fromStdString(next.filename().string()));
    return ok;
}

bool ChannelRecorder::writeRecord(const RecordHeader& header, const float* samples)
{
    // The stream changed its rate: the file so far is complete at its own rate.
    if (header.generation != m_fileGeneration && !splitTo(rateOfGeneration(header.generation), header.generation))
        return false;
    if (!m_wav)
        return false;
    const int count = static_cast<int>(header.payloadBytes / sizeof(float));
    const std::int64_t position = m_file->getPosition();
    // A file holding no samples yet is never split off empty.
    if (position > kWavHeaderBytes && position + static_cast<std::int64_t>(count) * 3 > m_wav->maxFileBytes()
        && !splitTo(rateOfGeneration(m_fileGeneration), m_fileGeneration))
        return false;
    return m_wav->writeAndConvertToInterleaved24bitData(samples, count, header.channels);
}

bool ChannelRecorder::writeRingBufferToFile(bool paced)
{
    Ring* const ring = m_ring.load(std::memory_order_acquire);
    if (!ring || !m_wav)
        return true;
    while (const std::size_t fill = ring->fill.load(std::memory_order_acquire)) {
        RecordHeader header;
        if (fill <= kRecordHeaderBytes) {
            std::this_thread::yield();
            continue;
        }
        ring->peek(&header, sizeof(header));
        const std::size_t total = kRecordHeaderBytes + header.payloadBytes;
        if (header.channels == 0 || total > ring->capacity
            || header.payloadBytes % (sizeof(float) * header.channels) != 0) {
            qCWarning(log_vantor_engine) << "The recorder's buffer holds a broken record";
            return false;
        }
        // A record the audio thread is still copying in.
        if (fill < total) {
            std::this_thread::yield();
            continue;
        }
        ring->pop(m_recordBuffer.data(), total);
        std::memcpy(&header, m_recordBuffer.data(), sizeof(header));
        const auto* samples = reinterpret_cast<const float*>(m_recordBuffer.data() + kRecordHeaderBytes);
        if (!writeRecord(header, samples))
            return false;
        if (const long long pause = m_writerPause.load(std::memory_order_relaxed); paced && pause > 0)
            (void)sleepUnlessStopped(static_cast<int>(pause));
    }
    if (!m_wav->updateDataSegment() || !m_file->flush()) {
        (void)closeOutputFile();
        return false;
    }
    return true;
}

void ChannelRecorder::reportOverflow()
{
    if (!m_overflowReported.exchange(true, std::memory_order_acq_rel))
        emit error(kOverflow);
}

void ChannelRecorder::run()
{
    ulvo::Thread::setCurrentThreadName("Recorder");
    if (overflowed()) {
        reportOverflow();
        return;
    }
    while (m_stallUntilOverflow.load() && !overflowed() && !threadShouldStop())
        (void)sleepUnlessStopped(1);
    for (;;) {
        if (!writeRingBufferToFile(true)) {
            emit error(kWriteFailed);
            return;
        }
        if (ringFill() == 0) {
            (void)sleepUnlessStopped(kWriterSleepMs);
            if (threadShouldStop()) {
                (void)writeRingBufferToFile();
                // A stop does not hide that blocks were lost.
                if (overflowed())
                    reportOverflow();
                return;
            }
        }
        if (overflowed()) {
            reportOverflow();
            return;
        }
    }
}

bool ChannelRecorder::setStateAndSettle(State state)
{
    m_state.store(state, std::memory_order_seq_cst);
    // A block that began before the store has ended once the count moves; one
    // that begins after it sees the new state.
    const std::uint64_t blocks = m_audioBlocks.load(std::memory_order_seq_cst);
    const auto until = std::chrono::steady_clock::now() + kSettleLimit;
    for (int round = 0;
         m_audioBusy.load(std::memory_order_seq_cst) && m_audioBlocks.load(std::memory_order_seq_cst) == blocks;
         ++round) {
        if (std::chrono::steady_clock::now() > until) {
            qCWarning(log_vantor_engine) << "The audio thread did not leave its block; the recorder keeps its ring";
            return false;
        }
        if (round < 100)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
