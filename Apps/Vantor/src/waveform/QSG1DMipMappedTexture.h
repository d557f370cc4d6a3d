#pragma once
// A texture one texel high with mipmaps and trilinear minification: one
// texel per waveform block, so zoomed-out views stay smooth. Made, bound and
// deleted on the scene-graph render thread with its GL context current.

#include <QImage>
#include <QSGTexture>

#include <memory>

class QSG1DMipMappedTexture : public QSGTexture
{
    Q_OBJECT

public:
    // Uploads the image's first scan line, in the image's colours whatever
    // its format (converted to red, green, blue, alpha bytes first). Needs a
    // current GL context.
    explicit QSG1DMipMappedTexture(const QImage& image);
    ~QSG1DMipMappedTexture() override;

    // The texture for the image, or none without a current GL context (the
    // software renderer, another graphics API) or for a null image.
    static std::unique_ptr<QSG1DMipMappedTexture> create(const QImage& image);

    int textureId() const override { return static_cast<int>(m_textureId); }
    QSize textureSize() const override { return m_size; }
    bool hasAlphaChannel() const override { return true; }
    bool hasMipmaps() const override { return true; }
    // Binds to the 2-D target of the current context (nothing without one).
    void bind() override;

private:
    unsigned int m_textureId = 0;
    QSize m_size { -1, -1 };
};
