#pragma once
// A track's saved loops: a fixed number of LoopRegion objects that this
// object owns. Its setters compare first (positions exactly, so a NaN is
// always stored) and emit the region's signal, then their own.
//
// The loop blob, little-endian, no header: the count (64-bit), then each
// region's part (see LoopRegion). Eight empty regions make 192 bytes; the
// lock is not stored.
//
// Takes no lock: one thread at a time; only the reference count is safe
// across threads.

#include "trackdata/cues/loopregion.h"

#include "ulvo/refcounted.h"

#include <QColor>
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LoopData : public QObject, public ulvo::refcounted
{
    Q_OBJECT

public:
    LoopData(unsigned long count, QObject* parent = nullptr);
    // Starts without regions and reads the blob as deserialize does.
    LoopData(const std::vector<unsigned char>& blob, int expectedCount, QObject* parent = nullptr);
    ~LoopData() override;

public slots:
    // Indexed operations throw std::out_of_range for an index at or past
    // count(), except loopRegion, which returns null.
    std::size_t count() const { return m_regions.size(); }
    LoopRegion* loopRegion(uint32_t loopRegionIndex) const;

    std::string name(uint32_t loopRegionIndex) const;
    double loopIn(uint32_t loopRegionIndex) const;
    double loopOut(uint32_t loopRegionIndex) const;
    bool loopInSet(uint32_t loopRegionIndex) const;
    bool loopOutSet(uint32_t loopRegionIndex) const;
    bool isFilled(uint32_t loopRegionIndex) const;
    QColor color(uint32_t loopRegionIndex) const;
    bool isLoopLocked(uint32_t loopRegionIndex) const;
    // Out minus in for a filled region (may be negative), else 0.
    double loopSize(uint32_t loopRegionIndex) const;
    // Filled, with both points finite.
    bool isValidLoopRegion(uint32_t loopRegionIndex) const;
    // Both points finite; flags and order are not looked at.
    bool inAndOutSane(uint32_t loopRegionIndex) const;

    void setName(uint32_t loopRegionIndex, std::string loopName);
    void setLoopIn(uint32_t loopRegionIndex, double positionInSamples);
    void setLoopOut(uint32_t loopRegionIndex, double positionInSamples);
    void unsetLoopIn(uint32_t loopRegionIndex);
    void unsetLoopOut(uint32_t loopRegionIndex);
    void setFilled(uint32_t loopRegionIndex, bool filled);
    void setColor(uint32_t loopRegionIndex, QColor color);
    // Stores both points and sets both flags to `filled`.
    void setLoopRegion(uint32_t loopRegionIndex, double inSamplePos, double outSamplePos, bool filled);
    // Empties a filled region (unlocking it first); keeps its colour. A
    // region that is not filled is left alone.
    void removeLoopRegion(uint32_t loopRegionIndex);
    void clearLoops();
    bool lockLoop(uint32_t loopRegionIndex);
    void unlockLoop(uint32_t loopRegionIndex);

    std::vector<unsigned char> serialize() const;
    // An empty blob changes nothing. A blob with another count than
    // `expectedCount`, or one that ends before its regions do, throws
    // std::length_error ("Wrong number of loop regions in database") and
    // keeps the regions. Otherwise every region is replaced by a new,
    // unlocked one and changed() is emitted once.
    void deserialize(const std::vector<unsigned char>& blob, int expectedCount);

signals:
    void changed();
    // Emitted by the owning track data after it reloaded loops changed elsewhere.
    void changedRemotely();
    void nameChanged();
    void colorChanged();

private:
    LoopRegion& regionAt(uint32_t loopRegionIndex) const;

    std::vector<std::unique_ptr<LoopRegion>> m_regions;
};
