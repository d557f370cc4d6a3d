// instanceguard <key> [--message] [--lock-file <file>]
//
// Tries to become the running instance for <key> (and <file>, when given). Prints "holding" and keeps
// the guard until standard input closes or reads "quit" (exit 0), or prints
// "refused" and exits with -1 like the program does. With --message the
// refusal shows the warning box; the box is reported as
// "box: <title>|<text>" and closed automatically.
#include "ulvo/runguard.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace
{

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Reports and closes the warning box as soon as it is shown.
void closeBoxesWhenShown(QApplication& app)
{
    auto* timer = new QTimer(&app);
    QObject::connect(timer, &QTimer::timeout, &app, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            say("box: " + box->windowTitle().toStdString() + "|" + box->text().toStdString());
            box->done(QMessageBox::Close);
        }
    });
    timer->start(5);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: instanceguard <key> [--message] [--lock-file <file>]\n");
        return 2;
    }
    const QString key = QString::fromLocal8Bit(argv[1]);
    bool withMessage = false;
    QString lockFile;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--message") {
            withMessage = true;
        } else if (argument == "--lock-file" && i + 1 < argc) {
            lockFile = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "instanceguard: unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    std::unique_ptr<QApplication> app;
    if (withMessage) {
        app = std::make_unique<QApplication>(argc, argv);
        closeBoxesWhenShown(*app);
    }

    RunGuard guard(key, lockFile);
    const bool running = withMessage ? guard.tryToRun() : guard.tryToRunInternal();
    if (!running) {
        say("refused");
        return -1;
    }
    say("holding");

    std::string line;
    while (std::getline(std::cin, line) && line != "quit") { }
    return 0;
}
