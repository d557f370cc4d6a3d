#pragma once
// The messages between the program and its analyser processes, in both
// directions over one connection (a QIODevice, in practice a loopback TCP
// socket). The client sends hello-checked start, stop and quit; the analyser
// answers with started, progress, result chunks, then stopped, finished or
// error.
//
// A message is a 24-byte header in host byte order (identifier, command,
// 64-bit payload length, CRC-32 of the payload, 4 zero bytes) followed by the
// payload. Nothing is kept between calls: a message that has not fully
// arrived waits in the device's buffer until a later nextCommand finds it
// complete. A header announcing a negative payload or one above 64 MiB can
// never be honoured, so the connection is ended the way its reader says.

#include "trackdata/analysis/analysispreferences.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

class QIODevice;

namespace ulvoOfflineAnalysisProtocol
{

enum CommandNumber : qint32 {
    kNoCommand = 0,
    kStartAnalysis = 1,
    kStopAnalysis = 2,
    kProgress = 3,
    kBeatDataChunk = 4,
    kTrackDataChunk = 5,
    kOverviewWaveChunk = 6,
    kHighResolutionWaveChunk = 7,
    kAnalysisStarted = 8,
    kAnalysisStopped = 9,
    kAnalysisFinished = 10,
    kAnalysisError = 11,
    kQuit = 12,
    // The analyser's first message: the token its parent gave it.
    kHello = 13,
};

struct MessageHeader {
    qint32 identifier = 0;
    qint32 command = kNoCommand;
    qint64 payloadLength = 0;
    quint32 checksum = 0;
    quint32 padding = 0;
};
static_assert(sizeof(MessageHeader) == 24, "the header is 24 bytes on the wire");

constexpr qint64 kHeaderSize = sizeof(MessageHeader);
constexpr qint64 kMaxPayloadLength = qint64(64) << 20;
// The largest message there can be, header included.
constexpr qint64 kMaxMessageSize = kHeaderSize + kMaxPayloadLength;
// How long a send waits for the bytes of the previous one to leave.
constexpr int kWriteTimeoutMs = 15000;

struct Command {
    qint32 command = kNoCommand;
    QByteArray payload;
};

// Ends a connection whose framing broke: nothing after a header announcing a
// length out of range can be read. Without one the device is closed; the
// owner of a QTcpSocket passes one that aborts it, which also drops what
// waits to be sent.
using EndConnection = std::function<void()>;

// What a start message asks for.
struct StartRequest {
    AnalysisPreferences preferences;
    QString filePath;
};

// CRC-32 (ISO 3309) of the bytes; 0 for none.
quint32 checksum(const QByteArray& payload);
// One message as it goes on the wire.
QByteArray frame(int identifier, int command, const QByteArray& payload);

void sendMessage(QIODevice* device, int identifier, int command, const QByteArray& payload);
void sendStartAnalysisMessage(
    QIODevice* device, int identifier, const QString& filePath, const AnalysisPreferences& preferences);
void sendStopAnalysisMessage(QIODevice* device, int identifier);
void sendProgressMessage(QIODevice* device, int identifier, float progress);
void sendBeatDataChunk(QIODevice* device, int identifier, const QByteArray& chunk);
void sendTrackDataChunk(QIODevice* device, int identifier, const QByteArray& chunk);
void sendOverviewWaveChunk(QIODevice* device, int identifier, const QByteArray& chunk);
void sendHighResolutionWaveChunk(QIODevice* device, int identifier, const QByteArray& chunk);
void sendAnalysisStartedMessage(QIODevice* device, int identifier);
void sendAnalysisStoppedMessage(QIODevice* device, int identifier);
void sendAnalysisFinishedMessage(QIODevice* device, int identifier, double bpm);
void sendAnalysisErrorMessage(QIODevice* device, int identifier, const QString& text);
void sendQuitMessage(QIODevice* device, int identifier);
void sendHelloMessage(QIODevice* device, int identifier, const QByteArray& token);

// The start message's payload.
QByteArray startAnalysisPayload(const QString& filePath, const AnalysisPreferences& preferences);
// The header at the front of the device, left unread; none before all 24
// bytes arrived.
std::optional<MessageHeader> peekHeader(QIODevice* device);
// The next complete message whose checksum holds; kNoCommand with no payload
// when none has fully arrived (nothing is consumed), when the checksum fails
// (the message is dropped with a warning) or when the header's length is out
// of range (the connection is ended with `endConnection`, and a warning).
Command nextCommand(QIODevice* device, const EndConnection& endConnection = {});

// Hands every message that can be read now to `handle` until it returns
// false. Unlike a loop that stops at the first kNoCommand, it goes on past a
// dropped message (bad checksum, command 0) to what follows it in the buffer,
// so a message already received never waits for more data to arrive. It
// stops at a header whose length is out of range, ending the connection with
// `endConnection`.
void readAvailableCommands(
    QIODevice* device, const std::function<bool(const Command&)>& handle, const EndConnection& endConnection = {});

// Reading payloads: none when the payload is too short (or, for a start
// message, when its preferences hold a flag other than 0 or 1).
std::optional<StartRequest> startRequestFrom(const QByteArray& payload);
std::optional<float> progressFrom(const QByteArray& payload);
std::optional<double> bpmFrom(const QByteArray& payload);

} // namespace ulvoOfflineAnalysisProtocol
