#include "ulvosvgdocument.h"

#include "ulvosvglogging.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <memory>

namespace svgdoc
{
namespace
{

// The XML as read: names, attributes (with "style" merged over them) and children.
struct Raw {
    QString name;
    QHash<QString, QString> attributes;
    std::vector<Raw> children;

    QString attribute(const QString& key) const { return attributes.value(key); }
    bool has(const QString& key) const { return attributes.contains(key); }
};

constexpr int kMaxGradientChain = 32;
constexpr int kMaxListNumbers = 100000;

// ---- numbers and lists ----

class Scanner
{
public:
    explicit Scanner(const QString& text)
        : m_text(text)
    {
    }
    void skipSeparators()
    {
        while (m_pos < m_text.size() && (m_text[m_pos].isSpace() || m_text[m_pos] == QLatin1Char(',')))
            ++m_pos;
    }
    void skipSpaces()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }
    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text[m_pos]; }
    void advance() { ++m_pos; }
    int position() const { return m_pos; }

    // A number as SVG writes it ("-1.5e3", ".5", "1."); moves past it.
    std::optional<double> number()
    {
        skipSeparators();
        const int start = m_pos;
        if (m_pos < m_text.size() && (m_text[m_pos] == QLatin1Char('+') || m_text[m_pos] == QLatin1Char('-')))
            ++m_pos;
        int digits = 0;
        while (m_pos < m_text.size() && m_text[m_pos].isDigit()) {
            ++m_pos;
            ++digits;
        }
        if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('.')) {
            ++m_pos;
            while (m_pos < m_text.size() && m_text[m_pos].isDigit()) {
                ++m_pos;
                ++digits;
            }
        }
        if (digits == 0) {
            m_pos = start;
            return std::nullopt;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == QLatin1Char('e') || m_text[m_pos] == QLatin1Char('E'))) {
            int p = m_pos + 1;
            if (p < m_text.size() && (m_text[p] == QLatin1Char('+') || m_text[p] == QLatin1Char('-')))
                ++p;
            if (p < m_text.size() && m_text[p].isDigit()) {
                while (p < m_text.size() && m_text[p].isDigit())
                    ++p;
                m_pos = p;
            }
        }
        bool ok = false;
        const double value = m_text.midRef(start, m_pos - start).toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return std::nullopt;
        return value;
    }
    // An arc flag: a single 0 or 1, which may stand right before the next number.
    std::optional<bool> flag()
    {
        skipSeparators();
        if (atEnd())
            return std::nullopt;
        const QChar c = m_text[m_pos];
        if (c != QLatin1Char('0') && c != QLatin1Char('1'))
            return std::nullopt;
        ++m_pos;
        return c == QLatin1Char('1');
    }

private:
    const QString& m_text;
    int m_pos = 0;
};

std::vector<double> numberList(const QString& text)
{
    std::vector<double> values;
    Scanner scanner(text);
    while (static_cast<int>(values.size()) < kMaxListNumbers) {
        const std::optional<double> value = scanner.number();
        if (!value)
            break;
        values.push_back(*value);
    }
    return values;
}

// A length in user units; percentages of `percentBase`.
std::optional<double> length(const QString& text, double percentBase = 1.0)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    Scanner scanner(trimmed);
    const std::optional<double> value = scanner.number();
    if (!value)
        return std::nullopt;
    const QString unit = trimmed.mid(scanner.position()).trimmed().toLower();
    if (unit.isEmpty() || unit == QLatin1String("px"))
        return *value;
    if (unit == QLatin1String("%"))
        return *value / 100.0 * percentBase;
    if (unit == QLatin1String("pt"))
        return *value * 1.25;
    if (unit == QLatin1String("pc"))
        return *value * 15.0;
    if (unit == QLatin1String("mm"))
        return *value * 3.543307;
    if (unit == QLatin1String("cm"))
        return *value * 35.43307;
    if (unit == QLatin1String("in"))
        return *value * 90.0;
    return *value;
}

