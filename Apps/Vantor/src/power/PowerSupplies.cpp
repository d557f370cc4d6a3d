#include "power/PowerSupplies.h"

#include <QDir>
#include <QStringList>

#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Attribute files hold one short line; anything that is not a regular file
// (a FIFO in a fake folder, say) is not read.
QString readAttribute(const QString& supply, const char* name)
{
    const QByteArray path = (supply + QLatin1Char('/') + QLatin1String(name)).toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QString();
    struct stat info {
    };
    char buffer[64];
    ssize_t length = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        length = ::read(fd, buffer, sizeof(buffer));
    ::close(fd);
    if (length <= 0)
        return QString();
    return QString::fromLatin1(buffer, static_cast<int>(length)).trimmed();
}

bool readNumber(const QString& supply, const char* name, std::int64_t& value)
{
    bool ok = false;
    const qlonglong number = readAttribute(supply, name).toLongLong(&ok);
    if (ok)
        value = number;
    return ok;
}

bool isSystemBattery(const QString& supply)
{
    return readAttribute(supply, "scope") != QLatin1String("Device")
        && readAttribute(supply, "present") != QLatin1String("0");
}

void readCharge(const QString& battery, PowerSuppliesReading& reading)
{
    std::int64_t now = 0;
    std::int64_t full = 0;
    if (readNumber(battery, "capacity", now)) {
        full = 100;
    } else if (!(readNumber(battery, "energy_now", now) && readNumber(battery, "energy_full", full))
        && !(readNumber(battery, "charge_now", now) && readNumber(battery, "charge_full", full))) {
        now = 0;
        full = 0;
    }
    reading.currentCapacity = now;
    reading.maxCapacity = full;
}

} // namespace

float PowerSuppliesReading::level() const
{
    if (maxCapacity == 0)
        return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(currentCapacity) / static_cast<float>(maxCapacity);
}

namespace PowerSupplies
{

PowerSuppliesReading read(const QString& folder)
{
    PowerSuppliesReading reading;
    QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (names.size() > kMaxSupplies)
        names = names.mid(0, kMaxSupplies);
    QString battery;
    bool hasExternalSupply = false;
    for (const QString& name : names) {
        const QString supply = folder + QLatin1Char('/') + name;
        const QString type = readAttribute(supply, "type");
        if (type == QLatin1String("Battery")) {
            if (battery.isEmpty() && isSystemBattery(supply))
                battery = supply;
        } else if (!type.isEmpty()) {
            hasExternalSupply = true;
            std::int64_t online = 0;
            if (readNumber(supply, "online", online) && online != 0)
                reading.onExternalPower = true;
        }
    }
    if (battery.isEmpty())
        return reading;
    reading.hasBattery = true;
    readCharge(battery, reading);
    const QString status = readAttribute(battery, "status");
    reading.charging = status == QLatin1String("Charging");
    // Without a supply of its own, the battery's state tells.
    if (!hasExternalSupply)
        reading.onExternalPower = !status.isEmpty() && status != QLatin1String("Discharging");
    return reading;
}

} // namespace PowerSupplies
