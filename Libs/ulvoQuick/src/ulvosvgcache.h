#pragma once
// The engine's cache of drawn SVG shapes; it holds only its folder yet, as no
// SVG item fills it. Reference-counted, so its last release hands
// it to the deletion service.

#include "ulvo/refcounted.h"

#include <QObject>
#include <QString>

class ulvoSvgCache : public QObject, public ulvo::refcounted
{
    Q_OBJECT

public:
    ulvoSvgCache();

    void setCacheFolder(const QString& folder) { m_cacheFolder = folder; }
    QString cacheFolder() const { return m_cacheFolder; }
    // Writes what the cache holds into its folder (nothing yet).
    void writeCache() { }

private:
    QString m_cacheFolder;
};
