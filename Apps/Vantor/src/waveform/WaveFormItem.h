#pragma once
// A deck's scrolling waveform in the interface (QML "WaveFormItem"): the
// three-band waveform in tiles around the play position, the beat grid with
// its bar numbers, and its sub items' effects. It scrolls with one transform
// per frame and keeps tiles, beat lines and labels in node caches.

#include "BeatListPair.h"
#include "TileRenderer.h"
#include "WaveFormGeometry.h"
#include "WaveFormPositionItem.h"
#include "WaveFormRMSNode.h"
#include "WaveFormZoomItem.h"

#include "library/track/itrackdata.h"
#include "trackdata/values/tribandcurves.h"

#include <QElapsedTimer>
#include <QFont>
#include <QPointer>
#include <QQuickItem>

#include <map>
#include <memory>
#include <vector>

class QSGTransformNode;
class WaveFormItemRenderDataNode;
class WaveFormSubItem;

class WaveFormItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool useShaderForWaveform READ useShaderForWaveform WRITE setUseShaderForWaveform NOTIFY
            useShaderForWaveformChanged)
    Q_PROPERTY(
        int pixelPerTileTexture READ pixelPerTileTexture WRITE setPixelPerTileTexture NOTIFY pixelPerTileTextureChanged)
    Q_PROPERTY(bool disableUpdates READ disableUpdates WRITE setDisableUpdates NOTIFY disableUpdatesChanged)
    Q_PROPERTY(float zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    Q_PROPERTY(float zeroPosition READ zeroPosition WRITE setZeroPosition NOTIFY zeroPositionChanged)
    Q_PROPERTY(float slicerViewBeatsRendered READ slicerViewBeatsRendered WRITE setSlicerViewBeatsRendered)
    Q_PROPERTY(int slicerViewPixelOffset READ slicerViewPixelOffset WRITE setSlicerViewPixelOffset)
    Q_PROPERTY(float amountOfSecondsVisible READ amountOfSecondsVisible WRITE setAmountOfSecondsVisible NOTIFY
            amountOfSecondsVisibleChanged)
    Q_PROPERTY(float nowLinePosition READ nowLinePosition NOTIFY nowLinePositionChanged)
    Q_PROPERTY(float slipPosition READ slipPosition NOTIFY slipPositionChanged)
    Q_PROPERTY(QColor heightLowColor READ heightLowColor WRITE setHeightLowColor NOTIFY heightLowColorChanged)
    Q_PROPERTY(QColor heightMidColor READ heightMidColor WRITE setHeightMidColor NOTIFY heightMidColorChanged)
    Q_PROPERTY(QColor heightHighColor READ heightHighColor WRITE setHeightHighColor NOTIFY heightHighColorChanged)
    Q_PROPERTY(QColor colorLowColor READ colorLowColor WRITE setColorLowColor NOTIFY colorLowColorChanged)
    Q_PROPERTY(QColor colorMidColor READ colorMidColor WRITE setColorMidColor NOTIFY colorMidColorChanged)
    Q_PROPERTY(QColor colorHighColor READ colorHighColor WRITE setColorHighColor NOTIFY colorHighColorChanged)
    Q_PROPERTY(QColor anchorColor READ anchorColor WRITE setAnchorColor NOTIFY anchorColorChanged)
    Q_PROPERTY(QColor downBeatColor READ downBeatColor WRITE setDownBeatColor NOTIFY downBeatColorChanged)
    Q_PROPERTY(QColor beatColor READ beatColor WRITE setBeatColor NOTIFY beatColorChanged)
    Q_PROPERTY(ITrackData* trackData READ trackDataObject WRITE setTrackData NOTIFY trackDataChanged)
    Q_PROPERTY(double cuePosition READ cuePosition WRITE setCuePosition NOTIFY cuePositionChanged)
    Q_PROPERTY(WaveFormPositionItem* positionItem READ positionItem WRITE setPositionItem NOTIFY positionItemChanged)
    Q_PROPERTY(WaveFormZoomItem* zoomItem READ zoomItem WRITE setZoomItem NOTIFY zoomItemChanged)
    Q_PROPERTY(bool showSlipPosition READ showSlipPosition WRITE setShowSlipPosition NOTIFY showSlipPositionChanged)
    Q_PROPERTY(bool isSlipModeActive READ isSlipModeActive NOTIFY isSlipModeActiveChanged)
    Q_PROPERTY(bool isInSliceAction READ isInSliceAction NOTIFY isInSliceActionChanged)
    Q_PROPERTY(QFont beatLabelFont READ beatLabelFont WRITE setBeatLabelFont NOTIFY beatLabelFontChanged)
    Q_PROPERTY(double verticalMargin READ verticalMargin WRITE setVerticalMargin NOTIFY verticalMarginChanged)
    Q_PROPERTY(
        double verticalBeatOffset READ verticalBeatOffset WRITE setVerticalBeatOffset NOTIFY verticalBeatOffsetChanged)
    Q_PROPERTY(double verticalBeatMeasureOffset READ verticalBeatMeasureOffset WRITE setVerticalBeatMeasureOffset NOTIFY
            verticalBeatMeasureOffsetChanged)
    Q_PROPERTY(int beatGridOffset READ beatGridOffset WRITE setBeatGridOffset NOTIFY beatGridOffsetChanged)
    Q_PROPERTY(float beatGridMarkerWidth READ beatGridMarkerWidth WRITE setBeatGridMarkerWidth NOTIFY
            beatGridMarkerWidthChanged)
    Q_PROPERTY(float beatGridMarkerLineWidth READ beatGridMarkerLineWidth WRITE setBeatGridMarkerLineWidth NOTIFY
            beatGridMarkerLineWidthChanged)
    // The interface's writer is spelt so.
    Q_PROPERTY(float beatGridMarkerSmoothPower READ beatGridMarkerSmoothPower WRITE setBatGridMarkerSmoothPower NOTIFY
            beatGridMarkerSmoothPowerChanged)
    Q_PROPERTY(
        bool beatMeasureRotated READ beatMeasureRotated WRITE setBeatMeasureRotated NOTIFY beatMeasureRotatedChanged)

public:
    // Texels on both sides of a tile texture that repeat the neighbouring
    // blocks (half on each side), so filtering sees across tile edges.
    static constexpr int kTileBorderInPixel = 48;
    // The width of a beat marker's quad.
    static constexpr int kBeatNodeWidth = 60;
    static constexpr int kSlicerViewSlices = 8;
    // Passes after the first that draw nothing while the window settles.
    static constexpr int kWarmUpPasses = 10;

    explicit WaveFormItem(QQuickItem* parent = nullptr);
    ~WaveFormItem() override;

    bool useShaderForWaveform() const { return m_useShaderForWaveform; }
    void setUseShaderForWaveform(bool on);
    int pixelPerTileTexture() const { return m_pixelPerTileTexture; }
    // Below 49 leaves no tile: refused with a warning.
    void setPixelPerTileTexture(int pixels);
    int tileSizeInPixel() const { return m_tileSizeInPixel; }
    bool disableUpdates() const { return m_disableUpdates; }
    void setDisableUpdates(bool disable);
    float zoom() const { return m_zoom; }
    void setZoom(float zoom);
    float zeroPosition() const { return m_zeroPosition; }
    void setZeroPosition(float position);
    float slicerViewBeatsRendered() const { return m_slicerViewBeatsRendered; }
    void setSlicerViewBeatsRendered(float beats) { m_slicerViewBeatsRendered = beats; }
    int slicerViewPixelOffset() const { return m_slicerViewPixelOffset; }
    void setSlicerViewPixelOffset(int offset) { m_slicerViewPixelOffset = offset; }
    float amountOfSecondsVisible() const { return m_amountOfSecondsVisible; }
    void setAmountOfSecondsVisible(float seconds);
    float nowLinePosition() const { return m_nowLinePosition; }
    float slipPosition() const { return m_slipPosition; }

    QColor heightLowColor() const { return m_colors.heightLowColor; }
    void setHeightLowColor(const QColor& color);
    QColor heightMidColor() const { return m_colors.heightMidColor; }
    void setHeightMidColor(const QColor& color);
    QColor heightHighColor() const { return m_colors.heightHighColor; }
    void setHeightHighColor(const QColor& color);
    QColor colorLowColor() const { return m_colors.colorLowColor; }
    void setColorLowColor(const QColor& color);
    QColor colorMidColor() const { return m_colors.colorMidColor; }
    void setColorMidColor(const QColor& color);
    QColor colorHighColor() const { return m_colors.colorHighColor; }
    void setColorHighColor(const QColor& color);
    QColor anchorColor() const { return m_anchorColor; }
    void setAnchorColor(const QColor& color);
    QColor downBeatColor() const { return m_downBeatColor; }
    void setDownBeatColor(const QColor& color);
    QColor beatColor() const { return m_beatColor; }
    void setBeatColor(const QColor& color);

    ITrackData* trackDataObject() const { return m_trackData.get(); }
    ulvo::refptr<ITrackData> trackData() const { return m_trackData; }
    void setTrackData(ITrackData* trackData);
    double cuePosition() const { return m_cuePosition; }
    void setCuePosition(double position);
    WaveFormPositionItem* positionItem() const { return m_positionItem; }
    void setPositionItem(WaveFormPositionItem* item);
    WaveFormZoomItem* zoomItem() const { return m_zoomItem; }
    void setZoomItem(WaveFormZoomItem* item);
    bool showSlipPosition() const { return m_showSlipPosition; }
    void setShowSlipPosition(bool show);
    bool isSlipModeActive() const { return m_isSlipModeActive; }
    bool isInSliceAction() const { return m_isInSliceAction; }
    QFont beatLabelFont() const { return m_beatLabelFont; }
    void setBeatLabelFont(const QFont& font);
    double verticalMargin() const { return m_verticalMargin; }
    void setVerticalMargin(double margin);
    double verticalBeatOffset() const { return m_verticalBeatOffset; }
    void setVerticalBeatOffset(double offset);
    double verticalBeatMeasureOffset() const { return m_verticalBeatMeasureOffset; }
    void setVerticalBeatMeasureOffset(double offset);
    int beatGridOffset() const { return m_beatGridOffset; }
    void setBeatGridOffset(int offset);
    float beatGridMarkerWidth() const { return m_beatGridMarkerWidth; }
    void setBeatGridMarkerWidth(float width);
    float beatGridMarkerLineWidth() const { return m_beatGridMarkerLineWidth; }
    void setBeatGridMarkerLineWidth(float width);
    float beatGridMarkerSmoothPower() const { return m_beatGridMarkerSmoothPower; }
    void setBatGridMarkerSmoothPower(float power);
    bool beatMeasureRotated() const { return m_beatMeasureRotated; }
    void setBeatMeasureRotated(bool rotated);

    Q_INVOKABLE int getSliceLoopIn(int sliceIndex) const;
    Q_INVOKABLE int getSliceLoopOut(int sliceIndex) const;
    Q_INVOKABLE int sampleLengthToPixelLength(int sampleLength) const;

    // For the caches and the tile renderer (render thread, GUI blocked).
    WaveFormRMSMaterial::WaveformColor waveColors() const { return m_colors; }
    QMatrix4x4 mapSampleToView(double sample, double xOffset) const;
    std::unique_ptr<WaveFormRMSNode::TextureSet> rmsTexturesForTile(
        const ulvo::refptr<ITrackData>& track, int tileStart);
    ulvo::refptr<TileRenderer::Job> tileTextureJob(const ulvo::refptr<ITrackData>& track, int tileStart);
    // The two data images of a tile, P x 1 (either may be null).
    bool tileImages(
        const ulvo::refptr<ITrackData>& track, int tileStart, QImage* rmsImage, QImage* transientImage) const;
    QColor getColorForBeat(const BeatInfo& beat) const;
    void setContinuousUpdating(bool on);

    // What the last paint passes did, for the developer tool and the tests.
    struct Stats {
        int passes = 0;
        int drawnPasses = 0;
        int tilesShown = 0;
        bool shaderPath = true; // what the last tile pass drew with
        bool tilePending = false;
        int beatsShown = 0;
        int beatsVisible = 0; // of those shown, the ones inside the width
        int labelsShown = 0;
        QStringList labels;
        float scale = 0.0f;
        double blockPosition = 0.0;
        bool geometryValid = false;
    };
    Stats stats() const { return m_stats; }
    TileRenderer& tileRenderer() { return m_tileRenderer; }
    int viewAnchor() const { return m_viewAnchor; }

public slots:
    void onBeatDetectionFinished();
    void onWaveFormDataUpdated();
    void onBeatDataUpdated();
    void onPositionChanged();
    void onAmountOfSecondsVisibleChanged();
    void onZoomChanged();
    void onZoomItemChanged();

signals:
    void positionItemChanged();
    void zoomItemChanged();
    void zoomChanged();
    void trackDataChanged();
    void cuePositionChanged();
    void zeroPositionChanged();
    void amountOfSecondsVisibleChanged();
    void nowLinePositionChanged();
    void slipPositionChanged();
    void heightLowColorChanged();
    void heightMidColorChanged();
    void heightHighColorChanged();
    void colorLowColorChanged();
    void colorMidColorChanged();
    void colorHighColorChanged();
    void showSlipPositionChanged();
    void isSlipModeActiveChanged();
    void isInSliceActionChanged();
    void beatLabelFontChanged();
    void disableUpdatesChanged(bool disableUpdates);
    void verticalMarginChanged();
    void verticalBeatOffsetChanged(double verticalBeatOffset);
    void verticalBeatMeasureOffsetChanged(double verticalBeatMeasureOffset);
    void useShaderForWaveformChanged();
    void pixelPerTileTextureChanged();
    void beatGridOffsetChanged();
    void beatGridMarkerWidthChanged();
    void beatGridMarkerLineWidthChanged();
    void beatGridMarkerSmoothPowerChanged();
    void anchorColorChanged();
    void downBeatColorChanged();
    void beatColorChanged();
    void beatMeasureRotatedChanged(bool beatMeasureRotated);

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    struct SubItemRecord {
        bool attached = false;
        QSGNode* shaderEffectNode = nullptr;
        QSGTransformNode* transform = nullptr;
        int layer = -1;
    };

    void setWaveColor(
        QColor WaveFormRMSMaterial::WaveformColor::*member, const QColor& color, void (WaveFormItem::*signal)());
    static void deleteDetached(SubItemRecord& record);
    // Hangs the record's transform under `group`, or parks it (null).
    void place(SubItemRecord& record, QSGNode* group);
    void deleteRetired();
    void forgetTree();
    void buildTree();
    void releaseAllCaches();
    void updatePosition();
    void updateWaveFormTiles();
    void updateBeatGrid(const ulvo::refptr<ITrackData>& track);
    void updateBeatNodeAndMeasureSet(
        const ulvo::refptr<BeatGrid>& grid, double startSample, double endSample, bool relabel);
    void setDownbeatMeasure(const BeatInfo& beat, bool relabel);
    void updateSubItems();
    void setNowLine(float now);
    void setSlip(float slip);
    bool prepareCoefficients(const ulvo::refptr<ITrackData>& track, WaveformBlockFloat& coefficients,
        ulvo::refptr<HighResolutionWaveformData>& waveform) const;

    // Scene graph (owned by it once returned).
    QSGTransformNode* m_waveformTransform = nullptr;
    QSGTransformNode* m_root = nullptr;
    QSGTransformNode* m_gridTransform = nullptr;
    QSGNode* m_tileGroup = nullptr;
    QSGNode* m_beatGroup = nullptr;
    QSGNode* m_downbeatGroup = nullptr;
    QSGNode* m_rangeGroup = nullptr;
    QSGNode* m_overlayGroup = nullptr;
    // Sub item transforms out of every layer: kept, not drawn.
    QSGNode* m_parking = nullptr;
    WaveFormItemRenderDataNode* m_renderData = nullptr;

    QPointer<WaveFormPositionItem> m_positionItem;
    QPointer<WaveFormZoomItem> m_zoomItem;
    ulvo::refptr<ITrackData> m_trackData;

    float m_zeroPosition = 0.5f;
    float m_slicerViewBeatsRendered = 8.0f;
    float m_slicerViewLength = 0.0f;
    int m_slicerViewPixelOffset = 0;
    float m_zoom = 1.0f;
    int m_viewAnchor = 0;
    float m_amountOfSecondsVisible = 20.0f;
    float m_nowLinePosition = 0.5f;
    float m_slipPosition = 0.5f;
    double m_cuePosition = 0.0;
    bool m_trackChanged = false;
    bool m_beatsDirty = false;
    bool m_geometryDirty = true;
    bool m_colorsChanged = false;
    std::map<WaveFormSubItem*, SubItemRecord> m_subItems;
    // Records of sub items that went: unhooked and deleted at the next sync.
    std::vector<SubItemRecord> m_retired;
    WaveFormRMSMaterial::WaveformColor m_colors;
    WaveformBlockInOutCurve m_blockCurve;
    bool m_isSlipModeActive = false;
    bool m_isInSliceAction = false;
    bool m_continuousUpdating = false;
    QElapsedTimer m_continuousTimer;
    bool m_disableUpdates = false;
    bool m_beatMeasureRotated = false;
    QFont m_beatLabelFont;
    bool m_tilePending = false;
    int m_pixelPerTileTexture = 1024;
    int m_tileSizeInPixel = 1024 - kTileBorderInPixel;
    int m_beatGridOffset = 0;
    float m_beatGridMarkerWidth = 1.0f;
    float m_beatGridMarkerLineWidth = 1.0f;
    float m_beatGridMarkerSmoothPower = 2.0f;
    waveformgeometry::Geometry m_geometry;
    double m_samplesPerBlock = 0.0;
    bool m_showSlipPosition = false;
    int m_warmUp = 0;
    double m_verticalMargin = 0.0;
    double m_verticalBeatOffset = 0.0;
    double m_verticalBeatMeasureOffset = 0.0;
    BeatListPair m_beatLists;
    bool m_useShaderForWaveform = true;
    bool m_tileSettingsChanged = false;
    TileRenderer m_tileRenderer;
    QColor m_anchorColor = Qt::yellow;
    QColor m_downBeatColor = Qt::white;
    QColor m_beatColor = Qt::gray;
    Stats m_stats;
};
