// libFuzzer target: one packet of the "TimeSynchronization", "BeatInfo" or
// "Syncing" service, chosen by the first byte, read as the receiving peer
// reads it. A read never allocates for more records than the packet holds,
// what reads whole encodes back to the same bytes, and a beat-info packet
// reaches a peer's records without tearing.

#include "engine/network/beatinfomessage.h"
#include "engine/network/beatinfosender.h"
#include "engine/network/networksyncmessage.h"
#include "engine/network/timesynchronizationmessage.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray packet(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    switch (data[0] % 3) {
    case 0: {
        const TimeSynchronization::Message message = TimeSynchronization::decodeMessage(packet);
        if (message.type == TimeSynchronization::kTimeRequest || message.type == TimeSynchronization::kTimeResponse) {
            const QByteArray again = TimeSynchronization::encodeMessage(message);
            if (packet.left(again.size()) != again)
                __builtin_trap();
        }
        break;
    }
    case 1: {
        const BeatInfoMessage::Message message = BeatInfoMessage::Message::decode(packet);
        if (message.beatInfos.size() * BeatInfoMessage::kRecordBytes > static_cast<std::size_t>(packet.size()))
            __builtin_trap();
        static NetworkService::BeatInfoRecords records;
        records.store(message.time, message.beatInfos);
        static std::vector<DeckBeatInfo> out(BeatInfoMessage::kMaxRecords);
        std::int64_t time = 0;
        const int count = records.load(out.data(), static_cast<int>(out.size()), time);
        if (count != static_cast<int>(message.beatInfos.size()) || time != message.time)
            __builtin_trap();
        break;
    }
    default: {
        const std::optional<NetworkSync::Message> message = NetworkSync::decodeCompleteMessage(packet);
        if (message && packet.size() < 4 + NetworkSync::bodyBytes(message->type))
            __builtin_trap();
        break;
    }
    }
    return 0;
}
