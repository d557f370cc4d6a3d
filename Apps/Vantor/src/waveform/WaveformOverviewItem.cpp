#include "WaveformOverviewItem.h"

#include <QOpenGLContext>
#include <QQuickWindow>

WaveformOverviewItem::WaveformOverviewItem(QQuickItem* parent)
    : QQuickItem(parent)
    , m_bandCurve(overviewpacking::bandCurve())
    , m_staging(overviewpacking::emptyImage())
{
    setFlag(ItemHasContents);
}

WaveformOverviewItem::~WaveformOverviewItem() = default;

void WaveformOverviewItem::setTrackData(ITrackData* trackData)
{
    if (trackData == m_trackData.get())
        return;
    if (m_trackData) {
        disconnect(m_trackData.get(), &ITrackData::overviewWaveUpdated, this, &WaveformOverviewItem::rmsDataUpdate);
        disconnect(
            m_trackData.get(), &ITrackData::detectionFinished, this, &WaveformOverviewItem::disconnectFromTrackData);
        disconnect(m_trackData.get(), &ITrackData::waveformDataChanged, this, &WaveformOverviewItem::waveformReplaced);
    }
    m_trackData = ulvo::refptr<ITrackData>(trackData);
    m_trackDataChanged = true;
    if (m_trackData) {
        connect(m_trackData.get(), &ITrackData::overviewWaveUpdated, this, &WaveformOverviewItem::rmsDataUpdate);
        connect(
            m_trackData.get(), &ITrackData::detectionFinished, this, &WaveformOverviewItem::disconnectFromTrackData);
        connect(m_trackData.get(), &ITrackData::waveformDataChanged, this, &WaveformOverviewItem::waveformReplaced);
    }
    takeSnapshot();
    emit trackDataChanged();
    update();
}

void WaveformOverviewItem::setSongPosition(float position)
{
    if (position == m_songPosition)
        return;
    m_songPosition = position;
    emit songPositionChanged();
    update();
}

bool WaveformOverviewItem::setColor(QColor& field, const QColor& color)
{
    if (field == color)
        return false;
    field = color;
    update();
    return true;
}

void WaveformOverviewItem::setRemainingLowColor(const QColor& color)
{
    if (setColor(m_remaining.low, color))
        emit remainingLowColorChanged();
}

void WaveformOverviewItem::setRemainingMidColor(const QColor& color)
{
    if (setColor(m_remaining.mid, color))
        emit remainingMidColorChanged();
}

void WaveformOverviewItem::setRemainingHighColor(const QColor& color)
{
    if (setColor(m_remaining.high, color))
        emit remainingHighColorChanged();
}

void WaveformOverviewItem::setElapsedLowColor(const QColor& color)
{
    if (setColor(m_elapsed.low, color))
        emit elapsedLowColorChanged();
}

void WaveformOverviewItem::setElapsedMidColor(const QColor& color)
{
    if (setColor(m_elapsed.mid, color))
        emit elapsedMidColorChanged();
}

void WaveformOverviewItem::setElapsedHighColor(const QColor& color)
{
    if (setColor(m_elapsed.high, color))
        emit elapsedHighColorChanged();
}

void WaveformOverviewItem::setDisplayType(DisplayType type)
{
    if (type == m_displayType)
        return;
    m_displayType = type;
    m_recreateNode = true;
    takeSnapshot();
    emit displayTypeChanged();
    update();
}

void WaveformOverviewItem::rmsDataUpdate()
{
    m_overviewUpdated = true;
    takeSnapshot();
    update();
}

void WaveformOverviewItem::disconnectFromTrackData(double)
{
    if (!m_trackData)
        return;
    disconnect(m_trackData.get(), &ITrackData::overviewWaveUpdated, this, &WaveformOverviewItem::rmsDataUpdate);
    // The analyser sends a block's high-resolution chunk after its overview
    // chunk: only now are the maxima that scale the overview final.
    rmsDataUpdate();
}

void WaveformOverviewItem::waveformReplaced()
{
    if (!m_trackData)
        return;
    // Both waveforms were replaced (the analysis was removed): start over
    // and follow the next analysis.
    connect(m_trackData.get(), &ITrackData::overviewWaveUpdated, this, &WaveformOverviewItem::rmsDataUpdate,
        Qt::UniqueConnection);
    m_trackDataChanged = true;
    takeSnapshot();
    update();
}

void WaveformOverviewItem::takeSnapshot()
{
    m_snapshot = m_trackData ? overviewpacking::Snapshot::of(*m_trackData) : nullptr;
}

bool WaveformOverviewItem::updateData()
{
    const std::shared_ptr<const overviewpacking::Snapshot> snapshot = m_snapshot;
    if (!snapshot)
        return false;
    const int packed = overviewpacking::pack(*snapshot, m_bandCurve, m_staging);
    if (packed < 0)
        return true; // more than the texture holds: the texture keeps what it shows
    m_validEntries = packed;
    return true;
}

QSGNode* WaveformOverviewItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    auto* node = static_cast<WaveformOverviewRMSNode*>(oldNode);
    if (!node || m_recreateNode) {
        delete node;
        node = new WaveformOverviewRMSNode(static_cast<OverviewStyle>(m_displayType));
        // The staging image keeps what was shown: a new texture starts from it.
        node->setRMSTexture(overviewtexture::createEmpty(window(), m_staging));
    }
    const QOpenGLContext* context = QOpenGLContext::currentContext();
    const bool haveFunctions = context && context->functions();
    if (m_trackDataChanged || m_overviewUpdated || m_recreateNode) {
        if (m_trackDataChanged && haveFunctions) {
            m_validEntries = 0;
            m_staging.fill(0);
            overviewtexture::uploadAll(*node, m_staging);
            m_uploadedRows = 0;
        }
        m_trackDataChanged = false;
        m_overviewUpdated = false;
        if ((updateData() || m_recreateNode) && haveFunctions) {
            const int rows = overviewpacking::completeRows(m_validEntries);
            overviewtexture::uploadRows(*node, m_staging, rows);
            m_uploadedRows = node->rmsTexture() ? rows : 0;
        }
        m_shownEntries = m_validEntries;
    }
    node->setSongPosition(m_songPosition);
    node->setRemainingColor(m_remaining);
    node->setElapsedColor(m_elapsed);
    node->setRect(QRectF(0, 0, width(), height()));
    node->markDirty(QSGNode::DirtyMaterial);
    m_recreateNode = false;
    return node;
}
