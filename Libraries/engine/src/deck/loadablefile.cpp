#include "engine/deck/loadablefile.h"

#include <QByteArray>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

bool isRegularReadableFile(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat info {
    };
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::access(native.constData(), R_OK) == 0;
}
