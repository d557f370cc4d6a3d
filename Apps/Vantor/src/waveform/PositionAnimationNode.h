#pragma once
// The scene-graph node of a deck's position item: once per frame, before
// rendering, it drains the position records the deck wrote from the audio
// thread and interpolates the play position, slip position and loop-roll
// range at the host time. Render thread only; allocates nothing once its
// record array has its capacity.

#include "engine/deck/waveformpositionrecord.h"

#include "state/property.h"
#include "ulvo/refcounted.h"
#include "ulvo/timing.h"

#include <QSGNode>

#include <functional>
#include <vector>

class PositionAnimationNode : public QSGNode
{
public:
    // Records kept at most; a record read beyond them empties the array.
    static constexpr std::size_t kMaxRecords = 101;

    PositionAnimationNode();
    ~PositionAnimationNode() override;

    PositionAnimationNode(const PositionAnimationNode&) = delete;
    PositionAnimationNode& operator=(const PositionAnimationNode&) = delete;

    // The ring-buffer property (null: none).
    void setProperty(Property* property);
    Property* property() const { return m_property.get(); }
    // Told once when the node goes, so whoever points at it lets go.
    void setOnDestroyed(std::function<void()> onDestroyed) { m_onDestroyed = std::move(onDestroyed); }
    // Told after a frame whose records moved the position.
    void setOnMoved(std::function<void()> onMoved) { m_onMoved = std::move(onMoved); }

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

    ulvo::refptr<Property> m_property;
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
    std::function<void()> m_onDestroyed;
    std::function<void()> m_onMoved;
};
