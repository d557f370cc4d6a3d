#pragma once
// The system's icon of a file or folder for "image://icon/<path>", drawn
// centred into a transparent picture of the requested size (64 x 64 when none
// is asked for). Runs on the QML engine's image-loading thread.

#include <QFileIconProvider>
#include <QQuickImageProvider>

class VantorFileIconProvider : public QQuickImageProvider
{
public:
    VantorFileIconProvider();

    QQuickTextureFactory* requestTexture(const QString& id, QSize* size, const QSize& requestedSize) override;

    static constexpr int kIconSize = 64;

private:
    QFileIconProvider m_iconProvider;
};
