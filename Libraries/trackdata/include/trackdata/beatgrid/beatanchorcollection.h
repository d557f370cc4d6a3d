#pragma once
// The anchors of a beat grid: the current list, which all queries and edits
// use, and the initial list that a reset returns to. Both are ordered by
// position and kept in contiguous storage, so searches are binary searches.

#include "trackdata/beatgrid/beatanchor.h"

#include "ulvo/refcounted.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <vector>

class QDataStream;

class BeatAnchorCollection : public ulvo::refcounted
{
public:
    using Anchors = std::vector<BeatAnchor>;
    using ConstAnchorIterator = Anchors::const_iterator;

    // The default anchors in both lists: (-1.0, 4 beats to next, beat -4)
    // and (1.0, 0, beat 0).
    BeatAnchorCollection();
    // Starts from two empty lists and reads the anchor part of a blob
    // (fillByDataChunk); throws BeatGridFormatError.
    explicit BeatAnchorCollection(QDataStream& in);
    BeatAnchorCollection(const BeatAnchorCollection& other);
    BeatAnchorCollection& operator=(const BeatAnchorCollection& other);
    ~BeatAnchorCollection() override;

    const Anchors& currentAnchors() const { return m_current; }
    const Anchors& initialAnchors() const { return m_initial; }

    std::size_t getNumberOfAnchors() const { return m_current.size(); }
    ConstAnchorIterator getFirstAnchorIterator() const { return m_current.cbegin(); }
    ConstAnchorIterator getLastAnchorIterator() const { return m_current.cend() - 1; }
    bool isFirstAnchorIterator(ConstAnchorIterator it) const { return it == m_current.cbegin(); }
    bool isLastAnchorIterator(ConstAnchorIterator it) const { return it == m_current.cend() - 1; }
    // Whether `it` is one past the last anchor.
    bool isInvalidAnchorIterator(ConstAnchorIterator it) const { return it == m_current.cend(); }

    // The anchor whose stretch holds the position: a position on an anchor
    // belongs to the stretch that starts there; positions before the first
    // anchor belong to the first stretch, those after the second-to-last
    // anchor to the last one. Never the last anchor. Needs two anchors.
    template <class Key> ConstAnchorIterator getAnchorIteratorBeforePosition(double position, Key key) const;
    ConstAnchorIterator getAnchorIteratorBeforeSamplePosition(double samples) const;
    ConstAnchorIterator getAnchorIteratorBeforeBeatPosition(double beats) const;

    // The manual anchor nearest to the beat position (ties to the earlier
    // one); the end of the list when the grid has none.
    ConstAnchorIterator getClosestManualAnchorAtBeatPosition(double beats) const;

    // Inserts `anchor` right after `it`, whose beat count loses the new
    // anchor's count. The caller picks a beat position and count that keep
    // the counts reaching from anchor to anchor.
    void insertAnchorAfterIterator(ConstAnchorIterator it, const BeatAnchor& anchor);
    // Removes the anchor; the one before it takes over its beats. Never the first.
    void deleteAnchorAtIterator(ConstAnchorIterator it);

    void setCurrentStateAsInitialState() { m_initial = m_current; }
    void resetToInitialState() { m_current = m_initial; }

    // The anchor part of a blob: count and records of the initial list, then
    // of the current list (counts big-endian, records little-endian).
    QByteArray serialize() const;
    void writeTo(QDataStream& out) const;
    int serializedSize() const;
    // Writes the anchor part into `destination`, which has room for serializedSize() bytes.
    void serializeInto(char* destination) const;
    // Reads the anchor part of a blob. A count of 0 keeps that list as it is.
    // Counts are checked against the bytes that follow and both lists must
    // have the shape of a grid; anything else throws BeatGridFormatError and
    // leaves both lists unchanged.
    void fillByDataChunk(QDataStream& in);

private:
    friend class BeatGridMutator;

    Anchors m_current;
    Anchors m_initial;
};

template <class Key>
BeatAnchorCollection::ConstAnchorIterator BeatAnchorCollection::getAnchorIteratorBeforePosition(
    double position, Key key) const
{
    const ConstAnchorIterator first = m_current.cbegin();
    const ConstAnchorIterator last = m_current.cend() - 1;
    const ConstAnchorIterator secondToLast = last - 1;
    if (position <= key(*first))
        return first;
    if (position > key(*secondToLast))
        return secondToLast;
    const ConstAnchorIterator above = std::upper_bound(
        first, last, position, [&key](double value, const BeatAnchor& anchor) { return value < key(anchor); });
    return above - 1;
}
