#include "RiserCurveNode.h"

#include <QOpenGLShaderProgram>

#include <algorithm>
#include <cmath>

ShaderSource RiserCurveShader::kVsCode(":/Shader/Riser/RiserCurveView.vs", ShaderSource::Stage::Vertex);
ShaderSource RiserCurveShader::kPsCode(":/Shader/Riser/RiserCurveView.ps", ShaderSource::Stage::Fragment);

RiserCurveShape RiserCurveShape::of(float shape)
{
    // NaN falls to the lowest shape too.
    const float s = shape >= kLowestShape ? shape : kLowestShape;
    RiserCurveShape result;
    const float rising = (s - 0.5f) * 2.0f;
    result.A = rising * rising * rising * 10000000.0f + 0.2f;
    result.maxi = std::log(result.A + 1.0f);
    const float falling = 1.0f - 2.0f * s;
    result.A_inv = falling * falling * falling * 10000000.0f + 0.2f;
    result.maxi_inv = std::log(result.A_inv + 1.0f);
    result.inverted = 0.5f - s;
    return result;
}

RiserCurveMaterial::RiserCurveMaterial()
    : m_shape(RiserCurveShape::of(0.505f))
{
    setFlag(Blending);
}

QSGMaterialType* RiserCurveMaterial::type() const
{
    static QSGMaterialType type;
    return &type;
}

QSGMaterialShader* RiserCurveMaterial::createShader() const
{
    return new RiserCurveShader;
}

void RiserCurveMaterial::setCurveShape(float shape)
{
    m_shape = RiserCurveShape::of(shape);
}

void RiserCurveMaterial::setStartAndEnd(float start, float end, int startEndInverted)
{
    m_start = start;
    m_end = end;
    m_startEndInverted = startEndInverted;
}

void RiserCurveMaterial::setPosAndTimes(int show, float pos, float time, float fadeOutAmount)
{
    m_show = show;
    m_pos = pos;
    m_time = time;
    m_fadeOutAmount = fadeOutAmount;
}

void RiserCurveMaterial::setColors(const QColor& base, const QColor& fade)
{
    m_baseColor = base;
    m_fadeColor = fade;
}

void RiserCurveMaterial::setLengths(float lengthOfDisplay, float lengthOfRise)
{
    m_lengthOfDisplay = lengthOfDisplay;
    m_lengthOfRise = lengthOfRise;
}

const char* const* RiserCurveShader::attributeNames() const
{
    static const char* const names[] = { "vertexPosition", "vertexTexCoord", nullptr };
    return names;
}

void RiserCurveShader::initialize()
{
    static const char* const names[UniformCount]
        = { "matrix", "A", "maxi", "A_inv", "maxi_inv", "inverted", "start", "end", "time", "position", "baseColor",
              "fadeColor", "show", "lengthOfRise", "fadeOutAmount", "lengthOfDisplay", "startEndInverted" };
    for (int i = 0; i < UniformCount; ++i)
        m_locations[i] = program()->uniformLocation(names[i]);
}

void RiserCurveShader::updateState(const RenderState& state, QSGMaterial* newMaterial, QSGMaterial*)
{
    const auto* m = static_cast<const RiserCurveMaterial*>(newMaterial);
    QOpenGLShaderProgram* p = program();
    if (state.isMatrixDirty())
        p->setUniformValue(m_locations[Matrix], state.combinedMatrix());
    p->setUniformValue(m_locations[UA], m->shape().A);
    p->setUniformValue(m_locations[Maxi], m->shape().maxi);
    p->setUniformValue(m_locations[AInv], m->shape().A_inv);
    p->setUniformValue(m_locations[MaxiInv], m->shape().maxi_inv);
    p->setUniformValue(m_locations[Inverted], m->shape().inverted);
    p->setUniformValue(m_locations[Start], m->start());
    p->setUniformValue(m_locations[End], m->end());
    p->setUniformValue(m_locations[Time], m->time());
    p->setUniformValue(m_locations[Position], m->pos());
    p->setUniformValue(m_locations[BaseColor], m->baseColor());
    p->setUniformValue(m_locations[FadeColor], m->fadeColor());
    p->setUniformValue(m_locations[Show], m->show());
    p->setUniformValue(m_locations[LengthOfRise], m->lengthOfRise());
    p->setUniformValue(m_locations[LengthOfDisplay], m->lengthOfDisplay());
    p->setUniformValue(m_locations[StartEndInverted], m->startEndInverted());
    p->setUniformValue(m_locations[FadeOutAmount], m->fadeOutAmount());
}

RiserNode::RiserNode()
    : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4)
{
    m_geometry.setDrawingMode(QSGGeometry::DrawTriangleStrip);
    QSGGeometry::updateTexturedRectGeometry(&m_geometry, QRectF(0, 0, 1, 1), QRectF(0, 0, 1, 1));
    setGeometry(&m_geometry);
    setMaterial(new RiserCurveMaterial);
    setOpaqueMaterial(new RiserCurveMaterial);
    setFlag(OwnsMaterial);
    setFlag(OwnsOpaqueMaterial);
}

RiserNode::~RiserNode() = default;

void RiserNode::setRect(const QRectF& rect)
{
    m_rect = rect;
    QSGGeometry::updateTexturedRectGeometry(&m_geometry, m_rect, QRectF(0, 0, 1, 1));
    markDirty(DirtyGeometry);
}
