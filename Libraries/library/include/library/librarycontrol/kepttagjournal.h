#pragma once
// The file that keeps tag edits still owed to files in use across a crash:
// which file and which field. The value is not kept: the tag takes
// the library's value when it is written, so a later edit always wins.
//
// JSON: {"keptTagEdits": 1, "edits": [{"path": "/abs/file.mp3", "field": 2},
// ...]}. A reader takes at most
// kMostBytes and kMostEdits; anything else is refused whole, with why.
//
// Two programs may keep edits in one journal at once (a second instance on
// the same user folder): each changes it under the journal's lock
// (FILE.lock, waited for at most kLockWait), over what is on disk, so
// neither drops what the other owes.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

namespace KeptTagJournal
{

constexpr qint64 kMostBytes = 1 << 20;
constexpr std::size_t kMostEdits = 4096;
constexpr int kLockWaitMs = 2000;

struct Edit {
    QString path;
    int field = 0; // a MetaData::MetaDataField the tags hold
    bool operator==(const Edit& other) const { return path == other.path && field == other.field; }
};

struct Read {
    std::vector<Edit> edits;
    QString problem; // empty when the bytes were whole
};

Read parse(const QByteArray& bytes);
QByteArray serialize(const std::vector<Edit>& edits);

// The file's edits; none (and no problem) when it does not exist.
Read load(const QString& file);
// Replaces the file whole (a temporary file renamed over it once synced), or
// removes it when nothing is owed. False when the drive refused, or when no
// reader would take the edits (more than the limits): the file stays as it was.
bool store(const QString& file, const std::vector<Edit>& edits);
// Under the journal's lock: the file's edits less `done`, with `owed` added,
// stored as store() does; what another program owes stays. A journal on disk
// that is damaged is set aside (FILE.damaged) and `owed` stored alone. False
// with `problem` when the lock stayed held or the drive refused: the file
// stays as it was.
bool update(const QString& file, const std::vector<Edit>& owed, const std::vector<Edit>& done, QString& problem);

} // namespace KeptTagJournal
