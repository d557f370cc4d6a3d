#include "WaveFormItem.h"

#include "OverviewPacking.h"
#include "QSG1DMipMappedTexture.h"
#include "TileImages.h"
#include "WaveFormCaches.h"
#include "WaveFormPositionItem.h"
#include "WaveFormSubItem.h"
#include "WaveFormZoomItem.h"

#include "VantorLogging.h"

#include "trackdata/beatgrid/beatgrid.h"

#include <QQuickWindow>
#include <QSGTransformNode>

#include <cmath>

namespace
{

// Position-driven values count as equal within a relative 1e-5.
bool fuzzyEqual(double a, double b)
{
    return std::fabs(a - b) * 100000.0 <= std::min(std::fabs(a), std::fabs(b));
}

// Takes a value into a member unless it is fuzzily the same; whether it did.
bool takeIfChanged(float& member, double value)
{
    if (fuzzyEqual(value, member))
        return false;
    member = static_cast<float>(value);
    return true;
}

// An exact comparison in which NaN counts as different.
bool differs(double a, double b)
{
    return !(a == b);
}

int truncatedInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

// A node whose subtree the renderer leaves out.
class ParkingNode : public QSGNode
{
public:
    bool isSubtreeBlocked() const override { return true; }
};

} // namespace

void WaveFormItem::deleteDetached(SubItemRecord& record)
{
    if (record.transform)
        record.transform->removeAllChildNodes();
    delete record.transform;
    delete record.shaderEffectNode;
    record = SubItemRecord();
}

WaveFormItem::WaveFormItem(QQuickItem* parent)
    : QQuickItem(parent)
    , m_beatLabelFont(QStringLiteral("NimbusSanD"), 8, 75, false)
{
    // Started by the first CPU tile: the shader path never needs it.
    m_tileRenderer.setPriority(3);
    setFlag(ItemHasContents);
    connect(this, &WaveFormItem::zoomItemChanged, this, &WaveFormItem::onZoomItemChanged);
}

WaveFormItem::~WaveFormItem()
{
    m_tileRenderer.stop();
    if (m_renderData)
        m_renderData->setOnDestroyed(nullptr);
    // Attached nodes go with the scene graph's tree.
    for (auto& entry : m_subItems) {
        SubItemRecord& record = entry.second;
        if (!record.attached)
            deleteDetached(record);
    }
    m_subItems.clear();
    for (SubItemRecord& record : m_retired) {
        if (!record.attached)
            deleteDetached(record);
    }
    m_retired.clear();
    m_trackData.reset();
}

// --- properties -------------------------------------------------------------

void WaveFormItem::setUseShaderForWaveform(bool on)
{
    if (on == m_useShaderForWaveform)
        return;
    m_useShaderForWaveform = on;
    m_tileSettingsChanged = true;
    emit useShaderForWaveformChanged();
    setContinuousUpdating(true);
    update();
}

void WaveFormItem::setPixelPerTileTexture(int pixels)
{
    if (pixels == m_pixelPerTileTexture)
        return;
    if (pixels <= kTileBorderInPixel) {
        qCWarning(log_vantor_gui).noquote()
            << QStringLiteral("pixelPerTileTexture %1 leaves no tile (at least %2): kept %3")
                   .arg(pixels)
                   .arg(kTileBorderInPixel + 1)
                   .arg(m_pixelPerTileTexture);
        return;
    }
    m_pixelPerTileTexture = pixels;
    m_tileSizeInPixel = pixels - kTileBorderInPixel;
    m_tileSettingsChanged = true;
    emit pixelPerTileTextureChanged();
    update();
}

void WaveFormItem::setDisableUpdates(bool disable)
{
    if (disable == m_disableUpdates)
        return;
    m_disableUpdates = disable;
    emit disableUpdatesChanged(disable);
    update();
}

void WaveFormItem::setZoom(float zoom)
{
    m_zoom = zoom;
    emit zoomChanged();
    m_geometryDirty = true;
    update();
}

void WaveFormItem::setZeroPosition(float position)
{
    m_zeroPosition = position;
    emit zeroPositionChanged();
    setNowLine(position);
    setSlip(position);
    update();
}

void WaveFormItem::setAmountOfSecondsVisible(float seconds)
{
    m_amountOfSecondsVisible = seconds;
    emit amountOfSecondsVisibleChanged();
    if (m_zoomItem) {
        ZoomStateObserver& zoom = m_zoomItem->zoomStateObserver();
        zoom.setAmountOfSecondsVisible(seconds);
        if (!zoom.zoomLocked())
            zoom.setPreviousAmountOfSecondsVisible(seconds);
    }
    m_geometryDirty = true;
    update();
}

void WaveFormItem::setNowLine(float now)
{
    if (fuzzyEqual(now, m_nowLinePosition))
        return;
    m_nowLinePosition = now;
    emit nowLinePositionChanged();
}

void WaveFormItem::setSlip(float slip)
{
    if (fuzzyEqual(slip, m_slipPosition))
        return;
    m_slipPosition = slip;
    emit slipPositionChanged();
}

