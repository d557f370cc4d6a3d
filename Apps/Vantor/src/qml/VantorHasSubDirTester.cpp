#include "VantorHasSubDirTester.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"

VantorHasSubDirTester::VantorHasSubDirTester(QObject* parent)
    : QObject(parent)
{
}

VantorHasSubDirTester::~VantorHasSubDirTester()
{
    m_pendingCheck.cancel();
}

void VantorHasSubDirTester::setPath(QString path)
{
    if (path == m_path)
        return;
    m_pendingCheck.cancel();
    m_path = path;
    if (!m_path.isEmpty()) {
        // Optimistic until the check has looked: the folder is shown as
        // expandable at once.
        setHasSubDir(true);
        m_pendingCheck = AsynchronousLibrarianRunner::hasSubdirectories(
            m_path, { this, &VantorHasSubDirTester::onSubDirCheckDone });
    } else {
        setHasSubDir(false);
    }
    emit pathChanged(m_path);
}

void VantorHasSubDirTester::setHasSubDir(bool hasSubDir)
{
    if (hasSubDir == m_hasSubDir)
        return;
    m_hasSubDir = hasSubDir;
    emit hasSubDirChanged(m_hasSubDir);
}

void VantorHasSubDirTester::onSubDirCheckDone(VantorHasSubDirTester::Result result)
{
    // A late answer for a folder no longer shown changes nothing.
    if (result.first != m_path)
        return;
    setHasSubDir(result.second);
}
