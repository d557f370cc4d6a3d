#pragma once
// The rules by which the script root's file dialogs turn a chosen name into
// the value written to a property and into the next starting folder.

#include <QString>

namespace scriptroot
{

// The filter a save dialog shows for `filter`: unchanged when empty or when it
// holds a "*", else "*" and the filter from its last "." on.
QString saveDialogFilter(const QString& filter);

// The extension a save dialog adds for `filter`: from its last "." to its
// end; empty when it has no ".".
QString filterExtension(const QString& filter);

struct DialogMode {
    bool save = false;
    bool directory = false;
};

// The value for the property: the chosen folder in directory mode; in save
// mode with a filter, `result` with the filter's extension added unless it
// already ends with it (any letter case); otherwise `result`. With
// `fileNameOnly`, only its last path element.
QString dialogValue(const QString& result, DialogMode mode, const QString& filter, bool fileNameOnly);

// The folder the next dialog starts in: the chosen folder itself in directory
// mode, else the folder that holds the chosen file (absolute).
QString nextDialogFolder(const QString& result, DialogMode mode);

} // namespace scriptroot
