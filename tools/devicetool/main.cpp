// devicetool: the audio and MIDI devices as the program sees them.
//   devicetool list [--json]
//     every device of the audio enumerator: name, type ("in" or "out"),
//     channels, rates, sizes and whether it is the system default.
//   devicetool run --device NAME --rate R --buffer N --seconds S
//                  [--switch-rate R2 --at T] [--json]
//     runs the output device NAME at R Hz with N frames for S seconds (and
//     switches to R2 Hz after T seconds), with a callback that writes silence
//     and counts, then prints callbacks, the distinct frame counts, the
//     outputs, the rate at the end, the restarts and the 99th percentile of
//     the period jitter in milliseconds.
//   devicetool midi list [--json] [--loopback X ...]
//     every MIDI port of the MIDI enumerator (after making the loopback
//     ports given): name, type ("in" or "out"), model (--json adds device
//     and port).
//   devicetool midi loop --port X [--split N] --send HEX
//     makes the loopback port X (delivering in chunks of N bytes), sends the
//     bytes of HEX ("90 3c 7f") to Midi::Out::X and prints each message
//     Midi::In::X delivers: its stamp in seconds, a tab, its text form.
//   devicetool clock --loopback X --tempo T --seconds S [--update T2 --at S2] [--json]
//     runs the MIDI clock of Midi::Out::X at T BPM for S seconds (T2 from
//     S2 seconds on), then stops it, and prints each message that came back:
//     its milliseconds after the FA, a tab, its text form (--json: one line
//     {"hex", "ms"} per message).
//   devicetool identify --known FILE [--loopback X[:HEX]]... [--json]
//     makes the loopback units X (answering an identity request with
//     F0 HEX F7 when HEX is given, else not at all) and prints the units
//     identification finds with the known-devices FILE: name, input and
//     output ports, audio device (--json: one array of {"name", "inputs",
//     "outputs", "audio", "info"}).
//   devicetool host --user-data DIR [--set NAME=TEXT]... --seconds S [--json]
//     runs the audio host with its configuration in DIR, chooses TEXT in
//     each "/Host/NAME" list (or switches a trigger "On"), renders S seconds
//     into a recording client and prints the selected text of each "/Host/"
//     list, the running rate and the pieces the client received (--json:
//     {"properties", "rate", "pieces": [frames, ...]}); the host saves DIR's
//     configuration when it ends.
//   devicetool drives [--mount-table FILE] [--media-root DIR]
//                     [--classify ROOT=BUS,FS]... [--supported MASK] [--json]
//     the drives the hot plugger lists (mounted below the device roots, of
//     the kernel's mount table or FILE): root, name, displayName (as the
//     file browser shows it), deviceType, fileSystemType bit, ejectable,
//     readOnly, fileSizeLimit and whether MASK (default 6, the shipped
//     configuration's) supports it. --media-root names an extra device root,
//     whose sub-folders are drives; --classify writes the udev record the
//     hot plugger reads for the file system mounted at ROOT (or holding it):
//     its bus (usb, mmc, firewire, thunderbolt, ata, nvme, pci) and type.
//   devicetool watch --seconds S [--media-root DIR] [--classify ROOT=BUS,FS]...
//     watches the mount table and USB devices for S seconds and prints a
//     line "notify <kind> <path> <ms>" per notification (kind: the number of
//     the notice, "unsupported" or "ejectionFailed"; ms since the start);
//     the comparison's information lines go to standard error.
//   devicetool unmount PATH --seconds S [--media-root DIR]
//     unmounts the drive at PATH through the hot plugger and prints
//     "removed <path> <ms>" or "ejectionFailed <path> <ms>" (at once when
//     PATH is no drive), the failure's reason on standard error; exit
//     status 1 unless removed.
// Standard output holds only the result; warnings go to standard error. The
// exit status is 1 when something asked for was not done (an unknown device,
// a rate or size it refused, a start that failed), 2 for a bad command line.
// -d or --verbose adds the device layer's debug output.
#include "drivecommands.h"
#include "output.h"
#include "hostcommands.h"
#include "midicommands.h"

#include "devices/linux/linuxaudiodevice.h"
#include "devices/linux/linuxaudioenumerator.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{

using devicetool::printError;
using devicetool::printOut;

std::int64_t monotonicNs() noexcept
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QJsonArray toJson(const std::vector<unsigned>& values)
{
    QJsonArray array;
    for (unsigned value : values)
        array.append(static_cast<qint64>(value));
    return array;
}

