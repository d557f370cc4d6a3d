#pragma once
// What one update of the peers' drives tells: the paths of the peers' hosts
// ("net://<peer id>", in the order the service knows them) and, per host
// path, the folders the host offers. Copied whole through queued calls
// (meta-type "NfsDeviceInformation").

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

class NfsDeviceInformation
{
public:
    using HostDirectories = QMap<QString, QStringList>;

    NfsDeviceInformation() = default;
    NfsDeviceInformation(QStringList knownHostPaths, HostDirectories hostDirectories)
        : m_knownHostPaths(std::move(knownHostPaths))
        , m_hostDirectories(std::move(hostDirectories))
    {
    }

    const QStringList& getKnownHostPaths() const { return m_knownHostPaths; }
    const HostDirectories& getHostDirectories() const { return m_hostDirectories; }

    // Registers the meta-type (once is enough; any thread).
    static void registerMetaType();

private:
    QStringList m_knownHostPaths;
    HostDirectories m_hostDirectories;
};

Q_DECLARE_METATYPE(NfsDeviceInformation)