double lengthOr(const Raw& raw, const char* key, double fallback, double percentBase = 1.0)
{
    return length(raw.attribute(QLatin1String(key)), percentBase).value_or(fallback);
}

// ---- colours and paints ----

std::optional<QColor> colour(const QString& text, const QColor& current)
{
    const QString value = text.trimmed();
    if (value.compare(QLatin1String("currentColor"), Qt::CaseInsensitive) == 0)
        return current;
    if (value.startsWith(QLatin1String("rgb("), Qt::CaseInsensitive) && value.endsWith(QLatin1Char(')'))) {
        const QStringList parts = value.mid(4, value.size() - 5).split(QLatin1Char(','));
        if (parts.size() != 3)
            return std::nullopt;
        int channels[3];
        for (int i = 0; i < 3; ++i) {
            const QString part = parts[i].trimmed();
            const std::optional<double> v = length(part, 255.0);
            if (!v)
                return std::nullopt;
            channels[i] = static_cast<int>(std::lround(std::clamp(*v, 0.0, 255.0)));
        }
        return QColor(channels[0], channels[1], channels[2]);
    }
    if (!QColor::isValidColor(value))
        return std::nullopt;
    return QColor(value);
}

struct Paint {
    enum Type { None, Colour, Url } type = None;
    QColor colour;
    QString url;
};

std::optional<Paint> paint(const QString& text, const QColor& current)
{
    const QString value = text.trimmed();
    if (value == QLatin1String("none"))
        return Paint { Paint::None, {}, {} };
    if (value.startsWith(QLatin1String("url("))) {
        const int close = value.indexOf(QLatin1Char(')'));
        QString id = value.mid(4, close < 0 ? -1 : close - 4).trimmed();
        if (id.startsWith(QLatin1Char('#')))
            id.remove(0, 1);
        return Paint { Paint::Url, {}, id };
    }
    if (const std::optional<QColor> c = colour(value, current))
        return Paint { Paint::Colour, *c, {} };
    return std::nullopt;
}

// ---- inherited style ----

struct Style {
    Paint fill { Paint::Colour, QColor(Qt::black), {} };
    Paint stroke;
    QColor current { Qt::black };
    double strokeWidth = 1.0;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    double miterLimit = 4.0;
    std::vector<double> dashes;
    double dashOffset = 0.0;
};

bool isInherit(const QString& value)
{
    return value.trimmed() == QLatin1String("inherit");
}

Style applyStyle(const Style& parent, const Raw& raw)
{
    Style style = parent;
    const auto value = [&](const char* key) -> std::optional<QString> {
        const QString k = QLatin1String(key);
        if (!raw.has(k) || isInherit(raw.attribute(k)))
            return std::nullopt;
        return raw.attribute(k);
    };
    if (const auto v = value("color"))
        if (const auto c = colour(*v, parent.current))
            style.current = *c;
    if (const auto v = value("fill"))
        if (const auto p = paint(*v, style.current))
            style.fill = *p;
    if (const auto v = value("stroke"))
        if (const auto p = paint(*v, style.current))
            style.stroke = *p;
    if (const auto v = value("stroke-width"))
        if (const auto w = length(*v); w && *w >= 0)
            style.strokeWidth = *w;
    if (const auto v = value("stroke-linecap")) {
        const QString cap = v->trimmed();
        if (cap == QLatin1String("butt"))
            style.cap = Qt::FlatCap;
        else if (cap == QLatin1String("round"))
            style.cap = Qt::RoundCap;
        else if (cap == QLatin1String("square"))
            style.cap = Qt::SquareCap;
    }
    if (const auto v = value("stroke-linejoin")) {
        const QString join = v->trimmed();
        if (join == QLatin1String("miter"))
            style.join = Qt::MiterJoin;
        else if (join == QLatin1String("round"))
            style.join = Qt::RoundJoin;
        else if (join == QLatin1String("bevel"))
            style.join = Qt::BevelJoin;
    }
    if (const auto v = value("stroke-miterlimit"))
        if (const auto m = length(*v); m && *m >= 1)
            style.miterLimit = *m;
    if (const auto v = value("stroke-dasharray")) {
        if (v->trimmed() == QLatin1String("none")) {
            style.dashes.clear();
        } else {
            std::vector<double> dashes = numberList(*v);
            bool valid = !dashes.empty();
            for (double d : dashes)
                valid = valid && d >= 0;
            if (valid) {
                if (dashes.size() % 2)
                    dashes.insert(dashes.end(), dashes.begin(), dashes.end());
                style.dashes = dashes;
            }
        }
    }
    if (const auto v = value("stroke-dashoffset"))
        if (const auto o = length(*v))
            style.dashOffset = *o;
    return style;
}

