// The single-instance guard's warning box: the part of the guard that needs
// widgets, so core itself links Qt Core only.
#include "ulvo/runguard.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>

#include <memory>

bool RunGuard::tryToRun()
{
    if (tryToRunInternal())
        return true;
    spawnSystemDependentErrorMessage();
    return false;
}

void RunGuard::spawnSystemDependentErrorMessage()
{
    std::unique_ptr<QApplication> temporary;
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "Solvane";
        static char* argv[] = { name, nullptr };
        temporary = std::make_unique<QApplication>(argc, argv);
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        // A second application object cannot be made; a program without
        // widgets gets the message in the log.
        qWarning() << kErrorMessage;
        return;
    }
    QMessageBox box(
        QMessageBox::Warning, QStringLiteral("Warning"), QString::fromLatin1(kErrorMessage), QMessageBox::Close);
    box.exec();
}
