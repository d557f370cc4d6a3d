// Network records: encoding and decoding the discovery datagram, the
// directory protocol's records and the state mirror's messages.
#include "network/discovery/message.h"
#include "network/exchange/directoryservermessage.h"
#include "network/statemirror/adaptermessage.h"

#include <QBuffer>

#include <benchmark/benchmark.h>

namespace
{

ulvoDiscoverer::message::Message greeting()
{
    ulvoDiscoverer::message::Message message;
    message.uuid = QUuid::createUuid();
    message.name = QStringLiteral("studio-laptop");
    message.kind = QString::fromLatin1(ulvoDiscoverer::message::kGreeting);
    message.appId = QStringLiteral("KS05");
    message.appVersion = QStringLiteral("1.4.2");
    message.port = 50321;
    return message;
}

void BM_DatagramEncode(benchmark::State& state)
{
    const ulvoDiscoverer::message::Message message = greeting();
    for (auto _ : state) {
        QByteArray datagram = ulvoDiscoverer::message::encodeMessage(message);
        benchmark::DoNotOptimize(datagram.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DatagramEncode);

void BM_DatagramDecode(benchmark::State& state)
{
    const QByteArray datagram = ulvoDiscoverer::message::encodeMessage(greeting());
    for (auto _ : state) {
        ulvoDiscoverer::message::Message message = ulvoDiscoverer::message::decodeMessage(datagram);
        benchmark::DoNotOptimize(message.port);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DatagramDecode);

void BM_DirectoryMessageDecode(benchmark::State& state)
{
    using namespace ulvoNetworkExchange::message;
    DirectoryServerMessage info;
    info.type = DirectoryServerMessage::kServiceInfo;
    info.uuid = QUuid::createUuid();
    info.serviceId = QStringLiteral("TimeSynchronization");
    info.port = 50000;
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    encodeMessage(&buffer, info);
    const QByteArray bytes = buffer.data();
    for (auto _ : state) {
        DecodeResult result = decodeMessage(bytes.constData(), bytes.size());
        benchmark::DoNotOptimize(result.size);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectoryMessageDecode);

void BM_MirrorPacketDecode(benchmark::State& state)
{
    AdapterMessage::Message changed;
    changed.type = AdapterMessage::eStateChanged;
    changed.path = QStringLiteral("/Engine/Deck1/Track/CurrentBPM");
    changed.value = QStringLiteral(R"({"type":3,"value":0.5123})");
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    AdapterMessage::encodeMessage(&buffer, changed);
    const QByteArray packet = buffer.data();
    for (auto _ : state) {
        std::vector<AdapterMessage::Message> messages = AdapterMessage::decodeMessages(packet);
        benchmark::DoNotOptimize(messages.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MirrorPacketDecode);

} // namespace
