#include "gui/VantorQuickView.h"

#include "VantorLogging.h"
#include "gui/GuiSettings.h"
#include "gui/QuickWindowRenderInfo.h"
#include "gui/VantorSettings.h"

#include "ulvo/fullscreen.h"
#include "ulvo/qmlutils.h"
#include "ulvo/storedsetting.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>

namespace
{

const char* const kGeometryKey = "Geometry";
const char* const kWindowStateKey = "WindowState";

void applyPresentationOptions(bool fullscreen)
{
    namespace options = ulvoUtils::mac::fullscreen;
    options::setFullScreenPresentationOptions(options::presentationOptions(fullscreen));
}

} // namespace

VantorQuickView::VantorQuickView(QWindow* parent)
    : QQuickView(parent)
    , m_frameKeeper(this)
    , m_settings(new VantorSettings(this))
    , m_stateBeforeFullScreen(windowState())
    , m_lastWindowState(windowState())
{
    setResizeMode(QQuickView::SizeRootObjectToView);
    connect(this, &QWindow::windowStateChanged, this, &VantorQuickView::onWindowStateChanged);
    if (showsRenderInfo(QCoreApplication::arguments()))
        m_renderInfo = new QuickWindowRenderInfo(this, kRenderInfoBatchSize);
    importPlugins();
    setContextProperties();
    setColor(Qt::black);
}

VantorQuickView::~VantorQuickView() = default;

bool VantorQuickView::showsRenderInfo(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("-showRenderInfo"), Qt::CaseInsensitive);
}

bool VantorQuickView::isFullScreen() const
{
    return (windowState() & Qt::WindowFullScreen) != 0;
}

bool VantorQuickView::isMaximized() const
{
    return (windowState() & Qt::WindowMaximized) != 0;
}

void VantorQuickView::resizeEvent(QResizeEvent* event)
{
    m_geometryHistory.recordResize(geometry().topLeft(), event->oldSize(), windowState());
    QQuickView::resizeEvent(event);
}

void VantorQuickView::moveEvent(QMoveEvent* event)
{
    m_geometryHistory.recordMove(event->pos(), size(), windowState());
    QQuickView::moveEvent(event);
}

void VantorQuickView::keyPressEvent(QKeyEvent* event)
{
    QQuickView::keyPressEvent(event);
}

void VantorQuickView::onWindowStateChanged(Qt::WindowState state)
{
    const int previous = m_lastWindowState;
    if (state == Qt::WindowFullScreen || previous == Qt::WindowFullScreen)
        emit isFullScreenChanged();
    if (state == previous)
        return;
    m_geometryHistory.stateChanged(state, previous);
    m_lastWindowState = state;
}

void VantorQuickView::storeGeometry()
{
    const QRect normal = (isMaximized() || isFullScreen()) && !m_geometryHistory.isEmpty()
        ? m_geometryHistory.last().geometry
        : geometry();
    // A window that was never normal while framed has the margins of its
    // state's frame (the title bar at least); without a frame the place is
    // stored as it is.
    const QMargins frame = m_frameKeeper.normalMargins().isNull() ? frameMargins() : m_frameKeeper.normalMargins();
    const QRect stored
        = frame.isNull() ? normal : GuiSettings::wholeOnAScreen(normal, GuiSettings::screenAreas(), frame);
    (void)ulvoUtils::storeSettingIfChanged(QLatin1String(kGeometryKey), stored);
}

void VantorQuickView::storeWindowState()
{
    (void)ulvoUtils::storeSettingIfChanged(QLatin1String(kWindowStateKey), static_cast<int>(windowState()));
}

void VantorQuickView::setupWindowGeometry()
{
    const QRect centred = getCenteredRect();
    const QSettings settings;
    const QVariant stored = GuiSettings::value(settings, QLatin1String(kGeometryKey));
    if (!stored.isValid() && centred.isNull())
        return;
    const QRect rect = GuiSettings::wholeOnAScreen(
        GuiSettings::geometryFrom(stored).value_or(centred), GuiSettings::screenAreas(), frameMargins());
    m_geometryHistory.append(rect, windowState());
    setGeometry(rect);
}

void VantorQuickView::setupWindowState()
{
    const QSettings settings;
    const int state = GuiSettings::windowStateFrom(GuiSettings::value(settings, QLatin1String(kWindowStateKey), 0));
    switch (state) {
    case Qt::WindowFullScreen:
        if (!isFullScreen())
            enterFullScreen();
        break;
    case Qt::WindowMinimized:
        // The window never starts minimized.
        setWindowState(Qt::WindowNoState);
        break;
    default:
        setWindowState(static_cast<Qt::WindowState>(state));
        break;
    }
}

void VantorQuickView::enterFullScreen()
{
    applyPresentationOptions(true);
    m_stateBeforeFullScreen = windowState();
    setWindowState(Qt::WindowFullScreen);
    emit isFullScreenChanged();
}

QRect VantorQuickView::getCenteredRect() const
{
    const QScreen* const screen = this->screen();
    if (!screen)
        return QRect(QPoint(0, 0), size());
    const QRect available = screen->availableGeometry();
    const int x = std::max(available.x(), available.x() + (available.width() - width()) / 2);
    const int y = std::max(available.y(), available.y() + available.y() / 2 + (available.height() - height()) / 2);
    return QRect(QPoint(x, y), size());
}

void VantorQuickView::centerWidget()
{
    setGeometry(getCenteredRect());
}

void VantorQuickView::toggleFullScreenMode(bool fullscreen)
{
    if (fullscreen == isFullScreen())
        return;
    if (fullscreen) {
        enterFullScreen();
        return;
    }
    applyPresentationOptions(false);
    setWindowState(static_cast<Qt::WindowState>(m_stateBeforeFullScreen));
    emit isFullScreenChanged();
}

void VantorQuickView::setFixedSize(QSize fixedSize)
{
    setMinimumSize(fixedSize);
    setMaximumSize(fixedSize);
}

bool VantorQuickView::registerImageProvider(const QString& id, QQuickImageProvider* provider)
{
    std::unique_ptr<QQuickImageProvider> owned(provider);
    if (!provider || m_imageProviders.contains(id))
        return false;
    m_imageProviders.insert(id, provider);
    m_pendingProviders.emplace(id, std::move(owned));
    return true;
}

void VantorQuickView::addImageProviders()
{
    QQmlEngine* const engine = this->engine();
    for (auto it = m_imageProviders.cbegin(); it != m_imageProviders.cend(); ++it) {
        if (engine->imageProvider(it.key()) == it.value())
            continue;
        const auto pending = m_pendingProviders.find(it.key());
        if (pending == m_pendingProviders.end()) {
            // Handed over before and since replaced or dropped by the engine:
            // the engine deleted it, so it cannot be installed again.
            qCWarning(log_vantor_gui) << "The image provider" << it.key() << "is no longer available";
            continue;
        }
        engine->addImageProvider(it.key(), pending->second.release());
        m_pendingProviders.erase(pending);
    }
}

void VantorQuickView::importPlugins()
{
    ulvoUtils::qml::addApplicationImportPath(engine());
}

void VantorQuickView::setContextProperties()
{
    rootContext()->setContextProperty(QStringLiteral("VantorSettings"), m_settings);
    rootContext()->setContextProperty(QStringLiteral("MainWindow"), this);
}
