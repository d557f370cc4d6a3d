#include "WaveFormBeatNode.h"

#include <QOpenGLShaderProgram>

ShaderSource WaveFormBeatShader::kVsCode(":/Shader/WaveForm/WaveFormBeat.vs", ShaderSource::Stage::Vertex);
ShaderSource WaveFormBeatShader::kPsCode(":/Shader/WaveForm/WaveFormBeat.ps", ShaderSource::Stage::Fragment);

bool BeatMarkerLook::operator==(const BeatMarkerLook& other) const
{
    return downbeat == other.downbeat && manualAnchor == other.manualAnchor && markerWidth == other.markerWidth
        && lineWidth == other.lineWidth && smoothPower == other.smoothPower && color == other.color;
}

WaveFormBeatMaterial::WaveFormBeatMaterial()
{
    setFlag(Blending);
}

QSGMaterialType* WaveFormBeatMaterial::type() const
{
    static QSGMaterialType type;
    return &type;
}

QSGMaterialShader* WaveFormBeatMaterial::createShader() const
{
    return new WaveFormBeatShader;
}

const char* const* WaveFormBeatShader::attributeNames() const
{
    static const char* const names[] = { "vertexPosition", "vertexTexCoord", nullptr };
    return names;
}

void WaveFormBeatShader::initialize()
{
    QOpenGLShaderProgram* p = program();
    m_matrix = p->uniformLocation("matrix");
    m_opacity = p->uniformLocation("opacity");
    m_markerColor = p->uniformLocation("markerColor");
    m_isDownBeat = p->uniformLocation("isDownBeat");
    m_isManualAnchor = p->uniformLocation("isManualAnchor");
    m_markerWidth = p->uniformLocation("markerWidth");
    m_markerLineGapSize = p->uniformLocation("markerLineGapSize");
    m_markerLineWidth = p->uniformLocation("markerLineWidth");
    m_markerSmoothPower = p->uniformLocation("markerSmoothPower");
}

void WaveFormBeatShader::updateState(const RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial)
{
    QOpenGLShaderProgram* p = program();
    if (state.isMatrixDirty())
        p->setUniformValue(m_matrix, state.combinedMatrix());
    if (state.isOpacityDirty())
        p->setUniformValue(m_opacity, 1.0f);
    const BeatMarkerLook& look = static_cast<WaveFormBeatMaterial*>(newMaterial)->look();
    if (oldMaterial && static_cast<WaveFormBeatMaterial*>(oldMaterial)->look() == look)
        return;
    p->setUniformValue(m_isDownBeat, look.downbeat ? 1 : 0);
    p->setUniformValue(m_isManualAnchor, look.manualAnchor ? 1 : 0);
    p->setUniformValue(m_markerColor, look.color);
    p->setUniformValue(m_markerWidth, look.markerWidth);
    p->setUniformValue(m_markerLineWidth, look.lineWidth);
    p->setUniformValue(m_markerLineGapSize, look.downbeat ? kDownbeatGap : kBeatGap);
    p->setUniformValue(m_markerSmoothPower, look.smoothPower);
}

WaveFormBeatNode::WaveFormBeatNode()
    : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4)
{
    QSGGeometry::updateTexturedRectGeometry(&m_geometry, QRectF(0, 0, 1, 1), QRectF(0, 0, 1, 1));
    setGeometry(&m_geometry);
    setMaterial(new WaveFormBeatMaterial);
    setOpaqueMaterial(new WaveFormBeatMaterial);
    setFlag(OwnsMaterial);
    setFlag(OwnsOpaqueMaterial);
}

WaveFormBeatNode::~WaveFormBeatNode() = default;

void WaveFormBeatNode::setRect(const QRectF& rect)
{
    m_rect = rect;
    updateGeometry();
}

void WaveFormBeatNode::setProperties(bool downbeat, bool manualAnchor, int offset, float markerWidth, float lineWidth,
    float smoothPower, const QColor& color)
{
    const BeatMarkerLook look { downbeat, manualAnchor, markerWidth, lineWidth, smoothPower, color };
    // The same look every frame of a scrolling view: nothing to redraw.
    if (look == m_look && offset == m_offset && m_lookSet)
        return;
    m_lookSet = true;
    m_look = look;
    m_offset = offset;
    static_cast<WaveFormBeatMaterial*>(material())->setLook(m_look);
    static_cast<WaveFormBeatMaterial*>(opaqueMaterial())->setLook(m_look);
    markDirty(DirtyMaterial);
    updateGeometry();
}

QRectF WaveFormBeatNode::drawnRect() const
{
    QRectF drawn = m_rect;
    if (!m_look.downbeat) {
        drawn.setTop(drawn.top() + m_offset);
        drawn.setHeight(m_rect.height() - 2.0 * m_offset);
    }
    return drawn;
}

void WaveFormBeatNode::updateGeometry()
{
    QSGGeometry::updateTexturedRectGeometry(&m_geometry, drawnRect(), QRectF(0, 0, 1, 1));
    markDirty(DirtyGeometry);
}
