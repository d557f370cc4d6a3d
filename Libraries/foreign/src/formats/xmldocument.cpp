#include "foreign/formats/xmldocument.h"

#include <QByteArray>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QXmlStreamReader>

namespace foreign
{

namespace
{

// The reader expands no entity but the five predefined ones: this only
// bounds what a declaration we failed to see could cost.
constexpr int kEntityExpansionLimit = 1024;

XmlRead malformed(const QXmlStreamReader& reader, const QString& text)
{
    return { XmlProblem::Malformed,
        QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.hasError() ? reader.errorString() : text) };
}

bool isUtf8(const QByteArray& bytes)
{
    QTextCodec* const codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    // In slices, so that a large file needs no second copy of its whole text.
    constexpr int kSlice = 1 << 20;
    for (int from = 0; from < bytes.size(); from += kSlice) {
        static_cast<void>(codec->toUnicode(bytes.constData() + from, std::min(kSlice, bytes.size() - from), &state));
        if (state.invalidChars != 0)
            return false;
    }
    return state.remainingChars == 0;
}

// The whole document, token by token.
XmlRead check(const QByteArray& bytes, const XmlLimits& limits)
{
    QXmlStreamReader reader(bytes);
    reader.setEntityExpansionLimit(kEntityExpansionLimit);
    int depth = 0;
    bool root = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument: {
            const QString encoding = reader.documentEncoding().toString();
            if (!encoding.isEmpty() && encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
                return malformed(reader, QStringLiteral("the file is in %1, not UTF-8").arg(encoding));
            break;
        }
        case QXmlStreamReader::DTD:
            if (!reader.entityDeclarations().isEmpty())
                return malformed(reader, QStringLiteral("the document type declares entities"));
            break;
        case QXmlStreamReader::EntityReference:
            return malformed(reader, QStringLiteral("an entity that is not expanded"));
        case QXmlStreamReader::StartElement:
            root = true;
            if (++depth > limits.maxDepth)
                return malformed(reader, QStringLiteral("elements nested deeper than %1").arg(limits.maxDepth));
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Invalid:
            return malformed(reader, QString());
        default:
            break;
        }
    }
    if (reader.hasError())
        return malformed(reader, QString());
    if (!root)
        return malformed(reader, QStringLiteral("the file holds no element"));
    return {};
}

} // namespace

XmlRead parseXmlDocument(const QByteArray& bytes, QDomDocument& document, const XmlLimits& limits)
{
    document.clear();
    if (!isUtf8(bytes))
        return { XmlProblem::Malformed, QStringLiteral("the file is not UTF-8") };
    if (XmlRead checked = check(bytes, limits); !checked)
        return checked;
    QXmlStreamReader reader(bytes);
    reader.setEntityExpansionLimit(kEntityExpansionLimit);
    QString error;
    int line = 0;
    if (!document.setContent(&reader, false, &error, &line)) {
        document.clear();
        return { XmlProblem::Malformed, QStringLiteral("line %1: %2").arg(line).arg(error) };
    }
    return {};
}

XmlRead loadXmlDocument(const QString& path, QDomDocument& document, const XmlLimits& limits)
{
    document.clear();
    const QFileInfo info(path);
    if (!info.exists())
        return { XmlProblem::Missing, QStringLiteral("%1 does not exist").arg(path) };
    // A FIFO or a device would hold the read open-ended and past the size bound.
    if (!info.isFile())
        return { XmlProblem::Unreadable, QStringLiteral("%1 is not a regular file").arg(path) };
    if (info.size() > limits.maxFileBytes)
        return { XmlProblem::Unreadable,
            QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limits.maxFileBytes) };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return { XmlProblem::Unreadable, file.errorString() };
    const QByteArray bytes = file.read(limits.maxFileBytes + 1);
    if (bytes.size() > limits.maxFileBytes)
        return { XmlProblem::Unreadable,
            QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limits.maxFileBytes) };
    return parseXmlDocument(bytes, document, limits);
}

} // namespace foreign
