#include "state/statechannel.h"

#include "state/statelogging.h"

#include <QIODevice>
#include <QThreadStorage>

#include <cstring>

namespace
{

constexpr const char* kProcessContext = "int StateChannel::processMessageHandler(MessageHandler *const, const int)";
// The lock-free ring buffer's state type.
constexpr std::int32_t kProcessLocalStateType = 24;

QThreadStorage<QByteArray*>& threadBuffers()
{
    static QThreadStorage<QByteArray*> buffers;
    return buffers;
}

// Bounds-checked reader over one received message body.
class BodyReader
{
public:
    explicit BodyReader(const QByteArray& body)
        : m_data(body.constData())
        , m_left(body.size())
    {
    }

    bool readInt32(std::int32_t& out)
    {
        if (m_left < 4)
            return false;
        std::memcpy(&out, m_data, 4);
        m_data += 4;
        m_left -= 4;
        return true;
    }
    bool readBytes(std::int32_t count, const char*& out)
    {
        if (count < 0 || count > m_left)
            return false;
        out = m_data;
        m_data += count;
        m_left -= count;
        return true;
    }

private:
    const char* m_data;
    std::int32_t m_left;
};

// Reads P and the path; logs and answers false when they do not fit.
bool readPath(BodyReader& reader, std::int32_t messageType, std::string& path)
{
    std::int32_t length = 0;
    if (!reader.readInt32(length) || length < 0 || length > StateChannel::kMaxPathLength) {
        qCWarning(log_ulvo_statemap_channel) << kProcessContext << "Error reading path length:" << messageType;
        return false;
    }
    const char* bytes = nullptr;
    if (!reader.readBytes(length, bytes)) {
        qCWarning(log_ulvo_statemap_channel) << kProcessContext << "Error reading path";
        return false;
    }
    const void* zero = std::memchr(bytes, 0, static_cast<size_t>(length));
    path.assign(bytes, zero ? static_cast<const char*>(zero) - bytes : length);
    return true;
}

} // namespace

// --- MessageHandler ------------------------------------------------------------

bool MessageHandler::LengthPrefixedProtocol::readMessage(QIODevice* device, QByteArray& message)
{
    const qint64 start = device->pos();
    std::int32_t length = 0;
    if (device->bytesAvailable() < 4)
        return false;
    if (device->read(reinterpret_cast<char*>(&length), 4) != 4) {
        device->seek(start);
        return false;
    }
    if (length < 0 || length > StateChannel::kMaxMessageBody) {
        qCWarning(log_ulvo_statemap_channel) << "State channel message of impossible length" << length << "- dropping"
                                             << device->bytesAvailable() << "buffered bytes";
        device->seek(device->size());
        message = QByteArray();
        return true;
    }
    if (device->bytesAvailable() < length) {
        device->seek(start);
        return false;
    }
    // An empty body is still a message (the reader reports it as malformed).
    message = QByteArray(length, Qt::Uninitialized);
    if (length == 0)
        message = QByteArray("");
    else if (device->read(message.data(), length) != length) {
        device->seek(start);
        message = QByteArray();
        return false;
    }
    return true;
}

MessageHandler::MessageHandler() = default;
MessageHandler::~MessageHandler() = default;

void MessageHandler::setProtocol(Protocol* protocol)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The handler owns its protocols, the previous one included.
    m_protocol.reset(protocol);
}

void MessageHandler::write(const char* data, int length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_buffer.push(data, length);
}

void MessageHandler::collectMessages()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_protocol)
        return;
    if (!m_buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return;
    const qint64 start = m_buffer.pos();
    qint64 consumed = start;
    while (!m_buffer.atEnd()) {
        QByteArray message;
        if (!m_protocol->readMessage(&m_buffer, message))
            break;
        if (!message.isNull())
            m_messages.append(message);
        consumed = m_buffer.pos();
    }
    m_buffer.close();
    m_buffer.pop(static_cast<int>(consumed - start));
}

QList<QByteArray> MessageHandler::takeMessages(int maxMessages)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (maxMessages == -1 || maxMessages >= m_messages.size()) {
        QList<QByteArray> all;
        all.swap(m_messages);
        return all;
    }
    QList<QByteArray> taken = m_messages.mid(0, std::max(maxMessages, 0));
    m_messages.erase(m_messages.begin(), m_messages.begin() + taken.size());
    return taken;
}

// --- MessageWriter -------------------------------------------------------------

MessageWriter::MessageWriter(int sizeHint)
{
    QThreadStorage<QByteArray*>& buffers = threadBuffers();
    if (!buffers.hasLocalData())
        buffers.setLocalData(new QByteArray);
    m_buffer = buffers.localData();
    if (m_buffer->size() < sizeHint + 4)
        m_buffer->resize(sizeHint + 4);
}

void MessageWriter::ensureRoom(int bytes)
{
    const int needed = 4 + m_used + bytes;
    if (needed > m_buffer->size())
        m_buffer->resize(std::max(needed, m_buffer->size() * 2));
}

