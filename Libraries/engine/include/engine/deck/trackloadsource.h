#pragma once
// What asked for a track to be loaded onto a deck.

#include <QObject>

class TrackLoadSource : public QObject
{
    Q_OBJECT

public:
    enum SourceType {
        DeckControl = 1,
        AutoPlay = 2,
        InstantDouble = 3,
        Manual = 4,
    };
    Q_ENUM(SourceType)

    TrackLoadSource() = delete;
};
