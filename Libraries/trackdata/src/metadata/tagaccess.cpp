#include "metadata/tagaccess.h"

#include "trackdata/metadata/metadatareader.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2frame.h>

#include <QRegularExpression>

namespace trackdata::tags
{

std::optional<QString> firstFrameText(const TagLib::ID3v2::Tag& tag, const char* frameId)
{
    const TagLib::ID3v2::FrameList& frames = tag.frameList(frameId);
    if (frames.isEmpty())
        return std::nullopt;
    return MetaDataReader::tagStringToQString(frames.front()->toString());
}

std::optional<QString> firstValue(const TagLib::PropertyMap& properties, const char* key)
{
    const auto found = properties.find(key);
    if (found == properties.end() || found->second.isEmpty())
        return std::nullopt;
    return MetaDataReader::tagStringToQString(found->second.front());
}

void assign(MetaData& metaData, MetaData::MetaDataField field, const std::optional<QString>& value)
{
    if (value)
        metaData.setText(field, *value);
}

bool readSeratoFrames(const TagLib::ID3v2::Tag& tag, SeratoDB::SeratoPerformanceData& serato)
{
    bool parsed = true;
    for (const TagLib::ID3v2::Frame* frame : tag.frameList("GEOB")) {
        // The rendered fields without the text-encoding byte, one zero byte
        // appended so the length stays.
        const TagLib::ByteVector rendered = frame->render();
        const unsigned int header = TagLib::ID3v2::Frame::headerSize();
        if (rendered.size() <= header)
            continue;
        TagLib::ByteVector fields = rendered.mid(header + 1);
        fields.append('\0');
        parsed = serato.setFromData({}, reinterpret_cast<const unsigned char*>(fields.data()), fields.size()) && parsed;
    }
    return parsed;
}

std::optional<TagLib::ByteVector> firstAttachedPicture(const TagLib::ID3v2::Tag& tag)
{
    const TagLib::ID3v2::FrameList& frames = tag.frameList("APIC");
    if (frames.isEmpty())
        return std::nullopt;
    const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frames.front());
    if (!picture)
        return std::nullopt;
    return picture->picture();
}

bool isItunesInitialKeyName(const QString& name)
{
    thread_local const QRegularExpression pattern(
        QStringLiteral("(com\\.apple\\.iTunes\\:INITIAL ?KEY)"), QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

std::optional<QString> firstItemString(const TagLib::MP4::Item& item)
{
    const TagLib::StringList strings = item.toStringList();
    if (strings.isEmpty())
        return std::nullopt;
    return MetaDataReader::tagStringToQString(strings.front());
}

bool parseSeratoText(const QString& key, const TagLib::StringList& values, SeratoDB::SeratoPerformanceData& serato)
{
    const QByteArray text = MetaDataReader::tagStringToQString(values.toString(" ")).toUtf8();
    const auto* data = reinterpret_cast<const unsigned char*>(text.constData());
    const auto size = static_cast<unsigned long>(text.size());
    return key.contains(QLatin1String("SERATO_MARKERS2"), Qt::CaseInsensitive)
        ? serato.parseMarkersFromBase64({}, data, size)
        : serato.setFromBase64({}, data, size);
}

} // namespace trackdata::tags
