#include "assignments/scriptroot.h"

#include "assignments/deviceadapter.h"
#include "assignments/logging.h"
#include "assignments/positionitem.h"

#include "state/bindings/qobjproperty.h"
#include "state/bindings/qthreadawareproperty.h"
#include "state/property.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>
#include <QSaveFile>
#include <QThread>

#include <atomic>

namespace ulvoAssignments
{
namespace Midi
{
namespace
{

std::atomic<int> s_exitCode { 0 };

// Runs on the main thread, one call after the other: the reason writer and
// the quit switch belong there. A switch nobody registered (untyped) counts
// as none.
void quitOnMainThread(const ulvo::refptr<Property>& quitSwitch, QuitReasons::Reason reason, bool force)
{
    QuitReasonWriter::writeReason(reason);
    const ulvo::refptr<Translator> translator = quitSwitch ? quitSwitch->translator() : ulvo::refptr<Translator>();
    if (!translator || force) {
        QCoreApplication::quit();
        return;
    }
    if (auto* toggle = dynamic_cast<TwoStateTranslator*>(translator.get())) {
        toggle->toggle(true);
        return;
    }
    // A quit switch of another kind cannot start the orderly shut-down.
    qCWarning(log_ulvo_assignments) << "The quit switch" << QString::fromStdString(quitSwitch->path())
                                    << "is no two-state property; quitting at once";
    QCoreApplication::quit();
}

QuitReasons::Reason reasonOf(int value)
{
    if (value < QuitReasons::Poweroff || value > QuitReasons::ControllerMode)
        return QuitReasons::Poweroff;
    return static_cast<QuitReasons::Reason>(value);
}

} // namespace

QString packSevenBit(const QByteArray& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    const qint64 bits = static_cast<qint64>(bytes.size()) * 8;
    const qint64 groups = (bits + 6) / 7;
    QString text;
    text.reserve(static_cast<int>(groups * 3));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qint64 group = 0; group < groups; ++group) {
        unsigned value = 0;
        for (int bit = 0; bit < 7; ++bit) {
            const qint64 at = group * 7 + bit;
            if (at < bits && (data[at / 8] >> (at % 8)) & 1u)
                value |= 1u << bit;
        }
        text.append(QLatin1Char(kDigits[value >> 4]));
        text.append(QLatin1Char(kDigits[value & 15]));
        text.append(QLatin1Char(' '));
    }
    return text;
}

ScriptRoot::ScriptRoot(
    StateMap* map, DeviceAdapter* adapter, QString devicePath, ulvo::refptr<Property> quit, QObject* parent)
    : QObject(parent)
    , m_map(map)
    , m_adapter(adapter)
    , m_devicePath(std::move(devicePath))
    , m_quit(std::move(quit))
{
}

ScriptRoot::~ScriptRoot() = default;

int ScriptRoot::processExitCode()
{
    return s_exitCode.load(std::memory_order_relaxed);
}

bool ScriptRoot::writeToFile(const QString& filename, const QString& content)
{
    QSaveFile file(filename);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = content.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString ScriptRoot::readFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Couldn't find ") + fileName;
    QByteArray bytes = file.read(kMaxReadBytes);
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

void ScriptRoot::setDeviceSerialNumber(const QString&) { }

quint32 ScriptRoot::getCrcFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    std::uint32_t crc = 0;
    QByteArray block(kCrcBlockBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(block.data(), kCrcBlockBytes);
        if (read > 0)
            m_crc.updateCrc(
                crc, reinterpret_cast<const unsigned char*>(block.constData()), static_cast<std::int32_t>(read));
        if (read < kCrcBlockBytes)
            break;
    }
    return crc;
}

bool ScriptRoot::fileExists(const QString& fileName) const
{
    return QFileInfo::exists(fileName);
}

int ScriptRoot::fileSize(const QString& fileName) const
{
    const QFileInfo info(fileName);
    return info.exists() ? static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(info.size()))) : 0;
}

QString ScriptRoot::get7BitDataFromFile(const QString& fileName, qint64 position, qint64 length)
{
    if (length < 0 || position < 0 || length % kPackUnitBytes != 0)
        return {};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(position))
        return {};
    // Never more than the file holds past the position, nor than a read's cap.
    const qint64 available = std::max<qint64>(0, file.size() - position);
    const QByteArray bytes = file.read(std::min({ length, available, kMaxReadBytes }));
    return bytes.isEmpty() ? QString() : packSevenBit(bytes);
}

void ScriptRoot::setExitCode(int exitCode)
{
    s_exitCode.store(exitCode, std::memory_order_relaxed);
}

int ScriptRoot::exitCode() const
{
    return processExitCode();
}

void ScriptRoot::quit(int reason, bool force)
{
    const QuitReasons::Reason known = reasonOf(reason);
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application, [quitSwitch = m_quit, known, force] { quitOnMainThread(quitSwitch, known, force); },
        Qt::QueuedConnection);
}