QString joined(const std::vector<unsigned>& values)
{
    QStringList parts;
    for (unsigned value : values)
        parts << QString::number(value);
    return parts.join(QLatin1Char(','));
}

// Writes silence and notes, without allocating or locking: the number of
// blocks, the distinct frame counts (up to kFrameSlots of them), the output
// count, and the time of each block in a list made before the start.
class CountingCallback : public ulvoDeviceCallback
{
public:
    static constexpr int kFrameSlots = 16;

    explicit CountingCallback(std::size_t capacity)
        : m_times(capacity)
        , m_frames(capacity)
        , m_rates(capacity)
        , m_segments(capacity)
    {
    }

    void audio(ulvoAudioDevice* device, int, float**, int numOutputs, float** outputs, int frames) override
    {
        const std::int64_t now = monotonicNs();
        for (int channel = 0; channel < numOutputs; ++channel)
            std::memset(outputs[channel], 0, sizeof(float) * static_cast<std::size_t>(std::max(frames, 0)));
        m_outputs.store(numOutputs, std::memory_order_relaxed);
        noteFrames(frames);
        const std::size_t index = m_count.load(std::memory_order_relaxed);
        if (index < m_times.size()) {
            m_times[index] = now;
            m_frames[index] = frames;
            m_rates[index] = device ? device->sampleRate() : 0;
            m_segments[index] = m_segment.load(std::memory_order_acquire);
        }
        m_count.store(index + 1, std::memory_order_release);
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

    // Main thread, while the device is stopped: blocks after this are not
    // compared with those before.
    void beginSegment() { m_segment.fetch_add(1, std::memory_order_release); }

    std::size_t callbacks() const { return m_count.load(std::memory_order_acquire); }
    int outputs() const { return m_outputs.load(std::memory_order_relaxed); }
    std::vector<unsigned> distinctFrames() const
    {
        std::vector<unsigned> frames;
        for (const std::atomic<int>& slot : m_frameSlots)
            if (const int value = slot.load(std::memory_order_relaxed); value > 0)
                frames.push_back(static_cast<unsigned>(value));
        std::sort(frames.begin(), frames.end());
        return frames;
    }
    // The 99th percentile of how far each block came from one period after
    // the one before (within one stream), in ms; 0 with fewer than two blocks.
    double jitterP99Ms() const
    {
        const std::size_t count = std::min(callbacks(), m_times.size());
        std::vector<double> deviations;
        for (std::size_t i = 1; i < count; ++i) {
            if (m_segments[i] != m_segments[i - 1] || m_rates[i - 1] == 0)
                continue;
            const double period = 1e9 * m_frames[i - 1] / m_rates[i - 1];
            deviations.push_back(std::abs(static_cast<double>(m_times[i] - m_times[i - 1]) - period) / 1e6);
        }
        if (deviations.empty())
            return 0.0;
        std::sort(deviations.begin(), deviations.end());
        const std::size_t at = std::min(deviations.size() - 1,
            static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(deviations.size()))) - 1);
        return deviations[at];
    }

private:
    void noteFrames(int frames)
    {
        if (frames <= 0)
            return;
        for (std::atomic<int>& slot : m_frameSlots) {
            const int value = slot.load(std::memory_order_relaxed);
            if (value == frames)
                return;
            if (value == 0) {
                slot.store(frames, std::memory_order_relaxed);
                return;
            }
        }
    }

    std::vector<std::int64_t> m_times;
    std::vector<int> m_frames;
    std::vector<unsigned> m_rates;
    std::vector<int> m_segments;
    std::atomic<std::size_t> m_count { 0 };
    std::atomic<int> m_outputs { 0 };
    std::atomic<int> m_segment { 0 };
    std::atomic<int> m_frameSlots[kFrameSlots] = {};
};

LinuxAudioEnumerator::Options enumeratorOptions()
{
    LinuxAudioEnumerator::Options options;
    options.watchSystem = false;
    return options;
}

