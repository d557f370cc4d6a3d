#pragma once
// The SVG cache's descriptor "cache.dscr": its entries checked as they are
// read (atlas ids that are UUIDs, rectangles inside a 1024 x 1024 atlas,
// paths that decode), bad ones skipped with a warning.

#include <QByteArray>
#include <QPainterPath>
#include <QRect>
#include <QString>

#include <vector>

namespace svgdescriptor
{

struct Entry {
    QString atlasId;
    QRect rect;
    QPainterPath path;
};

constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
constexpr int kMaxEntries = 100000;
constexpr int kAtlasSize = 1024;

// An atlas id names a file: only the braces form of a UUID is one.
bool isAtlasId(const QString& id);

// The good entries of a descriptor's bytes; `source` names it in warnings.
std::vector<Entry> parse(const QByteArray& bytes, const QString& source);

// The atlas ids a descriptor names (checked).
std::vector<QString> atlasIds(const QByteArray& bytes);

} // namespace svgdescriptor
