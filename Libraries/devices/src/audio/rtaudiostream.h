#pragma once
// One RtAudio instance and the stream it may hold, for one device: probing
// through it, opening a float, non-interleaved stream (started at once) and
// closing it. RtAudio's error callback is always installed and every call is
// guarded, so nothing throws out of here and nothing throws on RtAudio's
// thread; errors of the audio thread become flags of the adapter's faults.
//
// Main thread only, except the two static callbacks.

#include "devices/linux/rtaudiocallbackadapter.h"

#include <rtaudio/RtAudio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ulvoAudio
{

// The APIs in the order the enumerator tries them.
std::vector<RtAudio::Api> preferredRtAudioApis();
std::string rtAudioApiName(RtAudio::Api api);

class RtAudioStream
{
public:
    struct Endpoint {
        int index = -1; // -1: this direction is not used
        int channels = 0;
    };

    RtAudioStream(RtAudio::Api api, RtAudioCallbackAdapter& adapter);
    ~RtAudioStream();
    RtAudioStream(const RtAudioStream&) = delete;
    RtAudioStream& operator=(const RtAudioStream&) = delete;

    RtAudio::Api api() const { return m_api; }
    unsigned deviceCount();
    // Empty when RtAudio refused; a device it could not open has probed false.
    std::optional<RtAudio::DeviceInfo> probe(unsigned index);
    unsigned defaultOutputDevice();
    unsigned defaultInputDevice();

    // Opens and starts a stream; false (with `error`) when RtAudio refused.
    // The adapter is prepared with the frames RtAudio settled on.
    bool open(ulvoAudioDevice* owner, Endpoint output, Endpoint input, unsigned rate, unsigned frames,
        const std::string& streamName, std::string& error);
    // Returns once RtAudio's callback thread has ended.
    void close() noexcept;
    bool isOpen() const;
    bool isRunning() const;
    // Read back from the open stream.
    unsigned rate() const { return m_rate; }
    unsigned frames() const { return m_frames; }

private:
    static int audioCallback(
        void* output, void* input, unsigned frames, double time, RtAudioStreamStatus status, void* context);
    static void errorCallback(RtAudioError::Type type, const std::string& text);
    RtAudio* instance(std::string* error);

    const RtAudio::Api m_api;
    RtAudioCallbackAdapter& m_adapter;
    std::unique_ptr<RtAudio> m_rtAudio;
    unsigned m_rate = 0;
    unsigned m_frames = 0;
};

} // namespace ulvoAudio
