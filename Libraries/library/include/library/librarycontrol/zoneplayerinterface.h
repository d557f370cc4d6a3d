#pragma once
// The zone player as the library services see it: which file it plays, so a
// drive that goes away can take it from the player first. The engine's zone
// player implements it; the librarian controller is handed one.

#include <QObject>
#include <QString>

class ZonePlayerInterface : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The file path of the track that plays (empty when none). Any thread.
    virtual QString currentTrackPath() const = 0;
    // Gives the zone player an empty collection, so it plays nothing from the
    // previous one. Any thread.
    virtual void setEmptyCollection() = 0;
};
