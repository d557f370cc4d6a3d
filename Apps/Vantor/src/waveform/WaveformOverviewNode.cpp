#include "WaveformOverviewNode.h"

#include "OverviewPacking.h"
#include "TextureBinding.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QQuickWindow>

ShaderSource WaveformOverviewRMSShader::kVsCode(
    ":/Shader/WaveformOverview/WaveformOverviewRMS.vs", ShaderSource::Stage::Vertex);
ShaderSource ButterflyWaveformOverviewRMSShader::kPsCode(
    ":/Shader/WaveformOverview/WaveformOverviewRMSButterfly.ps", ShaderSource::Stage::Fragment);
ShaderSource PralineWaveformOverviewRMSShader::kPsCode(
    ":/Shader/WaveformOverview/WaveformOverviewRMSPraline.ps", ShaderSource::Stage::Fragment);

WaveformOverviewRMSMaterial::WaveformOverviewRMSMaterial(QSGTexture* rmsTexture, OverviewStyle style)
    : m_rmsTexture(rmsTexture)
    , m_style(style)
{
    setFlag(Blending);
}

QSGMaterialType* WaveformOverviewRMSMaterial::type() const
{
    // One per style, so that each gets its own program.
    static QSGMaterialType butterfly;
    static QSGMaterialType praline;
    return m_style == OverviewStyle::Praline ? &praline : &butterfly;
}

QSGMaterialShader* WaveformOverviewRMSMaterial::createShader() const
{
    if (m_style == OverviewStyle::Praline)
        return new PralineWaveformOverviewRMSShader;
    return new ButterflyWaveformOverviewRMSShader;
}

const char* const* WaveformOverviewRMSShader::attributeNames() const
{
    static const char* const names[] = { "vertexPosition", "vertexTexCoord", nullptr };
    return names;
}

void WaveformOverviewRMSShader::initialize()
{
    QOpenGLShaderProgram* p = program();
    m_matrix = p->uniformLocation("matrix");
    m_opacity = p->uniformLocation("opacity");
    m_rmsTexture = p->uniformLocation("rmsTexture");
    m_songPosition = p->uniformLocation("songPosition");
    const char* const names[] = { "remainingLowColor", "remainingMidColor", "remainingHighColor", "elapsedLowColor",
        "elapsedMidColor", "elapsedHighColor" };
    for (int i = 0; i < 6; ++i)
        m_colors[i] = p->uniformLocation(names[i]);
}

void WaveformOverviewRMSShader::updateState(
    const RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial)
{
    auto* next = static_cast<WaveformOverviewRMSMaterial*>(newMaterial);
    auto* previous = static_cast<WaveformOverviewRMSMaterial*>(oldMaterial);
    QOpenGLShaderProgram* p = program();
    if (state.isMatrixDirty())
        p->setUniformValue(m_matrix, state.combinedMatrix());
    if (state.isOpacityDirty())
        p->setUniformValue(m_opacity, next->opacity() * state.opacity());
    p->setUniformValue(m_songPosition, next->songPosition());
    const QColor* const colors[]
        = { &next->remainingColor().low, &next->remainingColor().mid, &next->remainingColor().high,
              &next->elapsedColor().low, &next->elapsedColor().mid, &next->elapsedColor().high };
    for (int i = 0; i < 6; ++i)
        p->setUniformValue(m_colors[i], *colors[i]);
    p->setUniformValue(m_rmsTexture, 0);
    if (next->rmsTexture()) {
        texturebinding::setTexture(next->rmsTexture(), previous ? previous->rmsTexture() : nullptr);
    } else if (QOpenGLContext* context = QOpenGLContext::currentContext()) {
        context->functions()->glBindTexture(GL_TEXTURE_2D, 0);
    }
}

WaveformOverviewRMSNode::WaveformOverviewRMSNode(OverviewStyle style)
    : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4)
    , m_style(style)
{
    m_geometry.setDrawingMode(QSGGeometry::DrawTriangleStrip);
    QSGGeometry::updateTexturedRectGeometry(&m_geometry, QRectF(0, 0, 1, 1), QRectF(0, 0, 1, 1));
    setGeometry(&m_geometry);
    setMaterial(new WaveformOverviewRMSMaterial(nullptr, style));
    setOpaqueMaterial(new WaveformOverviewRMSMaterial(nullptr, style));
    setFlag(OwnsMaterial);
    setFlag(OwnsOpaqueMaterial);
}

