#pragma once
// Where a moved or imported list goes relative to the list it is dropped on:
// before it, into it, or after it. A gadget so the interface can name the
// values.

#include <QObject>

class InsertListOptions
{
    Q_GADGET

public:
    enum Option { Before = 0, Into = 1, After = 2 };
    Q_ENUM(Option)
};