// ---- gradients ----

class Gradients
{
public:
    void collect(const Raw& raw, int depth = 0)
    {
        if (depth > kMaxDepth)
            return;
        if ((raw.name == QLatin1String("linearGradient") || raw.name == QLatin1String("radialGradient"))
            && raw.has(QStringLiteral("id")) && !m_byId.contains(raw.attribute(QStringLiteral("id"))))
            m_byId.insert(raw.attribute(QStringLiteral("id")), &raw);
        for (const Raw& child : raw.children)
            collect(child, depth + 1);
    }

    // The brush of a gradient id, or none when the id names no usable gradient.
    // Made once per id: every shape that inherits a gradient asks for it.
    QBrush brush(const QString& id) const
    {
        const auto found = m_brushes.constFind(id);
        if (found != m_brushes.constEnd())
            return *found;
        const QBrush made = makeBrush(id);
        m_brushes.insert(id, made);
        return made;
    }

private:
    QBrush makeBrush(const QString& id) const
    {
        const Raw* gradient = m_byId.value(id);
        if (!gradient)
            return Qt::NoBrush;
        // The chain of hrefs, the element itself first.
        std::vector<const Raw*> chain { gradient };
        while (static_cast<int>(chain.size()) < kMaxGradientChain) {
            QString href = chain.back()->attribute(QStringLiteral("xlink:href"));
            if (href.isEmpty())
                href = chain.back()->attribute(QStringLiteral("href"));
            if (!href.startsWith(QLatin1Char('#')))
                break;
            const Raw* next = m_byId.value(href.mid(1));
            if (!next || std::find(chain.begin(), chain.end(), next) != chain.end())
                break;
            chain.push_back(next);
        }
        const auto attribute = [&](const char* key) -> QString {
            for (const Raw* raw : chain)
                if (raw->has(QLatin1String(key)))
                    return raw->attribute(QLatin1String(key));
            return {};
        };
        const bool userSpace = attribute("gradientUnits").trimmed() == QLatin1String("userSpaceOnUse");
        const auto coordinate
            = [&](const char* key, double fallback) { return length(attribute(key)).value_or(fallback); };
        QGradientStops stops;
        for (const Raw* raw : chain) {
            stops = this->stops(*raw);
            if (!stops.isEmpty())
                break;
        }
        if (stops.isEmpty())
            return Qt::NoBrush;
        std::unique_ptr<QGradient> result;
        if (gradient->name == QLatin1String("linearGradient")) {
            result = std::make_unique<QLinearGradient>(
                coordinate("x1", 0), coordinate("y1", 0), coordinate("x2", 1), coordinate("y2", 0));
        } else {
            const double cx = coordinate("cx", 0.5);
            const double cy = coordinate("cy", 0.5);
            result = std::make_unique<QRadialGradient>(cx, cy, coordinate("r", 0.5), cx, cy);
        }
        result->setStops(stops);
        const QString spread = attribute("spreadMethod").trimmed();
        if (spread == QLatin1String("reflect"))
            result->setSpread(QGradient::ReflectSpread);
        else if (spread == QLatin1String("repeat"))
            result->setSpread(QGradient::RepeatSpread);
        if (!userSpace)
            result->setCoordinateMode(QGradient::ObjectBoundingMode);
        return QBrush(*result);
    }

private:
    static QGradientStops stops(const Raw& gradient)
    {
        QGradientStops stops;
        double last = 0.0;
        for (const Raw& stop : gradient.children) {
            if (stop.name != QLatin1String("stop"))
                continue;
            double offset = std::clamp(length(stop.attribute(QStringLiteral("offset"))).value_or(0.0), 0.0, 1.0);
            offset = std::max(offset, last);
            last = offset;
            QColor c = colour(stop.attribute(QStringLiteral("stop-color")), Qt::black).value_or(QColor(Qt::black));
            if (const auto opacity = length(stop.attribute(QStringLiteral("stop-opacity"))))
                c.setAlphaF(std::clamp(*opacity, 0.0, 1.0));
            // Equal offsets: the later stop wins just after the earlier one.
            if (!stops.isEmpty() && stops.last().first >= offset)
                offset = std::min(1.0, stops.last().first + 1e-9);
            stops.append({ offset, c });
        }
        return stops;
    }