WaveformOverviewRMSNode::~WaveformOverviewRMSNode() = default;

void WaveformOverviewRMSNode::setRMSTexture(std::unique_ptr<QSGTexture> texture)
{
    std::unique_ptr<QSGTexture> previous = std::move(m_texture);
    m_texture = std::move(texture);
    const auto* old = static_cast<const WaveformOverviewRMSMaterial*>(material());
    const OverviewBandColors remaining = old->remainingColor();
    const OverviewBandColors elapsed = old->elapsedColor();
    const float position = old->songPosition();
    for (const bool opaque : { false, true }) {
        auto* next = new WaveformOverviewRMSMaterial(m_texture.get(), m_style);
        next->setRemainingColor(remaining);
        next->setElapsedColor(elapsed);
        next->setSongPosition(position);
        if (opaque)
            setOpaqueMaterial(next);
        else
            setMaterial(next);
    }
    markDirty(DirtyMaterial);
}

void WaveformOverviewRMSNode::setRect(const QRectF& rect)
{
    if (rect == m_rect)
        return;
    m_rect = rect;
    QSGGeometry::updateTexturedRectGeometry(&m_geometry, m_rect, QRectF(0, 0, 1, 1));
    markDirty(DirtyGeometry);
}

void WaveformOverviewRMSNode::setSongPosition(float position)
{
    static_cast<WaveformOverviewRMSMaterial*>(material())->setSongPosition(position);
    static_cast<WaveformOverviewRMSMaterial*>(opaqueMaterial())->setSongPosition(position);
}

void WaveformOverviewRMSNode::setRemainingColor(const OverviewBandColors& colors)
{
    static_cast<WaveformOverviewRMSMaterial*>(material())->setRemainingColor(colors);
    static_cast<WaveformOverviewRMSMaterial*>(opaqueMaterial())->setRemainingColor(colors);
}

void WaveformOverviewRMSNode::setElapsedColor(const OverviewBandColors& colors)
{
    static_cast<WaveformOverviewRMSMaterial*>(material())->setElapsedColor(colors);
    static_cast<WaveformOverviewRMSMaterial*>(opaqueMaterial())->setElapsedColor(colors);
}

bool WaveformOverviewRMSNode::bindTexture()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || !m_texture)
        return false;
    context->functions()->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_texture->textureId()));
    return true;
}

namespace overviewtexture
{

std::unique_ptr<QSGTexture> createEmpty(QQuickWindow* window, const QImage& contents)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || !context->functions() || !window)
        return nullptr;
    QOpenGLFunctions* gl = context->functions();
    GLuint name = 0;
    gl->glGenTextures(1, &name);
    gl->glBindTexture(GL_TEXTURE_2D, name);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, overviewpacking::kTextureSize, overviewpacking::kTextureSize, 0,
        GL_RGBA, GL_UNSIGNED_BYTE, contents.constBits());
    std::unique_ptr<QSGTexture> texture(window->createTextureFromNativeObject(QQuickWindow::NativeObjectTexture, &name,
        0, QSize(overviewpacking::kTextureSize, overviewpacking::kTextureSize),
        QQuickWindow::CreateTextureOptions(QQuickWindow::TextureHasAlphaChannel | QQuickWindow::TextureOwnsGLTexture)));
    if (!texture) {
        gl->glDeleteTextures(1, &name);
        return nullptr;
    }
    texture->setFiltering(QSGTexture::Nearest);
    texture->setMipmapFiltering(QSGTexture::None);
    texture->setHorizontalWrapMode(QSGTexture::ClampToEdge);
    texture->setVerticalWrapMode(QSGTexture::ClampToEdge);
    return texture;
}

void uploadAll(WaveformOverviewRMSNode& node, const QImage& image)
{
    if (!node.bindTexture())
        return;
    QOpenGLContext::currentContext()->functions()->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0,
        overviewpacking::kTextureSize, overviewpacking::kTextureSize, GL_RGBA, GL_UNSIGNED_BYTE, image.constBits());
}

void uploadRows(WaveformOverviewRMSNode& node, const QImage& image, int rows)
{
    if (rows <= 0 || !node.bindTexture())
        return;
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    for (int row = 0; row < rows && row < overviewpacking::kTextureSize; ++row)
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, overviewpacking::kTextureSize, 1, GL_RGBA, GL_UNSIGNED_BYTE,
            image.constScanLine(row));
}

} // namespace overviewtexture
