#include "engine/deck/loadablefile.h"

#include "ulvo/filefactory.h"

#include <QByteArray>
#include <QFile>

#include <sys/stat.h>

bool isRegularReadableFile(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    const std::string native = QFile::encodeName(path).toStdString();
    struct stat info {
    };
    if (::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ulvoFileFactory::mayAccess(native, ulvoFile::READ);
}