    QHash<QString, const Raw*> m_byId;
    mutable QHash<QString, QBrush> m_brushes;
};

// ---- shapes ----

QBrush brushFor(const Paint& paint, const Gradients& gradients)
{
    switch (paint.type) {
    case Paint::Colour:
        return QBrush(paint.colour);
    case Paint::Url:
        return gradients.brush(paint.url);
    case Paint::None:
        break;
    }
    return Qt::NoBrush;
}

QPen penFor(const Style& style, const Gradients& gradients)
{
    QPen pen(brushFor(style.stroke, gradients), style.strokeWidth, Qt::SolidLine, style.cap, style.join);
    pen.setMiterLimit(style.miterLimit);
    const double width = style.strokeWidth;
    const double scale = (width != 0 && width != 1) ? width : 1.0;
    if (!style.dashes.empty()) {
        QVector<qreal> pattern;
        bool nonZero = false;
        for (double d : style.dashes) {
            pattern.append(d / scale);
            nonZero = nonZero || d > 0;
        }
        if (nonZero) {
            pen.setDashPattern(pattern);
            pen.setDashOffset(style.dashOffset / scale);
        }
    }
    return pen;
}

QPainterPath rectOutline(const Raw& raw)
{
    const double w = lengthOr(raw, "width", 0);
    const double h = lengthOr(raw, "height", 0);
    const QRectF bounds(lengthOr(raw, "x", 0), lengthOr(raw, "y", 0), w, h);
    QPainterPath path;
    if (!(w > 0) || !(h > 0))
        return path;
    std::optional<double> rx = length(raw.attribute(QStringLiteral("rx")));
    std::optional<double> ry = length(raw.attribute(QStringLiteral("ry")));
    if (rx && !ry)
        ry = rx;
    if (ry && !rx)
        rx = ry;
    double nrx = std::max(0.0, rx.value_or(0));
    double nry = std::max(0.0, ry.value_or(0));
    // Radii as percentages of the half sides, as the rectangle is drawn.
    nrx = std::min(nrx, w / 2) * (100 / (w / 2));
    nry = std::min(nry, h / 2) * (100 / (h / 2));
    if (nrx > 0 && nry > 0)
        path.addRoundedRect(bounds, nrx, nry, Qt::RelativeSize);
    else
        path.addRect(bounds);
    return path;
}

