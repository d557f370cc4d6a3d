#include "WaveFormRMSNode.h"

#include "TextureBinding.h"
#include "TileTextureRect.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

ShaderSource WaveFormRMSShader::kVsCode(":/Shader/WaveForm/WaveFormRMS.vs", ShaderSource::Stage::Vertex);
ShaderSource WaveFormRMSShader::kPsCode(":/Shader/WaveForm/WaveFormRMS.ps", ShaderSource::Stage::Fragment);

WaveFormRMSMaterial::WaveFormRMSMaterial()
{
    setFlag(Blending);
}

WaveFormRMSMaterial::WaveFormRMSMaterial(QSGTexture* heightTexture, QSGTexture* colorTexture)
    : m_heightTexture(heightTexture)
    , m_colorTexture(colorTexture)
{
    setFlag(Blending);
}

QSGMaterialType* WaveFormRMSMaterial::type() const
{
    static QSGMaterialType type;
    return &type;
}

QSGMaterialShader* WaveFormRMSMaterial::createShader() const
{
    return new WaveFormRMSShader;
}

const char* const* WaveFormRMSShader::attributeNames() const
{
    static const char* const names[] = { "vertexPosition", "vertexTexCoord", nullptr };
    return names;
}

void WaveFormRMSShader::initialize()
{
    QOpenGLShaderProgram* p = program();
    m_matrix = p->uniformLocation("matrix");
    m_opacity = p->uniformLocation("opacity");
    m_heightTexture = p->uniformLocation("heightTexture");
    m_colorTexture = p->uniformLocation("colorTexture");
    const char* const colorNames[] = { "colorsHeightLow", "colorsHeightMid", "colorsHeightHigh", "colorsColorLow",
        "colorsColorMid", "colorsColorHigh" };
    for (int i = 0; i < 6; ++i)
        m_colors[i] = p->uniformLocation(colorNames[i]);
}

void WaveFormRMSShader::updateState(const RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial)
{
    auto* next = static_cast<WaveFormRMSMaterial*>(newMaterial);
    auto* previous = static_cast<WaveFormRMSMaterial*>(oldMaterial);
    QOpenGLShaderProgram* p = program();
    if (state.isMatrixDirty())
        p->setUniformValue(m_matrix, state.combinedMatrix());
    p->setUniformValue(m_opacity, next->opacity() * state.opacity());
    p->setUniformValue(m_heightTexture, 0);
    p->setUniformValue(m_colorTexture, 1);
    const WaveFormRMSMaterial::WaveformColor& colors = next->waveformColor();
    const QColor* const ordered[] = { &colors.heightLowColor, &colors.heightMidColor, &colors.heightHighColor,
        &colors.colorLowColor, &colors.colorMidColor, &colors.colorHighColor };
    for (int i = 0; i < 6; ++i)
        p->setUniformValue(m_colors[i], *ordered[i]);
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return;
    setHeightTexture(context, next, previous);
    setColorTexture(context, next, previous);
    context->functions()->glActiveTexture(GL_TEXTURE0);
}

void WaveFormRMSShader::setHeightTexture(
    QOpenGLContext* context, WaveFormRMSMaterial* next, WaveFormRMSMaterial* previous)
{
    context->functions()->glActiveTexture(GL_TEXTURE0);
    texturebinding::setTexture(next->heightTexture(), previous ? previous->heightTexture() : nullptr);
}

void WaveFormRMSShader::setColorTexture(
    QOpenGLContext* context, WaveFormRMSMaterial* next, WaveFormRMSMaterial* previous)
{
    context->functions()->glActiveTexture(GL_TEXTURE1);
    texturebinding::setTexture(next->colorTexture(), previous ? previous->colorTexture() : nullptr);
}

WaveFormRMSNode::WaveFormRMSNode()
    : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4)
{
    QSGGeometry::updateTexturedRectGeometry(&m_geometry, QRectF(0, 0, 1, 1), QRectF(0, 0, 1, 1));
    setGeometry(&m_geometry);
    setMaterial(new WaveFormRMSMaterial);
    setOpaqueMaterial(new WaveFormRMSMaterial);
    setFlag(OwnsMaterial);
    setFlag(OwnsOpaqueMaterial);
}

// The textures go with the set; the geometry is a member.
WaveFormRMSNode::~WaveFormRMSNode() = default;

void WaveFormRMSNode::setRect(const QRectF& rect)
{
    m_rect = rect;
    QSGGeometry::updateTexturedRectGeometry(&m_geometry, m_rect, calculateTextureCoordinates());
    markDirty(DirtyGeometry);
}

void WaveFormRMSNode::setTextures(std::unique_ptr<TextureSet> textures)
{
    if (!textures)
        return;
    // The materials point at the textures: replace them before the old
    // textures go.
    std::unique_ptr<TextureSet> previous = std::move(m_textures);
    m_textures = std::move(textures);
    for (const bool opaque : { false, true }) {
        auto* material = new WaveFormRMSMaterial(m_textures->heightTexture.get(), m_textures->colorTexture.get());
        material->setWaveColors(m_colors);
        if (opaque)
            setOpaqueMaterial(material);
        else
            setMaterial(material);
    }
    QSGGeometry::updateTexturedRectGeometry(&m_geometry, m_rect, calculateTextureCoordinates());
    markDirty(DirtyGeometry);
}

QRectF WaveFormRMSNode::calculateTextureCoordinates() const
{
    return tiletexture::interiorRect(m_textures ? m_textures->heightTexture.get() : nullptr, m_rect.width());
}
