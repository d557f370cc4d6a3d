#include "trackdata/analysisprotocol/offlineanalysisprotocol.h"

#include "trackdata/trackdatalogging.h"

#include <QIODevice>

#include <boost/crc.hpp>

#include <cstring>

namespace ulvoOfflineAnalysisProtocol
{

namespace
{

template <typename T> QByteArray bytesOf(T value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), static_cast<int>(sizeof value));
}

template <typename T> std::optional<T> valueFrom(const QByteArray& payload)
{
    if (payload.size() < static_cast<int>(sizeof(T)))
        return std::nullopt;
    T value;
    std::memcpy(&value, payload.constData(), sizeof value);
    return value;
}

MessageHeader headerFor(int identifier, int command, const QByteArray& payload)
{
    MessageHeader header;
    header.identifier = identifier;
    header.command = command;
    header.payloadLength = payload.size();
    header.checksum = checksum(payload);
    return header;
}

enum class Framing { Intact, Broken };

// A stream whose framing cannot be trusted any more: nothing after it can be read.
void endBrokenConnection(QIODevice* device, const EndConnection& endConnection)
{
    if (endConnection)
        endConnection();
    else
        device->close();
}

// nextCommand, telling whether the framing broke instead of ending the connection.
Command readCommand(QIODevice* device, Framing* framing)
{
    *framing = Framing::Intact;
    const std::optional<MessageHeader> peeked = peekHeader(device);
    if (!peeked)
        return {};
    const MessageHeader& header = *peeked;
    if (header.payloadLength < 0 || header.payloadLength > kMaxPayloadLength) {
        qCWarning(log_vantor_analysis)
            << "ulvoOfflineAnalysisProtocol::nextCommand: payload length out of range, connection closed (commandId:"
            << header.command << "length:" << header.payloadLength << ")";
        *framing = Framing::Broken;
        return {};
    }
    if (device->bytesAvailable() < kHeaderSize + header.payloadLength)
        return {};
    device->skip(kHeaderSize);
    Command command { header.command, device->read(header.payloadLength) };
    if (command.payload.size() != header.payloadLength || checksum(command.payload) != header.checksum) {
        qCWarning(log_vantor_analysis) << "ulvoOfflineAnalysisProtocol::nextCommand: CRC check failed, data read from "
                                          "the socket but ignored (commandId:"
                                       << header.command << ")";
        return {};
    }
    return command;
}

} // namespace

quint32 checksum(const QByteArray& payload)
{
    if (payload.isEmpty())
        return 0;
    boost::crc_32_type crc;
    crc.process_bytes(payload.constData(), static_cast<std::size_t>(payload.size()));
    return crc.checksum();
}

QByteArray frame(int identifier, int command, const QByteArray& payload)
{
    return bytesOf(headerFor(identifier, command, payload)) + payload;
}

void sendMessage(QIODevice* device, int identifier, int command, const QByteArray& payload)
{
    if (!device)
        return;
    const MessageHeader header = headerFor(identifier, command, payload);
    if (device->bytesToWrite() > 0 && !device->waitForBytesWritten(kWriteTimeoutMs))
        qCWarning(log_vantor_analysis) << "ulvoOfflineAnalysisProtocol::sendMessage: buffer is full after"
                                       << kWriteTimeoutMs << "timeout!";
    device->write(reinterpret_cast<const char*>(&header), kHeaderSize);
    device->write(payload);
}

QByteArray startAnalysisPayload(const QString& filePath, const AnalysisPreferences& preferences)
{
    return preferences.toBytes() + filePath.toUtf8();
}

void sendStartAnalysisMessage(
    QIODevice* device, int identifier, const QString& filePath, const AnalysisPreferences& preferences)
{
    sendMessage(device, identifier, kStartAnalysis, startAnalysisPayload(filePath, preferences));
}

void sendStopAnalysisMessage(QIODevice* device, int identifier)
{
    sendMessage(device, identifier, kStopAnalysis, {});
}

void sendProgressMessage(QIODevice* device, int identifier, float progress)
{
    sendMessage(device, identifier, kProgress, bytesOf(progress));
}

void sendBeatDataChunk(QIODevice* device, int identifier, const QByteArray& chunk)
{
    sendMessage(device, identifier, kBeatDataChunk, chunk);
}

void sendTrackDataChunk(QIODevice* device, int identifier, const QByteArray& chunk)
{
    sendMessage(device, identifier, kTrackDataChunk, chunk);
}

void sendOverviewWaveChunk(QIODevice* device, int identifier, const QByteArray& chunk)
{
    sendMessage(device, identifier, kOverviewWaveChunk, chunk);
}

void sendHighResolutionWaveChunk(QIODevice* device, int identifier, const QByteArray& chunk)
{
    sendMessage(device, identifier, kHighResolutionWaveChunk, chunk);
}

void sendAnalysisStartedMessage(QIODevice* device, int identifier)
{
    sendMessage(device, identifier, kAnalysisStarted, {});
}

void sendAnalysisStoppedMessage(QIODevice* device, int identifier)
{
    sendMessage(device, identifier, kAnalysisStopped, {});
}

void sendAnalysisFinishedMessage(QIODevice* device, int identifier, double bpm)
{
    sendMessage(device, identifier, kAnalysisFinished, bytesOf(bpm));
}

void sendAnalysisErrorMessage(QIODevice* device, int identifier, const QString& text)
{
    sendMessage(device, identifier, kAnalysisError, text.toUtf8());
}

void sendQuitMessage(QIODevice* device, int identifier)
{
    sendMessage(device, identifier, kQuit, {});
}

void sendHelloMessage(QIODevice* device, int identifier, const QByteArray& token)
{
    sendMessage(device, identifier, kHello, token);
}

std::optional<MessageHeader> peekHeader(QIODevice* device)
{
    if (!device || device->bytesAvailable() < kHeaderSize)
        return std::nullopt;
    const QByteArray bytes = device->peek(kHeaderSize);
    if (bytes.size() < kHeaderSize)
        return std::nullopt;
    MessageHeader header;
    std::memcpy(&header, bytes.constData(), kHeaderSize);
    return header;
}

Command nextCommand(QIODevice* device, const EndConnection& endConnection)
{
    Framing framing = Framing::Intact;
    Command command = readCommand(device, &framing);
    if (framing == Framing::Broken)
        endBrokenConnection(device, endConnection);
    return command;
}

void readAvailableCommands(
    QIODevice* device, const std::function<bool(const Command&)>& handle, const EndConnection& endConnection)
{
    while (device && device->isOpen()) {
        const qint64 before = device->bytesAvailable();
        Framing framing = Framing::Intact;
        const Command command = readCommand(device, &framing);
        if (framing == Framing::Broken) {
            endBrokenConnection(device, endConnection);
            return;
        }
        if (command.command == kNoCommand) {
            if (device->bytesAvailable() == before)
                return;
            continue;
        }
        if (!handle(command))
            return;
    }
}

std::optional<StartRequest> startRequestFrom(const QByteArray& payload)
{
    const std::optional<AnalysisPreferences> preferences = AnalysisPreferences::fromBytes(payload);
    if (!preferences)
        return std::nullopt;
    return StartRequest { *preferences, QString::fromUtf8(payload.mid(AnalysisPreferences::kSize)) };
}

std::optional<float> progressFrom(const QByteArray& payload)
{
    return valueFrom<float>(payload);
}

std::optional<double> bpmFrom(const QByteArray& payload)
{
    return valueFrom<double>(payload);
}

} // namespace ulvoOfflineAnalysisProtocol
