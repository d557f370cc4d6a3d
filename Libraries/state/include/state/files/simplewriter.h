#pragma once
// Writes the values of a state-map subtree as plain text: one line per
// property that has a translator, "<path>\t<text>\n", in the order of a
// depth-first walk of the child lists. Values that carry access keys are
// written masked. There is no reader.

#include <QString>

class QTextStream;
class StateMap;

class SimpleWriter
{
public:
    SimpleWriter() = delete;

    // Dumps into memory, then saves like a state file (RegularFile::save).
    // False, and the old file kept, when the dump or the save fails.
    static bool save(const QString& fileName, StateMap* map, const QString& path);
    // `path` ends with a slash. False for a children property that is not a
    // child list; the lines written so far stay.
    static bool dump(QTextStream* out, StateMap* map, const QString& path);
};