void WaveFormItem::setWaveColor(
    QColor WaveFormRMSMaterial::WaveformColor::*member, const QColor& color, void (WaveFormItem::*signal)())
{
    if (m_colors.*member == color)
        return;
    m_colors.*member = color;
    m_colorsChanged = true;
    emit(this->*signal)();
    update();
}

void WaveFormItem::setHeightLowColor(const QColor& color)
{
    setWaveColor(&WaveFormRMSMaterial::WaveformColor::heightLowColor, color, &WaveFormItem::heightLowColorChanged);
}

void WaveFormItem::setHeightMidColor(const QColor& color)
{
    setWaveColor(&WaveFormRMSMaterial::WaveformColor::heightMidColor, color, &WaveFormItem::heightMidColorChanged);
}

void WaveFormItem::setHeightHighColor(const QColor& color)
{
    setWaveColor(&WaveFormRMSMaterial::WaveformColor::heightHighColor, color, &WaveFormItem::heightHighColorChanged);
}

void WaveFormItem::setColorLowColor(const QColor& color)
{
    setWaveColor(&WaveFormRMSMaterial::WaveformColor::colorLowColor, color, &WaveFormItem::colorLowColorChanged);
}

void WaveFormItem::setColorMidColor(const QColor& color)
{
    setWaveColor(&WaveFormRMSMaterial::WaveformColor::colorMidColor, color, &WaveFormItem::colorMidColorChanged);
}

void WaveFormItem::setColorHighColor(const QColor& color)
{
    setWaveColor(&WaveFormRMSMaterial::WaveformColor::colorHighColor, color, &WaveFormItem::colorHighColorChanged);
}

void WaveFormItem::setAnchorColor(const QColor& color)
{
    if (color == m_anchorColor)
        return;
    m_anchorColor = color;
    emit anchorColorChanged();
}

void WaveFormItem::setDownBeatColor(const QColor& color)
{
    if (color == m_downBeatColor)
        return;
    m_downBeatColor = color;
    emit downBeatColorChanged();
}

void WaveFormItem::setBeatColor(const QColor& color)
{
    if (color == m_beatColor)
        return;
    m_beatColor = color;
    emit beatColorChanged();
}

void WaveFormItem::setTrackData(ITrackData* trackData)
{
    if (trackData == m_trackData.get())
        return;
    if (m_trackData)
        disconnect(m_trackData.get(), nullptr, this, nullptr);
    m_trackData = ulvo::refptr<ITrackData>(trackData);
    if (m_trackData) {
        connect(m_trackData.get(), &ITrackData::highResolutionWaveUpdated, this, &WaveFormItem::onWaveFormDataUpdated);
        connect(m_trackData.get(), &ITrackData::detectionFinished, this, &WaveFormItem::onBeatDetectionFinished);
        connect(m_trackData.get(), &ITrackData::beatDataChanged, this, &WaveFormItem::onBeatDataUpdated);
        if (m_zoomItem && !m_zoomItem->trackData())
            m_zoomItem->setTrackData(trackData);
    }
    m_trackChanged = true;
    m_geometryDirty = true;
    onBeatDataUpdated();
    emit trackDataChanged();
    update();
}

void WaveFormItem::setCuePosition(double position)
{
    m_cuePosition = position;
    onBeatDataUpdated();
    emit cuePositionChanged();
}

void WaveFormItem::setPositionItem(WaveFormPositionItem* item)
{
    if (m_positionItem)
        disconnect(m_positionItem, nullptr, this, nullptr);
    m_positionItem = item;
    if (item)
        connect(
            item, &WaveFormPositionItem::positionChanged, this, &WaveFormItem::onPositionChanged, Qt::DirectConnection);
    emit positionItemChanged();
    update();
}

void WaveFormItem::setZoomItem(WaveFormZoomItem* item)
{
    if (m_zoomItem)
        disconnect(m_zoomItem, nullptr, this, nullptr);
    m_zoomItem = item;
    if (item) {
        connect(item, &WaveFormZoomItem::amountOfSecondsVisibleChanged, this,
            &WaveFormItem::onAmountOfSecondsVisibleChanged);
        connect(item, &WaveFormZoomItem::speedChanged, this, &WaveFormItem::onZoomChanged);
        connect(item, &WaveFormZoomItem::slicerLoopActiveChanged, this, &WaveFormItem::onZoomItemChanged);
        connect(item, &WaveFormZoomItem::trackDataChanged, this, &WaveFormItem::onZoomItemChanged);
    }
    emit zoomItemChanged();
}

void WaveFormItem::setShowSlipPosition(bool show)
{
    m_showSlipPosition = show;
    emit showSlipPositionChanged();
    update();
}

void WaveFormItem::setBeatLabelFont(const QFont& font)
{
    if (font == m_beatLabelFont)
        return;
    m_beatLabelFont = font;
    emit beatLabelFontChanged();
}

void WaveFormItem::setVerticalMargin(double margin)
{
    if (!differs(margin, m_verticalMargin))
        return;
    m_verticalMargin = margin;
    emit verticalMarginChanged();
}

