#include "hostcommands.h"
#include "output.h"

#include "devices/linux/midiloopback.h"
#include "devices/ulvoclient.h"
#include "devices/ulvodeviceidentifier.h"
#include "devices/ulvodevicemanager.h"
#include "devices/ulvohost.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace devicetool
{

namespace
{

constexpr int kMaxReplyBytes = 1024;
constexpr double kMaxSeconds = 3600;

QString valueOf(const QStringList& args, const QString& option)
{
    const int at = args.indexOf(option);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

QStringList valuesOf(const QStringList& args, const QString& option)
{
    QStringList values;
    for (int i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option)
            values << args[i + 1];
    return values;
}

// The data bytes of HEX ("7E0006" or "7E 00 06"); none when it is not
// hexadecimal, too long or holds a status byte.
std::optional<std::vector<std::uint8_t>> dataBytes(QString hex)
{
    hex.remove(QLatin1Char(' '));
    if (hex.isEmpty() || hex.size() % 2 != 0 || hex.size() / 2 > kMaxReplyBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < hex.size(); i += 2) {
        bool ok = false;
        const unsigned byte = hex.mid(i, 2).toUInt(&ok, 16);
        if (!ok || byte > 0x7F)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(byte));
    }
    return bytes;
}

QJsonObject propertyObject(const ulvoIdentifiedDevice::PropertyMap& map)
{
    QJsonObject object;
    for (const auto& [key, value] : map)
        object[QString::fromStdString(key)] = QString::fromStdString(value);
    return object;
}

// Keeps the frame counts of the pieces the host hands over, in room made ahead.
class RecordingClient : public ulvoClient
{
public:
    static constexpr std::size_t kCapacity = 1 << 20;

    explicit RecordingClient(ulvoHost* host)
        : ulvoClient(host)
        , m_frames(kCapacity)
    {
    }

    void audio(ulvoAudioDevice*, int, float**, int, float**, int frames) override
    {
        const std::size_t at = m_count.load(std::memory_order_relaxed);
        if (at < m_frames.size())
            m_frames[at] = frames;
        m_count.store(at + 1, std::memory_order_release);
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }
    bool sampleRateChanged(unsigned) override { return true; }

    std::vector<int> pieces() const
    {
        const std::size_t count = std::min(m_count.load(std::memory_order_acquire), m_frames.size());
        return std::vector<int>(m_frames.begin(), m_frames.begin() + static_cast<std::ptrdiff_t>(count));
    }

private:
    std::vector<int> m_frames;
    std::atomic<std::size_t> m_count { 0 };
};

} // namespace

int identify(const QStringList& args)
{
    const QString known = valueOf(args, QStringLiteral("--known"));
    const bool json = args.contains(QStringLiteral("--json"));
    if (known.isEmpty()) {
        printError(QStringLiteral("usage: devicetool identify --known FILE [--loopback X[:HEX]]... [--json]"));
        return 2;
    }
    if (!QFileInfo(known).isFile()) {
        printError(QStringLiteral("error: the known-devices file \"%1\" cannot be read").arg(known));
        return 1;
    }
    std::vector<std::shared_ptr<ulvoMidi::MidiLoopback>> loopbacks;
    for (const QString& text : valuesOf(args, QStringLiteral("--loopback"))) {
        ulvoMidi::MidiLoopback::Options options;
        const int colon = static_cast<int>(text.lastIndexOf(QLatin1Char(':')));
        options.name = (colon >= 0 ? text.left(colon) : text).toStdString();
        options.ignoresIdentityRequests = true;
        if (colon >= 0) {
            const std::optional<std::vector<std::uint8_t>> bytes = dataBytes(text.mid(colon + 1));
            if (!bytes || options.name.empty()) {
                printError(QStringLiteral("error: \"%1\" is not NAME or NAME:HEX (data bytes)").arg(text));
                return 2;
            }
            options.identityResponse.push_back(0xF0);
            options.identityResponse.insert(options.identityResponse.end(), bytes->begin(), bytes->end());
            options.identityResponse.push_back(0xF7);
        }
        loopbacks.push_back(ulvoMidi::MidiLoopback::create(options));
    }
    const ulvo::refptr<ulvoDeviceManager> manager(new ulvoDeviceManager(nullptr, false));
    manager->scanDevices();
    auto identifier = std::make_unique<ulvoDeviceIdentifier>(manager.get(), known.toStdString());
    const ulvoIdentifiedDevices entries = identifier->devices();
    QJsonArray list;
    for (const ulvo::refptr<ulvoIdentifiedDevice>& entry : entries) {
        QJsonArray inputs;
        QJsonArray outputs;
        for (const auto& port : entry->inputs)
            inputs.append(QString::fromStdString(port->name));
        for (const auto& port : entry->outputs)
            outputs.append(QString::fromStdString(port->name));
        const QString audio = entry->audio ? QString::fromStdString(entry->audio->audioDeviceName()) : QString();
        if (json) {
            QJsonObject object;
            object[QStringLiteral("name")] = QString::fromStdString(entry->name());
            object[QStringLiteral("inputs")] = inputs;
            object[QStringLiteral("outputs")] = outputs;
            object[QStringLiteral("audio")] = entry->audio ? QJsonValue(audio) : QJsonValue();
            object[QStringLiteral("info")] = propertyObject(entry->info);
            list.append(object);
        } else {
            const auto join = [](const QJsonArray& names) {
                QStringList texts;
                for (const QJsonValue& name : names)
                    texts << name.toString();
                return texts.join(QStringLiteral(", "));
            };
            printOut(QStringLiteral("%1\tin: %2\tout: %3\taudio: %4\n")
                         .arg(QString::fromStdString(entry->name()), join(inputs), join(outputs), audio)
                         .toUtf8());
        }
    }
    if (json)
        printOut(QJsonDocument(list).toJson(QJsonDocument::Compact) + '\n');
    identifier.reset();
    return 0;
}

int host(const QStringList& args)
{
    const QString folder = valueOf(args, QStringLiteral("--user-data"));
    bool secondsOk = false;
    const double seconds = valueOf(args, QStringLiteral("--seconds")).toDouble(&secondsOk);
    const bool json = args.contains(QStringLiteral("--json"));
    if (folder.isEmpty() || !secondsOk || seconds < 0 || seconds > kMaxSeconds) {
        printError(QStringLiteral("usage: devicetool host --user-data DIR [--set NAME=TEXT]... --seconds S [--json]"));
        return 2;
    }
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    ulvo::refptr<ulvoHost> host(new ulvoHost({ { "UserDataDir", folder.toStdString() } }, map.get(), false));
    host->init(QStringLiteral("1.0.0"));

    int status = 0;
    for (const QString& setting : valuesOf(args, QStringLiteral("--set"))) {
        const int equals = static_cast<int>(setting.indexOf(QLatin1Char('=')));
        const QString name = setting.left(equals);
        const QString text = equals >= 0 ? setting.mid(equals + 1) : QString();
        // Only names of the host's own properties, never a path.
        const ulvo::refptr<Property> property = name.contains(QLatin1Char('/')) || name.isEmpty()
            ? ulvo::refptr<Property>()
            : map->findProperty("/Host/" + name.toStdString());
        const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
        if (auto* list = qobject_cast<StringListTranslator*>(translator.get())) {
            if (!list->getQStringList().contains(text)) {
                printError(QStringLiteral("error: %1 does not offer \"%2\"").arg(name, text));
                status = 1;
                continue;
            }
            list->setString(text);
            // The host may turn a choice down (a rate the device cannot run
            // at): the list then shows what it kept.
            if (list->string() != text) {
                printError(
                    QStringLiteral("error: %1 did not take \"%2\" (it kept \"%3\")").arg(name, text, list->string()));
                status = 1;
            }
        } else if (auto* trigger = qobject_cast<TwoStateTranslator*>(translator.get())) {
            const bool on = text == QLatin1String("On") || text == QLatin1String("1");
            if (!on && text != QLatin1String("Off") && text != QLatin1String("0")) {
                printError(QStringLiteral("error: %1 does not offer \"%2\" (only On, Off, 1 or 0)").arg(name, text));
                status = 1;
                continue;
            }
            trigger->toggle(on);
        } else {
            printError(QStringLiteral("error: \"%1\" is not a choice of the host").arg(setting));
            status = 1;
        }
    }

    RecordingClient client(host.get());
    host->setClient(&client);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        host->idle();
        QThread::msleep(std::min<long>(40,
            std::max<long>(1,
                static_cast<long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                        .count()))));
    }
    host->setClient(nullptr);

    QJsonObject properties;
    for (const char* name : { "AudioDevices", "AudioInputChannel", "MidiInDevices", "AudioDeviceBufferSizes",
             "AudioDeviceSampleRates", "AudioDeviceUpSampleRates" }) {
        const ulvo::refptr<Property> property = map->findProperty(std::string("/Host/") + name);
        properties[QLatin1String(name)]
            = property && property->translator() ? property->translator()->string() : QString();
    }
    const unsigned rate = host->currentAudioDevice() ? host->currentAudioDevice()->sampleRate() : 0;
    const std::vector<int> pieces = client.pieces();
    if (json) {
        QJsonObject result;
        result[QStringLiteral("properties")] = properties;
        result[QStringLiteral("rate")] = static_cast<qint64>(rate);
        QJsonArray frames;
        for (int count : pieces)
            frames.append(count);
        result[QStringLiteral("pieces")] = frames;
        printOut(QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n');
    } else {
        for (auto it = properties.begin(); it != properties.end(); ++it)
            printOut(QStringLiteral("%1\t%2\n").arg(it.key(), it.value().toString()).toUtf8());
        printOut(QStringLiteral("rate\t%1\npieces\t%2\n").arg(rate).arg(pieces.size()).toUtf8());
    }
    // Destroying the host saves the configuration.
    host = {};
    return status;
}

} // namespace devicetool
