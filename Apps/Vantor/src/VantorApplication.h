#pragma once

#include <QApplication>

// The program's application object; quits when its last window closes. When
// it ends, the library writes still queued in the background reach the disk.
class VantorApplication : public QApplication
{
    Q_OBJECT
public:
    VantorApplication(int& argc, char** argv);
    ~VantorApplication() override;
};
