#include "VantorApplication.h"

#include "jobs/analysis/analysisqueue.h"
#include "jobs/libraryaccess/asynchronouslibrarianrunner.h"
#include "jobs/models/modeltypes.h"

VantorApplication::VantorApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setQuitOnLastWindowClosed(true);
    AsynchronousLibrarianRunner::registerMetaTypes();
    AnalysisQueue::registerMetaTypes();
    // Before anything reads the settings store, which holds column sortings.
    registerModelMetaTypes();
    registerModelQmlTypes();
}

VantorApplication::~VantorApplication()
{
    AsynchronousLibrarianRunner::stopSavePool();
}
