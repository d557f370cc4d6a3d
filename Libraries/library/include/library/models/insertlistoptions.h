#pragma once
// Where a list dropped on a list of the tree goes: before it, into it, or
// after it. Handed through the list views to the jobs that create and move
// lists; known to the interface by its numbers (an uncreatable QML type).

#include <QObject>

class InsertListOptions : public QObject
{
    Q_OBJECT

public:
    enum Option { Before = 0, Into = 1, After = 2 };
    Q_ENUM(Option)

    InsertListOptions() = delete;
};
