#include "assignments/midiassignmentitem.h"

#include <QVariant>

#include <algorithm>
#include <cmath>

namespace ulvoAssignments
{
namespace Midi
{
namespace
{

const char kOnNote[] = "onNote(QVariant,QVariant,QVariant)";
const char kOnCc[] = "onCC(QVariant,QVariant,QVariant)";

// A property value that is a whole number (an integer, an integral real or
// a text holding one); anything else is not usable.
bool integerOf(const QVariant& value, int& out)
{
    if (!value.isValid() || value.isNull())
        return false;
    bool ok = false;
    switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double real = value.toDouble();
        if (!std::isfinite(real) || std::floor(real) != real || std::abs(real) > 1e9)
            return false;
        out = static_cast<int>(real);
        return true;
    }
    default:
        out = value.toInt(&ok);
        return ok;
    }
}

bool integerProperty(const QObject* object, const char* name, int& out)
{
    return integerOf(object->property(name), out);
}

QMetaMethod methodOf(const QObject* object, const char* signature)
{
    const int index = object->metaObject()->indexOfMethod(signature);
    return index >= 0 ? object->metaObject()->method(index) : QMetaMethod();
}

int rankOf(const MidiAssignmentItem::MatchEntry& entry)
{
    if (entry.channel == MidiAssignmentItem::kEvery)
        return 2;
    return entry.simple ? 0 : 1;
}

} // namespace

MidiAssignmentItem::MidiAssignmentItem(QQuickItem* parent)
    : QQuickItem(parent)
{
}

MidiAssignmentItem::~MidiAssignmentItem()
{
    clearConnections();
}

void MidiAssignmentItem::itemChange(ItemChange change, const ItemChangeData& data)
{
    markDirty();
    QQuickItem::itemChange(change, data);
}

void MidiAssignmentItem::clearConnections()
{
    for (const QMetaObject::Connection& connection : m_connections)
        QObject::disconnect(connection);
    m_connections.clear();
}

void MidiAssignmentItem::checkAndRebuildChildCache()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    clearConnections();
    clearChildCache();
    parseChildItems(this);
    std::stable_sort(
        m_cache.begin(), m_cache.end(), [](const MatchEntry& a, const MatchEntry& b) { return rankOf(a) < rankOf(b); });
}

void MidiAssignmentItem::parseChildItems(QQuickItem* item)
{
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children) {
        m_connections.push_back(connect(child, &QQuickItem::childrenChanged, this, [this] { markDirty(); }));
        int type = 0;
        if (!integerProperty(child, "type", type)) {
            parseChildItems(child);
            continue;
        }
        MatchEntry entry;
        entry.assignment = child;
        int channel = 0;
        if (!integerProperty(child, "channel", channel))
            continue;
        // Only notes (1) and control changes (bit 1: 2, 6) are matched; other
        // types (the base's -1 among them) take no part in the dispatch.
        if (type < 0 || type > 255 || (type != kTypeNote && (type & 2) == 0))
            continue;
        entry.type = static_cast<std::uint8_t>(type);
        entry.channel = static_cast<std::uint8_t>(channel);
        entry.simple = child->property("isSimpleAssignment").toBool();
        entry.normalize = child->property("normalizeValue").toBool();
        int number = 0;
        if (type == kTypeNote) {
            if (!integerProperty(child, "note", number))
                continue;
            entry.handler = methodOf(child, kOnNote);
        } else {
            if (!integerProperty(child, "cc", number))
                continue;
            if (type == kTypeCcDouble) {
                int lsb = 0;
                if (!integerProperty(child, "lsbcc", lsb))
                    continue;
                entry.lsbNumber = static_cast<std::uint8_t>(lsb);
            }
            entry.handler = methodOf(child, kOnCc);
        }
        entry.number = static_cast<std::uint8_t>(number);
        m_cache.push_back(entry);
    }
}

void MidiAssignmentItem::call(
    const MatchEntry& entry, std::uint8_t channel, unsigned value, unsigned fullScale, double timestamp)
{
    if (!entry.handler.isValid() || !entry.assignment)
        return;
    const QVariant valueArgument = entry.normalize ? QVariant(static_cast<float>(value) / static_cast<float>(fullScale))
                                                   : QVariant::fromValue(static_cast<quint16>(value));
    (void)entry.handler.invoke(entry.assignment.data(), Qt::DirectConnection,
        Q_ARG(QVariant, QVariant::fromValue(static_cast<quint8>(channel))), Q_ARG(QVariant, valueArgument),
        Q_ARG(QVariant, QVariant(timestamp)));
}

bool MidiAssignmentItem::stops(const MatchEntry& entry) const
{
    return entry.simple && entry.assignment && entry.assignment->property("enabled").toBool();
}

void MidiAssignmentItem::midiIn(const ulvoMidiMessage& midiMessage)
{
    if (isSignalConnected(QMetaMethod::fromSignal(&MidiAssignmentItem::received)))
        emit received(QString::fromStdString(midiMessage.toString()));
    checkAndRebuildChildCache();
    if (m_cache.empty() || midiMessage.length() < 3)
        return;
    const std::uint8_t* bytes = midiMessage.data();
    const std::uint8_t status = bytes[0] & 0xF0;
    const bool note = status == 0x80 || status == 0x90;
    const bool controlChange = status == 0xB0;
    if (!note && !controlChange)
        return;
    const auto channel = static_cast<std::uint8_t>(bytes[0] & 0x0F);
    const std::uint8_t number = bytes[1] & 0x7F;
    const std::uint8_t data = bytes[2] & 0x7F;
    const double timestamp = midiMessage.timestamp();
    // Calls may change the tree (a script adding items): the dispatch walks
    // the cache as it was, by index, and stops if it was rebuilt under it.
    for (std::size_t i = 0; i < m_cache.size(); ++i) {
        MatchEntry& entry = m_cache[i];
        if (entry.channel != channel && entry.channel != kEvery)
            continue;
        if (note) {
            if (entry.type != kTypeNote || (entry.number != number && entry.number != kEvery))
                continue;
            const unsigned velocity = status == 0x90 ? data : 0u;
            call(entry, channel, velocity, 127, timestamp);
        } else {
            if (entry.type == kTypeNote)
                continue;
            if (entry.type == kTypeCcDouble && number == entry.lsbNumber) {
                call(entry, channel, entry.pendingMsb * 128u + data, 16383, timestamp);
            } else if (entry.number == number || entry.number == kEvery) {
                if (entry.type == kTypeCcDouble) {
                    entry.pendingMsb = data;
                    continue;
                }
                call(entry, channel, data, 127, timestamp);
            } else {
                continue;
            }
        }
        if (i < m_cache.size() && stops(m_cache[i]))
            return;
    }
}

} // namespace Midi
} // namespace ulvoAssignments
