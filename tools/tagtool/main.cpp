// tagtool: a developer tool for audio file tags, read and written through the
// program's file objects and tag reader and writer.
//   tagtool read [--json] [--art-out FILE] FILE   every field (as "Name: value" lines, or
//                                                 a JSON object keyed by field name); the
//                                                 album art (JPEG) to FILE
//   tagtool write FILE FIELD VALUE                one field, given by number or name; written
//                                                 before the command returns
// Exit status 0 on success, 1 when the file cannot be read or written, 2 on
// wrong usage.
#include "trackdata/metadata/metadatareader.h"
#include "trackdata/metadata/metadatawriter.h"

#include "ulvo/filefactory.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QStringList>

#include <iostream>
#include <memory>
#include <optional>

namespace
{

int usage()
{
    std::cerr << "usage: tagtool read [--json] [--art-out FILE] FILE\n"
                 "       tagtool write FILE FIELD VALUE"
              << std::endl;
    return 2;
}

int fail(const QString& message)
{
    std::cerr << "tagtool: " << message.toStdString() << std::endl;
    return 1;
}

const QMetaEnum& fields()
{
    static const QMetaEnum meta = QMetaEnum::fromType<MetaData::MetaDataField>();
    return meta;
}

// A field by number or by name.
std::optional<MetaData::MetaDataField> fieldFrom(const QString& text)
{
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    if (isNumber)
        return number >= 0 && number < MetaData::kFieldCount
            ? std::optional(static_cast<MetaData::MetaDataField>(number))
            : std::nullopt;
    bool known = false;
    const int value = fields().keyToValue(text.toLatin1().constData(), &known);
    return known ? std::optional(static_cast<MetaData::MetaDataField>(value)) : std::nullopt;
}

QJsonObject seratoAsJson(const SeratoDB::SeratoPerformanceData& serato)
{
    QJsonArray cues;
    QJsonArray loops;
    for (int i = 0; i < SeratoDB::SeratoPerformanceData::kSlots; ++i) {
        const SeratoDB::CueMarker cue = serato.cueMarker(i);
        if (cue.index == i)
            cues.append(QJsonObject { { "slot", i }, { "position", cue.position },
                { "color", static_cast<double>(cue.color) }, { "name", QString::fromStdString(cue.name) } });
        const SeratoDB::Loop loop = serato.loop(i);
        if (loop.index == i)
            loops.append(QJsonObject { { "slot", i }, { "start", loop.startPosition }, { "end", loop.endPosition },
                { "color", static_cast<double>(loop.color) }, { "name", QString::fromStdString(loop.name) } });
    }
    return { { "cues", cues }, { "loops", loops } };
}

int read(QStringList arguments)
{
    bool json = false;
    QString artOut;
    while (arguments.size() > 1) {
        const QString option = arguments.takeFirst();
        if (option == QLatin1String("--json"))
            json = true;
        else if (option == QLatin1String("--art-out") && arguments.size() > 1)
            artOut = arguments.takeFirst();
        else
            return usage();
    }
    if (arguments.size() != 1)
        return usage();

    const auto factory = std::make_shared<ulvoFileFactory>(false);
    const ulvo::refptr<ulvoFile> file = factory->createFile(arguments[0].toStdString(), false);
    if (!file->open(ulvoFile::binary | ulvoFile::in))
        return fail(QStringLiteral("cannot open %1").arg(arguments[0]));
    MetaData metaData;
    if (!MetaDataReader::loadMetadata(file, metaData, MetaData::kAllFields))
        return fail(QStringLiteral("no tags could be read from %1").arg(arguments[0]));

    if (!artOut.isEmpty()) {
        QFile out(artOut);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || out.write(metaData.albumArt) != metaData.albumArt.size())
            return fail(QStringLiteral("cannot write %1").arg(artOut));
    }

    QJsonObject object;
    for (int i = 0; i < MetaData::kFieldCount; ++i) {
        const auto field = static_cast<MetaData::MetaDataField>(i);
        if (metaData.text(field).isNull())
            continue;
        if (json)
            object.insert(QString::fromLatin1(fields().valueToKey(i)), metaData.text(field));
        else
            std::cout << fields().valueToKey(i) << ": " << metaData.text(field).toStdString() << "\n";
    }
    if (json) {
        object.insert(QStringLiteral("albumArtBytes"), metaData.albumArt.size());
        object.insert(QStringLiteral("serato"), seratoAsJson(metaData.foreignPerformanceData));
        std::cout << QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString();
    } else if (!metaData.albumArt.isEmpty()) {
        std::cout << "album art: " << metaData.albumArt.size() << " bytes of JPEG\n";
    }
    std::cout << std::flush;
    return 0;
}

int write(const QStringList& arguments)
{
    if (arguments.size() != 3)
        return usage();
    const auto field = fieldFrom(arguments[1]);
    if (!field)
        return usage();
    const auto factory = std::make_shared<ulvoFileFactory>(false);
    if (!MetaDataWriter::updateMetadata(factory, arguments[0], *field, arguments[2]))
        return fail(QStringLiteral("%1 could not be written to %2").arg(arguments[1], arguments[0]));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Image plug-ins (JPEG) are found through the application.
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    const QString command = arguments.takeFirst();
    if (command == QLatin1String("read"))
        return read(arguments);
    if (command == QLatin1String("write"))
        return write(arguments);
    return usage();
}
