#pragma once
// Rules for the addresses the program sends data to (crash reports, usage
// statistics): encrypted, unless the server runs on this machine.

#include <QString>
#include <QUrl>

namespace SecureEndpoint
{

// An https URL with a host, or an http URL whose host is a loopback address
// ("localhost", 127.0.0.0/8, ::1).
bool isAllowed(const QUrl& url);

// The URL as logs may show it: without user info, query (where access keys
// travel) and fragment.
QString forLog(const QUrl& url);
QString forLog(const QString& url);

} // namespace SecureEndpoint
