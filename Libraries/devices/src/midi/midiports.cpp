#include "devices/linux/midiports.h"

#include "devices/linux/miditime.h"

#include <rtmidi/RtMidi.h>

#include <atomic>
#include <cctype>
#include <thread>

#include <unistd.h>

namespace ulvoMidi
{

namespace
{

int statusOf(const RtMidiError& error)
{
    // Non-zero for every kind, WARNING included.
    return static_cast<int>(error.getType()) + 1;
}

// Errors RtMidi reports while it runs go here instead of standard error.
void noteError(RtMidiError::Type type, const std::string&, void* userData)
{
    static_cast<std::atomic<int>*>(userData)->store(static_cast<int>(type) + 1, std::memory_order_relaxed);
}

bool isDigits(const std::string& text, std::size_t begin, std::size_t end)
{
    if (begin >= end)
        return false;
    for (std::size_t i = begin; i < end; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// The index of the port with `address` among RtMidi's current ports, or -1.
template <class Api> long findPort(Api& api, const std::string& address)
{
    const unsigned count = api.getPortCount();
    for (unsigned i = 0; i < count; ++i)
        if (parseSequencerPortName(api.getPortName(i)).address == address)
            return static_cast<long>(i);
    return -1;
}

class SequencerInput : public MidiInputPort
{
public:
    SequencerInput(MidiLoopback::Listener& listener)
        : m_listener(listener)
    {
    }
    ~SequencerInput() override
    {
        if (m_in) {
            // Ends RtMidi's input thread, so no delivery is in flight afterwards.
            m_in->closePort();
            m_in->cancelCallback();
        }
        while (m_inFlight.load(std::memory_order_acquire) > 0)
            std::this_thread::yield();
    }

    bool open(const MidiEndpoint& endpoint, MidiPortError& error)
    {
        try {
            m_in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kSequencerClientName, 1024);
            m_in->setErrorCallback(&noteError, &m_status);
        } catch (const RtMidiError& e) {
            error = { statusOf(e), e.getMessage(), false };
            m_in.reset();
            return false;
        }
        try {
            const long index = findPort(*m_in, endpoint.address);
            if (index < 0) {
                error = { -1, "no sequencer port " + endpoint.address, true };
                m_in.reset();
                return false;
            }
            m_in->ignoreTypes(false, false, false);
            m_in->setCallback(&SequencerInput::received, this);
            m_in->openPort(static_cast<unsigned>(index), kSequencerClientName);
            return true;
        } catch (const RtMidiError& e) {
            error = { statusOf(e), e.getMessage(), true };
            m_in.reset();
            return false;
        }
    }

private:
    static void received(double, std::vector<unsigned char>* message, void* userData)
    {
        auto* self = static_cast<SequencerInput*>(userData);
        self->m_inFlight.fetch_add(1, std::memory_order_acq_rel);
        if (message && !message->empty())
            self->m_listener.midiBytes(message->data(), message->size(), nowSeconds());
        self->m_inFlight.fetch_sub(1, std::memory_order_acq_rel);
    }

    MidiLoopback::Listener& m_listener;
    std::unique_ptr<RtMidiIn> m_in;
    std::atomic<int> m_status { 0 };
    std::atomic<int> m_inFlight { 0 };
};

class SequencerOutput : public MidiOutputPort
{
public:
    bool open(const MidiEndpoint& endpoint, const std::string& portName, MidiPortError& error)
    {
        try {
            m_out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kSequencerClientName);
            m_out->setErrorCallback(&noteError, &m_status);
            const long index = findPort(*m_out, endpoint.address);
            if (index < 0) {
                error = { -1, "no sequencer port " + endpoint.address, false };
                return false;
            }
            m_out->openPort(static_cast<unsigned>(index), portName.empty() ? kSequencerClientName : portName);
            return true;
        } catch (const RtMidiError& e) {
            error = { statusOf(e), e.getMessage(), false };
            return false;
        }
    }

    bool send(const std::uint8_t* bytes, std::size_t count, int& status) noexcept override
    {
        m_status.store(0, std::memory_order_relaxed);
        try {
            m_out->sendMessage(bytes, count);
        } catch (const RtMidiError& e) {
            status = statusOf(e);
            return false;
        } catch (...) {
            status = -1;
            return false;
        }
        status = m_status.load(std::memory_order_relaxed);
        return status == 0;
    }

private:
    std::unique_ptr<RtMidiOut> m_out;
    std::atomic<int> m_status { 0 };
};

class LoopbackInput : public MidiInputPort
{
public:
    LoopbackInput(std::shared_ptr<MidiLoopback> loopback, MidiLoopback::Listener& listener)
        : m_loopback(loopback)
        , m_listener(listener)
    {
        loopback->connect(&m_listener);
    }
    ~LoopbackInput() override
    {
        if (const std::shared_ptr<MidiLoopback> loopback = m_loopback.lock())
            loopback->disconnect(&m_listener);
    }

private:
    std::weak_ptr<MidiLoopback> m_loopback;
    MidiLoopback::Listener& m_listener;
};

class LoopbackOutput : public MidiOutputPort
{
public:
    explicit LoopbackOutput(std::unique_ptr<MidiLoopback::Sender> sender)
        : m_sender(std::move(sender))
    {
    }
    bool send(const std::uint8_t* bytes, std::size_t count, int& status) noexcept override
    {
        const bool sent = m_sender->send(bytes, count);
        status = sent ? 0 : -1;
        return sent;
    }

private:
    std::unique_ptr<MidiLoopback::Sender> m_sender;
};

} // namespace

SequencerPortName parseSequencerPortName(const std::string& rtMidiName)
{
    SequencerPortName parsed;
    std::string rest = rtMidiName;
    // The trailing " client:port" that RtMidi adds.
    const std::size_t space = rest.rfind(' ');
    if (space != std::string::npos) {
        const std::size_t colon = rest.find(':', space);
        if (colon != std::string::npos && isDigits(rest, space + 1, colon) && isDigits(rest, colon + 1, rest.size())) {
            parsed.address = rest.substr(space + 1);
            rest.resize(space);
        }
    }
    const std::size_t colon = rest.find(':');
    if (colon == std::string::npos) {
        parsed.port = rest;
    } else {
        parsed.client = rest.substr(0, colon);
        parsed.port = rest.substr(colon + 1);
    }
    return parsed;
}

bool sequencerAvailable()
{
    return access("/dev/snd/seq", R_OK | W_OK) == 0;
}

std::unique_ptr<MidiInputPort> openMidiInput(
    const MidiEndpoint& endpoint, MidiLoopback::Listener& listener, MidiPortError& error)
{
    switch (endpoint.kind) {
    case MidiEndpoint::Kind::kSequencer: {
        auto input = std::make_unique<SequencerInput>(listener);
        if (!input->open(endpoint, error))
            return nullptr;
        return input;
    }
    case MidiEndpoint::Kind::kLoopback:
        if (const std::shared_ptr<MidiLoopback> loopback = endpoint.loopback.lock())
            return std::make_unique<LoopbackInput>(loopback, listener);
        error = { -1, "the loopback port is gone", false };
        return nullptr;
    case MidiEndpoint::Kind::kNone:
        break;
    }
    error = { -1, "no endpoint", false };
    return nullptr;
}

std::unique_ptr<MidiOutputPort> openMidiOutput(
    const MidiEndpoint& endpoint, const std::string& portName, MidiPortError& error)
{
    switch (endpoint.kind) {
    case MidiEndpoint::Kind::kSequencer: {
        auto output = std::make_unique<SequencerOutput>();
        if (!output->open(endpoint, portName, error))
            return nullptr;
        return output;
    }
    case MidiEndpoint::Kind::kLoopback:
        if (const std::shared_ptr<MidiLoopback> loopback = endpoint.loopback.lock())
            return std::make_unique<LoopbackOutput>(loopback->openSender());
        error = { -1, "the loopback port is gone", false };
        return nullptr;
    case MidiEndpoint::Kind::kNone:
        break;
    }
    error = { -1, "no endpoint", false };
    return nullptr;
}

struct SequencerProbe::Private {
    std::unique_ptr<RtMidiIn> in;
    std::unique_ptr<RtMidiOut> out;
    std::atomic<int> status { 0 };
};

SequencerProbe::SequencerProbe()
    : d(std::make_unique<Private>())
{
    if (!sequencerAvailable())
        return;
    try {
        d->in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kSequencerClientName);
        d->in->setErrorCallback(&noteError, &d->status);
        d->out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kSequencerClientName);
        d->out->setErrorCallback(&noteError, &d->status);
    } catch (const RtMidiError&) {
        d->in.reset();
        d->out.reset();
    }
}

SequencerProbe::~SequencerProbe() = default;

SequencerPorts SequencerProbe::ports()
{
    SequencerPorts ports;
    const auto collect = [](auto& api, std::vector<std::string>& names) {
        try {
            const unsigned count = api.getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                std::string name = api.getPortName(i);
                if (parseSequencerPortName(name).client != kSequencerClientName)
                    names.push_back(std::move(name));
            }
        } catch (const RtMidiError&) {
        }
    };
    if (d->in)
        collect(*d->in, ports.inputs);
    if (d->out)
        collect(*d->out, ports.outputs);
    return ports;
}

} // namespace ulvoMidi
