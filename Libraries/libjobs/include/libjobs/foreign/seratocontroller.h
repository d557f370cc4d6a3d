#pragma once
// The library browser's view of the Serato library and its import.

#include <QObject>

class SeratoController : public QObject
{
    Q_OBJECT

public:
    explicit SeratoController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
