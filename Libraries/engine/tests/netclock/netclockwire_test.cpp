// The byte layouts of the "TimeSynchronization", "BeatInfo" and "Syncing"
// messages, the clock estimate's rules and the sync arithmetic, as tables.

#include "engine/network/beatinfomessage.h"
#include "engine/network/networksyncmessage.h"
#include "engine/network/networktimecontroller.h"
#include "engine/network/seqlocked.h"
#include "engine/network/timesynchronizationmessage.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace
{

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

TEST(TimeSynchronizationWire, LayoutsAndFailedReads)
{
    using TimeSynchronization::Message;
    Message ping { TimeSynchronization::kTimeRequest, 0x0102030405060708, 0 };
    EXPECT_EQ(TimeSynchronization::encodeMessage(ping),
        hex("00000001"
            "0102030405060708"));
    Message answer { TimeSynchronization::kTimeResponse, 1, -1 };
    EXPECT_EQ(TimeSynchronization::encodeMessage(answer),
        hex("00000002"
            "0000000000000001"
            "ffffffffffffffff"));
    EXPECT_EQ(TimeSynchronization::encodeMessage({ 9, 5, 5 }), hex("00000009"));

    const Message back = TimeSynchronization::decodeMessage(TimeSynchronization::encodeMessage(answer));
    EXPECT_EQ(back.type, TimeSynchronization::kTimeResponse);
    EXPECT_EQ(back.requestTime, 1);
    EXPECT_EQ(back.responseTime, -1);

    struct Case {
        const char* bytes;
        std::int32_t type;
    };
    for (const Case& c : { Case { "", 0 }, Case { "000000", 0 },
             Case { "00000001"
                    "01020304",
                 0 },
             Case { "00000002"
                    "0000000000000001",
                 0 },
             Case { "00000007", 7 } }) {
        EXPECT_EQ(TimeSynchronization::decodeMessage(hex(c.bytes)).type, c.type) << c.bytes;
    }
}

// One answer per row, in order: (now, echoed request, peer time) and what
// the estimate holds afterwards.
TEST(HostTimeEstimate, BestHalfTripAgingAndReanchoring)
{
    const ulvo::refptr<NetworkService::HostTimeController> host(
        new NetworkService::HostTimeController(nullptr, nullptr));
    struct Row {
        std::int64_t now, request, peer;
        bool inOrder;
        std::int64_t offset, minHalf;
    };
    const Row rows[] = {
        // Trips of 0 and 1 ns give no estimate.
        { 1000, 1000, 50, true, 0, kMax },
        { 1001, 1000, 60, true, 0, kMax },
        // The example: trip 400 000, half 200 000.
        { 1400000, 1000000, 5000000, true, -3800000, 200000 },
        // Slower: the offset stays, the minimum ages by 3152.
        { 3000000, 2000000, 6000000, true, -3800000, 203152 },
        { 4000000, 3000000, 7000000, true, -3800000, 206304 },
        // Faster than the aged minimum: a new estimate.
        { 5204000, 5000000, 8500000, true, 5204000 - 102000 - 8500000, 102000 },
        // The peer's clock went back: re-anchored with the retained minimum.
        { 6000000, 5900000, 8000000, false, 6000000 - 102000 - 8000000, 102000 },
        // The local clock reads below the echoed stamp: the same.
        { 6500000, 6600000, 8100000, false, 6500000 - 102000 - 8100000, 102000 },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(host->takeAnswer(row.now, row.request, row.peer), row.inOrder) << row.now;
        EXPECT_EQ(host->offsetInNanoSeconds(), row.offset) << row.now;
        EXPECT_EQ(host->minHalfRoundTrip(), row.minHalf) << row.now;
    }
    EXPECT_EQ(host->toLocalTimeStamp(8100000), 6500000 - 102000);
}

TEST(HostTimeEstimate, AgingStopsAtItsBoundAndStampsWrap)
{
    using NetworkService::HostTimeController;
    EXPECT_EQ(HostTimeController::kAgingBound, 9223372036854772655);
    const ulvo::refptr<HostTimeController> host(new HostTimeController(nullptr, nullptr));
    // A peer clock near the top of the range: the sums wrap instead of overflowing.
    EXPECT_TRUE(host->takeAnswer(-kMax, kMax - 9, kMax));
    EXPECT_EQ(host->minHalfRoundTrip(), 5);
    EXPECT_EQ(host->offsetInNanoSeconds(), NetworkService::wrappingSub(NetworkService::wrappingSub(-kMax, 5), kMax));
    EXPECT_EQ(NetworkService::wrappingAdd(kMax, 1), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(NetworkService::wrappingAdd(40, -2), 38);
}

TEST(BeatInfoWire, LayoutsCountsAndRequests)
{
    using BeatInfoMessage::Message;
    Message empty;
    empty.time = 3;
    EXPECT_EQ(Message::encode(empty),
        hex("00000002"
            "0000000000000003"
            "00000000"));
    EXPECT_EQ(Message::encode(Message(false)), hex("00000001"));
    EXPECT_EQ(Message::encode(Message(true)), hex("00000000"));

    Message two;
    two.time = 7;
    two.count = 2;
    two.beatInfos = { { 1.0, 10.0, 100.0, 1000.0 }, { 2.0, 20.0, 200.0, 2000.0 } };
    const QByteArray bytes = Message::encode(two);
    ASSERT_EQ(bytes.size(), 80);
    // The positions trail the triples of all records.
    const auto doubleAt = [&](int offset) {
        QByteArray slice = bytes.mid(offset, 8);
        QDataStream stream(slice);
        double value = 0.0;
        stream >> value;
        return value;
    };
    const double expected[] = { 1, 10, 100, 2, 20, 200, 1000, 2000 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(doubleAt(16 + 8 * i), expected[i]) << i;

    const Message back = Message::decode(bytes);
    EXPECT_EQ(back.type, BeatInfoMessage::kBeatInfo);
    EXPECT_EQ(back.time, 7);
    ASSERT_EQ(back.beatInfos.size(), 2u);
    EXPECT_EQ(back.beatInfos[1].positionInSamples, 2000.0);

    const Message enable = Message::decode(hex("00000000"));
    EXPECT_EQ(enable.type, BeatInfoMessage::kEnableBeatInfo);
    EXPECT_TRUE(enable.enabled);
    EXPECT_TRUE(enable.beatInfos.empty());

    // Counts below 0 or above what the bytes hold, and cut packets, decode as the default.
    for (const QByteArray& bad : { hex("00000002"
                                       "0000000000000001"
                                       "ffffffff"),
             hex("00000002"
                 "0000000000000001"
                 "00000002")
                 + QByteArray(63, '\0'),
             hex("00000002"
                 "0000000000000001"
                 "7fffffff"),
             hex("00000002"
                 "00000000"),
             QByteArray() }) {
        const Message message = Message::decode(bad);
        EXPECT_EQ(message.type, BeatInfoMessage::kBeatInfo);
        EXPECT_EQ(message.time, 0);
        EXPECT_TRUE(message.beatInfos.empty());
    }
    const Message other = Message::decode(hex("00000005"
                                              "0102"));
    EXPECT_EQ(other.type, 5);
    EXPECT_TRUE(other.beatInfos.empty());
    // The most a packet holds, and one more.
    Message full;
    full.beatInfos.resize(BeatInfoMessage::kMaxRecords);
    EXPECT_EQ(Message::encode(full).size(), 16 + 32 * BeatInfoMessage::kMaxRecords);
    full.beatInfos.resize(BeatInfoMessage::kMaxRecords + 1);
    EXPECT_TRUE(Message::encode(full).isEmpty());
}

TEST(NetworkSyncWire, LayoutsAndShortPackets)
{
    using NetworkSync::Message;
    Message state;
    state.type = NetworkSync::SyncStateUpdate;
    state.timeStamp = 1;
    state.syncState = NetworkSync::BeatOrBarSynced;
    EXPECT_EQ(NetworkSync::encodeMessage(state),
        hex("00000007"
            "0000000000000001"
            "0002"));
    Message released;
    released.type = NetworkSync::MasterReleased;
    EXPECT_EQ(NetworkSync::encodeMessage(released), hex("00000005"));
    Message delegate;
    delegate.type = NetworkSync::MasterDelegate;
    EXPECT_EQ(NetworkSync::encodeMessage(delegate).size(), 4);
    for (std::int32_t type : { NetworkSync::BarPhaseUpdate, NetworkSync::MasterRequest }) {
        Message phase;
        phase.type = type;
        phase.timeStamp = -5;
        phase.barPhase = 1.5;
        phase.tempo = 128.0;
        const QByteArray bytes = NetworkSync::encodeMessage(phase);
        EXPECT_EQ(bytes.size(), 28);
        const std::optional<Message> back = NetworkSync::decodeCompleteMessage(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->timeStamp, -5);
        EXPECT_EQ(back->barPhase, 1.5);
        EXPECT_EQ(back->tempo, 128.0);
    }

    struct Case {
        const char* bytes;
        std::int32_t type;
        double tempo;
        bool complete;
    };
    const Case cases[] = {
        { "", 0, 120.0, false },
        // The stream reads past the end as zeros: tempo 0, not the default.
        { "00000004", 4, 0.0, false },
        { "00000006"
          "0000000000000001"
          "3ff0000000000000",
            6, 0.0, false },
        { "00000005", 5, 120.0, true },
        { "00000007"
          "0000000000000001",
            7, 120.0, false },
        { "00000007"
          "0000000000000001"
          "ffff",
            7, 120.0, true },
        { "0000000c", 12, 120.0, true },
    };
    for (const Case& c : cases) {
        QByteArray bytes = hex(c.bytes);
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const Message message = NetworkSync::decodeMessage(&buffer);
        EXPECT_EQ(message.type, c.type) << c.bytes;
        EXPECT_EQ(message.tempo, c.tempo) << c.bytes;
        EXPECT_EQ(NetworkSync::decodeCompleteMessage(bytes).has_value(), c.complete) << c.bytes;
    }
    // The 16-bit state reads back unsigned.
    EXPECT_EQ(NetworkSync::decodeCompleteMessage(hex("00000007"
                                                     "0000000000000001"
                                                     "ffff"))
                  ->syncState,
        65535);
}

TEST(SeqLockedValue, ReadersSeeWholeValues)
{
    struct Triple {
        std::int64_t a;
        double b;
        double c;
    };
    NetworkService::SeqLocked<Triple> value;
    std::atomic<bool> stop { false };
    std::atomic<bool> started { false };
    std::thread writer([&] {
        for (std::int64_t i = 1; !stop.load(); ++i) {
            value.store({ i, double(i), double(-i) });
            started.store(true);
        }
    });
    // 20 000 reads once the writer writes, and on until one read a whole
    // value (a loaded machine may run the writer through all of them).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!started.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    int whole = 0;
    for (int i = 0; (i < 20000 || whole == 0) && std::chrono::steady_clock::now() < deadline; ++i) {
        Triple seen {};
        if (value.tryLoad(seen)) {
            EXPECT_EQ(double(seen.a), seen.b);
            EXPECT_EQ(-seen.b, seen.c);
            ++whole;
        }
    }
    stop.store(true);
    writer.join();
    EXPECT_GT(whole, 0);
}

} // namespace
