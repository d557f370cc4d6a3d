// The analyser link's framing, byte for byte, over a real loopback connection.
#include "trackdata/analysisprotocol/offlineanalysisprotocol.h"

#include "analysislink/loopbackpair.h"

#include "testsupport/logcapture.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <cstring>

namespace protocol = ulvoOfflineAnalysisProtocol;
using analysislinktest::LoopbackPair;

namespace
{

QByteArray header(qint32 identifier, qint32 command, qint64 length, quint32 checksum)
{
    protocol::MessageHeader fields;
    fields.identifier = identifier;
    fields.command = command;
    fields.payloadLength = length;
    fields.checksum = checksum;
    return QByteArray(reinterpret_cast<const char*>(&fields), sizeof fields);
}

QByteArray sent(const std::function<void(QIODevice*)>& send)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    send(&buffer);
    return buffer.data();
}

} // namespace

TEST(OfflineAnalysisProtocolTest, ChecksumIsTheStandardCrc32)
{
    EXPECT_EQ(protocol::checksum("123456789"), 0xCBF43926u);
    EXPECT_EQ(protocol::checksum(QByteArray()), 0u);
}

TEST(OfflineAnalysisProtocolTest, AnEmptyMessageIsItsHeaderAlone)
{
    LoopbackPair pair;
    pair.feed(header(0, protocol::kStopAnalysis, 0, 0));
    const protocol::Command command = protocol::nextCommand(&pair.reader());
    EXPECT_EQ(command.command, protocol::kStopAnalysis);
    EXPECT_TRUE(command.payload.isEmpty());
    EXPECT_EQ(pair.reader().bytesAvailable(), 0);
}

TEST(OfflineAnalysisProtocolTest, AHeaderIsReadOnlyOnceAllOfItArrived)
{
    LoopbackPair pair;
    const QByteArray bytes = header(0, protocol::kAnalysisStarted, 0, 0);
    pair.feed(bytes.left(23));
    EXPECT_EQ(protocol::nextCommand(&pair.reader()).command, protocol::kNoCommand);
    EXPECT_EQ(pair.reader().bytesAvailable(), 23);
    pair.feed(bytes.mid(23));
    EXPECT_EQ(protocol::nextCommand(&pair.reader()).command, protocol::kAnalysisStarted);
}

TEST(OfflineAnalysisProtocolTest, APartialPayloadWaitsUnconsumed)
{
    LoopbackPair pair;
    const QByteArray chunk(1000, 'c');
    const QByteArray bytes = protocol::frame(0, protocol::kBeatDataChunk, chunk);
    pair.feed(bytes.left(24 + 400));
    EXPECT_EQ(protocol::nextCommand(&pair.reader()).command, protocol::kNoCommand);
    EXPECT_EQ(pair.reader().bytesAvailable(), 424);
    pair.feed(bytes.mid(424));
    const protocol::Command command = protocol::nextCommand(&pair.reader());
    EXPECT_EQ(command.command, protocol::kBeatDataChunk);
    EXPECT_EQ(command.payload, chunk);
}

TEST(OfflineAnalysisProtocolTest, TwoMessagesAreReadInOrder)
{
    LoopbackPair pair;
    protocol::sendProgressMessage(&pair.writer(), 0, 0.25f);
    protocol::sendAnalysisFinishedMessage(&pair.writer(), 0, 120.0);
    pair.feed({});
    while (pair.reader().bytesAvailable() < 2 * 24 + 4 + 8)
        ASSERT_TRUE(pair.reader().waitForReadyRead(10000));
    const protocol::Command first = protocol::nextCommand(&pair.reader());
    const protocol::Command second = protocol::nextCommand(&pair.reader());
    EXPECT_EQ(first.command, protocol::kProgress);
    EXPECT_EQ(protocol::progressFrom(first.payload), 0.25f);
    EXPECT_EQ(second.command, protocol::kAnalysisFinished);
    EXPECT_EQ(protocol::bpmFrom(second.payload), 120.0);
    EXPECT_EQ(protocol::nextCommand(&pair.reader()).command, protocol::kNoCommand);
}

TEST(OfflineAnalysisProtocolTest, AFlippedBitDropsThatMessageOnly)
{
    LoopbackPair pair;
    QByteArray damaged = protocol::frame(0, protocol::kOverviewWaveChunk, QByteArray(64, 'w'));
    damaged[24 + 10] = static_cast<char>(damaged[24 + 10] ^ 0x04);
    pair.feed(damaged + protocol::frame(0, protocol::kAnalysisStopped, {}));

    testsupport::LogCapture log;
    EXPECT_EQ(protocol::nextCommand(&pair.reader()).command, protocol::kNoCommand);
    EXPECT_TRUE(log.contains("ulvoOfflineAnalysisProtocol::nextCommand: CRC check failed, data read from the socket "
                             "but ignored (commandId: 6 )"))
        << qPrintable(log.captured().join('\n'));
    EXPECT_EQ(protocol::nextCommand(&pair.reader()).command, protocol::kAnalysisStopped);
}