void ScriptRoot::quit(int reason)
{
    quit(reason, false);
}

void ScriptRoot::quit()
{
    quit(QuitReasons::Poweroff, false);
}

ulvo::refptr<Property> ScriptRoot::existingProperty(const QString& path) const
{
    if (!m_map || !path.startsWith(QLatin1Char('/')))
        return {};
    const std::string key = path.toStdString();
    if (!m_map->propertyExists(key))
        return {};
    return m_map->findProperty(key);
}

QThreadAwareProperty* ScriptRoot::getThreadAwareProperty(Property* property)
{
    if (!property)
        return nullptr;
    const auto found = m_threadAware.constFind(property);
    if (found != m_threadAware.constEnd())
        return found->get();
    ulvo::refptr<QThreadAwareProperty> wrapper(new QThreadAwareProperty(property));
    wrapper->moveToThread(thread());
    QQmlEngine::setObjectOwnership(wrapper.get(), QQmlEngine::CppOwnership);
    m_threadAware.insert(property, wrapper);
    return wrapper.get();
}

QThreadAwareProperty* ScriptRoot::getProperty(const QString& path)
{
    return getThreadAwareProperty(existingProperty(path).get());
}

QThreadAwareProperty* ScriptRoot::createProperty(const QString& name, int type)
{
    if (!m_adapter)
        return nullptr;
    return getThreadAwareProperty(m_adapter->createProperty(name, type).get());
}

QObjProperty* ScriptRoot::getThreadUnawareProperty(const QString& path)
{
    const ulvo::refptr<Property> property = existingProperty(path);
    if (!property)
        return nullptr;
    const auto found = m_threadUnaware.constFind(property.get());
    if (found != m_threadUnaware.constEnd())
        return found->get();
    ulvo::refptr<QObjProperty> wrapper(new QObjProperty(property.get()));
    QQmlEngine::setObjectOwnership(wrapper.get(), QQmlEngine::CppOwnership);
    m_threadUnaware.insert(property.get(), wrapper);
    return wrapper.get();
}

QVector3D ScriptRoot::colorToVector(const QColor& color) const
{
    return QVector3D(
        static_cast<float>(color.redF()), static_cast<float>(color.greenF()), static_cast<float>(color.blueF()));
}

QStringList ScriptRoot::entryList(const QUrl& url, const QStringList& nameFilters, bool recursive) const
{
    QString path;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("qrc"))
        path = QLatin1Char(':') + url.path(QUrl::FullyDecoded);
    else if (scheme == QLatin1String("vfs"))
        path = scheme + QLatin1Char(':') + url.path(QUrl::FullyDecoded);
    else if (scheme.isEmpty())
        path = url.path(QUrl::FullyDecoded);
    else
        path = url.toLocalFile();
    qCDebug(log_ulvo_assignments) << "HOMEPATH:" << QDir::homePath();
    qCDebug(log_ulvo_assignments) << "Enumerating:" << path;
    return entryList(path, nameFilters, recursive);
}

QStringList ScriptRoot::entryList(const QString& path, const QStringList& nameFilters, bool recursive) const
{
    QStringList out;
    if (!QDir(path).exists())
        return out;
    const QString root = QFileInfo(path).canonicalFilePath();
    listInto(path, root, nameFilters, recursive, out);
    return out;
}

void ScriptRoot::listInto(
    const QString& folder, const QString& root, const QStringList& nameFilters, bool recursive, QStringList& out) const
{
    const QDir dir(folder);
    if (recursive) {
        const QFileInfoList subFolders
            = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& sub : subFolders) {
            // A link leading out of the listed folder is listed, never entered.
            const QString target = sub.canonicalFilePath();
            if (!root.isEmpty() && !target.isEmpty()
                && !(target.startsWith(root + QLatin1Char('/')) || (root == QLatin1String("/"))))
                continue;
            if (sub.isSymLink() && target.isEmpty())
                continue;
            listInto(sub.absoluteFilePath(), root, nameFilters, recursive, out);
        }
    }
    const QFileInfoList entries = nameFilters.isEmpty()
        ? dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase)
        : dir.entryInfoList(nameFilters, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
            QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries)
        out.append(entry.absoluteFilePath());
}

QObject* ScriptRoot::createPositionItem(const QString& path)
{
    ulvo::refptr<Property> property;
    if (m_map && m_map->propertyExists(path.toStdString()))
        property = m_map->findProperty(path.toStdString());
    auto* item = new PositionItem(std::move(property), this);
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    return item;
}

void ScriptRoot::destroyPositionItem(QObject* positionItem)
{
    if (positionItem)
        positionItem->deleteLater();
}

} // namespace Midi
} // namespace ulvoAssignments