std::optional<QPainterPath> outlineOf(Kind kind, const Raw& raw)
{
    QPainterPath path;
    switch (kind) {
    case Kind::Rect:
        return rectOutline(raw);
    case Kind::Circle: {
        const double r = lengthOr(raw, "r", 0);
        if (r > 0)
            path.addEllipse(QPointF(lengthOr(raw, "cx", 0), lengthOr(raw, "cy", 0)), r, r);
        return path;
    }
    case Kind::Ellipse: {
        const double rx = lengthOr(raw, "rx", 0);
        const double ry = lengthOr(raw, "ry", 0);
        if (rx > 0 && ry > 0)
            path.addEllipse(QPointF(lengthOr(raw, "cx", 0), lengthOr(raw, "cy", 0)), rx, ry);
        return path;
    }
    case Kind::Path:
        path = parsePathData(raw.attribute(QStringLiteral("d")));
        path.setFillRule(Qt::WindingFill);
        return path;
    case Kind::Polygon: {
        const std::vector<double> values = numberList(raw.attribute(QStringLiteral("points")));
        QPolygonF polygon;
        for (size_t i = 0; i + 1 < values.size(); i += 2)
            polygon.append(QPointF(values[i], values[i + 1]));
        path.addPolygon(polygon);
        path.setFillRule(Qt::OddEvenFill);
        return path;
    }
    default:
        return std::nullopt;
    }
}

std::optional<Kind> kindOf(const QString& name)
{
    static const QHash<QString, Kind> kinds {
        { QStringLiteral("svg"), Kind::Document },
        { QStringLiteral("g"), Kind::Group },
        { QStringLiteral("defs"), Kind::Defs },
        { QStringLiteral("switch"), Kind::Switch },
        { QStringLiteral("animate"), Kind::Animation },
        { QStringLiteral("animateColor"), Kind::Animation },
        { QStringLiteral("animateMotion"), Kind::Animation },
        { QStringLiteral("animateTransform"), Kind::Animation },
        { QStringLiteral("set"), Kind::Animation },
        { QStringLiteral("circle"), Kind::Circle },
        { QStringLiteral("ellipse"), Kind::Ellipse },
        { QStringLiteral("image"), Kind::Image },
        { QStringLiteral("line"), Kind::Line },
        { QStringLiteral("path"), Kind::Path },
        { QStringLiteral("polygon"), Kind::Polygon },
        { QStringLiteral("polyline"), Kind::Polyline },
        { QStringLiteral("rect"), Kind::Rect },
        { QStringLiteral("text"), Kind::Text },
        { QStringLiteral("textArea"), Kind::TextArea },
        { QStringLiteral("tspan"), Kind::Tspan },
        { QStringLiteral("use"), Kind::Use },
        { QStringLiteral("video"), Kind::Video },
    };
    const auto it = kinds.constFind(name);
    if (it == kinds.constEnd())
        return std::nullopt;
    return *it;
}

// Turns the raw tree into elements; false for a raw node that makes none.
bool build(const Raw& raw, const Style& parentStyle, const Gradients& gradients, Element& out, int depth)
{
    const std::optional<Kind> kind = kindOf(raw.name);
    if (!kind || depth > kMaxDepth)
        return false;
    switch (*kind) {
    case Kind::Defs:
    case Kind::Switch:
    case Kind::Animation:
    case Kind::Image:
    case Kind::Video:
    case Kind::Arc:
        return false;
    case Kind::Text:
    case Kind::TextArea:
    case Kind::Tspan:
    case Kind::Use:
        qCWarning(log_ulvo_svg) << "Unsupported node type" << static_cast<int>(*kind);
        return false;
    default:
        break;
    }
    const Style style = applyStyle(parentStyle, raw);
    out.kind = *kind;
    out.id = raw.attribute(QStringLiteral("id"));
    out.transform = parseTransform(raw.attribute(QStringLiteral("transform")));
    out.fill = brushFor(style.fill, gradients);
    out.stroke = penFor(style, gradients);
    out.outline = outlineOf(*kind, raw);
    if (*kind == Kind::Document || *kind == Kind::Group) {
        for (const Raw& child : raw.children) {
            Element element;
            if (build(child, style, gradients, element, depth + 1))
                out.children.push_back(std::move(element));
        }
    }
    return true;
}

