#pragma once
// The controller of the list tree (playlists, crates, history and prepare
// lists) in the library browser; shared by reference count.

#include "ulvo/refcounted.h"

#include <QObject>

class ListsController : public QObject, public ulvo::refcounted
{
    Q_OBJECT

public:
    explicit ListsController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
