#pragma once
// The prepare list's controller: the tracks the DJ lines up to play next.

#include <QObject>

class PreparelistController : public QObject
{
    Q_OBJECT

public:
    explicit PreparelistController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
