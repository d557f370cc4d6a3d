#pragma once
// The journal of the drive conversion's moves: before a packed file is
// moved into the older controller's music folder, the move (the track's id,
// where the file is, where it goes) is appended to
// "KESTROMDJ2/qbeWork.moves" and written out to the drive. Once the drive's
// library names every moved file at its new place (or every file went back),
// the journal goes. A run that finds one was cut short between a move and
// the library's update: each move whose file the library still names at its
// old place is undone, so the drive and its library agree again and the run
// converts those tracks afresh.
//
// The file comes from a drive anyone may have written: it is read bounded,
// a line that is not whole (a kill while it was appended) is passed over,
// and a move is undone only from below the music folder into the packed
// music folder, within the drive's rule (legacy/drivetargets.h).

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace Legacy
{
class DriveTargets;
} // namespace Legacy

namespace zvxconvert
{

class MoveJournal
{
public:
    struct Entry {
        long long trackId = 0;
        QString from;
        QString to;
    };

    // `musicFolder` and `packedFolder`: the older controller's music folder
    // and the drive library's packed music folder, both ending with "/".
    MoveJournal(const Legacy::DriveTargets& targets, QString musicFolder, QString packedFolder);

    QString path() const;

    // Appends one move and writes it out; false with `why` when it could not
    // be (the move must then not be made).
    [[nodiscard]] bool record(const Entry& entry, QString& why);
    // The journal is no longer needed; false with `why` when it stays.
    [[nodiscard]] bool clear(QString& why);

    // What a run cut short left: the moves to undo are those for which
    // `namedAtOldPlace` holds. The number undone; false with `why` when one
    // could not be undone (the journal then stays for the next run).
    [[nodiscard]] bool recover(const std::function<bool(const Entry&)>& namedAtOldPlace, int& undone, QString& why);

    // The entries of the journal on the drive (bounded; lines not whole are passed over).
    std::vector<Entry> read() const;
    // The entries of a journal's bytes: whole lines of three fields only.
    static std::vector<Entry> parse(const QByteArray& bytes);

private:
    bool isUndoable(const Entry& entry) const;

    const Legacy::DriveTargets& m_targets;
    const QString m_musicFolder;
    const QString m_packedFolder;
    int m_fd = -1;
};

} // namespace zvxconvert
