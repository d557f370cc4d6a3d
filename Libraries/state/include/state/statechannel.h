#pragma once
// The part of a state map that talks to other state maps: local changes are
// encoded as binary messages for a pipe writer, and received messages are
// decoded and fed into the map's four entry points.
//
// Message (int32 fields in native byte order):
//   L | type | P | path[P] | stateType | S | bytes[S]
// L counts the bytes after itself; a request (type 3) carries no state part.

#include "state/state.h"

#include "ulvo/refcounted.h"
#include "ulvo/ringbuffer.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class QIODevice;

// Sink of encoded messages; receives one whole message (length field included).
class PipeWriterInterface
{
public:
    virtual ~PipeWriterInterface() = default;
    virtual void write(const char* data, int length) = 0;
};

// Receiving end of one pipe: bytes arrive with write(), collectMessages()
// splits them into message bodies with its protocol, takeMessages() hands
// them out. Safe to write on one thread while another collects.
class MessageHandler
{
public:
    class Protocol
    {
    public:
        virtual ~Protocol() = default;
        // Reads one complete message body into `message` and returns true, or
        // returns false (leaving the device where it was) when none is complete.
        // A null `message` with true means bytes were consumed but yield nothing.
        virtual bool readMessage(QIODevice* device, QByteArray& message) = 0;
    };

    // The protocol matching StateChannel's writer: a 4-byte length L, then L bytes.
    // A length no message can have means the stream is out of step: what is
    // buffered is dropped with a warning.
    class LengthPrefixedProtocol : public Protocol
    {
    public:
        bool readMessage(QIODevice* device, QByteArray& message) override;
    };

    MessageHandler();
    ~MessageHandler();
    MessageHandler(const MessageHandler&) = delete;
    MessageHandler& operator=(const MessageHandler&) = delete;

    // Takes ownership of the new protocol.
    void setProtocol(Protocol* protocol);
    void write(const char* data, int length);
    void collectMessages();
    // The first `maxMessages` messages (all for -1), oldest first.
    QList<QByteArray> takeMessages(int maxMessages);

private:
    std::unique_ptr<Protocol> m_protocol;
    std::mutex m_lock;
    ulvoUtils::RingBuffer m_buffer;
    QList<QByteArray> m_messages;
};

// Cursor over the calling thread's reusable message buffer.
class MessageWriter
{
public:
    explicit MessageWriter(int sizeHint);
    MessageWriter(const MessageWriter&) = delete;
    MessageWriter& operator=(const MessageWriter&) = delete;

    void writeInt32(std::int32_t value);
    void writeBytes(const char* data, int length);
    // Stores L and returns the whole message.
    const char* finish(int& length);

    // Drops the calling thread's buffer.
    static void invalidateThreadStorageBuffer();

private:
    void ensureRoom(int bytes);

    QByteArray* m_buffer;
    int m_used = 0; // bytes after the length field
};

class StateChannel : public ulvo::refcounted
{
public:
    enum MessageType : std::int32_t {
        Replace = 1,
        Modify = 2,
        Request = 3,
        Info = 4,
    };

    static constexpr std::int32_t kMaxPathLength = 65535;
    static constexpr std::int32_t kMaxStateSize = 1048576;
    // Largest body a valid message can have.
    static constexpr std::int64_t kMaxMessageBody = 16 + kMaxPathLength + kMaxStateSize;

    explicit StateChannel(PipeWriterInterface* writer);
    ~StateChannel() override;

    virtual void stateReplace(const std::string& path, const State& state) = 0;
    virtual void stateModify(const std::string& path, const State& state) = 0;
    virtual void stateRequest(const std::string& path, State& out) = 0;
    virtual void stateInfo(const std::string& path, const State& state) = 0;

    // Writer and handlers are not owned; set them before messages flow.
    void setPipeWriter(PipeWriterInterface* writer);
    void setMessageHandlers(const QList<MessageHandler*>& handlers);
    // Whether messages go to a peer (without one, only a replace acts, here).
    bool hasPipeWriter() const noexcept { return m_writer.load(std::memory_order_acquire) != nullptr; }

    void send(MessageType type, const std::string& path, const State& state);
    void sendStateReplace(const std::string& path, const State& state) { send(Replace, path, state); }
    void sendStateModify(const std::string& path, const State& state) { send(Modify, path, state); }
    void sendStateRequest(const std::string& path) { send(Request, path, State()); }
    void sendStateInfo(const std::string& path, const State& state) { send(Info, path, state); }

    // Handles everything that arrived on all handlers; returns the messages taken.
    int process();
    int processMessageHandler(MessageHandler* handler, int maxMessages);

private:
    void processMessage(const QByteArray& body);

    std::atomic<PipeWriterInterface*> m_writer;
    std::mutex m_handlersLock;
    QList<MessageHandler*> m_handlers;
};