void WaveFormItem::setVerticalBeatOffset(double offset)
{
    if (!differs(offset, m_verticalBeatOffset))
        return;
    m_verticalBeatOffset = offset;
    emit verticalBeatOffsetChanged(offset);
}

void WaveFormItem::setVerticalBeatMeasureOffset(double offset)
{
    if (!differs(offset, m_verticalBeatMeasureOffset))
        return;
    m_verticalBeatMeasureOffset = offset;
    emit verticalBeatMeasureOffsetChanged(offset);
}

void WaveFormItem::setBeatGridOffset(int offset)
{
    if (offset == m_beatGridOffset)
        return;
    m_beatGridOffset = offset;
    emit beatGridOffsetChanged();
}

void WaveFormItem::setBeatGridMarkerWidth(float width)
{
    if (!differs(width, m_beatGridMarkerWidth))
        return;
    m_beatGridMarkerWidth = width;
    emit beatGridMarkerWidthChanged();
}

void WaveFormItem::setBeatGridMarkerLineWidth(float width)
{
    if (!differs(width, m_beatGridMarkerLineWidth))
        return;
    m_beatGridMarkerLineWidth = width;
    emit beatGridMarkerLineWidthChanged();
}

void WaveFormItem::setBatGridMarkerSmoothPower(float power)
{
    if (!differs(power, m_beatGridMarkerSmoothPower))
        return;
    m_beatGridMarkerSmoothPower = power;
    emit beatGridMarkerSmoothPowerChanged();
}

void WaveFormItem::setBeatMeasureRotated(bool rotated)
{
    if (rotated == m_beatMeasureRotated)
        return;
    m_beatMeasureRotated = rotated;
    emit beatMeasureRotatedChanged(rotated);
}

void WaveFormItem::setContinuousUpdating(bool on)
{
    m_continuousUpdating = on;
    if (on)
        m_continuousTimer.restart();
    update();
}

// --- invokables and reads for the caches -------------------------------------

int WaveFormItem::getSliceLoopIn(int sliceIndex) const
{
    if (!m_zoomItem || !m_zoomItem->slicerStateObserver().slicerLoopActive() || !m_trackData)
        return 0;
    const ulvo::refptr<BeatGrid> grid = m_trackData->beatGrid();
    if (!grid)
        return 0;
    const double start = m_zoomItem->slicerStateObserver().slicerLoopStart();
    return truncatedInt(grid->positionInBeatsToPositionInSamples(start + sliceIndex));
}

int WaveFormItem::getSliceLoopOut(int sliceIndex) const
{
    if (!m_zoomItem || !m_zoomItem->slicerStateObserver().slicerLoopActive() || !m_trackData)
        return 0;
    const ulvo::refptr<BeatGrid> grid = m_trackData->beatGrid();
    if (!grid)
        return 0;
    const double start = m_zoomItem->slicerStateObserver().slicerLoopStart();
    return truncatedInt(grid->positionInBeatsToPositionInSamples(start + sliceIndex + 1)) - 1;
}

int WaveFormItem::sampleLengthToPixelLength(int sampleLength) const
{
    if (m_samplesPerBlock <= 0.0)
        return 0;
    return truncatedInt(m_geometry.scale * (sampleLength / m_samplesPerBlock));
}

QMatrix4x4 WaveFormItem::mapSampleToView(double sample, double xOffset) const
{
    QMatrix4x4 m;
    m.translate(static_cast<float>(m_zeroPosition * width()), 0, 0);
    const double blocks = m_samplesPerBlock > 0.0 ? sample / m_samplesPerBlock : 0.0;
    m.translate(static_cast<float>(m_geometry.scale * (blocks - m_geometry.blockPosition) + xOffset), 0, 0);
    return m;
}

QColor WaveFormItem::getColorForBeat(const BeatInfo& beat) const
{
    if (beat.isManualAnchor && m_anchorColor.alpha() > 0)
        return m_anchorColor;
    if (beat.isDownbeat())
        return m_downBeatColor;
    return m_beatColor;
}

bool WaveFormItem::prepareCoefficients(const ulvo::refptr<ITrackData>& track, WaveformBlockFloat& coefficients,
    ulvo::refptr<HighResolutionWaveformData>& waveform) const
{
    if (!track)
        return false;
    waveform = track->highResWaveform();
    if (!waveform)
        return false;
    coefficients = tileimages::coefficients(*waveform);
    return true;
}

bool WaveFormItem::tileImages(
    const ulvo::refptr<ITrackData>& track, int tileStart, QImage* rmsImage, QImage* transientImage) const
{
    WaveformBlockFloat coefficients;
    ulvo::refptr<HighResolutionWaveformData> waveform;
    if (!prepareCoefficients(track, coefficients, waveform))
        return false;
    if (rmsImage)
        *rmsImage = tileimages::blankImage(m_pixelPerTileTexture);
    if (transientImage)
        *transientImage = tileimages::blankImage(m_pixelPerTileTexture);
    const std::vector<WaveformBlockRms>& blocks = waveform->entries();
    tileimages::fill(tileStart, static_cast<int>(std::min<std::size_t>(blocks.size(), 1u << 30)), blocks, coefficients,
        m_blockCurve, m_pixelPerTileTexture, rmsImage, transientImage);
    return true;
}

