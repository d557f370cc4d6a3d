#pragma once
// The controller of the file browser, which shows the folders and files of
// the drives.

#include <QObject>

class FileBrowserController : public QObject
{
    Q_OBJECT

public:
    explicit FileBrowserController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
