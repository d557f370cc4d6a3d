#pragma once
// The window shown while the program starts: a frameless Qt Quick view of a
// QML file that reads the start-up progress through the context property
// "progressManager" ("progress" 0 to 1, "statusMessage").

#include "app/ProgressManager.h"

#include <QUrl>

#include <memory>

class QQuickView;

class VantorSplashScreen : public ProgressManager
{
    Q_OBJECT
public:
    explicit VantorSplashScreen(const QUrl& source);
    ~VantorSplashScreen() override;

    // Paints the new step before start-up goes on.
    void setProgress(float value, QString text) override;

    void raise();
    void close();
    QQuickView* view() const { return m_view.get(); }

private:
    std::unique_ptr<QQuickView> m_view;
};
