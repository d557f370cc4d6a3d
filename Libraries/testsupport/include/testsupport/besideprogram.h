#pragma once
// The build hands the tests the paths of tools, plug-ins and source folders
// relative to the test program's own folder, so that a build folder that
// moves, or a clone at another path sharing the compiler cache, finds its
// own. This makes such a path absolute; an absolute one stays as it is.

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

namespace testsupport
{

inline QString besideProgram(const char* path)
{
    static const QString folder = [] {
        char buffer[4096];
        const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        return length > 0 ? QFileInfo(QString::fromLocal8Bit(buffer, static_cast<int>(length))).absolutePath()
                          : QDir::currentPath();
    }();
    return QDir::cleanPath(QDir(folder).absoluteFilePath(QString::fromUtf8(path)));
}

} // namespace testsupport
