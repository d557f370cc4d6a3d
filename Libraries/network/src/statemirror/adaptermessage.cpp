#include "network/statemirror/adaptermessage.h"

#include "network/wire/devicebytes.h"
#include "network/wire/wirecodec.h"

#include "state/statelogging.h"

#include <QBuffer>
#include <QIODevice>

namespace AdapterMessage
{

namespace
{

bool carriesValue(qint32 type)
{
    return type == eStateChanged || type == eSetState;
}

template <class Out> void writeMessage(Out& out, const Message& message)
{
    out << kMagic << qint32(message.type) << message.path;
    if (carriesValue(message.type))
        out << message.value;
    else if (message.type == eRegister)
        out << message.interval;
}

// Reads into `message`, which starts with null texts. Texts are bounded by
// the largest message; a reader over memory also bounds them by the bytes
// that are there.
template <class In> void readMessage(In& in, Message& message)
{
    qint32 magic = 0;
    in >> magic;
    if (magic != kMagic) {
        message.type = eInvalid;
        in.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    qint32 type = eInvalid;
    in >> type;
    message.type = MessageType(type);
    ulvoNetwork::wire::readText(in, message.path, quint32(kMaxMessageSize));
    if (carriesValue(type))
        ulvoNetwork::wire::readText(in, message.value, quint32(kMaxMessageSize));
    else if (type == eRegister)
        in >> message.interval;
    if (in.status() != QDataStream::Ok)
        message.type = eInvalid;
}

const char* typeName(qint32 type)
{
    switch (type) {
    case eStateChanged:
        return "eStateChanged";
    case eSetState:
        return "eSetState";
    case eRegister:
        return "eRegister";
    case eUnregister:
        return "eUnregister";
    case eSetRefused:
        return "eSetRefused";
    default:
        return "eInvalid";
    }
}

} // namespace

void encodeMessage(QIODevice* device, const Message& message)
{
    if (!device)
        return;
    QByteArray bytes;
    bytes.reserve(int(16 + 2 * (message.path.size() + message.value.size())));
    ulvoNetwork::wire::Writer out(bytes);
    writeMessage(out, message);
    device->write(bytes);
}

Message decodeMessage(QIODevice* device)
{
    ulvoNetwork::wire::DeviceBytes bytes(device, kMaxMessageSize);
    ulvoNetwork::wire::Reader in(bytes.data(), bytes.size());
    Message message;
    readMessage(in, message);
    bytes.consumeRead(in);
    return message;
}

std::vector<Message> decodeMessages(const QByteArray& packet)
{
    std::vector<Message> messages;
    ulvoNetwork::wire::Reader in(packet);
    while (!in.atEnd()) {
        Message message;
        const qsizetype start = in.position();
        readMessage(in, message);
        if (message.type == eInvalid) {
            qCWarning(log_ulvo_statemap_networkadapter)
                << "Dropped the rest of a packet: no readable message at byte" << start << "of" << packet.size();
            break;
        }
        messages.push_back(std::move(message));
    }
    return messages;
}

QDataStream& operator<<(QDataStream& out, const Message& message)
{
    writeMessage(out, message);
    return out;
}

QDataStream& operator>>(QDataStream& in, Message& message)
{
    message = Message();
    readMessage(in, message);
    return in;
}

QDataStream& operator<<(QDataStream& out, const MessageType& type)
{
    return out << qint32(type);
}

QDataStream& operator>>(QDataStream& in, MessageType& type)
{
    qint32 value = eInvalid;
    in >> value;
    type = MessageType(value);
    return in;
}

QDebug operator<<(QDebug debug, const Message& message)
{
    const QDebugStateSaver saver(debug);
    debug.nospace() << "AdapterMessage::Message(" << typeName(message.type) << message.path << ",";
    if (carriesValue(message.type))
        debug << message.value;
    else if (message.type == eRegister)
        debug << message.interval << "ms";
    debug << ")";
    return debug;
}

} // namespace AdapterMessage
