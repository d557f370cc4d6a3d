#pragma once
// importtool's Serato commands (see main.cpp for their usage).

#include <QCoreApplication>
#include <QString>

#include <memory>

namespace librarian
{
class Librarian;
}

// Prints the reader's model of the library at `root` as JSON; 0 when it was read whole.
int dumpSeratoLibrary(const QString& root);
// Imports the Serato libraries of the drives below `deviceRoots` and of the
// computer (`musicFolder`, else the user's Music folder); prints JSON, 0 only on Success.
int importSeratoLibraries(QCoreApplication& app, const std::shared_ptr<librarian::Librarian>& librarian,
    const QString& deviceRoots, const QString& musicFolder);