std::unique_ptr<WaveFormRMSNode::TextureSet> WaveFormItem::rmsTexturesForTile(
    const ulvo::refptr<ITrackData>& track, int tileStart)
{
    QImage rms;
    QImage transient;
    if (!tileImages(track, tileStart, &rms, &transient))
        return nullptr;
    auto set = std::make_unique<WaveFormRMSNode::TextureSet>();
    set->heightTexture = QSG1DMipMappedTexture::create(rms);
    set->colorTexture = QSG1DMipMappedTexture::create(transient);
    if (!set->heightTexture || !set->colorTexture)
        return nullptr;
    return set;
}

ulvo::refptr<TileRenderer::Job> WaveFormItem::tileTextureJob(const ulvo::refptr<ITrackData>& track, int tileStart)
{
    QImage rms;
    QImage transient;
    if (!tileImages(track, tileStart, &rms, &transient))
        return nullptr;
    if (m_tileRenderer.state() == ulvo::Thread::Idle) {
        try {
            m_tileRenderer.startThread();
        } catch (const std::exception&) {
            // Logged by the thread; the tiles stay pending.
            return nullptr;
        }
    }
    TileSettings settings;
    settings.pixelPerTileTexture = m_pixelPerTileTexture;
    settings.height = height();
    settings.colors = m_colors;
    return m_tileRenderer.addJob(std::move(rms), std::move(transient), settings);
}

// --- slots -------------------------------------------------------------------

void WaveFormItem::onBeatDetectionFinished()
{
    setContinuousUpdating(true);
    update();
    update();
}

void WaveFormItem::onWaveFormDataUpdated()
{
    update();
}

void WaveFormItem::onPositionChanged()
{
    setContinuousUpdating(true);
    update();
}

void WaveFormItem::onBeatDataUpdated()
{
    if (!m_trackData)
        return;
    const ulvo::refptr<BeatGrid> grid = m_trackData->beatGrid();
    if (!grid || !grid->isValid())
        return;
    const double bpm = grid->getMeanTempoInBpm();
    const double rate = m_trackData->sampleRate();
    m_slicerViewLength
        = bpm > 0.0 && std::isfinite(bpm) ? static_cast<float>(m_slicerViewBeatsRendered / bpm * 60.0 * rate) : 0.0f;
    m_beatLists.write(grid->getBeatInfos(m_cuePosition, m_trackData->tempoRange().second));
    m_beatsDirty = true;
    update();
}

void WaveFormItem::onAmountOfSecondsVisibleChanged()
{
    if (!m_zoomItem)
        return;
    ZoomStateObserver& zoom = m_zoomItem->zoomStateObserver();
    if (zoom.zoomLocked()) {
        zoom.setPreviousAmountOfSecondsVisible(zoom.amountOfSecondsVisible());
        return;
    }
    m_amountOfSecondsVisible = static_cast<float>(zoom.amountOfSecondsVisible());
    emit amountOfSecondsVisibleChanged();
    m_geometryDirty = true;
    update();
}

void WaveFormItem::onZoomChanged()
{
    if (!m_zoomItem)
        return;
    ZoomStateObserver& zoom = m_zoomItem->zoomStateObserver();
    if (zoom.zoomLocked()) {
        zoom.setPreviousSpeed(zoom.speed());
        return;
    }
    m_zoom = static_cast<float>(zoom.speed());
    emit zoomChanged();
    m_geometryDirty = true;
    update();
}

