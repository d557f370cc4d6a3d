#pragma once
// An RMS tile of the deck waveform: one quad whose shader colours every
// pixel from two one-texel-high textures, the band heights and the band
// colour weights of each waveform block. Render thread only.

#include <QColor>
#include <QRectF>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGMaterial>
#include <QSGMaterialShader>
#include <QSGTexture>

#include <memory>

#include "ShaderSource.h"

class QOpenGLContext;

class WaveFormRMSMaterial : public QSGMaterial
{
public:
    // The three band colours at full height and at full colour weight.
    struct WaveformColor {
        QColor heightLowColor = QColor::fromRgbF(0, 0, 0.4, 0.8);
        QColor heightMidColor = QColor::fromRgbF(0, 0.3, 0.8, 0.75);
        QColor heightHighColor = QColor::fromRgbF(0.5, 0.85, 1, 1);
        QColor colorLowColor = QColor::fromRgbF(0.9, 0.9, 1, 1);
        QColor colorMidColor = QColor::fromRgbF(0.5, 0.5, 1, 1);
        QColor colorHighColor = QColor::fromRgbF(0.2, 0.2, 1, 1);
    };

    WaveFormRMSMaterial();
    // The textures are not owned.
    WaveFormRMSMaterial(QSGTexture* heightTexture, QSGTexture* colorTexture);

    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader() const override;

    QSGTexture* heightTexture() const { return m_heightTexture; }
    QSGTexture* colorTexture() const { return m_colorTexture; }
    float opacity() const { return m_opacity; }
    void setOpacity(float opacity) { m_opacity = opacity; }
    void setWaveColors(const WaveformColor& colors) { m_colors = colors; }
    const WaveformColor& waveformColor() const { return m_colors; }

private:
    QSGTexture* m_heightTexture = nullptr;
    QSGTexture* m_colorTexture = nullptr;
    float m_opacity = 1.0f;
    WaveformColor m_colors;
};

class WaveFormRMSShader : public QSGMaterialShader
{
public:
    static ShaderSource kVsCode;
    static ShaderSource kPsCode;

    void updateState(const RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial) override;
    const char* const* attributeNames() const override;

    void setHeightTexture(QOpenGLContext* context, WaveFormRMSMaterial* next, WaveFormRMSMaterial* previous);
    void setColorTexture(QOpenGLContext* context, WaveFormRMSMaterial* next, WaveFormRMSMaterial* previous);

protected:
    void initialize() override;
    const char* vertexShader() const override { return kVsCode.text(); }
    const char* fragmentShader() const override { return kPsCode.text(); }

private:
    int m_matrix = -1;
    int m_opacity = -1;
    int m_heightTexture = -1;
    int m_colorTexture = -1;
    int m_colors[6] = { -1, -1, -1, -1, -1, -1 };
};

class WaveFormRMSNode : public QSGGeometryNode
{
public:
    // The height texture then the colour texture; whoever holds the set
    // owns both.
    struct TextureSet {
        std::unique_ptr<QSGTexture> heightTexture;
        std::unique_ptr<QSGTexture> colorTexture;
    };

    WaveFormRMSNode();
    ~WaveFormRMSNode() override;

    WaveFormRMSNode(const WaveFormRMSNode&) = delete;
    WaveFormRMSNode& operator=(const WaveFormRMSNode&) = delete;

    void setRect(const QRectF& rect);
    // Takes the set and its textures over (the previous ones are deleted);
    // a null set is ignored.
    void setTextures(std::unique_ptr<TextureSet> textures);
    // Reaches the drawing with the next setTextures.
    void setWaveColors(const WaveFormRMSMaterial::WaveformColor& colors) { m_colors = colors; }
    QRectF calculateTextureCoordinates() const;

    const QRectF& rect() const { return m_rect; }
    const TextureSet* textures() const { return m_textures.get(); }

private:
    QSGGeometry m_geometry;
    QRectF m_rect;
    std::unique_ptr<TextureSet> m_textures;
    WaveFormRMSMaterial::WaveformColor m_colors;
};
