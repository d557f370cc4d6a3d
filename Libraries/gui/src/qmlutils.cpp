#include "ulvo/qmlutils.h"

#include "ulvo/pathutils.h"

#include <QQmlEngine>
#include <QQmlError>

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
    engine->addImportPath(applicationImportPath());
}

QString applicationImportPath()
{
    return detail::importPathFor(path::getApplicationDirectory());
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

} // namespace ulvoUtils