void WaveFormItem::onZoomItemChanged()
{
    if (m_zoomItem) {
        ZoomStateObserver& zoom = m_zoomItem->zoomStateObserver();
        SlicerStateObserver& slicer = m_zoomItem->slicerStateObserver();
        if (slicer.slicerLoopActive()) {
            zoom.setZoomLocked(true);
            const ulvo::refptr<ITrackData> track = m_zoomItem->trackData();
            const ulvo::refptr<BeatGrid> grid = track ? track->beatGrid() : nullptr;
            if (grid) {
                const double speed = zoom.speed();
                const double bpm = grid->getMeanTempoInBpm();
                const double loopLength = slicer.slicerLoopLength();
                if (!slicer.previousSlicerLoopActive())
                    zoom.setPreviousAmountOfSecondsVisible(zoom.amountOfSecondsVisible());
                const double seconds = bpm > 0.0 && speed > 0.0
                    ? m_slicerViewBeatsRendered * (1.0 / (bpm * speed) * 60.0 * loopLength) * 0.125
                    : zoom.amountOfSecondsVisible();
                zoom.setAmountOfSecondsVisible(seconds);
                m_amountOfSecondsVisible = static_cast<float>(seconds);
                const double loopStart = grid->positionInBeatsToPositionInSamples(slicer.slicerLoopStart());
                const double visibleSeconds = m_amountOfSecondsVisible * speed;
                const double rate = track->sampleRate();
                const double visibleSamples = rate * visibleSeconds;
                const double samplesPerPixel = width() > 0.0 ? visibleSeconds / width() * rate : 0.0;
                m_viewAnchor = truncatedInt(
                    loopStart + m_zeroPosition * visibleSamples - m_slicerViewPixelOffset * samplesPerPixel);
                zoom.setPreviousSpeed(speed);
                m_zoom = static_cast<float>(speed);
                emit amountOfSecondsVisibleChanged();
                emit zoomChanged();
            }
        } else {
            if (zoom.zoomLocked()) {
                const double previousSeconds = zoom.previousAmountOfSecondsVisible();
                if (takeIfChanged(m_amountOfSecondsVisible, previousSeconds))
                    emit amountOfSecondsVisibleChanged();
                zoom.setAmountOfSecondsVisible(previousSeconds);
                const double previousSpeed = zoom.previousSpeed();
                if (takeIfChanged(m_zoom, previousSpeed))
                    emit zoomChanged();
                zoom.setSpeed(previousSpeed);
            } else {
                const double seconds = zoom.amountOfSecondsVisible();
                if (takeIfChanged(m_amountOfSecondsVisible, seconds))
                    emit amountOfSecondsVisibleChanged();
                const double speed = zoom.speed();
                if (takeIfChanged(m_zoom, speed))
                    emit zoomChanged();
            }
            zoom.setZoomLocked(false);
        }
        slicer.setPreviousSlicerLoopActive(slicer.slicerLoopActive());
    }
    setContinuousUpdating(true);
    m_geometryDirty = true;
    update();
}

// --- items and geometry --------------------------------------------------------

void WaveFormItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemChildAddedChange) {
        if (auto* sub = qobject_cast<WaveFormSubItem*>(value.item))
            m_subItems.emplace(sub, SubItemRecord());
    } else if (change == ItemChildRemovedChange) {
        // A child being destroyed is no longer a sub item by its type:
        // found by its address.
        auto it = m_subItems.begin();
        while (it != m_subItems.end() && static_cast<QQuickItem*>(it->first) != value.item)
            ++it;
        if (it != m_subItems.end()) {
            // Its nodes belong to the render side: taken out at the next sync.
            m_retired.push_back(it->second);
            m_subItems.erase(it);
            update();
        }
    }
    QQuickItem::itemChange(change, value);
}

void WaveFormItem::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    if (newGeometry.width() != oldGeometry.width())
        m_geometryDirty = true;
    if (newGeometry.height() != oldGeometry.height()) {
        // Tiles and their nodes are made for one height.
        m_tileSettingsChanged = true;
        update();
    }
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
}

// --- paint pass ---------------------------------------------------------------

void WaveFormItem::forgetTree()
{
    m_waveformTransform = nullptr;
    m_root = nullptr;
    m_gridTransform = nullptr;
    m_tileGroup = nullptr;
    m_beatGroup = nullptr;
    m_downbeatGroup = nullptr;
    m_rangeGroup = nullptr;
    m_overlayGroup = nullptr;
    m_parking = nullptr;
    if (m_renderData)
        m_renderData->setOnDestroyed(nullptr);
    m_renderData = nullptr;
    m_warmUp = 0;
    // Attached nodes went with the tree; the others are ours.
    for (auto& entry : m_subItems) {
        if (!entry.second.attached)
            deleteDetached(entry.second);
        entry.second = SubItemRecord();
    }
    for (SubItemRecord& record : m_retired) {
        if (!record.attached)
            deleteDetached(record);
    }
    m_retired.clear();
}

void WaveFormItem::deleteRetired()
{
    for (SubItemRecord& record : m_retired) {
        if (record.transform && record.transform->parent())
            record.transform->parent()->removeChildNode(record.transform);
        deleteDetached(record);
    }
    m_retired.clear();
}

void WaveFormItem::place(SubItemRecord& record, QSGNode* group)
{
    QSGNode* const target = group ? group : m_parking;
    QSGNode* const parent = record.transform->parent();
    if (parent == target)
        return;
    if (parent)
        parent->removeChildNode(record.transform);
    target->appendChildNode(record.transform);
    record.attached = true;
}

void WaveFormItem::buildTree()
{
    m_renderData = new WaveFormItemRenderDataNode(this);
    m_renderData->setOnDestroyed([this] { forgetTree(); });
    m_root = new QSGTransformNode;
    m_waveformTransform = new QSGTransformNode;
    m_gridTransform = new QSGTransformNode;
    m_tileGroup = new QSGNode;
    m_beatGroup = new QSGNode;
    m_downbeatGroup = new QSGNode;
    m_rangeGroup = new QSGNode;
    m_overlayGroup = new QSGNode;
    m_parking = new ParkingNode;
    m_root->appendChildNode(m_renderData);
    m_root->appendChildNode(m_parking);
    m_root->appendChildNode(m_waveformTransform);
    m_root->appendChildNode(m_overlayGroup);
    m_root->appendChildNode(m_gridTransform);
    m_waveformTransform->appendChildNode(m_rangeGroup);
    m_waveformTransform->appendChildNode(m_beatGroup);
    m_waveformTransform->appendChildNode(m_tileGroup);
    m_waveformTransform->appendChildNode(m_downbeatGroup);
}

