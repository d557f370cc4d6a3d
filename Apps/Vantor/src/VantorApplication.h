#pragma once

#include <QApplication>

// The program's application object; quits when its last window closes.
class VantorApplication : public QApplication
{
    Q_OBJECT
public:
    VantorApplication(int& argc, char** argv);
};
