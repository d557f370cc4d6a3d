#include "devices/linux/rtaudiodevice.h"

#include "rtaudiodevicesetup.h"
#include "rtaudiostream.h"

#include "devices/audioformats.h"
#include "devices/devicelogging.h"
#include "devices/linux/audiothreadpriority.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <utility>

namespace
{

constexpr qint64 kFaultLogIntervalMs = 5000;

unsigned initialRate(const ulvoAudio::RtAudioDeviceSetup& setup)
{
    if (setup.preferredRate != 0 && ulvoAudio::contains(setup.sampleRates, setup.preferredRate))
        return setup.preferredRate;
    for (unsigned rate : { 48000u, 44100u })
        if (ulvoAudio::contains(setup.sampleRates, rate))
            return rate;
    return setup.sampleRates.empty() ? 48000u : setup.sampleRates.front();
}

unsigned initialFrames(const ulvoAudio::RtAudioDeviceSetup& setup)
{
    constexpr unsigned kDefaultFrames = 512;
    if (ulvoAudio::contains(setup.bufferSizes, kDefaultFrames))
        return kDefaultFrames;
    return setup.bufferSizes.empty() ? kDefaultFrames : setup.bufferSizes.front();
}

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

} // namespace

struct RtAudioDevice::Private {
    explicit Private(const ulvoAudio::RtAudioDeviceSetup& setup)
        : api(setup.api)
        , output(setup.output)
        , input(setup.input)
        , name(!setup.name.empty() ? setup.name
                  : setup.output   ? setup.output->name
                                   : setup.input->name)
        , joinsTwoDevices(setup.joinsTwoDevices)
        , sampleRates(setup.sampleRates)
        , bufferSizes(setup.bufferSizes)
        , stream(setup.api, adapter)
    {
    }

    const RtAudio::Api api;
    const std::shared_ptr<ulvoAudio::RtAudioBinding> output;
    const std::shared_ptr<ulvoAudio::RtAudioBinding> input;
    const std::string name;
    const bool joinsTwoDevices;
    std::vector<unsigned> sampleRates;
    std::vector<unsigned> bufferSizes;
    std::atomic<unsigned> rate { 48000 };
    std::atomic<unsigned> frames { 512 };

    ulvoAudio::RtAudioCallbackAdapter adapter;
    ulvoAudio::RtAudioStream stream;
    // Started and not stopped; the stream may have been lost meanwhile.
    bool running = false;
    bool holding = false;
    bool lost = false;
    // The duplex open failed once and the output was opened alone.
    bool outputOnly = false;
    bool priorityRefusalLogged = false;
    QElapsedTimer faultLog;
    ulvoAudio::AudioThreadFaults::Report pendingFaults;
};

RtAudioDevice::RtAudioDevice(const ulvoAudio::RtAudioDeviceSetup& setup)
    : d(std::make_unique<Private>(setup))
{
    d->rate.store(initialRate(setup), std::memory_order_relaxed);
    d->frames.store(initialFrames(setup), std::memory_order_relaxed);
    d->adapter.setCallback(setup.callback);
    setDeviceInfo("SUBSYSTEM", std::string("RtAudio"));
    setDeviceInfo("API", ulvoAudio::rtAudioApiName(setup.api));
}

RtAudioDevice::~RtAudioDevice()
{
    // Closed before it is freed: the stream's thread must not outlive the state.
    stop();
}

std::string RtAudioDevice::name() const
{
    return d->name;
}

std::string RtAudioDevice::internalName() const
{
    return d->name;
}

int RtAudioDevice::numberOfChannels() const
{
    return d->output ? d->output->channels : numberOfInputChannels();
}

unsigned RtAudioDevice::sampleRate() const
{
    return d->rate.load(std::memory_order_relaxed);
}

unsigned RtAudioDevice::bufferSize() const
{
    return d->frames.load(std::memory_order_relaxed);
}

std::vector<unsigned> RtAudioDevice::supportedSampleRates() const
{
    return d->sampleRates;
}

std::vector<unsigned> RtAudioDevice::supportedBufferSizes() const
{
    return d->bufferSizes;
}

bool RtAudioDevice::setSampleRate(unsigned rate)
{
    if (!ulvoAudio::contains(d->sampleRates, rate)) {
        ULVO_AUDIO_WARNING("RtAudio") << "FAILED to set samplerate for device: " << text(d->name) << " (" << rate
                                      << " Hz is not offered)";
        return false;
    }
    return changeFormat(rate, bufferSize(), "FAILED to set samplerate for device: ");
}

bool RtAudioDevice::setBufferSize(unsigned frames)
{
    if (!ulvoAudio::contains(d->bufferSizes, frames)) {
        ULVO_AUDIO_WARNING("RtAudio") << "FAILED to set buffer size for device: " << text(d->name) << " (" << frames
                                      << " frames are not offered)";
        return false;
    }
    return changeFormat(sampleRate(), frames, "FAILED to set buffer size for device: ");
}

