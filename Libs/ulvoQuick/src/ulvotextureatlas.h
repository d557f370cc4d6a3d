#pragma once
// Shared GL textures filled row by row with images (distance fields), each
// mirrored in a CPU image that the disk cache saves, and the textures that
// name one rectangle of an atlas.

#include "ulvo/refcounted.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QSGTexture>
#include <QSize>
#include <qopengl.h>

class QOpenGLSharedResourceGuard;
class ulvoSubTexture;

class ulvoTextureAtlas : public QObject, public ulvo::refcounted
{
    Q_OBJECT

public:
    enum Format { Alpha = 0, Rgba = 1 };

    ulvoTextureAtlas(const QSize& size, Format format);
    ~ulvoTextureAtlas() override;

    // A new atlas just big enough for `image`, holding it at (0, 0).
    static ulvo::refptr<ulvoTextureAtlas> fromImage(const QImage& image, Format format);

    // Whether an image of `imageSize` (image pixels) can still be placed.
    bool hasSpaceFor(const QSize& imageSize) const;
    // Places the image; the caller owns the texture (null without a GL context).
    ulvoSubTexture* addImage(const QImage& image);
    // Places the image and returns its rectangle in texels (inclusive corners).
    QRect _addImage(const QImage& image);
    // A texture for a rectangle already filled; nothing is uploaded.
    ulvoSubTexture* createTextureForPosition(const QRect& rect);
    void internalBindAtlas() const;

    QSize size() const { return m_size; }
    Format format() const { return m_format; }
    GLuint textureId() const { return m_texture; }
    const QImage& image() const { return m_image; }
    QPoint cursor() const { return { m_cursorX, m_cursorY }; }

    static constexpr int kGap = 16;

private:
    int texelWidth(const QImage& image) const;

    QSize m_size;
    int m_rowHeight = 0;
    int m_gap = kGap;
    int m_cursorX = 0;
    int m_cursorY = 0;
    GLuint m_texture = 0;
    // Frees the texture with a context of its share group current: at once
    // when one is, else when one is next made current (the render thread);
    // never on a thread without one (the deletion thread).
    QOpenGLSharedResourceGuard* m_textureGuard = nullptr;
    Format m_format;
    QImage m_image;
};

class ulvoSubTexture : public QSGTexture
{
    Q_OBJECT

public:
    ulvoSubTexture(ulvo::refptr<ulvoTextureAtlas> atlas, const QRect& rect);

    int textureId() const override;
    QSize textureSize() const override;
    bool hasAlphaChannel() const override { return true; }
    bool hasMipmaps() const override { return false; }
    QRectF normalizedTextureSubRect() const override;
    bool isAtlasTexture() const override { return true; }
    QSGTexture* removedFromAtlas() const override { return nullptr; }
    void bind() override;

    ulvoTextureAtlas* atlas() const { return m_atlas.get(); }
    QRect rect() const { return m_rect; }

private:
    ulvo::refptr<ulvoTextureAtlas> m_atlas;
    QRect m_rect;
};

class ulvoTextureAtlasPool : public ulvo::refcounted
{
public:
    ulvoTextureAtlasPool(const QSize& atlasSize, ulvoTextureAtlas::Format format);
    // A texture for the image in the current atlas or a new one; null when
    // the image is larger than an atlas.
    ulvoSubTexture* addImage(const QImage& image);

private:
    ulvo::refptr<ulvoTextureAtlas> m_current;
    QSize m_atlasSize;
    ulvoTextureAtlas::Format m_format;
};
