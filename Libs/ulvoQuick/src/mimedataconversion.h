#pragma once
// A drag's Qt MIME data as the map QML reads: "text/uri-list" as URLs,
// "semicolon-separated-list/..." as a list of its non-empty parts, anything
// else as bytes.

class QMimeData;
class QObject;
class ulvoMimeData;

ulvoMimeData* createMimeData(const QMimeData* mimeData, QObject* parent);
