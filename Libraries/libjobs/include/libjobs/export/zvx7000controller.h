#pragma once
// The conversion of a drive to the older controller's drive layout, as the
// interface drives it.

#include <QObject>

class Zvx7000Controller : public QObject
{
    Q_OBJECT

public:
    explicit Zvx7000Controller(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
