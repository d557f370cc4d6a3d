#include "devices/ulvoknowndevices.h"

#include "devices/devicelogging.h"
#include "devices/ulvodevicemanager.h"

#include "ulvo/vfs.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace
{

// Checks the bounds before the document is built: depth, element count and
// no document type declaration (no entities to expand). Empty when fine.
QString boundsError(const QByteArray& content)
{
    if (content.size() > ulvoKnownDevices::kMaxFileBytes)
        return QStringLiteral("file larger than %1 bytes").arg(ulvoKnownDevices::kMaxFileBytes);
    QXmlStreamReader reader(content);
    int depth = 0;
    int elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return QStringLiteral("document type declarations are not read");
        case QXmlStreamReader::StartElement:
            if (++depth > ulvoKnownDevices::kMaxDepth)
                return QStringLiteral("elements nested deeper than %1").arg(ulvoKnownDevices::kMaxDepth);
            if (++elements > ulvoKnownDevices::kMaxElements)
                return QStringLiteral("more than %1 elements").arg(ulvoKnownDevices::kMaxElements);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // Syntax errors are the document parser's to report.
    return QString();
}

int classKind(const QString& name)
{
    const QString kind = name.toLower().trimmed();
    if (kind == QLatin1String("midi"))
        return ulvoDeviceDescription::kMidi;
    if (kind == QLatin1String("audio"))
        return ulvoDeviceDescription::kAudio;
    if (kind == QLatin1String("asio"))
        return ulvoDeviceDescription::kAsio;
    return ulvoDeviceDescription::kOther;
}

int connectionType(const QString& type)
{
    const QString value = type.toLower().trimmed();
    if (value == QLatin1String("usb"))
        return ulvoDeviceDescription::kUsb;
    if (value == QLatin1String("firewire"))
        return ulvoDeviceDescription::kFireWire;
    if (value == QLatin1String("pci"))
        return ulvoDeviceDescription::kPci;
    return ulvoDeviceDescription::kNone;
}

// The "property" children with a name and a value; the first of a name wins.
ulvoIdentifiedDevice::PropertyMap readProperties(const QDomElement& parent, ulvoIdentifiedDevice::PropertyMap map = {})
{
    for (QDomElement property = parent.firstChildElement(QStringLiteral("property")); !property.isNull();
         property = property.nextSiblingElement(QStringLiteral("property"))) {
        const std::string name = property.attribute(QStringLiteral("name")).toStdString();
        const std::string value = property.attribute(QStringLiteral("value")).toStdString();
        if (!name.empty() && !value.empty())
            map.emplace(name, value);
    }
    return map;
}

ulvo::refptr<ulvoDeviceDescription> readDevice(const QDomElement& element)
{
    ulvo::refptr<ulvoDeviceDescription> description(new ulvoDeviceDescription);
    bool ok = false;
    const std::uint32_t vendor = element.attribute(QStringLiteral("vendorId")).toUInt(&ok, 16);
    description->vendorId = ok ? vendor : 0;
    const std::uint64_t device = element.attribute(QStringLiteral("deviceId")).toULongLong(&ok, 16);
    const std::uint64_t deviceId = ok ? device : 0;
    description->hasMidiKeyboard = element.attribute(QStringLiteral("hasMidiKeyboard")) == QLatin1String("true");
    description->realName = element.hasAttribute(QStringLiteral("realName"))
        ? element.attribute(QStringLiteral("realName")).toStdString()
        : QCoreApplication::translate(
            "ulvoDeviceIdentifier", "Unknown", "ulvoDeviceIdentifier - Unknown Device real name")
              .toStdString();
    description->connectionType = connectionType(element.attribute(QStringLiteral("type")));

    for (QDomElement unitClass = element.firstChildElement(QStringLiteral("class")); !unitClass.isNull();
         unitClass = unitClass.nextSiblingElement(QStringLiteral("class"))) {
        const int kind = classKind(unitClass.attribute(QStringLiteral("name")));
        description->classMask |= static_cast<std::uint32_t>(kind);
        ulvoIdentifiedDevice::PropertyMap properties = readProperties(unitClass);
        if (!properties.empty())
            description->classes.emplace(kind, std::move(properties));
    }
    for (QDomElement info = element.firstChildElement(QStringLiteral("info")); !info.isNull();
         info = info.nextSiblingElement(QStringLiteral("info")))
        description->info = readProperties(info, std::move(description->info));

    // A FireWire unit's identifier holds the vendor in its low and the
    // product in its high half.
    if (description->connectionType == ulvoDeviceDescription::kFireWire) {
        description->vendorId = static_cast<std::uint32_t>(deviceId & 0xFFFFFFFFu);
        description->deviceId = static_cast<std::uint32_t>(deviceId >> 32);
    } else {
        description->deviceId = static_cast<std::uint32_t>(deviceId & 0xFFFFFFFFu);
    }
    return description;
}

// Four hexadecimal characters of `text` from `from`; 0 when unreadable.
unsigned hexAt(const QString& text, int from)
{
    bool ok = false;
    const unsigned value = text.mid(from, 4).toUInt(&ok, 16);
    return ok ? value : 0;
}

} // namespace

std::string get_macOSX_driver_name_pattern(const ulvo::refptr<ulvoDeviceDescription>& description)
{
    if (!description)
        return {};
    const auto audio = description->classes.find(ulvoDeviceDescription::kAudio);
    if (audio == description->classes.end())
        return {};
    const auto pattern = audio->second.find("macOSXDriverNamePattern");
    return pattern == audio->second.end() ? std::string() : pattern->second;
}

