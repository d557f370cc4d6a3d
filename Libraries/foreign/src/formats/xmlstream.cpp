#include "foreign/formats/xmlstream.h"

#include "boundedxmldevice.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <algorithm>

namespace foreign
{

namespace
{

// The reader expands no entity but the five predefined ones: this only
// bounds what a declaration we failed to see could cost.
constexpr int kEntityExpansionLimit = 1024;
// Names are shared while there are this few of them (a file of made-up
// names keeps its own copies).
constexpr int kMostSharedNames = 4096;

XmlRead malformed(const QXmlStreamReader& reader, const QString& text)
{
    return { XmlProblem::Malformed,
        QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.hasError() ? reader.errorString() : text) };
}

// The device from its start, decoded in slices: a large file needs no copy of its whole text.
bool isUtf8(QIODevice& device)
{
    QTextCodec* const codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    constexpr qint64 kSlice = 1 << 20;
    if (!device.seek(0))
        return false;
    while (!device.atEnd()) {
        const QByteArray slice = device.read(kSlice);
        if (slice.isEmpty())
            break;
        static_cast<void>(codec->toUnicode(slice.constData(), slice.size(), &state));
        if (state.invalidChars != 0)
            return false;
    }
    return state.remainingChars == 0;
}

} // namespace

// --- XmlElement ---------------------------------------------------------------

bool XmlElement::hasAttribute(QLatin1String attributeName) const
{
    for (const auto& [key, value] : attributes)
        if (key == attributeName)
            return true;
    return false;
}

QString XmlElement::attribute(QLatin1String attributeName) const
{
    for (const auto& [key, value] : attributes)
        if (key == attributeName)
            return value;
    return {};
}

const XmlElement* XmlElement::firstChild(QLatin1String childName) const
{
    for (const XmlElement& child : children)
        if (child.name == childName)
            return &child;
    return nullptr;
}

// --- XmlStream ----------------------------------------------------------------

// What the reader sees of a value or text run: many times the value bound
// (a value cut there, with its filler, reads longer than the bound and is
// left out).
int XmlStream::keptBytes() const
{
    const auto kept = std::min<std::int64_t>(std::int64_t { 16 } * m_limits.maxValueLength, 1 << 24);
    return static_cast<int>(std::max<std::int64_t>(kept, 16));
}

XmlStream::XmlStream(XmlStreamLimits limits)
    : m_limits(limits)
{
}

XmlStream::~XmlStream() = default;

XmlRead XmlStream::open(const QString& path, const std::vector<QLatin1String>& located)
{
    m_device.reset();
    const QFileInfo info(path);
    if (!info.exists())
        return { XmlProblem::Missing, QStringLiteral("%1 does not exist").arg(path) };
    // A FIFO or a device would hold the read open-ended and past the size bound.
    if (!info.isFile())
        return { XmlProblem::Unreadable, QStringLiteral("%1 is not a regular file").arg(path) };
    if (info.size() > m_limits.maxFileBytes)
        return { XmlProblem::Unreadable,
            QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(m_limits.maxFileBytes) };
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return { XmlProblem::Unreadable, file->errorString() };
    // The size of the open file: what the passes read is what was checked.
    if (file->size() > m_limits.maxFileBytes)
        return { XmlProblem::Unreadable,
            QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(m_limits.maxFileBytes) };
    m_size = file->size();
    m_device = std::move(file);
    return check(located);
}

XmlRead XmlStream::open(const QByteArray& bytes, const std::vector<QLatin1String>& located)
{
    m_device.reset();
    if (bytes.size() > m_limits.maxFileBytes)
        return { XmlProblem::Unreadable, QStringLiteral("larger than %1 bytes").arg(m_limits.maxFileBytes) };
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    m_size = buffer->size();
    m_device = std::move(buffer);
    return check(located);
}

XmlPlace XmlStream::place(QLatin1String name) const
{
    return m_places.value(QString(name));
}

XmlRead XmlStream::check(const std::vector<QLatin1String>& located)
{
    m_places.clear();
    for (const QLatin1String& name : located)
        m_places.insert(QString(name), XmlPlace());
    const auto refuse = [this](XmlRead read) {
        m_device.reset();
        m_places.clear();
        return read;
    };
    if (!isUtf8(*m_device))
        return refuse({ XmlProblem::Malformed, QStringLiteral("the file is not UTF-8") });
    if (!m_device->seek(0))
        return refuse({ XmlProblem::Unreadable, m_device->errorString() });
    BoundedXmlDevice bounded(*m_device, keptBytes(), m_limits.maxValueLength + 1);
    QXmlStreamReader reader(&bounded);
    reader.setEntityExpansionLimit(kEntityExpansionLimit);
    int depth = 0;
    std::int64_t ordinal = 0;
    bool root = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument: {
            const QString encoding = reader.documentEncoding().toString();
            if (!encoding.isEmpty() && encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
                return refuse(malformed(reader, QStringLiteral("the file is in %1, not UTF-8").arg(encoding)));
            break;
        }
        case QXmlStreamReader::DTD:
            if (!reader.entityDeclarations().isEmpty())
                return refuse(malformed(reader, QStringLiteral("the document type declares entities")));
            break;
        case QXmlStreamReader::EntityReference:
            return refuse(malformed(reader, QStringLiteral("an entity that is not expanded")));
        case QXmlStreamReader::StartElement: {
            root = true;
            if (++depth > m_limits.maxDepth)
                return refuse(
                    malformed(reader, QStringLiteral("elements nested deeper than %1").arg(m_limits.maxDepth)));
            if (!m_places.isEmpty()) {
                const auto found = m_places.find(reader.qualifiedName().toString());
                if (found != m_places.end()) {
                    XmlPlace& place = found.value();
                    if (depth == 1)
                        place.root = ordinal;
                    // Twice below the root: which of them holds the file's data is not known.
                    if (depth == 2 && place.childOfRoot >= 0)
                        return refuse(
                            malformed(reader, QStringLiteral("\"%1\" stands twice below the root").arg(found.key())));
                    if (depth == 2)
                        place.childOfRoot = ordinal;
                    if (place.anywhere < 0)
                        place.anywhere = ordinal;
                }
            }
            ++ordinal;
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Invalid:
            return refuse(malformed(reader, QString()));
        default:
            break;
        }
    }
    if (reader.hasError())
        return refuse(malformed(reader, QString()));
    if (!root)
        return refuse(malformed(reader, QStringLiteral("the file holds no element")));
    return {};
}

