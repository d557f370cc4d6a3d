#include "rtaudiostream.h"

#include <algorithm>
#include <exception>

#ifdef ULVO_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace ulvoAudio
{

namespace
{

// Where RtAudio's error callback, which carries no context of its own, sends
// what it is told: on the audio thread to the stream's faults (set by every
// block), on the main thread to the text of the call in progress.
struct ErrorRoute {
    AudioThreadFaults* faults = nullptr;
    std::string* text = nullptr;
};

__attribute__((tls_model("initial-exec"))) thread_local const ErrorRoute* t_route = nullptr;
// The route of the audio thread that runs on this thread, if any.
__attribute__((tls_model("initial-exec"))) thread_local ErrorRoute t_audioRoute;

// Routes the errors of one main-thread call into `text`.
class MainThreadRoute
{
public:
    explicit MainThreadRoute(std::string* text)
        : m_previous(t_route)
    {
        m_route.text = text;
        t_route = &m_route;
    }
    ~MainThreadRoute() { t_route = m_previous; }
    MainThreadRoute(const MainThreadRoute&) = delete;
    MainThreadRoute& operator=(const MainThreadRoute&) = delete;

private:
    ErrorRoute m_route;
    const ErrorRoute* m_previous;
};

#ifdef ULVO_HAVE_ALSA
// The ALSA library prints its own errors (a missing "default" card, a busy
// device) to standard error; probing makes many that mean nothing here.
void quietAlsaHandler(const char*, int, const char*, int, const char*, ...) { }
#endif

void quietenAlsaLibrary()
{
#ifdef ULVO_HAVE_ALSA
    snd_lib_error_set_handler(&quietAlsaHandler);
#endif
}

template <class Call> bool guarded(std::string& error, Call call)
{
    MainThreadRoute route(&error);
    try {
        call();
        return true;
    } catch (const RtAudioError& rtError) {
        error = rtError.getMessage();
    } catch (const std::exception& exception) {
        error = exception.what();
    }
    return false;
}

} // namespace

std::vector<RtAudio::Api> preferredRtAudioApis()
{
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    std::vector<RtAudio::Api> apis;
    for (RtAudio::Api api : { RtAudio::UNIX_JACK, RtAudio::LINUX_ALSA, RtAudio::LINUX_PULSE })
        if (std::find(compiled.begin(), compiled.end(), api) != compiled.end())
            apis.push_back(api);
    return apis;
}

std::string rtAudioApiName(RtAudio::Api api)
{
    switch (api) {
    case RtAudio::UNIX_JACK:
        return "jack";
    case RtAudio::LINUX_ALSA:
        return "alsa";
    case RtAudio::LINUX_PULSE:
        return "pulse";
    default:
        return RtAudio::getApiName(api);
    }
}

RtAudioStream::RtAudioStream(RtAudio::Api api, RtAudioCallbackAdapter& adapter)
    : m_api(api)
    , m_adapter(adapter)
{
    if (api == RtAudio::LINUX_ALSA)
        quietenAlsaLibrary();
}

RtAudioStream::~RtAudioStream()
{
    close();
}

RtAudio* RtAudioStream::instance(std::string* error)
{
    if (m_rtAudio)
        return m_rtAudio.get();
    std::string text;
    const bool made = guarded(text, [this] {
        m_rtAudio = std::make_unique<RtAudio>(m_api);
        m_rtAudio->showWarnings(false);
    });
    if (!made) {
        m_rtAudio.reset();
        if (error)
            *error = text;
    }
    return m_rtAudio.get();
}

unsigned RtAudioStream::deviceCount()
{
    RtAudio* rtAudio = instance(nullptr);
    unsigned count = 0;
    std::string error;
    if (rtAudio && !guarded(error, [&] { count = rtAudio->getDeviceCount(); }))
        return 0;
    return count;
}

std::optional<RtAudio::DeviceInfo> RtAudioStream::probe(unsigned index)
{
    RtAudio* rtAudio = instance(nullptr);
    if (!rtAudio)
        return std::nullopt;
    RtAudio::DeviceInfo info;
    std::string error;
    if (!guarded(error, [&] { info = rtAudio->getDeviceInfo(index); }))
        return std::nullopt;
    return info;
}

unsigned RtAudioStream::defaultOutputDevice()
{
    RtAudio* rtAudio = instance(nullptr);
    unsigned index = 0;
    std::string error;
    if (rtAudio && !guarded(error, [&] { index = rtAudio->getDefaultOutputDevice(); }))
        return 0;
    return index;
}

unsigned RtAudioStream::defaultInputDevice()
{
    RtAudio* rtAudio = instance(nullptr);
    unsigned index = 0;
    std::string error;
    if (rtAudio && !guarded(error, [&] { index = rtAudio->getDefaultInputDevice(); }))
        return 0;
    return index;
}

bool RtAudioStream::open(ulvoAudioDevice* owner, Endpoint output, Endpoint input, unsigned rate, unsigned frames,
    const std::string& streamName, std::string& error)
{
    close();
    error.clear();
    RtAudio* rtAudio = instance(&error);
    if (!rtAudio)
        return false;
    const bool hasOutput = output.index >= 0 && output.channels > 0;
    const bool hasInput = input.index >= 0 && input.channels > 0;
    if (!hasOutput && !hasInput) {
        error = "no channels to open";
        return false;
    }
    RtAudio::StreamParameters outputParameters;
    outputParameters.deviceId = static_cast<unsigned>(std::max(output.index, 0));
    outputParameters.nChannels = static_cast<unsigned>(std::max(output.channels, 0));
    RtAudio::StreamParameters inputParameters;
    inputParameters.deviceId = static_cast<unsigned>(std::max(input.index, 0));
    inputParameters.nChannels = static_cast<unsigned>(std::max(input.channels, 0));
    RtAudio::StreamOptions options;
    options.flags = RTAUDIO_NONINTERLEAVED;
    options.streamName = streamName;
    unsigned bufferFrames = frames;

    // The adapter holds what the callback uses before RtAudio can call it;
    // it is sized again below for the frames RtAudio settled on.
    m_adapter.prepare(
        owner, hasInput ? input.channels : 0, hasOutput ? output.channels : 0, frames, m_api != RtAudio::UNIX_JACK);
    const bool called = guarded(error, [&] {
        rtAudio->openStream(hasOutput ? &outputParameters : nullptr, hasInput ? &inputParameters : nullptr,
            RTAUDIO_FLOAT32, rate, &bufferFrames, &RtAudioStream::audioCallback, this, &options,
            &RtAudioStream::errorCallback);
    });
    if (!called || !rtAudio->isStreamOpen()) {
        if (error.empty())
            error = "the stream did not open";
        close();
        return false;
    }
    m_frames = bufferFrames;
    m_rate = rate;
    std::string ignored;
    if (!guarded(ignored, [&] { m_rate = rtAudio->getStreamSampleRate(); }))
        m_rate = rate;
    m_adapter.prepare(owner, hasInput ? input.channels : 0, hasOutput ? output.channels : 0, bufferFrames,
        m_api != RtAudio::UNIX_JACK);

    if (!guarded(error, [&] { rtAudio->startStream(); }) || !rtAudio->isStreamRunning()) {
        if (error.empty())
            error = "the stream did not start";
        close();
        return false;
    }
    return true;
}

void RtAudioStream::close() noexcept
{
    if (!m_rtAudio)
        return;
    RtAudio* rtAudio = m_rtAudio.get();
    std::string ignored;
    // Aborting drops what is queued; closing joins RtAudio's thread.
    if (rtAudio->isStreamRunning() && !guarded(ignored, [&] { rtAudio->abortStream(); }))
        ignored.clear();
    if (rtAudio->isStreamOpen() && !guarded(ignored, [&] { rtAudio->closeStream(); }))
        ignored.clear();
}

bool RtAudioStream::isOpen() const
{
    return m_rtAudio && m_rtAudio->isStreamOpen();
}

bool RtAudioStream::isRunning() const
{
    return m_rtAudio && m_rtAudio->isStreamRunning();
}

int RtAudioStream::audioCallback(
    void* output, void* input, unsigned frames, double, RtAudioStreamStatus status, void* context)
{
    auto* stream = static_cast<RtAudioStream*>(context);
    // The faults of this stream take the errors RtAudio reports on this thread.
    t_audioRoute.faults = &stream->m_adapter.faults();
    t_audioRoute.text = nullptr;
    t_route = &t_audioRoute;
    stream->m_adapter.process(
        output, input, frames, (status & RTAUDIO_INPUT_OVERFLOW) != 0, (status & RTAUDIO_OUTPUT_UNDERFLOW) != 0);
    return 0;
}

void RtAudioStream::errorCallback(RtAudioError::Type type, const std::string& text)
{
    const ErrorRoute* route = t_route;
    if (!route || type == RtAudioError::DEBUG_WARNING)
        return;
    if (route->text) {
        if (!route->text->empty())
            route->text->append("; ");
        route->text->append(text);
        return;
    }
    if (route->faults)
        route->faults->note(
            type == RtAudioError::WARNING ? AudioThreadFaults::kWarning : AudioThreadFaults::kStreamLost, text.data(),
            text.size());
}

} // namespace ulvoAudio
