#pragma once
// Scene-graph materials of the SVG renderer: a quad textured with a shape's
// distance field, drawn in a solid colour or through a 1 x 64 gradient
// texture. The shaders antialias the edge from the field's derivatives.

#include <QBrush>
#include <QImage>
#include <QMatrix4x4>
#include <QRectF>
#include <QSGMaterial>

#include <memory>

class QLinearGradient;
class QRadialGradient;
class QSGTexture;

class ulvoSvgMaterial : public QSGMaterial
{
public:
    // The path texture is not owned (the cache keeps it).
    explicit ulvoSvgMaterial(QSGTexture* pathTexture);
    ulvoSvgMaterial(QSGTexture* pathTexture, const QMatrix4x4& textureMatrix);

    QSGTexture* pathTexture() const { return m_pathTexture; }
    // Maps the quad's (u, v) in 0..1 onto the field's rectangle in its atlas.
    const QMatrix4x4& textureMatrix() const { return m_textureMatrix; }
    float opacity() const { return m_opacity; }
    void setOpacity(float opacity) { m_opacity = opacity; }
    void setBrush(const QBrush& brush) { m_brush = brush; }
    const QBrush& brush() const { return m_brush; }

private:
    QSGTexture* m_pathTexture;
    QMatrix4x4 m_textureMatrix;
    float m_opacity = 1.0f;
    QBrush m_brush;
};

// Its quads carry atlas coordinates and their colour themselves (texture
// matrix identity), so that solid shapes from one atlas compare equal and the
// renderer draws them in one batch.
class ulvoSvgSolidColorMaterial : public ulvoSvgMaterial
{
public:
    explicit ulvoSvgSolidColorMaterial(QSGTexture* pathTexture);
    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader() const override;
    int compare(const QSGMaterial* other) const override;
};

// Base of the two gradient materials: the gradient texture (owned) and the
// matrix from the quad's (u, v) to the gradient's coordinates.
class ulvoSvgGradientMaterial : public ulvoSvgMaterial
{
public:
    ulvoSvgGradientMaterial(QSGTexture* pathTexture, QSGTexture* gradientTexture);
    ~ulvoSvgGradientMaterial() override;

    const QMatrix4x4& gradientMatrix() const { return m_gradientMatrix; }
    QSGTexture* gradientTexture() const { return m_gradientTexture.get(); }

protected:
    QMatrix4x4 m_gradientMatrix;

private:
    std::unique_ptr<QSGTexture> m_gradientTexture;
};

class ulvoSvgLinearGradientMaterial : public ulvoSvgGradientMaterial
{
public:
    using ulvoSvgGradientMaterial::ulvoSvgGradientMaterial;
    using ulvoSvgMaterial::setBrush;
    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader() const override;
    // Rebuilds the gradient matrix for the quad and the path's bounds.
    void setBrush(const QBrush& brush, const QRectF& quad, const QRectF& pathBounds);
};

class ulvoSvgRadialGradientMaterial : public ulvoSvgGradientMaterial
{
public:
    using ulvoSvgGradientMaterial::ulvoSvgGradientMaterial;
    using ulvoSvgMaterial::setBrush;
    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader() const override;
    // Rebuilds the gradient matrix for the quad and the path's bounds.
    void setBrush(const QBrush& brush, const QRectF& quad, const QRectF& pathBounds);
};

namespace svgmaterial
{

// The gradient position t of a linear gradient at each quad point:
// row 1 of the matrix gives t from (u, v, 0, 1), row 0 the constant 0.5
// (the middle of the 1-pixel-wide texture). Start and end count from the
// path bounds in object-bounding-box units.
QMatrix4x4 linearGradientMatrix(const QLinearGradient& gradient, const QRectF& quad, const QRectF& pathBounds);
// The point of a radial gradient's unit disc at each quad point (its length
// is t): ((p - centre) / radius), with p and the centre in bounding-box
// units for object-bounding-box gradients.
QMatrix4x4 radialGradientMatrix(const QRadialGradient& gradient, const QRectF& quad, const QRectF& pathBounds);

// The 1 x 64 image of a gradient brush: row y holds the colour at position
// (y + 0.5) / 64; other brushes give a transparent image.
QImage gradientImage(const QBrush& brush);

} // namespace svgmaterial
