#pragma once
// How the interface's URLs name files: the one mapping from a QML URL to a
// local name that the script root's file services share.

#include <QString>
#include <QUrl>

namespace scriptroot
{

// The local name of `url`: the decoded path of a URL without scheme, ":" and
// the path for "qrc" (a resource), "vfs:" and the path for "vfs" (the packed
// file system), the local path of a "file" URL, else empty.
QString localFileFromUrl(const QUrl& url);

// The name whose folder-ness `isDirectory` asks about: the local path of a
// "file" URL or the decoded path of a URL without scheme; empty otherwise
// (resource and packed names are not folders here).
QString folderNameFromUrl(const QUrl& url);

bool isResourceName(const QString& name);
bool isPackedName(const QString& name);

} // namespace scriptroot
