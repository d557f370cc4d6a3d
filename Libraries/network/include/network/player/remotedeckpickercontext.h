#pragma once
// Why the interface asks the user to pick a deck of a player on the network.

#include <QObject>

class RemoteDeckPickerContext : public QObject
{
    Q_OBJECT

public:
    enum Context {
        InstantDouble = 1,
        KeySync = 2,
    };
    Q_ENUM(Context)

    RemoteDeckPickerContext() = delete;
};
