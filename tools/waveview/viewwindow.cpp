#include "viewwindow.h"

#include "ulvo/quickbackend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include <cmath>

ViewWindow::ViewWindow(const QSize& size, const QColor& clearColor)
    : m_window(std::make_unique<QQuickWindow>())
    , m_renderer(std::make_shared<QString>())
{
    QSurfaceFormat format = m_window->format();
    format.setAlphaBufferSize(8);
    m_window->setFormat(format);
    m_window->setColor(clearColor);
    m_window->resize(size);
    m_window->setFlags(Qt::FramelessWindowHint);
    QObject::connect(m_window.get(), &QQuickWindow::sceneGraphError, m_window.get(),
        [this](QQuickWindow::SceneGraphError, const QString& message) { m_error = message; });
    const std::shared_ptr<QString> renderer = m_renderer;
    QObject::connect(
        m_window.get(), &QQuickWindow::sceneGraphInitialized, m_window.get(),
        [renderer] {
            if (QOpenGLContext* context = QOpenGLContext::currentContext())
                *renderer = QString::fromLatin1(
                    reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER)));
        },
        Qt::DirectConnection);
    QObject::connect(
        m_window.get(), &QQuickWindow::frameSwapped, m_window.get(), [this] { ++m_frames; }, Qt::DirectConnection);
}

ViewWindow::~ViewWindow() = default;

void ViewWindow::place(QQuickItem* item)
{
    item->setParentItem(m_window->contentItem());
    item->setParent(m_window->contentItem());
    item->setSize(m_window->size());
}

bool ViewWindow::show(std::chrono::milliseconds limit)
{
    m_window->show();
    if (!waitForFrames(1, limit)) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the window drew no frame");
        return false;
    }
    return m_error.isEmpty();
}

bool ViewWindow::waitForFrames(int frames, std::chrono::milliseconds limit)
{
    const int target = m_frames.load() + frames;
    QDeadlineTimer deadline(limit);
    while (m_frames.load() < target && m_error.isEmpty()) {
        if (deadline.hasExpired())
            return false;
        m_window->update();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return m_error.isEmpty();
}

QImage ViewWindow::grab()
{
    return ulvoUtils::qml::grabWindow(m_window.get());
}

QString ViewWindow::renderer() const
{
    return *m_renderer;
}

bool ViewWindow::openGLAvailable()
{
    return ulvoUtils::qml::chooseSceneGraphBackend();
}

double transparentShare(const QImage& image, int centreRows)
{
    qint64 transparent = 0;
    qint64 counted = 0;
    const double centre = image.height() / 2.0;
    for (int y = 0; y < image.height(); ++y) {
        if (std::abs(y + 0.5 - centre) < centreRows)
            continue;
        for (int x = 0; x < image.width(); ++x) {
            transparent += qAlpha(image.pixel(x, y)) == 0 ? 1 : 0;
            ++counted;
        }
    }
    return counted ? static_cast<double>(transparent) / static_cast<double>(counted) : 1.0;
}
