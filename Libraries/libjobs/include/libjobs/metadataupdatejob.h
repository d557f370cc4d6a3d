#pragma once
// Writes one edited field: into the tags of a file (the file browser) or into
// a track record of the library (the collection view). Fails with a message
// for the user ("Metadata update").

#include "jobs/framework/job.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <variant>

class ulvoFileFactory;

namespace librarian
{
class Librarian;
class Track;
} // namespace librarian

class MetaDataUpdateJob : public Job
{
public:
    // A file path, or a track's universal id.
    using Target = std::variant<QString, long long>;

    // Track fields by the collection model's role numbers.
    enum TrackField : int {
        Song = 257,
        Artist = 258,
        Album = 259,
        Key = 261,
        Rating = 262,
        Comment = 263,
        TrackNumber = 266,
        Genre = 267,
        Year = 268,
        Label = 269,
        Composer = 270,
        Remixer = 271,
        FileBytes = 291,
    };

    // For a file target `field` is the tag writer's field number (1 to 16),
    // for a track target one of TrackField.
    MetaDataUpdateJob(std::shared_ptr<ulvoFileFactory> fileFactory, std::shared_ptr<librarian::Librarian> librarian,
        Target target, int field, QVariant value);

    // Sets the field of the track from the value; false for a field not in
    // TrackField or a value that does not convert to the field's kind.
    static bool setTrackField(librarian::Track& track, int field, const QVariant& value);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    void updateFile(const QString& path);
    // The track branch: 0 or the library's error code (1 when the track or
    // the value is wrong, 2 when another program's writer lock refused the
    // save and the window was told).
    unsigned int updateTrack(long long universalId);

    std::shared_ptr<ulvoFileFactory> m_fileFactory;
    std::shared_ptr<librarian::Librarian> m_librarian;
    Target m_target;
    int m_field;
    QVariant m_value;
};
