#pragma once
// The library browser's filter box: the search text and the filter criteria
// that the collections apply.

#include <QObject>

class FilterBoxController : public QObject
{
    Q_OBJECT

public:
    explicit FilterBoxController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
