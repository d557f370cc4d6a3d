#include "engine/mixer/mixer.h"

#include "playback/dsp/denormalguard.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <QtGlobal>

#include <algorithm>

namespace
{

ulvo::refptr<ulvo::AudioDelegate> newOutputDelegate()
{
    return ulvo::refptr<ulvo::AudioDelegate>(new ulvo::AudioDelegate(new ulvo::AudioBuffer));
}

bool complete(float** pair) noexcept
{
    return pair && pair[0] && pair[1];
}

// Adds a channel's buffer into a device pair.
void addInto(float** out, float** buffer, unsigned int frames) noexcept
{
    ulvo::AudioBufferUtils::add(out[0], buffer[0], static_cast<int>(frames));
    ulvo::AudioBufferUtils::add(out[1], buffer[1], static_cast<int>(frames));
}

// The channel threads hand their buffers over through Qt's semaphores, whose
// ordering ThreadSanitizer cannot see (Qt is not built with it): the hand-over
// is told to it, so that it still reports races of our own.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

void releaseSemaphore(QSemaphore& semaphore) noexcept
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&semaphore);
#endif
    semaphore.release();
}

void acquireSemaphore(QSemaphore& semaphore) noexcept
{
    semaphore.acquire();
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&semaphore);
#endif
}

float** bufferOf(const ulvo::DspChain& chain) noexcept
{
    return chain.outputDelegate->buffer()->data();
}

// Whether the chain left its buffer silent (adding it adds nothing).
bool silentBuffer(const ulvo::DspChain& chain, unsigned int frames) noexcept
{
    return chain.outputDelegate->buffer()->isKnownSilent(static_cast<long>(frames));
}

} // namespace

MixerChannelRenderer::MixerChannelRenderer(ulvo::refptr<MixerChannel> channel)
    : m_channel(std::move(channel))
{
}

void MixerChannelRenderer::prepareRun(unsigned int frames, float* left, float* right) noexcept
{
    m_frames = frames;
    m_left = left;
    m_right = right;
}

void MixerChannelRenderer::run() noexcept
{
    if (!m_left || !m_right)
        return;
    float* outs[2] = { m_left, m_right };
    long status = 0;
    m_channel->audio(2, nullptr, 2, outs, m_frames, status, 0);
}

MixerChannelThread::MixerChannelThread(int index, QSemaphore* start, QSemaphore* done)
    : ulvo::Thread(5, -1)
    , m_start(start)
    , m_done(done)
    , m_index(index)
{
}

MixerChannelThread::~MixerChannelThread()
{
    askThreadToStop();
    releaseSemaphore(*m_start);
    (void)stopThread(-1);
}

void MixerChannelThread::registerRenderer(std::shared_ptr<MixerChannelRenderer> renderer)
{
    m_renderers.push_back(std::move(renderer));
}

void MixerChannelThread::prepareRun(unsigned int index, unsigned int frames, float* left, float* right) noexcept
{
    if (index < m_renderers.size())
        m_renderers[index]->prepareRun(frames, left, right);
}

void MixerChannelThread::run()
{
    setCurrentThreadName("MixerChannel");
    while (!threadShouldStop()) {
        acquireSemaphore(*m_start);
        if (threadShouldStop())
            break;
        {
            const ulvo::DenormalGuard denormals;
            for (const std::shared_ptr<MixerChannelRenderer>& renderer : m_renderers)
                renderer->run();
        }
        releaseSemaphore(*m_done);
    }
}

