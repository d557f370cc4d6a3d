#pragma once
// The window shown while the program starts: a splash-screen Qt Quick view of
// a QML file (the program's "qrc:/SplashScreen.qml") that reads the progress
// through the context property "GUI" ("statusMsg", "progress", "version()",
// "isBeta()"). It stays on top and swallows clicks until the progress is 1.

#include "app/ProgressManager.h"

#include <QQuickView>
#include <QUrl>

class VantorSplashScreen : public QQuickView, public ProgressManager
{
    Q_OBJECT
    Q_PROPERTY(QString statusMsg READ getStatusMsg WRITE setStatusMsg NOTIFY statusMsgChanged)
    Q_PROPERTY(float progress READ getProgress WRITE setProgressValue NOTIFY progressChanged)
public:
    explicit VantorSplashScreen(const QUrl& source);

    // The property's writer (a QML write goes through setProgress).
    void setProgressValue(float value) { setProgress(value); }

signals:
    // Also ProgressManager's hooks: every change through the progress
    // interface emits them.
    void statusMsgChanged() override;
    void progressChanged() override;

public slots:
    // The application's "VersionRevision".
    QString version();
    bool isBeta();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
