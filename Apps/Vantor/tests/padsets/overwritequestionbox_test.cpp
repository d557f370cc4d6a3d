// The overwrite question's message box on the offscreen platform: its texts,
// buttons and default, each answer, and a question asked from another thread
// shown on the interface thread.
#include "gui/OverwriteQuestionBox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

namespace
{

struct SeenBox {
    QString text;
    QString informativeText;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QThread* thread = nullptr;
};

// Waits on the interface thread for the modal box, notes what it shows and
// answers with `answer` (NoButton: closes it with Escape).
void answerWhenShown(SeenBox& seen, QMessageBox::StandardButton answer)
{
    QTimer* const timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &seen, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        seen.text = box->text();
        seen.informativeText = box->informativeText();
        seen.buttons = box->standardButtons();
        seen.defaultButton = box->standardButton(box->defaultButton());
        seen.thread = box->thread();
        if (answer == QMessageBox::NoButton)
            box->reject();
        else
            box->button(answer)->click();
    });
    timer->start();
}

TEST(OverwriteQuestionBox, ShowsTheQuestionWithSaveAsDefaultAndTakesOnlySaveAsYes)
{
    ASSERT_TRUE(qobject_cast<QApplication*>(QCoreApplication::instance()));
    struct Case {
        QMessageBox::StandardButton answer;
        bool mayOverwrite;
    };
    for (const Case& c : { Case { QMessageBox::Save, true }, Case { QMessageBox::Cancel, false },
             Case { QMessageBox::NoButton, false } }) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        SeenBox seen;
        answerWhenShown(seen, c.answer);
        OverwriteQuestionBox question;
        EXPECT_EQ(question.mayOverwrite("/sets/My Set.jdrumset"), c.mayOverwrite);
        EXPECT_EQ(seen.text, "File exists!");
        EXPECT_EQ(seen.informativeText, "Overwrite existing file?");
        EXPECT_EQ(seen.buttons, QMessageBox::Save | QMessageBox::Cancel);
        EXPECT_EQ(seen.defaultButton, QMessageBox::Save);
    }
}

TEST(OverwriteQuestionBox, AQuestionFromAnotherThreadIsShownOnTheInterfaceThread)
{
    SeenBox seen;
    answerWhenShown(seen, QMessageBox::Save);
    std::atomic<int> result { -1 };
    std::thread caller([&result] {
        OverwriteQuestionBox question;
        result = question.mayOverwrite("/sets/My Set.jdrumset") ? 1 : 0;
    });
    // The interface thread serves the question until it is answered.
    while (result.load() < 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    caller.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(seen.thread, qApp->thread());
}

} // namespace
