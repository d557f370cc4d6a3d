#pragma once
// enginetool render --deck-library DIR: the computer's library in DIR (one
// that exists) is where the engine's decks take their tracks from, as in the
// program: the library's track data factory with its librarian controller,
// whose "Saving track data" jobs store a deck's edits. After the render the
// loaded tracks are stored as on quitting, and each deck's stored grid is
// read back from the library's files by a second library over the folder,
// as the next start of the program would read it.

#include "library/track/itrackdatafactory.h"
#include "ulvo/refcounted.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <utility>

class JobController;
class LibrarianController;
class LibrarianTrackDataFactory;
class StateMap;
class ulvoFileFormats;
namespace librarian
{
class Librarian;
}

namespace enginetool
{

class DeckLibrary
{
public:
    DeckLibrary(const QString& folder, std::shared_ptr<ulvoFileFormats> formats);
    ~DeckLibrary();
    DeckLibrary(const DeckLibrary&) = delete;
    DeckLibrary& operator=(const DeckLibrary&) = delete;

    // False with the reason when the folder holds no library or it cannot
    // be opened (the library's own messages went to standard error).
    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    // What the engine loads its decks' tracks through, made at the first
    // call with the preferences' tempo range, as the program makes it.
    ulvo::refptr<ITrackDataFactory> trackData(std::pair<double, double> tempoRange);

    // Stores every loaded track's data in the program's order on quitting:
    // the jobs and edits queued before run first, then the loaded tracks
    // are saved, the controller's exit is prepared and its edits waited
    // for. False when a save or a job failed.
    [[nodiscard]] bool storeLoadedTracks();
    // The grid the library's files hold for the track of `path`, read by a
    // library of its own: {meanTempo, valid, anchored, anchors}; an "error"
    // text instead when there is none.
    QJsonObject storedGrid(const QString& path) const;

private:
    const QString m_folder;
    const std::shared_ptr<ulvoFileFormats> m_formats;
    QString m_error;
    std::shared_ptr<librarian::Librarian> m_librarian;
    ulvo::refptr<StateMap> m_jobMap;
    ulvo::refptr<JobController> m_jobs;
    ulvo::refptr<LibrarianController> m_controller;
    ulvo::refptr<LibrarianTrackDataFactory> m_factory;
    bool m_stored = false;
};

} // namespace enginetool
