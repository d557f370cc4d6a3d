#pragma once
// Switches the library browser from one device to another. On a job thread
// it lets the library saves already started or queued run to their end,
// waits until the asynchronous library reads are done, stops the jobs that
// still use a drive ("Waiting ..."), empties the browser's collections and
// then asks the librarian controller to switch ("Switching"). Enqueued as a
// blocking job, so no other job starts meanwhile.
//
// Ends Success when the librarian controller switched, Aborted (without
// switching) on an abort request, Failed when nothing was switched: the
// controller or its devices controller is gone, or the controller refused.

#include "jobs/framework/job.h"

#include "ulvo/refcounted.h"

#include <QString>

#include <chrono>

class LibrarianController;

class ChangeCurrentDeviceJob : public Job
{
public:
    // How often the jobs on a drive are asked again to abort while they run.
    static constexpr std::chrono::milliseconds kAbortRequestInterval { 1000 };
    // How often the waits look at the abort flag and at what they wait for.
    static constexpr std::chrono::milliseconds kPollInterval { 20 };

    ChangeCurrentDeviceJob(
        QString currentDevicePath, QString newDevicePath, ulvo::weakptr<LibrarianController> librarianController);

    const QString& currentDevicePath() const { return m_currentDevicePath; }
    const QString& newDevicePath() const { return m_newDevicePath; }

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    // Waits until the pools have run what they hold; false on an abort.
    bool waitForLibraryPools(const ThreadWeaver::JobPointer& self) const;
    // Stops the jobs that use the drive being left (or every drive); false
    // on an abort or without a devices controller.
    bool stopJobsOnDrive(const ThreadWeaver::JobPointer& self, LibrarianController& controller) const;

    const QString m_currentDevicePath;
    const QString m_newDevicePath;
    const ulvo::weakptr<LibrarianController> m_librarianController;
};
