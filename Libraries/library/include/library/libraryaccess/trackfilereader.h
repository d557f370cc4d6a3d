#pragma once
// Reads an audio file's tags for a track refresh: the file is made by the
// library's file factory, opened for reading, read under a shared (level 1)
// lock and closed again on every path. Names that are not valid UTF-8, and
// files that are empty or cannot be read, give no tags and say why; the
// caller decides what to tell.

#include "trackdata/metadata/metadata.h"

#include <optional>
#include <string>

class ulvoFileFactory;

namespace TrackFileReader
{

// What the full read gives beside the tags.
struct FullRead {
    MetaData tags;
    std::string fileName; // after the last "/"
    std::string extension; // after the last "."
};

// What a read gives: the tags, or none and why ("the file is empty", ...).
template <typename Tags> struct Read {
    std::optional<Tags> tags;
    std::string problem;
};

// Why the name cannot be refreshed from ("" when it can): it is not UTF-8.
std::string unsuitableName(const std::string& path);

// Tempo, key and, on request, sample rate, Serato markers and album art.
[[nodiscard]] Read<MetaData> readQuick(
    ulvoFileFactory& files, const std::string& path, bool propertiesAndMarkers, bool albumArt);
// Every field; album art on request.
[[nodiscard]] Read<FullRead> readFull(ulvoFileFactory& files, const std::string& path, bool albumArt);

// The file's birth time in seconds since 1970; where the file system keeps
// none, the creation (or else modification) time the platform reports.
long long dateCreated(const std::string& path);

// What one look at a path (links followed) tells an import.
struct FileFacts {
    bool isFile = false;
    long long bytes = 0;
    // As dateCreated gives it; 0 where nothing is there.
    long long created = 0;
};
FileFacts factsOf(const std::string& path);

} // namespace TrackFileReader