QRectF boundsOf(const Element& element, const QTransform& parent, int depth = 0)
{
    const QTransform transform = element.transform * parent;
    QRectF bounds;
    if (element.outline && !element.outline->isEmpty())
        bounds = transform.map(*element.outline).boundingRect();
    if (depth < kMaxDepth)
        for (const Element& child : element.children)
            bounds = bounds.united(boundsOf(child, transform, depth + 1));
    return bounds;
}

// Reads the XML into a raw tree within the bounds.
std::optional<Raw> readRaw(const QByteArray& bytes, QString& error)
{
    if (bytes.size() > kMaxBytes) {
        error = QStringLiteral("the document is larger than %1 bytes").arg(kMaxBytes);
        return std::nullopt;
    }
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    reader.setEntityExpansionLimit(4096);
    Raw root;
    std::vector<Raw*> open;
    int elements = 0;
    bool haveRoot = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++elements > kMaxElements) {
                error = QStringLiteral("more than %1 elements").arg(kMaxElements);
                return std::nullopt;
            }
            if (static_cast<int>(open.size()) >= kMaxDepth) {
                error = QStringLiteral("elements nested deeper than %1").arg(kMaxDepth);
                return std::nullopt;
            }
            Raw* node = nullptr;
            if (open.empty()) {
                if (haveRoot)
                    break;
                haveRoot = true;
                node = &root;
            } else {
                open.back()->children.emplace_back();
                node = &open.back()->children.back();
            }
            node->name = reader.name().toString();
            QString style;
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                if (attribute.qualifiedName() == QLatin1String("style"))
                    style = attribute.value().toString();
                else
                    node->attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
            }
            // The style attribute's declarations win over presentation attributes.
            for (const QStringRef& declaration : style.splitRef(QLatin1Char(';'))) {
                const int colon = declaration.indexOf(QLatin1Char(':'));
                if (colon <= 0)
                    continue;
                node->attributes.insert(
                    declaration.left(colon).trimmed().toString(), declaration.mid(colon + 1).trimmed().toString());
            }
            open.push_back(node);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!open.empty())
                open.pop_back();
        }
    }
    if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
        error = reader.errorString();
        return std::nullopt;
    }
    if (!haveRoot || root.name != QLatin1String("svg")) {
        error = QStringLiteral("the document has no svg element");
        return std::nullopt;
    }
    if (!open.empty()) {
        error = QStringLiteral("the document ends inside an element");
        return std::nullopt;
    }
    return root;
}

// ---- path data ----

void arcTo(QPainterPath& path, QPointF from, double rx, double ry, double angle, bool large, bool sweep, QPointF to)
{
    if (from == to)
        return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return;
    }
    const double phi = angle * M_PI / 180.0;
    const double c = std::cos(phi);
    const double s = std::sin(phi);
    const double dx = (from.x() - to.x()) / 2;
    const double dy = (from.y() - to.y()) / 2;
    const double x1 = c * dx + s * dy;
    const double y1 = -s * dx + c * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double factor = denominator > 0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0;
    if (large == sweep)
        factor = -factor;
    const double cx1 = factor * rx * y1 / ry;
    const double cy1 = -factor * ry * x1 / rx;
    const double cx = c * cx1 - s * cy1 + (from.x() + to.x()) / 2;
    const double cy = s * cx1 + c * cy1 + (from.y() + to.y()) / 2;
    const auto angleOf
        = [](double ux, double uy, double vx, double vy) { return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy); };
    const double theta = angleOf(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double delta = angleOf((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    if (!sweep && delta > 0)
        delta -= 2 * M_PI;
    else if (sweep && delta < 0)
        delta += 2 * M_PI;
    if (!std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy)) {
        path.lineTo(to);
        return;
    }
    // Cubic pieces of at most a quarter turn each.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (M_PI / 2) - 1e-9)));
    const double step = delta / segments;
    const double t = 4.0 / 3.0 * std::tan(step / 4);
    const auto point
        = [&](double px, double py) { return QPointF(cx + c * rx * px - s * ry * py, cy + s * rx * px + c * ry * py); };
    double a = theta;
    for (int i = 0; i < segments; ++i) {
        const double b = a + step;
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        const QPointF p1 = point(ca - t * sa, sa + t * ca);
        const QPointF p2 = point(cb + t * sb, sb - t * cb);
        const QPointF p3 = i == segments - 1 ? to : point(cb, sb);
        path.cubicTo(p1, p2, p3);
        a = b;
    }
}

} // namespace

