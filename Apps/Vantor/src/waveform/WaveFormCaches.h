#pragma once
// The deck waveform's four node caches (RMS tiles, CPU tiles, beat lines,
// bar numbers) and the never-drawn node that holds them in the item's scene
// graph. Render thread only.

#include "BeatMeasureNode.h"
#include "NodeCache.h"
#include "TileRenderer.h"
#include "WaveFormBeatNode.h"
#include "WaveFormRMSNode.h"
#include "WaveFormTileNode.h"

#include "library/track/itrackdata.h"

#include <QMap>
#include <QSGNode>

class WaveFormItem;

class RMSNodeCache : public NodeCache<int, WaveFormRMSNode>
{
public:
    RMSNodeCache(int cacheSize, WaveFormItem* item);
    ~RMSNodeCache() override;

    void setTrackData(ITrackData* trackData);

protected:
    void initializeNode(WaveFormRMSNode* node) override;
    bool setInstanceToKey(const int& key, Set*& set) override;

private:
    ulvo::refptr<ITrackData> m_trackData;
};

class TileNodeCache : public NodeCache<int, WaveFormTileNode>
{
public:
    TileNodeCache(int cacheSize, WaveFormItem* item);
    ~TileNodeCache() override;

    void setTrackData(ITrackData* trackData);
    void removeKeysOutside(int first, int last) override;
    int pendingJobs() const { return m_pendingJobs.size(); }
    ulvo::refptr<TileRenderer::Job> pendingJob(int key) const { return m_pendingJobs.value(key); }
    // Cancels every queued job: their tiles were made for what went.
    void cancelPending();

protected:
    void initializeNode(WaveFormTileNode* node) override;
    bool setInstanceToKey(const int& key, Set*& set) override;

private:
    ulvo::refptr<ITrackData> m_trackData;
    QMap<int, ulvo::refptr<TileRenderer::Job>> m_pendingJobs;
};

class BeatNodeCache : public NodeCache<double, WaveFormBeatNode>
{
public:
    BeatNodeCache(int cacheSize, WaveFormItem* item);
    ~BeatNodeCache() override;

protected:
    void initializeNode(WaveFormBeatNode* node) override;
    bool setInstanceToKey(const double& key, Set*& set) override;
};

class BeatMeasureNodeCache : public NodeCache<double, BeatMeasureNode>
{
public:
    BeatMeasureNodeCache(int cacheSize, WaveFormItem* item);
    ~BeatMeasureNodeCache() override;

protected:
    BeatMeasureNode* createNode() override;
    void initializeNode(BeatMeasureNode*) override { }
    bool setInstanceToKey(const double& key, Set*& set) override;
};

// Holds the caches in the item's tree; destroyed by the scene graph.
class WaveFormItemRenderDataNode : public QSGNode
{
public:
    static constexpr int kRMSCacheSize = 30;
    static constexpr int kTileCacheSize = 10;
    static constexpr int kBeatCacheSize = 100;
    static constexpr int kMeasureCacheSize = 20;

    explicit WaveFormItemRenderDataNode(WaveFormItem* item);
    ~WaveFormItemRenderDataNode() override;

    // Set when the scene graph deletes this node, so the item lets go of
    // the whole tree.
    void setOnDestroyed(std::function<void()> onDestroyed) { m_onDestroyed = std::move(onDestroyed); }

    std::unique_ptr<RMSNodeCache> rmsCache;
    std::unique_ptr<TileNodeCache> tileCache;
    std::unique_ptr<BeatNodeCache> beatCache;
    std::unique_ptr<BeatMeasureNodeCache> measureCache;

private:
    std::function<void()> m_onDestroyed;
};
