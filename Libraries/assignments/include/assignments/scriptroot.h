#pragma once
// "Vantor": the one service object of a device's mapping engine, living on
// the device's MIDI thread. Scripts reach the state tree (cached property
// wrappers, device properties), the file system (text read and write, CRC-32,
// a file slice packed into 7-bit MIDI data, folder listings), the decks'
// playback positions and the application's quit only through it.
//
// Paths from scripts are used as the script gave them: opening files is what
// this object is for. Reads are bounded (kMaxReadBytes), writes go through a
// save file, and a recursive listing never leaves the listed folder through
// a symbolic link.

#include "state/statemap.h"

#include "ulvo/checksums.h"
#include "ulvo/quitreasons.h"
#include "ulvo/refcounted.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVector3D>

#include <cstdint>

class Property;
class QObjProperty;
class QThreadAwareProperty;

namespace ulvoAssignments
{
namespace Midi
{

class DeviceAdapter;

class ScriptRoot : public QObject
{
    Q_OBJECT
public:
    // The most bytes readFromFile returns; a larger file gives its beginning.
    static constexpr qint64 kMaxReadBytes = 16 * 1024 * 1024;
    static constexpr int kCrcBlockBytes = 4096;
    // Bytes of one 7-bit packing unit: 49 bytes are 56 groups of 7 bits.
    static constexpr int kPackUnitBytes = 49;

    // `adapter` is asked for device properties and may be null; a script's
    // quit goes through `quit`, the client's quit switch (none: at once).
    ScriptRoot(StateMap* map, DeviceAdapter* adapter, QString devicePath, ulvo::refptr<Property> quit = {},
        QObject* parent = nullptr);
    ~ScriptRoot() override;

    // The wrapper of a given property, cached (the same object every time).
    QThreadAwareProperty* getThreadAwareProperty(Property* property);
    // The listing itself (see entryList); a folder that does not exist
    // gives the empty list.
    QStringList entryList(const QString& path, const QStringList& nameFilters, bool recursive) const;

    // The process-wide exit code that scripts set.
    static int processExitCode();

public slots:
    // UTF-8 through a save file; false when it could not be written.
    bool writeToFile(const QString& filename, const QString& content);
    // The file as UTF-8 up to its first NUL; "Couldn't find <name>" when
    // it cannot be opened.
    QString readFromFile(const QString& fileName);
    void setDeviceSerialNumber(const QString& serial);
    // zlib's CRC-32 of the file, read in blocks of 4096 bytes; 0 when it
    // cannot be opened.
    quint32 getCrcFromFile(const QString& fileName);
    bool fileExists(const QString& fileName) const;
    int fileSize(const QString& fileName) const;
    // `length` bytes from `position` as 7-bit groups in hexadecimal text
    // ("7f 01 00 "); "" for a length that is not a multiple of 49.
    QString get7BitDataFromFile(const QString& fileName, qint64 position, qint64 length);
    void setExitCode(int exitCode);
    int exitCode() const;
    // Queued to the main thread: records the reason and quits, at once when
    // forced or without the quit switch, else through that switch.
    void quit(int reason, bool force);
    void quit(int reason);
    void quit();
    // The cached wrapper of an existing property; null for a path without
    // a leading "/" or naming no property (nothing is created).
    QThreadAwareProperty* getProperty(const QString& path);
    // The device property ".../Custom/<name>" of the state type.
    QThreadAwareProperty* createProperty(const QString& name, int type);
    QObjProperty* getThreadUnawareProperty(const QString& path);
    QVector3D colorToVector(const QColor& color) const;
    // Absolute paths: a "qrc:" URL lists the resources, "vfs:" the packed
    // file system, any other URL its local path and a text without a scheme
    // the path itself.
    QStringList entryList(const QUrl& url, const QStringList& nameFilters, bool recursive) const;
    QObject* createPositionItem(const QString& path);
    void destroyPositionItem(QObject* positionItem);

private:
    ulvo::refptr<Property> existingProperty(const QString& path) const;
    void listInto(const QString& folder, const QString& root, const QStringList& nameFilters, bool recursive,
        QStringList& out) const;

    const ulvo::refptr<StateMap> m_map;
    DeviceAdapter* const m_adapter;
    const QString m_devicePath;
    const ulvo::refptr<Property> m_quit;
    QHash<Property*, ulvo::refptr<QObjProperty>> m_threadUnaware;
    QHash<Property*, ulvo::refptr<QThreadAwareProperty>> m_threadAware;
    ulvoUtils::KestromCRC m_crc;
};

// The 7-bit packing of get7BitDataFromFile over bytes already read.
QString packSevenBit(const QByteArray& bytes);

} // namespace Midi
} // namespace ulvoAssignments