TEST(OfflineAnalysisProtocolTest, ReadingAvailableCommandsGoesPastDroppedMessages)
{
    LoopbackPair pair;
    QByteArray damaged = protocol::frame(0, protocol::kProgress, QByteArray(4, '\1'));
    damaged[25] = 7;
    pair.feed(damaged + header(0, protocol::kNoCommand, 0, 0) + protocol::frame(0, protocol::kAnalysisStopped, {})
        + protocol::frame(0, protocol::kQuit, {}));
    QList<qint32> seen;
    protocol::readAvailableCommands(&pair.reader(), [&](const protocol::Command& command) {
        seen.append(command.command);
        return command.command != protocol::kAnalysisStopped;
    });
    EXPECT_EQ(seen, QList<qint32>({ protocol::kAnalysisStopped }));
    EXPECT_EQ(protocol::nextCommand(&pair.reader()).command, protocol::kQuit);
}

TEST(OfflineAnalysisProtocolTest, TheIdentifierIsNotExamined)
{
    LoopbackPair pair;
    pair.feed(protocol::frame(7, protocol::kAnalysisStarted, {}));
    EXPECT_EQ(protocol::nextCommand(&pair.reader()).command, protocol::kAnalysisStarted);
}

TEST(OfflineAnalysisProtocolTest, TheStartMessageOfATwelveCharacterPath)
{
    const QByteArray bytes = sent([](QIODevice* device) {
        protocol::sendStartAnalysisMessage(device, 0, "/music/a.mp3", AnalysisPreferences());
    });
    ASSERT_EQ(bytes.size(), 24 + 24);
    protocol::MessageHeader fields;
    std::memcpy(&fields, bytes.constData(), 24);
    EXPECT_EQ(fields.identifier, 0);
    EXPECT_EQ(fields.command, protocol::kStartAnalysis);
    EXPECT_EQ(fields.payloadLength, 24);
    EXPECT_EQ(fields.checksum, protocol::checksum(bytes.mid(24)));
    EXPECT_EQ(bytes.mid(24, 12).toHex(' '), QByteArray("3a 00 00 00 c3 00 00 00 01 01 01 00"));
    EXPECT_EQ(bytes.mid(36), QByteArray("/music/a.mp3"));
}

TEST(OfflineAnalysisProtocolTest, EverySenderFramesItsCommandAndPayload)
{
    const float progress = 0.5f;
    const double bpm = 128.25;
    struct Case {
        std::function<void(QIODevice*)> send;
        qint32 command;
        QByteArray payload;
    };
    const Case cases[] = {
        { [](QIODevice* d) { protocol::sendStopAnalysisMessage(d, 0); }, protocol::kStopAnalysis, {} },
        { [&](QIODevice* d) { protocol::sendProgressMessage(d, 0, progress); }, protocol::kProgress,
            QByteArray(reinterpret_cast<const char*>(&progress), 4) },
        { [](QIODevice* d) { protocol::sendBeatDataChunk(d, 0, "beat"); }, protocol::kBeatDataChunk, "beat" },
        { [](QIODevice* d) { protocol::sendTrackDataChunk(d, 0, "track"); }, protocol::kTrackDataChunk, "track" },
        { [](QIODevice* d) { protocol::sendOverviewWaveChunk(d, 0, "over"); }, protocol::kOverviewWaveChunk, "over" },
        { [](QIODevice* d) { protocol::sendHighResolutionWaveChunk(d, 0, "high"); }, protocol::kHighResolutionWaveChunk,
            "high" },
        { [](QIODevice* d) { protocol::sendAnalysisStartedMessage(d, 0); }, protocol::kAnalysisStarted, {} },
        { [](QIODevice* d) { protocol::sendAnalysisStoppedMessage(d, 0); }, protocol::kAnalysisStopped, {} },
        { [&](QIODevice* d) { protocol::sendAnalysisFinishedMessage(d, 0, bpm); }, protocol::kAnalysisFinished,
            QByteArray(reinterpret_cast<const char*>(&bpm), 8) },
        { [](QIODevice* d) { protocol::sendAnalysisErrorMessage(d, 0, QString::fromUtf8("fehlt: ä")); },
            protocol::kAnalysisError, QByteArray("fehlt: \xc3\xa4") },
        { [](QIODevice* d) { protocol::sendQuitMessage(d, 0); }, protocol::kQuit, {} },
        { [](QIODevice* d) { protocol::sendHelloMessage(d, 0, QByteArray(16, '\x5a')); }, protocol::kHello,
            QByteArray(16, '\x5a') },
    };
    for (const Case& c : cases) {
        const QByteArray bytes = sent(c.send);
        EXPECT_EQ(bytes, protocol::frame(0, c.command, c.payload)) << c.command;
        EXPECT_EQ(bytes.mid(20, 4), QByteArray(4, '\0')) << c.command;
    }
}

