#pragma once
// The QML import path and plug-in loading of every QML engine of the program.

#include <QString>

class QQmlEngine;

namespace ulvoUtils
{

namespace qml
{

// Adds "<folder>/qml" where <folder> is the executable's folder (or, inside an
// application bundle, the folder that contains the bundle).
void addApplicationImportPath(QQmlEngine* engine);
// That folder: what addApplicationImportPath adds (for engines made elsewhere).
QString applicationImportPath();
// Imports "<executable folder>/<folder or uri>/lib<libraryName>.so" under
// `importUri` (default: the first part of `uri`); ends the program when the
// plug-in cannot be loaded.
bool importPlugin(const QString& uri, const QString& libraryName, QQmlEngine* engine, const QString& folder = QString(),
    const QString& importUri = QString());

namespace detail
{
QString importPathFor(const QString& executableFolder);
QString pluginPathFor(
    const QString& executableFolder, const QString& uri, const QString& libraryName, const QString& folder);
QString importUriFor(const QString& uri, const QString& importUri);
} // namespace detail

} // namespace qml

} // namespace ulvoUtils
