#pragma once
// The Qt Quick view the main window is made of: everything about the window
// that does not depend on its content. It keeps the window's normal geometry
// through moves, resizes, maximizing and full screen; stores geometry and
// window state in the platform settings store ("Geometry", "WindowState") and
// restores them, the window manager's frame whole on the screen; enters and
// leaves full screen; keeps a table of image
// providers for its engine; adds the application's QML import folder; and
// publishes "VantorSettings" (the settings store) and "MainWindow" (the view).
// With "-showRenderInfo" (any letter case) it carries a frame-time meter.

#include "gui/WindowFrameKeeper.h"
#include "gui/WindowGeometryHistory.h"

#include <QMap>
#include <QQuickView>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class QQuickImageProvider;
class QuickWindowRenderInfo;
class VantorSettings;

class VantorQuickView : public QQuickView
{
    Q_OBJECT
    Q_PROPERTY(bool isFullScreen READ isFullScreen NOTIFY isFullScreenChanged)
    Q_PROPERTY(QSize minimumSize READ minimumSize WRITE setMinimumSize)
    Q_PROPERTY(QSize maximumSize READ maximumSize WRITE setMaximumSize)
public:
    static constexpr int kRenderInfoBatchSize = 1000;

    explicit VantorQuickView(QWindow* parent = nullptr);
    ~VantorQuickView() override;

    // Restores "Geometry" (default: the centred rectangle), whole on a screen
    // that exists, with the frame where its margins are known already (the
    // keeper fits the frame once the window manager has framed the window).
    void setupWindowGeometry();
    // Writes the normal geometry under "Geometry" (the one from before a
    // maximize or full screen when the window is in such a state), moved
    // where its frame is whole on a screen.
    void storeGeometry();
    void storeWindowState();

    bool isFullScreen() const;
    bool isMaximized() const;
    // The window's own size, centred on its screen's available area (a little
    // lower than centred on a screen whose area starts below a menu bar).
    QRect getCenteredRect() const;

    // Keeps `provider` for the engine under `id`; false (and `provider`
    // deleted) when the id has one already. Until it is installed the view
    // owns the provider; the engine owns it from then on.
    bool registerImageProvider(const QString& id, QQuickImageProvider* provider);
    // Installs every provider the engine does not have under its id yet.
    void addImageProviders();
    void importPlugins();
    void setContextProperties();

    VantorSettings* settings() const { return m_settings; }
    QuickWindowRenderInfo* renderInfo() const { return m_renderInfo; }
    const WindowGeometryHistory& geometryHistory() const { return m_geometryHistory; }
    int stateBeforeFullScreen() const { return m_stateBeforeFullScreen; }

    // Whether `arguments` ask for the frame-time meter ("-showRenderInfo", any case).
    static bool showsRenderInfo(const QStringList& arguments);

signals:
    void isFullScreenChanged();

public slots:
    void centerWidget();
    void toggleFullScreenMode(bool fullscreen);
    void setFixedSize(QSize fixedSize);

protected slots:
    // Restores "WindowState": 4 full screen, 2 maximized, anything else normal.
    void setupWindowState();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onWindowStateChanged(Qt::WindowState state);
    void enterFullScreen();

    WindowGeometryHistory m_geometryHistory;
    WindowFrameKeeper m_frameKeeper;
    VantorSettings* m_settings;
    // Providers not yet handed to the engine are owned here.
    std::map<QString, std::unique_ptr<QQuickImageProvider>> m_pendingProviders;
    QMap<QString, QQuickImageProvider*> m_imageProviders;
    int m_stateBeforeFullScreen;
    int m_lastWindowState;
    QuickWindowRenderInfo* m_renderInfo = nullptr;
};