void WaveFormItem::releaseAllCaches()
{
    m_renderData->rmsCache->releaseAllKeys();
    m_renderData->tileCache->releaseAllKeys();
    m_renderData->tileCache->cancelPending();
    m_renderData->beatCache->releaseAllKeys();
    m_renderData->measureCache->releaseAllKeys();
    m_renderData->rmsCache->destroyPool();
}

QSGNode* WaveFormItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    const ulvo::refptr<ITrackData> track = m_trackData;
    ++m_stats.passes;
    if (!oldNode && m_root)
        forgetTree();
    deleteRetired();
    if (!m_root) {
        buildTree();
        m_renderData->rmsCache->setTrackData(track.get());
        m_renderData->tileCache->setTrackData(track.get());
        m_root->markDirty(QSGNode::DirtyForceUpdate);
        update();
        return m_root;
    }
    m_renderData->rmsCache->setTrackData(track.get());
    m_renderData->tileCache->setTrackData(track.get());
    if (m_warmUp < kWarmUpPasses) {
        ++m_warmUp;
        m_root->markDirty(QSGNode::DirtyForceUpdate);
        update();
        return m_root;
    }
    if (!track || m_trackChanged || m_colorsChanged) {
        releaseAllCaches();
        updateSubItems();
        if (!track)
            return m_root;
        m_colorsChanged = false;
    }
    ++m_stats.drawnPasses;
    m_samplesPerBlock = track->highResolutionBlockLen();
    updatePosition();
    if (!m_disableUpdates) {
        updateWaveFormTiles();
        updateBeatGrid(track);
        updateSubItems();
    }
    m_trackChanged = false;
    if (m_continuousUpdating && !m_disableUpdates) {
        update();
        m_root->markDirty(QSGNode::DirtyForceUpdate);
        if (m_continuousTimer.isValid() && m_continuousTimer.elapsed() >= 1000 && !m_tilePending) {
            m_continuousUpdating = false;
            update();
        }
    }
    return m_root;
}

void WaveFormItem::updatePosition()
{
    if (!m_waveformTransform || !m_gridTransform || !m_positionItem || !m_trackData)
        return;
    const int previousAnchor = m_viewAnchor;
    const int position = m_positionItem->currentPosition();
    const bool slicerView = m_zoomItem && m_zoomItem->slicerStateObserver().slicerLoopActive();
    if (slicerView) {
        if (!m_zoomItem->trackData())
            QMetaObject::invokeMethod(
                m_zoomItem,
                [zoom = m_zoomItem, track = m_trackData] {
                    if (zoom)
                        zoom->setTrackData(track.get());
                },
                Qt::QueuedConnection);
        const float length = m_slicerViewLength;
        if (length > 0.0f) {
            const double base = previousAnchor - std::trunc(m_zeroPosition * length);
            const float now = static_cast<float>((position - base) / length);
            if (m_showSlipPosition && m_positionItem->slipModeActive()) {
                setNowLine(static_cast<float>((m_positionItem->currentSlipPosition() - base) / length));
                setSlip(now);
            } else {
                setNowLine(now);
            }
        }
    } else {
        m_viewAnchor = m_showSlipPosition ? m_positionItem->currentSlipPosition() : position;
        setSlip(m_zeroPosition);
        setNowLine(m_zeroPosition);
    }
    if (m_showSlipPosition) {
        const bool slip = m_positionItem->slipModeActive();
        if (slip != m_isSlipModeActive) {
            m_isSlipModeActive = slip;
            emit isSlipModeActiveChanged();
        }
        const bool slice = m_positionItem->inSliceAction();
        if (slice != m_isInSliceAction) {
            m_isInSliceAction = slice;
            emit isInSliceActionChanged();
        }
    }
    if (m_viewAnchor != previousAnchor)
        m_geometryDirty = true;
    waveformgeometry::Input in;
    in.width = width();
    in.zoom = m_zoom;
    in.secondsVisible = m_amountOfSecondsVisible;
    in.sampleRate = static_cast<float>(m_trackData->sampleRate());
    in.samplesPerBlock = m_samplesPerBlock;
    in.tileSize = m_tileSizeInPixel;
    in.anchor = m_viewAnchor;
    in.zeroPosition = m_zeroPosition;
    m_geometry = waveformgeometry::compute(in);
    m_stats.geometryValid = m_geometry.valid;
    m_stats.scale = m_geometry.scale;
    m_stats.blockPosition = m_geometry.blockPosition;
    if (!m_geometry.valid)
        return;
    m_waveformTransform->setMatrix(m_geometry.matrix);
    m_gridTransform->setMatrix(m_geometry.matrix);
}

