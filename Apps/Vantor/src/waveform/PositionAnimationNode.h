#pragma once
// The scene-graph node of a deck's position item: once per frame, before
// rendering, it drains the position records the deck wrote from the audio
// thread and interpolates the play position, slip position and loop-roll
// range at the host time. Render thread only; allocates nothing once its
// record array has its capacity.

#include "engine/deck/waveformpositionrecord.h"

#include "state/property.h"
#include "ulvo/lockfreeringbuffer.h"
#include "ulvo/refcounted.h"
#include "ulvo/timing.h"

#include <QSGNode>

#include <memory>
#include <mutex>
#include <vector>

class WaveFormPositionItem;

class PositionAnimationNode : public QSGNode
{
public:
    // The item's side, shared by item and node: the item clears it when it
    // goes, so a node on the render thread never reaches a dead item.
    struct Link {
        std::mutex mutex;
        WaveFormPositionItem* item = nullptr;
    };

    // Records kept at most; a record read beyond them empties the array.
    static constexpr std::size_t kMaxRecords = 101;

    PositionAnimationNode();
    ~PositionAnimationNode() override;

    PositionAnimationNode(const PositionAnimationNode&) = delete;
    PositionAnimationNode& operator=(const PositionAnimationNode&) = delete;

    // The ring of a ring-buffer property; null for none or another kind.
    static ulvo::refptr<LockFreeRingBuffer> ringOf(Property* property);

    // The ring drained each frame (null: none). Set while the GUI thread
    // waits (the scene graph's sync) or before the node renders.
    void setRing(ulvo::refptr<LockFreeRingBuffer> ring) { m_ring = std::move(ring); }
    const ulvo::refptr<LockFreeRingBuffer>& ring() const { return m_ring; }
    // The item told after a frame whose records moved the position and
    // told when the node goes.
    void setLink(std::shared_ptr<Link> link) { m_link = std::move(link); }

    void preprocess() override;
    // preprocess at a given host time (seconds); true when records arrived.
    bool preprocessAt(double now);

    float position() const { return m_position; }
    float slipPosition() const { return m_slipPosition; }
    bool loopRollEnabled() const { return m_loopRollEnabled; }
    float loopRollStart() const { return m_loopRollStart; }
    float loopRollEnd() const { return m_loopRollEnd; }
    bool slipModeActive() const { return m_slipModeActive; }
    bool inSliceAction() const { return m_inSliceAction; }
    std::size_t recordCount() const { return m_records.size(); }

private:
    bool drain();
    void takeFlags(const WaveformPositionRecord& record);

    ulvo::refptr<LockFreeRingBuffer> m_ring;
    float m_position = 0.0f;
    float m_slipPosition = 0.0f;
    bool m_loopRollEnabled = false;
    float m_loopRollStart = 0.0f;
    float m_loopRollEnd = 0.0f;
    bool m_slipModeActive = false;
    double m_lastPosition = 0.0;
    double m_lastSlipPosition = 0.0;
    bool m_inSliceAction = false;
    HighPerformanceTimer m_clock { QString() };
    std::vector<WaveformPositionRecord> m_records;
    std::shared_ptr<Link> m_link;
};