QPainterPath parsePathData(const QString& data)
{
    QPainterPath path;
    Scanner scanner(data);
    QChar command;
    QPointF current;
    QPointF start;
    QPointF lastControl;
    QChar lastCommand;
    while (true) {
        scanner.skipSeparators();
        if (scanner.atEnd())
            break;
        const QChar c = scanner.peek();
        if (c.isLetter()) {
            // Path data starts with a move.
            if (command.isNull() && c.toUpper() != QLatin1Char('M'))
                break;
            command = c;
            scanner.advance();
        } else if (command.isNull()) {
            break;
        }
        const bool relative = command.isLower();
        const QPointF origin = relative ? current : QPointF();
        const QChar upper = command.toUpper();
        const auto numbers = [&](int count, double* out) {
            for (int i = 0; i < count; ++i) {
                const std::optional<double> v = scanner.number();
                if (!v)
                    return false;
                out[i] = *v;
            }
            return true;
        };
        double v[7];
        bool ok = true;
        switch (upper.unicode()) {
        case 'M':
            if ((ok = numbers(2, v))) {
                current = origin + QPointF(v[0], v[1]);
                path.moveTo(current);
                start = current;
                // Further pairs are line segments.
                command = relative ? QLatin1Char('l') : QLatin1Char('L');
            }
            break;
        case 'L':
            if ((ok = numbers(2, v))) {
                current = origin + QPointF(v[0], v[1]);
                path.lineTo(current);
            }
            break;
        case 'H':
            if ((ok = numbers(1, v))) {
                current.setX((relative ? current.x() : 0) + v[0]);
                path.lineTo(current);
            }
            break;
        case 'V':
            if ((ok = numbers(1, v))) {
                current.setY((relative ? current.y() : 0) + v[0]);
                path.lineTo(current);
            }
            break;
        case 'C':
            if ((ok = numbers(6, v))) {
                const QPointF c1 = origin + QPointF(v[0], v[1]);
                lastControl = origin + QPointF(v[2], v[3]);
                current = origin + QPointF(v[4], v[5]);
                path.cubicTo(c1, lastControl, current);
            }
            break;
        case 'S':
            if ((ok = numbers(4, v))) {
                const QChar previous = lastCommand.toUpper();
                const QPointF c1 = (previous == QLatin1Char('C') || previous == QLatin1Char('S'))
                    ? 2 * current - lastControl
                    : current;
                lastControl = origin + QPointF(v[0], v[1]);
                current = origin + QPointF(v[2], v[3]);
                path.cubicTo(c1, lastControl, current);
            }
            break;
        case 'Q':
            if ((ok = numbers(4, v))) {
                lastControl = origin + QPointF(v[0], v[1]);
                current = origin + QPointF(v[2], v[3]);
                path.quadTo(lastControl, current);
            }
            break;
        case 'T':
            if ((ok = numbers(2, v))) {
                const QChar previous = lastCommand.toUpper();
                lastControl = (previous == QLatin1Char('Q') || previous == QLatin1Char('T')) ? 2 * current - lastControl
                                                                                             : current;
                current = origin + QPointF(v[0], v[1]);
                path.quadTo(lastControl, current);
            }
            break;
        case 'A': {
            ok = numbers(3, v);
            const std::optional<bool> large = ok ? scanner.flag() : std::nullopt;
            const std::optional<bool> sweep = large ? scanner.flag() : std::nullopt;
            ok = sweep && numbers(2, v + 3);
            if (ok) {
                const QPointF to = origin + QPointF(v[3], v[4]);
                arcTo(path, current, v[0], v[1], v[2], *large, *sweep, to);
                current = to;
            }
            break;
        }
        case 'Z':
            path.closeSubpath();
            current = start;
            break;
        default:
            ok = false;
        }
        if (!ok)
            break;
        lastCommand = command;
        if (upper == QLatin1Char('Z')) {
            // Only a command letter may follow a close.
            scanner.skipSeparators();
            if (!scanner.atEnd() && !scanner.peek().isLetter())
                break;
        }
    }
    return path;
}

