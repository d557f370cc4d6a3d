#pragma once
// The zone player: a second, independent player that plays tracks from the
// library to its own output (QML "ZoneOutController").

#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>

class DirectAccessSource;

// What a load of the zone player gave: whether a track was loaded, its path
// and its decoded audio.
struct ZonePlayerControllerLoadResult {
    bool loaded = false;
    QString path;
    std::shared_ptr<DirectAccessSource> source;
};

class ZonePlayerController : public QObject
{
    Q_OBJECT

public:
    explicit ZonePlayerController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};

Q_DECLARE_METATYPE(ZonePlayerControllerLoadResult)
