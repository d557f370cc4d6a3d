#pragma once
// Runs the import of a Rekordbox collection as jobs and reports their
// progress to the interface; shared by reference count.

#include "ulvo/refcounted.h"

#include <QObject>

class RekordBoxImportJobController : public QObject, public ulvo::refcounted
{
    Q_OBJECT

public:
    explicit RekordBoxImportJobController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
