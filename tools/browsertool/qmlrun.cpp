#include "qmlrun.h"

#include "gui/FocusAreaTypes.h"
#include "gui/MimeTypes.h"

#include "libjobs/adding/paddecksutils.h"
#include "library/librarycontrol/librariancontroller.h"
#include "lists/FilterBoxController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>

#include <cstring>
#include <iostream>
#include <memory>

namespace
{

QtMessageHandler s_previous = nullptr;

// The file's console messages on standard output; everything else as before.
void consoleToStandardOutput(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && (std::strcmp(context.category, "qml") == 0 || std::strcmp(context.category, "js") == 0)) {
        std::cout << message.toStdString() << std::endl;
        return;
    }
    if (s_previous)
        s_previous(type, context, message);
}

// The handler for the length of one run.
class ConsoleCapture
{
public:
    ConsoleCapture() { s_previous = qInstallMessageHandler(&consoleToStandardOutput); }
    ~ConsoleCapture() { qInstallMessageHandler(s_previous); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
};

} // namespace

QmlRun runQmlFile(const QString& file, int limitMs, QObject* librarianController)
{
    QmlRun run;
    if (!QFileInfo(file).isFile()) {
        run.error = QStringLiteral("no QML file ") + file;
        return run;
    }
    const ConsoleCapture console;
    QQmlEngine engine;
    QQmlContext* context = engine.rootContext();
    context->setContextProperty(QStringLiteral("librarianController"), librarianController);
    // The browser's context properties, as the program's window has them.
    LibrarianController::registerContextProperties(context);
    FilterBoxController::registerContextProperties(context);
    MimeTypes::registerMimeTypes(context);
    FocusAreaTypes::registerTypes(context);
    PadDecksUtils::registerFileExtensions(context);
    bool quit = false;
    QObject::connect(&engine, &QQmlEngine::quit, &engine, [&quit] { quit = true; });
    QQmlComponent component(&engine, QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    const std::unique_ptr<QObject> root(component.create(context));
    if (!root) {
        run.error = component.errorString().trimmed();
        return run;
    }
    QElapsedTimer timer;
    timer.start();
    while (!quit && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    run.ok = true;
    return run;
}
