#include "ulvosvgmaterial.h"

#include <QFile>
#include <QLinearGradient>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QRadialGradient>
#include <QSGMaterialShader>
#include <QSGTexture>
#include <QVector4D>

namespace
{

constexpr int kGradientSteps = 64;

// A shader source from the library's resources, read once per process.
QByteArray readShader(const char* name)
{
    QFile file(QStringLiteral(":/Libs/ulvoQuick/Shaders/Svg/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Fragment sources need the derivatives extension and default precisions on
// OpenGL ES.
QByteArray forCurrentContext(const QByteArray& fragment)
{
    const QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context && context->isOpenGLES())
        return QByteArrayLiteral("#extension GL_OES_standard_derivatives: enable\nprecision highp float;\n"
                                 "precision highp int;\n")
            + fragment;
    return fragment;
}

char const* const* pathAttributes()
{
    static const char* const names[] = { "vertexPosition", "vertexTexCoord", "vertexColor", nullptr };
    return names;
}

// Binds a material's distance field on unit 0: an atlas already bound for the
// previous material only gets its bind options again.
void bindPathTexture(const ulvoSvgMaterial& material, const ulvoSvgMaterial* previous)
{
    QSGTexture* texture = material.pathTexture();
    if (!texture)
        return;
    if (previous && previous->pathTexture() && previous->pathTexture()->textureId() == texture->textureId()) {
        texture->updateBindOptions(false);
        return;
    }
    texture->bind();
    // An atlas texture takes the filtering and wrapping it is drawn with.
    texture->updateBindOptions(false);
}

class ulvoSvgShaderBase : public QSGMaterialShader
{
public:
    char const* const* attributeNames() const override { return pathAttributes(); }

protected:
    void initializeCommon()
    {
        m_matrix = program()->uniformLocation("matrix");
        m_opacity = program()->uniformLocation("opacity");
        m_textureMatrix = program()->uniformLocation("textureMatrix");
    }
    void updateCommon(const RenderState& state, const ulvoSvgMaterial& material)
    {
        if (state.isMatrixDirty())
            program()->setUniformValue(m_matrix, state.combinedMatrix());
        program()->setUniformValue(m_opacity, state.opacity() * material.opacity());
        program()->setUniformValue(m_textureMatrix, material.textureMatrix());
    }

private:
    int m_matrix = -1;
    int m_opacity = -1;
    int m_textureMatrix = -1;
};

class ulvoSvgSolidColorShader : public ulvoSvgShaderBase
{
public:
    void updateState(const RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial) override
    {
        const auto& material = *static_cast<ulvoSvgMaterial*>(newMaterial);
        updateCommon(state, material);
        bindPathTexture(material, static_cast<ulvoSvgMaterial*>(oldMaterial));
    }

protected:
    void initialize() override { initializeCommon(); }
    const char* vertexShader() const override
    {
        static const QByteArray source = readShader("Svg.vs");
        return source.constData();
    }
    const char* fragmentShader() const override
    {
        static const QByteArray source = forCurrentContext(readShader("SolidColorSvg.ps"));
        return source.constData();
    }
};

class ulvoSvgGradientShader : public ulvoSvgShaderBase
{
public:
    void updateState(const RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial) override
    {
        const auto& material = *static_cast<ulvoSvgGradientMaterial*>(newMaterial);
        updateCommon(state, material);
        program()->setUniformValue(m_gradientMatrix, material.gradientMatrix());
        program()->setUniformValue(m_pathTexture, 0);
        program()->setUniformValue(m_gradientTexture, 1);
        QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
        gl->glActiveTexture(GL_TEXTURE0);
        bindPathTexture(material, static_cast<ulvoSvgMaterial*>(oldMaterial));
        if (QSGTexture* gradient = material.gradientTexture()) {
            gl->glActiveTexture(GL_TEXTURE1);
            gradient->bind();
        }
        gl->glActiveTexture(GL_TEXTURE0);
    }

protected:
    void initialize() override
    {
        initializeCommon();
        m_pathTexture = program()->uniformLocation("pathTexture");
        m_gradientTexture = program()->uniformLocation("gradientTexture");
        m_gradientMatrix = program()->uniformLocation("gradientMatrix");
    }

private:
    int m_pathTexture = -1;
    int m_gradientTexture = -1;
    int m_gradientMatrix = -1;
};

class ulvoSvgLinearGradientShader : public ulvoSvgGradientShader
{
protected:
    const char* vertexShader() const override
    {
        static const QByteArray source = readShader("LinearGradientSvg.vs");
        return source.constData();
    }
    const char* fragmentShader() const override
    {
        static const QByteArray source = forCurrentContext(readShader("LinearGradientSvg.ps"));
        return source.constData();
    }
};

class ulvoSvgRadialGradientShader : public ulvoSvgGradientShader
{
protected:
    const char* vertexShader() const override
    {
        static const QByteArray source = readShader("RadialGradientSvg.vs");
        return source.constData();
    }
    const char* fragmentShader() const override
    {
        static const QByteArray source = forCurrentContext(readShader("RadialGradientSvg.ps"));
        return source.constData();
    }
};

// A rectangle in the units of a gradient: user space as it is, object
// bounding box relative to the path's bounds.
QRectF inGradientUnits(const QGradient& gradient, const QRectF& rect, const QRectF& pathBounds)
{
    if (gradient.coordinateMode() != QGradient::ObjectBoundingMode
        && gradient.coordinateMode() != QGradient::ObjectMode)
        return rect;
    if (!(pathBounds.width() > 0) || !(pathBounds.height() > 0))
        return {};
    return { (rect.x() - pathBounds.x()) / pathBounds.width(), (rect.y() - pathBounds.y()) / pathBounds.height(),
        rect.width() / pathBounds.width(), rect.height() / pathBounds.height() };
}

// Every point at the gradient's end: what SVG draws for a gradient of no length.
QMatrix4x4 constantAtEnd()
{
    QMatrix4x4 m;
    m.setRow(0, QVector4D(0, 0, 0, 0.5f));
    m.setRow(1, QVector4D(0, 0, 0, 0.999f));
    return m;
}

} // namespace

ulvoSvgMaterial::ulvoSvgMaterial(QSGTexture* pathTexture)
    : m_pathTexture(pathTexture)
{
    setFlag(QSGMaterial::Blending);
    if (pathTexture) {
        const QRectF rect = pathTexture->normalizedTextureSubRect();
        m_textureMatrix.translate(float(rect.x()), float(rect.y()));
        m_textureMatrix.scale(float(rect.width()), float(rect.height()));
    }
}

ulvoSvgMaterial::ulvoSvgMaterial(QSGTexture* pathTexture, const QMatrix4x4& textureMatrix)
    : m_pathTexture(pathTexture)
    , m_textureMatrix(textureMatrix)
{
    setFlag(QSGMaterial::Blending);
}

ulvoSvgSolidColorMaterial::ulvoSvgSolidColorMaterial(QSGTexture* pathTexture)
    : ulvoSvgMaterial(pathTexture, QMatrix4x4())
{
}

int ulvoSvgSolidColorMaterial::compare(const QSGMaterial* other) const
{
    const auto* o = static_cast<const ulvoSvgSolidColorMaterial*>(other);
    const int texture = pathTexture() ? pathTexture()->textureId() : 0;
    const int otherTexture = o->pathTexture() ? o->pathTexture()->textureId() : 0;
    if (texture != otherTexture)
        return texture < otherTexture ? -1 : 1;
    if (opacity() != o->opacity())
        return opacity() < o->opacity() ? -1 : 1;
    return 0;
}

QSGMaterialType* ulvoSvgSolidColorMaterial::type() const
{
    static QSGMaterialType type;
    return &type;
}

QSGMaterialShader* ulvoSvgSolidColorMaterial::createShader() const
{
    return new ulvoSvgSolidColorShader;
}

ulvoSvgGradientMaterial::ulvoSvgGradientMaterial(QSGTexture* pathTexture, QSGTexture* gradientTexture)
    : ulvoSvgMaterial(pathTexture)
    , m_gradientTexture(gradientTexture)
{
}

ulvoSvgGradientMaterial::~ulvoSvgGradientMaterial() = default;

QSGMaterialType* ulvoSvgLinearGradientMaterial::type() const
{
    static QSGMaterialType type;
    return &type;
}

QSGMaterialShader* ulvoSvgLinearGradientMaterial::createShader() const
{
    return new ulvoSvgLinearGradientShader;
}

void ulvoSvgLinearGradientMaterial::setBrush(const QBrush& brush, const QRectF& quad, const QRectF& pathBounds)
{
    if (brush.style() == Qt::LinearGradientPattern && brush.gradient())
        m_gradientMatrix = svgmaterial::linearGradientMatrix(
            *static_cast<const QLinearGradient*>(brush.gradient()), quad, pathBounds);
}

QSGMaterialType* ulvoSvgRadialGradientMaterial::type() const
{
    static QSGMaterialType type;
    return &type;
}

QSGMaterialShader* ulvoSvgRadialGradientMaterial::createShader() const
{
    return new ulvoSvgRadialGradientShader;
}

void ulvoSvgRadialGradientMaterial::setBrush(const QBrush& brush, const QRectF& quad, const QRectF& pathBounds)
{
    if (brush.style() == Qt::RadialGradientPattern && brush.gradient())
        m_gradientMatrix = svgmaterial::radialGradientMatrix(
            *static_cast<const QRadialGradient*>(brush.gradient()), quad, pathBounds);
}

namespace svgmaterial
{

QMatrix4x4 linearGradientMatrix(const QLinearGradient& gradient, const QRectF& quad, const QRectF& pathBounds)
{
    const QRectF q = inGradientUnits(gradient, quad, pathBounds);
    const QPointF s = gradient.start();
    const QPointF d = gradient.finalStop() - s;
    const double length2 = d.x() * d.x() + d.y() * d.y();
    if (q.isNull() || !(length2 > 0))
        return constantAtEnd();
    // t = ((p - s) . d) / |d|² for p = q.topLeft + (u q.width, v q.height).
    QMatrix4x4 m;
    m.setRow(0, QVector4D(0, 0, 0, 0.5f));
    m.setRow(1,
        QVector4D(float(q.width() * d.x() / length2), float(q.height() * d.y() / length2), 0,
            float(((q.x() - s.x()) * d.x() + (q.y() - s.y()) * d.y()) / length2)));
    return m;
}

QMatrix4x4 radialGradientMatrix(const QRadialGradient& gradient, const QRectF& quad, const QRectF& pathBounds)
{
    const QRectF q = inGradientUnits(gradient, quad, pathBounds);
    const double r = gradient.radius();
    if (q.isNull() || !(r > 0))
        return constantAtEnd();
    const QPointF c = gradient.center();
    QMatrix4x4 m;
    m.setRow(0, QVector4D(float(q.width() / r), 0, 0, float((q.x() - c.x()) / r)));
    m.setRow(1, QVector4D(0, float(q.height() / r), 0, float((q.y() - c.y()) / r)));
    return m;
}

QImage gradientImage(const QBrush& brush)
{
    QImage image(1, kGradientSteps, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const QGradient* source = brush.gradient();
    if (!source || (brush.style() != Qt::LinearGradientPattern && brush.style() != Qt::RadialGradientPattern))
        return image;
    // Positions 0..1 down the image; the texture's wrapping gives the spread.
    QLinearGradient strip(0, 0, 0, kGradientSteps);
    strip.setStops(source->stops());
    strip.setCoordinateMode(QGradient::LogicalMode);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(0, 0, 1, kGradientSteps), strip);
    return image;
}

} // namespace svgmaterial
