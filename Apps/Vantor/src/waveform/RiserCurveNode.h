#pragma once
// The scene-graph side of the riser curve: one quad whose fragment program
// draws the whole curve from the material's values. Render thread only.

#include "ShaderSource.h"

#include <QColor>
#include <QRectF>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGMaterial>
#include <QSGMaterialShader>

// The curve's constants for a shape value: A = ((s - 0.5) * 2)^3 * 1e7 + 0.2,
// maxi = ln(A + 1), and the mirrored pair for shapes below 0.5. Shapes below
// kLowestShape (QML may set any) are taken as kLowestShape: just below it A,
// a divisor of the program, passes 0, and then A + 1, whose logarithm is
// taken.
struct RiserCurveShape {
    static constexpr float kLowestShape = 0.5f;

    float A = 0.0f;
    float A_inv = 0.0f;
    float maxi = 0.0f;
    float maxi_inv = 0.0f;
    float inverted = 0.0f;

    static RiserCurveShape of(float shape);
};

class RiserCurveMaterial : public QSGMaterial
{
public:
    RiserCurveMaterial();

    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader() const override;

    void setCurveShape(float shape);
    void setStartAndEnd(float start, float end, int startEndInverted);
    void setPosAndTimes(int show, float pos, float time, float fadeOutAmount);
    void setColors(const QColor& base, const QColor& fade);
    void setLengths(float lengthOfDisplay, float lengthOfRise);

    const RiserCurveShape& shape() const { return m_shape; }
    int startEndInverted() const { return m_startEndInverted; }
    float fadeOutAmount() const { return m_fadeOutAmount; }
    float start() const { return m_start; }
    float end() const { return m_end; }
    float pos() const { return m_pos; }
    int show() const { return m_show; }
    float time() const { return m_time; }
    float lengthOfDisplay() const { return m_lengthOfDisplay; }
    float lengthOfRise() const { return m_lengthOfRise; }
    const QColor& baseColor() const { return m_baseColor; }
    const QColor& fadeColor() const { return m_fadeColor; }

private:
    RiserCurveShape m_shape;
    int m_startEndInverted = 0;
    float m_fadeOutAmount = 0.0f;
    float m_start = 0.2f;
    float m_end = 0.8f;
    float m_pos = 0.0f;
    int m_show = 0;
    float m_time = 0.0f;
    float m_lengthOfDisplay = 12.0f;
    float m_lengthOfRise = 12.0f;
    QColor m_baseColor { 255, 0, 255, 255 };
    QColor m_fadeColor { 127, 0, 127, 255 };
};

class RiserCurveShader : public QSGMaterialShader
{
public:
    static ShaderSource kVsCode;
    static ShaderSource kPsCode;

    void updateState(const RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial) override;
    const char* const* attributeNames() const override;

protected:
    void initialize() override;
    const char* vertexShader() const override { return kVsCode.text(); }
    const char* fragmentShader() const override { return kPsCode.text(); }

private:
    enum Uniform {
        Matrix,
        UA,
        Maxi,
        AInv,
        MaxiInv,
        Inverted,
        Start,
        End,
        Time,
        Position,
        BaseColor,
        FadeColor,
        Show,
        LengthOfRise,
        FadeOutAmount,
        LengthOfDisplay,
        StartEndInverted,
        UniformCount
    };
    int m_locations[UniformCount] = {};
};

class RiserNode : public QSGGeometryNode
{
public:
    RiserNode();
    ~RiserNode() override;

    RiserNode(const RiserNode&) = delete;
    RiserNode& operator=(const RiserNode&) = delete;

    void setRect(const QRectF& rect);

private:
    QSGGeometry m_geometry;
    QRectF m_rect;
};