Mixer::Mixer(unsigned int channelCount)
{
    const unsigned int count = std::clamp(channelCount, 1u, kMaxChannels);
    m_threadedChannels = static_cast<int>(count) - 1;
    for (std::unique_ptr<qkStreamInfo>& info : m_streamInfos) {
        info = std::make_unique<qkStreamInfo>();
        info->setNumInputChannels(6);
        info->setNumOutputChannels(6);
    }
    m_cue = ulvo::refptr<CueChannel>(new CueChannel);
    m_cue->outputDelegate = newOutputDelegate();
    m_zone = ulvo::refptr<ZoneChannel>(new ZoneChannel);
    m_zone->outputDelegate = newOutputDelegate();
    m_main = ulvo::refptr<MainChannel>(new MainChannel);
    m_main->outputDelegate = newOutputDelegate();
    for (unsigned int i = 0; i < count; ++i) {
        ulvo::refptr<MixerChannel> channel(new MixerChannel);
        channel->outputDelegate = newOutputDelegate();
        m_main->registerAudioDelegate(channel->outputDelegate.get());
        m_channels.push_back(channel);
    }
    for (unsigned int i = 1; i < count; ++i) {
        const int k = static_cast<int>(i) - 1;
        auto thread = std::make_unique<MixerChannelThread>(
            std::max(2 - k, 0), &m_startSemaphores[static_cast<size_t>(k)], &m_doneSemaphores[static_cast<size_t>(k)]);
        thread->registerRenderer(std::make_shared<MixerChannelRenderer>(m_channels[i]));
        // The top of the 0-to-11 scale, as a nice value: these threads never run SCHED_FIFO.
        thread->startThread(11);
        m_threads[static_cast<size_t>(k)] = std::move(thread);
    }
}

Mixer::~Mixer()
{
    // Each thread is asked to stop, woken and joined.
    for (std::unique_ptr<MixerChannelThread>& thread : m_threads)
        thread.reset();
}

int Mixer::threadCount() const noexcept
{
    return static_cast<int>(std::count_if(m_threads.begin(), m_threads.end(),
        [](const std::unique_ptr<MixerChannelThread>& thread) { return thread != nullptr; }));
}

MixerChannelThread* Mixer::channelThread(int index) const
{
    return index >= 0 && index < static_cast<int>(m_threads.size()) ? m_threads[static_cast<size_t>(index)].get()
                                                                    : nullptr;
}

MixerChannel* Mixer::mixerChannel(unsigned int index) const
{
    return index < m_channels.size() ? m_channels[index].get() : nullptr;
}

qkStreamInfo* Mixer::streamInfo(Channel channel) const
{
    const int index = static_cast<int>(channel);
    return index >= 0 && index < kStreamInfos ? m_streamInfos[static_cast<size_t>(index)].get() : nullptr;
}

void Mixer::setInternalMixerMode(MixerMode mode)
{
    switch (mode) {
    case Internal:
    case InternalThreaded:
    case External:
        m_mode.store(mode, std::memory_order_release);
        return;
    }
    qFatal("Invalid mixermode selected!");
}

void Mixer::updateStreamInfo(float sampleRate, int)
{
    if (!m_streamInfoPending && m_streamInfos[0]->getSampleRate() == sampleRate)
        return;
    for (size_t i = 0; i < m_channels.size(); ++i) {
        m_streamInfos[i]->setSampleRate(sampleRate);
        (void)m_channels[i]->reset(m_streamInfos[i].get());
    }
    const std::pair<Channel, ulvo::DspChain*> others[]
        = { { Cue, m_cue.get() }, { Main, m_main.get() }, { Zone, m_zone.get() } };
    for (const auto& [index, chain] : others) {
        qkStreamInfo* info = m_streamInfos[static_cast<size_t>(index)].get();
        info->setSampleRate(sampleRate);
        (void)chain->reset(info);
    }
    m_streamInfoPending = false;
}

void Mixer::idle()
{
    for (const ulvo::refptr<MixerChannel>& channel : m_channels)
        channel->idle();
    m_zone->idle();
    m_cue->idle();
    m_main->idle();
}

void Mixer::audio(float** mainOut, float** channelOuts, float** cueOut, float** zoneOut, float** mainIn, float** cueIn,
    float**, unsigned int frames) noexcept
{
    if (frames == 0 || frames > static_cast<unsigned int>(ulvo::AudioBuffer::kInitialFrames))
        return;
    const ulvo::DenormalGuard denormals;
    m_wroteMain = false;
    switch (m_mode.load(std::memory_order_acquire)) {
    case Internal:
        audioInternal(mainOut, cueOut, zoneOut, frames);
        break;
    case InternalThreaded:
        audioInternalThreaded(mainOut, cueOut, zoneOut, frames);
        break;
    case External:
        audioExternal(channelOuts, cueOut, zoneOut, mainIn, cueIn, frames);
        break;
    }
}

