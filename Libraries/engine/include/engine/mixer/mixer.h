#pragma once
// The mixer: N (1 to 4) mixer channels, the main, cue and zone channels and
// one stream info per channel, rendered once per audio block in one of
// three modes: internal (channels summed into the main mix, the cue channel
// fed from it), internal threaded (the same with channels 2 to N on
// "MixerChannel" threads; built but not selected by the program) and
// external (each channel to its own device output pair).
//
// audio() runs on the audio thread and allocates, locks and logs nothing;
// construction, updateStreamInfo (with the stream stopped), idle and the
// accessors run on the main thread; setInternalMixerMode on any thread.

#include "engine/mixer/mixerchannels.h"
#include "playback/dsp/audiobuffer.h"

#include "ulvo/refcounted.h"
#include "ulvo/thread.h"

#include <QSemaphore>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class qkStreamInfo;

// One channel's render job on a channel thread.
class MixerChannelRenderer
{
public:
    explicit MixerChannelRenderer(ulvo::refptr<MixerChannel> channel);
    void prepareRun(unsigned int frames, float* left, float* right) noexcept;
    void run() noexcept;

private:
    const ulvo::refptr<MixerChannel> m_channel;
    float* m_left = nullptr;
    float* m_right = nullptr;
    unsigned int m_frames = 0;
};

class MixerChannelThread : public ulvo::Thread
{
public:
    MixerChannelThread(int index, QSemaphore* start, QSemaphore* done);
    ~MixerChannelThread() override;

    void registerRenderer(std::shared_ptr<MixerChannelRenderer> renderer);
    void prepareRun(unsigned int index, unsigned int frames, float* left, float* right) noexcept;
    int index() const noexcept { return m_index; }

protected:
    void run() override;

private:
    QSemaphore* const m_start;
    QSemaphore* const m_done;
    const int m_index;
    std::vector<std::shared_ptr<MixerChannelRenderer>> m_renderers;
};

class Mixer : public ulvo::refcounted
{
public:
    enum MixerMode : int { Internal = 0, InternalThreaded = 1, External = 2 };
    enum Channel : int { Channel1 = 0, Channel2 = 1, Channel3 = 2, Channel4 = 3, Main = 4, Cue = 5, Zone = 6 };
    static constexpr unsigned int kMaxChannels = 4;
    static constexpr int kStreamInfos = 7;

    // `channelCount` is clamped to 1 .. 4.
    explicit Mixer(unsigned int channelCount);
    ~Mixer() override;
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Each pair argument points at two channel arrays (left, right);
    // channelOuts at 2N arrays. `frames` is at most 1024.
    void audio(float** mainOut, float** channelOuts, float** cueOut, float** zoneOut, float** mainIn, float** cueIn,
        float** spare, unsigned int frames) noexcept;
    // Rendering thread, after audio(): whether the block added anything into
    // the main output pair (nothing when the main mix stayed silent).
    bool wroteMainOutput() const noexcept { return m_wroteMain; }
    // Any other value than 0, 1 or 2 ends the program ("Invalid mixermode selected!").
    void setInternalMixerMode(MixerMode mode);
    MixerMode internalMixerMode() const noexcept { return m_mode.load(std::memory_order_acquire); }
    // Resets every chain with its stream on the first call and on a rate
    // change only. Main thread, with the stream stopped.
    void updateStreamInfo(float sampleRate, int frames);
    bool reset(qkStreamInfo*) { return true; }
    void idle();

    unsigned int channelCount() const noexcept { return static_cast<unsigned int>(m_channels.size()); }
    MixerChannel* mixerChannel(unsigned int index) const;
    CueChannel* cueChannel() const noexcept { return m_cue.get(); }
    ZoneChannel* zoneChannel() const noexcept { return m_zone.get(); }
    MainChannel* mainChannel() const noexcept { return m_main.get(); }
    qkStreamInfo* streamInfo(Channel channel) const;
    int threadCount() const noexcept;
    MixerChannelThread* channelThread(int index) const;

private:
    void audioInternal(float** mainOut, float** cueOut, float** zoneOut, unsigned int frames) noexcept;
    void audioInternalThreaded(float** mainOut, float** cueOut, float** zoneOut, unsigned int frames) noexcept;
    void audioExternal(float** channelOuts, float** cueOut, float** zoneOut, float** mainIn, float** cueIn,
        unsigned int frames) noexcept;
    void renderZone(float** zoneOut, unsigned int frames, long& status) noexcept;
    void renderCue(float** cueOut, unsigned int frames, long& status) noexcept;

    std::atomic<MixerMode> m_mode { Internal };
    bool m_wroteMain = false;
    bool m_streamInfoPending = true;
    std::vector<ulvo::refptr<MixerChannel>> m_channels;
    ulvo::refptr<CueChannel> m_cue;
    ulvo::refptr<ZoneChannel> m_zone;
    ulvo::refptr<MainChannel> m_main;
    std::array<std::unique_ptr<qkStreamInfo>, kStreamInfos> m_streamInfos;
    std::array<QSemaphore, kMaxChannels - 1> m_startSemaphores;
    std::array<QSemaphore, kMaxChannels - 1> m_doneSemaphores;
    std::array<std::unique_ptr<MixerChannelThread>, kMaxChannels - 1> m_threads;
    int m_threadedChannels = 0;
    // The cue's input in external mode when the device gives none: silence,
    // so the cue carries the channels' cue sends alone.
    std::array<std::array<float, ulvo::AudioBuffer::kInitialFrames>, 2> m_silentInput {};
};
