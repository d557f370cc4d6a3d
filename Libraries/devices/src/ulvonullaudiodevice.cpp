#include "devices/ulvonullaudiodevice.h"

#include "devices/audioformats.h"
#include "devices/devicelogging.h"
#include "devices/linux/audiothreadpriority.h"

#include "ulvo/thread.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <time.h>

namespace
{

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;

const std::vector<unsigned> kNullSampleRates { 44100, 48000, 96000 };

std::int64_t toNanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

timespec toTimespec(std::int64_t nanoseconds)
{
    timespec time {};
    time.tv_sec = static_cast<time_t>(nanoseconds / kNanosecondsPerSecond);
    time.tv_nsec = static_cast<long>(nanoseconds % kNanosecondsPerSecond);
    return time;
}

// The time of `blocks` blocks of `frames` frames at `rate`, without overflow
// over days of blocks and without drift.
std::int64_t blocksDuration(std::uint64_t blocks, unsigned frames, unsigned rate)
{
    const std::uint64_t totalFrames = blocks * frames;
    return static_cast<std::int64_t>((totalFrames / rate) * kNanosecondsPerSecond
        + (totalFrames % rate) * static_cast<std::uint64_t>(kNanosecondsPerSecond) / rate);
}

void makeBuffers(int count, int frames, std::vector<std::vector<float>>& buffers, std::vector<float*>& pointers)
{
    buffers.assign(static_cast<std::size_t>(std::max(count, 0)), std::vector<float>(static_cast<std::size_t>(frames)));
    pointers.clear();
    for (std::vector<float>& buffer : buffers)
        pointers.push_back(buffer.data());
}

} // namespace

ulvoNullAudioDevice::ulvoNullAudioDevice(std::string name, int outputChannels, int inputChannels, bool offline)
    : m_name(std::move(name))
    , m_outputChannels(std::clamp(outputChannels, 0, ulvoAudio::kMaxChannels))
    , m_inputChannels(std::clamp(inputChannels, 0, ulvoAudio::kMaxChannels))
    , m_offline(offline)
{
    setDeviceInfo("SUBSYSTEM", std::string("Null"));
}

ulvoNullAudioDevice::~ulvoNullAudioDevice()
{
    stop();
}

std::vector<unsigned> ulvoNullAudioDevice::supportedSampleRates() const
{
    return kNullSampleRates;
}

std::vector<unsigned> ulvoNullAudioDevice::supportedBufferSizes() const
{
    unsigned largest = 0;
    return ulvoAudio::bufferSizesFromRange(ulvoAudio::kSmallestBufferSize, ulvoAudio::kLargestBufferSize, largest);
}

bool ulvoNullAudioDevice::setSampleRate(unsigned rate)
{
    if (!ulvoAudio::contains(supportedSampleRates(), rate)) {
        ULVO_AUDIO_WARNING("NullAudio") << "FAILED to set samplerate for device: " << QString::fromStdString(m_name);
        return false;
    }
    return changeFormat(rate, bufferSize());
}

bool ulvoNullAudioDevice::setBufferSize(unsigned frames)
{
    if (!ulvoAudio::contains(supportedBufferSizes(), frames)) {
        ULVO_AUDIO_WARNING("NullAudio") << "FAILED to set buffer size for device: " << QString::fromStdString(m_name);
        return false;
    }
    return changeFormat(sampleRate(), frames);
}

bool ulvoNullAudioDevice::changeFormat(unsigned rate, unsigned frames)
{
    if (rate == sampleRate() && frames == bufferSize())
        return true;
    const bool changed = reconfigure([&] {
        m_sampleRate.store(rate, std::memory_order_relaxed);
        m_bufferSize.store(frames, std::memory_order_relaxed);
        return true;
    });
    if (changed)
        notifyObservers(kDeviceFormatChanged);
    return changed;
}

void ulvoNullAudioDevice::setCallback(ulvoDeviceCallback* callback)
{
    m_callback.store(callback, std::memory_order_release);
}

bool ulvoNullAudioDevice::start()
{
    stop();
    const std::lock_guard<std::mutex> lock(m_control);
    if (!callback())
        return false;
    // Everything the cycle touches is made here, so it never allocates.
    m_frames = static_cast<int>(bufferSize());
    m_rate = sampleRate();
    makeBuffers(m_outputChannels, m_frames, m_outputs, m_outputPointers);
    makeBuffers(m_inputChannels, m_frames, m_inputs, m_inputPointers);
    m_capture.assign(m_captureFrames > 0 ? static_cast<std::size_t>(m_outputChannels) : 0,
        std::vector<float>(m_captureFrames, 0.0f));
    m_captured.store(0, std::memory_order_relaxed);
    m_stopRequested.store(false, std::memory_order_release);
    m_running.store(true, std::memory_order_release);
    if (m_offline)
        return true;
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        m_running.store(false, std::memory_order_release);
        ULVO_AUDIO_WARNING("NullAudio") << "FAILED to start device: " << QString::fromStdString(m_name) << " ("
                                        << error.what() << ")";
        return false;
    }
    return true;
}

