#include "ulvo/platformutils.h"

#include "ulvo/pathutils.h"

#include <QDebug>
#include <QHostAddress>
#include <QQmlEngine>
#include <QQmlError>

#include <chrono>
#include <cstring>
#include <thread>

namespace ulvoUtils
{

namespace qml
{

namespace detail
{

QString importPathFor(const QString& executableFolder)
{
    QString folder = executableFolder;
    const int bundle = folder.indexOf(QLatin1String(".app"), 0, Qt::CaseSensitive);
    if (bundle >= 0)
        folder = folder.left(folder.lastIndexOf(QLatin1Char('/'), bundle));
    return folder + QLatin1String("/qml");
}

QString pluginPathFor(
    const QString& executableFolder, const QString& uri, const QString& libraryName, const QString& folder)
{
    const QString file = QStringLiteral("lib%1%2.so").arg(libraryName, QString());
    QString pluginFolder = folder.isEmpty() ? uri : folder;
    if (pluginFolder.endsWith(QLatin1String(".2")))
        pluginFolder.chop(2);
    return QStringLiteral("%1/%2/%3").arg(executableFolder, pluginFolder, file);
}

QString importUriFor(const QString& uri, const QString& importUri)
{
    if (!importUri.isEmpty())
        return importUri;
    const int dot = uri.indexOf(QLatin1Char('.'));
    return dot < 0 ? uri : uri.left(dot);
}

} // namespace detail

void addApplicationImportPath(QQmlEngine* engine)
{
    engine->addImportPath(detail::importPathFor(path::getApplicationDirectory()));
}

bool importPlugin(
    const QString& uri, const QString& libraryName, QQmlEngine* engine, const QString& folder, const QString& importUri)
{
    const QString pluginPath = detail::pluginPathFor(path::getApplicationDirectory(), uri, libraryName, folder);
    QList<QQmlError> errors;
    if (engine->importPlugin(pluginPath, detail::importUriFor(uri, importUri), &errors))
        return true;
    for (const QQmlError& error : errors)
        qWarning("%s error: %s", pluginPath.toUtf8().constData(), error.toString().toUtf8().constData());
    qFatal("Failed loading plugin %s at %s", uri.toUtf8().constData(), pluginPath.toUtf8().constData());
    return false;
}

} // namespace qml

namespace qt
{

void checkThread(const QString&) { }

namespace network
{

bool compareAsIpv6(const QHostAddress& a, const QHostAddress& b)
{
    const Q_IPV6ADDR first = a.toIPv6Address();
    const Q_IPV6ADDR second = b.toIPv6Address();
    return std::memcmp(first.c, second.c, sizeof(first.c)) == 0;
}

} // namespace network

} // namespace qt

namespace string
{

std::vector<std::string> stringListToVectorOfStdStrings(const QStringList& list)
{
    std::vector<std::string> strings;
    strings.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& text : list)
        strings.push_back(text.toStdString());
    return strings;
}

} // namespace string

namespace thread
{

void msleep(unsigned long milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace thread

} // namespace ulvoUtils
