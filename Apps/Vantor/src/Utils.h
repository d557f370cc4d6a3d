#pragma once
// Small helpers of the shell, the QML script root and the interface's
// localisation: the application's folders, step-by-step shortening of labels
// and copying one property's state to another path.

#include <QString>

#include <string>

class StateMap;

class Utils
{
public:
    Utils() = delete;

    // The folder `name` next to the program when it has one, else the one
    // of an installed program, "<prefix>/share/solvane/<name>" (the prefix
    // being the program folder's parent), whether it exists or not.
    static QString getDir(const QString& name);

    // `text` shortened by one step. The caller starts with a level below 1
    // and calls again with the same level while it wants a shorter text: the
    // steps are simplifying white space, joining words in camel case,
    // dropping the last vowel, then dropping the middle character. From
    // level 4 on the text comes back unchanged.
    static QString abbreviateMore(const QString& text, int& level);

    // Copies the state of the property at `fromPath` to the property at
    // `toPath` (created when missing). False, and nothing created, when
    // `fromPath` holds no property.
    static bool cloneState(StateMap* map, const std::string& fromPath, const std::string& toPath);
};

// The desktop program has no separate meter state map.
StateMap* meterStateMap();
