#pragma once
// One beat marker of the deck waveform: a quad shaded analytically into a
// thin grey middle line with wider coloured ends. Markers that are not
// downbeats are cut by an offset at the top and the bottom. Render thread
// only.

#include "ShaderSource.h"

#include <QColor>
#include <QRectF>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGMaterial>
#include <QSGMaterialShader>

// The marker's look, shared by the node and its materials.
struct BeatMarkerLook {
    bool downbeat = false;
    bool manualAnchor = false;
    float markerWidth = 1.0f;
    float lineWidth = 1.0f;
    float smoothPower = 2.0f;
    QColor color = Qt::white;

    bool operator==(const BeatMarkerLook& other) const;
    bool operator!=(const BeatMarkerLook& other) const { return !(*this == other); }
};

class WaveFormBeatMaterial : public QSGMaterial
{
public:
    WaveFormBeatMaterial();

    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader() const override;
    int compare(const QSGMaterial* other) const override { return QSGMaterial::compare(other); }

    const BeatMarkerLook& look() const { return m_look; }
    void setLook(const BeatMarkerLook& look) { m_look = look; }

private:
    BeatMarkerLook m_look;
};

class WaveFormBeatShader : public QSGMaterialShader
{
public:
    // The gap between the coloured ends, as a share of the half height.
    static constexpr float kDownbeatGap = 0.73f;
    static constexpr float kBeatGap = 0.84f;

    static ShaderSource kVsCode;
    static ShaderSource kPsCode;

    void updateState(const RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial) override;
    const char* const* attributeNames() const override;

protected:
    void initialize() override;
    const char* vertexShader() const override { return kVsCode.text(); }
    const char* fragmentShader() const override { return kPsCode.text(); }

private:
    int m_matrix = -1;
    int m_opacity = -1;
    int m_markerColor = -1;
    int m_isDownBeat = -1;
    int m_isManualAnchor = -1;
    int m_markerWidth = -1;
    int m_markerLineGapSize = -1;
    int m_markerLineWidth = -1;
    int m_markerSmoothPower = -1;
};

class WaveFormBeatNode : public QSGGeometryNode
{
public:
    WaveFormBeatNode();
    ~WaveFormBeatNode() override;

    WaveFormBeatNode(const WaveFormBeatNode&) = delete;
    WaveFormBeatNode& operator=(const WaveFormBeatNode&) = delete;

    void setRect(const QRectF& rect);
    void setProperties(bool downbeat, bool manualAnchor, int offset, float markerWidth, float lineWidth,
        float smoothPower, const QColor& color);

    const QRectF& rect() const { return m_rect; }
    // The rectangle drawn: the rect, cut by the offset unless a downbeat.
    QRectF drawnRect() const;
    const BeatMarkerLook& look() const { return m_look; }
    int offset() const { return m_offset; }

private:
    void updateGeometry();

    QRectF m_rect;
    QSGGeometry m_geometry;
    BeatMarkerLook m_look;
    int m_offset = 0;
    bool m_lookSet = false;
};
