#pragma once
// "MidiAssignment" (ulvoAssignments 1.0), the root of an assignments
// document. The MIDI thread hands it every message the device document did
// not take; it finds the input assignments among its descendants (items
// with an integer `type`), keeps them in a match cache sorted so that
// single-channel simple assignments come first and every-channel ones last,
// and calls the `onNote`/`onCC(channel, value, timestamp)` of each match.
// An enabled simple assignment ends the dispatch. The cache is rebuilt
// lazily at the next message after any change of the tree.

#include "devices/ulvomidimessage.h"

#include <QMetaMethod>
#include <QPointer>
#include <QQuickItem>
#include <QVector>

#include <cstdint>
#include <vector>

namespace ulvoAssignments
{
namespace Midi
{

class MidiAssignmentItem : public QQuickItem
{
    Q_OBJECT
public:
    static constexpr int kTypeNote = 1;
    static constexpr int kTypeCcSingle = 2;
    static constexpr int kTypeCcDouble = 6;
    // Channel and number values after the cut to 8 bits.
    static constexpr std::uint8_t kEvery = 255;
    static constexpr std::uint8_t kNone = 254;

    struct MatchEntry {
        QMetaMethod handler;
        // Guarded: a script may delete an item while a dispatch walks.
        QPointer<QObject> assignment;
        std::uint8_t type = 0;
        std::uint8_t channel = kNone;
        std::uint8_t number = kNone;
        std::uint8_t lsbNumber = 0;
        std::uint8_t pendingMsb = 0;
        bool simple = false;
        bool normalize = false;
    };

    explicit MidiAssignmentItem(QQuickItem* parent = nullptr);
    ~MidiAssignmentItem() override;

    void checkAndRebuildChildCache();
    void clearChildCache() { m_cache.clear(); }
    void clearConnections();
    void parseChildItems(QQuickItem* item);
    const std::vector<MatchEntry>& matchCache() const { return m_cache; }

public slots:
    void midiIn(const ulvoMidiMessage& midiMessage);

signals:
    // The message as hexadecimal text ("0x90 0x3c 0x7f "), for a document
    // that listens (onReceived).
    void received(QString message);

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void markDirty() { m_dirty = true; }
    void call(const MatchEntry& entry, std::uint8_t channel, unsigned value, unsigned fullScale, double timestamp);
    // Whether the dispatch ends after this entry.
    bool stops(const MatchEntry& entry) const;

    bool m_dirty = false;
    std::vector<MatchEntry> m_cache;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace Midi
} // namespace ulvoAssignments
