#include "WaveFormCaches.h"

#include "WaveFormItem.h"

#include <QQuickWindow>

namespace
{

QRectF tileRect(const WaveFormItem* item)
{
    const double m = item->verticalMargin();
    return QRectF(0, m, item->tileSizeInPixel(), item->height() - 2 * m);
}

QMatrix4x4 translation(float x)
{
    QMatrix4x4 m;
    m.translate(x, 0, 0);
    return m;
}

} // namespace

RMSNodeCache::RMSNodeCache(int cacheSize, WaveFormItem* item)
    : NodeCache(cacheSize, item)
{
}

RMSNodeCache::~RMSNodeCache()
{
    m_trackData.reset();
}

void RMSNodeCache::setTrackData(ITrackData* trackData)
{
    m_trackData = ulvo::refptr<ITrackData>(trackData);
}

void RMSNodeCache::initializeNode(WaveFormRMSNode* node)
{
    node->setWaveColors(item()->waveColors());
    node->setRect(tileRect(item()));
}

bool RMSNodeCache::setInstanceToKey(const int& key, Set*& set)
{
    if (!m_trackData)
        return false;
    std::unique_ptr<WaveFormRMSNode::TextureSet> textures = item()->rmsTexturesForTile(m_trackData, key);
    if (!textures)
        return false;
    set->node->setTextures(std::move(textures));
    set->transform->setMatrix(translation(static_cast<float>(key)));
    return true;
}

TileNodeCache::TileNodeCache(int cacheSize, WaveFormItem* item)
    : NodeCache(cacheSize, item)
{
}

TileNodeCache::~TileNodeCache()
{
    cancelPending();
    m_trackData.reset();
}

void TileNodeCache::setTrackData(ITrackData* trackData)
{
    if (trackData != m_trackData.get())
        cancelPending();
    m_trackData = ulvo::refptr<ITrackData>(trackData);
}

void TileNodeCache::cancelPending()
{
    for (const ulvo::refptr<TileRenderer::Job>& job : m_pendingJobs)
        job->cancel();
    m_pendingJobs.clear();
}

void TileNodeCache::initializeNode(WaveFormTileNode* node)
{
    node->setRect(tileRect(item()));
}

bool TileNodeCache::setInstanceToKey(const int& key, Set*& set)
{
    if (!m_trackData)
        return false;
    const auto pending = m_pendingJobs.find(key);
    if (pending == m_pendingJobs.end()) {
        ulvo::refptr<TileRenderer::Job> job = item()->tileTextureJob(m_trackData, key);
        if (job)
            m_pendingJobs.insert(key, job);
        return false;
    }
    const ulvo::refptr<TileRenderer::Job>& job = pending.value();
    if (!job->finished())
        return false;
    QQuickWindow* window = item()->window();
    if (!window || job->result().isNull()) {
        m_pendingJobs.erase(pending);
        return false;
    }
    std::unique_ptr<QSGTexture> texture(
        window->createTextureFromImage(job->result(), QQuickWindow::TextureHasAlphaChannel));
    if (!texture)
        return false;
    texture->setFiltering(QSGTexture::Linear);
    set->node->setTileTexture(std::move(texture));
    m_pendingJobs.erase(pending);
    set->transform->setMatrix(translation(static_cast<float>(key)));
    return true;
}

void TileNodeCache::removeKeysOutside(int first, int last)
{
    for (auto it = m_pendingJobs.begin(); it != m_pendingJobs.end();) {
        if (it.key() < first || it.key() > last) {
            it.value()->cancel();
            it = m_pendingJobs.erase(it);
        } else {
            ++it;
        }
    }
    NodeCache::removeKeysOutside(first, last);
}

BeatNodeCache::BeatNodeCache(int cacheSize, WaveFormItem* item)
    : NodeCache(cacheSize, item)
{
}

BeatNodeCache::~BeatNodeCache() = default;

void BeatNodeCache::initializeNode(WaveFormBeatNode* node)
{
    const int w = WaveFormItem::kBeatNodeWidth;
    const double o = item()->verticalBeatOffset();
    node->setRect(QRectF(-(w / 2), o, w, item()->height() - 2 * o));
}

bool BeatNodeCache::setInstanceToKey(const double& key, Set*& set)
{
    set->transform->setMatrix(translation(static_cast<float>(key)));
    return true;
}

BeatMeasureNodeCache::BeatMeasureNodeCache(int cacheSize, WaveFormItem* item)
    : NodeCache(cacheSize, item)
{
}

BeatMeasureNodeCache::~BeatMeasureNodeCache() = default;

BeatMeasureNode* BeatMeasureNodeCache::createNode()
{
    return new BeatMeasureNode(item());
}

bool BeatMeasureNodeCache::setInstanceToKey(const double& key, Set*& set)
{
    set->transform->setMatrix(item()->mapSampleToView(key, 0.0));
    return true;
}

WaveFormItemRenderDataNode::WaveFormItemRenderDataNode(WaveFormItem* item)
    : rmsCache(std::make_unique<RMSNodeCache>(kRMSCacheSize, item))
    , tileCache(std::make_unique<TileNodeCache>(kTileCacheSize, item))
    , beatCache(std::make_unique<BeatNodeCache>(kBeatCacheSize, item))
    , measureCache(std::make_unique<BeatMeasureNodeCache>(kMeasureCacheSize, item))
{
}

WaveFormItemRenderDataNode::~WaveFormItemRenderDataNode()
{
    if (m_onDestroyed)
        m_onDestroyed();
    measureCache.reset();
    beatCache.reset();
    tileCache.reset();
    rmsCache.reset();
}
