#include "VantorApplication.h"

VantorApplication::VantorApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setQuitOnLastWindowClosed(true);
}
