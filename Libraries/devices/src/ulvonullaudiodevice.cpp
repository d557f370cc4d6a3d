#include "devices/ulvonullaudiodevice.h"

#include <chrono>
#include <utility>

#include <pthread.h>

ulvoNullAudioDevice::ulvoNullAudioDevice(std::string name, int outputChannels, int inputChannels, bool offline)
    : ulvoAudioDevice(std::move(name), outputChannels, inputChannels)
    , m_offline(offline)
{
}

ulvoNullAudioDevice::~ulvoNullAudioDevice()
{
    stop();
}

bool ulvoNullAudioDevice::start(ulvoAudioIOHandler* handler)
{
    stop();
    const std::lock_guard<std::mutex> lock(m_startLock);
    const unsigned frames = bufferSize();
    if (!handler || frames == 0)
        return false;
    // Every buffer is made here, so the audio thread never allocates.
    const auto makeBuffers
        = [frames](int count, std::vector<std::vector<float>>& buffers, std::vector<float*>& pointers) {
              buffers.assign(static_cast<std::size_t>(count > 0 ? count : 0), std::vector<float>(frames, 0.0f));
              pointers.clear();
              for (std::vector<float>& buffer : buffers)
                  pointers.push_back(buffer.data());
          };
    makeBuffers(numberOfChannels(), m_outputs, m_outputPointers);
    makeBuffers(numberOfInputChannels(), m_inputs, m_inputPointers);
    m_handler = handler;
    m_stopRequested.store(false, std::memory_order_release);
    m_running.store(true, std::memory_order_release);
    if (!m_offline)
        m_thread = std::thread([this] { run(); });
    return true;
}

void ulvoNullAudioDevice::stop()
{
    const std::lock_guard<std::mutex> lock(m_startLock);
    m_stopRequested.store(true, std::memory_order_release);
    if (m_thread.joinable())
        m_thread.join();
    m_running.store(false, std::memory_order_release);
    m_handler = nullptr;
}

bool ulvoNullAudioDevice::renderOffline(int blocks)
{
    if (!m_offline || !isRunning())
        return false;
    for (int i = 0; i < blocks; ++i)
        renderBlock();
    return true;
}

void ulvoNullAudioDevice::renderBlock()
{
    const int frames = static_cast<int>(m_outputs.empty() ? bufferSize() : m_outputs.front().size());
    m_handler->audioDeviceIO(this, static_cast<int>(m_inputPointers.size()), m_inputPointers.data(),
        static_cast<int>(m_outputPointers.size()), m_outputPointers.data(), frames);
    m_blocks.fetch_add(1, std::memory_order_relaxed);
}

void ulvoNullAudioDevice::run()
{
    pthread_setname_np(pthread_self(), "Null Audio");
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now();
    while (!m_stopRequested.load(std::memory_order_acquire)) {
        renderBlock();
        const unsigned rate = sampleRate() > 0 ? sampleRate() : 44100;
        const auto period = std::chrono::nanoseconds(
            static_cast<std::int64_t>(m_outputs.empty() ? bufferSize() : m_outputs.front().size()) * 1000000000 / rate);
        next += period;
        const Clock::time_point now = Clock::now();
        // A thread that fell far behind (a loaded machine) starts afresh
        // instead of rendering the missed blocks in a burst.
        if (now - next > 4 * period)
            next = now;
        std::this_thread::sleep_until(next);
    }
}
