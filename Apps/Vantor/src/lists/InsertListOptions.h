#pragma once
// Where a copied list goes relative to the list it is dropped on; the
// option is handed through to the list copier.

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
