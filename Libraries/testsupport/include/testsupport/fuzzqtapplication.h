#pragma once
// For libFuzzer targets over Qt code: a Qt application object for the whole
// run, and log output silenced (a target feeds millions of broken inputs, each
// worth a warning). Include in exactly one source of a fuzz target.

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}
