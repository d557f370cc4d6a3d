#pragma once
// Where a moved or imported list goes relative to the list it is dropped on:
// before it, into it, or after it; handed through to the list copier. An
// uncreatable type of the interface, so that it can name the values.

#include <QObject>

class InsertListOptions : public QObject
{
    Q_OBJECT

public:
    enum Option {
        Before = 0,
        Into = 1,
        After = 2,
    };
    Q_ENUM(Option)

    InsertListOptions() = delete;
};
