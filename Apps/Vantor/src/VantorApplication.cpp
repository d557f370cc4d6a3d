#include "VantorApplication.h"

#include "jobs/libraryaccess/asynchronouslibrarianrunner.h"
#include "jobs/models/modeltypes.h"

VantorApplication::VantorApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setQuitOnLastWindowClosed(true);
    AsynchronousLibrarianRunner::registerMetaTypes();
    // Before anything reads the settings store, which holds column sortings.
    registerModelMetaTypes();
    registerModelQmlTypes();
}

VantorApplication::~VantorApplication()
{
    AsynchronousLibrarianRunner::stopSavePool();
}
