#include "VantorApplication.h"

#include "jobs/analysis/analysisqueue.h"
#include "jobs/libraryaccess/asynchronouslibrarianrunner.h"

VantorApplication::VantorApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setQuitOnLastWindowClosed(true);
    AsynchronousLibrarianRunner::registerMetaTypes();
    AnalysisQueue::registerMetaTypes();
}

VantorApplication::~VantorApplication()
{
    AsynchronousLibrarianRunner::stopSavePool();
}
