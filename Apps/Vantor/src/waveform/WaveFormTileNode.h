#pragma once
// A pre-rendered tile of the deck waveform: one quad showing an image that
// the tile renderer made. Render thread only.

#include "ShaderSource.h"

#include <QRectF>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGMaterial>
#include <QSGMaterialShader>
#include <QSGTexture>

#include <memory>

class WaveFormTileMaterial : public QSGMaterial
{
public:
    WaveFormTileMaterial();
    // The texture is not owned.
    explicit WaveFormTileMaterial(QSGTexture* tileTexture);

    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader() const override;

    QSGTexture* tileTexture() const { return m_tileTexture; }
    float opacity() const { return m_opacity; }
    void setOpacity(float opacity) { m_opacity = opacity; }

private:
    QSGTexture* m_tileTexture = nullptr;
    float m_opacity = 1.0f;
};

class WaveFormTileShader : public QSGMaterialShader
{
public:
    static ShaderSource kVsCode;
    static ShaderSource kPsCode;

    void updateState(const RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial) override;
    const char* const* attributeNames() const override;
    void setTileTexture(WaveFormTileMaterial* next, WaveFormTileMaterial* previous);

protected:
    void initialize() override;
    const char* vertexShader() const override { return kVsCode.text(); }
    const char* fragmentShader() const override { return kPsCode.text(); }

private:
    int m_matrix = -1;
    int m_opacity = -1;
    int m_tileTexture = -1;
};

class WaveFormTileNode : public QSGGeometryNode
{
public:
    WaveFormTileNode();
    ~WaveFormTileNode() override;

    WaveFormTileNode(const WaveFormTileNode&) = delete;
    WaveFormTileNode& operator=(const WaveFormTileNode&) = delete;

    void setRect(const QRectF& rect);
    // Takes the texture over (the previous one is deleted).
    void setTileTexture(std::unique_ptr<QSGTexture> texture);
    QRectF calculateTextureCoordinates() const;

    const QRectF& rect() const { return m_rect; }
    const QSGTexture* tileTexture() const { return m_tileTexture.get(); }

private:
    QSGGeometry m_geometry;
    QRectF m_rect;
    std::unique_ptr<QSGTexture> m_tileTexture;
};