ulvoKnownDevices::ulvoKnownDevices(const ulvoDeviceManager* manager)
    : m_manager(manager)
{
    m_descriptions.reserve(50);
}

void ulvoKnownDevices::parseKnownDevices(const QString& path)
{
    if (path.isEmpty()) {
        qCWarning(log_deviceidentifier) << "Device Identifier ( Line:" << 103 << "):"
                                        << "Can't find file:" << path;
        return;
    }
    qCWarning(log_deviceidentifier) << "Device Identifier ( Line:" << 108 << "):"
                                    << "Found file:" << path;
    // A packed name is read through the packed file system; without it
    // such a name must not reach the local file system as a relative path.
    const bool packed = path.startsWith(QLatin1String("vfs:"));
    // Only a regular file is read: a pipe or device could block or never end.
    const bool regular = (!packed || ulvoVfsFileEngineHandler::isInstalled()) && QFileInfo(path).isFile();
    QFile file(path);
    QByteArray content;
    if (!regular || !file.open(QIODevice::ReadOnly)) {
        qCWarning(log_deviceidentifier) << "Device Identifier ( Line:" << 117 << "):"
                                        << "Couldn't open" << path;
        qCWarning(log_deviceidentifier) << "Device Identifier ( Line:" << 118 << "): "
                                        << "Current working dir:" << QDir::currentPath();
    } else {
        content = file.read(kMaxFileBytes + 1);
        file.close();
    }
    readDocument(content, path);
    if (log_deviceidentifier().isDebugEnabled()) {
        qCDebug(log_deviceidentifier) << "Known device file content:";
        qCDebug(log_deviceidentifier).noquote() << QString::fromUtf8(content.left(kMaxFileBytes));
    }
}

void ulvoKnownDevices::parseContent(const QByteArray& content, const QString& path)
{
    readDocument(content, path);
}

void ulvoKnownDevices::readDocument(const QByteArray& content, const QString& path)
{
    QDomDocument document;
    QString error = boundsError(content);
    int line = 0;
    int column = 0;
    if (error.isEmpty() && !document.setContent(content, &error, &line, &column) && error.isEmpty())
        error = QStringLiteral("unreadable document");
    if (!error.isEmpty()) {
        qCWarning(log_deviceidentifier) << "Device Identifier ( Line:" << 122 << "):"
                                        << "Failed to load" << path << "error:" << error << "at:" << line << column;
        return;
    }
    const QDomElement root = document.documentElement();
    if (root.isNull())
        return;
    const QDomNodeList requests = root.elementsByTagName(QStringLiteral("IdRequest"));
    for (int i = 0; i < requests.count(); ++i)
        m_requests.push_back(requests.at(i).toElement().attribute(QStringLiteral("message")).toStdString());
    for (QDomElement device = root.firstChildElement(QStringLiteral("Device")); !device.isNull();
         device = device.nextSiblingElement(QStringLiteral("Device")))
        m_descriptions.push_back(readDevice(device));
}

std::vector<ulvo::refptr<ulvoDeviceDescription>> ulvoKnownDevices::knownMidiDeviceDescription() const
{
    std::vector<ulvo::refptr<ulvoDeviceDescription>> midi;
    for (const ulvo::refptr<ulvoDeviceDescription>& description : m_descriptions)
        if (description->classMask & ulvoDeviceDescription::kMidi)
            midi.push_back(description);
    return midi;
}

std::string ulvoKnownDevices::realName(const std::string& name)
{
    const QString text = QString::fromStdString(name);
    const QStringList pieces = text.split(QLatin1Char('&'));
    const int separator = text.lastIndexOf(QLatin1String("::"));
    const QString prefix = separator >= 0 ? text.left(separator + 2) : QString();
    QString result;
    if (pieces.size() == 4) {
        if (pieces[2] == QLatin1String("USB")) {
            const std::string display = realNameById(hexAt(pieces[3], 0), hexAt(pieces[3], 5));
            result = display.empty() ? pieces[0] : prefix + QString::fromStdString(display);
        }
    } else if (pieces.size() == 1) {
        result = text;
        if (text.contains(QLatin1String("WASAPI"))) {
            if (m_manager) {
                const PortInfo info = m_manager->deviceInfo(name);
                if (!info.modelName.empty())
                    result = prefix + QString::fromStdString(info.modelName);
            }
        } else if (text.contains(QLatin1String("ASIO")) && text == QLatin1String("Audio::ASIO::Q-Lumen USB ASIO")) {
            result = prefix + QStringLiteral("Pellan Duo");
        }
    }
    const std::string display = result.toStdString();
    m_nameMap[display] = name;
    return display;
}

std::string ulvoKnownDevices::oldName(const std::string& name) const
{
    const auto found = m_nameMap.find(name);
    return found == m_nameMap.end() ? name : found->second;
}

std::string ulvoKnownDevices::realNameById(unsigned vendorId, unsigned deviceId) const
{
    for (const ulvo::refptr<ulvoDeviceDescription>& description : m_descriptions)
        if (description->vendorId == vendorId && description->deviceId == deviceId)
            return description->realName;
    return {};
}

void ulvoKnownDevices::setNameMapEntry(const std::string& displayName, const std::string& sourceName)
{
    m_nameMap[displayName] = sourceName;
}
