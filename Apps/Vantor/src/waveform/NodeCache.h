#pragma once
// Caches of scene-graph subtrees for the deck waveform: each instance is a
// transform with one content node, attached under one of the item's layer
// nodes while its key is in view. Attached subtrees belong to the scene
// graph when the cache goes; detached ones are deleted with it. Render
// thread only.

#include "Cache.h"

#include <QSGTransformNode>

#include <cmath>
#include <type_traits>

class WaveFormItem;

template <class Node> struct NodeAndTransformSet {
    QSGTransformNode* transform = nullptr;
    Node* node = nullptr;
    QSGNode* parent = nullptr;
    bool attached = false;

    // Attaches the transform under p (detached from a different parent first).
    void setParent(QSGNode* p)
    {
        if (p != parent) {
            if (parent)
                parent->removeChildNode(transform);
            if (p)
                p->appendChildNode(transform);
            parent = p;
        }
        attached = p != nullptr;
    }
};

template <class Key, class Node> class NodeCache : public ulvoUtils::Cache<Key, NodeAndTransformSet<Node>*>
{
    using Base = ulvoUtils::Cache<Key, NodeAndTransformSet<Node>*>;

public:
    using Set = NodeAndTransformSet<Node>;

    NodeCache(int cacheSize, WaveFormItem* item)
        : Base(cacheSize)
        , m_item(item)
    {
    }
    virtual ~NodeCache()
    {
        // Attached subtrees are the scene graph's from here on.
        m_destroying = true;
        this->setCacheSize(0);
        this->destroyPool();
        for (auto it = this->assigned().begin(); it != this->assigned().end();)
            it = this->releaseKey(it);
    }

    // Unassigns every key outside [first, last]; double keys compare
    // truncated toward zero.
    virtual void removeKeysOutside(int first, int last)
    {
        for (auto it = this->assigned().begin(); it != this->assigned().end();) {
            const long long key = truncatedKey(it->first);
            if (key < first || key > last)
                it = this->releaseKey(it);
            else
                ++it;
        }
    }

    WaveFormItem* item() const { return m_item; }

protected:
    static long long truncatedKey(const Key& key)
    {
        if constexpr (std::is_floating_point_v<Key>)
            return std::isfinite(key) ? static_cast<long long>(std::trunc(key)) : 0;
        else
            return static_cast<long long>(key);
    }

    // Content nodes that need more than a default constructor override it.
    virtual Node* createNode()
    {
        if constexpr (std::is_default_constructible_v<Node>)
            return new Node;
        else
            return nullptr;
    }
    virtual void initializeNode(Node* node) = 0;

    Set* createInstance() override
    {
        auto* set = new Set;
        set->transform = new QSGTransformNode;
        set->node = createNode();
        set->transform->appendChildNode(set->node);
        initializeNode(set->node);
        return set;
    }

    void instanceRemovedFromKey(const Key&, Set*& set) override
    {
        if (m_destroying)
            return;
        if (set->parent) {
            set->parent->removeChildNode(set->transform);
            set->parent = nullptr;
        }
        set->attached = false;
    }

    void destroyInstance(Set*& set) override
    {
        if (!m_destroying || !set->attached) {
            set->transform->removeAllChildNodes();
            if (QSGNode* parent = set->transform->parent())
                parent->removeChildNode(set->transform);
            delete set->transform;
            delete set->node;
        }
        delete set;
        set = nullptr;
    }

    bool destroying() const { return m_destroying; }

private:
    WaveFormItem* m_item;
    bool m_destroying = false;
};
