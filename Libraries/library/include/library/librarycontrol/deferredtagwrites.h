#pragma once
// Tag edits of files that were in use when they were made (a deck plays the
// file, and the tag writer needs it alone): kept until the file is free. A
// later value for the same file and field replaces the kept one, so the tag
// ends with the last edit. With a journal every change of what is kept goes
// to it at once, so that a crash loses none: the edits it held are kept again
// without a value, which the writer takes from the library. The journal is
// changed over what is on disk (KeptTagJournal::update): another program
// keeping edits in it beside this one keeps them. Any thread.

#include "library/librarycontrol/kepttagjournal.h"

#include <QString>
#include <QVariant>

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class DeferredTagWrites
{
public:
    // Written: the tag holds it; InUse: kept for a later try (the file is
    // in use, or its drive is being ejected or away); Failed: it could not
    // be written; Gone: the track or its file is no more.
    enum class Outcome { Written, InUse, Failed, Gone };
    // Writes one field (a MetaData::MetaDataField) into a file's tags; an
    // invalid value asks for the library's value of the file's track.
    using Writer = std::function<Outcome(const QString& path, int field, const QVariant& value)>;
    // A kept edit whose write failed for another reason than the file in use.
    struct Failure {
        QString path;
        int field = 0;
        QVariant value; // invalid for an edit the journal brought back
    };

    explicit DeferredTagWrites(Writer writer);

    // Keeps the edits `file` holds, and stores every change of what is kept
    // in it from now on. A damaged journal keeps nothing and is set aside
    // (FILE.damaged); false then, with the reason in `problem`.
    bool attachJournal(const QString& file, QString& problem);
    void keep(const QString& path, int field, const QVariant& value);
    // Writes every kept edit once; those whose file is still in use stay
    // kept. An edit kept anew while its write ran stays too. Answers the
    // failed ones (no longer kept).
    std::vector<Failure> writeKept();
    std::size_t count() const;

private:
    using Key = std::pair<QString, int>;

    // Under m_mutex.
    void storeJournal();

    const Writer m_writer;
    mutable std::mutex m_mutex;
    std::map<Key, QVariant> m_kept;
    // Written or dropped since the journal last took a change: taken off it
    // at its next change.
    std::set<Key> m_done;
    QString m_journal;
};
