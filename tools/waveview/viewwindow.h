#pragma once
// A Qt Quick window that draws one item under the OpenGL scene graph and
// hands back pictures of it: for the waveform views' tool, tests and
// benchmark. Its surface has an alpha channel, so what an item leaves
// undrawn over a transparent clear colour reads back as transparent.

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QSGNode>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class ViewWindow
{
public:
    explicit ViewWindow(const QSize& size, const QColor& clearColor = Qt::transparent);
    ~ViewWindow();

    ViewWindow(const ViewWindow&) = delete;
    ViewWindow& operator=(const ViewWindow&) = delete;

    QQuickWindow& window() { return *m_window; }
    QQuickItem* contentItem() { return m_window->contentItem(); }
    // Puts the item (owned by the window from now on) over the whole window.
    void place(QQuickItem* item);

    // Shows the window and waits for its first frame; false, with the
    // reason in error(), when it draws nothing (no OpenGL, a scene-graph
    // error) within the limit.
    bool show(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Renders anew and returns the picture (ARGB32, not premultiplied).
    QImage grab();
    // Waits until the window has drawn `frames` more frames.
    bool waitForFrames(int frames, std::chrono::milliseconds limit = std::chrono::seconds(20));

    const QString& error() const { return m_error; }
    // GL_RENDERER of the window's context (empty before its first frame).
    QString renderer() const;
    int framesSwapped() const { return m_frames.load(); }

    // Whether Qt Quick draws with OpenGL here; without it the software
    // renderer is chosen (a backend set through QT_QUICK_BACKEND is kept and
    // counts as OpenGL).
    static bool openGLAvailable();

private:
    std::unique_ptr<QQuickWindow> m_window;
    QString m_error;
    std::shared_ptr<QString> m_renderer;
    std::atomic<int> m_frames { 0 };
};

// An item that hands the scene graph the nodes its function builds (called
// on the render thread with the previous node).
class NodeItem : public QQuickItem
{
public:
    using Build = std::function<QSGNode*(QSGNode* old, QQuickWindow* window)>;

    explicit NodeItem(Build build)
        : m_build(std::move(build))
    {
        setFlag(ItemHasContents);
    }

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override { return m_build(old, window()); }

private:
    Build m_build;
};

// The share of fully transparent pixels, leaving out the rows less than
// `centreRows` away from the centre line (where empty bands leave a faint line).
double transparentShare(const QImage& image, int centreRows = 0);
