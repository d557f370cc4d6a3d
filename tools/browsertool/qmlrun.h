#pragma once
// Runs one QML file in an engine of its own over the browser's tree, as the
// interface would see it: the library controller as "librarianController"
// and the browser's context properties (mime types, focus areas, deck set
// file extensions). Its console messages go to standard output, a line
// each. For browsertool's qml.

#include <QString>

class QObject;

struct QmlRun {
    bool ok = false;
    // The file's errors, or why it did not end.
    QString error;
};

// Until the file calls Qt.quit() or `limitMs` passed (then the run is over
// without failing: a file need not quit).
QmlRun runQmlFile(const QString& file, int limitMs, QObject* librarianController);
