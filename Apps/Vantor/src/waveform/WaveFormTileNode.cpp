#include "WaveFormTileNode.h"

#include "TextureBinding.h"
#include "TileTextureRect.h"

#include <QOpenGLShaderProgram>

ShaderSource WaveFormTileShader::kVsCode(":/Shader/WaveForm/WaveFormTile.vs", ShaderSource::Stage::Vertex);
ShaderSource WaveFormTileShader::kPsCode(":/Shader/WaveForm/WaveFormTile.ps", ShaderSource::Stage::Fragment);

WaveFormTileMaterial::WaveFormTileMaterial()
{
    setFlag(Blending);
}

WaveFormTileMaterial::WaveFormTileMaterial(QSGTexture* tileTexture)
    : m_tileTexture(tileTexture)
{
    setFlag(Blending);
}

QSGMaterialType* WaveFormTileMaterial::type() const
{
    static QSGMaterialType type;
    return &type;
}

QSGMaterialShader* WaveFormTileMaterial::createShader() const
{
    return new WaveFormTileShader;
}

const char* const* WaveFormTileShader::attributeNames() const
{
    static const char* const names[] = { "vertexPosition", "vertexTexCoord", nullptr };
    return names;
}

void WaveFormTileShader::initialize()
{
    m_matrix = program()->uniformLocation("matrix");
    m_opacity = program()->uniformLocation("opacity");
    m_tileTexture = program()->uniformLocation("tileTexture");
}

void WaveFormTileShader::updateState(const RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial)
{
    auto* next = static_cast<WaveFormTileMaterial*>(newMaterial);
    if (state.isMatrixDirty())
        program()->setUniformValue(m_matrix, state.combinedMatrix());
    program()->setUniformValue(m_opacity, next->opacity() * state.opacity());
    program()->setUniformValue(m_tileTexture, 0);
    setTileTexture(next, static_cast<WaveFormTileMaterial*>(oldMaterial));
}

void WaveFormTileShader::setTileTexture(WaveFormTileMaterial* next, WaveFormTileMaterial* previous)
{
    texturebinding::setTexture(next->tileTexture(), previous ? previous->tileTexture() : nullptr);
}

WaveFormTileNode::WaveFormTileNode()
    : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4)
{
    QSGGeometry::updateTexturedRectGeometry(&m_geometry, QRectF(0, 0, 1, 1), QRectF(0, 0, 1, 1));
    setGeometry(&m_geometry);
    setMaterial(new WaveFormTileMaterial);
    setOpaqueMaterial(new WaveFormTileMaterial);
    setFlag(OwnsMaterial);
    setFlag(OwnsOpaqueMaterial);
}

WaveFormTileNode::~WaveFormTileNode() = default;

void WaveFormTileNode::setRect(const QRectF& rect)
{
    m_rect = rect;
    QSGGeometry::updateTexturedRectGeometry(&m_geometry, m_rect, calculateTextureCoordinates());
    markDirty(DirtyGeometry);
}

void WaveFormTileNode::setTileTexture(std::unique_ptr<QSGTexture> texture)
{
    std::unique_ptr<QSGTexture> previous = std::move(m_tileTexture);
    m_tileTexture = std::move(texture);
    setMaterial(new WaveFormTileMaterial(m_tileTexture.get()));
    setOpaqueMaterial(new WaveFormTileMaterial(m_tileTexture.get()));
    QSGGeometry::updateTexturedRectGeometry(&m_geometry, m_rect, calculateTextureCoordinates());
    markDirty(DirtyGeometry);
}

QRectF WaveFormTileNode::calculateTextureCoordinates() const
{
    return tiletexture::interiorRect(m_tileTexture.get(), m_rect.width());
}