void WaveFormItem::updateWaveFormTiles()
{
    RMSNodeCache& rms = *m_renderData->rmsCache;
    TileNodeCache& tiles = *m_renderData->tileCache;
    if (m_trackChanged || m_tileSettingsChanged) {
        rms.releaseAllKeys();
        tiles.releaseAllKeys();
        tiles.cancelPending();
        // New nodes take the new tile size and height.
        rms.destroyPool();
        tiles.destroyPool();
        m_tileSettingsChanged = false;
    } else if (m_geometry.valid) {
        if (m_useShaderForWaveform)
            rms.removeKeysOutside(m_geometry.firstBlock, m_geometry.endBlock);
        else
            tiles.removeKeysOutside(m_geometry.firstBlock, m_geometry.endBlock);
    }
    m_stats.tilesShown = 0;
    const ulvo::refptr<HighResolutionWaveformData> waveform = m_trackData->highResWaveform();
    if (!waveform)
        return;
    m_tilePending = false;
    // Nothing is drawn or allocated for a frame without a geometry.
    if (!m_geometry.valid)
        return;
    const long long n = static_cast<long long>(waveform->entries().size());
    const bool complete = overviewpacking::complete(waveform->total(), static_cast<qint64>(waveform->entries().size()));
    for (long long s = m_geometry.firstBlock; s <= m_geometry.endBlock; s += m_tileSizeInPixel) {
        if (s < 0)
            continue;
        if (s >= n)
            break;
        if (!complete && s + m_pixelPerTileTexture >= n)
            continue;
        const int key = static_cast<int>(s);
        if (m_useShaderForWaveform) {
            RMSNodeCache::Set* set = rms.instanceForKey(key);
            if (!set)
                continue;
            set->node->setWaveColors(m_colors);
            set->setParent(m_tileGroup);
        } else {
            TileNodeCache::Set* set = tiles.instanceForKey(key);
            if (!set) {
                m_tilePending = true;
                continue;
            }
            set->setParent(m_tileGroup);
        }
        ++m_stats.tilesShown;
    }
    m_stats.shaderPath = m_useShaderForWaveform;
    m_stats.tilePending = m_tilePending;
}

void WaveFormItem::updateBeatGrid(const ulvo::refptr<ITrackData>& track)
{
    bool relabel = false;
    if (m_geometryDirty) {
        m_geometryDirty = false;
        relabel = m_beatsDirty;
    } else if (m_beatsDirty) {
        relabel = true;
    } else {
        return;
    }
    if (relabel) {
        m_beatsDirty = false;
        m_renderData->beatCache->releaseAllKeys();
        m_renderData->measureCache->releaseAllKeys();
    }
    m_stats.beatsShown = 0;
    m_stats.beatsVisible = 0;
    m_stats.labelsShown = 0;
    m_stats.labels.clear();
    const ulvo::refptr<BeatGrid> grid = track->beatGrid();
    if (!track->canBeSynchronized() || !grid || !m_geometry.valid)
        return;
    const double seconds = static_cast<double>(m_zoom) * m_amountOfSecondsVisible;
    const double rate = track->sampleRate();
    const double visibleSamples = rate * seconds;
    const double samplesPerPixel = seconds / width() * rate;
    const double start = m_viewAnchor - std::trunc(visibleSamples * m_zeroPosition);
    const double end
        = m_viewAnchor + std::trunc(samplesPerPixel * 50) + std::trunc((1 - m_zeroPosition) * visibleSamples);
    if (!std::isfinite(start) || !std::isfinite(end))
        return;
    m_renderData->beatCache->removeKeysOutside(
        truncatedInt(start / m_samplesPerBlock), truncatedInt(end / m_samplesPerBlock));
    m_renderData->measureCache->removeKeysOutside(truncatedInt(start), truncatedInt(end));
    updateBeatNodeAndMeasureSet(grid, start, end, relabel);
}

void WaveFormItem::updateBeatNodeAndMeasureSet(
    const ulvo::refptr<BeatGrid>& grid, double startSample, double endSample, bool relabel)
{
    BeatListPair::ReadScope read(m_beatLists);
    const std::vector<BeatInfo>& beats = read.list();
    const std::int64_t firstIndex = std::max<std::int64_t>(0, grid->getBeatIndexAtPosition(startSample));
    std::int64_t lastIndex = std::max<std::int64_t>(0, grid->getBeatIndexAtPosition(endSample));
    const auto size = static_cast<std::int64_t>(beats.size());
    if (firstIndex >= size)
        return;
    lastIndex = std::min(lastIndex, size - 1);
    if (lastIndex < firstIndex)
        return;
    BeatNodeCache& cache = *m_renderData->beatCache;
    for (std::int64_t i = firstIndex; i <= lastIndex; ++i) {
        const BeatInfo& beat = beats[static_cast<std::size_t>(i)];
        BeatNodeCache::Set* set = cache.instanceForKey(beat.position / m_samplesPerBlock);
        if (!set)
            continue;
        set->node->setProperties(beat.isDownbeat(), beat.isManualAnchor, m_beatGridOffset, m_beatGridMarkerWidth,
            m_beatGridMarkerLineWidth, m_beatGridMarkerSmoothPower, getColorForBeat(beat));
        if (!set->transform->parent())
            set->setParent(beat.isDownbeat() || beat.isManualAnchor ? m_downbeatGroup : m_beatGroup);
        ++m_stats.beatsShown;
        const double x = m_zeroPosition * width()
            + (beat.position / m_samplesPerBlock - m_geometry.blockPosition) * m_geometry.scale;
        if (x >= 0.0 && x <= width())
            ++m_stats.beatsVisible;
        if (beat.isDownbeat())
            setDownbeatMeasure(beat, relabel);
    }
}

