#pragma once
// For libFuzzer targets over Qt code: a Qt application object for the whole
// run, and log output silenced (a target feeds millions of broken inputs, each
// worth a warning; a fatal message still ends the run). The environment
// variable ULVO_FUZZ_LOG keeps the output, for looking into a finding.
// Include in exactly one source of a fuzz target.

#include <QCoreApplication>
#include <QRegularExpression>
#include <QtGlobal>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    // Qt sets up its matcher's per-thread stack on first use and keeps it:
    // done here, that is not taken for a leak of the first input that matches.
    const QRegularExpression expression(QStringLiteral("(a|b)*c"));
    for (int i = 0; i < 20; ++i)
        expression.match(QStringLiteral("abababc"));
    if (qEnvironmentVariableIsEmpty("ULVO_FUZZ_LOG"))
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}
