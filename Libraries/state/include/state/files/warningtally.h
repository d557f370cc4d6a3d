#pragma once
// Keeps a bad file from filling the log: of each kind of warning about one
// file only the first is logged in full, the others are counted, and one line
// per kind sums them up when the file is done.

#include "state/files/regularfile.h"

#include <QString>

#include <utility>
#include <vector>

class WarningTally
{
public:
    // True for the first warning of `kind` (the caller logs that one); later
    // ones are only counted. `kind` is a text that lives as long as the tally
    // (a literal) and says what happened, such as "invalid child names were refused".
    bool first(const char* kind);

    // One line per kind seen more than once: "<source>: <kind> <n> times in
    // all (only the first is shown)". Then starts over.
    void summarise(RegularFile::Category log, const QString& source);

    // Forgets every count without a word (when logging cannot be afforded).
    void discard() noexcept { m_counts.clear(); }

    bool empty() const { return m_counts.empty(); }

private:
    std::vector<std::pair<const char*, int>> m_counts;
};
