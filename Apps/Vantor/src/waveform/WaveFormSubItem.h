#pragma once
// One part of a deck's waveform drawn by a shader effect (QML
// "WaveFormSubItem"): cue markers, loop bodies, loop ends and the loop roll.
// It draws nothing where it stands; the waveform item hangs its effect node
// into its own scene graph by layer, anchor, sample position and length,
// while it is visible.

#include <private/qquickshadereffect_p.h>

class WaveFormItem;

class WaveFormSubItem : public QQuickShaderEffect
{
    Q_OBJECT
    Q_PROPERTY(WaveFormItem* waveForm READ waveForm WRITE setWaveForm NOTIFY waveFormChanged)
    Q_PROPERTY(double samplePosition READ samplePosition WRITE setSamplePosition NOTIFY samplePositionChanged)
    Q_PROPERTY(double sampleLength READ sampleLength WRITE setSampleLength NOTIFY sampleLengthChanged)
    // The interface spells it so.
    Q_PROPERTY(Anchor itemAchor READ itemAnchor WRITE setItemAnchor NOTIFY itemAnchorChanged)
    Q_PROPERTY(int layer READ layer WRITE setLayer NOTIFY layerChanged)

public:
    enum Anchor { Left = 0, Center = 1, Right = 2 };
    Q_ENUM(Anchor)
    enum Layer { None = -1, TopmostUnscaled = 0, BottomScaled = 1, LoopRollScaled = 2, TopUnscaled = 3, TopScaled = 4 };
    Q_ENUM(Layer)

    explicit WaveFormSubItem(QQuickItem* parent = nullptr);
    ~WaveFormSubItem() override;

    WaveFormItem* waveForm() const { return m_waveForm; }
    double samplePosition() const { return m_samplePosition; }
    double sampleLength() const { return m_sampleLength; }
    Anchor itemAnchor() const { return m_itemAnchor; }
    int layer() const { return m_layer; }

    // The node the shader effect builds from `oldNode`, for the waveform
    // item's scene graph (render thread, GUI thread blocked).
    QSGNode* getShaderEffectNode(QSGNode* oldNode);

public slots:
    void setWaveForm(WaveFormItem* item);
    void setSamplePosition(double samplePosition);
    void setSampleLength(double sampleLength);
    void setItemAnchor(Anchor a);
    void setLayer(int layer);

signals:
    void waveFormChanged();
    void samplePositionChanged();
    void sampleLengthChanged();
    void itemAnchorChanged();
    void layerChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    // The waveform item draws this one: it is asked for a new frame.
    void redrawWaveForm();

    WaveFormItem* m_waveForm = nullptr;
    double m_samplePosition = 0.0;
    double m_sampleLength = 0.0;
    int m_layer = None;
    Anchor m_itemAnchor = Left;
    bool m_warnedNoEffect = false;
};
