#include "gui/OverwriteQuestionBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

bool OverwriteQuestionBox::mayOverwrite(const QString&)
{
    QCoreApplication* const application = QCoreApplication::instance();
    if (!qobject_cast<QApplication*>(application))
        return false;
    if (QThread::currentThread() == application->thread())
        return ask();
    bool answer = false;
    QMetaObject::invokeMethod(
        application, [&answer] { answer = ask(); }, Qt::BlockingQueuedConnection);
    return answer;
}

bool OverwriteQuestionBox::ask()
{
    QMessageBox box;
    box.setText(QString::fromLatin1(kText));
    box.setInformativeText(QString::fromLatin1(kInformativeText));
    box.setStandardButtons(QMessageBox::Save | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Save);
    return box.exec() == QMessageBox::Save;
}
