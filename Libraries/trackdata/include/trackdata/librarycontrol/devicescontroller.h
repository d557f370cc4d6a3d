#pragma once
// The drives view's controller as the library's track data sees it: which
// drives are being ejected, so that nothing new is written to them.

#include <QObject>
#include <QSet>
#include <QString>

#include <mutex>

class DevicesController : public QObject
{
    Q_OBJECT

public:
    explicit DevicesController(QObject* parent = nullptr);

    // Whether the drive that holds the path is being ejected.
    bool isDeviceBeingEjected(const QString& path) const;
    // Marks the drive at `drivePath` (any path on it) while its ejection runs.
    void setDeviceBeingEjected(const QString& drivePath, bool beingEjected);

private:
    mutable std::mutex m_mutex;
    // The drives' roots (ulvoUtils::path::getRootFromPath).
    QSet<QString> m_ejecting;
};