void WaveFormItem::setDownbeatMeasure(const BeatInfo& beat, bool relabel)
{
    bool found = false;
    BeatMeasureNodeCache::Set* set = m_renderData->measureCache->instanceForKey(beat.position, &found);
    if (!set)
        return;
    if (!found || relabel) {
        set->node->setText(
            QString::number(beat.barIndex), m_beatLabelFont, Qt::white, QPointF(0, m_verticalBeatOffset));
        set->setParent(m_root);
    }
    const double x
        = m_zeroPosition * width() + (beat.position / m_samplesPerBlock - m_geometry.blockPosition) * m_geometry.scale;
    const double textWidth = std::max(0.0, set->node->textWidth());
    const double textHeight = std::max(0.0, set->node->textHeight());
    QMatrix4x4 m;
    if (!m_beatMeasureRotated) {
        m.translate(static_cast<float>(x - (textWidth + 5)), 0, 0);
        m.translate(0, static_cast<float>(height() - textHeight - m_verticalBeatMeasureOffset), 0);
    } else {
        m.translate(static_cast<float>(x - textHeight), 0, 0);
        m.translate(-6, static_cast<float>(height() - textHeight - m_verticalBeatMeasureOffset), 0);
        m.rotate(-90, 0, 0, 1);
    }
    set->transform->setMatrix(m);
    ++m_stats.labelsShown;
    m_stats.labels << set->node->text();
}

void WaveFormItem::updateSubItems()
{
    if (!m_positionItem || !m_root)
        return;
    const bool scaled = m_geometry.valid && m_samplesPerBlock > 0.0;
    for (auto& entry : m_subItems) {
        WaveFormSubItem* sub = entry.first;
        SubItemRecord& record = entry.second;
        // A hidden one is taken out of its layer, as one without a track.
        const int layer = m_trackData && sub->isVisible() ? sub->layer() : -1;
        QSGNode* node = sub->getShaderEffectNode(record.shaderEffectNode);
        if (node != record.shaderEffectNode) {
            if (!record.transform) {
                record.transform = new QSGTransformNode;
                place(record, nullptr);
            }
            if (record.transform->childCount() > 0)
                record.transform->removeAllChildNodes();
            record.shaderEffectNode = node;
            if (node)
                record.transform->appendChildNode(node);
        }
        if (!record.transform)
            continue;
        if (layer != record.layer) {
            QSGNode* group = nullptr;
            switch (layer) {
            case WaveFormSubItem::TopmostUnscaled:
                group = m_root;
                break;
            case WaveFormSubItem::BottomScaled:
            case WaveFormSubItem::LoopRollScaled:
                group = m_rangeGroup;
                break;
            case WaveFormSubItem::TopUnscaled:
                group = m_overlayGroup;
                break;
            case WaveFormSubItem::TopScaled:
                group = m_gridTransform;
                break;
            default:
                break;
            }
            place(record, group);
            record.layer = layer;
        }
        if (!scaled)
            continue;
        QMatrix4x4 m;
        switch (layer) {
        case WaveFormSubItem::TopmostUnscaled:
        case WaveFormSubItem::TopUnscaled: {
            double anchor = 0.0;
            if (sub->itemAnchor() == WaveFormSubItem::Center)
                anchor = -0.5 * sub->width();
            else if (sub->itemAnchor() == WaveFormSubItem::Right)
                anchor = -sub->width();
            m.translate(static_cast<float>(m_zeroPosition * width()), 0, 0);
            m.translate(
                static_cast<float>(
                    m_geometry.scale * (sub->samplePosition() / m_samplesPerBlock - m_geometry.blockPosition) + anchor),
                0, 0);
            m.translate(0, static_cast<float>(sub->y()), 0);
            break;
        }
        case WaveFormSubItem::BottomScaled:
        case WaveFormSubItem::TopScaled:
            m.translate(static_cast<float>(sub->samplePosition() / m_samplesPerBlock), static_cast<float>(sub->y()), 0);
            m.scale(static_cast<float>(std::max(sub->sampleLength(), 0.0) / m_samplesPerBlock), 1, 1);
            break;
        case WaveFormSubItem::LoopRollScaled: {
            const double start = m_positionItem->currentLoopRollStart();
            const double length = m_positionItem->currentLoopRollEnd() - start;
            place(record, m_positionItem->isLoopRollEnabled() ? m_rangeGroup : nullptr);
            m.translate(static_cast<float>(start / m_samplesPerBlock), static_cast<float>(sub->y()), 0);
            m.scale(static_cast<float>(length / m_samplesPerBlock), 1, 1);
            break;
        }
        default:
            continue;
        }
        record.transform->setMatrix(m);
    }
}
