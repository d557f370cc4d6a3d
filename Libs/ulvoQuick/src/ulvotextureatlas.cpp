#include "ulvotextureatlas.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <private/qopenglcontext_p.h>

#include <cstring>

namespace
{

QOpenGLFunctions* currentFunctions()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? context->functions() : nullptr;
}

void deleteTexture(QOpenGLFunctions* gl, GLuint texture)
{
    gl->glDeleteTextures(1, &texture);
}

GLenum glFormat(ulvoTextureAtlas::Format format)
{
    return format == ulvoTextureAtlas::Alpha ? GL_ALPHA : GL_RGBA;
}

} // namespace

ulvoTextureAtlas::ulvoTextureAtlas(const QSize& size, Format format)
    : m_size(size)
    , m_format(format)
{
    QOpenGLFunctions* gl = currentFunctions();
    if (!gl || size.isEmpty())
        return;
    gl->glGenTextures(1, &m_texture);
    m_textureGuard = new QOpenGLSharedResourceGuard(QOpenGLContext::currentContext(), m_texture, deleteTexture);
    gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    const int imageWidth = format == Alpha ? size.width() / 4 : size.width();
    m_image = QImage(imageWidth, size.height(), QImage::Format_ARGB32);
    m_image.fill(Qt::transparent);
    const GLenum channels = glFormat(format);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(channels), size.width(), size.height(), 0, channels,
        GL_UNSIGNED_BYTE, m_image.constBits());
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    (void)gl->glGetError();
}

ulvoTextureAtlas::~ulvoTextureAtlas()
{
    // The guard deletes itself once the texture is freed.
    if (m_textureGuard)
        m_textureGuard->free();
}

ulvo::refptr<ulvoTextureAtlas> ulvoTextureAtlas::fromImage(const QImage& image, Format format)
{
    const int width = format == Alpha ? image.width() * 4 : image.width();
    ulvo::refptr<ulvoTextureAtlas> atlas(new ulvoTextureAtlas(QSize(width, image.height()), format));
    (void)atlas->_addImage(image);
    return atlas;
}

int ulvoTextureAtlas::texelWidth(const QImage& image) const
{
    return m_format == Alpha ? image.width() * 4 : image.width();
}

bool ulvoTextureAtlas::hasSpaceFor(const QSize& imageSize) const
{
    const int w = m_format == Alpha ? imageSize.width() * 4 : imageSize.width();
    const int h = imageSize.height();
    if (w > m_size.width() || h > m_size.height() || m_cursorY + h > m_size.height())
        return false;
    if (m_cursorX + w > m_size.width() && m_cursorY + h + m_gap + m_rowHeight > m_size.height())
        return false;
    return true;
}

QRect ulvoTextureAtlas::_addImage(const QImage& source)
{
    QOpenGLFunctions* gl = currentFunctions();
    if (!gl || !m_texture)
        return {};
    (void)gl->glGetError();
    if (!hasSpaceFor(source.size()))
        qFatal("ERRRRROR");
    const QImage image
        = source.format() == QImage::Format_ARGB32 ? source : source.convertToFormat(QImage::Format_ARGB32);
    const int w = texelWidth(image);
    const int h = image.height();
    if (m_cursorX + w > m_size.width()) {
        m_cursorY += m_rowHeight + m_gap;
        m_cursorX = 0;
        if (m_cursorY + h > m_size.height())
            qFatal("ERRRROROROROROOR 2");
    }
    gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    // Rows of the image lie one after another in memory (32-bit pixels never pad).
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glTexSubImage2D(
        GL_TEXTURE_2D, 0, m_cursorX, m_cursorY, w, h, glFormat(m_format), GL_UNSIGNED_BYTE, image.constBits());
    (void)gl->glGetError();
    m_rowHeight = std::max(m_rowHeight, h);
    const QRect rect(QPoint(m_cursorX, m_cursorY), QPoint(m_cursorX + w - 1, m_cursorY + h - 1));
    m_cursorX += w + m_gap;
    const int byteOffset = m_format == Alpha ? rect.left() : 4 * rect.left();
    const size_t rowBytes = static_cast<size_t>(image.width()) * 4;
    for (int i = 0; i < h; ++i)
        std::memcpy(m_image.scanLine(rect.top() + i) + byteOffset, image.constScanLine(i), rowBytes);
    return rect;
}

ulvoSubTexture* ulvoTextureAtlas::addImage(const QImage& image)
{
    const QRect rect = _addImage(image);
    if (rect.isNull())
        return nullptr;
    return new ulvoSubTexture(ulvo::refptr<ulvoTextureAtlas>(this), rect);
}

ulvoSubTexture* ulvoTextureAtlas::createTextureForPosition(const QRect& rect)
{
    return new ulvoSubTexture(ulvo::refptr<ulvoTextureAtlas>(this), rect);
}

void ulvoTextureAtlas::internalBindAtlas() const
{
    if (QOpenGLFunctions* gl = currentFunctions(); gl && m_texture)
        gl->glBindTexture(GL_TEXTURE_2D, m_texture);
}

ulvoSubTexture::ulvoSubTexture(ulvo::refptr<ulvoTextureAtlas> atlas, const QRect& rect)
    : m_atlas(std::move(atlas))
    , m_rect(rect)
{
    setHorizontalWrapMode(QSGTexture::ClampToEdge);
    setVerticalWrapMode(QSGTexture::ClampToEdge);
    setFiltering(QSGTexture::Nearest);
    setMipmapFiltering(QSGTexture::Nearest);
}

int ulvoSubTexture::textureId() const
{
    return static_cast<int>(m_atlas->textureId());
}

QSize ulvoSubTexture::textureSize() const
{
    return m_atlas->size();
}

QRectF ulvoSubTexture::normalizedTextureSubRect() const
{
    const QSize size = m_atlas->size();
    const float invWidth = 1.0f / static_cast<float>(size.width());
    const float invHeight = 1.0f / static_cast<float>(size.height());
    return { m_rect.left() * invWidth, m_rect.top() * invHeight, (m_rect.right() - m_rect.left() + 1) * invWidth,
        (m_rect.bottom() - m_rect.top() + 1) * invHeight };
}

void ulvoSubTexture::bind()
{
    m_atlas->internalBindAtlas();
}

ulvoTextureAtlasPool::ulvoTextureAtlasPool(const QSize& atlasSize, ulvoTextureAtlas::Format format)
    : m_atlasSize(atlasSize)
    , m_format(format)
{
}

ulvoSubTexture* ulvoTextureAtlasPool::addImage(const QImage& image)
{
    if (image.width() > m_atlasSize.width() || image.height() > m_atlasSize.height())
        return nullptr;
    if (!m_current || !m_current->hasSpaceFor(image.size()))
        m_current = ulvo::refptr<ulvoTextureAtlas>(new ulvoTextureAtlas(m_atlasSize, m_format));
    return m_current->addImage(image);
}
