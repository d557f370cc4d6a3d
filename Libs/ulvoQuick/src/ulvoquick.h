#pragma once
// The QML extension plug-in of the module ulvoQuick 1.0. It binds the
// plug-in's copy of the core to the program's deletion service and gives
// every engine that imports the module its root object and constants.

#include <QQmlExtensionPlugin>

class ulvoQuick : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "ulvoQuick")

public:
    ulvoQuick();

    void registerTypes(const char* uri) override;
    void initializeEngine(QQmlEngine* engine, const char* uri) override;
};