QTransform parseTransform(const QString& text)
{
    QTransform result;
    int pos = 0;
    while (pos < text.size()) {
        const int open = text.indexOf(QLatin1Char('('), pos);
        if (open < 0)
            break;
        const int close = text.indexOf(QLatin1Char(')'), open);
        if (close < 0)
            return QTransform();
        QString name = text.mid(pos, open - pos).trimmed();
        while (name.startsWith(QLatin1Char(',')))
            name = name.mid(1).trimmed();
        const std::vector<double> v = numberList(text.mid(open + 1, close - open - 1));
        QTransform t;
        if (name == QLatin1String("matrix") && v.size() == 6) {
            t = QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
        } else if (name == QLatin1String("translate") && (v.size() == 1 || v.size() == 2)) {
            t.translate(v[0], v.size() == 2 ? v[1] : 0);
        } else if (name == QLatin1String("scale") && (v.size() == 1 || v.size() == 2)) {
            t.scale(v[0], v.size() == 2 ? v[1] : v[0]);
        } else if (name == QLatin1String("rotate") && (v.size() == 1 || v.size() == 3)) {
            if (v.size() == 3)
                t.translate(v[1], v[2]);
            t.rotate(v[0]);
            if (v.size() == 3)
                t.translate(-v[1], -v[2]);
        } else if (name == QLatin1String("skewX") && v.size() == 1) {
            t.shear(std::tan(v[0] * M_PI / 180.0), 0);
        } else if (name == QLatin1String("skewY") && v.size() == 1) {
            t.shear(0, std::tan(v[0] * M_PI / 180.0));
        } else {
            // A list with an error is ignored whole.
            return QTransform();
        }
        // Each transform applies inside the ones before it.
        result = t * result;
        pos = close + 1;
    }
    return result;
}

ParseResult parse(const QByteArray& bytes)
{
    ParseResult result;
    const std::optional<Raw> raw = readRaw(bytes, result.error);
    if (!raw)
        return result;
    Gradients gradients;
    gradients.collect(*raw);
    Document document;
    if (!build(*raw, Style(), gradients, document.root, 0)) {
        result.error = QStringLiteral("the document has no svg element");
        return result;
    }
    const std::vector<double> box = numberList(raw->attribute(QStringLiteral("viewBox")));
    const double width = lengthOr(*raw, "width", 0);
    const double height = lengthOr(*raw, "height", 0);
    if (box.size() == 4 && box[2] > 0 && box[3] > 0)
        document.viewBox = QRectF(box[0], box[1], box[2], box[3]);
    else if (width > 0 && height > 0)
        document.viewBox = QRectF(0, 0, width, height);
    else
        document.viewBox = boundsOf(document.root, QTransform());
    result.document = std::move(document);
    return result;
}

ParseResult load(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return { std::nullopt, QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString()) };
    if (file.size() > kMaxBytes)
        return { std::nullopt, QStringLiteral("%1 is larger than %2 bytes").arg(fileName).arg(kMaxBytes) };
    return parse(file.read(kMaxBytes + 1));
}

} // namespace svgdoc