TEST(OfflineAnalysisProtocolTest, CommandNumbersAboveTwelvePassAndZeroIsSwallowed)
{
    LoopbackPair pair;
    pair.feed(protocol::frame(0, 13, "x") + protocol::frame(0, 99, {}) + protocol::frame(0, 0, "zero"));
    const protocol::Command hello = protocol::nextCommand(&pair.reader());
    EXPECT_EQ(hello.command, 13);
    EXPECT_EQ(hello.payload, QByteArray("x"));
    EXPECT_EQ(protocol::nextCommand(&pair.reader()).command, 99);
    EXPECT_EQ(protocol::nextCommand(&pair.reader()).command, protocol::kNoCommand);
    EXPECT_EQ(pair.reader().bytesAvailable(), 0);
}

TEST(OfflineAnalysisProtocolTest, ALengthOutOfRangeEndsTheConnectionTheReadersWay)
{
    for (const qint64 length : { qint64(-1), protocol::kMaxPayloadLength + 1, std::numeric_limits<qint64>::min() }) {
        LoopbackPair pair;
        pair.feed(header(0, protocol::kBeatDataChunk, length, 0));
        testsupport::LogCapture log;
        int ends = 0;
        QTcpSocket& reader = pair.reader();
        const protocol::Command command = protocol::nextCommand(&reader, [&]() {
            ++ends;
            reader.abort();
        });
        EXPECT_EQ(command.command, protocol::kNoCommand);
        EXPECT_EQ(ends, 1) << length;
        EXPECT_EQ(reader.state(), QAbstractSocket::UnconnectedState) << length;
        EXPECT_TRUE(log.contains("payload length out of range")) << length;
        EXPECT_TRUE(
            pair.writer().waitForDisconnected(10000) || pair.writer().state() == QAbstractSocket::UnconnectedState);
    }
}

TEST(OfflineAnalysisProtocolTest, ReadingStopsAtALengthOutOfRangeAndClosesTheDeviceByDefault)
{
    QByteArray bytes = protocol::frame(0, protocol::kAnalysisStarted, {}) + header(0, protocol::kBeatDataChunk, -1, 0)
        + protocol::frame(0, protocol::kAnalysisStopped, {});
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    testsupport::LogCapture log;
    QList<qint32> seen;
    protocol::readAvailableCommands(&buffer, [&](const protocol::Command& command) {
        seen.append(command.command);
        return true;
    });
    EXPECT_EQ(seen, QList<qint32>({ protocol::kAnalysisStarted }));
    EXPECT_FALSE(buffer.isOpen());

    // A reader that ends the connection its own way is obeyed, and reading
    // stops even when the device stays open.
    QBuffer kept(&bytes);
    kept.open(QIODevice::ReadOnly);
    int ends = 0;
    seen.clear();
    protocol::readAvailableCommands(
        &kept,
        [&](const protocol::Command& command) {
            seen.append(command.command);
            return true;
        },
        [&]() { ++ends; });
    EXPECT_EQ(seen, QList<qint32>({ protocol::kAnalysisStarted }));
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(kept.isOpen());
}

TEST(OfflineAnalysisProtocolTest, TheLargestPayloadIsAwaited)
{
    LoopbackPair pair;
    pair.feed(header(0, protocol::kBeatDataChunk, protocol::kMaxPayloadLength, 0));
    EXPECT_EQ(protocol::nextCommand(&pair.reader()).command, protocol::kNoCommand);
    EXPECT_EQ(pair.reader().state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(pair.reader().bytesAvailable(), 24);
}

TEST(OfflineAnalysisProtocolTest, WithoutADeviceNothingHappens)
{
    protocol::sendQuitMessage(nullptr, 0);
    protocol::sendStartAnalysisMessage(nullptr, 0, "/a.mp3", AnalysisPreferences());
    EXPECT_EQ(protocol::nextCommand(nullptr).command, protocol::kNoCommand);
}

TEST(OfflineAnalysisProtocolTest, StartRequestsAreReadBack)
{
    AnalysisPreferences preferences;
    preferences.minimumTempo = 70;
    preferences.maximumTempo = 140;
    preferences.keyDetection = false;
    const QString path = QString::fromUtf8("/Musik/Grüße – 01.flac");
    const std::optional<protocol::StartRequest> request
        = protocol::startRequestFrom(protocol::startAnalysisPayload(path, preferences));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->filePath, path);
    EXPECT_EQ(request->preferences, preferences);

    EXPECT_FALSE(protocol::startRequestFrom(QByteArray(11, '\0')));
    QByteArray badFlag = protocol::startAnalysisPayload("/a", AnalysisPreferences());
    badFlag[9] = 2;
    EXPECT_FALSE(protocol::startRequestFrom(badFlag));
    EXPECT_FALSE(protocol::progressFrom("abc"));
    EXPECT_FALSE(protocol::bpmFrom("abcdefg"));
}
