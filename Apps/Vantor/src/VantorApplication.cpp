#include "VantorApplication.h"

#include "jobs/libraryaccess/asynchronouslibrarianrunner.h"

VantorApplication::VantorApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setQuitOnLastWindowClosed(true);
    AsynchronousLibrarianRunner::registerMetaTypes();
}

VantorApplication::~VantorApplication()
{
    AsynchronousLibrarianRunner::stopSavePool();
}
