#pragma once
// The part of an SVG document the renderer draws, read with a bounded XML
// reader: the view box and a tree of groups and shapes, each with its id,
// its own transform, its resolved fill brush and stroke pen (inherited style
// included) and its outline.

#include <QBrush>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <optional>
#include <vector>

namespace svgdoc
{

// Element kinds, numbered as the renderer's log lines name them.
enum class Kind {
    Document = 0,
    Group = 1,
    Defs = 2,
    Switch = 3,
    Animation = 4,
    Arc = 5,
    Circle = 6,
    Ellipse = 7,
    Image = 8,
    Line = 9,
    Path = 10,
    Polygon = 11,
    Polyline = 12,
    Rect = 13,
    Text = 14,
    TextArea = 15,
    Tspan = 16,
    Use = 17,
    Video = 18,
};

struct Element {
    Kind kind = Kind::Document;
    QString id;
    QTransform transform;
    QBrush fill;
    QPen stroke;
    // Empty for kinds without an outline (line, polyline).
    std::optional<QPainterPath> outline;
    std::vector<Element> children;
};

struct Document {
    QRectF viewBox;
    Element root;
};

// Bounds of what is read.
constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
constexpr int kMaxDepth = 256;
constexpr int kMaxElements = 100000;

struct ParseResult {
    std::optional<Document> document;
    QString error;
};

// Reads a document; text, textArea, tspan and use give an "Unsupported node
// type" warning and are left out, as are defs, switch and unknown elements.
ParseResult parse(const QByteArray& bytes);
// Reads a file (at most kMaxBytes).
ParseResult load(const QString& fileName);

// Path data ("d") as a path; nothing when it has an error before any segment
// (what was read up to an error is kept, as SVG readers do).
QPainterPath parsePathData(const QString& data);
QTransform parseTransform(const QString& text);

} // namespace svgdoc
