#pragma once
// Small readers over the tag library's tag kinds, shared by the full and the
// fast tag read.

#include "trackdata/metadata/metadata.h"

#include <taglib/id3v2tag.h>
#include <taglib/mp4tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>

#include <QString>

#include <optional>

namespace trackdata::tags
{

// The text of the first frame `frameId`; empty when there is none.
std::optional<QString> firstFrameText(const TagLib::ID3v2::Tag& tag, const char* frameId);
// The first value of `key` (upper case); empty when the key is absent or has no values.
std::optional<QString> firstValue(const TagLib::PropertyMap& properties, const char* key);
// Sets `field` to `value` when there is one.
void assign(MetaData& metaData, MetaData::MetaDataField field, const std::optional<QString>& value);

// Every GEOB frame's payload to the Serato parser; true when all parsed.
bool readSeratoFrames(const TagLib::ID3v2::Tag& tag, SeratoDB::SeratoPerformanceData& serato);
// The first APIC frame's picture; empty when there is none.
std::optional<TagLib::ByteVector> firstAttachedPicture(const TagLib::ID3v2::Tag& tag);

// Whether an MP4 item name names an initial key ("WM/InitialKey" is compared
// by the caller, which differ in case handling).
bool isItunesInitialKeyName(const QString& name);
// The first string of an MP4 item; empty when it has none.
std::optional<QString> firstItemString(const TagLib::MP4::Item& item);
// A Serato text value to its parser: "SERATO_MARKERS2" keys hold a marker
// list, others a whole payload.
bool parseSeratoText(const QString& key, const TagLib::StringList& values, SeratoDB::SeratoPerformanceData& serato);

} // namespace trackdata::tags
