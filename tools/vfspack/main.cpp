// Packages of the packed file system:
//   vfspack pack DIR OUT [--scramble]   a package of DIR's folders and files
//   vfspack ls PKG... [PATH]            the merged tree below PATH (default
//                                       the root), one "vfs:/" name a line,
//                                       folders ending in "/"
//   vfspack cat PKG... vfs:/PATH        the file's bytes to standard output
// ls and cat read through QDirIterator and QFile, as the program does.
#include "ulvo/vfs.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace
{

int usage()
{
    std::fputs("usage: vfspack pack DIR OUT [--scramble] | ls PKG... [PATH] | cat PKG... vfs:/PATH\n", stderr);
    return 2;
}

bool isPackageArgument(const QString& argument)
{
    return !argument.startsWith(QLatin1String("vfs:")) && !argument.startsWith(QLatin1String("/vfs:"));
}

// Loads the packages among `arguments`; the rest is returned.
QStringList loadPackages(ulvoVfs& vfs, const QStringList& arguments, bool& ok)
{
    QStringList rest;
    ok = true;
    for (const QString& argument : arguments) {
        if (!isPackageArgument(argument)) {
            rest.append(argument);
            continue;
        }
        if (!vfs.loadVfsFile(QFileInfo(argument).absoluteFilePath().toUtf8().constData())) {
            std::fprintf(stderr, "error: %s is no package\n", qPrintable(argument));
            ok = false;
        }
    }
    return rest;
}

void list(const QString& directory, FILE* out)
{
    QDirIterator it(directory, QDir::AllEntries | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = directory.endsWith(QLatin1Char('/')) ? directory + it.fileName()
                                                                  : directory + QLatin1Char('/') + it.fileName();
        const bool folder = it.fileInfo().isDir();
        std::fprintf(out, "%s%s\n", qPrintable(name), folder ? "/" : "");
        if (folder)
            list(name, out);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    const QString command = arguments.takeFirst();
    if (command == QLatin1String("pack")) {
        const bool scramble = arguments.removeAll(QStringLiteral("--scramble")) > 0;
        if (arguments.size() != 2)
            return usage();
        QString error;
        if (!ulvoVfsFormat::writePackage(arguments.at(0), arguments.at(1), scramble, &error)) {
            std::fprintf(stderr, "error: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    if (command != QLatin1String("ls") && command != QLatin1String("cat"))
        return usage();
    const ulvo::refptr<ulvoVfs> vfs(new ulvoVfs);
    const ulvoVfsFileEngineHandler handler(vfs);
    bool ok = false;
    // The last argument of ls may be a path without the prefix.
    QString path;
    if (command == QLatin1String("ls") && arguments.size() > 1 && !QFileInfo::exists(arguments.last())
        && isPackageArgument(arguments.last()))
        path = QStringLiteral("vfs:/") + arguments.takeLast();
    const QStringList rest = loadPackages(*vfs, arguments, ok);
    if (!ok)
        return 1;
    if (command == QLatin1String("ls")) {
        if (rest.size() > 1 || (!rest.isEmpty() && !path.isEmpty()))
            return usage();
        if (!rest.isEmpty())
            path = rest.first();
        if (path.isEmpty())
            path = QStringLiteral("vfs:/");
        if (!QFileInfo(path).isDir()) {
            std::fprintf(stderr, "error: no folder %s\n", qPrintable(path));
            return 1;
        }
        list(path, stdout);
        return 0;
    }
    if (rest.size() != 1)
        return usage();
    QFile file(rest.first());
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "error: no file %s\n", qPrintable(rest.first()));
        return 1;
    }
    char block[65536];
    for (;;) {
        const qint64 n = file.read(block, sizeof block);
        if (n < 0) {
            std::fprintf(stderr, "error: cannot read %s\n", qPrintable(rest.first()));
            return 1;
        }
        if (n == 0)
            break;
        if (std::fwrite(block, 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n))
            return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