bool RtAudioDevice::changeFormat(unsigned rate, unsigned frames, const char* failure)
{
    const unsigned previousRate = sampleRate();
    const unsigned previousFrames = bufferSize();
    if (rate == previousRate && frames == previousFrames)
        return true;
    const bool wasRunning = isRunning();
    reconfigure([&] {
        d->rate.store(rate, std::memory_order_relaxed);
        d->frames.store(frames, std::memory_order_relaxed);
        return true;
    });
    // A running device reopened: it must run at what was asked (the rate as
    // the stream reports it), else the former values come back.
    if (wasRunning && (!isRunning() || sampleRate() != rate)) {
        ULVO_AUDIO_WARNING("RtAudio") << failure << text(d->name) << " (it keeps " << previousRate << " Hz, "
                                      << previousFrames << " frames)";
        stop();
        d->rate.store(previousRate, std::memory_order_relaxed);
        d->frames.store(previousFrames, std::memory_order_relaxed);
        if (!start())
            ULVO_AUDIO_WARNING("RtAudio") << "FAILED to restart device: " << text(d->name);
        return false;
    }
    notifyObservers(kDeviceFormatChanged);
    return true;
}

bool RtAudioDevice::start()
{
    if (!callback())
        return false;
    if (d->running && d->stream.isRunning())
        return true;
    if (!openStream())
        return false;
    d->running = true;
    return true;
}

bool RtAudioDevice::openStream()
{
    d->stream.close();
    const auto endpoint = [](const std::shared_ptr<ulvoAudio::RtAudioBinding>& binding) {
        return binding && binding->index >= 0 ? ulvoAudio::RtAudioStream::Endpoint { binding->index, binding->channels }
                                              : ulvoAudio::RtAudioStream::Endpoint {};
    };
    // RtAudio's numbers shift as devices come and go: the one bound at the
    // last scan must still carry the name, else the name is looked for.
    for (const std::shared_ptr<ulvoAudio::RtAudioBinding>& binding : { d->output, d->input }) {
        if (!binding || binding->index < 0)
            continue;
        const std::optional<RtAudio::DeviceInfo> info = d->stream.probe(static_cast<unsigned>(binding->index));
        if (!info || !info->probed || info->name == binding->name)
            continue;
        binding->index = -1;
        const unsigned count = d->stream.deviceCount();
        for (unsigned index = 0; index < count; ++index) {
            const std::optional<RtAudio::DeviceInfo> other = d->stream.probe(index);
            if (other && other->probed && other->name == binding->name) {
                binding->index = static_cast<int>(index);
                break;
            }
        }
    }

    const QString application = QCoreApplication::applicationName();
    const std::string streamName = application.isEmpty() ? std::string("Solvane") : application.toStdString();
    const unsigned rate = sampleRate();
    const unsigned frames = bufferSize();
    const ulvoAudio::RtAudioStream::Endpoint output = endpoint(d->output);
    const ulvoAudio::RtAudioStream::Endpoint input
        = d->outputOnly ? ulvoAudio::RtAudioStream::Endpoint {} : endpoint(d->input);
    std::string error;
    bool opened = (output.index >= 0 || input.index >= 0)
        && d->stream.open(this, output, input, rate, frames, streamName, error);
    if (!opened && output.index >= 0 && input.index >= 0 && !d->joinsTwoDevices) {
        // A duplex device whose capture side is busy still plays.
        std::string outputError;
        opened = d->stream.open(this, output, {}, rate, frames, streamName, outputError);
        if (opened) {
            d->outputOnly = true;
            ULVO_AUDIO_WARNING("RtAudio") << "device " << text(d->name) << " runs without its inputs: " << text(error);
        }
    }
    if (!opened) {
        if (output.index < 0 && input.index < 0)
            error = "the device is not present";
        ULVO_AUDIO_WARNING("RtAudio") << "FAILED to start device: " << text(d->name) << " (" << text(error) << ")";
        return false;
    }
    d->rate.store(d->stream.rate(), std::memory_order_relaxed);
    d->frames.store(d->stream.frames(), std::memory_order_relaxed);
    if (!d->holding) {
        d->holding = true;
        for (const std::shared_ptr<ulvoAudio::RtAudioBinding>& binding : { d->output, d->input })
            if (binding)
                ++binding->openStreams;
    }
    d->lost = false;
    return true;
}

void RtAudioDevice::stop()
{
    d->stream.close();
    d->running = false;
    d->lost = false;
    if (d->holding) {
        d->holding = false;
        for (const std::shared_ptr<ulvoAudio::RtAudioBinding>& binding : { d->output, d->input })
            if (binding)
                --binding->openStreams;
    }
}

std::string RtAudioDevice::apiName() const
{
    return ulvoAudio::rtAudioApiName(d->api);
}

void RtAudioDevice::setCallback(ulvoDeviceCallback* callback)
{
    d->adapter.setCallback(callback);
}

ulvoDeviceCallback* RtAudioDevice::callback() const
{
    return d->adapter.callback();
}

int RtAudioDevice::numberOfInputChannels() const
{
    return d->input && !d->outputOnly ? d->input->channels : 0;
}

