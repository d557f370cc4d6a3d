#pragma once
// A WAV file analysed as the program analyses a library track: added to a
// library of its own (real library files in a temporary folder), analysed
// there by the analyser processes, its results saved by the library's save
// jobs; then the track data read back from a library opened anew on those
// files, as a deck loading the track would find it. The folder and the
// library live as long as this object.

#include "library/track/itrackdata.h"

#include "ulvo/refcounted.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "library/librarycontrol/librariancontroller.h"

namespace librarian
{
class Librarian;
}

class LibraryAnalysis
{
public:
    LibraryAnalysis();
    ~LibraryAnalysis();
    LibraryAnalysis(const LibraryAnalysis&) = delete;
    LibraryAnalysis& operator=(const LibraryAnalysis&) = delete;

    // Analyses the file and reads its track data back; false with error().
    [[nodiscard]] bool analyse(const QString& path);

    // The track data read back (null before a successful analyse()).
    ulvo::refptr<ITrackData> trackData() const { return m_trackData; }
    // The read-back track data with only its first `entries` overview
    // entries (a complete overview of that many), the rest the same; the
    // read-back one itself when it holds no more than that.
    ulvo::refptr<ITrackData> withOverviewEntries(std::size_t entries) const;
    // The analysed tempo, as the library stored its grid.
    double bpm() const;
    const QString& error() const { return m_error; }

private:
    // The library over the folder, opened anew each time; false with error().
    [[nodiscard]] bool open();

    struct SaveJobs;

    QTemporaryDir m_folder;
    // Before the library, which hands its saves to these jobs.
    std::unique_ptr<SaveJobs> m_jobs;
    std::shared_ptr<librarian::Librarian> m_librarian;
    ulvo::refptr<LibrarianController> m_controller;
    ulvo::refptr<ITrackData> m_trackData;
    QString m_path;
    QString m_error;
};
