#pragma once
// Start of crash reporting: right after the configuration is loaded the
// shell installs the crash handler (reports are written locally, see
// CrashSignalHandler.h) and sends the reports of earlier runs when the user
// agreed (CrashReportUploader.h).

#include "crash/CrashReportUploader.h"

#include <QPointer>
#include <QString>

class StateMap;

namespace ulvoCrashHandler
{

// What the start reads from the application's identity and configuration.
struct CrashHandlerInputs {
    QString project; // "CrashReportUploadingProjectUrl"
    QString uploadUrl; // null when the configuration has none for the project
    QString databasePath; // "<user data folder>/CrashReportDB/"
    QString logPath; // "<database>crashpadout.log" with "/CrashHandling/RedirectLogOutput", else empty
    bool uploadsEnabled = true; // "/CrashHandling/AutoUpload"
    bool limitRate = false; // "/CrashHandling/LimitRate"
    QString release; // "CrashReportRelease"
    bool retryOnStartup = true; // "/CrashHandling/RetryFailedUploadOnStartup"
};

CrashHandlerInputs gatherCrashHandlerInputs(StateMap* map);

// Gathers the inputs and starts the handler when an upload address is
// configured; logs "Start crash handler: true|false". False when none was started.
bool initCrashHandler(StateMap* map);

// Opens the report database, sets its uploads switch, installs the handler
// (a report per crash in "<database>/pending/") and starts sending the
// reports of earlier runs. False, with a warning, when the database or the
// handler cannot be set up; the program then runs without crash reporting.
bool startCrashHandler(const QString& databasePath, bool uploadsEnabled, bool limitRate, const QString& uploadUrl,
    const QString& release, const QString& logPath, bool retryOnStartup);

// The sender started by the last successful start (null when none).
CrashReportUploader* uploader();

} // namespace ulvoCrashHandler
