#include "QSG1DMipMappedTexture.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

QSG1DMipMappedTexture::QSG1DMipMappedTexture(const QImage& source)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || source.isNull())
        return;
    // GL_RGBA reads the bytes in R, G, B, A order whatever the image's format.
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    QOpenGLFunctions* gl = context->functions();
    gl->glGenTextures(1, &m_textureId);
    gl->glBindTexture(GL_TEXTURE_2D, m_textureId);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width(), 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.constScanLine(0));
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glGenerateMipmap(GL_TEXTURE_2D);
    m_size = QSize(image.width(), 1);
    // The bind options say the same, so refreshing them keeps the
    // trilinear filtering.
    setFiltering(QSGTexture::Linear);
    setMipmapFiltering(QSGTexture::Linear);
    setHorizontalWrapMode(QSGTexture::ClampToEdge);
    setVerticalWrapMode(QSGTexture::ClampToEdge);
}

QSG1DMipMappedTexture::~QSG1DMipMappedTexture()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context && m_textureId != 0)
        context->functions()->glDeleteTextures(1, &m_textureId);
}

std::unique_ptr<QSG1DMipMappedTexture> QSG1DMipMappedTexture::create(const QImage& image)
{
    if (!QOpenGLContext::currentContext() || image.isNull())
        return nullptr;
    return std::make_unique<QSG1DMipMappedTexture>(image);
}

void QSG1DMipMappedTexture::bind()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return;
    context->functions()->glBindTexture(GL_TEXTURE_2D, m_textureId);
    updateBindOptions();
}
