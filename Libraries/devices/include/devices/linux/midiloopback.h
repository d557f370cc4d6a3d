#pragma once
// An in-process MIDI port pair: what is sent to its output comes back from
// its input, delivered by the loopback's own thread ("MidiLoopback"), each
// delivery stamped with the monotonic clock in seconds when it was sent, as
// a unit stamps what reaches its wire (the delivery thread waking late does
// not move it; an identity response is stamped when it is made).
// It stands in for a MIDI unit where there is no sequencer (tests, the
// developer tools) and is listed by the MIDI enumerator like a unit:
// "Midi::In::" and "Midi::Out::" followed by its port name.
//
// Options: deliveries can be cut into chunks of `split` bytes (each with
// its message's stamp), and a responder answers identity requests
// (F0 7E <channel> 06 01 F7) with set bytes in place of returning them, or
// swallows them.
//
// Every loopback of the process is listed in creation order by all(); a
// created or destroyed loopback calls the watchers on the creating or
// destroying thread.
//
// Senders write into rings of their own, made when they open: sending
// allocates, locks and logs nothing (real-time threads may send). A
// listener's midiBytes runs on the delivery thread; disconnect returns after
// any call in flight has returned.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ulvoMidi
{

class MidiLoopback
{
public:
    struct Options {
        std::string name = "Loopback";
        // What the enumerator reads as the unit's name, model and port name;
        // empty: the name (no model given: the device name).
        std::string deviceName;
        std::optional<std::string> modelName;
        std::string portName;
        // Deliveries cut into chunks of this many bytes (0: whole).
        std::size_t split = 0;
        // The answer to identity requests (empty: requests come back as sent).
        std::vector<std::uint8_t> identityResponse;
        // Without a response: identity requests go unanswered instead of
        // coming back (a unit that does not take part in inquiry).
        bool ignoresIdentityRequests = false;
        // Bytes each sender's ring holds.
        std::size_t senderCapacity = 1 << 20;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void midiBytes(const std::uint8_t* bytes, std::size_t count, double timestamp) noexcept = 0;
    };

    // A writer into the loopback's output; one thread at a time.
    class Sender
    {
    public:
        virtual ~Sender() = default;
        // False when the ring is full or the loopback is gone.
        virtual bool send(const std::uint8_t* bytes, std::size_t count) noexcept = 0;
    };

    static std::shared_ptr<MidiLoopback> create(Options options);
    static std::shared_ptr<MidiLoopback> create(const std::string& name);
    ~MidiLoopback();
    MidiLoopback(const MidiLoopback&) = delete;
    MidiLoopback& operator=(const MidiLoopback&) = delete;

    // Every living loopback, oldest first.
    static std::vector<std::shared_ptr<MidiLoopback>> all();
    // Called after a loopback was created or destroyed; returns a token for unwatch.
    static int watch(std::function<void()> changed);
    static void unwatch(int token);

    const std::string& name() const { return m_options.name; }
    const Options& options() const { return m_options; }
    // Unique in the process, never reused.
    std::uint64_t id() const { return m_id; }

    std::unique_ptr<Sender> openSender();
    void connect(Listener* listener);
    void disconnect(Listener* listener);
    // As if the unit sent `bytes` (from any thread).
    bool inject(const std::vector<std::uint8_t>& bytes);
    // Deliveries made so far (chunks count one each).
    std::uint64_t deliveries() const;

    // The state the loopback shares with its senders.
    struct Core;

private:
    explicit MidiLoopback(Options options);
    void run();

    const Options m_options;
    const std::uint64_t m_id;
    std::shared_ptr<Core> m_core;
};

} // namespace ulvoMidi