int list(const QStringList& args)
{
    const bool json = args.contains(QStringLiteral("--json"));
    const ulvo::refptr<LinuxAudioEnumerator> enumerator(new LinuxAudioEnumerator(enumeratorOptions()));
    QJsonArray devices;
    for (const ulvo::refptr<ulvoDevice>& device : enumerator->devices()) {
        const auto* audio = dynamic_cast<const ulvoAudioDevice*>(device.get());
        if (!audio)
            continue;
        const bool input = audio->deviceType() == ulvoDevice::kAudioIn;
        if (json) {
            QJsonObject entry;
            entry[QStringLiteral("name")] = QString::fromStdString(audio->name());
            entry[QStringLiteral("type")] = input ? QStringLiteral("in") : QStringLiteral("out");
            entry[QStringLiteral("channels")] = audio->numberOfChannels();
            entry[QStringLiteral("rates")] = toJson(audio->supportedSampleRates());
            entry[QStringLiteral("sizes")] = toJson(audio->supportedBufferSizes());
            entry[QStringLiteral("default")] = audio->isDefaultDevice();
            devices.append(entry);
        } else {
            printOut(
                QStringLiteral("%1\t%2\t%3 channels\trates %4\tsizes %5%6\n")
                    .arg(QString::fromStdString(audio->name()), input ? QStringLiteral("in") : QStringLiteral("out"))
                    .arg(audio->numberOfChannels())
                    .arg(joined(audio->supportedSampleRates()), joined(audio->supportedBufferSizes()),
                        audio->isDefaultDevice() ? QStringLiteral("\tdefault") : QString())
                    .toUtf8());
        }
    }
    if (json)
        printOut(QJsonDocument(devices).toJson(QJsonDocument::Compact) + '\n');
    enumerator->prepareDestruction();
    return 0;
}

struct RunOptions {
    QString device;
    unsigned rate = 0;
    unsigned buffer = 0;
    double seconds = 0;
    unsigned switchRate = 0;
    double switchAt = -1;
    bool json = false;
};

bool parseRun(const QStringList& args, RunOptions& options)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (arg == QLatin1String("--json")) {
            options.json = true;
        } else if (arg == QLatin1String("-d") || arg == QLatin1String("--verbose")) {
        } else if (!hasValue) {
            return false;
        } else if (arg == QLatin1String("--device")) {
            options.device = args[++i];
        } else if (arg == QLatin1String("--rate")) {
            options.rate = args[++i].toUInt(&ok);
        } else if (arg == QLatin1String("--buffer")) {
            options.buffer = args[++i].toUInt(&ok);
        } else if (arg == QLatin1String("--seconds")) {
            options.seconds = args[++i].toDouble(&ok);
        } else if (arg == QLatin1String("--switch-rate")) {
            options.switchRate = args[++i].toUInt(&ok);
        } else if (arg == QLatin1String("--at")) {
            options.switchAt = args[++i].toDouble(&ok);
        } else {
            return false;
        }
        if (!ok)
            return false;
    }
    const bool switching = options.switchRate != 0 || options.switchAt >= 0;
    return !options.device.isEmpty() && options.rate > 0 && options.buffer > 0 && options.seconds > 0
        && options.seconds <= 3600 && (!switching || (options.switchRate > 0 && options.switchAt >= 0));
}