void ulvoNullAudioDevice::stop()
{
    const std::lock_guard<std::mutex> lock(m_control);
    m_stopRequested.store(true, std::memory_order_release);
    if (m_thread.joinable())
        m_thread.join();
    m_running.store(false, std::memory_order_release);
}

bool ulvoNullAudioDevice::renderOffline(int blocks)
{
    if (!m_offline || !isRunning())
        return false;
    for (int i = 0; i < blocks; ++i)
        renderBlock();
    return true;
}

bool ulvoNullAudioDevice::setCaptureFrames(std::size_t frames)
{
    const std::lock_guard<std::mutex> lock(m_control);
    if (m_running.load(std::memory_order_acquire))
        return false;
    m_captureFrames = frames;
    return true;
}

std::vector<std::vector<float>> ulvoNullAudioDevice::capturedOutput() const
{
    const std::uint64_t written = m_captured.load(std::memory_order_acquire);
    std::vector<std::vector<float>> channels;
    for (const std::vector<float>& ring : m_capture) {
        const std::size_t size = ring.size();
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(written, size));
        std::vector<float> channel;
        channel.reserve(kept);
        for (std::size_t i = 0; i < kept; ++i)
            channel.push_back(ring[static_cast<std::size_t>((written - kept + i) % size)]);
        channels.push_back(std::move(channel));
    }
    return channels;
}

ulvo::RealtimeScope::Counts ulvoNullAudioDevice::realtimeCounts() const
{
    return m_realtime.total();
}

void ulvoNullAudioDevice::idle()
{
    const ulvoAudio::AudioThreadFaults::Report report = m_faults.take();
    if ((report.faults & ulvoAudio::AudioThreadFaults::kPriorityRefused) && !m_priorityRefusalLogged) {
        m_priorityRefusalLogged = true;
        ULVO_AUDIO_WARNING("NullAudio") << "the system refused real-time scheduling (SCHED_FIFO "
                                        << ulvoAudio::kAudioThreadPriority << ") for " << kThreadName
                                        << "; it runs time-shared";
    }
}

void ulvoNullAudioDevice::renderBlock() noexcept
{
    ulvo::RealtimeScope scope;
    if (ulvoDeviceCallback* receiver = m_callback.load(std::memory_order_acquire); receiver && m_outputChannels > 0)
        receiver->audio(
            this, m_inputChannels, m_inputPointers.data(), m_outputChannels, m_outputPointers.data(), m_frames);
    capture(m_frames);
    m_blocks.fetch_add(1, std::memory_order_relaxed);
    m_realtime.add(scope.counts());
}

void ulvoNullAudioDevice::capture(int frames) noexcept
{
    if (m_capture.empty() || frames <= 0)
        return;
    const std::size_t size = m_capture.front().size();
    const std::uint64_t written = m_captured.load(std::memory_order_relaxed);
    // A block longer than the ring keeps only its end.
    const std::size_t count = std::min(static_cast<std::size_t>(frames), size);
    const std::size_t skipped = static_cast<std::size_t>(frames) - count;
    for (std::size_t channel = 0; channel < m_capture.size(); ++channel) {
        const float* source = m_outputPointers[channel] + skipped;
        float* ring = m_capture[channel].data();
        std::size_t position = static_cast<std::size_t>((written + skipped) % size);
        for (std::size_t i = 0; i < count; ++i) {
            ring[position] = source[i];
            position = position + 1 == size ? 0 : position + 1;
        }
    }
    m_captured.store(written + static_cast<std::uint64_t>(frames), std::memory_order_release);
}

void ulvoNullAudioDevice::run()
{
    ulvo::Thread::setCurrentThreadName(kThreadName);
    if (!ulvoAudio::makeCurrentThreadRealtime())
        m_faults.note(ulvoAudio::AudioThreadFaults::kPriorityRefused);
    if (!ulvoAudio::useFineTimerSlack())
        m_faults.note(ulvoAudio::AudioThreadFaults::kWarning);

    const std::int64_t period = blocksDuration(1, static_cast<unsigned>(m_frames), m_rate);
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::int64_t origin = toNanoseconds(now);
    std::uint64_t block = 0;
    while (!m_stopRequested.load(std::memory_order_acquire)) {
        renderBlock();
        ++block;
        std::int64_t deadline = origin + blocksDuration(block, static_cast<unsigned>(m_frames), m_rate);
        clock_gettime(CLOCK_MONOTONIC, &now);
        // A thread that fell far behind (a stalled machine) starts afresh
        // instead of rendering the missed blocks in a burst.
        if (toNanoseconds(now) - deadline > 4 * period) {
            origin = toNanoseconds(now);
            block = 0;
            deadline = origin;
        }
        const timespec wake = toTimespec(deadline);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) { }
    }
}
