#include "drivecommands.h"
#include "output.h"

#include "devices/drives/driveclassification.h"
#include "devices/drives/mountinfo.h"
#include "devices/ulvodevicehotplugger.h"

#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace devicetool
{
namespace
{

using Hot = ulvoDeviceHotPlugger;

struct Classification {
    QString root;
    QByteArray bus;
    QByteArray fileSystem;
};

struct DriveOptions {
    QString mountTable;
    QStringList mediaRoots;
    std::vector<Classification> classify;
    unsigned supported = Hot::kFat32AndExFat;
    double seconds = 0;
    QString path;
    bool json = false;
};

// Options common to the three commands; false on a bad one. `extra` names
// the options the command takes beyond --media-root and --classify.
bool parse(const QStringList& args, const QStringList& extra, DriveOptions& options)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (arg == QLatin1String("-d") || arg == QLatin1String("--verbose"))
            continue;
        if (arg == QLatin1String("--json") && extra.contains(arg)) {
            options.json = true;
            continue;
        }
        if (!arg.startsWith(QLatin1String("--")) && extra.contains(QStringLiteral("PATH")) && options.path.isEmpty()) {
            options.path = arg;
            continue;
        }
        if (!hasValue)
            return false;
        const QString value = args[++i];
        if (arg == QLatin1String("--media-root")) {
            options.mediaRoots << QDir(value).absolutePath();
        } else if (arg == QLatin1String("--classify")) {
            // ROOT=BUS,FS
            const int equals = value.lastIndexOf(QLatin1Char('='));
            const QStringList facts = value.mid(equals + 1).split(QLatin1Char(','));
            if (equals <= 0 || facts.size() != 2 || facts[0].isEmpty() || facts[1].isEmpty())
                return false;
            options.classify.push_back(
                { QDir::cleanPath(QDir(value.left(equals)).absolutePath()), facts[0].toLatin1(), facts[1].toLatin1() });
        } else if (arg == QLatin1String("--mount-table") && extra.contains(arg)) {
            options.mountTable = value;
        } else if (arg == QLatin1String("--supported") && extra.contains(arg)) {
            options.supported = value.toUInt(&ok);
        } else if (arg == QLatin1String("--seconds") && extra.contains(arg)) {
            options.seconds = value.toDouble(&ok);
            ok = ok && options.seconds > 0 && options.seconds <= 3600;
        } else {
            return false;
        }
        if (!ok)
            return false;
    }
    return true;
}

// The "major:minor" of the file system mounted at `root` (in `table`), or of
// the one that holds it.
QString deviceNumberOf(const QString& root, const QString& table)
{
    if (const std::optional<QByteArray> text = ulvoDrives::readMountInfo(table))
        for (const ulvoDrives::MountEntry& entry : ulvoDrives::parseMountInfo(*text))
            if (entry.mountPoint == root)
                return entry.deviceNumber;
    struct stat status {
    };
    if (::stat(QFile::encodeName(root).constData(), &status) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(major(status.st_dev)).arg(minor(status.st_dev));
}

// The hot plugger as the options say: its mount table, the media roots, and
// udev records of the classified drives in a folder of their own.
class Setup
{
public:
    Setup(const DriveOptions& options, bool watch)
    {
        ulvoUtils::path::setAdditionalDeviceRoots(options.mediaRoots);
        m_options.watchSystem = watch;
        if (!options.mountTable.isEmpty())
            m_options.mountInfoPath = QFileInfo(options.mountTable).absoluteFilePath();
        if (!options.classify.empty()) {
            m_options.udevDataPath = m_udev.path();
            for (const Classification& c : options.classify) {
                const QString number = deviceNumberOf(c.root, m_options.mountInfoPath);
                QFile record(m_udev.filePath(QStringLiteral("b") + number));
                if (number.isEmpty() || !record.open(QIODevice::WriteOnly | QIODevice::Append)) {
                    m_error = QStringLiteral("error: cannot classify %1").arg(c.root);
                    return;
                }
                record.write("E:ID_BUS=" + c.bus + "\nE:ID_FS_TYPE=" + c.fileSystem + "\n");
            }
        }
        plugger = std::make_unique<Hot>(m_options);
    }
    ~Setup()
    {
        plugger.reset();
        ulvoUtils::path::setAdditionalDeviceRoots({});
    }
    const QString& error() const { return m_error; }

    std::unique_ptr<Hot> plugger;

private:
    QTemporaryDir m_udev;
    Hot::Options m_options;
    QString m_error;
};

// Prints each notification with its milliseconds since the start.
class Printer : public ulvoDeviceHotPluggerObserver
{
public:
    explicit Printer(const QElapsedTimer& clock)
        : m_clock(clock)
    {
    }
    void notifyDeviceChanged(int kind, const QString& path) override { line("notify " + QString::number(kind), path); }
    void notifyUnsupportedStorageDeviceDetected(const QString& path) override { line("notify unsupported", path); }
    void notifyDeviceEjectionFailed(const QString& path, const QString&) override
    {
        line("notify ejectionFailed", path);
    }

private:
    void line(const QString& what, const QString& path)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        printOut((what + " " + path + " " + QString::number(m_clock.elapsed()) + "\n").toUtf8());
    }
    const QElapsedTimer& m_clock;
    std::mutex m_mutex;
};

void serveEventsFor(double seconds)
{
    QTimer::singleShot(static_cast<int>(seconds * 1000), QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
}

} // namespace

