#pragma once
// The known-devices list: an XML document of the hardware units the program
// knows (identifiers, display name, interface classes with their properties,
// general information) and the identity-request messages to send to MIDI
// ports. Read once; a missing, unreadable, oversized or malformed file leaves
// both lists empty (logged as warnings of "ulvo.deviceidentifier"), so the
// program then runs without known units.
//
// Also the small name service that turns platform device names into display
// names (realName) and back (oldName).
//
// Used from one thread at a time.

#include "devices/ulvoidentifieddevice.h"

#include "ulvo/refcounted.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ulvoDeviceManager;

// One known unit.
class ulvoDeviceDescription : public ulvo::refcounted
{
public:
    enum ClassKind : int { kOther = 0, kMidi = 1, kAudio = 2, kAsio = 4 };
    enum ConnectionType : int { kNone = 0, kUsb = 1, kFireWire = 2, kPci = 3 };

    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
    std::uint32_t classMask = 0;
    int connectionType = kNone;
    std::string realName;
    bool hasMidiKeyboard = false;
    ulvoIdentifiedDevice::PropertyMap info;
    ulvoIdentifiedDevice::ClassMap classes;
};

// "macOSXDriverNamePattern" of the description's audio class, else empty.
std::string get_macOSX_driver_name_pattern(const ulvo::refptr<ulvoDeviceDescription>& description);

class ulvoKnownDevices
{
public:
    // Bounds on what is read: larger or deeper documents, and documents
    // with a document type declaration, are refused whole.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
    static constexpr int kMaxDepth = 32;
    static constexpr int kMaxElements = 100000;

    // `manager` answers the port descriptions realName asks for (may be null).
    explicit ulvoKnownDevices(const ulvoDeviceManager* manager = nullptr);

    // Reads the file at `path`. A "vfs:" path is read from the packed file
    // system, and opens as a missing file while none serves such names.
    void parseKnownDevices(const QString& path);
    // Reads a document held in memory; `path` only names it in messages.
    void parseContent(const QByteArray& content, const QString& path);

    std::vector<std::string> idRequestList() const { return m_requests; }
    const std::vector<ulvo::refptr<ulvoDeviceDescription>>& descriptions() const { return m_descriptions; }
    // The descriptions with the midi class bit, in file order.
    std::vector<ulvo::refptr<ulvoDeviceDescription>> knownMidiDeviceDescription() const;

    // The display name of a platform device name, recorded in the name map.
    std::string realName(const std::string& name);
    // The source name recorded for a display name, else `name` itself.
    std::string oldName(const std::string& name) const;
    // The display name of the first description with these identifiers, else empty.
    std::string realNameById(unsigned vendorId, unsigned deviceId) const;
    void setNameMapEntry(const std::string& displayName, const std::string& sourceName);

private:
    void readDocument(const QByteArray& content, const QString& path);

    const ulvoDeviceManager* const m_manager;
    std::vector<ulvo::refptr<ulvoDeviceDescription>> m_descriptions;
    std::vector<std::string> m_requests;
    std::map<std::string, std::string> m_nameMap;
};
