#include "grammarcommands.h"

#include "assignments/serializer.h"
#include "assignments/serializerjson.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <string>

namespace mappingtool
{
namespace
{

using ulvoAssignments::Serializer::Component;
using ulvoAssignments::Serializer::kMaxDocumentBytes;
using ulvoAssignments::Serializer::Property;
using ulvoAssignments::Serializer::QmlParser;
using ulvoAssignments::Serializer::QmlWriter;

// The file's bytes, at most the reader's limit and one byte more (which the
// reader then refuses); false when it cannot be read.
bool readBytes(const QString& path, std::string& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "cannot read " << path << ": " << file.errorString() << "\n";
        return false;
    }
    const QByteArray data = file.read(static_cast<qint64>(kMaxDocumentBytes) + 1);
    bytes.assign(data.constData(), static_cast<std::size_t>(data.size()));
    return true;
}

void printLine(const QJsonObject& json)
{
    QTextStream(stdout) << QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)) << "\n";
}

QString utf8(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
}

// The file parsed as a document; false (and the error on stderr) otherwise.
bool readDocument(const QString& path, Component& document)
{
    std::string text;
    if (path.isEmpty() || !readBytes(path, text))
        return false;
    std::string error;
    if (!QmlParser().parse(text, document, error)) {
        QTextStream(stderr) << "cannot parse " << path << ": " << utf8(error) << "\n";
        return false;
    }
    return true;
}

void writeBytes(const std::string& bytes)
{
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    out << utf8(bytes);
}

} // namespace

int parse(const QStringList& args)
{
    const QString file = args.value(1);
    std::string text;
    if (file.isEmpty() || !readBytes(file, text))
        return 2;
    const QmlParser parser;
    std::string error;
    bool ok = false;
    QJsonObject root;
    if (args.contains(QLatin1String("--property")) || args.contains(QLatin1String("--assignment"))) {
        Property property;
        ok = args.contains(QLatin1String("--property")) ? parser.parseProperty(text, property, error)
                                                        : parser.parseAssignment(text, property, error);
        root = toJson(property);
    } else {
        Component component;
        ok = parser.parse(text, component, error);
        root = toJson(component);
    }
    if (!ok) {
        printLine({ { "ok", false }, { "error", utf8(error) } });
        return 1;
    }
    printLine({ { "ok", true }, { "root", root } });
    return 0;
}

int strip(const QStringList& args)
{
    const QString file = args.value(1);
    std::string text;
    if (file.isEmpty() || !readBytes(file, text))
        return 2;
    std::string error;
    if (!QmlParser::removeComments(text, error)) {
        QTextStream(stderr) << "Failed to remove comments from input code: " << utf8(error) << "\n";
        return 1;
    }
    QTextStream(stdout) << utf8(text);
    return 0;
}

int write(const QStringList& args)
{
    Component document;
    if (!readDocument(args.value(1), document))
        return 1;
    writeBytes(QmlWriter::write(document, true));
    return 0;
}

int roundtrip(const QStringList& args)
{
    Component document;
    if (!readDocument(args.value(1), document))
        return 1;
    const std::string first = QmlWriter::write(document, true);
    Component again;
    std::string error;
    if (!QmlParser().parse(first, again, error)) {
        QTextStream(stderr) << "the written text does not parse: " << utf8(error) << "\n";
        return 1;
    }
    const std::string second = QmlWriter::write(again, true);
    if (first != second) {
        std::size_t at = 0;
        while (at < first.size() && at < second.size() && first[at] == second[at])
            ++at;
        QTextStream(stderr) << "the two written texts differ from byte " << at << "\n";
        return 1;
    }
    QTextStream(stdout) << "identical: " << first.size() << " bytes\n";
    return 0;
}

} // namespace mappingtool