int drives(const QStringList& args)
{
    DriveOptions options;
    if (!parse(args, { "--mount-table", "--supported", "--json" }, options)) {
        printError(QStringLiteral("usage: devicetool drives [--mount-table FILE] [--media-root DIR] "
                                  "[--classify ROOT=BUS,FS]... [--supported MASK] [--json]"));
        return 2;
    }
    Setup setup(options, false);
    if (!setup.error().isEmpty()) {
        printError(setup.error());
        return 1;
    }
    Hot& plugger = *setup.plugger;
    plugger.rescan();
    QJsonArray list;
    QByteArray text;
    for (const QString& root : plugger.drivePaths()) {
        const unsigned bit = plugger.fileSystemType(root);
        const QString name = plugger.deviceName(root);
        const bool supported = options.supported == 0 || (bit & options.supported) != 0;
        QJsonObject drive;
        drive[QStringLiteral("root")] = root;
        drive[QStringLiteral("name")] = name;
        drive[QStringLiteral("displayName")] = ulvoDrives::displayName(name, bit);
        drive[QStringLiteral("deviceType")] = static_cast<int>(plugger.deviceType(root));
        drive[QStringLiteral("fileSystemType")] = static_cast<int>(bit);
        drive[QStringLiteral("ejectable")] = plugger.isEjectable(root);
        drive[QStringLiteral("readOnly")] = plugger.isReadOnly(root);
        drive[QStringLiteral("fileSizeLimit")] = QString::number(plugger.fileSizeLimit(root));
        drive[QStringLiteral("supported")] = supported;
        list.append(drive);
        text += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\n")
                    .arg(root, name, ulvoDrives::displayName(name, bit))
                    .arg(static_cast<int>(plugger.deviceType(root)))
                    .arg(bit)
                    .arg(plugger.isEjectable(root) ? "ejectable" : "internal")
                    .arg(plugger.isReadOnly(root) ? "ro" : "rw")
                    .arg(plugger.fileSizeLimit(root))
                    .arg(supported ? "supported" : "unsupported")
                    .toUtf8();
    }
    printOut(options.json ? QJsonDocument(list).toJson(QJsonDocument::Compact) + '\n' : text);
    return 0;
}

int watch(const QStringList& args)
{
    DriveOptions options;
    if (!parse(args, { "--seconds", "--mount-table" }, options) || options.seconds <= 0) {
        printError(
            QStringLiteral("usage: devicetool watch --seconds S [--media-root DIR] [--classify ROOT=BUS,FS]..."));
        return 2;
    }
    // The comparison's information lines go to standard error.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n"
                                                    "ulvo.devicemanager.hotplugger.info=true"));
    QElapsedTimer clock;
    clock.start();
    Setup setup(options, true);
    if (!setup.error().isEmpty()) {
        printError(setup.error());
        return 1;
    }
    Printer printer(clock);
    setup.plugger->addObserver(&printer);
    printError(QStringLiteral("watching for %1 s").arg(options.seconds));
    serveEventsFor(options.seconds);
    setup.plugger->removeObserver(&printer);
    return 0;
}

int unmount(const QStringList& args)
{
    DriveOptions options;
    if (!parse(args, { "--seconds", "--mount-table", "PATH" }, options) || options.seconds <= 0
        || options.path.isEmpty()) {
        printError(
            QStringLiteral("usage: devicetool unmount PATH --seconds S [--media-root DIR] [--mount-table FILE]"));
        return 2;
    }
    const QString path = QDir::cleanPath(QDir(options.path).absolutePath());
    QElapsedTimer clock;
    clock.start();
    Setup setup(options, true);
    struct Outcome : ulvoDeviceHotPluggerObserver {
        QString path;
        const QElapsedTimer* clock = nullptr;
        std::mutex mutex;
        QString result;
        QString reason;
        qint64 ms = 0;
        void notifyDeviceChanged(int kind, const QString& changed) override
        {
            if (kind == kStorageDeviceRemoved && changed == path)
                set(QStringLiteral("removed"));
        }
        void notifyDeviceEjectionFailed(const QString& failed, const QString& why) override
        {
            if (failed == path)
                set(QStringLiteral("ejectionFailed"), why);
        }
        void set(const QString& what, const QString& why = QString())
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (result.isEmpty()) {
                result = what;
                reason = why;
                ms = clock->elapsed();
            }
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        }
    } outcome;
    outcome.path = path;
    outcome.clock = &clock;
    setup.plugger->addObserver(&outcome);
    if (!setup.plugger->unmount(path)) {
        setup.plugger->removeObserver(&outcome);
        printOut(("ejectionFailed " + path + " " + QString::number(clock.elapsed()) + "\n").toUtf8());
        printError(QStringLiteral("%1 is no drive's root").arg(path));
        return 1;
    }
    serveEventsFor(options.seconds);
    setup.plugger->removeObserver(&outcome);
    const std::lock_guard<std::mutex> lock(outcome.mutex);
    if (outcome.result.isEmpty()) {
        printError(QStringLiteral("no outcome within %1 s").arg(options.seconds));
        return 1;
    }
    printOut((outcome.result + " " + path + " " + QString::number(outcome.ms) + "\n").toUtf8());
    if (!outcome.reason.isEmpty())
        printError(outcome.reason);
    return outcome.result == QLatin1String("removed") ? 0 : 1;
}

} // namespace devicetool
