// nfstool: the messages of the file service and the listing of a served
// folder, from the command line.
//   nfstool decode HEX...     every message of the packet, one JSON object a line
//                             (as ulvoNfsMessages::toJson writes it); exit 1 when
//                             a message is not valid
//   nfstool encode JSON       the message's bytes as hex
//   nfstool listing DIR --json
//                             the pieces a served folder sends for DIR, as a JSON
//                             array of {isFirst, isLast, containsDirectories, entries};
//                             without --json one line a piece:
//                             "<first|-> <last|-> <dirs|files> <count>"
#include "network/nfs/nfsmessagejson.h"
#include "network/nfs/nfsmessages.h"
#include "network/nfs/ulvonfslocaldirectory.h"

#include "standardoutput.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <cstdio>

namespace
{

int usage()
{
    std::fputs("usage: nfstool decode HEX | encode JSON | listing DIR [--json]\n", stderr);
    return 2;
}

int fail(const QString& text)
{
    std::fprintf(stderr, "nfstool: %s\n", qPrintable(text));
    return 1;
}

bool isHex(const QByteArray& text)
{
    if (text.size() % 2 != 0)
        return false;
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

int decode(const QByteArray& hex)
{
    QByteArray text = hex;
    text.replace(' ', QByteArray());
    if (!isHex(text))
        return fail(QStringLiteral("not hexadecimal bytes"));
    const QByteArray packet = QByteArray::fromHex(text);
    if (packet.isEmpty())
        return fail(QStringLiteral("no bytes"));
    QBuffer device;
    device.setData(packet);
    device.open(QIODevice::ReadOnly);
    bool allValid = packet.size() <= ulvoNfsMessages::kMaxPacketSize;
    while (!device.atEnd()) {
        const qint64 at = device.pos();
        const ulvoNfsMessages::Message message = ulvoNfsMessages::decodeMessage(&device);
        if (message.type == ulvoNfsMessages::kInvalid) {
            std::fprintf(stderr, "nfstool: no valid message at byte %lld\n", static_cast<long long>(at));
            allValid = false;
            continue;
        }
        if (!tools::writeStandardOutput(
                QJsonDocument(ulvoNfsMessages::toJson(message)).toJson(QJsonDocument::Compact) + '\n'))
            return 1;
    }
    return allValid ? 0 : 1;
}

int encode(const QByteArray& json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (!document.isObject())
        return fail(QStringLiteral("not a JSON object: %1").arg(error.errorString()));
    ulvoNfsMessages::Message message;
    QString problem;
    if (!ulvoNfsMessages::fromJson(document.object(), message, problem))
        return fail(problem);
    const QByteArray bytes = ulvoNfsMessages::encodeMessage(message);
    if (bytes.size() > ulvoNfsMessages::kMaxPacketSize)
        std::fprintf(stderr, "nfstool: %d bytes do not fit one packet\n", bytes.size());
    return tools::writeStandardOutput(bytes.toHex() + '\n') ? 0 : 1;
}

int listing(const QString& path, bool json)
{
    const QFileInfo folder(path);
    if (!folder.isDir() || !folder.isReadable())
        return fail(QStringLiteral("not a readable folder: %1").arg(path));
    ulvoNfsListingCursor cursor { QDir(folder.absoluteFilePath()) };
    QJsonArray pieces;
    QByteArray lines;
    ulvoNfsMessages::Message piece;
    while (cursor.nextPiece(piece)) {
        pieces.append(QJsonObject { { "isFirst", piece.isFirst }, { "isLast", piece.isLast },
            { "containsDirectories", piece.containsDirectories },
            { "entries", QJsonArray::fromStringList(piece.entries) } });
        lines += QByteArray(piece.isFirst ? "first " : "- ") + (piece.isLast ? "last " : "- ")
            + (piece.containsDirectories ? "dirs " : "files ") + QByteArray::number(piece.entries.size()) + '\n';
    }
    return tools::writeStandardOutput(json ? QJsonDocument(pieces).toJson() : lines) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Status goes to standard error only when asked for.
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.network.filetransfer.warning=false"));
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return usage();
    const QString command = arguments.at(1);
    if (command == QLatin1String("decode"))
        return decode(arguments.mid(2).join(QString()).toLatin1());
    if (command == QLatin1String("encode") && arguments.size() == 3)
        return encode(arguments.at(2).toUtf8());
    if (command == QLatin1String("listing") && (arguments.size() == 3 || arguments.size() == 4)) {
        const bool json = arguments.size() == 4 && arguments.at(3) == QLatin1String("--json");
        if (arguments.size() == 4 && !json)
            return usage();
        return listing(arguments.at(2), json);
    }
    return usage();
}