int run(const QStringList& args)
{
    RunOptions options;
    if (!parseRun(args, options)) {
        printError(QStringLiteral("usage: devicetool run --device NAME --rate R --buffer N --seconds S "
                                  "[--switch-rate R2 --at T] [--json]"));
        return 2;
    }
    const ulvo::refptr<LinuxAudioEnumerator> enumerator(new LinuxAudioEnumerator(enumeratorOptions()));
    const ulvo::refptr<ulvoAudioDevice> device
        = enumerator->findDevice(options.device.toStdString(), ulvoDevice::kAudioOut);
    auto* linuxDevice = dynamic_cast<LinuxAudioDevice*>(device.get());
    if (!linuxDevice) {
        printError(QStringLiteral("error: no output device named \"%1\"").arg(options.device));
        enumerator->prepareDestruction();
        return 1;
    }

    // Room for every block at the smallest size and the highest rate asked for, and some.
    const double highestRate = std::max(options.rate, options.switchRate);
    const double blocks = options.seconds * highestRate / std::max(16u, std::min(options.buffer, 32u)) + 1024;
    CountingCallback callback(static_cast<std::size_t>(std::min(blocks, 2.0e7)));
    linuxDevice->setCallback(&callback);

    bool done = device->setBufferSize(options.buffer);
    done = device->setSampleRate(options.rate) && done;
    const std::uint64_t restartsBefore = linuxDevice->restarts();
    if (!device->start()) {
        printError(QStringLiteral("error: the device \"%1\" did not start").arg(options.device));
        enumerator->prepareDestruction();
        return 1;
    }
    const std::int64_t begin = monotonicNs();
    const std::int64_t end = begin + static_cast<std::int64_t>(options.seconds * 1e9);
    const std::int64_t switchAt
        = options.switchRate > 0 ? begin + static_cast<std::int64_t>(options.switchAt * 1e9) : -1;
    bool switched = false;
    for (std::int64_t now = monotonicNs(); now < end; now = monotonicNs()) {
        if (switchAt >= 0 && !switched && now >= switchAt) {
            switched = true;
            callback.beginSegment();
            done = device->setSampleRate(options.switchRate) && done;
        }
        enumerator->idle();
        QCoreApplication::processEvents();
        const std::int64_t next = std::min(end, switchAt >= 0 && !switched ? switchAt : end);
        QThread::usleep(static_cast<unsigned long>(std::clamp<std::int64_t>((next - now) / 1000, 0, 20000)));
    }
    device->stop();
    const std::uint64_t restarts = linuxDevice->restarts() - restartsBefore;
    enumerator->idle();

    const std::vector<unsigned> frames = callback.distinctFrames();
    if (options.json) {
        QJsonObject result;
        result[QStringLiteral("device")] = options.device;
        result[QStringLiteral("callbacks")] = static_cast<qint64>(callback.callbacks());
        result[QStringLiteral("frames")] = toJson(frames);
        result[QStringLiteral("outputs")] = callback.outputs();
        result[QStringLiteral("rate")] = static_cast<qint64>(device->sampleRate());
        result[QStringLiteral("restarts")] = static_cast<qint64>(restarts);
        result[QStringLiteral("jitterP99Ms")] = callback.jitterP99Ms();
        printOut(QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n');
    } else {
        printOut(QStringLiteral("callbacks %1\nframes %2\noutputs %3\nrate %4\nrestarts %5\njitterP99Ms %6\n")
                     .arg(callback.callbacks())
                     .arg(joined(frames))
                     .arg(callback.outputs())
                     .arg(device->sampleRate())
                     .arg(restarts)
                     .arg(callback.jitterP99Ms(), 0, 'f', 3)
                     .toUtf8());
    }
    enumerator->prepareDestruction();
    return done && callback.callbacks() > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const bool verbose = args.contains(QStringLiteral("-d")) || args.contains(QStringLiteral("--verbose"));
    QLoggingCategory::setFilterRules(
        verbose ? QStringLiteral("ulvo.*.debug=true") : QStringLiteral("*.debug=false\n*.info=false"));
    if (args.value(0) == QLatin1String("list"))
        return list(args);
    if (args.value(0) == QLatin1String("run"))
        return run(args);
    if (args.value(0) == QLatin1String("midi") && args.value(1) == QLatin1String("list"))
        return devicetool::midiList(args);
    if (args.value(0) == QLatin1String("midi") && args.value(1) == QLatin1String("loop"))
        return devicetool::midiLoop(args);
    if (args.value(0) == QLatin1String("clock"))
        return devicetool::clock(args);
    if (args.value(0) == QLatin1String("identify"))
        return devicetool::identify(args);
    if (args.value(0) == QLatin1String("host"))
        return devicetool::host(args);
    if (args.value(0) == QLatin1String("drives"))
        return devicetool::drives(args);
    if (args.value(0) == QLatin1String("watch"))
        return devicetool::watch(args);
    if (args.value(0) == QLatin1String("unmount"))
        return devicetool::unmount(args);
    printError(QStringLiteral("usage: devicetool list [--json]\n"
                              "       devicetool run --device NAME --rate R --buffer N --seconds S "
                              "[--switch-rate R2 --at T] [--json]\n"
                              "       devicetool midi list [--json] [--loopback X ...]\n"
                              "       devicetool midi loop --port X [--split N] --send HEX\n"
                              "       devicetool clock --loopback X --tempo T --seconds S "
                              "[--update T2 --at S2] [--json]\n"
                              "       devicetool identify --known FILE [--loopback X[:HEX]]... [--json]\n"
                              "       devicetool host --user-data DIR [--set NAME=TEXT]... --seconds S [--json]\n"
                              "       devicetool drives [--mount-table FILE] [--media-root DIR] "
                              "[--classify ROOT=BUS,FS]... [--supported MASK] [--json]\n"
                              "       devicetool watch --seconds S [--media-root DIR] [--classify ROOT=BUS,FS]...\n"
                              "       devicetool unmount PATH --seconds S [--media-root DIR]"));
    return 2;
}
