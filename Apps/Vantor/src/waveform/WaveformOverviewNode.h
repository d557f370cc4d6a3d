#pragma once
// The scene-graph side of the track overview: one quad whose shader reads
// the packed 32 x 32 overview texture and draws the bands, in the elapsed
// colours left of the song position and the remaining colours right of it.
// Render thread only.

#include "ShaderSource.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGMaterial>
#include <QSGMaterialShader>
#include <QSGTexture>

#include <memory>

class QQuickWindow;

struct OverviewBandColors {
    QColor low = QColor::fromRgbF(0, 0, 0.4, 0.8);
    QColor mid = QColor::fromRgbF(0, 0.3, 0.8, 0.75);
    QColor high = QColor::fromRgbF(0.5, 0.85, 1.0, 1.0);
};

enum class OverviewStyle { Butterfly = 0, Praline = 1 };

class WaveformOverviewRMSMaterial : public QSGMaterial
{
public:
    // The texture is not owned.
    WaveformOverviewRMSMaterial(QSGTexture* rmsTexture, OverviewStyle style);

    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader() const override;

    QSGTexture* rmsTexture() const { return m_rmsTexture; }
    OverviewStyle style() const { return m_style; }
    float opacity() const { return m_opacity; }
    void setOpacity(float opacity) { m_opacity = opacity; }
    float songPosition() const { return m_songPosition; }
    void setSongPosition(float position) { m_songPosition = position; }
    const OverviewBandColors& remainingColor() const { return m_remaining; }
    void setRemainingColor(const OverviewBandColors& colors) { m_remaining = colors; }
    const OverviewBandColors& elapsedColor() const { return m_elapsed; }
    void setElapsedColor(const OverviewBandColors& colors) { m_elapsed = colors; }

private:
    QSGTexture* m_rmsTexture = nullptr;
    float m_opacity = 1.0f;
    OverviewBandColors m_remaining;
    OverviewBandColors m_elapsed;
    float m_songPosition = 0.0f;
    OverviewStyle m_style;
};

class WaveformOverviewRMSShader : public QSGMaterialShader
{
public:
    static ShaderSource kVsCode;

    void updateState(const RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial) override;
    const char* const* attributeNames() const override;

protected:
    void initialize() override;
    const char* vertexShader() const override { return kVsCode.text(); }

private:
    int m_matrix = -1;
    int m_opacity = -1;
    int m_rmsTexture = -1;
    int m_songPosition = -1;
    int m_colors[6] = { -1, -1, -1, -1, -1, -1 };
};

class ButterflyWaveformOverviewRMSShader : public WaveformOverviewRMSShader
{
public:
    static ShaderSource kPsCode;

protected:
    const char* fragmentShader() const override { return kPsCode.text(); }
};

class PralineWaveformOverviewRMSShader : public WaveformOverviewRMSShader
{
public:
    static ShaderSource kPsCode;

protected:
    const char* fragmentShader() const override { return kPsCode.text(); }
};

class WaveformOverviewRMSNode : public QSGGeometryNode
{
public:
    explicit WaveformOverviewRMSNode(OverviewStyle style);
    ~WaveformOverviewRMSNode() override;

    WaveformOverviewRMSNode(const WaveformOverviewRMSNode&) = delete;
    WaveformOverviewRMSNode& operator=(const WaveformOverviewRMSNode&) = delete;

    // Takes the texture over (the previous one is deleted); may be null.
    void setRMSTexture(std::unique_ptr<QSGTexture> texture);
    QSGTexture* rmsTexture() const { return m_texture.get(); }
    void setRect(const QRectF& rect);
    void setSongPosition(float position);
    void setRemainingColor(const OverviewBandColors& colors);
    void setElapsedColor(const OverviewBandColors& colors);
    // Binds the texture to the current context's 2-D target; false without
    // a texture or a context.
    bool bindTexture();
    OverviewStyle style() const { return m_style; }

private:
    QSGGeometry m_geometry;
    QRectF m_rect;
    std::unique_ptr<QSGTexture> m_texture;
    OverviewStyle m_style;
};

namespace overviewtexture
{

// A 32 x 32 texture holding the 32 x 32 staging image (zeroed at first,
// later what was shown), nearest filtering, clamped to the edges; none
// without a current GL context or a window.
std::unique_ptr<QSGTexture> createEmpty(QQuickWindow* window, const QImage& contents);
// Uploads the whole image into the node's texture.
void uploadAll(WaveformOverviewRMSNode& node, const QImage& image);
// Uploads rows 0 to rows - 1 of the image, one row at a time.
void uploadRows(WaveformOverviewRMSNode& node, const QImage& image, int rows);

} // namespace overviewtexture
