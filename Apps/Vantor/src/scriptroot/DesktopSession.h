#pragma once
// Requests to the desktop session over D-Bus: showing an item in the file
// manager, and switching the computer off through the login manager. Only
// the path travels, as a D-Bus argument; no script or shell text is built.

#include <QDBusConnection>
#include <QString>

namespace scriptroot
{

class DesktopSession
{
public:
    static constexpr int kCallTimeoutMs = 25000;

    // Asks the file manager on `sessionBus` to show `path` selected
    // (org.freedesktop.FileManager1.ShowItems); when none answers, opens the
    // folder that holds it (the folder itself for a folder) with the
    // desktop's URL handler. Nothing for a path that does not exist. True when
    // the file manager took the request.
    static bool revealPath(const QString& path, const QDBusConnection& sessionBus = QDBusConnection::sessionBus());

    // Asks the login manager on `systemBus` to power the computer off
    // (org.freedesktop.login1.Manager.PowerOff, interactive, so that it may
    // ask for authorisation). False with a logged warning when it refuses.
    static bool powerOff(const QDBusConnection& systemBus = QDBusConnection::systemBus());
};

} // namespace scriptroot