QString XmlStream::intern(const QString& text)
{
    const auto found = m_names.constFind(text);
    if (found != m_names.constEnd())
        return found.value();
    if (m_names.size() < kMostSharedNames)
        m_names.insert(text, text);
    return text;
}

XmlElement XmlStream::startOf(const QXmlStreamReader& reader, std::int64_t ordinal, QStringList& leftOut)
{
    XmlElement element;
    element.name = intern(reader.qualifiedName().toString());
    element.ordinal = ordinal;
    const QXmlStreamAttributes attributes = reader.attributes();
    element.attributes.reserve(static_cast<std::size_t>(attributes.size()));
    for (const QXmlStreamAttribute& attribute : attributes) {
        const QString name = intern(attribute.qualifiedName().toString());
        if (attribute.value().size() > m_limits.maxValueLength)
            leftOut.append(name);
        else
            element.attributes.emplace_back(name, attribute.value().toString());
    }
    return element;
}

void XmlStream::warnLeftOut(QStringList& leftOut, XmlVisitor& visitor) const
{
    for (const QString& name : std::as_const(leftOut))
        visitor.warning(QStringLiteral("The value of \"%1\" is longer than %2 characters and was left out")
                            .arg(name)
                            .arg(m_limits.maxValueLength));
    leftOut.clear();
}

bool XmlStream::readWhole(QXmlStreamReader& reader, std::int64_t& ordinal, XmlElement& element, XmlVisitor& visitor)
{
    QStringList leftOut;
    element = startOf(reader, ordinal++, leftOut);
    warnLeftOut(leftOut, visitor);
    // The open elements, the taken one first; only the last one grows, so
    // the others' places hold.
    std::vector<XmlElement*> open { &element };
    while (!open.empty() && !reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            XmlElement& parent = *open.back();
            parent.children.push_back(startOf(reader, ordinal++, leftOut));
            warnLeftOut(leftOut, visitor);
            open.push_back(&parent.children.back());
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Invalid:
            return false;
        default:
            break;
        }
    }
    return open.empty() && !reader.hasError();
}

XmlStream::Pass XmlStream::failed(const QXmlStreamReader& reader, const QString& text)
{
    m_error = malformed(reader, text).error;
    return Pass::Failed;
}

XmlStream::Pass XmlStream::read(XmlVisitor& visitor)
{
    m_error.clear();
    if (!m_device) {
        m_error = QStringLiteral("no checked file");
        return Pass::Failed;
    }
    if (m_device->size() != m_size || !m_device->seek(0)) {
        m_error = QStringLiteral("the file changed after it was checked");
        return Pass::Failed;
    }
    BoundedXmlDevice bounded(*m_device, keptBytes(), m_limits.maxValueLength + 1);
    QXmlStreamReader reader(&bounded);
    reader.setEntityExpansionLimit(kEntityExpansionLimit);
    std::int64_t ordinal = 0;
    int depth = 0;
    // Entered elements still open (a skipped or whole one ends inside its case).
    int entered = 0;
    QStringList leftOut;
    while (!reader.atEnd()) {
        if (visitor.shouldStop())
            return Pass::Stopped;
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            ++depth;
            if (depth > m_limits.maxDepth)
                return failed(reader, QStringLiteral("elements nested deeper than %1").arg(m_limits.maxDepth));
            const XmlElement element = startOf(reader, ordinal, leftOut);
            const XmlVisitor::Take take = visitor.start(element, depth);
            // What was left out is told only of an element the visitor uses.
            if (take == XmlVisitor::Take::Enter)
                warnLeftOut(leftOut, visitor);
            leftOut.clear();
            switch (take) {
            case XmlVisitor::Take::Enter:
                ++ordinal;
                ++entered;
                break;
            case XmlVisitor::Take::Skip: {
                // Its elements are still counted, so that numbers stay those of the check.
                ++ordinal;
                int inner = 0;
                while (!reader.atEnd()) {
                    const QXmlStreamReader::TokenType token = reader.readNext();
                    if (token == QXmlStreamReader::StartElement) {
                        ++inner;
                        ++ordinal;
                    } else if (token == QXmlStreamReader::EndElement && inner-- == 0) {
                        break;
                    } else if (token == QXmlStreamReader::Invalid) {
                        return failed(reader, QString());
                    }
                }
                --depth;
                break;
            }
            case XmlVisitor::Take::Whole: {
                XmlElement whole;
                if (!readWhole(reader, ordinal, whole, visitor))
                    return failed(reader, QStringLiteral("the file ends inside an element"));
                visitor.whole(std::move(whole), depth);
                --depth;
                break;
            }
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (entered > 0) {
                --entered;
                visitor.end(depth);
            }
            --depth;
            break;
        case QXmlStreamReader::Invalid:
            return failed(reader, QString());
        default:
            break;
        }
    }
    if (reader.hasError())
        return failed(reader, QString());
    return Pass::Done;
}

} // namespace foreign
