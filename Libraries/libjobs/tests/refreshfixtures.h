#pragma once
// Audio files for the refresh tests, made by ffmpeg in the test's folder, with
// Serato markers and a cover written by Debian's python3-mutagen, and a real
// library beside them read back with SQLite.

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "testsupport/tempfolder.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace refreshfixtures
{

// Two seconds of a tone encoded by ffmpeg into `path` with the output
// arguments (format options, metadata).
void ffmpegFile(const QString& path, const QStringList& arguments);
// A 320 kbit/s stereo mp3 at 44.1 kHz with TBPM 127.6 and TKEY "Am".
QStringList taggedMp3Arguments();

struct SeratoCue {
    int index;
    int milliseconds;
    std::uint32_t rgb;
    std::string name;
};
struct SeratoLoop {
    int index;
    int startMilliseconds;
    int endMilliseconds;
    std::uint32_t rgb;
    std::string name;
};

// Adds a "Serato Markers2" object and, when `coverPng` is given, a front
// cover to the file's ID3v2 tag.
void addId3Extras(const QString& path, const std::vector<SeratoCue>& cues, const std::vector<SeratoLoop>& loops,
    const QString& coverPng = {});
// A PNG picture of one colour.
void writeCover(const QString& path, int side);

// The first column of the first row of `sql` on a library file ("NULL" for
// null, "" for no row).
std::string query(const std::string& file, const std::string& sql);
// The rows' first columns joined by ",".
std::string queryAll(const std::string& file, const std::string& sql);

// A library in `folder`/Library and its files in `folder`/Music.
class Library
{
public:
    explicit Library(const testsupport::TempFolder& folder);

    std::string folder() const { return m_folder; }
    std::string musicFile(const std::string& name) const { return m_folder + "/Music/" + name; }
    std::string metaData() const { return m_folder + "/Library/m.db"; }
    std::string performanceData() const { return m_folder + "/Library/p.db"; }

    // A stored bare track of the file (path, name and title only).
    std::shared_ptr<librarian::Track> add(const std::string& path);
    // The stored track read again.
    std::shared_ptr<librarian::Track> reload(const librarian::Track& track) const;
    // An integer category value of the stored track ("" when none).
    std::string integer(const librarian::Track& track, int category) const;
    std::string text(const librarian::Track& track, int category) const;
    std::string column(const librarian::Track& track, const std::string& column) const;

    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>();

private:
    std::string m_folder;
};

} // namespace refreshfixtures
