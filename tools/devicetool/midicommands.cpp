#include "midicommands.h"
#include "output.h"

#include "devices/linux/midiloopback.h"
#include "devices/linux/midiportnames.h"
#include "devices/linux/miditime.h"
#include "devices/linux/rtmidienumerator.h"
#include "devices/ulvomidimessage.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace devicetool
{

namespace
{

// The value after `option`, or an empty text.
QString valueOf(const QStringList& args, const QString& option)
{
    const int at = args.indexOf(option);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

// Keeps what an input delivers in room made ahead (the delivering thread
// neither allocates nor locks); messages beyond the room are counted only.
class Keeper : public ulvoDeviceCallback
{
public:
    static constexpr std::size_t kCapacity = 65536;
    static constexpr std::size_t kBytes = 16;

    struct Kept {
        std::uint8_t bytes[kBytes] = {};
        std::uint32_t length = 0;
        double timestamp = 0;
    };

    Keeper()
        : m_kept(kCapacity)
    {
    }

    void audio(ulvoAudioDevice*, int, float**, int, float**, int) override { }
    void midi(ulvoMidiInDevice*, int count, ulvoMidiMessage* messages) override
    {
        for (int i = 0; i < count; ++i) {
            const std::size_t at = m_count.load(std::memory_order_relaxed);
            if (at < m_kept.size()) {
                Kept& slot = m_kept[at];
                slot.length = messages[i].length();
                std::memcpy(slot.bytes, messages[i].data(), std::min<std::size_t>(slot.length, kBytes));
                slot.timestamp = messages[i].timestamp();
            }
            m_count.store(at + 1, std::memory_order_release);
        }
    }

    std::size_t count() const { return m_count.load(std::memory_order_acquire); }
    // The kept messages (longer ones cut to kBytes, their length kept).
    std::vector<std::pair<ulvoMidiMessage, std::uint32_t>> messages() const
    {
        std::vector<std::pair<ulvoMidiMessage, std::uint32_t>> result;
        const std::size_t count = std::min(this->count(), m_kept.size());
        for (std::size_t i = 0; i < count; ++i) {
            const Kept& kept = m_kept[i];
            result.emplace_back(
                ulvoMidiMessage(kept.bytes, std::min<std::uint32_t>(kept.length, kBytes), kept.timestamp), kept.length);
        }
        return result;
    }

private:
    std::vector<Kept> m_kept;
    std::atomic<std::size_t> m_count { 0 };
};

template <class Device> Device* findDevice(RtMidiDeviceEnumerator& enumerator, const std::string& name)
{
    return dynamic_cast<Device*>(enumerator.createDevice(name).get());
}

} // namespace

int midiList(const QStringList& args)
{
    const bool json = args.contains(QStringLiteral("--json"));
    // --loopback NAME (repeatable) adds loopback ports first.
    std::vector<std::shared_ptr<ulvoMidi::MidiLoopback>> loopbacks;
    for (int i = 0; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String("--loopback"))
            loopbacks.push_back(ulvoMidi::MidiLoopback::create(args[i + 1].toStdString()));
    const ulvo::refptr<RtMidiDeviceEnumerator> enumerator(new RtMidiDeviceEnumerator());
    QJsonArray devices;
    for (const ulvo::refptr<ulvoDevice>& device : enumerator->devices()) {
        const std::string name = device->name();
        const PortInfo* info = enumerator->deviceInfo(name);
        const QString type = device->deviceType() == ulvoDevice::kMidiIn ? QStringLiteral("in") : QStringLiteral("out");
        const QString model = info ? QString::fromStdString(info->modelName) : QString();
        const QString port = info ? QString::fromStdString(info->portName) : QString();
        if (json) {
            QJsonObject entry;
            entry[QStringLiteral("name")] = QString::fromStdString(name);
            entry[QStringLiteral("type")] = type;
            entry[QStringLiteral("model")] = model;
            entry[QStringLiteral("device")] = info ? QString::fromStdString(info->deviceName) : QString();
            entry[QStringLiteral("port")] = port;
            devices.append(entry);
        } else {
            printOut(QStringLiteral("%1\t%2\t%3\n").arg(QString::fromStdString(name), type, model).toUtf8());
        }
    }
    if (json)
        printOut(QJsonDocument(devices).toJson(QJsonDocument::Compact) + '\n');
    enumerator->prepareDestruction();
    return 0;
}

int midiLoop(const QStringList& args)
{
    const QString port = valueOf(args, QStringLiteral("--port"));
    const QString hex = valueOf(args, QStringLiteral("--send"));
    bool splitOk = true;
    const QString splitText = valueOf(args, QStringLiteral("--split"));
    const unsigned split = splitText.isEmpty() ? 0 : splitText.toUInt(&splitOk);
    if (port.isEmpty() || hex.isEmpty() || !splitOk || split > 65536) {
        printError(QStringLiteral("usage: devicetool midi loop --port X [--split N] --send HEX"));
        return 2;
    }
    const ulvoMidiMessage message = ulvoMidiMessage::messageFromString(hex.toStdString());
    if (message.isEmpty()) {
        printError(QStringLiteral("error: \"%1\" is not a sequence of hexadecimal bytes").arg(hex));
        return 1;
    }
    ulvoMidi::MidiLoopback::Options options;
    options.name = port.toStdString();
    options.split = split;
    const std::shared_ptr<ulvoMidi::MidiLoopback> loopback = ulvoMidi::MidiLoopback::create(options);
    RtMidiDeviceEnumerator::Options enumeratorOptions;
    enumeratorOptions.useSequencer = false;
    const ulvo::refptr<RtMidiDeviceEnumerator> enumerator(new RtMidiDeviceEnumerator(enumeratorOptions));
    const std::string& name = options.name;
    auto* input = findDevice<ulvoMidiInDevice>(*enumerator, ulvoMidi::kMidiInPrefix + name);
    auto* output = findDevice<ulvoMidiOutDevice>(*enumerator, ulvoMidi::kMidiOutPrefix + name);
    Keeper keeper;
    if (!input || !output || !input->start(&keeper)) {
        printError(QStringLiteral("error: the loopback port \"%1\" could not be opened").arg(port));
        enumerator->prepareDestruction();
        return 1;
    }
    const std::uint64_t chunks = split == 0 ? 1 : (message.length() + split - 1) / split;
    output->sendMessage(message);
    const std::int64_t giveUp = ulvoMidi::nowNanoseconds() + 5000000000;
    while (loopback->deliveries() < chunks && ulvoMidi::nowNanoseconds() < giveUp)
        QThread::usleep(1000);
    input->stop();
    const bool delivered = loopback->deliveries() >= chunks;
    for (const auto& [kept, length] : keeper.messages()) {
        QString text = QString::fromStdString(kept.toString());
        if (length > kept.length())
            text += QStringLiteral("... (%1 bytes)").arg(length);
        printOut(QStringLiteral("%1\t%2\n").arg(kept.timestamp(), 0, 'f', 6).arg(text).toUtf8());
    }
    enumerator->prepareDestruction();
    if (!delivered)
        printError(QStringLiteral("error: the loopback did not deliver within 5 s"));
    return delivered ? 0 : 1;
}

int clock(const QStringList& args)
{
    const QString port = valueOf(args, QStringLiteral("--loopback"));
    bool tempoOk = false;
    bool secondsOk = false;
    const double tempo = valueOf(args, QStringLiteral("--tempo")).toDouble(&tempoOk);
    const double seconds = valueOf(args, QStringLiteral("--seconds")).toDouble(&secondsOk);
    const QString updateText = valueOf(args, QStringLiteral("--update"));
    const QString atText = valueOf(args, QStringLiteral("--at"));
    bool updateOk = true;
    bool atOk = true;
    const double update = updateText.isEmpty() ? 0 : updateText.toDouble(&updateOk);
    const double at = atText.isEmpty() ? -1 : atText.toDouble(&atOk);
    const bool json = args.contains(QStringLiteral("--json"));
    const bool updating = !updateText.isEmpty() || !atText.isEmpty();
    if (port.isEmpty() || !tempoOk || !secondsOk || tempo <= 0 || seconds <= 0 || seconds > 3600 || !updateOk || !atOk
        || (updating && (update <= 0 || at < 0))) {
        printError(QStringLiteral("usage: devicetool clock --loopback X --tempo T --seconds S "
                                  "[--update T2 --at S2] [--json]"));
        return 2;
    }
    const std::shared_ptr<ulvoMidi::MidiLoopback> loopback = ulvoMidi::MidiLoopback::create(port.toStdString());
    RtMidiDeviceEnumerator::Options enumeratorOptions;
    enumeratorOptions.useSequencer = false;
    const ulvo::refptr<RtMidiDeviceEnumerator> enumerator(new RtMidiDeviceEnumerator(enumeratorOptions));
    auto* input = findDevice<ulvoMidiInDevice>(*enumerator, ulvoMidi::kMidiInPrefix + port.toStdString());
    auto* output = findDevice<ulvoMidiOutDevice>(*enumerator, ulvoMidi::kMidiOutPrefix + port.toStdString());
    Keeper keeper;
    if (!input || !output || !input->start(&keeper)) {
        printError(QStringLiteral("error: the loopback port \"%1\" could not be opened").arg(port));
        enumerator->prepareDestruction();
        return 1;
    }
    output->startSync(tempo);
    const std::int64_t begin = ulvoMidi::nowNanoseconds();
    const std::int64_t end = begin + static_cast<std::int64_t>(seconds * 1e9);
    const std::int64_t updateAt = updating ? begin + static_cast<std::int64_t>(at * 1e9) : -1;
    bool updated = false;
    for (std::int64_t now = begin; now < end; now = ulvoMidi::nowNanoseconds()) {
        if (updating && !updated && now >= updateAt) {
            updated = true;
            output->updateSync(update);
        }
        const std::int64_t next = updating && !updated ? std::min(end, updateAt) : end;
        QThread::usleep(static_cast<unsigned long>(std::clamp<std::int64_t>((next - now) / 1000, 0, 10000)));
    }
    output->stopSync();
    // The stop comes back through the loopback.
    const std::int64_t giveUp = ulvoMidi::nowNanoseconds() + 2000000000;
    const auto stopped = [&] {
        const auto messages = keeper.messages();
        return !messages.empty() && messages.back().first.isMidiStop() && messages.size() > 1;
    };
    while (!stopped() && ulvoMidi::nowNanoseconds() < giveUp)
        QThread::usleep(1000);
    input->stop();
    enumerator->idle();

    double startAt = 0;
    for (const auto& [message, length] : keeper.messages())
        if (message.isMidiStart()) {
            startAt = message.timestamp();
            break;
        }
    for (const auto& [message, length] : keeper.messages()) {
        const double ms = (message.timestamp() - startAt) * 1000.0;
        if (json) {
            QJsonObject line;
            line[QStringLiteral("hex")] = QString::fromStdString(message.toString());
            line[QStringLiteral("ms")] = ms;
            printOut(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        } else {
            printOut(
                QStringLiteral("%1\t%2\n").arg(ms, 0, 'f', 3).arg(QString::fromStdString(message.toString())).toUtf8());
        }
    }
    enumerator->prepareDestruction();
    return startAt > 0 ? 0 : 1;
}

} // namespace devicetool