void MessageWriter::writeInt32(std::int32_t value)
{
    writeBytes(reinterpret_cast<const char*>(&value), 4);
}

void MessageWriter::writeBytes(const char* data, int length)
{
    if (length <= 0)
        return;
    ensureRoom(length);
    std::memcpy(m_buffer->data() + 4 + m_used, data, static_cast<size_t>(length));
    m_used += length;
}

const char* MessageWriter::finish(int& length)
{
    const std::int32_t used = m_used;
    std::memcpy(m_buffer->data(), &used, 4);
    length = m_used + 4;
    return m_buffer->constData();
}

void MessageWriter::invalidateThreadStorageBuffer()
{
    QThreadStorage<QByteArray*>& buffers = threadBuffers();
    if (buffers.hasLocalData())
        buffers.setLocalData(nullptr); // deletes the old buffer
}

// --- StateChannel --------------------------------------------------------------

StateChannel::StateChannel(PipeWriterInterface* writer)
    : m_writer(writer)
{
}

StateChannel::~StateChannel() = default;

void StateChannel::setPipeWriter(PipeWriterInterface* writer)
{
    m_writer.store(writer, std::memory_order_release);
}

void StateChannel::setMessageHandlers(const QList<MessageHandler*>& handlers)
{
    std::lock_guard<std::mutex> guard(m_handlersLock);
    m_handlers = handlers;
}

void StateChannel::send(MessageType type, const std::string& path, const State& state)
{
    PipeWriterInterface* writer = m_writer.load(std::memory_order_acquire);
    if (!writer) {
        // Without a peer, a replace still has to take effect here.
        if (type == Replace)
            stateReplace(path, state);
        return;
    }
    // A message the reader at the other end would refuse is not sent at all.
    if (path.size() > static_cast<size_t>(kMaxPathLength) || state.size() > kMaxStateSize) {
        qCWarning(log_ulvo_statemap_channel) << "Not sending state message for a path of" << path.size()
                                             << "bytes with a state of" << state.size() << "bytes";
        return;
    }
    const int pathLength = static_cast<int>(path.size());
    const int hint = type == Request ? pathLength + 8 : pathLength + state.size() + 16;
    MessageWriter message(hint);
    message.writeInt32(type);
    message.writeInt32(pathLength);
    message.writeBytes(path.data(), pathLength);
    if (type != Request) {
        message.writeInt32(state.type());
        message.writeInt32(state.size());
        message.writeBytes(state.data(), state.size());
    }
    int length = 0;
    const char* bytes = message.finish(length);
    writer->write(bytes, length);
}

int StateChannel::process()
{
    QList<MessageHandler*> handlers;
    {
        std::lock_guard<std::mutex> guard(m_handlersLock);
        handlers = m_handlers;
    }
    int processed = 0;
    for (MessageHandler* handler : handlers) {
        handler->collectMessages();
        processed += processMessageHandler(handler, -1);
    }
    return processed;
}

int StateChannel::processMessageHandler(MessageHandler* handler, int maxMessages)
{
    const QList<QByteArray> messages = handler->takeMessages(maxMessages);
    for (const QByteArray& body : messages)
        processMessage(body);
    return messages.size();
}

void StateChannel::processMessage(const QByteArray& body)
{
    BodyReader reader(body);
    std::int32_t messageType = 0;
    if (!reader.readInt32(messageType)) {
        qCWarning(log_ulvo_statemap_channel) << kProcessContext << "Error reading message type";
        return;
    }
    if (messageType < Replace || messageType > Info)
        return;

    std::string path;
    if (!readPath(reader, messageType, path))
        return;

    if (messageType == Request) {
        State answer;
        stateRequest(path, answer);
        if (answer.type() != State::kEmptyType)
            send(Info, path, answer);
        return;
    }

    std::int32_t stateType = 0;
    if (!reader.readInt32(stateType)) {
        qCWarning(log_ulvo_statemap_channel) << kProcessContext << "Error reading State::type()";
        return;
    }
    std::int32_t size = 0;
    if (!reader.readInt32(size) || size < 0 || size > kMaxStateSize) {
        qCWarning(log_ulvo_statemap_channel) << kProcessContext << "Error reading State::_size";
        return;
    }
    const char* bytes = nullptr;
    if (!reader.readBytes(size, bytes)) {
        qCWarning(log_ulvo_statemap_channel) << kProcessContext << "Error reading State::_data";
        return;
    }
    // Ring states (type 24) stand for memory of the process that made them;
    // a peer can never hand one in.
    if (stateType == kProcessLocalStateType) {
        qCWarning(log_ulvo_statemap_channel)
            << kProcessContext << "Refused a process-local state for" << QString::fromStdString(path);
        return;
    }
    const State state(stateType, bytes, size);

    switch (messageType) {
    case Info:
        stateInfo(path, state);
        break;
    case Modify:
        stateModify(path, state);
        break;
    case Replace:
        stateReplace(path, state);
        break;
    default:
        break;
    }
}