int RtAudioDevice::numberOfOutputChannels() const
{
    return d->output ? d->output->channels : 0;
}

bool RtAudioDevice::isRunning() const
{
    return d->running;
}

int RtAudioDevice::api() const
{
    return static_cast<int>(d->api);
}

const std::shared_ptr<ulvoAudio::RtAudioBinding>& RtAudioDevice::outputBinding() const
{
    return d->output;
}

const std::shared_ptr<ulvoAudio::RtAudioBinding>& RtAudioDevice::inputBinding() const
{
    return d->input;
}

void RtAudioDevice::updateOffer(std::vector<unsigned> rates, std::vector<unsigned> sizes)
{
    const bool changed = rates != d->sampleRates || sizes != d->bufferSizes;
    d->sampleRates = std::move(rates);
    d->bufferSizes = std::move(sizes);
    if (changed)
        notifyObservers(kDeviceFormatChanged);
}

void RtAudioDevice::devicesChanged()
{
    if (d->running && d->lost)
        reopenLostStream();
}

std::uint64_t RtAudioDevice::blocks() const
{
    return d->adapter.blocks();
}

ulvo::RealtimeScope::Counts RtAudioDevice::realtimeCounts() const
{
    return d->adapter.realtimeCounts();
}

void RtAudioDevice::idle()
{
    using Faults = ulvoAudio::AudioThreadFaults;
    Faults::Report report = d->adapter.faults().take();
    if ((report.faults & Faults::kPriorityRefused) && !d->priorityRefusalLogged) {
        d->priorityRefusalLogged = true;
        ULVO_AUDIO_WARNING("RtAudio") << "the system refused real-time scheduling (SCHED_FIFO "
                                      << ulvoAudio::kAudioThreadPriority << ") for the audio thread of "
                                      << text(d->name) << "; it runs time-shared";
    }
    // RtAudio aborted the stream itself (the device failed or went away), or
    // it stopped without telling.
    const bool lostNow = (report.faults & Faults::kStreamLost) || (d->running && !d->lost && !d->stream.isRunning());
    if (lostNow && d->running && !d->lost) {
        d->lost = true;
        ULVO_AUDIO_WARNING("RtAudio") << "the stream of device " << text(d->name) << " was lost"
                                      << (report.message.empty() ? QString() : ": " + text(report.message));
        notifyObservers(kDeviceStreamLost);
        reopenLostStream();
        return;
    }
    // Underruns, overruns and warnings are summed and logged now and then.
    Faults::Report& pending = d->pendingFaults;
    pending.faults
        |= report.faults & (Faults::kUnderrun | Faults::kOverrun | Faults::kWarning | Faults::kFramesClamped);
    pending.underruns += report.underruns;
    pending.overruns += report.overruns;
    pending.clamps += report.clamps;
    if (pending.message.empty())
        pending.message = report.message;
    if (pending.empty() || (d->faultLog.isValid() && d->faultLog.elapsed() < kFaultLogIntervalMs))
        return;
    d->faultLog.start();
    ULVO_AUDIO_WARNING("RtAudio") << "device " << text(d->name) << ": " << pending.underruns << " underruns, "
                                  << pending.overruns << " overruns, " << pending.clamps << " clamped blocks"
                                  << (pending.message.empty() ? QString() : "; " + text(pending.message));
    pending = {};
}

void RtAudioDevice::reopenLostStream()
{
    // Once here; when that fails the next change of the device list tries again.
    if (openStream())
        qCInfo(log_devicemanager).noquote() << "reopened the stream of device" << text(d->name);
}

ulvo::refptr<LinuxAudioDevice> RtAudioOutDevice::createDuplexDevice(
    LinuxAudioDevice* input, ulvoDeviceCallback* callback)
{
    auto* other = dynamic_cast<RtAudioInDevice*>(input);
    if (!other || other->device()->api() != device()->api() || !device()->outputBinding()
        || !other->device()->inputBinding())
        return {};
    ulvoAudio::RtAudioDeviceSetup setup;
    setup.api = static_cast<RtAudio::Api>(device()->api());
    setup.output = device()->outputBinding();
    setup.input = other->device()->inputBinding();
    setup.sampleRates = ulvoAudio::commonValues(supportedSampleRates(), other->supportedSampleRates());
    setup.bufferSizes = ulvoAudio::commonValues(supportedBufferSizes(), other->supportedBufferSizes());
    setup.preferredRate = sampleRate();
    setup.name = name() + " + " + other->name();
    setup.joinsTwoDevices = true;
    setup.callback = callback;
    return ulvo::refptr<LinuxAudioDevice>(new RtAudioDevice(setup));
}

RtAudioDeviceBase::RtAudioDeviceBase(ulvo::refptr<RtAudioDevice> device)
    : m_device(std::move(device))
{
    setDeviceInfo("SUBSYSTEM", std::string("RtAudio"));
    setDeviceInfo("API", m_device->apiName());
}

RtAudioDeviceBase::~RtAudioDeviceBase() = default;
