// The keyed caches of the deck waveform: reuse of assigned keys, the
// first-in, first-out pool, failed preparations, double keys compared
// truncated, and the node caches' hand-over of attached nodes.

#include "waveform/NodeCache.h"

#include <gtest/gtest.h>

#include <QSGNode>

#include <vector>

namespace
{

// Counts what the cache does with plain int instances.
class CountingCache : public ulvoUtils::Cache<int, int>
{
public:
    explicit CountingCache(int size)
        : Cache(size)
    {
    }
    ~CountingCache() = default;

    int created = 0;
    std::vector<int> destroyed;
    std::vector<int> refuse;

protected:
    int createInstance() override { return ++created; }
    bool setInstanceToKey(const int& key, int&) override
    {
        return std::find(refuse.begin(), refuse.end(), key) == refuse.end();
    }
    void instanceRemovedFromKey(const int&, int&) override { }
    void destroyInstance(int& instance) override { destroyed.push_back(instance); }
};

// A node cache of plain nodes that counts its deleted content nodes.
struct CountedNode : QSGNode {
    static int alive;
    CountedNode() { ++alive; }
    ~CountedNode() override { --alive; }
};
int CountedNode::alive = 0;

class PlainNodeCache : public NodeCache<double, CountedNode>
{
public:
    explicit PlainNodeCache(int size)
        : NodeCache(size, nullptr)
    {
    }

protected:
    void initializeNode(CountedNode*) override { }
    bool setInstanceToKey(const double&, Set*&) override { return true; }
};

} // namespace

TEST(WaveformCaches, AnAssignedKeyKeepsItsInstanceAndReportsFound)
{
    CountingCache cache(2);
    bool found = true;
    const int first = cache.instanceForKey(5, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(cache.instanceForKey(5, &found), first);
    EXPECT_TRUE(found);
    EXPECT_EQ(cache.created, 1);
}

TEST(WaveformCaches, ThePoolIsFirstInFirstOutAndBoundedOnRelease)
{
    CountingCache cache(2);
    for (int key = 0; key < 3; ++key)
        (void)cache.instanceForKey(key);
    cache.releaseAllKeys();
    EXPECT_EQ(cache.pool().size(), 2u);
    EXPECT_EQ(cache.destroyed, std::vector<int>({ 3 })) << "the third release finds the pool full";
    EXPECT_EQ(cache.instanceForKey(10), 1) << "taken from the front";
    EXPECT_EQ(cache.instanceForKey(11), 2);
}

TEST(WaveformCaches, AFailedPreparationReturnsTheInstanceToThePoolEvenWhenFull)
{
    CountingCache cache(0);
    cache.refuse = { 7 };
    EXPECT_EQ(cache.instanceForKey(7), 0);
    EXPECT_EQ(cache.pool().size(), 1u) << "more than the cache size";
    EXPECT_TRUE(cache.assigned().empty());
    EXPECT_EQ(cache.instanceForKey(8), 1) << "the refused instance serves the next key";
    cache.releaseAllKeys();
    EXPECT_EQ(cache.destroyed, std::vector<int>({ 1 })) << "released into a full pool";
}

TEST(WaveformCaches, DoubleKeysOutsideARangeCompareTruncated)
{
    PlainNodeCache cache(10);
    for (const double key : { -0.9, 1000.9, 1001.0, -1.0 })
        ASSERT_NE(cache.instanceForKey(key), nullptr);
    cache.removeKeysOutside(0, 1000);
    std::vector<double> kept;
    for (const auto& entry : cache.assigned())
        kept.push_back(entry.first);
    EXPECT_EQ(kept, std::vector<double>({ -0.9, 1000.9 }));
}

TEST(WaveformCaches, AttachedNodesAreLeftToTheSceneGraphWhenTheCacheGoes)
{
    CountedNode::alive = 0;
    auto* parent = new QSGNode;
    {
        PlainNodeCache cache(10);
        PlainNodeCache::Set* attached = cache.instanceForKey(1.0);
        attached->setParent(parent);
        EXPECT_TRUE(attached->attached);
        (void)cache.instanceForKey(2.0);
        (void)cache.instanceForKey(3.0);
        cache.removeKeysOutside(0, 2);
        EXPECT_EQ(cache.pool().size(), 1u);
        EXPECT_EQ(CountedNode::alive, 3);
    }
    EXPECT_EQ(CountedNode::alive, 1) << "the detached and pooled nodes went with the cache";
    EXPECT_EQ(parent->childCount(), 1);
    delete parent;
    EXPECT_EQ(CountedNode::alive, 0) << "the scene graph's parent deletes the attached one";
}

TEST(WaveformCaches, AReleasedInstanceIsDetached)
{
    QSGNode parent;
    PlainNodeCache cache(10);
    PlainNodeCache::Set* set = cache.instanceForKey(4.0);
    set->setParent(&parent);
    set->setParent(&parent);
    EXPECT_EQ(parent.childCount(), 1) << "attached once";
    cache.releaseAllKeys();
    EXPECT_EQ(parent.childCount(), 0);
    EXPECT_FALSE(cache.pool().front()->attached);
}