void Mixer::renderZone(float** zoneOut, unsigned int frames, long& status) noexcept
{
    if (!complete(zoneOut))
        return;
    float** buffer = bufferOf(*m_zone);
    m_zone->audio(2, nullptr, 2, buffer, frames, status, 0);
    if (!silentBuffer(*m_zone, frames))
        addInto(zoneOut, buffer, frames);
}

void Mixer::renderCue(float** cueOut, unsigned int frames, long& status) noexcept
{
    if (!complete(cueOut))
        return;
    float** buffer = bufferOf(*m_cue);
    long cueStatus = status | (silentBuffer(*m_main, frames) ? ulvo::Dsp::kInputSilent : 0L);
    m_cue->audio(2, bufferOf(*m_main), 2, buffer, frames, cueStatus, 0);
    if (!silentBuffer(*m_cue, frames))
        addInto(cueOut, buffer, frames);
}

void Mixer::audioInternal(float** mainOut, float** cueOut, float** zoneOut, unsigned int frames) noexcept
{
    long status = 0;
    for (const ulvo::refptr<MixerChannel>& channel : m_channels)
        channel->audio(2, nullptr, 2, bufferOf(*channel), frames, status, 0);
    float** main = bufferOf(*m_main);
    m_main->audio(2, nullptr, 2, main, frames, status, 0);
    if (mainOut && mainOut[0] && !silentBuffer(*m_main, frames)) {
        m_wroteMain = true;
        if (mainOut[0] == mainOut[1]) {
            ulvo::AudioBufferUtils::addWithGain(mainOut[0], main[0], static_cast<int>(frames), 0.5f);
            ulvo::AudioBufferUtils::addWithGain(mainOut[0], main[1], static_cast<int>(frames), 0.5f);
        } else if (mainOut[1]) {
            addInto(mainOut, main, frames);
        }
    }
    renderZone(zoneOut, frames, status);
    renderCue(cueOut, frames, status);
}

void Mixer::audioInternalThreaded(float** mainOut, float** cueOut, float** zoneOut, unsigned int frames) noexcept
{
    if (!mainOut || !cueOut || !zoneOut)
        return;
    long status = 0;
    for (int i = 1; i <= m_threadedChannels; ++i) {
        float** buffer = bufferOf(*m_channels[static_cast<size_t>(i)]);
        m_threads[static_cast<size_t>(i - 1)]->prepareRun(0, frames, buffer[0], buffer[1]);
        releaseSemaphore(m_startSemaphores[static_cast<size_t>(i - 1)]);
    }
    m_channels[0]->audio(2, nullptr, 2, bufferOf(*m_channels[0]), frames, status, 0);
    renderZone(zoneOut, frames, status);
    for (int k = 0; k < m_threadedChannels; ++k)
        acquireSemaphore(m_doneSemaphores[static_cast<size_t>(k)]);
    float** main = bufferOf(*m_main);
    m_main->audio(2, nullptr, 2, main, frames, status, 0);
    if (complete(mainOut) && !silentBuffer(*m_main, frames)) {
        m_wroteMain = true;
        addInto(mainOut, main, frames);
    }
    renderCue(cueOut, frames, status);
}

void Mixer::audioExternal(
    float** channelOuts, float** cueOut, float** zoneOut, float** mainIn, float** cueIn, unsigned int frames) noexcept
{
    long status = 0;
    if (channelOuts) {
        for (size_t i = 0; i < m_channels.size(); ++i) {
            float* pair[2] = { channelOuts[2 * i], channelOuts[2 * i + 1] };
            if (pair[0] && pair[1])
                m_channels[i]->audio(2, nullptr, 2, pair, frames, status, 0);
        }
    }
    if (complete(zoneOut))
        m_zone->audio(2, nullptr, 2, zoneOut, frames, status, 0);
    if (complete(cueOut)) {
        // A device without a cue input (or one channel of it) gives the cue
        // silence to blend the channels' sends with.
        float* silence[2] = { m_silentInput[0].data(), m_silentInput[1].data() };
        if (!complete(cueIn)) {
            std::fill_n(silence[0], frames, 0.0f);
            std::fill_n(silence[1], frames, 0.0f);
        }
        m_cue->audio(2, complete(cueIn) ? cueIn : silence, 2, cueOut, frames, status, 0);
    }
    if (complete(mainIn))
        m_main->audio(2, mainIn, 0, nullptr, frames, status, 0);
}
